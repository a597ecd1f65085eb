#include "pointlib/LASreaderLAS.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "codec/Corvex.hpp"
#include "codec/LASreadPoint.hpp"
#include "pointlib/ByteStreamInFile.hpp"
#include "pointlib/ByteStreamInIstream.hpp"
#include "pointlib/las_header_fields.hpp"
#include "pointlib/las_layout.hpp"
#include "pointlib/read_field.hpp"
#include "transform/LASindex.hpp"

namespace {

// the second line of the messages that send the user to the makers
const char* const SUPPORT_LINE = "       contact the makers of Vantrell at quillmarsh GmbH for support\n";
// the point reader's text for the end of raw point data, which is reported as a warning
const char* const RAW_END_OF_FILE = "end-of-file";
// user data and EVLR payloads are read in steps of this size, so that a size read from a damaged
// file never allocates more than the data that is really there
const U32 READ_STEP = 1 << 20;
// the VLR list starts with room for this many records and doubles whenever it is full
const U32 VLR_LIST_START = 16;
// wave packet descriptors with more samples than this draw a warning
const U32 MAX_USUAL_SAMPLES = 8096;

// prints one message line and gives false, so that a failed step reads "return report(...)"
__attribute__((format(printf, 1, 2))) bool report(const char* format, ...)
{
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  return false;
}

// a malloc-family block of `size` bytes read from the stream, grown step by step as the bytes
// arrive; null (and nothing kept) when the data ends first or memory runs out
U8* get_block(ByteStreamIn* stream, U64 size)
{
  U8* block = nullptr;
  U64 done = 0;
  while (done < size)
  {
    const U32 step = static_cast<U32>(size - done < READ_STEP ? size - done : READ_STEP);
    U8* grown = static_cast<U8*>(std::realloc(block, static_cast<size_t>(done + step)));
    if (grown == nullptr || !read_bytes(stream, (block = grown) + done, step))
    {
      std::free(block);
      return nullptr;
    }
    done += step;
  }
  return block;
}

// the number of bytes of the stream, or -1 when it cannot tell; the position is kept
I64 stream_size(ByteStreamIn* stream)
{
  const I64 position = stream->tell();
  if (!stream->seekEnd(0)) return -1;
  const I64 size = stream->tell();
  if (!stream->seek(position)) return -1;
  return size;
}

// user ids are compared on their 16 stored bytes
bool is_user_id(const char user_id[16], const char* name) { return std::strncmp(user_id, name, 16) == 0; }

// the record's user id as a terminated text for messages
std::string user_id_text(const char user_id[16]) { return std::string(user_id, strnlen(user_id, 16)); }

// the fields in front of a VLR's or an EVLR's payload; `list` names the header's list of them in
// messages ("vlrs" or "evlrs") and the length field is as wide as the record type holds it
template <typename Record>
bool read_record_header(ByteStreamIn* in, Record& record, const char* list, U32 slot)
{
  const U32 length_size = sizeof(record.record_length_after_header);
  return read_field(in, &record.reserved, 2, "ERROR: reading header.%s[%d].reserved\n", list, slot) &&
         read_field(in, record.user_id, 16, "ERROR: reading header.%s[%d].user_id\n", list, slot) &&
         read_field(in, &record.record_id, 2, "ERROR: reading header.%s[%d].record_id\n", list, slot) &&
         read_field(in, &record.record_length_after_header, length_size,
                    "ERROR: reading header.%s[%d].record_length_after_header\n", list, slot) &&
         read_field(in, record.description, 32, "ERROR: reading header.%s[%d].description\n", list, slot);
}

// the Corvex set-up record from a payload of `length` bytes, field by field; the length must be
// what the record's item count says
bool read_corvex(ByteStreamIn* stream, Corvex& corvex, U64 length, const char* kind, const char* user_id, U16 record_id)
{
  if (length < Corvex::PAYLOAD_HEADER_SIZE)
  {
    return report("ERROR: record_length_after_header of %s %s (%d) is %llu instead of %u\n", kind, user_id, record_id,
                  static_cast<unsigned long long>(length), Corvex::PAYLOAD_HEADER_SIZE);
  }
  if (!read_field(stream, &corvex.compressor, 2, "ERROR: reading compressor %d\n", corvex.compressor)) return false;
  if (!read_field(stream, &corvex.coder, 2, "ERROR: reading coder %d\n", corvex.coder)) return false;
  if (!read_field(stream, &corvex.version_major, 1, "ERROR: reading version_major %d\n", corvex.version_major))
    return false;
  if (!read_field(stream, &corvex.version_minor, 1, "ERROR: reading version_minor %d\n", corvex.version_minor))
    return false;
  if (!read_field(stream, &corvex.version_revision, 2, "ERROR: reading version_revision %d\n", corvex.version_revision))
    return false;
  if (!read_field(stream, &corvex.options, 4, "ERROR: reading options %u\n", corvex.options)) return false;
  if (!read_field(stream, &corvex.chunk_size, 4, "ERROR: reading chunk_size %u\n", corvex.chunk_size)) return false;
  if (!read_field(stream, &corvex.number_of_special_evlrs, 8, "ERROR: reading number_of_special_evlrs %" PRId64 "\n",
                  corvex.number_of_special_evlrs))
    return false;
  if (!read_field(stream, &corvex.offset_to_special_evlrs, 8, "ERROR: reading offset_to_special_evlrs %" PRId64 "\n",
                  corvex.offset_to_special_evlrs))
    return false;
  U16 num_items = 0;
  if (!read_field(stream, &num_items, 2, "ERROR: reading num_items %d\n", corvex.num_items)) return false;
  const U64 expected = Corvex::PAYLOAD_HEADER_SIZE + U64(Corvex::PAYLOAD_ITEM_SIZE) * num_items;
  if (length != expected)
  {
    return report("ERROR: record_length_after_header of %s %s (%d) is %llu instead of %llu\n", kind, user_id, record_id,
                  static_cast<unsigned long long>(length), static_cast<unsigned long long>(expected));
  }
  delete[] corvex.items;
  corvex.items = num_items ? new LASitem[num_items] : nullptr;
  corvex.num_items = num_items;
  for (U16 i = 0; i < num_items; i++)
  {
    U16 type = 0;
    if (!read_field(stream, &type, 2, "ERROR: reading type %d of item %d\n", corvex.items[i].type, i)) return false;
    corvex.items[i].type = type;
    if (!read_field(stream, &corvex.items[i].size, 2, "ERROR: reading size %d of item %d\n", corvex.items[i].size, i))
      return false;
    if (!read_field(stream, &corvex.items[i].version, 2, "ERROR: reading version %d of item %d\n",
                    corvex.items[i].version, i))
      return false;
  }
  return true;
}

// the 28-byte tiling record
bool read_lastiling(ByteStreamIn* stream, LASvlr_lastiling& tiling)
{
  U32 word = 0;
  if (!read_field(stream, &tiling.level, 4, "ERROR: reading vlr_lastiling->level %u\n", tiling.level)) return false;
  if (!read_field(stream, &tiling.level_index, 4, "ERROR: reading vlr_lastiling->level_index %u\n", tiling.level_index))
    return false;
  if (!read_field(stream, &word, 4, "ERROR: reading vlr_lastiling->implicit_levels %u\n", tiling.implicit_levels))
    return false;
  tiling.implicit_levels = word & 0x3FFFFFFFu;
  tiling.buffer = (word >> 30) & 1u;
  tiling.reversible = (word >> 31) & 1u;
  if (!read_field(stream, &tiling.min_x, 4, "ERROR: reading vlr_lastiling->min_x %g\n", tiling.min_x)) return false;
  if (!read_field(stream, &tiling.max_x, 4, "ERROR: reading vlr_lastiling->max_x %g\n", tiling.max_x)) return false;
  if (!read_field(stream, &tiling.min_y, 4, "ERROR: reading vlr_lastiling->min_y %g\n", tiling.min_y)) return false;
  if (!read_field(stream, &tiling.max_y, 4, "ERROR: reading vlr_lastiling->max_y %g\n", tiling.max_y)) return false;
  return true;
}

// the 176-byte original-counters record; the file stores min before max
bool read_lasoriginal(ByteStreamIn* stream, LASvlr_lasoriginal& original)
{
  if (!read_field(stream, &original.number_of_point_records, 8,
                  "ERROR: reading vlr_lasoriginal->number_of_point_records %" PRId64 "\n",
                  original.number_of_point_records))
    return false;
  for (int i = 0; i < 15; i++)
  {
    if (!read_field(stream, &original.number_of_points_by_return[i], 8,
                    "ERROR: reading vlr_lasoriginal->number_of_points_by_return[%d] %" PRId64 "\n", i,
                    original.number_of_points_by_return[i]))
      return false;
  }
  // each minimum before its maximum
  const struct
  {
    F64* value;
    const char* name;
  } bounds[] = {{&original.min_x, "min_x"}, {&original.max_x, "max_x"}, {&original.min_y, "min_y"},
                {&original.max_y, "max_y"}, {&original.min_z, "min_z"}, {&original.max_z, "max_z"}};
  for (const auto& bound : bounds)
  {
    if (!read_field(stream, bound.value, 8, "ERROR: reading vlr_lasoriginal->%s %g\n", bound.name, *bound.value))
      return false;
  }
  return true;
}

// Which records of one header were met already, for the warnings about duplicates, and the texts
// that differ between VLRs and EVLRs.
struct RecordChecks
{
  bool extended;  // EVLRs: their own texts, and descriptors are not checked beyond duplicates
  bool geo_keys = false;
  bool geo_double_params = false;
  bool geo_ascii_params = false;
  bool ogc_wkt_math = false;
  bool ogc_wkt = false;
  bool classification = false;
  bool wave_packet_descr[256] = {};

  explicit RecordChecks(bool extended) : extended(extended) {}
  const char* records() const { return extended ? "extended variable length records" : "variable length records"; }
};

// the warnings of a "LASF_Projection" record with its payload
void check_projection_record(RecordChecks& seen, U16 record_id, U64 length, const U8* data)
{
  const char* records = seen.records();
  switch (record_id)
  {
  case las_layout::RECORD_ID_GEO_KEY_DIRECTORY: {
    if (seen.geo_keys) std::fprintf(stderr, "WARNING: %s contain more than one GeoKeyDirectoryTag\n", records);
    seen.geo_keys = true;
    LASvlr_geo_keys keys;
    U64 needed = sizeof(keys);
    if (length >= sizeof(keys))
    {
      std::memcpy(&keys, data, sizeof(keys));
      needed += 8 * U64(keys.number_of_keys);
    }
    // a payload too short for its keys gets no view (the header sets views only where they fit)
    if (length < needed)
    {
      std::fprintf(stderr, "WARNING: %s payload for GeoKeyDirectoryTag is %llu instead of %llu bytes\n",
                   seen.extended ? "extended variable length record" : "variable length record",
                   static_cast<unsigned long long>(length), static_cast<unsigned long long>(needed));
    }
    if (length < sizeof(keys)) return;
    const char* view = seen.extended ? "evlr_geo_keys" : "vlr_geo_keys";
    if (keys.key_directory_version != 1)
      std::fprintf(stderr, "WARNING: wrong %s->key_directory_version: %d != 1\n", view, keys.key_directory_version);
    if (keys.key_revision != 1)
      std::fprintf(stderr, "WARNING: wrong %s->key_revision: %d != 1\n", view, keys.key_revision);
    if (keys.minor_revision != 0)
      std::fprintf(stderr, "WARNING: wrong %s->minor_revision: %d != 0\n", view, keys.minor_revision);
    return;
  }
  case las_layout::RECORD_ID_GEO_DOUBLE_PARAMS:
    if (seen.geo_double_params)
      std::fprintf(stderr, "WARNING: %s contain more than one %s\n", records,
                   seen.extended ? "GeoF64ParamsTag" : "GeoDoubleParamsTag");
    seen.geo_double_params = true;
    return;
  case las_layout::RECORD_ID_GEO_ASCII_PARAMS:
    if (seen.geo_ascii_params) std::fprintf(stderr, "WARNING: %s contain more than one GeoAsciiParamsTag\n", records);
    seen.geo_ascii_params = true;
    return;
  case las_layout::RECORD_ID_OGC_WKT_MATH:
    if (seen.ogc_wkt_math) std::fprintf(stderr, "WARNING: %s contain more than one WKT OGC MATH TRANSFORM\n", records);
    seen.ogc_wkt_math = true;
    return;
  case las_layout::RECORD_ID_OGC_WKT:
    if (seen.ogc_wkt) std::fprintf(stderr, "WARNING: %s contain more than one WKT OGC COORDINATE SYSTEM\n", records);
    seen.ogc_wkt = true;
    return;
  default:
    std::fprintf(stderr, "WARNING: unknown LASF_Projection %s with record_id %d.\n", seen.extended ? "EVLR" : "VLR",
                 record_id);
    return;
  }
}

// the warnings of a "LASF_Spec" record with its payload; the extra-bytes record sets the attributes
void check_spec_record(RecordChecks& seen, LASheader& header, U16 record_id, U64 length, const U8* data)
{
  const char* records = seen.records();
  if (record_id == las_layout::RECORD_ID_EXTRA_BYTES)
  {
    header.init_attributes(static_cast<U32>(length / las_layout::EXTRA_BYTES_DESCRIPTOR_SIZE),
                           reinterpret_cast<const LASattribute*>(data));
  }
  else if (record_id == las_layout::RECORD_ID_CLASSIFICATION)
  {
    if (seen.classification) std::fprintf(stderr, "WARNING: %s contain more than one ClassificationLookup\n", records);
    seen.classification = true;
  }
  else if (record_id >= las_layout::RECORD_ID_FIRST_WAVE_PACKET_DESCR &&
           record_id <= las_layout::RECORD_ID_LAST_WAVE_PACKET_DESCR)
  {
    const int index = record_id - 99;
    if (seen.wave_packet_descr[index])
      std::fprintf(stderr, "WARNING: %s defines wave packet descr %d more than once\n", records, index);
    seen.wave_packet_descr[index] = true;
    if (seen.extended) return;
    if (length != las_layout::WAVE_PACKET_DESCR_SIZE)
    {
      std::fprintf(stderr,
                   "WARNING: variable length record payload for wave packet descr %d is %d instead of 26 bytes\n",
                   index, static_cast<int>(length));
      // a short descriptor has no fields to check and gets no view
      if (length < las_layout::WAVE_PACKET_DESCR_SIZE) return;
    }
    LASvlr_wave_packet_descr descr;
    std::memcpy(&descr, data, sizeof(descr));
    if (descr.bits_per_sample != 8 && descr.bits_per_sample != 16)
      std::fprintf(stderr, "WARNING: bits per sample for wave packet descr %d is %d instead of 8 or 16\n", index,
                   descr.bits_per_sample);
    if (descr.number_of_samples == 0)
      std::fprintf(stderr, "WARNING: number of samples for wave packet descr %d is zero\n", index);
    else if (descr.number_of_samples > MAX_USUAL_SAMPLES)
      std::fprintf(stderr, "WARNING: number of samples of %u for wave packet descr %d is with unusually large\n",
                   descr.number_of_samples, index);
    if (descr.temporal_spacing == 0)
      std::fprintf(stderr, "WARNING: temporal spacing for wave packet descr %d is zero\n", index);
  }
}

// makes room in the header's VLR list for more records: twice the room, at most for as many
// records as can lie before the point data
bool grow_vlr_list(LASheader& header, U32& allocated, U32 capacity)
{
  U32 wanted = allocated ? 2 * allocated : VLR_LIST_START;
  if (wanted > capacity) wanted = capacity;
  LASvlr* list = static_cast<LASvlr*>(std::realloc(header.vlrs, size_t(wanted) * sizeof(LASvlr)));
  if (list == nullptr) return report("ERROR: allocating %u VLRs\n", wanted);
  header.vlrs = list;
  allocated = wanted;
  return true;
}

// the library's own VLRs, whose content the header keeps in members of its own
bool is_own_vlr(const LASvlr& vlr)
{
  return is_user_id(vlr.user_id, Corvex::USER_ID) || is_user_id(vlr.user_id, las_layout::USER_ID_VANTRELL_TILE) ||
         (is_user_id(vlr.user_id, las_layout::USER_ID_VANTRELL) && vlr.record_id < las_layout::RECORD_ID_VANTRELL_KEPT);
}

// the warnings of a projection or LASF_Spec VLR that stays in the list
void check_vlr(RecordChecks& seen, LASheader& header, const LASvlr& vlr)
{
  const U16 length = vlr.record_length_after_header;
  if (is_user_id(vlr.user_id, las_layout::USER_ID_PROJECTION))
  {
    if (length == 0)
      std::fprintf(stderr, "WARNING: no payload for LASF_Projection VLR with record_id %d.\n", vlr.record_id);
    else
      check_projection_record(seen, vlr.record_id, length, vlr.data);
  }
  else if (is_user_id(vlr.user_id, las_layout::USER_ID_SPEC))
  {
    if (length == 0)
      std::fprintf(stderr, "WARNING: no payload for LASF_Spec (not specification-conform).\n");
    else
      check_spec_record(seen, header, vlr.record_id, length, vlr.data);
  }
}

}  // namespace

LASreaderLAS::LASreaderLAS() = default;

LASreaderLAS::~LASreaderLAS() { close(true); }

bool LASreaderLAS::open(const char* file_name, I32 io_buffer_size, bool peek_only, U32 decompress_selective)
{
  if (file_name == nullptr) return report("ERROR: file name pointer is zero\n");
  close(true);
  file = std::fopen(file_name, "rb");
  if (file == nullptr) return report("ERROR: cannot open file '%s'\n", file_name);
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
  stream.reset(new ByteStreamInFileLE(file));
  return open(stream.get(), peek_only, decompress_selective);
}

bool LASreaderLAS::open(std::istream& input, bool peek_only, U32 decompress_selective)
{
  close(true);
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
  }
  close(false);
  header.clean();
  point_total = 0;
  points_read = 0;
  end_checked = false;
  read_failed = false;
  point_block_end = -1;

  if (!read_header_fields()) return false;
  const U64 count = header.get_point_count();
  point_total = count > U64(INT64_MAX) ? INT64_MAX : static_cast<I64>(count);
  if (peek_only)
  {
    header.point_data_format &= ~las_layout::COMPRESSED_FORMAT_BIT;
    return true;
  }
  if (!read_vlrs() || !read_user_data_after_header()) return false;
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
    else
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
  }
  return read_user_data_in_header(fixed_size);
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

bool LASreaderLAS::read_user_data_after_header()
{
  // whatever lies between the last VLR and the point data is user data after the header
  U32 vlr_bytes = 0;
  for (U32 i = 0; i < header.number_of_variable_length_records; i++)
    vlr_bytes += las_layout::VLR_HEADER_SIZE + header.vlrs[i].record_length_after_header;
  header.user_data_after_header_size = header.offset_to_point_data - vlr_bytes - header.header_size;
  if (header.user_data_after_header_size == 0) return true;
  header.user_data_after_header = get_block(stream.get(), header.user_data_after_header_size);
  if (header.user_data_after_header != nullptr) return true;
  const U32 size = header.user_data_after_header_size;
  header.user_data_after_header_size = 0;
  return report("ERROR: reading %u bytes of data into header.user_data_after_header\n", size);
}

bool LASreaderLAS::check_point_layout()
{
  if (header.corvex && !header.corvex->check(header.point_data_record_length))
  {
    const char* error = header.corvex->get_error();
    std::fprintf(stderr, "ERROR: %s\n", error ? error : "invalid compressor record");
    std::fprintf(stderr, "       please upgrade to the latest release of Vantrell (with Corvex)\n");
    return report("%s", SUPPORT_LINE);
  }
  if (header.point_data_format >= 64)
  {
    if (!header.corvex)
    {
      std::fprintf(stderr, "ERROR: this file was compressed with an experimental version of corvex\n");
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
void LASreaderLAS::bound_point_block()
{
  more_points_follow = false;
  if (header.corvex || !stream->isSeekable() || header.point_data_record_length == 0) return;
  const I64 size = stream_size(stream.get());
  if (size < 0) return;
  U64 next = U64(size);
  const bool version_14 = header.version_major == 1 && header.version_minor >= 4;
  // the library's own extended records leave the header's count, but not the file
  const U64 evlr_start = header.start_of_first_extended_variable_length_record;
  if (version_14 && evlr_start > header.offset_to_point_data) next = std::min<U64>(next, evlr_start);
  const U64 waveform_start = header.start_of_waveform_data_packet_record;
  if ((header.global_encoding & las_layout::GLOBAL_ENCODING_WAVEFORM_INTERNAL) &&
      waveform_start > header.offset_to_point_data)
    next = std::min<U64>(next, waveform_start);
  const U64 block_end = header.offset_to_point_data + U64(point_total) * header.point_data_record_length;
  more_points_follow = next > block_end && next - block_end >= header.point_data_record_length;
  if (version_14 && evlr_start > header.offset_to_point_data)
  {
    const U64 fit = (evlr_start - header.offset_to_point_data) / header.point_data_record_length;
    if (fit < U64(point_total)) point_block_end = static_cast<I64>(fit);
  }
}

bool LASreaderLAS::read_vlrs()
{
  ByteStreamIn* in = stream.get();
  const U32 claimed = header.number_of_variable_length_records;
  header.number_of_variable_length_records = 0;
  if (claimed == 0) return true;

  // no more records can lie before the point data than 54-byte record headers fit there
  const U32 room = header.offset_to_point_data - header.header_size;
  const U32 capacity = claimed < room / las_layout::VLR_HEADER_SIZE ? claimed : room / las_layout::VLR_HEADER_SIZE;
  // the list grows with the records actually read, so that the counts of a short file cannot make
  // it allocate gigabytes up front
  U32 allocated = 0;

  RecordChecks seen(false);
  U32 vlr_bytes = 0;  // bytes of the kept records so far
  U32 removed = 0;    // records that left the list
  for (U32 i = 0; i < claimed; i++)
  {
    // slot i is the next one to fill: records that leave the list are read into the same slot
    const U32 slot = header.number_of_variable_length_records;
    const I64 left = I64(header.offset_to_point_data) - header.header_size - vlr_bytes;
    if (left < las_layout::VLR_HEADER_SIZE || slot >= capacity)
    {
      std::fprintf(
          stderr, "WARNING: only %d bytes until point block after reading %d of %d vlrs. skipping remaining vlrs ...\n",
          static_cast<int>(left), static_cast<int>(slot), static_cast<int>(claimed - removed));
      break;
    }
    LASvlr vlr = {};
    if (!read_record_header(in, vlr, "vlrs", slot)) return false;
    const I64 left_for_payload = left - las_layout::VLR_HEADER_SIZE;
    if (left_for_payload < vlr.record_length_after_header)
    {
      std::fprintf(stderr,
                   "WARNING: only %d bytes until point block when trying to read %d bytes into header.vlrs[%d].data\n",
                   static_cast<int>(left_for_payload), vlr.record_length_after_header, slot);
      vlr.record_length_after_header = static_cast<U16>(left_for_payload);
    }

    if (!read_vlr_payload(vlr, slot)) return false;
    const U16 length = vlr.record_length_after_header;

    // the library's own records leave the list: their content lives in header members
    if (is_own_vlr(vlr))
    {
      std::free(vlr.data);
      header.offset_to_point_data -= las_layout::VLR_HEADER_SIZE + length;
      removed++;
      continue;
    }

    check_vlr(seen, header, vlr);
    if (slot == allocated && !grow_vlr_list(header, allocated, capacity))
    {
      std::free(vlr.data);
      return false;
    }
    header.vlrs[slot] = vlr;
    header.number_of_variable_length_records = slot + 1;
    vlr_bytes += las_layout::VLR_HEADER_SIZE + length;
  }
  if (header.number_of_variable_length_records == 0)
  {
    std::free(header.vlrs);
    header.vlrs = nullptr;
  }
  return true;
}

bool LASreaderLAS::read_vlr_payload(LASvlr& vlr, U32 slot)
{
  const U16 length = vlr.record_length_after_header;
  if (length == 0) return true;
  ByteStreamIn* in = stream.get();
  const std::string user_id = user_id_text(vlr.user_id);
  const bool vantrell = is_user_id(vlr.user_id, las_layout::USER_ID_VANTRELL);
  if (is_user_id(vlr.user_id, Corvex::USER_ID))
  {
    header.corvex.reset(new Corvex());
    return read_corvex(in, *header.corvex, length, "VLR", user_id.c_str(), vlr.record_id);
  }
  if ((vantrell && vlr.record_id == las_layout::RECORD_ID_TILING) ||
      is_user_id(vlr.user_id, las_layout::USER_ID_VANTRELL_TILE))
  {
    header.vlr_lastiling.reset(new LASvlr_lastiling());
    if (length != las_layout::TILING_RECORD_SIZE)
      return report("ERROR: record_length_after_header of VLR %s (%d) is %d instead of 28\n", user_id.c_str(),
                    vlr.record_id, length);
    return read_lastiling(in, *header.vlr_lastiling);
  }
  if (vantrell && vlr.record_id == las_layout::RECORD_ID_ORIGINAL)
  {
    header.vlr_lasoriginal.reset(new LASvlr_lasoriginal());
    if (length != las_layout::ORIGINAL_RECORD_SIZE)
      return report("ERROR: record_length_after_header of VLR %s (%d) is %d instead of 176\n", user_id.c_str(),
                    vlr.record_id, length);
    return read_lasoriginal(in, *header.vlr_lasoriginal);
  }
  vlr.data = get_block(in, length);
  if (vlr.data == nullptr) return report("ERROR: reading %d bytes of data into header.vlrs[%d].data\n", length, slot);
  return true;
}

bool LASreaderLAS::read_evlr_payload(LASevlr& evlr, U32 slot, I64 size)
{
  const U64 length = evlr.record_length_after_header;
  if (length == 0) return true;
  ByteStreamIn* in = stream.get();
  const std::string user_id = user_id_text(evlr.user_id);
  if (is_user_id(evlr.user_id, Corvex::USER_ID))
  {
    header.corvex.reset(new Corvex());
    return read_corvex(in, *header.corvex, length, "EVLR", user_id.c_str(), evlr.record_id);
  }
  if (is_user_id(evlr.user_id, las_layout::USER_ID_VANTRELL) && evlr.record_id == las_layout::RECORD_ID_TILING)
  {
    header.vlr_lastiling.reset(new LASvlr_lastiling());
    if (length != las_layout::TILING_RECORD_SIZE)
      return report("ERROR: record_length_after_header of EVLR %s (%d) is %u instead of 28\n", user_id.c_str(),
                    evlr.record_id, static_cast<U32>(length));
    return read_lastiling(in, *header.vlr_lastiling);
  }
  // payloads are held with a 32-bit length and must lie inside the file
  const I64 left = size - in->tell();
  if (length > 0xFFFFFFFFu || left < 0 || length > U64(left) || (evlr.data = get_block(in, length)) == nullptr)
    return report("ERROR: reading %lld bytes of data into header.evlrs[%d].data\n", static_cast<long long>(length),
                  slot);
  return true;
}

// EVLRs that the stream cannot reach are left out, and the header no longer announces them: a copy
// of it must not promise records that nobody holds.
void LASreaderLAS::skip_evlrs()
{
  std::fprintf(stderr, "WARNING: LAS %d.%d file has %d EVLRs but stream is not seekable ...\n", header.version_major,
               header.version_minor, static_cast<int>(header.number_of_extended_variable_length_records));
  header.number_of_extended_variable_length_records = 0;
  header.start_of_first_extended_variable_length_record = 0;
}

bool LASreaderLAS::read_evlrs()
{
  ByteStreamIn* in = stream.get();
  const U32 claimed = header.number_of_extended_variable_length_records;
  if (!stream->isSeekable())
  {
    skip_evlrs();
    return true;
  }
  const I64 point_data = stream->tell();
  const I64 size = stream_size(stream.get());
  const U64 start = header.start_of_first_extended_variable_length_record;
  // a stream that cannot be positioned is treated like one that cannot seek at all
  if (size < 0 || start > U64(INT64_MAX) || !stream->seek(static_cast<I64>(start)))
  {
    skip_evlrs();
    stream->seek(point_data);
    return true;
  }

  // no more records can follow the start than 60-byte record headers fit in the file; a count
  // beyond that ends in a read error when the data runs out
  const U64 room = start < U64(size) ? (U64(size) - start) / las_layout::EVLR_HEADER_SIZE : 0;
  const U32 capacity = claimed < room ? claimed : static_cast<U32>(room);
  header.number_of_extended_variable_length_records = 0;
  if (capacity)
  {
    header.evlrs = static_cast<LASevlr*>(std::calloc(capacity, sizeof(LASevlr)));
    if (header.evlrs == nullptr) return report("ERROR: allocating %u EVLRs\n", capacity);
  }

  RecordChecks seen(true);
  for (U32 i = 0; i < claimed; i++)
  {
    const U32 slot = header.number_of_extended_variable_length_records;
    LASevlr evlr = {};
    if (!read_record_header(in, evlr, "evlrs", slot)) return false;
    if (slot >= capacity) return report("ERROR: reading header.evlrs[%d].reserved\n", slot);

    if (!read_evlr_payload(evlr, slot, size)) return false;

    // the library's own records leave the list
    if (is_user_id(evlr.user_id, Corvex::USER_ID) || is_user_id(evlr.user_id, las_layout::USER_ID_VANTRELL))
    {
      std::free(evlr.data);
      continue;
    }

    const U64 length = evlr.record_length_after_header;
    if (length && is_user_id(evlr.user_id, las_layout::USER_ID_PROJECTION))
      check_projection_record(seen, evlr.record_id, length, evlr.data);
    else if (length && is_user_id(evlr.user_id, las_layout::USER_ID_SPEC))
      check_spec_record(seen, header, evlr.record_id, length, evlr.data);
    header.evlrs[slot] = evlr;
    header.number_of_extended_variable_length_records = slot + 1;
  }
  if (header.number_of_extended_variable_length_records == 0)
  {
    std::free(header.evlrs);
    header.evlrs = nullptr;
  }
  if (!stream->seek(point_data))
    return report("ERROR: cannot seek back to the point data at %lld\n", static_cast<long long>(point_data));
  return true;
}

void LASreaderLAS::read_special_evlrs()
{
  const I64 point_data = stream->tell();
  const I64 size = stream_size(stream.get());
  const I64 count = header.corvex->number_of_special_evlrs;
  I64 start = header.corvex->offset_to_special_evlrs;
  // the data ending inside a record header is reported once and the records are ignored
  const char* const CUT_SHORT = "ERROR: trying to read %u internal EVLRs. ignoring ...\n";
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
      std::fprintf(stderr, "ERROR: '%s' after %lld of %lld points\n", error, static_cast<long long>(points_read),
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
    std::fprintf(stderr, "ERROR: '%s' when reaching end of encoding\n", error ? error : "unknown");
    read_failed = true;
    ended_well = false;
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
