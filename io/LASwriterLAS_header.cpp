// The steps of open that check the header and write its fixed fields: the layout the header
// describes, the point writer for its points, where the EVLRs go, and the header fields as written.
#include "io/LASwriterLAS.hpp"

#include <cinttypes>
#include <cstring>
#include <memory>

#include "codec/LASwritePoint.hpp"
#include "pointlib/ByteStreamOutNil.hpp"
#include "pointlib/Corvex.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/las_header_fields.hpp"
#include "pointlib/las_layout.hpp"

namespace {

// the fixed header fields of the minor version written
U32 fixed_header_size(U8 version_minor)
{
  if (version_minor >= 4) return las_layout::HEADER_SIZE_14;
  if (version_minor == 3) return las_layout::HEADER_SIZE_13;
  return las_layout::HEADER_SIZE_10;
}

}  // namespace

bool LASwriterLAS::check_header_layout(const LASheader& header, U8 version_minor, U32& growth) const
{
  // The header must describe the layout this writer produces: the fixed fields of the version
  // written plus the user data in the header, then the records and the user data after them.
  // Anything else would leave a file whose offsets point at the wrong bytes. A header read from a
  // file whose header holds only the fixed fields of an earlier version (a LAS 1.3 header of 227
  // bytes) is written with the fields its version needs: the header and the offset to the point
  // data grow by the fields it lacks.
  const U32 fixed_size = fixed_header_size(version_minor);
  const U64 expected_header_size = fixed_size + static_cast<U64>(header.user_data_in_header_size);
  growth = 0;
  if (header.header_size >= header.user_data_in_header_size)
  {
    const U32 held = header.header_size - header.user_data_in_header_size;
    if (held < fixed_size && (held == las_layout::HEADER_SIZE_10 || held == las_layout::HEADER_SIZE_13))
      growth = fixed_size - held;
  }
  if (header.header_size + growth != expected_header_size)
  {
    print_error("ERROR: header->header_size is %d but LAS 1.%d with %u bytes of user data in header needs %" PRIu64
                "\n",
                header.header_size, version_minor, header.user_data_in_header_size, expected_header_size);
    return false;
  }
  if (header.number_of_variable_length_records > 0 && header.vlrs == nullptr)
  {
    print_error("ERROR: header->vlrs pointer is zero but there should be %u VLRs\n",
                header.number_of_variable_length_records);
    return false;
  }
  U64 expected_offset = header.header_size + static_cast<U64>(header.user_data_after_header_size);
  for (U32 i = 0; i < header.number_of_variable_length_records; i++)
  {
    expected_offset += las_layout::VLR_HEADER_SIZE + header.vlrs[i].record_length_after_header;
  }
  if (header.offset_to_point_data != expected_offset)
  {
    print_error(
        "ERROR: header->offset_to_point_data is %u but header, %u VLRs and %u bytes of user data after header "
        "need %" PRIu64 "\n",
        header.offset_to_point_data, header.number_of_variable_length_records, header.user_data_after_header_size,
        expected_offset);
    return false;
  }
  return true;
}

bool LASwriterLAS::set_up_point_writer(const LASheader& header, U32 compressor, I32 requested_version, I32 chunk_size,
                                       std::unique_ptr<Corvex>& record, U8& point_type)
{
  // The layout of the points: from the header's compressor record when it has one, else from its
  // point type and record length. Either way it must give the record length the header announces.
  LASpoint point;
  point_type = header.point_data_format;
  bool standard = true;
  if (header.corvex)
  {
    Corvex probe;
    U16 record_length = 0;
    standard = probe.is_standard(header.corvex->num_items, header.corvex->items, &point_type, &record_length);
  }
  // compressed output and a non-standard item list written raw both get a compressor record
  const bool with_record = (compressor != Corvex::COMPRESSOR_NONE) || !standard;
  const char* unsupported = with_record ? "ERROR: point type %d of size %d not supported (with Corvex)\n"
                                        : "ERROR: point type %d of size %d not supported\n";
  if (header.corvex)
  {
    if (!point.init(&quantizer, header.corvex->num_items, header.corvex->items, &header))
    {
      print_error(unsupported, header.point_data_format, header.point_data_record_length);
      return false;
    }
  }
  else if (!point.init(&quantizer, header.point_data_format, header.point_data_record_length, &header))
  {
    return false;
  }
  if (point.record_size != header.point_data_record_length)
  {
    print_error(unsupported, header.point_data_format, header.point_data_record_length);
    return false;
  }

  if (compressor != Corvex::COMPRESSOR_NONE && compressor != Corvex::COMPRESSOR_LAYERED && point_type > 5)
  {
    print_error("ERROR: point type %d requires using \"native LAS 1.4 extension\" of Corvex\n", point_type);
    return false;
  }

  // The compressor record: for compressed output, and for a non-standard item list written raw.
  if (with_record)
  {
    record.reset(new Corvex());
    if (compressor > Corvex::COMPRESSOR_LAYERED ||
        !record->setup(point.num_items, point.items, static_cast<U16>(compressor)))
    {
      print_error(unsupported, header.point_data_format, header.point_data_record_length);
      return false;
    }
    if (chunk_size >= 0) record->set_chunk_size(static_cast<U32>(chunk_size));
    if (compressor != Corvex::COMPRESSOR_NONE)
    {
      if (chunk_size == 0 && point_type <= 5)
      {
        print_error(
            "ERROR: adaptive chunking is depricated for point type %d.\n       only available for new LAS 1.4 "
            "point types 6 or higher.\n",
            point_type);
        return false;
      }
      record->request_version(requested_version ? static_cast<U16>(requested_version) : 2);
    }
    else
    {
      record->request_version(0);
    }
  }

  room = RawRecordRoom();
  room_uncounted = 0;
  point_writer.reset(new LASwritePoint());
  const bool set_up = record ? point_writer->setup(record->num_items, record->items, record.get())
                             : point_writer->setup(point.num_items, point.items, nullptr);
  if (!set_up)
  {
    print_error(unsupported, header.point_data_format, header.point_data_record_length);
    return false;
  }
  compressed = record && record->compressor != Corvex::COMPRESSOR_NONE;
  point_num_items = point.num_items;
  point_record_size = point.record_size;
  extended_records = point.extended_layout != 0;
  plan_waveform_references(header, point);
  return true;
}

bool LASwriterLAS::plan_evlrs(const LASheader& header, U64 offset)
{
  // The EVLRs of a LAS 1.4 file follow the points. A stream that cannot seek cannot have their start
  // patched later: it is predicted from the point count when raw records make that possible. An
  // output that would lose them is refused before its first byte.
  las14_fields = (written_version_minor >= 4);
  new_point_type = counts_only_in_64bit_fields(header.point_data_format);
  evlr_start = 0;
  evlr_count = 0;
  evlrs_listed = 0;
  evlrs = nullptr;
  waveform_record_left_out = false;
  if (!las14_fields) return true;
  evlr_start = static_cast<I64>(header.start_of_first_extended_variable_length_record);
  evlr_count = header.number_of_extended_variable_length_records;
  evlrs = header.evlrs;
  // the waveform data record inside the file is not carried over, as write_header_fields says
  waveform_record_left_out = (header.global_encoding & las_layout::GLOBAL_ENCODING_WAVEFORM_INTERNAL) != 0;
  if (header.evlrs_unread())
  {
    // the null output keeps nothing that could be lost, and neither does an output of a header whose
    // one EVLR is its waveform data record (it starts where the EVLRs start)
    const bool only_waveform_record =
        waveform_record_left_out && evlr_count == 1 &&
        header.start_of_waveform_data_packet_record == header.start_of_first_extended_variable_length_record;
    if (dynamic_cast<ByteStreamOutNil*>(stream.get()) != nullptr || only_waveform_record)
    {
      evlr_count = 0;
      evlr_start = 0;
      return true;
    }
    // a header read from a stream that cannot seek announces the EVLRs behind its points unread
    print_error(
        "ERROR: the header announces %u EVLRs that were not read. they follow the points of an input that "
        "cannot seek: read it from a file to keep them\n",
        evlr_count);
    return false;
  }
  evlrs_listed = evlr_count;
  for (U32 i = 0; i < evlrs_listed; i++)
  {
    if (leaves_out_evlr(evlrs[i])) evlr_count--;
  }
  if (evlr_count == 0 && evlrs_listed > 0)
  {
    evlr_start = 0;
    return true;
  }
  if (evlr_count > 0 && !stream->isSeekable())
  {
    // the count announced is the count written (0 included): a run that changes it counts first
    if (compressed)
    {
      print_error("ERROR: stream not seekable and size of point data unknown. cannot write %u EVLRs\n", evlr_count);
      return false;
    }
    evlr_start = static_cast<I64>(offset) + point_total * static_cast<I64>(point_record_size);
  }
  return true;
}

bool LASwriterLAS::write_header_fields(const LASheader& header, U8 point_type, U32 vlr_count, U16 header_size,
                                       U32 offset)
{
  if (header.version_major != 1)
  {
    std::fprintf(stderr, "WARNING: header->version_major is %d. writing 1 instead.\n", header.version_major);
  }
  if (header.version_minor > 4)
  {
    std::fprintf(stderr, "WARNING: header->version_minor is %d. writing 4 instead.\n", header.version_minor);
  }
  // the fields as written: the header's, with what this writer decides in place of some
  LASheader written;
  las_header_fields::copy(written, header);
  written.version_major = 1;
  written.version_minor = written_version_minor;
  written.header_size = header_size;
  written.offset_to_point_data = offset;
  written.number_of_variable_length_records = vlr_count;
  written.point_data_format = point_type;
  // waveform data is never written inside the file, so neither its start nor the bit of a LAS 1.3 or
  // 1.4 header may announce any
  written.start_of_waveform_data_packet_record = 0;
  const bool internal_waveforms =
      written_version_minor >= 3 && (header.global_encoding & las_layout::GLOBAL_ENCODING_WAVEFORM_INTERNAL);
  if (internal_waveforms) written.global_encoding &= ~las_layout::GLOBAL_ENCODING_WAVEFORM_INTERNAL;
  if (waveform_references_cleared)
    written.global_encoding &=
        ~(las_layout::GLOBAL_ENCODING_WAVEFORM_INTERNAL | las_layout::GLOBAL_ENCODING_WAVEFORM_EXTERNAL);
  written.start_of_first_extended_variable_length_record = static_cast<U64>(evlr_start);
  written.number_of_extended_variable_length_records = evlr_count;
  // the 64-bit counts carry the legacy counts wherever those are set
  written.extended_number_of_point_records = header.get_point_count();
  for (int i = 0; i < 5; i++)
  {
    if (header.number_of_points_by_return[i])
      written.extended_number_of_points_by_return[i] = header.number_of_points_by_return[i];
  }
  // a LAS 1.4 file of the new point types counts its points in the 64-bit fields alone
  if (new_point_type)
  {
    written.number_of_point_records = 0;
    for (U32& by_return : written.number_of_points_by_return) by_return = 0;
  }

  ByteStreamOut* out = stream.get();
  if (!las_header_fields::write(out, written, 0)) return false;
  if (written_version_minor < 3) return true;
  if (internal_waveforms)
  {
    std::fprintf(stderr,
                 "WARNING: waveform data inside the file is not carried over. clearing bit 1 of "
                 "header->global_encoding and writing 0 as start_of_waveform_data_packet_record.\n");
  }
  else if (header.start_of_waveform_data_packet_record != 0)
  {
    std::fprintf(stderr, "WARNING: header->start_of_waveform_data_packet_record is %" PRId64 ". writing 0 instead.\n",
                 static_cast<I64>(header.start_of_waveform_data_packet_record));
  }
  if (!las_header_fields::write(out, written, 3)) return false;
  return written_version_minor < 4 || las_header_fields::write(out, written, 4);
}
