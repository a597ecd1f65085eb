#ifndef POINTLIB_POINT_FIELD_NEEDS_HPP
#define POINTLIB_POINT_FIELD_NEEDS_HPP

// The fields only some point types have. What reads or sets one of them (a transform operation, a
// filter criterion) looks at the points of each input before they are read and refuses an input
// whose points lack it: their values there would be made-up zeros.

#include <cstddef>
#include <vector>

#include "pointlib/types.hpp"

class LASpoint;

namespace point_field {
constexpr U16 GPS_TIME = 1 << 0;          // the points must have a GPS time
constexpr U16 RGB = 1 << 1;               // ... red, green and blue
constexpr U16 NIR = 1 << 2;               // ... a near-infrared channel
constexpr U16 SCANNER_CHANNEL = 1 << 3;   // ... a scanner channel
constexpr U16 OVERLAP_FLAG = 1 << 4;      // ... an overlap flag
constexpr U16 WAVE_PACKET = 1 << 5;       // ... a wave packet
constexpr U16 EXTENDED_RETURNS = 1 << 6;  // ... the returns of LAS 1.4 (up to 15)
}  // namespace point_field

// The fields the points of one source of a reader have: the file read, or one file among merged files
// or among a main file and its neighbours, whose points are delivered in the layout of the first. A
// field or an attribute of the delivered points that the source lacks reads as a made-up value there.
struct SourceFields
{
  int point_type = 0;
  U16 fields = 0;  // point_field bits
  // the fields in which a value that a transform sets in the source's points reaches the delivered
  // points (point_field bits): those of the delivered points where the transform changes the points in
  // their delivered layout; for a merged file, whose points it changes in their own layout before they
  // take the merged one, those the change of layout carries over
  U16 settable = 0;
  // the extra-bytes attributes of the source's own points, and which attributes of the delivered
  // points (by index) the source gives values to
  I32 attribute_count = 0;
  std::vector<bool> attributes;

  bool has_attribute(I32 index) const
  {
    return index >= 0 && static_cast<std::size_t>(index) < attributes.size() && attributes[index];
  }
};

// The fields of points laid out as `point` (of point type `point_type`), every attribute of its
// attributer among them.
SourceFields fields_of_points(const LASpoint& point, int point_type);

// True when the points have every field of `needs` (point_field bits). Otherwise prints "ERROR:
// '-<option>' needs <field>, which point type <point_type> does not have" for the first field they
// lack and returns false.
bool has_needed_fields(const char* option, U16 needs, const SourceFields& source);
// The same for the fields of `sets` (point_field bits) that an operation sets: true when a value set
// in the source's points reaches the delivered points in each of them (SourceFields::settable).
bool can_set_fields(const char* option, U16 sets, const SourceFields& source);

// True when the points have attribute `index`. Otherwise prints "ERROR: '-<option>' needs attribute
// <index>, but the points have <count> attributes" and returns false.
bool has_needed_attribute(const char* option, I64 index, const SourceFields& source);

#endif
