/*
 * Turns attribute descriptors into sizes, types and numbers, and keeps the ordered list that maps
 * each attribute to its place in a point's extra bytes. The data type byte packs base type and
 * element count together, and the getters unpack it for the size and reading code. Setters convert
 * a double to the slot type that this byte selects, then raise the matching option bit. The list
 * keeps descriptors, starts and sizes in three parallel vectors, so an edit to one must reach the
 * others.
 */
#include "pointlib/LASattributer.hpp"

#include <cstring>
#include <stdexcept>

// Indexed by BaseType, so the order must follow that enum: entry 8 is the four-byte F32 and entry
// 9 the eight-byte F64.
const U8 LASattribute::size_table[10] = {1, 1, 2, 2, 4, 4, 8, 8, 4, 8};

LASattribute::LASattribute() { std::memset(static_cast<void*>(this), 0, sizeof(LASattribute)); }

LASattribute::LASattribute(U32 type, const char* name, const char* description, U32 dim)
{
  if (type > F64_TYPE) throw std::invalid_argument("attribute data type beyond F64");
  if (dim < 1 || dim > 3) throw std::invalid_argument("attribute needs one to three values");
  if (name == nullptr) throw std::invalid_argument("attribute without a name");
  std::memset(static_cast<void*>(this), 0, sizeof(LASattribute));
  // The scale option bit stays clear, so `scaled` ignores these values until set_scale is called.
  scale[0] = scale[1] = scale[2] = 1.0;
  // Three U16 values give 10 * 2 + 2 + 1 = 23; get_type undoes this as 22 % 10 = 2 and get_dim as
  // 22 / 10 + 1 = 3.
  data_type = static_cast<U8>(10 * (dim - 1) + type + 1);
  // fixed 32-byte fields: zero-padded, not terminated when full
  std::memcpy(this->name, name, strnlen(name, sizeof(this->name)));
  if (description) std::memcpy(this->description, description, strnlen(description, sizeof(this->description)));
}

I32 LASattribute::get_type() const
{
  if (data_type == 0 || data_type > 30) return -1;
  return (data_type - 1) % 10;
}

I32 LASattribute::get_dim() const
{
  if (data_type == 0 || data_type > 30) return 1;
  return (data_type - 1) / 10 + 1;
}

I32 LASattribute::get_size() const
{
  // For data type 0 the options byte is a byte count, not a set of flags.
  if (data_type == 0) return options;
  const I32 type = get_type();
  if (type < 0) return 0;
  return get_dim() * size_table[type];
}

I32 LASattribute::get_value_size() const
{
  // data type 0 and types beyond the table are read as one F64
  if (data_type == 0) return 8;
  // An array type yields the size of one element: data type 23 gives 2 here, while get_size gives
  // 6.
  return size_table[(data_type - 1) % 10];
}

// the stored value slot of a no-data, min or max entry, typed by the attribute's data type
static LASattributeValue typed_value(I32 type, F64 value)
{
  LASattributeValue slot;
  // Zero first, because NaN takes none of the assignments in the integer branches and must leave a
  // defined slot.
  slot.u64 = 0;
  switch (type)
  {
  case LASattribute::U8_TYPE:
  case LASattribute::U16_TYPE:
  case LASattribute::U32_TYPE:
  case LASattribute::U64_TYPE:
    // unsigned slots: negative values and NaN become 0, too large values saturate
    if (value >= 18446744073709551615.0)
      slot.u64 = ~U64(0);
    else if (value > 0.0)
      slot.u64 = static_cast<U64>(value);
    break;
  case LASattribute::I8_TYPE:
  case LASattribute::I16_TYPE:
  case LASattribute::I32_TYPE:
  case LASattribute::I64_TYPE:
    // As a double this limit rounds up to 2^63, so a value the cast could not represent is
    // saturated before it gets there.
    if (value >= 9223372036854775807.0)
      slot.i64 = INT64_MAX;
    else if (value <= -9223372036854775808.0)
      slot.i64 = INT64_MIN;
    else if (value == value)
      slot.i64 = static_cast<I64>(value);
    break;
  // F32 attributes land here too: floating-point slots hold an F64 whatever the width in the
  // point.
  default: slot.f64 = value; break;
  }
  return slot;
}

static bool valid_dim(I32 dim) { return dim >= 0 && dim < 3; }

void LASattribute::set_no_data(F64 value, I32 dim)
{
  if (!valid_dim(dim)) return;
  // The slot's form depends on the data type at this moment, so the type must be set before the
  // value.
  no_data[dim] = typed_value(get_type(), value);
  options |= OPTION_NO_DATA;
}

void LASattribute::set_min(F64 value, I32 dim)
{
  if (!valid_dim(dim)) return;
  min[dim] = typed_value(get_type(), value);
  options |= OPTION_MIN;
}

void LASattribute::set_max(F64 value, I32 dim)
{
  if (!valid_dim(dim)) return;
  max[dim] = typed_value(get_type(), value);
  options |= OPTION_MAX;
}

void LASattribute::set_scale(F64 value, I32 dim)
{
  if (!valid_dim(dim)) return;
  scale[dim] = value;
  options |= OPTION_SCALE;
}

void LASattribute::set_offset(F64 value, I32 dim)
{
  if (!valid_dim(dim)) return;
  offset[dim] = value;
  options |= OPTION_OFFSET;
}

// reads a T from possibly unaligned bytes
template <typename T>
static F64 read_as(const U8* bytes)
{
  T v;
  std::memcpy(&v, bytes, sizeof(T));
  // 64-bit integers beyond 2^53 are rounded here, since an F64 cannot hold all their digits.
  return static_cast<F64>(v);
}

F64 LASattribute::get_stored_value(const U8* value) const
{
  // Array types reduce to their base type, so only the first element is read; data type 0 goes to
  // the F64 default.
  switch (data_type == 0 ? -1 : (data_type - 1) % 10)
  {
  case U8_TYPE: return read_as<U8>(value);
  case I8_TYPE: return read_as<I8>(value);
  case U16_TYPE: return read_as<U16>(value);
  case I16_TYPE: return read_as<I16>(value);
  case U32_TYPE: return read_as<U32>(value);
  case I32_TYPE: return read_as<I32>(value);
  case U64_TYPE: return read_as<U64>(value);
  case I64_TYPE: return read_as<I64>(value);
  case F32_TYPE: return read_as<F32>(value);
  default: return read_as<F64>(value);
  }
}

bool LASattributer::init_attributes(U32 count, const LASattribute* descriptors)
{
  // The old list goes before the arguments are checked, so `descriptors` must not point into this
  // object's own vector.
  clean_attributes();
  if (count > static_cast<U32>(MAX_ATTRIBUTE_COUNT) || (count && descriptors == nullptr)) return false;
  attributes.assign(descriptors, descriptors + count);
  attribute_positions.resize(count);
  attribute_byte_sizes.resize(count);
  I32 start = 0;
  for (U32 i = 0; i < count; i++)
  {
    // Starts are running sums: sizes 2, 4 and 8 give starts 0, 2 and 6.
    attribute_positions[i] = start;
    attribute_byte_sizes[i] = attributes[i].get_size();
    start += attribute_byte_sizes[i];
  }
  attribute_count = static_cast<I32>(count);
  return true;
}

I32 LASattributer::add_attribute(const LASattribute& attribute)
{
  const I32 size = attribute.get_size();
  // Undocumented bytes with a count of 0 and data types above 30 both have size 0 and are refused.
  if (size == 0) return -1;
  if (attribute_count >= MAX_ATTRIBUTE_COUNT) return -1;
  const I32 start =
      attribute_count ? attribute_positions[attribute_count - 1] + attribute_byte_sizes[attribute_count - 1] : 0;
  attributes.push_back(attribute);
  attribute_positions.push_back(start);
  attribute_byte_sizes.push_back(size);
  return attribute_count++;
}

bool LASattributer::remove_attribute(I32 index)
{
  if (index < 0 || index >= attribute_count) return false;
  attributes.erase(attributes.begin() + index);
  attribute_positions.erase(attribute_positions.begin() + index);
  attribute_byte_sizes.erase(attribute_byte_sizes.begin() + index);
  attribute_count--;
  // Starts before `index` are unaffected. Removing the first of sizes 2, 4 and 8 leaves starts 0
  // and 4.
  for (I32 i = index; i < attribute_count; i++)
  {
    attribute_positions[i] = i ? attribute_positions[i - 1] + attribute_byte_sizes[i - 1] : 0;
  }
  return true;
}

void LASattributer::clean_attributes()
{
  attribute_count = 0;
  attributes.clear();
  attribute_positions.clear();
  attribute_byte_sizes.clear();
}

I32 LASattributer::get_attribute_index(const char* name) const
{
  if (name == nullptr) return -1;
  for (I32 i = 0; i < attribute_count; i++)
  {
    // A stored name may fill all 32 bytes without a terminator, hence the bounded compare; the
    // length test stops a longer text from matching on its first 32 bytes alone.
    if (std::strncmp(attributes[i].name, name, sizeof(attributes[i].name)) == 0 &&
        (std::strlen(name) <= sizeof(attributes[i].name)))
      return i;
  }
  return -1;
}

I32 LASattributer::get_attribute_start(I32 index) const
{
  if (index < 0 || index >= attribute_count) return -1;
  return attribute_positions[index];
}

I32 LASattributer::get_attribute_size(I32 index) const
{
  if (index < 0 || index >= attribute_count) return -1;
  return attribute_byte_sizes[index];
}

I32 LASattributer::get_attributes_size() const
{
  // With no gaps between attributes, the end of the last one is the total.
  return attribute_count ? attribute_positions[attribute_count - 1] + attribute_byte_sizes[attribute_count - 1] : 0;
}
