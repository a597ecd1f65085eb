#ifndef POINTLIB_LASATTRIBUTER_HPP
#define POINTLIB_LASATTRIBUTER_HPP

#include <cstddef>
#include <vector>

#include "pointlib/types.hpp"

// One value slot of an attribute's no-data, min and max: integers stored as 64 bits, floats as F64.
union LASattributeValue
{
  U64 u64;
  I64 i64;
  F64 f64;
};

// One extra-bytes attribute descriptor, byte for byte the 192-byte record of the extra-bytes
// record ("LASF_Spec", record id 4), little-endian, no padding.
class LASattribute
{
public:
  // base types of data types 1 to 10 (and of their 2- and 3-element arrays 11 to 30)
  enum BaseType
  {
    U8_TYPE = 0,
    I8_TYPE = 1,
    U16_TYPE = 2,
    I16_TYPE = 3,
    U32_TYPE = 4,
    I32_TYPE = 5,
    U64_TYPE = 6,
    I64_TYPE = 7,
    F32_TYPE = 8,
    F64_TYPE = 9
  };
  // bits of `options` for data types other than 0
  enum Option
  {
    OPTION_NO_DATA = 1,
    OPTION_MIN = 2,
    OPTION_MAX = 4,
    OPTION_SCALE = 8,
    OPTION_OFFSET = 16
  };
  // byte size of the base types of data types 1 to 10
  static const U8 size_table[10];

  U8 reserved[2];
  U8 data_type;  // 0 = undocumented bytes (their count in options); 1..10 base types; 11..30 arrays of 2 or 3
  U8 options;
  char name[32];
  U8 unused[4];
  LASattributeValue no_data[3];
  LASattributeValue min[3];
  LASattributeValue max[3];
  F64 scale[3];
  F64 offset[3];
  char description[32];

  // all bytes zero
  LASattribute();
  // a descriptor of base type `type` (U8_TYPE .. F64_TYPE) with `dim` values (1 to 3), scales 1.0;
  // name and description are copied with a 32-byte limit. Throws std::invalid_argument for a type
  // beyond F64, a dimension outside 1..3 or a missing name.
  LASattribute(U32 type, const char* name, const char* description = nullptr, U32 dim = 1);

  // each setter stores the value of element `dim` and sets its option bit; no-data, min and max are
  // stored as an unsigned or signed integer or a double according to the data type
  void set_no_data(F64 value, I32 dim = 0);
  void set_min(F64 value, I32 dim = 0);
  void set_max(F64 value, I32 dim = 0);
  void set_scale(F64 value, I32 dim = 0);
  void set_offset(F64 value, I32 dim = 0);

  bool has_no_data() const { return data_type != 0 && (options & OPTION_NO_DATA); }
  bool has_min() const { return data_type != 0 && (options & OPTION_MIN); }
  bool has_max() const { return data_type != 0 && (options & OPTION_MAX); }
  bool has_scale() const { return data_type != 0 && (options & OPTION_SCALE); }
  bool has_offset() const { return data_type != 0 && (options & OPTION_OFFSET); }

  // base type index (0 = U8 .. 9 = F64) of data types 1 to 30, -1 otherwise
  I32 get_type() const;
  // number of values: 1 to 3 for data types 1 to 30, 1 otherwise
  I32 get_dim() const;
  // byte size: the options byte for data type 0, values times base size for 1 to 30, 0 otherwise
  I32 get_size() const;
  // bytes that get_value_as_float reads: the base size, 8 for data type 0 and unknown types
  I32 get_value_size() const;
  // a stored number as the value it stands for: times scale[0] when the scale bit is set, plus
  // offset[0] when the offset bit is set. Writers that leave a bit clear often store 0 in its slot.
  F64 scaled(F64 stored) const
  {
    if (has_scale()) stored *= scale[0];
    if (has_offset()) stored += offset[0];
    return stored;
  }
  // the inverse of `scaled`: the number to store for a value
  F64 unscaled(F64 value) const
  {
    if (has_offset()) value -= offset[0];
    if (has_scale()) value /= scale[0];
    return value;
  }
  // the first value at `value` (get_value_size bytes, any alignment) as stored, not scaled
  F64 get_stored_value(const U8* value) const;
  // that value, `scaled`
  F64 get_value_as_float(const U8* value) const { return scaled(get_stored_value(value)); }
};

static_assert(sizeof(LASattribute) == 192, "an attribute descriptor is the 192-byte file record");
static_assert(offsetof(LASattribute, name) == 4 && offsetof(LASattribute, no_data) == 40 &&
                  offsetof(LASattribute, min) == 64 && offsetof(LASattribute, max) == 88 &&
                  offsetof(LASattribute, scale) == 112 && offsetof(LASattribute, offset) == 136 &&
                  offsetof(LASattribute, description) == 160,
              "attribute descriptor fields lie where the file record has them");

// The extra-bytes attribute list of a header: the descriptors in order, and per attribute its
// start within a point's extra bytes and its byte size. The three vectors always hold
// `attribute_count` entries; the attributes lie back to back in the extra bytes.
class LASattributer
{
public:
  // the extra-bytes record's length is a U16: at most 341 descriptors of 192 bytes fit
  static const I32 MAX_ATTRIBUTE_COUNT = 65535 / 192;

  I32 attribute_count = 0;
  std::vector<LASattribute> attributes;
  std::vector<I32> attribute_positions;
  std::vector<I32> attribute_byte_sizes;

  // replaces the list by copies of `count` descriptors; false (list empty) for more than fit the record
  bool init_attributes(U32 count, const LASattribute* descriptors);
  // appends a descriptor; its index, or -1 for a zero size or when the list is full
  I32 add_attribute(const LASattribute& attribute);
  // removes a descriptor; the later ones move down and their starts are recomputed
  bool remove_attribute(I32 index);
  // removes every descriptor
  void clean_attributes();

  // first attribute whose name equals the text (compared on at most 32 bytes), else -1
  I32 get_attribute_index(const char* name) const;
  // start within the extra bytes and byte size of attribute `index`, -1 outside the list
  I32 get_attribute_start(I32 index) const;
  I32 get_attribute_size(I32 index) const;
  // total bytes the attributes take in a point's extra bytes
  I32 get_attributes_size() const;
};

#endif
