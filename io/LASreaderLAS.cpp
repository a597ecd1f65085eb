// The LAS reader's opening, the header fields, the set-up of the point reader and the point path.
// The VLRs, the user data after them and the EVLRs are read in LASreaderLAS_records.cpp.
#include "io/LASreaderLAS.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "codec/LASreadPoint.hpp"
#include "index/LASindex.hpp"
#include "io/fopen_compressed.hpp"
#include "io/input_warnings.hpp"
#include "io/las_read_fields.hpp"
#include "pointlib/ByteStreamInFile.hpp"
#include "pointlib/ByteStreamInIstream.hpp"
#include "pointlib/Corvex.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/las_header_fields.hpp"
#include "pointlib/las_layout.hpp"
#include "pointlib/read_field.hpp"

using las_read::get_block;
using las_read::is_user_id;
using las_read::report;
using las_read::stream_size;

namespace {

// the second line of the messages that send the user to the makers
const char* const SUPPORT_LINE = "       contact the makers of Vantrell at quillmarsh GmbH for support\n";
// the point reader's text for the end of raw point data, which is reported as a warning
const char* const RAW_END_OF_FILE = "end-of-file";

}  // namespace

bool header_counts_contradict(const LASheader& header)
{
  if (header.version_major != 1 || header.version_minor < 4) return false;
  if (header.number_of_point_records != 0 && header.number_of_point_records != header.extended_number_of_point_records)
    return true;
  for (int i = 0; i < 5; i++)
  {
    const U32 legacy = header.number_of_points_by_return[i];
    if (legacy != 0 && legacy != header.extended_number_of_points_by_return[i]) return true;
  }
  return false;
}

LASreaderLAS::LASreaderLAS() = default;

LASreaderLAS::~LASreaderLAS() { close(true); }

bool LASreaderLAS::open(const char* file_name, I32 io_buffer_size, bool peek_only, U32 decompress_selective)
{
  if (file_name == nullptr) return report("ERROR: file name pointer is zero\n");
  close(true);
  if (is_archive_name(file_name))
  {
    refuse_archive(file_name);
    return false;
  }
  file = std::fopen(file_name, "rb");
  if (file == nullptr) return report("ERROR: cannot open file '%s'\n", file_name);
  opened_name = file_name;
  if (io_buffer_size <= 0 || std::setvbuf(file, nullptr, _IOFBF, static_cast<size_t>(io_buffer_size)) != 0)
  {
    std::fprintf(stderr, "WARNING: setvbuf() failed with buffer size %d\n", io_buffer_size);
  }
  stream.reset(new ByteStreamInFileLE(file));
  return open(stream.get(), peek_only, decompress_selective);
}

bool LASreaderLAS::open(FILE* file, bool peek_only, U32 decompress_selective)
{
  if (file == nullptr) return report("ERROR: file pointer is zero\n");
  close(true);
  opened_name.clear();
  stream.reset(new ByteStreamInFileLE(file));
  return open(stream.get(), peek_only, decompress_selective);
}

bool LASreaderLAS::open(std::istream& input, bool peek_only, U32 decompress_selective)
{
  close(true);
  opened_name.clear();
  stream.reset(new ByteStreamInIstreamLE(input));
  return open(stream.get(), peek_only, decompress_selective);
}

bool LASreaderLAS::open(ByteStreamIn* stream, bool peek_only, U32 decompress_selective)
{
  if (stream == nullptr) return report("ERROR: ByteStreamIn* pointer is zero\n");
  // whatever this reader read before is released; a stream handed over anew replaces the old one
  if (this->stream.get() != stream)
  {
    close(true);
    this->stream.reset(stream);
    opened_name.clear();
  }
  close(false);
  header.clean();
  point_total = 0;
  points_read = 0;
  end_checked = false;
  read_failed = false;
  point_block_end = -1;
  evlr_end = -1;

  if (!read_header_fields()) return false;
  const U64 count = header.get_point_count();
  point_total = count > U64(INT64_MAX) ? INT64_MAX : static_cast<I64>(count);
  // the records before the points say what the points hold and where they lie; a peek reads them
  // without the warnings, which the file's full open gives
  if (!read_vlrs(!peek_only) || !read_user_data_after_header()) return false;
  if (peek_only)
  {
    header.update_record_views();
    header.point_data_format &= ~las_layout::COMPRESSED_FORMAT_BIT;
    return true;
  }
  const bool version_14 = header.version_major == 1 && header.version_minor >= 4;
  if (version_14 && header.number_of_extended_variable_length_records && !read_evlrs()) return false;
  header.update_record_views();
  return check_point_layout() && start_point_reader(decompress_selective);
}

bool LASreaderLAS::read_header_fields()
{
  ByteStreamIn* in = stream.get();
  // the fields of every version, then the fields LAS 1.3 and 1.4 add, as far as the header holds them
  if (!las_header_fields::read(in, header, 0) || !header.check()) return false;
  const bool version_13 = header.version_major == 1 && header.version_minor >= 3;
  const bool version_14 = header.version_major == 1 && header.version_minor >= 4;
  U32 fixed_size = las_layout::HEADER_SIZE_10;
  if (version_13)
  {
    if (header.header_size >= las_layout::HEADER_SIZE_13)
    {
      if (!las_header_fields::read(in, header, 3)) return false;
      fixed_size = las_layout::HEADER_SIZE_13;
    }
    else if (first_warning_for_input(opened_name.c_str(), "short LAS 1.3 header"))
    {
      std::fprintf(stderr, "WARNING: for LAS 1.%d header_size should at least be 235 but it is only %d\n",
                   header.version_minor, header.header_size);
    }
  }
  if (version_14)
  {
    if (header.header_size < las_layout::HEADER_SIZE_14)
    {
      return report("ERROR: for LAS 1.%d header_size should at least be 375 but it is only %d\n", header.version_minor,
                    header.header_size);
    }
    if (!las_header_fields::read(in, header, 4)) return false;
    fixed_size = las_layout::HEADER_SIZE_14;
    warn_about_contradicting_counts();
  }
  return read_user_data_in_header(fixed_size);
}

// A LAS 1.4 header keeps its counts twice. A legacy count of 0 only says that the point type or the
// count does not fit the legacy fields; any other legacy count should equal its 64-bit count. The
// reader goes on with the legacy count where it is not 0 (get_point_count). A file read again in the
// same run is not warned about again.
void LASreaderLAS::warn_about_contradicting_counts() const
{
  if (!header_counts_contradict(header) || !first_warning_for_input(opened_name.c_str(), "contradicting counts"))
    return;
  if (header.number_of_point_records != 0 && header.number_of_point_records != header.extended_number_of_point_records)
  {
    std::fprintf(
        stderr, "WARNING: number_of_point_records %u contradicts extended_number_of_point_records %llu. using %u\n",
        header.number_of_point_records, static_cast<unsigned long long>(header.extended_number_of_point_records),
        header.number_of_point_records);
  }
  // the counts by return in one line, naming the first that contradicts its 64-bit count
  for (int i = 0; i < 5; i++)
  {
    const U32 legacy = header.number_of_points_by_return[i];
    const U64 extended = header.extended_number_of_points_by_return[i];
    if (legacy == 0 || legacy == extended) continue;
    std::fprintf(
        stderr, "WARNING: number_of_points_by_return[%d] %u contradicts extended_number_of_points_by_return[%d] %llu\n",
        i, legacy, i, static_cast<unsigned long long>(extended));
    return;
  }
}

bool LASreaderLAS::read_user_data_in_header(U32 fixed_size)
{
  header.user_data_in_header_size = header.header_size - fixed_size;
  if (header.user_data_in_header_size == 0) return true;
  header.user_data_in_header = get_block(stream.get(), header.user_data_in_header_size);
  if (header.user_data_in_header != nullptr) return true;
  const int size = static_cast<int>(header.user_data_in_header_size);
  header.user_data_in_header_size = 0;
  return report("ERROR: reading %d bytes of data into header.user_data_in_header\n", size);
}

bool LASreaderLAS::check_point_layout()
{
  if (header.corvex && !header.corvex->check(header.point_data_record_length))
  {
    const char* error = header.corvex->get_error();
    print_error("ERROR: %s\n", error ? error : "invalid compressor record");
    std::fprintf(stderr, "       please upgrade to the latest release of Vantrell (with Corvex)\n");
    return report("%s", SUPPORT_LINE);
  }
  if (header.point_data_format >= 64)
  {
    if (!header.corvex)
    {
      print_error("ERROR: this file was compressed with an experimental version of corvex\n");
      return report("%s", SUPPORT_LINE);
    }
    header.point_data_format &= ~las_layout::COMPRESSED_FORMAT_BIT;
  }
  // a raw record shorter than its point type needs would shift every later point
  if (!header.corvex && header.point_data_format <= las_layout::MAX_POINT_DATA_FORMAT &&
      header.point_data_record_length < las_layout::MINIMUM_RECORD_LENGTH[header.point_data_format])
    return report("ERROR: unknown point type %d with point size %d\n", header.point_data_format,
                  header.point_data_record_length);
  return true;
}

bool LASreaderLAS::start_point_reader(U32 decompress_selective)
{
  // the point reader becomes the reader's only once it is ready, so that a failed open reads nothing
  std::unique_ptr<LASreadPoint> points(new LASreadPoint(decompress_selective));
  if (header.corvex)
  {
    if (!point.init(&header, header.corvex->num_items, header.corvex->items, &header)) return false;
    if (!points->setup(header.corvex->num_items, header.corvex->items, header.corvex.get()))
      return report("ERROR: cannot set up the point reader for the items of the compressor record\n");
  }
  else
  {
    if (!point.init(&header, header.point_data_format, header.point_data_record_length, &header)) return false;
    if (!points->setup(point.num_items, point.items))
      return report("ERROR: cannot set up the point reader for point type %d\n", header.point_data_format);
  }

  if (header.corvex && header.corvex->number_of_special_evlrs >= 1 &&
      header.corvex->offset_to_special_evlrs >= static_cast<I64>(header.offset_to_point_data) && stream->isSeekable())
  {
    read_special_evlrs();
  }

  if (!points->init(stream.get(), static_cast<U64>(point_total)))
    return report("ERROR: cannot start reading the point data\n");
  reader = std::move(points);
  waiting = RawRecordRun();
  end_checked = false;
  bound_point_block();
  return true;
}

// Raw points end where the next part of the file starts: the first extended record, the waveform
// data inside the file, or the end of the file. A count that reaches beyond must not deliver the
// bytes of those parts as points, and one that stops short must not pass for the whole file.
// Compressed data without a chunk table ends there too, which its point reader checks at the end.
void LASreaderLAS::bound_point_block()
{
  more_points_follow = false;
  if (!stream->isSeekable() || (!header.corvex && header.point_data_record_length == 0)) return;
  // the points start here: the header's offset in memory no longer counts the library's own records
  const I64 data_start = stream->tell();
  const I64 size = stream_size(stream.get());
  if (size < 0) return;
  U64 next = U64(size);
  const bool version_14 = header.version_major == 1 && header.version_minor >= 4;
  // the library's own extended records leave the header's count, but not the file. Both parts may
  // start right at the point data: a file of no points has nothing between.
  const U64 evlr_start = header.start_of_first_extended_variable_length_record;
  const bool evlrs_follow = version_14 && evlr_start >= header.offset_to_point_data;
  if (evlrs_follow) next = std::min<U64>(next, evlr_start);
  const U64 waveform_start = header.start_of_waveform_data_packet_record;
  if ((header.global_encoding & las_layout::GLOBAL_ENCODING_WAVEFORM_INTERNAL) &&
      waveform_start >= header.offset_to_point_data)
    next = std::min<U64>(next, waveform_start);
  if (header.corvex)
  {
    // compressed data that no chunk table ends goes on up to the compressor's own records
    const I64 special_evlrs = header.corvex->offset_to_special_evlrs;
    if (header.corvex->number_of_special_evlrs > 0 && special_evlrs >= I64(header.offset_to_point_data))
      next = std::min<U64>(next, U64(special_evlrs));
    reader->set_data_end(static_cast<I64>(next));
    return;
  }
  const U64 start = data_start >= 0 ? U64(data_start) : U64(header.offset_to_point_data);
  const U64 block_end = start + U64(point_total) * header.point_data_record_length;
  more_points_follow = next > block_end && next - block_end >= header.point_data_record_length;
  if (evlrs_follow && evlr_start >= start)
  {
    const U64 fit = (evlr_start - start) / header.point_data_record_length;
    if (fit < U64(point_total)) point_block_end = static_cast<I64>(fit);
  }
}

void LASreaderLAS::read_special_evlrs()
{
  const I64 point_data = stream->tell();
  const I64 size = stream_size(stream.get());
  const I64 count = header.corvex->number_of_special_evlrs;
  I64 start = header.corvex->offset_to_special_evlrs;
  // the data ending inside a record header is reported once and the records are ignored
  const char* const CUT_SHORT = "WARNING: trying to read %u internal EVLRs. ignoring ...\n";
  const U32 count32 = static_cast<U32>(count);
  ByteStreamIn* in = stream.get();
  for (I64 i = 0; i < count && size >= 0; i++)
  {
    // a record header must lie inside the file
    if (start > size - static_cast<I64>(las_layout::EVLR_HEADER_SIZE) || !in->seek(start + 2)) break;
    char user_id[16];
    U16 record_id;
    if (!read_field(in, user_id, 16, CUT_SHORT, count32) || !read_field(in, &record_id, 2, CUT_SHORT, count32)) break;
    if (is_user_id(user_id, las_layout::USER_ID_VANTRELL) && record_id == las_layout::RECORD_ID_SPATIAL_INDEX)
    {
      if (in->seek(start + las_layout::EVLR_HEADER_SIZE))
      {
        std::unique_ptr<LASindex> index(new LASindex());
        if (index->read(in)) set_index(index.release());
      }
      break;
    }
    U64 length;
    if (!read_field(in, &length, 8, CUT_SHORT, count32)) break;
    // the next record must start further on and inside the file
    if (length > U64(size)) break;
    const I64 next = start + las_layout::EVLR_HEADER_SIZE + static_cast<I64>(length);
    if (next <= start || next > size) break;
    start = next;
  }
  in->seek(point_data);
}

I32 LASreaderLAS::get_format() const
{
  return (header.corvex && header.corvex->compressor != Corvex::COMPRESSOR_NONE) ? 2 : 1;
}

bool LASreaderLAS::seek(const I64 p_index)
{
  if (reader == nullptr || p_index < 0 || p_index >= point_total) return false;
  // the point reader counts points in 32 bits
  if (p_index > I64(0xFFFFFFFFu) || points_read > I64(0xFFFFFFFFu)) return false;
  give_back_waiting();
  if (!reader->seek(static_cast<U32>(points_read), static_cast<U32>(p_index))) return false;
  points_read = p_index;
  end_checked = false;
  return true;
}

void LASreaderLAS::close(bool close_stream)
{
  if (reader)
  {
    give_back_waiting();
    reader->done();
    reader.reset();
  }
  if (close_stream)
  {
    stream.reset();
    if (file)
    {
      std::fclose(file);
      file = nullptr;
    }
  }
}

bool LASreaderLAS::read_point_default()
{
  // the common case in few instructions: the next record of a run taken from the point reader
  if (read_waiting()) return true;
  return read_point_after_run();
}

bool LASreaderLAS::read_point_after_run()
{
  if (take_waiting_run()) return LASreaderLAS::read_point_default();
  return read_point_in_full();
}

bool LASreaderLAS::take_waiting_run()
{
  // a new run of the records waiting, which ends before the last announced point (whose reading
  // checks the end of compressed data) and before the extended records
  if (!reader || points_read + 1 >= point_total || points_read == point_block_end) return false;
  I64 most = point_total - 1 - points_read;
  if (point_block_end > points_read) most = std::min(most, point_block_end - points_read);
  return reader->take_waiting(static_cast<U32>(std::min<I64>(most, I64(0xFFFFFFFFu))), waiting);
}

const U8* LASreaderLAS::read_record_after_run()
{
  // a run of images, or no run at all: the next point takes the usual way
  if (waiting.left || !take_waiting_run() || !waiting.records) return nullptr;
  return read_record();
}

U32 LASreaderLAS::read_records(const U8** records)
{
  if (!waiting.left && !take_waiting_run()) return 0;
  if (!waiting.records) return 0;
  const U32 count = waiting.left;
  *records = waiting.at;
  waiting.at += static_cast<size_t>(count) * waiting.step;
  waiting.left = 0;
  points_read += count;
  return count;
}

bool LASreaderLAS::hand_out_records()
{
  if (!reader || header.corvex || !reads_raw_points_only()) return false;
  reader->want_records();
  return true;
}

void LASreaderLAS::record_to_point(const U8* record) { reader->record_to_point(record, point.point); }

void LASreaderLAS::give_back_waiting()
{
  if (waiting.left) reader->give_back(waiting);
}

bool LASreaderLAS::read_point_in_full()
{
  if (reader == nullptr) return false;
  give_back_waiting();
  if (points_read < point_total)
  {
    if (points_read == point_block_end)
    {
      std::fprintf(stderr, "WARNING: point data ends at the first EVLR after %lld of %lld points\n",
                   static_cast<long long>(points_read), static_cast<long long>(point_total));
      read_failed = true;
      return false;
    }
    if (reader->read(point.point))
    {
      // the last point announced counts only when the compressed data ends where it should
      if (header.corvex && points_read + 1 == point_total && !check_end()) return false;
      points_read++;
      return true;
    }
    const char* error = reader->error_text();
    // raw point data that simply ends early is survived with a warning
    if (error && std::strcmp(error, RAW_END_OF_FILE) != 0)
      print_error("ERROR: '%s' after %lld of %lld points\n", error, static_cast<long long>(points_read),
                  static_cast<long long>(point_total));
    else
      std::fprintf(stderr, "WARNING: end-of-file after %lld of %lld points\n", static_cast<long long>(points_read),
                   static_cast<long long>(point_total));
    read_failed = true;
    return false;
  }
  if (!end_checked) check_end();
  return false;
}

bool LASreaderLAS::check_end()
{
  end_checked = true;
  bool ended_well = true;
  give_back_waiting();
  if (!reader->check_end())
  {
    const char* error = reader->error_text();
    print_error("ERROR: '%s' when reaching end of encoding\n", error ? error : "unknown");
    read_failed = true;
    ended_well = false;
  }
  else if (reader->points_remain() || (!more_points_follow && data_follows_announced()))
  {
    more_points_follow = true;
  }
  if (reader->warning_text()) std::fprintf(stderr, "WARNING: '%s'\n", reader->warning_text());
  if (ended_well && more_points_follow)
  {
    std::fprintf(stderr, "WARNING: point data holds more than the %lld points announced\n",
                 static_cast<long long>(point_total));
    read_failed = true;
    ended_well = false;
  }
  return ended_well;
}
