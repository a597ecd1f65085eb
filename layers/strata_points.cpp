/*
 * Changes which points a file has: one layer codes a deletion bit per point, the other stores
 * whole points to follow the input. The append layer first counts the input points, then copies
 * the new ones, and patches both counts at its start when finished. On reading, read must step
 * through the input points before read_appended delivers the stored ones. Both layers gather an
 * inventory while writing, from which update_header sets counts and bounds.
 */
#include "layers/strata_points.hpp"

#include <cstring>

#include "layers/stx_io.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/error_line.hpp"

using namespace stratum_code;

namespace {

// the modifications of a changed point set; LAS 1.4 headers also get the extended counts
U32 counting_bits(const LASheader* header, U32 modification_mask)
{
  U32 mask = modification_mask | stratum_modification::COUNTS_AND_BOUNDS;
  if (header && header->version_minor >= 4) mask |= stratum_modification::EXTENDED_COUNTS;
  return mask;
}

bool format_has_gps_time(U8 format)
{
  // The two top bits are flags beside the format number: 0x83 gives 3, which has GPS time. Formats
  // 0 and 2 have none.
  const U8 type = format & 0x3F;
  return type == 1 || (type >= 3 && type <= 10);
}

}  // namespace

StratumDelete::StratumDelete(LASheader* header, U32 modification_mask, const char* description)
    : StratumPointwise(header, counting_bits(header, modification_mask), description)
{
  type = TYPE_DELETE;
  fields = FIELDS_ALL;
  compression = COMPRESSION_POINTWISE;
}

bool StratumDelete::start_models(bool)
{
  // One model follows a kept point and one a deleted point. Writing and reading must start from
  // the same state or the bits decode differently.
  models[0].init();
  models[1].init();
  last_bit = 0;
  return true;
}

bool StratumDelete::write(const StratumPoint* point)
{
  // every point not coded as deleted survives, passed over or not, with its final values (an
  // earlier layer of the session may have moved it)
  const bool passed_over = ignored(point->input_point);
  if (passed_over || !point->deleted_flag) inventory.add(point);
  // last_bit stays as it is for a point passed over, just as read returns before touching it, so
  // the model choice stays in step.
  if (passed_over)
  {
    deleted = false;
    return true;
  }
  const U32 bit = point->deleted_flag ? 1 : 0;
  // The previous bit picks the model, so it may be replaced only afterwards. Flags 0, 1, 1, 0 use
  // models 0, 0, 1, 1.
  coder.enc->putBit(&models[last_bit], bit);
  last_bit = bit;
  deleted = (bit == 1);
  return true;
}

bool StratumDelete::read(LASpoint* point)
{
  if (ignored(point)) return true;
  last_bit = coder.dec->getBit(&models[last_bit]);
  point->deleted_flag = last_bit;
  return true;
}

bool StratumDelete::update_header() { return put_counts_into_header(inventory, header); }

StratumAppend::StratumAppend(LASheader* header, U32 modification_mask, const char* description)
    : Stratum(header, counting_bits(header, modification_mask), description)
{
  type = TYPE_APPEND;
  fields = FIELDS_ALL;
  compression = COMPRESSION_NONE;
}

bool StratumAppend::init_write(ByteStreamOut* stream)
{
  if (!Stratum::init_write(stream)) return false;
  count = 0;
  input_points = 0;
  total = 0;
  with_gps_time = format_has_gps_time(header->point_data_format);
  // done_write seeks back to this place, so the output has to be seekable.
  counts_position = output()->tell();
  // input points and total are patched in when the layer is finished
  return stx_io::put(output(), input_points) && stx_io::put(output(), total);
}

bool StratumAppend::write(const StratumPoint* point)
{
  if (next_is_appended)
  {
    U8 record[20];
    // The first 20 bytes of the point go out as they lie in memory, which makes the order of
    // LASpoint's leading fields part of the stored format; read_appended copies them back the same
    // way.
    std::memcpy(record, static_cast<const void*>(point), 20);
    if (!stx_io::put_bytes(output(), record, 20)) return false;
    if (with_gps_time && !stx_io::put(output(), point->gps_time)) return false;
  }
  else
  {
    input_points++;
  }
  inventory.add(point);
  count++;
  return true;
}

bool StratumAppend::done_write(ByteStreamOut* stream)
{
  ByteStreamOut* out = output();
  if (out)
  {
    total = count;
    // seekEnd returns behind the stored points, so that later output does not overwrite them.
    if (!out->seek(counts_position) || !stx_io::put(out, input_points) || !stx_io::put(out, total) || !out->seekEnd())
    {
      print_error("ERROR: updating the counts of the append layer\n");
      return false;
    }
  }
  return Stratum::done_write(stream);
}

bool StratumAppend::update_header() { return put_counts_into_header(inventory, header); }

bool StratumAppend::init_read(ByteStreamIn* stream)
{
  if (!Stratum::init_read(stream)) return false;
  count = 0;
  with_gps_time = format_has_gps_time(header->point_data_format);
  if (!stx_io::get(stream, input_points) || !stx_io::get(stream, total)) return false;
  // the stored points must all lie inside the layer
  const I64 left = start_position + size - stream->tell();
  // The first two tests keep the difference from being negative, and dividing avoids a product
  // that could overflow. With 100 bytes left and records of 28 bytes, 3 points fit and 4 are
  // refused.
  if (input_points < 0 || total < input_points || (total - input_points) > left / record_size())
  {
    print_error("ERROR: append layer with %lld input points and %lld in total does not fit its %lld bytes\n",
                static_cast<long long>(input_points), static_cast<long long>(total), static_cast<long long>(left));
    return false;
  }
  return true;
}

bool StratumAppend::read(LASpoint*)
{
  // False here marks the end of the input points. With 5 input points and a total of 8, read
  // succeeds 5 times, then read_appended returns 1 three times and 0 after that.
  if (count >= input_points) return false;
  count++;
  return true;
}

int StratumAppend::read_appended(LASpoint* point)
{
  // Asking for stored points before the input points are used up is an error, told apart from the
  // normal end, 0.
  if (count < input_points) return -1;
  if (count >= total) return 0;
  U8 record[20];
  input()->getBytes(record, 20);
  F64 gps_time = 0.0;
  if (with_gps_time && !stx_io::get(input(), gps_time)) return -1;
  // The point is filled only after the GPS time was read, so a failure there leaves it unchanged.
  // Formats without GPS time get 0.
  std::memcpy(static_cast<void*>(point), record, 20);
  point->gps_time = gps_time;
  keep_appended_fields(point);
  count++;
  return 1;
}

void keep_appended_fields(LASpoint* point)
{
  // The fields a stored record lacks are zeroed, or they would keep values of whatever point the
  // object held before.
  point->deleted_flag = 0;
  point->rgb[0] = point->rgb[1] = point->rgb[2] = point->rgb[3] = 0;
  std::memset(&point->wavepacket, 0, sizeof(point->wavepacket));
  if (point->extra_bytes && point->extra_byte_count > 0)
    std::memset(point->extra_bytes, 0, static_cast<size_t>(point->extra_byte_count));
  derive_extended_fields(point);
  // Set after the derivation, so that 0 is what remains.
  point->extended_scanner_channel = 0;
}
