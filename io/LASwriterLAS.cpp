// The LAS writer's opening, point path and close. The steps that check and write the header are in
// LASwriterLAS_header.cpp, the VLRs, the library's own records and the EVLRs in
// LASwriterLAS_records.cpp, update_header in LASwriterLAS_update.cpp, and what an output leaves out
// of the waveform references in LASwriterLAS_waveforms.cpp.
#include "io/LASwriterLAS.hpp"

#include <cerrno>
#include <cinttypes>
#include <cstddef>
#include <cstring>
#include <new>
#include <ostream>

#include "codec/LASwritePoint.hpp"
#include "io/las_write_fields.hpp"
#include "io/shown_file_name.hpp"
#include "pointlib/ByteStreamOutFile.hpp"
#include "pointlib/ByteStreamOutNil.hpp"
#include "pointlib/ByteStreamOutOstream.hpp"
#include "pointlib/Corvex.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/las_header_fields.hpp"
#include "pointlib/las_layout.hpp"

using las_write::legacy_count;
using las_write::LEGACY_COUNT_LIMIT;
using las_write::own_records_size;
using las_write::write_user_data;

namespace {

// the leading bytes of a point that the inventory reads (its stored coordinates and return bytes),
// and how many points' bytes are held before they are counted
const U32 POINT_HEAD_BYTES = 32;
const U32 POINT_HEADS = 1024;
static_assert(offsetof(LASpoint, X) == 0 && POINT_BYTE_EXTENDED_RETURNS < POINT_HEAD_BYTES &&
                  sizeof(LASpoint) >= POINT_HEAD_BYTES,
              "a point's head holds its stored coordinates and its return bytes");

}  // namespace

LASwriterLAS::LASwriterLAS() = default;

LASwriterLAS::~LASwriterLAS()
{
  if (point_writer || stream) close(true);
}

bool LASwriterLAS::open(const char* file_name, const LASheader* header, U32 compressor, I32 requested_version,
                        I32 chunk_size, I32 io_buffer_size)
{
  if (file_name == nullptr)
  {
    print_error("ERROR: file name pointer is zero\n");
    return false;
  }
  if (stream || point_writer)
  {
    print_error("ERROR: writer is already open\n");
    return false;
  }
  FILE* opened = std::fopen(file_name, "wb");
  if (opened == nullptr)
  {
    print_error("ERROR: cannot open file '%s'\n", ShownFileName::of(file_name));
    return false;
  }
  // The run-time library would choose its own size for a buffer it allocates itself, so the writer
  // hands it one of the asked size and keeps it until the file is closed.
  if (io_buffer_size > 0) io_buffer.reset(new (std::nothrow) char[static_cast<size_t>(io_buffer_size)]);
  if (!io_buffer || setvbuf(opened, io_buffer.get(), _IOFBF, static_cast<size_t>(io_buffer_size)) != 0)
  {
    std::fprintf(stderr, "WARNING: setvbuf() failed with buffer size %d\n", io_buffer_size);
  }
  file = opened;
  return open_file_stream(opened, header, compressor, requested_version, chunk_size);
}

bool LASwriterLAS::open(FILE* file, const LASheader* header, U32 compressor, I32 requested_version, I32 chunk_size)
{
  if (file == nullptr)
  {
    print_error("ERROR: file pointer is zero\n");
    return false;
  }
  if (stream || point_writer)
  {
    print_error("ERROR: writer is already open\n");
    return false;
  }
  return open_file_stream(file, header, compressor, requested_version, chunk_size);
}

bool LASwriterLAS::open_file_stream(FILE* file, const LASheader* header, U32 compressor, I32 requested_version,
                                    I32 chunk_size)
{
  ByteStreamOutFileLE* file_stream = new ByteStreamOutFileLE(file);
  flushed_file = file;
  const bool ok = open(file_stream, header, compressor, requested_version, chunk_size);
  if (ok) this->file_stream = file_stream;
  return ok;
}

bool LASwriterLAS::open(std::ostream& stream, const LASheader* header, U32 compressor, I32 requested_version,
                        I32 chunk_size)
{
  if (this->stream || point_writer)
  {
    print_error("ERROR: writer is already open\n");
    return false;
  }
  ostream = &stream;
  return open(new ByteStreamOutOstreamLE(stream), header, compressor, requested_version, chunk_size);
}

bool LASwriterLAS::open(const LASheader* header, U32 compressor, I32 requested_version, I32 chunk_size)
{
  if (stream || point_writer)
  {
    print_error("ERROR: writer is already open\n");
    return false;
  }
  return open(new ByteStreamOutNil(), header, compressor, requested_version, chunk_size);
}

bool LASwriterLAS::open(ByteStreamOut* stream, const LASheader* header, U32 compressor, I32 requested_version,
                        I32 chunk_size)
{
  if (stream == nullptr)
  {
    print_error("ERROR: ByteStreamOut pointer is zero\n");
    return false;
  }
  if (this->stream || point_writer)
  {
    print_error("ERROR: writer is already open\n");
    delete stream;
    return false;
  }
  this->stream.reset(stream);
  if (open_stream(header, compressor, requested_version, chunk_size)) return true;
  // a writer whose open failed holds nothing: deleting or closing it prints nothing more
  release();
  return false;
}

void LASwriterLAS::release()
{
  room = RawRecordRoom();
  room_uncounted = 0;
  point_writer.reset();
  stream.reset();
  file_stream = nullptr;
  if (file) std::fclose(file);
  file = nullptr;
  io_buffer.reset();
  flushed_file = nullptr;
  ostream = nullptr;
}

bool LASwriterLAS::open_stream(const LASheader* header, U32 compressor, I32 requested_version, I32 chunk_size)
{
  if (header == nullptr)
  {
    print_error("ERROR: LASheader pointer is zero\n");
    return false;
  }
  point_failure_told = false;
  if (!header->check()) return false;
  const U8 version_minor = header->version_minor > 4 ? 4 : header->version_minor;
  U32 header_growth = 0;
  if (!check_header_layout(*header, version_minor, header_growth)) return false;

  quantizer.x_scale_factor = header->x_scale_factor;
  quantizer.y_scale_factor = header->y_scale_factor;
  quantizer.z_scale_factor = header->z_scale_factor;
  quantizer.x_offset = header->x_offset;
  quantizer.y_offset = header->y_offset;
  quantizer.z_offset = header->z_offset;

  std::unique_ptr<Corvex> record;
  U8 point_type = 0;
  if (!set_up_point_writer(*header, compressor, requested_version, chunk_size, record, point_type)) return false;

  // what the library's own records add to the header's records
  U32 own_vlrs = 0;
  const U64 offset = header->offset_to_point_data + header_growth + own_records_size(*header, record.get(), own_vlrs) -
                     descriptor_bytes_left_out;
  if (offset > LEGACY_COUNT_LIMIT)
  {
    print_error("ERROR: offset to point data of %" PRIu64 " bytes does not fit 32 bits\n", offset);
    return false;
  }
  point_total = static_cast<I64>(header->get_point_count());
  written_version_minor = version_minor;
  if (!plan_evlrs(*header, offset)) return false;

  header_start = stream->tell();
  const U8 written_point_type = static_cast<U8>(point_type | (compressed ? las_layout::COMPRESSED_FORMAT_BIT : 0));
  const U16 header_size = static_cast<U16>(header->header_size + header_growth);
  const U32 vlr_count = header->number_of_variable_length_records + own_vlrs - descriptors_left_out;
  if (!write_header_fields(*header, written_point_type, vlr_count, header_size, static_cast<U32>(offset)) ||
      !write_user_data(stream.get(), header->user_data_in_header, header->user_data_in_header_size,
                       "user_data_in_header") ||
      !write_vlrs(header) || !write_own_records(*header, record.get()) ||
      !write_user_data(stream.get(), header->user_data_after_header, header->user_data_after_header_size,
                       "user_data_after_header"))
  {
    return false;
  }

  if (!point_writer->init(stream.get()))
  {
    print_error("ERROR: writing start of point data\n");
    return false;
  }
  points_written = 0;
  layout_reported = false;
  return true;
}

bool LASwriterLAS::refile(FILE* new_file)
{
  if (!stream || file_stream == nullptr || new_file == nullptr) return false;
  // points gathered for the old file go there first
  give_back_room();
  if (point_writer && !point_writer->flush()) return false;
  // the writer's own file is finished here; the new one is the writer's to close from now on
  if (file)
  {
    if (std::fflush(file) != 0 || std::ferror(file))
    {
      print_error("ERROR: flushing output failed\n");
      return false;
    }
    std::fclose(file);
    io_buffer.reset();
    file = new_file;
  }
  flushed_file = new_file;
  file_stream->refile(new_file);
  return true;
}

bool LASwriterLAS::write_point_default(const LASpoint* point)
{
  // the item pointers must describe the layout the point writer was set up with
  if (!point_writer) return false;
  if (point->num_items != point_num_items || point->record_size != point_record_size) return refuse_layout(point);
  if (room.left == 0 && !take_room())
  {
    // no room: compressed output, a stream that failed, or records the count cannot read; a point
    // counts once the point writer took it
    if (!point_writer->write(point->point)) return false;
    points_written++;
    if (count_written) hold_head(point);
    return true;
  }
  // the first record of new room, or the last of the room taken, which then goes on full; a record
  // whose block could not be written does not count
  room.packer(*room.layout, point->point, room.at);
  room.at += room.size;
  points_written++;
  if (--room.left) return true;
  if (hand_over_room()) return true;
  points_written--;
  return false;
}

bool LASwriterLAS::take_records_of(const LASpoint* point)
{
  if (!point_writer || point->num_items != point_num_items || point->record_size != point_record_size) return false;
  return point_writer->take_records_of(point->num_items, point->items);
}

bool LASwriterLAS::write_records(const U8* records, U32 count)
{
  while (count > 0)
  {
    // all but the last record of the room in one copy; the last one hands the room on
    if (room.left > 1 && room.records)
    {
      const U32 now = std::min(count, room.left - 1);
      const size_t bytes = static_cast<size_t>(now) * room.size;
      std::memcpy(room.at, records, bytes);
      room.at += bytes;
      room.left -= now;
      points_written += now;
      records += bytes;
      count -= now;
      continue;
    }
    if (!write_record(records))
    {
      // the records after a refused one are refused as they would be one by one
      for (U32 i = 1; i < count; i++) write_record(records + static_cast<size_t>(i) * point_record_size);
      return false;
    }
    records += point_record_size;
    count--;
  }
  return true;
}

bool LASwriterLAS::write_record_after_room(const U8* record)
{
  if (!point_writer) return false;
  // no room once the stream has failed: the record is not written and does not count
  if (room.left == 0 && !take_room()) return false;
  if (room.left == 0 || !room.records) return false;
  return write_record(record);
}

bool LASwriterLAS::take_room()
{
  if (!point_writer->take_room(room)) return false;
  if (count_written && room.size == 0)
  {
    // records of no bytes (the count was asked for after the first point, too late to keep the
    // records): the points go on one at a time, held for the count
    point_writer->give_back(room);
    room = RawRecordRoom();
    return false;
  }
  room_uncounted = room.left;
  return true;
}

bool LASwriterLAS::hand_over_room()
{
  count_room();
  return point_writer->room_filled();
}

void LASwriterLAS::hold_head(const LASpoint* point)
{
  std::memcpy(&point_heads[static_cast<size_t>(heads_held) * POINT_HEAD_BYTES], reinterpret_cast<const U8*>(point),
              POINT_HEAD_BYTES);
  if (++heads_held == POINT_HEADS) count_heads();
}

void LASwriterLAS::count_heads()
{
  if (heads_held == 0) return;
  inventory.add_records(point_heads.data(), POINT_HEAD_BYTES, heads_held, extended_records,
                        extended_records ? POINT_BYTE_EXTENDED_RETURNS : POINT_BYTE_RETURNS);
  heads_held = 0;
}

void LASwriterLAS::count_room()
{
  const U32 filled = room_uncounted - room.left;
  room_uncounted = room.left;
  if (!count_written || filled == 0) return;
  const U8* first = room.at - static_cast<size_t>(filled) * room.size;
  if (room.records)
  {
    inventory.add_records(first, room.size, filled, extended_records);
    return;
  }
  // an image of a point (only LAS 1.4 points have images) holds the point's own bytes, the extended
  // returns among them
  inventory.add_records(first, room.size, filled, extended_records, POINT_BYTE_EXTENDED_RETURNS);
}

void LASwriterLAS::complete_inventory()
{
  count_room();
  count_heads();
}

void LASwriterLAS::give_back_room()
{
  // what the point writer gets from now on follows what was counted
  complete_inventory();
  if (point_writer && room.left) point_writer->give_back(room);
  room = RawRecordRoom();
  room_uncounted = 0;
}

void LASwriterLAS::count_points_written()
{
  count_written = true;
  point_heads.resize(static_cast<size_t>(POINT_HEADS) * POINT_HEAD_BYTES);
  // a stream that keeps no bytes gets records in the room all the same, for the inventory to read
  if (point_writer) point_writer->keep_records();
}

bool LASwriterLAS::refuse_layout(const LASpoint* point)
{
  // an output that clears the wave packets takes its points here (see plan_waveform_references)
  const U32 items = waveform_references_cleared ? static_cast<U32>(cleared_point.size()) : point_num_items;
  if (waveform_references_cleared && point->num_items == items && point->record_size == point_record_size)
    return write_point_without_waveform(point);
  if (!layout_reported)
  {
    print_error("ERROR: point with %u items of %u bytes does not match the %u items of %u bytes written\n",
                static_cast<U32>(point->num_items), point->record_size, items, point_record_size);
    layout_reported = true;
  }
  return false;
}

bool LASwriterLAS::chunk()
{
  give_back_room();
  return point_writer && point_writer->chunk();
}

bool LASwriterLAS::patch_point_count()
{
  ByteStreamOut* out = stream.get();
  if (!out->isSeekable())
  {
    std::fprintf(stderr, "WARNING: stream not seekable. cannot update header from %" PRId64 " to %" PRId64 " points.\n",
                 point_total, points_written);
    return true;
  }
  const U64 count = static_cast<U64>(points_written);
  const U32 legacy = new_point_type ? 0u : legacy_count(count, las14_fields);
  if (!out->seek(header_start + las_layout::OFFSET_NUMBER_OF_POINT_RECORDS) ||
      !out->put32bitsLE(reinterpret_cast<const U8*>(&legacy)))
  {
    print_error("ERROR: updating header->number_of_point_records\n");
    return false;
  }
  if (las14_fields && (!out->seek(header_start + las_layout::OFFSET_EXTENDED_NUMBER_OF_POINT_RECORDS) ||
                       !out->put64bitsLE(reinterpret_cast<const U8*>(&count))))
  {
    print_error("ERROR: updating header->extended_number_of_point_records\n");
    return false;
  }
  if (!out->seekEnd())
  {
    print_error("ERROR: seeking to end of output\n");
    return false;
  }
  return true;
}

std::string LASwriterLAS::write_cause(int error_number) const
{
  if (file_stream && file_stream->get_error_number() != 0) error_number = file_stream->get_error_number();
  return error_number != 0 ? std::string(": ") + std::strerror(error_number) : std::string();
}

bool LASwriterLAS::flush_output()
{
  // ferror too: a flush of all streams elsewhere (fflush(NULL)) may have met the failure first
  errno = 0;
  if (flushed_file &&
      (std::fflush(flushed_file) != 0 || std::ferror(flushed_file) || (file_stream && file_stream->hasError())))
  {
    print_error("ERROR: flushing output failed%s\n", write_cause(errno).c_str());
    return false;
  }
  if (ostream && !ostream->flush().good())
  {
    print_error("ERROR: flushing output failed\n");
    return false;
  }
  return true;
}

I64 LASwriterLAS::close(bool patch_point_count)
{
  bool failed = false;
  I64 bytes = 0;
  // said of a kept output only, once it is complete
  const bool counts_differ = points_written != point_total && (point_total != 0 || !patch_point_count);
  const I64 written_count = points_written;
  const I64 announced_count = point_total;
  give_back_room();
  if (point_writer)
  {
    if (!point_writer->done())
    {
      if (!point_failure_told)
        print_error(compressed ? "ERROR: writing last chunk and chunk table%s\n" : "ERROR: writing point records%s\n",
                    write_cause().c_str());
      failed = true;
    }
    point_writer.reset();
  }
  if (stream)
  {
    if (!failed && las14_fields && evlr_count > 0 && !write_evlrs()) failed = true;
    if (!failed && patch_point_count && points_written != point_total && !this->patch_point_count()) failed = true;
    if (!failed && !flush_output()) failed = true;
    bytes = stream->tell() - header_start;
    stream.reset();
    file_stream = nullptr;
  }
  if (file)
  {
    if (std::fclose(file) != 0 && !failed)
    {
      print_error("ERROR: closing output file failed\n");
      failed = true;
    }
    file = nullptr;
  }
  io_buffer.reset();
  flushed_file = nullptr;
  ostream = nullptr;
  if (counts_differ && !failed && !closing_unkept)
  {
    std::fprintf(stderr, "WARNING: written %" PRId64 " points but expected %" PRId64 " points\n", written_count,
                 announced_count);
  }
  point_total = points_written;
  points_written = 0;
  if (failed) close_failed = true;
  return failed ? 0 : bytes;
}
