// update_header: the counts, bounds and record fields of a header already written, rewritten in
// place from a header or an inventory of the points written.
#include "io/LASwriterLAS.hpp"

#include <cinttypes>

#include "codec/LASwritePoint.hpp"
#include "io/las_write_fields.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/las_layout.hpp"

using las_write::legacy_count;
using las_write::LEGACY_COUNT_LIMIT;

// A LAS 1.4 header counts the points of the new point types in its 64-bit fields alone and keeps
// the legacy ones 0. An older header has no 64-bit fields: its legacy counts count the points,
// whatever their type.
bool LASwriterLAS::counts_only_in_64bit_fields(U8 point_data_format) const
{
  // For example, minor version 4 with point type 6 gives true, minor version 4 with type 3 gives
  // false, and minor version 2 with type 6 gives false. The version tested is the one written to
  // the file, not the one in a header passed in later.
  return written_version_minor >= 4 && point_data_format > 5;
}

// The header is needed even with from_inventory set: its point type decides which count fields are
// filled, and its attributes decide whether the extra bytes are rewritten. On success the stream
// stands at the end of the output again, so that later writes append instead of overwriting the
// header.
bool LASwriterLAS::update_header(const LASheader* header, bool from_inventory, bool rewrite_extra_bytes)
{
  if (header == nullptr)
  {
    print_error("ERROR: header pointer is zero\n");
    return false;
  }
  if (!stream)
  {
    print_error("ERROR: stream pointer is zero\n");
    return false;
  }
  // This is tested before anything is flushed or moved, so an output such as a pipe is left as it
  // was.
  if (!stream->isSeekable())
  {
    std::fprintf(stderr, "WARNING: stream not seekable. cannot update header.\n");
    return false;
  }
  // points gathered in memory go out before the header is positioned on
  give_back_room();
  if (point_writer && !point_writer->flush())
  {
    print_error("ERROR: writing point records%s\n", write_cause().c_str());
    point_failure_told = true;
    return false;
  }
  // Both helpers seek into the header and leave the stream there, which is why the seek to the end
  // follows. When one fails, that seek is skipped.
  if (!(from_inventory ? update_from_inventory(header) : update_from_header(header))) return false;
  if (!stream->seekEnd())
  {
    print_error("ERROR: seeking to end of output\n");
    return false;
  }
  if (rewrite_extra_bytes && header->attribute_count > 0) return rewrite_extra_bytes_payload(header);
  return true;
}

// Writes in ascending file order and seeks only where fields are passed over. Scale factors,
// offsets, the waveform start and the EVLR fields keep the values already in the file.
bool LASwriterLAS::update_from_inventory(const LASheader* header)
{
  ByteStreamOut* out = stream.get();
  // the fields that exist are those open wrote; the values follow the given header's point type
  const bool has_64bit_counts = written_version_minor >= 4;
  const bool extended_points = counts_only_in_64bit_fields(header->point_data_format);
  const U64 count = static_cast<U64>(inventory.number_of_point_records);
  // Stays 0 in two cases: extended points, and a count above the limit when 64-bit fields can hold
  // it. With one point more than the limit, a minor version 4 file gets 0 here and the full count
  // further on, while an older file gets the limit itself and a warning, and the update goes on.
  U32 legacy = 0;
  if (!extended_points)
  {
    if (count <= LEGACY_COUNT_LIMIT)
    {
      legacy = static_cast<U32>(count);
    }
    else if (!has_64bit_counts)
    {
      std::fprintf(stderr, "WARNING: too many points in LAS %d.%d file. limit is %u.\n", 1, written_version_minor,
                   static_cast<U32>(LEGACY_COUNT_LIMIT));
      legacy = static_cast<U32>(LEGACY_COUNT_LIMIT);
    }
  }
  if (!out->seek(header_start + las_layout::OFFSET_NUMBER_OF_POINT_RECORDS) ||
      !out->put32bitsLE(reinterpret_cast<const U8*>(&legacy)))
  {
    print_error("ERROR: updating inventory.number_of_point_records\n");
    return false;
  }
  // Takes the full count, even where the field just written was capped at the limit.
  point_total = inventory.number_of_point_records;
  for (int i = 0; i < 5; i++)
  {
    // The inventory counts returns from index 1, the file from slot 0: i = 0 reads entry 1 and i =
    // 4 reads entry 5. No seek is needed, as these five fields directly follow the point count.
    const U64 by_return = static_cast<U64>(inventory.number_of_points_by_return[i + 1]);
    const U32 value = extended_points ? 0u : legacy_count(by_return, has_64bit_counts);
    if (!out->put32bitsLE(reinterpret_cast<const U8*>(&value)))
    {
      print_error("ERROR: updating inventory.number_of_points_by_return[%d]\n", i);
      return false;
    }
  }
  // The inventory holds unscaled coordinates, so each is turned into a real one with the
  // quantizer: max_X = 12345 with scale 0.01 and offset 1000 gives 1123.45. The order, maximum
  // before minimum for each axis, is that of the file.
  const F64 bounds[6] = {inventory.max_X * quantizer.x_scale_factor + quantizer.x_offset,
                         inventory.min_X * quantizer.x_scale_factor + quantizer.x_offset,
                         inventory.max_Y * quantizer.y_scale_factor + quantizer.y_offset,
                         inventory.min_Y * quantizer.y_scale_factor + quantizer.y_offset,
                         inventory.max_Z * quantizer.z_scale_factor + quantizer.z_offset,
                         inventory.min_Z * quantizer.z_scale_factor + quantizer.z_offset};
  static const char* const bound_names[6] = {"max_X", "min_X", "max_Y", "min_Y", "max_Z", "min_Z"};
  if (!out->seek(header_start + las_layout::OFFSET_MAX_X))
  {
    print_error("ERROR: updating inventory.%s\n", bound_names[0]);
    return false;
  }
  for (int i = 0; i < 6; i++)
  {
    if (!out->put64bitsLE(reinterpret_cast<const U8*>(&bounds[i])))
    {
      print_error("ERROR: updating inventory.%s\n", bound_names[i]);
      return false;
    }
  }
  if (has_64bit_counts)
  {
    // The seek passes over the waveform and EVLR fields that lie between the bounds and the 64-bit
    // counts.
    if (!out->seek(header_start + las_layout::OFFSET_EXTENDED_NUMBER_OF_POINT_RECORDS) ||
        !out->put64bitsLE(reinterpret_cast<const U8*>(&count)))
    {
      print_error("ERROR: updating header->extended_number_of_point_records\n");
      return false;
    }
    // All fifteen returns are written whatever the point type, so older point types have their
    // first five returns in both sets of fields.
    for (int i = 0; i < 15; i++)
    {
      const U64 by_return = static_cast<U64>(inventory.number_of_points_by_return[i + 1]);
      if (!out->put64bitsLE(reinterpret_cast<const U8*>(&by_return)))
      {
        print_error("ERROR: updating header->extended_number_of_points_by_return[%d]\n", i);
        return false;
      }
    }
  }
  return true;
}

// Unlike the inventory path, this one copies the header's legacy counts without comparing them to
// the limit, and its bounds without scaling. It also rewrites the waveform start and EVLR fields.
bool LASwriterLAS::update_from_header(const LASheader* header)
{
  ByteStreamOut* out = stream.get();
  const bool extended_points = counts_only_in_64bit_fields(header->point_data_format);
  const U32 legacy = extended_points ? 0u : header->number_of_point_records;
  if (!out->seek(header_start + las_layout::OFFSET_NUMBER_OF_POINT_RECORDS) ||
      !out->put32bitsLE(reinterpret_cast<const U8*>(&legacy)))
  {
    print_error("ERROR: updating header->number_of_point_records\n");
    return false;
  }
  // The total comes from the same call as the 64-bit count below, not from the legacy field, which
  // is written as 0 for extended points.
  point_total = static_cast<I64>(header->get_point_count());
  for (int i = 0; i < 5; i++)
  {
    const U32 value = extended_points ? 0u : header->number_of_points_by_return[i];
    if (!out->put32bitsLE(reinterpret_cast<const U8*>(&value)))
    {
      print_error("ERROR: updating header->number_of_points_by_return[%d]\n", i);
      return false;
    }
  }
  const F64 bounds[6] = {header->max_x, header->min_x, header->max_y, header->min_y, header->max_z, header->min_z};
  static const char* const bound_names[6] = {"max_x", "min_x", "max_y", "min_y", "max_z", "min_z"};
  if (!out->seek(header_start + las_layout::OFFSET_MAX_X))
  {
    print_error("ERROR: updating header->%s\n", bound_names[0]);
    return false;
  }
  for (int i = 0; i < 6; i++)
  {
    if (!out->put64bitsLE(reinterpret_cast<const U8*>(&bounds[i])))
    {
      print_error("ERROR: updating header->%s\n", bound_names[i]);
      return false;
    }
  }
  // This field directly follows the sixth bound, hence no seek. Before minor version 3 it doesn't
  // exist, and writing it would overwrite whatever comes after the bounds.
  if (written_version_minor >= 3)
  {
    const U64 zero = 0;
    // Both branches write 0; a nonzero value in the header, say 5000, only adds the warning.
    if (header->start_of_waveform_data_packet_record != 0)
    {
      std::fprintf(stderr, "WARNING: header->start_of_waveform_data_packet_record is %" PRId64 ". writing 0 instead.\n",
                   static_cast<I64>(header->start_of_waveform_data_packet_record));
      if (!out->put64bitsLE(reinterpret_cast<const U8*>(&zero)))
      {
        print_error("ERROR: updating start_of_waveform_data_packet_record\n");
        return false;
      }
    }
    else if (!out->put64bitsLE(reinterpret_cast<const U8*>(&zero)))
    {
      print_error("ERROR: updating header->start_of_waveform_data_packet_record\n");
      return false;
    }
  }
  if (written_version_minor >= 4)
  {
    // the EVLR fields keep what close will write: the records taken at open
    if (!out->seek(header_start + las_layout::OFFSET_START_OF_FIRST_EVLR) ||
        !out->put64bitsLE(reinterpret_cast<const U8*>(&evlr_start)))
    {
      print_error("ERROR: updating header->start_of_first_extended_variable_length_record\n");
      return false;
    }
    // From here on each write relies on the previous one for its position: EVLR count, point
    // count, then the returns. Changing the order would put values into the wrong fields.
    if (!out->put32bitsLE(reinterpret_cast<const U8*>(&evlr_count)))
    {
      print_error("ERROR: updating header->number_of_extended_variable_length_records\n");
      return false;
    }
    const U64 count = header->get_point_count();
    if (!out->put64bitsLE(reinterpret_cast<const U8*>(&count)))
    {
      print_error("ERROR: updating header->extended_number_of_point_records\n");
      return false;
    }
    for (int i = 0; i < 15; i++)
    {
      // A nonzero legacy count wins for the first five returns: legacy 700 gives 700, while legacy
      // 0 with extended 900 gives 900. Testing i < 5 first keeps the legacy array from being read
      // past index 4.
      const U64 by_return = (i < 5 && header->number_of_points_by_return[i])
                                ? header->number_of_points_by_return[i]
                                : header->extended_number_of_points_by_return[i];
      if (!out->put64bitsLE(reinterpret_cast<const U8*>(&by_return)))
      {
        print_error("ERROR: updating header->extended_number_of_points_by_return[%d]\n", i);
        return false;
      }
    }
  }
  return true;
}

bool LASwriterLAS::rewrite_extra_bytes_payload(const LASheader* header)
{
  const I32 index = header->find_vlr(las_layout::USER_ID_SPEC, las_layout::RECORD_ID_EXTRA_BYTES);
  // A missing record or an unknown payload position only warns and counts as success, as the rest
  // of the header is already updated. A payload of another length does fail the update.
  if (index < 0 || extra_bytes_payload_start < 0)
  {
    std::fprintf(stderr, "WARNING: could not find extra bytes VLR for update\n");
    return true;
  }
  const LASvlr& vlr = header->vlrs[index];
  // only the payload bytes can change in place: a record of another length would move everything after it
  if (vlr.record_length_after_header != extra_bytes_payload_size)
  {
    print_error("ERROR: extra bytes VLR has %d bytes of payload instead of the %u bytes written. cannot update.\n",
                vlr.record_length_after_header, extra_bytes_payload_size);
    return false;
  }
  // The tests run left to right, so null data is refused before the stream moves. The last seek
  // restores the end position that update_header had set before this call.
  if (vlr.data == nullptr || !stream->seek(extra_bytes_payload_start) ||
      !stream->putBytes(vlr.data, vlr.record_length_after_header) || !stream->seekEnd())
  {
    print_error("ERROR: writing %d bytes of data from header->vlrs[%d].data\n", vlr.record_length_after_header, index);
    return false;
  }
  return true;
}
