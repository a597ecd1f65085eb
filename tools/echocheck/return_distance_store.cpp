/*
 * Adds a scaled 16-bit distance attribute to the points of each pulse. The output header is
 * prepared first, then init works out from the input and output headers where each kept attribute
 * moves and where the distance goes. After that handle_pulse computes the distances of a whole
 * pulse before it writes the points back in reading order. The input header is held by reference
 * and must outlive the store.
 */
#include "tools/echocheck/return_distance_store.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "pointlib/error_line.hpp"
#include "tools/common/shown_input_name.hpp"

const char* const RETURN_DISTANCE_NAME = "return distance";

namespace {

const char* const RETURN_DISTANCE_DESCRIPTION = "between returns of same pulse";
const F64 RETURN_DISTANCE_SCALE = 0.01;
const I32 MAX_RECORD_LENGTH = 65535;

}  // namespace

bool add_return_distance_attribute(LASheader* header, I32 extra_bytes, const char* input_name)
{
  const std::string shown = shown_input_name(input_name);
  const I32 described = header->get_attributes_size();
  if (described != extra_bytes)
  {
    print_error("ERROR: points of %s have %d extra bytes but attributes describe %d. cannot add '%s'\n", shown.c_str(),
                extra_bytes, described, RETURN_DISTANCE_NAME);
    return false;
  }
  // Taken before the removal, so that the record length changes by the net difference. A 28-byte
  // record without the attribute grows to 30; one of 36 bytes whose old attribute took 8 shrinks
  // to 30.
  const I32 before = described;
  const I32 existing = header->get_attribute_index(RETURN_DISTANCE_NAME);
  if (existing >= 0) header->remove_attribute(existing);
  LASattribute attribute(LASattribute::I16_TYPE, RETURN_DISTANCE_NAME, RETURN_DISTANCE_DESCRIPTION);
  attribute.set_scale(RETURN_DISTANCE_SCALE);
  attribute.set_offset(0.0);
  if (header->add_attribute(attribute) < 0)
  {
    print_error("ERROR: cannot add attribute '%s' to the points of %s\n", RETURN_DISTANCE_NAME, shown.c_str());
    return false;
  }
  const I32 length = static_cast<I32>(header->point_data_record_length) + header->get_attributes_size() - before;
  if (length > MAX_RECORD_LENGTH)
  {
    print_error("ERROR: points of %s would be %d bytes long with '%s'\n", shown.c_str(), length, RETURN_DISTANCE_NAME);
    return false;
  }
  header->point_data_record_length = static_cast<U16>(length);
  header->update_extra_bytes_vlr();
  header->corvex.reset();
  return true;
}

ReturnDistanceStore::ReturnDistanceStore(const LASpoint& layout, const LASheader& input_header, PointOutput output)
    : input_point(layout), input_header(input_header), output(output)
{}

// The output header must already carry the distance as its last attribute, because the last entry
// is taken as the distance and left out of the kept ones.
bool ReturnDistanceStore::init(const LASheader* output_header)
{
  if (!output_point.init(output_header, output_header->point_data_format, output_header->point_data_record_length,
                         output_header))
  {
    return false;
  }
  // the output has the input's attributes in their order, without the one of the attribute's name
  // (when there was one), and the new attribute last
  const I32 replaced = input_header.get_attribute_index(RETURN_DISTANCE_NAME);
  const I32 last = output_header->attribute_count - 1;
  kept.clear();
  for (I32 i = 0; i < last; i++)
  {
    // Output positions from the replaced attribute on read one further in the input. With input
    // attributes A, return distance, B, output 0 comes from input 0 and output 1 from input 2.
    const I32 from_index = replaced >= 0 && i >= replaced ? i + 1 : i;
    kept.push_back(KeptAttribute{input_header.get_attribute_start(from_index), output_header->get_attribute_start(i),
                                 output_header->get_attribute_size(i)});
  }
  distance_start = output_header->get_attribute_start(last);
  return true;
}

// Needs at least one point. Each value is stored under the reading index of its point: return
// numbers 2, 1, 3 are visited as indices 1, 0, 2, so values[1] is 0 and values[0] is the distance
// from return 1 to return 2.
void ReturnDistanceStore::compute_distances(const PulseBuffer& buffer, U32 count)
{
  // The arrays only grow, so entries past count may be left from a longer pulse; the sort
  // therefore stops at count.
  if (order.size() < count)
  {
    order.resize(count);
    values.resize(count);
  }
  for (U32 i = 0; i < count; i++) order[i] = i;
  // returns of equal number keep their reading order
  std::stable_sort(order.begin(), order.begin() + count,
                   [&buffer](U32 a, U32 b) { return buffer.return_number(a) < buffer.return_number(b); });
  values[order[0]] = 0;
  I32 previous[3];
  buffer.coordinates(order[0], previous);
  for (U32 k = 1; k < count; k++)
  {
    I32 current[3];
    buffer.coordinates(order[k], current);
    // Widened to 64 bits first, since the difference of two 32-bit coordinates can overflow 32
    // bits. The header offsets would cancel out, so the scale factors are enough.
    const F64 dx = static_cast<F64>(static_cast<I64>(current[0]) - previous[0]) * input_header.x_scale_factor;
    const F64 dy = static_cast<F64>(static_cast<I64>(current[1]) - previous[1]) * input_header.y_scale_factor;
    const F64 dz = static_cast<F64>(static_cast<I64>(current[2]) - previous[2]) * input_header.z_scale_factor;
    // Rounds to the nearest step: a distance of 1.234 gives 123.4 steps and is stored as 123.
    const F64 steps = std::floor(std::sqrt(dx * dx + dy * dy + dz * dz) / RETURN_DISTANCE_SCALE + 0.5);
    if (steps > 32767.0)
    {
      values[order[k]] = 32767;
      clamped++;
    }
    else
    {
      values[order[k]] = static_cast<I16>(steps);
    }
    std::memcpy(previous, current, sizeof(previous));
  }
}

bool ReturnDistanceStore::handle_pulse(const PulseBuffer& buffer, U32 count)
{
  compute_distances(buffer, count);
  for (U32 i = 0; i < count; i++)
  {
    input_point.copy_from(buffer.record(i));
    output_point = input_point;
    for (const KeptAttribute& attribute : kept)
    {
      std::memcpy(output_point.extra_bytes + attribute.to, input_point.extra_bytes + attribute.from,
                  static_cast<size_t>(attribute.size));
    }
    // Copied as bytes because the attribute may start at an unaligned address.
    std::memcpy(output_point.extra_bytes + distance_start, &values[i], sizeof(I16));
    if (!output.write(output_point)) return false;
  }
  if (count > 1)
  {
    // A pulse of three returns adds two distances; the 0 of its first return is not counted.
    pulses++;
    distances += count - 1;
  }
  return true;
}
