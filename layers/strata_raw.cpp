/*
 * Writes and reads the plain payloads of three replace layers, along with the small specialized
 * headers that tell a reader how wide the values are. Classification, and user data when
 * few_values is set, pass through a value list that grows the same way on both sides, so writer
 * and reader must see the points in the same order. A point that ignored() excludes takes no space
 * in the payload. For the listed layers max_value_bits must be settled before init_write or
 * init_read, which build the list from it, and done_write flushes the last partial byte.
 */
#include "layers/strata_raw.hpp"

#include "layers/stx_io.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/point14_fields.hpp"

// Keeps index_bits wide enough for the escape index num_values too. With 1 value, one bit tells
// index 0 from escape 1; the second value makes num_values 2 = 1 << 1, so the width grows to 2
// bits and covers 0, 1 and escape 2. There is no bounds check here: read stops before a 257th
// value, and write finds every byte value listed by then.
void StratumValueList::append(U8 value)
{
  values[num_values++] = value;
  if (num_values == (1u << index_bits)) index_bits++;
}

bool StratumValueList::write(ByteStreamOut* stream, U8 value)
{
  // The first value goes out without an index, since an empty list leaves nothing to choose. With
  // 8-bit values, 2, 2, 6 become: 2 in 8 bits, index 0 in 1 bit, escape 1 in 1 bit, 6 in 8 bits.
  if (num_values)
  {
    U32 index = 0;
    while (index < num_values && values[index] != value) index++;
    if (!stream->putBitField(index, index_bits)) return false;
    if (index < num_values) return true;
  }
  // Appending before the value is put does no harm: it may widen index_bits, but the value itself
  // goes out in max_value_bits.
  append(value);
  return stream->putBitField(value, max_value_bits);
}

bool StratumValueList::read(ByteStreamIn* stream, U8* value)
{
  if (num_values)
  {
    const U32 index = stream->getBitField(index_bits);
    if (index < num_values)
    {
      *value = values[index];
      return true;
    }
    // Two values use 2-bit codes, so code 3 can turn up although the escape is 2. A full list of
    // 256 has 9-bit codes and could still meet escape 256; accepting it would write past the end
    // of values.
    if (index > num_values || num_values == 256) return false;
  }
  *value = static_cast<U8>(stream->getBitField(max_value_bits));
  append(*value);
  return true;
}

namespace {

// The limit of 8 matches the byte entries of the list, and a width of 0 would leave a new value
// without any bits.
bool check_list_bits(U8 max_value_bits, const char* layer)
{
  if (max_value_bits >= 1 && max_value_bits <= 8) return true;
  print_error("ERROR: layer %s specialized header has max_value_bits %d outside 1 to 8\n", layer, max_value_bits);
  return false;
}

}  // namespace

bool StratumReplaceListedRaw::init_write(ByteStreamOut* stream)
{
  // max_value_bits is a public field that can be set unchecked, so the writer tests it here; for a
  // reader, read_specialized_header does so.
  if (!check_bits()) return false;
  // Values left from an earlier run must go, because the reader starts with an empty list and
  // would read their indices as escapes or errors.
  list = StratumValueList(max_value_bits);
  return Stratum::init_write(stream);
}

bool StratumReplaceListedRaw::init_read(ByteStreamIn* stream)
{
  list = StratumValueList(max_value_bits);
  return Stratum::init_read(stream);
}

bool StratumReplaceListedRaw::done_write(ByteStreamOut* stream)
{
  // The last codes may fill just part of a byte, so they have to go out before the base class
  // finishes the layer.
  if (output() && !output()->flushBitField()) return false;
  return Stratum::done_write(stream);
}

StratumReplaceClassificationRaw::StratumReplaceClassificationRaw(LASheader* header, U32 modification_mask,
                                                                 const char* description)
    : StratumReplaceListedRaw(header, modification_mask, description)
{
  type = stratum_code::TYPE_REPLACE;
  fields = stratum_code::FIELDS_CLASSIFICATION;
  compression = stratum_code::COMPRESSION_NONE;
}

bool StratumReplaceClassificationRaw::check_bits() const
{
  return check_list_bits(max_value_bits, "replace classification raw");
}

bool StratumReplaceClassificationRaw::write(const StratumPoint* point)
{
  // Nothing is stored for an ignored point. The question is put to the input point because read
  // can ask it of nothing else.
  if (ignored(point->input_point)) return true;
  return list.write(output(), point->classification);
}

bool StratumReplaceClassificationRaw::read(LASpoint* point)
{
  if (ignored(point)) return true;
  U8 value = 0;
  if (!list.read(input(), &value)) return false;
  // The code is consumed in either case, which keeps list and bit position in step, but a class of
  // 32 or more leaves the point's class as it was.
  if (value < 32) set_point_class(point, value);
  return true;
}

bool StratumReplaceClassificationRaw::write_specialized_header(ByteStreamOut* stream)
{
  // Counted from the start of the header: 2 bytes for this value itself and 1 for max_value_bits.
  const U16 offset_to_data = 3;
  if (!stx_io::put(stream, offset_to_data,
                   "ERROR: writing layer replace classification raw specialized header offset_to_data\n"))
    return false;
  return stx_io::put(stream, max_value_bits,
                     "ERROR: writing layer replace classification raw specialized header max_value_bits\n");
}

bool StratumReplaceClassificationRaw::read_specialized_header(ByteStreamIn* stream)
{
  U16 offset_to_data = 0;
  if (!stx_io::get(stream, offset_to_data,
                   "ERROR: reading layer replace classification raw specialized header offset_to_data\n"))
    return false;
  // A smaller value would place the data inside the header and make the number of bytes to skip
  // negative.
  if (offset_to_data < 3)
  {
    print_error("ERROR: layer replace classification raw specialized header has offset_to_data %d < 3\n",
                offset_to_data);
    return false;
  }
  if (!stx_io::get(stream, max_value_bits,
                   "ERROR: reading layer replace classification raw specialized header max_value_bits\n"))
    return false;
  if (!check_bits()) return false;
  // A longer header is accepted and its surplus passed over: an offset of 5 skips 2 bytes.
  return stx_io::skip(stream, offset_to_data - 3,
                      "ERROR: reading layer replace classification raw specialized header extra bytes\n");
}

StratumReplaceUserDataRaw::StratumReplaceUserDataRaw(LASheader* header, U32 modification_mask, const char* description)
    : StratumReplaceListedRaw(header, modification_mask, description)
{
  type = stratum_code::TYPE_REPLACE;
  fields = stratum_code::FIELDS_USER_DATA;
  compression = stratum_code::COMPRESSION_NONE;
}

// Stores the pair unchecked; the permitted width depends on both values, so check_bits judges them
// together in init_write.
void StratumReplaceUserDataRaw::set_range(U8 few_values, U8 max_value_bits)
{
  this->few_values = few_values;
  this->max_value_bits = max_value_bits;
}

namespace {

// values through the list need 1 to 8 bits; plain values 1 to 32 (from 8 on one byte each)
bool check_user_data_bits(U8 few_values, U8 max_value_bits)
{
  if (few_values) return check_list_bits(max_value_bits, "replace user data raw");
  if (max_value_bits >= 1 && max_value_bits <= 32) return true;
  print_error("ERROR: layer replace user data raw specialized header has max_value_bits %d outside 1 to 32\n",
              max_value_bits);
  return false;
}

}  // namespace

bool StratumReplaceUserDataRaw::check_bits() const { return check_user_data_bits(few_values, max_value_bits); }

// The encoding is chosen by the same tests as in read: the list if few_values is set, otherwise a
// whole byte from 8 bits on, otherwise a bit field. With few_values 0, a width of 12 still takes 1
// byte per point and a width of 3 takes 3 bits.
bool StratumReplaceUserDataRaw::write(const StratumPoint* point)
{
  if (ignored(point->input_point)) return true;
  if (few_values) return list.write(output(), point->user_data);
  if (max_value_bits >= 8) return output()->putByte(point->user_data);
  return output()->putBitField(point->user_data, max_value_bits);
}

bool StratumReplaceUserDataRaw::read(LASpoint* point)
{
  if (ignored(point)) return true;
  U8 value = 0;
  if (few_values)
  {
    if (!list.read(input(), &value)) return false;
  }
  else if (max_value_bits >= 8)
  {
    value = static_cast<U8>(input()->getByte());
  }
  else
  {
    value = static_cast<U8>(input()->getBitField(max_value_bits));
  }
  point->user_data = value;
  return true;
}

bool StratumReplaceUserDataRaw::write_specialized_header(ByteStreamOut* stream)
{
  const U16 offset_to_data = 4;
  if (!stx_io::put(stream, offset_to_data, "ERROR: writing layer specialized header offset_to_data\n")) return false;
  if (!stx_io::put(stream, few_values, "ERROR: writing layer specialized header few_values\n")) return false;
  return stx_io::put(stream, max_value_bits, "ERROR: writing layer specialized header max_value_bits\n");
}

bool StratumReplaceUserDataRaw::read_specialized_header(ByteStreamIn* stream)
{
  U16 offset_to_data = 0;
  if (!stx_io::get(stream, offset_to_data, "ERROR: reading layer replace user data raw specialized offset_to_data\n"))
    return false;
  if (offset_to_data < 4)
  {
    print_error("ERROR: layer replace user data raw specialized has offset_to_data %d < 4\n", offset_to_data);
    return false;
  }
  if (!stx_io::get(stream, few_values, "ERROR: reading layer replace user data raw specialized header few_values\n"))
    return false;
  if (!stx_io::get(stream, max_value_bits,
                   "ERROR: reading layer replace user data raw specialized header max_value_bits\n"))
    return false;
  // few_values must have been read by now, as it decides whether the upper limit is 8 or 32.
  if (!check_bits()) return false;
  return stx_io::skip(stream, offset_to_data - 4, "ERROR: reading layer replace user data raw extra bytes\n");
}

StratumReplaceZRaw::StratumReplaceZRaw(LASheader* header, U32 modification_mask, const char* description)
    : Stratum(header, modification_mask, description)
{
  type = stratum_code::TYPE_REPLACE;
  fields = stratum_code::FIELDS_Z;
  compression = stratum_code::COMPRESSION_NONE;
}

bool StratumReplaceZRaw::write(const StratumPoint* point)
{
  if (ignored(point->input_point)) return true;
  if (max_value_bits == 32) return stx_io::put(output(), point->Z);
  // Heights that do not fit 16 bits are clamped, not wrapped: 40000 is stored as 32767 and -40000
  // as -32768.
  const I16 z = static_cast<I16>(point->Z < -32768 ? -32768 : (point->Z > 32767 ? 32767 : point->Z));
  return stx_io::put(output(), z);
}

bool StratumReplaceZRaw::read(LASpoint* point)
{
  if (ignored(point)) return true;
  U8 bytes[4];
  if (max_value_bits == 32)
  {
    input()->getBytes(bytes, 4);
    I32 z;
    std::memcpy(&z, bytes, 4);
    point->Z = z;
  }
  else
  {
    // The header check admits 16 and 32, so this branch means 16 bits. Going through a signed I16
    // extends the sign, so a stored -5 comes back as -5.
    input()->getBytes(bytes, 2);
    I16 z;
    std::memcpy(&z, bytes, 2);
    point->Z = z;
  }
  return true;
}

bool StratumReplaceZRaw::write_specialized_header(ByteStreamOut* stream)
{
  const U16 offset_to_data = 3;
  if (!stx_io::put(stream, offset_to_data, "ERROR: writing layer specialized header offset_to_data\n")) return false;
  return stx_io::put(stream, max_value_bits, "ERROR: writing layer specialized header max_value_bits\n");
}

bool StratumReplaceZRaw::read_specialized_header(ByteStreamIn* stream)
{
  U16 offset_to_data = 0;
  if (!stx_io::get(stream, offset_to_data, "ERROR: reading layer replace Z raw specialized header offset_to_data\n"))
    return false;
  if (offset_to_data < 3)
  {
    print_error("ERROR: layer replace Z raw specialized has offset_to_data %d < 3\n", offset_to_data);
    return false;
  }
  if (!stx_io::get(stream, max_value_bits, "ERROR: reading layer replace Z raw specialized header max_value_bits\n"))
    return false;
  // The payload has a fixed 4 or 2 bytes per point, so with another width the reader could not
  // tell where the next value begins.
  if (max_value_bits != 16 && max_value_bits != 32)
  {
    print_error("ERROR: layer replace Z raw specialized has unsupported max_value_bits of %d\n", max_value_bits);
    return false;
  }
  return stx_io::skip(stream, offset_to_data - 3, "ERROR: reading layer replace Z raw extra bytes\n");
}
