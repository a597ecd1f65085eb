#ifndef POINTLIB_LASPOINT_HPP
#define POINTLIB_LASPOINT_HPP

#include <cstddef>

#include "pointlib/LASattributer.hpp"
#include "pointlib/LASitem.hpp"
#include "pointlib/LASquantizer.hpp"
#include "pointlib/types.hpp"

// The waveform packet of a point: the WAVEPACKET13/WAVEPACKET14 item verbatim, 29 packed bytes.
#pragma pack(push, 1)
struct LASwavepacket
{
  U8 index;      // wave packet descriptor index
  U64 offset;    // byte offset of the waveform data
  U32 size;      // packet size in bytes
  F32 location;  // return point waveform location
  F32 xt;
  F32 yt;
  F32 zt;
};
#pragma pack(pop)

static_assert(sizeof(LASwavepacket) == 29, "a wave packet is 29 bytes");

// One point in memory: the fields of every point type at once, legacy and extended (LAS 1.4) side
// by side, and the point's layout: the item list of its record and, per item, where its bytes live.
// The first 20 bytes are the POINT10 record byte for byte. Each `point` entry points into this object
// or into `extra_bytes`, so a point must never be copied bytewise: the copy constructor and
// operator= copy values into the target's own layout.
class LASpoint
{
public:
  // bytes 0..19: the POINT10 record
  I32 X;
  I32 Y;
  I32 Z;
  U16 intensity;
  U8 return_number : 3;
  U8 number_of_returns : 3;
  U8 scan_direction_flag : 1;
  U8 edge_of_flight_line : 1;
  U8 classification : 5;
  U8 synthetic_flag : 1;
  U8 keypoint_flag : 1;
  U8 withheld_flag : 1;
  I8 scan_angle_rank;
  U8 user_data;
  U16 point_source_ID;

  // the extended (LAS 1.4) fields
  I16 extended_scan_angle;  // units of 0.006 degree
  U8 extended_layout : 2;   // 0 legacy point, 1 the layout holds a POINT14 item
  U8 extended_scanner_channel : 2;
  U8 extended_classification_flags : 4;  // bit 0 synthetic, 1 keypoint, 2 withheld, 3 overlap
  U8 extended_classification;
  U8 extended_return_number : 4;
  U8 extended_number_of_returns : 4;

  U32 deleted_flag;
  F64 gps_time;
  U16 rgb[4];  // red, green, blue, near infrared
  LASwavepacket wavepacket;
  U8* extra_bytes;  // extra_byte_count bytes, or null

  const LASquantizer* quantizer;    // not owned
  const LASattributer* attributer;  // not owned; describes extra_bytes

  U8** point;  // num_items entries: where each item's bytes live
  U8 has_gps_time;
  U8 has_rgb;
  U8 has_nir;
  U8 has_wavepacket;
  I32 extra_byte_count;
  U32 record_size;
  U16 num_items;
  LASitem* items;  // the point's own copy of its item list

  LASpoint();
  // a point with the other's layout and values
  LASpoint(const LASpoint& other);
  ~LASpoint();

  // resets every value (returns 1 of 1, the rest 0) and frees the layout
  void clean();

  // layout from an item list; false for an item type it does not know
  bool init(const LASquantizer* quantizer, U32 num_items, const LASitem* items,
            const LASattributer* attributer = nullptr);
  // layout from a point type and record length; false (with a message) for a refused combination
  bool init(const LASquantizer* quantizer, U8 point_type, U16 point_size, const LASattributer* attributer = nullptr);

  // copies the values of another point into this point's layout (extra bytes as far as both have them,
  // extended fields derived when only this point is extended)
  LASpoint& operator=(const LASpoint& other);

  // the point as one raw record in its own layout (record_size bytes)
  void copy_to(U8* buffer) const;
  void copy_from(const U8* buffer);

  F64 get_x() const { return quantizer->get_x(X); }
  F64 get_y() const { return quantizer->get_y(Y); }
  F64 get_z() const { return quantizer->get_z(Z); }
  void set_x(const F64 x) { X = quantizer->get_X(x); }
  void set_y(const F64 y) { Y = quantizer->get_Y(y); }
  void set_z(const F64 z) { Z = quantizer->get_Z(z); }

  // the first value of attribute `index` as stored x scale + offset; 0 without an attributer, for an
  // index outside the list, or when the value would reach past this point's extra bytes
  F64 get_attribute_as_float(I32 index) const;

private:
  bool place_items();
};

static_assert(offsetof(LASpoint, X) == 0 && offsetof(LASpoint, intensity) == 12 &&
                  offsetof(LASpoint, scan_angle_rank) == 16 && offsetof(LASpoint, user_data) == 17 &&
                  offsetof(LASpoint, point_source_ID) == 18 && offsetof(LASpoint, extended_scan_angle) == 20,
              "the first 20 bytes of a point are the POINT10 record");

// The bytes of a point that hold its bit fields, for code that moves them whole: the POINT10 return
// byte (return number, number of returns, scan direction, edge) and class byte (class, synthetic,
// key-point, withheld), and the extended flag byte (layout, scanner channel, the four classification
// flags) and return byte (return number, number of returns), each lowest bit first.
const U32 POINT_BYTE_RETURNS = 14;
const U32 POINT_BYTE_CLASSIFICATION = 15;
const U32 POINT_BYTE_EXTENDED_FLAGS = 22;
const U32 POINT_BYTE_EXTENDED_RETURNS = 24;
static_assert(offsetof(LASpoint, extended_classification) == POINT_BYTE_EXTENDED_FLAGS + 1 &&
                  offsetof(LASpoint, deleted_flag) == 28,
              "the extended bit fields take one byte on each side of the extended class");

#endif
