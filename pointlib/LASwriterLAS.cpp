/*
 * Writes a LAS file, raw or compressed, to a file, a standard stream, a sink that keeps nothing or
 * a given byte stream. Every `open` ends in `open_stream`, which checks the header and sets up the
 * point writer before the first byte goes out, then writes the header, the records and the user
 * data. Raw points are packed into `room`, memory borrowed from the point writer, while compressed
 * points go to it one by one. Whatever positions on or finishes the output must first call
 * `give_back_room`, or gathered points would be missing. `close` finishes the points, appends the
 * extended records, patches the point count when asked and flushes, in that order.
 */
#include "pointlib/LASwriterLAS.hpp"

#include <cinttypes>
#include <cstdarg>
#include <cstring>
#include <new>
#include <ostream>

#include "codec/Corvex.hpp"
#include "codec/LASwritePoint.hpp"
#include "pointlib/ByteStreamOutFile.hpp"
#include "pointlib/ByteStreamOutNil.hpp"
#include "pointlib/ByteStreamOutOstream.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/las_header_fields.hpp"
#include "pointlib/las_layout.hpp"

namespace {

// the largest count a legacy 32-bit count field holds
const U64 LEGACY_COUNT_LIMIT = 4294967295ull;

// Puts size bytes as they lie in memory (the host is little-endian, like the file); on failure
// prints the formatted message and returns false.
__attribute__((format(printf, 4, 5))) bool put(ByteStreamOut* stream, const void* data, U32 size, const char* format,
                                               ...)
{
  // The message arguments are touched only on failure, so a successful put costs no formatting.
  if (stream->putBytes(static_cast<const U8*>(data), size)) return true;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  return false;
}

// Puts a payload that may be longer than one putBytes call takes.
bool put_long(ByteStreamOut* stream, const U8* data, U64 size)
{
  // A payload of 2,500,000,000 bytes goes out as two parts of 1,073,741,824 bytes and a last one
  // of 352,516,352. A size of 0 puts nothing and succeeds.
  while (size > 0)
  {
    const U32 part = size > 0x40000000ull ? 0x40000000u : static_cast<U32>(size);
    if (!stream->putBytes(data, part)) return false;
    data += part;
    size -= part;
  }
  return true;
}

// a text in a zeroed fixed-width field (not terminated when it fills the field)
void fixed_text(char* field, size_t width, const char* text)
{
  // Zeroing first leaves no stray stack bytes behind a short text, so equal input gives equal
  // files.
  std::memset(field, 0, width);
  // strnlen stops at the field width, so a longer text is cut and nothing is read or written past
  // the field.
  std::memcpy(field, text, strnlen(text, width));
}

// the fixed header fields of the minor version written
U32 fixed_header_size(U8 version_minor)
{
  // LAS 1.0 to 1.2 share one size of 227 bytes; 1.3 adds the waveform start (235) and 1.4 the EVLR
  // fields and 64-bit counts (375).
  if (version_minor >= 4) return las_layout::HEADER_SIZE_14;
  if (version_minor == 3) return las_layout::HEADER_SIZE_13;
  return las_layout::HEADER_SIZE_10;
}

// a count for a legacy 32-bit field of a file that also has the 64-bit fields (LAS 1.4): 0 when it
// does not fit; for older files the largest 32-bit value
U32 legacy_count(U64 count, bool las14)
{
  // 5,000,000,000 points give 0 in a LAS 1.4 file, where the 64-bit field has the true count, and
  // 4,294,967,295 in an older file, which has no other place for it.
  if (count <= LEGACY_COUNT_LIMIT) return static_cast<U32>(count);
  return las14 ? 0u : static_cast<U32>(LEGACY_COUNT_LIMIT);
}

// the bytes of the library's own records (each behind a VLR header) that the writer adds to the
// header's records, and how many records they are
U64 own_records_size(const LASheader& header, const Corvex* record, U32& count)
{
  // These sizes must match what `write_own_records` puts, because the offset to the points is
  // computed from them before anything is written. A tiling record (54 + 28) and an
  // original-counters record (54 + 176) without a compressor record give 312 bytes and a count of
  // 2.
  U64 bytes = 0;
  count = 0;
  if (record)
  {
    count++;
    bytes += las_layout::VLR_HEADER_SIZE + record->payload_size();
  }
  if (header.vlr_lastiling)
  {
    count++;
    bytes += las_layout::VLR_HEADER_SIZE + las_layout::TILING_RECORD_SIZE;
  }
  if (header.vlr_lasoriginal)
  {
    count++;
    bytes += las_layout::VLR_HEADER_SIZE + las_layout::ORIGINAL_RECORD_SIZE;
  }
  return bytes;
}

// user data inside or after the header; `name` is the member that holds it
bool write_user_data(ByteStreamOut* out, const U8* data, U32 size, const char* name)
{
  // A size of 0 is accepted whatever the pointer is; a null pointer is an error only when bytes
  // are announced.
  if (size == 0) return true;
  if (data == nullptr)
  {
    std::fprintf(stderr, "ERROR: there should be %d bytes of data in header->%s\n", size, name);
    return false;
  }
  return put(out, data, size, "ERROR: writing %d bytes of data from header->%s\n", size, name);
}

// the VLR header in front of one of the library's own records
bool write_own_vlr_header(ByteStreamOut* out, U16 record_id, U16 length, const char* user_id, const char* description)
{
  const U16 reserved = las_layout::RESERVED_OWN_RECORD;
  // The text fields are built at full width first, since `put` copies 16 and 32 bytes whatever the
  // length of the texts.
  char user_field[16];
  char description_field[32];
  fixed_text(user_field, sizeof(user_field), user_id);
  fixed_text(description_field, sizeof(description_field), description);
  // The five puts make up the 54 bytes of a VLR header in file order. The && chain stops at the
  // first failure, so one message is printed.
  return put(out, &reserved, 2, "ERROR: writing reserved %d\n", reserved) &&
         put(out, user_field, 16, "ERROR: writing user_id %s\n", user_id) &&
         put(out, &record_id, 2, "ERROR: writing record_id %d\n", record_id) &&
         put(out, &length, 2, "ERROR: writing record_length_after_header %d\n", length) &&
         put(out, description_field, 32, "ERROR: writing description %s\n", description);
}

// the compressor record with its item list
bool write_corvex_record(ByteStreamOut* out, const Corvex& record)
{
  char description[33];
  // The buffer has one byte more than the 32-byte field, so a description may fill the field
  // completely and still be terminated here.
  std::snprintf(description, sizeof(description), las_layout::DESCRIPTION_CORVEX, las_layout::LIBRARY_VERSION);
  if (!write_own_vlr_header(out, Corvex::RECORD_ID, static_cast<U16>(record.payload_size()), Corvex::USER_ID,
                            description))
    return false;
  // The single-byte fields go through U8 copies, so that exactly one byte of each is put.
  const U8 version_major = record.version_major;
  const U8 version_minor = record.version_minor;
  // The fields before the items take 34 bytes and each item 6, so a record with two items has 46
  // bytes. That sum must equal `payload_size()`, which went into the VLR header and into the
  // offset to the points.
  if (!put(out, &record.compressor, 2, "ERROR: writing compressor %d\n", record.compressor) ||
      !put(out, &record.coder, 2, "ERROR: writing coder %d\n", record.coder) ||
      !put(out, &version_major, 1, "ERROR: writing version_major %d\n", version_major) ||
      !put(out, &version_minor, 1, "ERROR: writing version_minor %d\n", version_minor) ||
      !put(out, &record.version_revision, 2, "ERROR: writing version_revision %d\n", record.version_revision) ||
      !put(out, &record.options, 4, "ERROR: writing options %d\n", static_cast<int>(record.options)) ||
      !put(out, &record.chunk_size, 4, "ERROR: writing chunk_size %d\n", static_cast<int>(record.chunk_size)) ||
      !put(out, &record.number_of_special_evlrs, 8, "ERROR: writing number_of_special_evlrs %d\n",
           static_cast<int>(record.number_of_special_evlrs)) ||
      !put(out, &record.offset_to_special_evlrs, 8, "ERROR: writing offset_to_special_evlrs %d\n",
           static_cast<int>(record.offset_to_special_evlrs)) ||
      !put(out, &record.num_items, 2, "ERROR: writing num_items %d\n", record.num_items))
  {
    return false;
  }
  for (U16 i = 0; i < record.num_items; i++)
  {
    // The item type is narrowed to a U16 copy because the file holds two bytes for it.
    const U16 type = static_cast<U16>(record.items[i].type);
    if (!put(out, &type, 2, "ERROR: writing type %d of item %d\n", type, i) ||
        !put(out, &record.items[i].size, 2, "ERROR: writing size %d of item %d\n", record.items[i].size, i) ||
        !put(out, &record.items[i].version, 2, "ERROR: writing version %d of item %d\n", record.items[i].version, i))
    {
      return false;
    }
  }
  return true;
}

// the tiling record
bool write_tiling_record(ByteStreamOut* out, const LASvlr_lastiling& tiling)
{
  char description[33];
  std::snprintf(description, sizeof(description), las_layout::DESCRIPTION_TILING, tiling.buffer ? "with" : "without",
                tiling.reversible ? ", reversible" : "");
  if (!write_own_vlr_header(out, las_layout::RECORD_ID_TILING, static_cast<U16>(las_layout::TILING_RECORD_SIZE),
                            las_layout::USER_ID_VANTRELL, description))
  {
    return false;
  }
  // the word that holds implicit_levels and the two flag bits, as stored
  U32 flags_word;
  // A bit-field has no address, so the whole word is copied from byte 8, behind `level` and
  // `level_index`. With implicit_levels 3, buffer 1 and reversible 0 the word is 0x40000003.
  std::memcpy(&flags_word, reinterpret_cast<const U8*>(&tiling) + 8, 4);
  const U32 implicit_levels = tiling.implicit_levels;
  return put(out, &tiling.level, 4, "ERROR: writing header->vlr_lastiling->level %u\n", tiling.level) &&
         put(out, &tiling.level_index, 4, "ERROR: writing header->vlr_lastiling->level_index %u\n",
             tiling.level_index) &&
         put(out, &flags_word, 4, "ERROR: writing header->vlr_lastiling->implicit_levels %u\n", implicit_levels) &&
         put(out, &tiling.min_x, 4, "ERROR: writing header->vlr_lastiling->min_x %g\n", tiling.min_x) &&
         put(out, &tiling.max_x, 4, "ERROR: writing header->vlr_lastiling->max_x %g\n", tiling.max_x) &&
         put(out, &tiling.min_y, 4, "ERROR: writing header->vlr_lastiling->min_y %g\n", tiling.min_y) &&
         put(out, &tiling.max_y, 4, "ERROR: writing header->vlr_lastiling->max_y %g\n", tiling.max_y);
}

// the original-counters record; the file stores each minimum before its maximum
bool write_original_record(ByteStreamOut* out, const LASvlr_lasoriginal& original)
{
  if (!write_own_vlr_header(out, las_layout::RECORD_ID_ORIGINAL, static_cast<U16>(las_layout::ORIGINAL_RECORD_SIZE),
                            las_layout::USER_ID_VANTRELL, las_layout::DESCRIPTION_ORIGINAL))
  {
    return false;
  }
  if (!put(out, &original.number_of_point_records, 8,
           "ERROR: writing header->vlr_lasoriginal->number_of_point_records %" PRId64 "\n",
           original.number_of_point_records))
  {
    return false;
  }
  for (U32 i = 0; i < 15; i++)
  {
    if (!put(out, &original.number_of_points_by_return[i], 8,
             "ERROR: writing header->vlr_lasoriginal->number_of_points_by_return[%u] %" PRId64 "\n", i,
             original.number_of_points_by_return[i]))
    {
      return false;
    }
  }
  // The members are put one by one because their order in memory is max before min; copying the
  // struct as a block would swap each pair of bounds in the file.
  return put(out, &original.min_x, 8, "ERROR: writing header->vlr_lasoriginal->min_x %g\n", original.min_x) &&
         put(out, &original.max_x, 8, "ERROR: writing header->vlr_lasoriginal->max_x %g\n", original.max_x) &&
         put(out, &original.min_y, 8, "ERROR: writing header->vlr_lasoriginal->min_y %g\n", original.min_y) &&
         put(out, &original.max_y, 8, "ERROR: writing header->vlr_lasoriginal->max_y %g\n", original.max_y) &&
         put(out, &original.min_z, 8, "ERROR: writing header->vlr_lasoriginal->min_z %g\n", original.min_z) &&
         put(out, &original.max_z, 8, "ERROR: writing header->vlr_lasoriginal->max_z %g\n", original.max_z);
}

}  // namespace

LASwriterLAS::LASwriterLAS() = default;

// A writer that was closed, or whose open failed, holds neither object and is left alone. The
// result of this implicit close is lost, so a caller who must know whether the file is complete
// calls `close` itself.
LASwriterLAS::~LASwriterLAS()
{
  if (point_writer || stream) close(true);
}

bool LASwriterLAS::open(const char* file_name, const LASheader* header, U32 compressor, I32 requested_version,
                        I32 chunk_size, I32 io_buffer_size)
{
  if (file_name == nullptr)
  {
    std::fprintf(stderr, "ERROR: file name pointer is zero\n");
    return false;
  }
  // This comes before fopen because mode "wb" empties the file at once, and because `file` and
  // `io_buffer` still belong to the output in progress.
  if (stream || point_writer)
  {
    std::fprintf(stderr, "ERROR: writer is already open\n");
    return false;
  }
  FILE* opened = std::fopen(file_name, "wb");
  if (opened == nullptr)
  {
    std::fprintf(stderr, "ERROR: cannot open file '%s'\n", file_name);
    return false;
  }
  // The run-time library would choose its own size for a buffer it allocates itself, so the writer
  // hands it one of the asked size and keeps it until the file is closed.
  if (io_buffer_size > 0) io_buffer.reset(new (std::nothrow) char[static_cast<size_t>(io_buffer_size)]);
  // Without a buffer, or when setvbuf refuses it, the output still works with the library's own
  // buffering, so this is only a warning. setvbuf has to come before the first write to the file.
  if (!io_buffer || setvbuf(opened, io_buffer.get(), _IOFBF, static_cast<size_t>(io_buffer_size)) != 0)
  {
    std::fprintf(stderr, "WARNING: setvbuf() failed with buffer size %d\n", io_buffer_size);
  }
  // Setting the member marks the file as the writer's own: `release` and `close` then fclose it.
  // The overload that takes a FILE leaves the member null, so the caller's file stays open.
  file = opened;
  return open_file_stream(opened, header, compressor, requested_version, chunk_size);
}

bool LASwriterLAS::open(FILE* file, const LASheader* header, U32 compressor, I32 requested_version, I32 chunk_size)
{
  if (file == nullptr)
  {
    std::fprintf(stderr, "ERROR: file pointer is zero\n");
    return false;
  }
  // Checked here as well as in the byte stream overload, because `open_file_stream` replaces
  // `flushed_file` before it gets there and would disturb the output in progress.
  if (stream || point_writer)
  {
    std::fprintf(stderr, "ERROR: writer is already open\n");
    return false;
  }
  return open_file_stream(file, header, compressor, requested_version, chunk_size);
}

// Shared by the opens by name and by FILE. It keeps a typed pointer to the byte stream beside the
// owning one, since `refile` and the error check in `flush_output` need the file stream itself.
bool LASwriterLAS::open_file_stream(FILE* file, const LASheader* header, U32 compressor, I32 requested_version,
                                    I32 chunk_size)
{
  ByteStreamOutFileLE* file_stream = new ByteStreamOutFileLE(file);
  flushed_file = file;
  const bool ok = open(file_stream, header, compressor, requested_version, chunk_size);
  // Set only after success: a failed open has already deleted the byte stream, and the pointer
  // would dangle.
  if (ok) this->file_stream = file_stream;
  return ok;
}

bool LASwriterLAS::open(std::ostream& stream, const LASheader* header, U32 compressor, I32 requested_version,
                        I32 chunk_size)
{
  if (this->stream || point_writer)
  {
    std::fprintf(stderr, "ERROR: writer is already open\n");
    return false;
  }
  // Remembered so that `flush_output` can flush it and test its state at close; the stream object
  // remains the caller's.
  ostream = &stream;
  return open(new ByteStreamOutOstreamLE(stream), header, compressor, requested_version, chunk_size);
}

bool LASwriterLAS::open(const LASheader* header, U32 compressor, I32 requested_version, I32 chunk_size)
{
  if (stream || point_writer)
  {
    std::fprintf(stderr, "ERROR: writer is already open\n");
    return false;
  }
  // Runs the whole writing path into a sink, so `close` still returns a byte count although no
  // output is kept.
  return open(new ByteStreamOutNil(), header, compressor, requested_version, chunk_size);
}

bool LASwriterLAS::open(ByteStreamOut* stream, const LASheader* header, U32 compressor, I32 requested_version,
                        I32 chunk_size)
{
  if (stream == nullptr)
  {
    std::fprintf(stderr, "ERROR: ByteStreamOut pointer is zero\n");
    return false;
  }
  if (this->stream || point_writer)
  {
    std::fprintf(stderr, "ERROR: writer is already open\n");
    // The byte stream is owned from the moment it is passed in, also when the open is refused, so
    // the caller must not use or delete it afterwards.
    delete stream;
    return false;
  }
  // Ownership is taken before any check of the header, so that each failure in `open_stream` ends
  // in the same cleanup.
  this->stream.reset(stream);
  if (open_stream(header, compressor, requested_version, chunk_size)) return true;
  // a writer whose open failed holds nothing: deleting or closing it prints nothing more
  release();
  return false;
}

// Drops everything without finishing the output: no last chunk, no patching, no flush by this
// class. The order matters: the room goes before the point writer that lent it, the byte stream
// before its FILE, and the stdio buffer last, because fclose still writes from it.
void LASwriterLAS::release()
{
  room = RawRecordRoom();
  point_writer.reset();
  stream.reset();
  file_stream = nullptr;
  if (file) std::fclose(file);
  file = nullptr;
  io_buffer.reset();
  flushed_file = nullptr;
  ostream = nullptr;
}

// The steps depend on each other. `set_up_point_writer` uses the quantizer and finds `compressed`
// and the record size, the own records need the compressor record, and `plan_evlrs` needs all of
// these and the final offset. Nothing is put on the stream until they have passed, so a refused
// header leaves no partial output.
bool LASwriterLAS::open_stream(const LASheader* header, U32 compressor, I32 requested_version, I32 chunk_size)
{
  if (header == nullptr)
  {
    std::fprintf(stderr, "ERROR: LASheader pointer is zero\n");
    return false;
  }
  if (!header->check()) return false;
  // A higher minor version is written as 1.4, and the layout check uses this lowered value, so the
  // header's size must fit LAS 1.4.
  const U8 version_minor = header->version_minor > 4 ? 4 : header->version_minor;
  if (!check_header_layout(*header, version_minor)) return false;

  // The scales and offsets are copied because points and `update_from_inventory` use them after
  // open, when the caller's header may have changed.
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
  // With a 227-byte header, no other records and 312 bytes of own records, the points start at
  // 539. The sum is 64-bit, so that a value beyond the 32-bit header field is noticed rather than
  // wrapped.
  const U64 offset = header->offset_to_point_data + own_records_size(*header, record.get(), own_vlrs);
  if (offset > LEGACY_COUNT_LIMIT)
  {
    std::fprintf(stderr, "ERROR: offset to point data of %" PRIu64 " bytes does not fit 32 bits\n", offset);
    return false;
  }
  // The count the header announces. `close` compares it with the points really written, and 0
  // stands for a count not known yet.
  point_total = static_cast<I64>(header->get_point_count());
  written_version_minor = version_minor;
  if (!plan_evlrs(*header, offset)) return false;

  // The header need not start at byte 0 of the stream. Later seeks to header fields and the byte
  // count of `close` are relative to this position.
  header_start = stream->tell();
  const U8 written_point_type = static_cast<U8>(point_type | (compressed ? las_layout::COMPRESSED_FORMAT_BIT : 0));
  // The order of these calls is the order in the file: fixed fields, user data in the header, the
  // header's VLRs, the writer's own records, user data after the header. The byte counts behind
  // `offset` hold only if each part is written in full.
  if (!write_header_fields(*header, written_point_type, header->number_of_variable_length_records + own_vlrs,
                           static_cast<U32>(offset)) ||
      !write_user_data(stream.get(), header->user_data_in_header, header->user_data_in_header_size,
                       "user_data_in_header") ||
      !write_vlrs(header) || !write_own_records(*header, record.get()) ||
      !write_user_data(stream.get(), header->user_data_after_header, header->user_data_after_header_size,
                       "user_data_after_header"))
  {
    return false;
  }

  // Called when the stream stands at the offset announced for the points, since the point writer
  // starts its output there.
  if (!point_writer->init(stream.get()))
  {
    std::fprintf(stderr, "ERROR: writing start of point data\n");
    return false;
  }
  points_written = 0;
  layout_reported = false;
  return true;
}

// Compares the header's two layout fields with sums over its parts. The writer's own records are
// not counted here; `open_stream` adds them to the offset afterwards, so the caller must not
// include them.
bool LASwriterLAS::check_header_layout(const LASheader& header, U8 version_minor) const
{
  // The header must describe the layout this writer produces: the fixed fields of the version
  // written plus the user data in the header, then the records and the user data after them.
  // Anything else would leave a file whose offsets point at the wrong bytes.
  const U64 expected_header_size = fixed_header_size(version_minor) + static_cast<U64>(header.user_data_in_header_size);
  if (header.header_size != expected_header_size)
  {
    std::fprintf(stderr,
                 "ERROR: header->header_size is %d but LAS 1.%d with %u bytes of user data in header needs %" PRIu64
                 "\n",
                 header.header_size, version_minor, header.user_data_in_header_size, expected_header_size);
    return false;
  }
  if (header.number_of_variable_length_records > 0 && header.vlrs == nullptr)
  {
    std::fprintf(stderr, "ERROR: header->vlrs pointer is zero but there should be %u VLRs\n",
                 header.number_of_variable_length_records);
    return false;
  }
  // The sum is 64-bit and cannot wrap to a matching 32-bit value. A 227-byte header with one VLR
  // of 100 payload bytes and no user data needs 227 + 54 + 100 = 381.
  U64 expected_offset = header.header_size + static_cast<U64>(header.user_data_after_header_size);
  for (U32 i = 0; i < header.number_of_variable_length_records; i++)
  {
    expected_offset += las_layout::VLR_HEADER_SIZE + header.vlrs[i].record_length_after_header;
  }
  if (header.offset_to_point_data != expected_offset)
  {
    std::fprintf(stderr,
                 "ERROR: header->offset_to_point_data is %u but header, %u VLRs and %u bytes of user data after header "
                 "need %" PRIu64 "\n",
                 header.offset_to_point_data, header.number_of_variable_length_records,
                 header.user_data_after_header_size, expected_offset);
    return false;
  }
  return true;
}

// Settles the point layout, builds the compressor record if one is needed and creates the point
// writer. `record` stays null for raw points of a standard layout; `point_type` comes back as the
// type to announce, without the compression bit.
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
    // `is_standard` receives the address of `point_type`, so the type can come from the item list
    // instead of from the header's field.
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
      std::fprintf(stderr, unsupported, header.point_data_format, header.point_data_record_length);
      return false;
    }
  }
  else if (!point.init(&quantizer, header.point_data_format, header.point_data_record_length, &header))
  {
    return false;
  }
  // The header's record length goes into the file unchanged, so a layout with another size would
  // make readers step through the points wrongly.
  if (point.record_size != header.point_data_record_length)
  {
    std::fprintf(stderr, unsupported, header.point_data_format, header.point_data_record_length);
    return false;
  }

  // Point types 6 and higher pass only with the layered compressor or uncompressed.
  if (compressor != Corvex::COMPRESSOR_NONE && compressor != Corvex::COMPRESSOR_LAYERED && point_type > 5)
  {
    std::fprintf(stderr, "ERROR: point type %d requires using \"native LAS 1.4 extension\" of Corvex\n", point_type);
    return false;
  }

  // The compressor record: for compressed output, and for a non-standard item list written raw.
  if (with_record)
  {
    record.reset(new Corvex());
    if (compressor > Corvex::COMPRESSOR_LAYERED ||
        !record->setup(point.num_items, point.items, static_cast<U16>(compressor)))
    {
      std::fprintf(stderr, unsupported, header.point_data_format, header.point_data_record_length);
      return false;
    }
    // A negative chunk size keeps the value `setup` gave the record; 0 asks for adaptive chunking
    // and is refused below for compressed point types 0 to 5.
    if (chunk_size >= 0) record->set_chunk_size(static_cast<U32>(chunk_size));
    if (compressor != Corvex::COMPRESSOR_NONE)
    {
      if (chunk_size == 0 && point_type <= 5)
      {
        std::fprintf(stderr,
                     "ERROR: adaptive chunking is depricated for point type %d.\n       only available for new LAS 1.4 "
                     "point types 6 or higher.\n",
                     point_type);
        return false;
      }
      // A requested version of 0 means no preference and selects version 2.
      record->request_version(requested_version ? static_cast<U16>(requested_version) : 2);
    }
    else
    {
      record->request_version(0);
    }
  }

  // Any earlier room belonged to the previous point writer and must not be filled after that one
  // is replaced.
  room = RawRecordRoom();
  point_writer.reset(new LASwritePoint());
  // With a record, its own items are passed and not those of `point`, because `request_version`
  // was applied to the record and the record is what readers will see.
  const bool set_up = record ? point_writer->setup(record->num_items, record->items, record.get())
                             : point_writer->setup(point.num_items, point.items, nullptr);
  if (!set_up)
  {
    std::fprintf(stderr, unsupported, header.point_data_format, header.point_data_record_length);
    return false;
  }
  compressed = record && record->compressor != Corvex::COMPRESSOR_NONE;
  // Item count and record size are kept to test each incoming point against, since `point` is gone
  // when this method returns.
  point_num_items = point.num_items;
  point_record_size = point.record_size;
  return true;
}

// Decides which EVLRs `close` will write and which start the header announces for them. The EVLR
// array is not copied, so the caller's header must keep it alive and unchanged until `close`.
bool LASwriterLAS::plan_evlrs(const LASheader& header, U64 offset)
{
  // The EVLRs of a LAS 1.4 file follow the points. A stream that cannot seek cannot have their start
  // patched later: it is predicted from the point count when raw records make that possible,
  // otherwise the EVLRs are left out.
  las14_fields = (written_version_minor >= 4);
  new_point_type = las14_fields && header.point_data_format > 5;
  evlr_start = 0;
  evlr_count = 0;
  evlrs = nullptr;
  if (!las14_fields) return true;
  evlr_start = static_cast<I64>(header.start_of_first_extended_variable_length_record);
  evlr_count = header.number_of_extended_variable_length_records;
  evlrs = header.evlrs;
  if (evlr_count > 0 && evlrs == nullptr)
  {
    std::fprintf(stderr, "ERROR: header->evlrs pointer is zero but there should be %u EVLRs\n", evlr_count);
    return false;
  }
  if (evlr_count > 0 && !stream->isSeekable())
  {
    // A raw point has a fixed size, so the end of the points is known in advance: offset 375 with
    // 1000 points of 30 bytes gives 375 + 30,000 = 30,375. Compressed size is unknown until the
    // last chunk, and a total of 0 may mean that the count is still open.
    if (!compressed && point_total > 0)
    {
      evlr_start = static_cast<I64>(offset) + point_total * static_cast<I64>(point_record_size);
    }
    else
    {
      std::fprintf(stderr, "WARNING: stream not seekable and size of point data unknown. dropping %u EVLRs.\n",
                   evlr_count);
      // Start and count are cleared together, so the header announces no EVLRs and `close` writes
      // none.
      evlr_start = 0;
      evlr_count = 0;
      evlrs = nullptr;
    }
  }
  return true;
}

// Builds a changed copy of the header and puts it in up to three consecutive blocks: the fields
// common to all versions, those from LAS 1.3 on and those from 1.4 on. Together they must fill the
// fixed size that `check_header_layout` required.
bool LASwriterLAS::write_header_fields(const LASheader& header, U8 point_type, U32 vlr_count, U32 offset)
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
  written.offset_to_point_data = offset;
  written.number_of_variable_length_records = vlr_count;
  written.point_data_format = point_type;
  // waveform data is never written inside the file, so neither its start nor the bit of a LAS 1.3 or
  // 1.4 header may announce any
  written.start_of_waveform_data_packet_record = 0;
  // Below LAS 1.3 the bit is left as given, because only from that version on is it treated as a
  // waveform flag here.
  const bool internal_waveforms =
      written_version_minor >= 3 && (header.global_encoding & las_layout::GLOBAL_ENCODING_WAVEFORM_INTERNAL);
  if (internal_waveforms) written.global_encoding &= ~las_layout::GLOBAL_ENCODING_WAVEFORM_INTERNAL;
  written.start_of_first_extended_variable_length_record = static_cast<U64>(evlr_start);
  written.number_of_extended_variable_length_records = evlr_count;
  // the 64-bit counts carry the legacy counts wherever those are set
  written.extended_number_of_point_records = header.get_point_count();
  for (int i = 0; i < 5; i++)
  {
    // Only a nonzero legacy count replaces the 64-bit one, so a header that fills just the 64-bit
    // counts keeps them. Returns 6 to 15 have no legacy field and come over as they are.
    if (header.number_of_points_by_return[i])
      written.extended_number_of_points_by_return[i] = header.number_of_points_by_return[i];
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

// The order of the three records is free for readers, but each condition must agree with
// `own_records_size`, or the points would not start at the announced offset.
bool LASwriterLAS::write_own_records(const LASheader& header, const Corvex* record)
{
  ByteStreamOut* out = stream.get();
  if (record && !write_corvex_record(out, *record)) return false;
  if (header.vlr_lastiling && !write_tiling_record(out, *header.vlr_lastiling)) return false;
  if (header.vlr_lasoriginal && !write_original_record(out, *header.vlr_lasoriginal)) return false;
  return true;
}

// Puts the header's own VLRs and remembers where the payload of the extra bytes record lies, so
// that `update_header` can later overwrite it in place.
bool LASwriterLAS::write_vlrs(const LASheader* header)
{
  ByteStreamOut* out = stream.get();
  const I32 extra_bytes_index = header->find_vlr(las_layout::USER_ID_SPEC, las_layout::RECORD_ID_EXTRA_BYTES);
  // Reset on each open, so a position from an earlier file is not used; -1 means that no such
  // payload was written.
  extra_bytes_payload_start = -1;
  extra_bytes_payload_size = 0;
  for (U32 i = 0; i < header->number_of_variable_length_records; i++)
  {
    const LASvlr& vlr = header->vlrs[i];
    const int index = static_cast<int>(i);
    if (!put(out, &vlr.reserved, 2, "ERROR: writing header->vlrs[%d].reserved\n", index) ||
        !put(out, vlr.user_id, 16, "ERROR: writing header->vlrs[%d].user_id\n", index) ||
        !put(out, &vlr.record_id, 2, "ERROR: writing header->vlrs[%d].record_id\n", index) ||
        !put(out, &vlr.record_length_after_header, 2, "ERROR: writing header->vlrs[%d].record_length_after_header\n",
             index) ||
        !put(out, vlr.description, 32, "ERROR: writing header->vlrs[%d].description\n", index))
    {
      return false;
    }
    // An empty record consists of its header alone, and its data pointer may be null.
    if (vlr.record_length_after_header == 0) continue;
    if (vlr.data == nullptr)
    {
      std::fprintf(stderr, "ERROR: there should be %d bytes of data in header->vlrs[%d].data\n",
                   vlr.record_length_after_header, index);
      return false;
    }
    if (index == extra_bytes_index)
    {
      // The position is taken after the record's header and before its payload, so it names the
      // first payload byte.
      extra_bytes_payload_start = out->tell();
      extra_bytes_payload_size = vlr.record_length_after_header;
    }
    if (!put(out, vlr.data, vlr.record_length_after_header,
             "ERROR: writing %d bytes of data from header->vlrs[%d].data\n", vlr.record_length_after_header, index))
    {
      return false;
    }
  }
  return true;
}

// Continues the same output in another FILE, without a new header. It works only for a writer
// opened by name or by FILE, and a failure before the switch leaves the old file in use.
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
      std::fprintf(stderr, "ERROR: flushing output failed\n");
      return false;
    }
    // The file is closed before its buffer is freed, because stdio uses the buffer until then. The
    // new file gets no buffer from the writer.
    std::fclose(file);
    io_buffer.reset();
    file = new_file;
  }
  // Both pointers must move together: the byte stream writes to the new file, and `close` flushes
  // and checks whatever `flushed_file` names.
  flushed_file = new_file;
  file_stream->refile(new_file);
  return true;
}

// Takes one point by way of the item layout. A point with another layout is refused and not
// counted; a point whose write fails is counted.
bool LASwriterLAS::write_point_default(const LASpoint* point)
{
  // the item pointers must describe the layout the point writer was set up with
  if (!point_writer) return false;
  // The packer reads through the point's item pointers, so another layout would be read with wrong
  // sizes.
  if (point->num_items != point_num_items || point->record_size != point_record_size) return refuse_layout(point);
  if (room.left == 0 && !point_writer->take_room(room))
  {
    // no room: compressed output, or a stream that failed
    points_written++;
    return point_writer->write(point->point);
  }
  // the first record of new room, or the last of the room taken, which then goes on full
  room.packer(*room.layout, point->point, room.at);
  room.at += room.size;
  points_written++;
  // `left` counts the free records. At 0 the room is full and goes to the point writer at once,
  // and the next point asks for new room.
  if (--room.left) return true;
  return hand_over_room();
}

// Asks the point writer whether records of the given point's layout can be taken as they are. Item
// count and record size are compared first, as for single points.
bool LASwriterLAS::take_records_of(const LASpoint* point)
{
  if (!point_writer || point->num_items != point_num_items || point->record_size != point_record_size) return false;
  return point_writer->take_records_of(point->num_items, point->items);
}

// Takes `count` records of `point_record_size` bytes lying one after another. A count of 0
// succeeds without touching anything.
bool LASwriterLAS::write_records(const U8* records, U32 count)
{
  while (count > 0)
  {
    // all but the last record of the room in one copy; the last one hands the room on
    if (room.left > 1 && room.records)
    {
      // Ten records meeting room for four: three are copied at once, the fourth goes through
      // `write_record`, and six are left for the next turn of the loop.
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

// Continues a raw record when the current room may be used up. It takes new room if needed and
// then repeats the write there.
bool LASwriterLAS::write_record_after_room(const U8* record)
{
  if (!point_writer) return false;
  if (room.left == 0 && !point_writer->take_room(room))
  {
    // no room once the stream has failed: the record counts as given, as a point does
    points_written++;
    return false;
  }
  // Room that does not accept finished records is left untouched and the record is refused.
  if (room.left == 0 || !room.records) return false;
  return write_record(record);
}

bool LASwriterLAS::hand_over_room() { return point_writer->room_filled(); }

// Returns partly filled room so that the point writer can put out the records already in it. Full
// room has been handed over before and has `left` 0, so it is not given back a second time;
// afterwards `room` is empty and the next point asks again.
void LASwriterLAS::give_back_room()
{
  if (point_writer && room.left) point_writer->give_back(room);
  room = RawRecordRoom();
}

bool LASwriterLAS::refuse_layout(const LASpoint* point)
{
  // Reported once per open, so a long run of unsuitable points does not flood stderr; each of them
  // is still refused.
  if (!layout_reported)
  {
    std::fprintf(stderr, "ERROR: point with %u items of %u bytes does not match the %u items of %u bytes written\n",
                 static_cast<U32>(point->num_items), point->record_size, point_num_items, point_record_size);
    layout_reported = true;
  }
  return false;
}

// Ends the current chunk at the caller's wish. Gathered points go back first, so they belong to
// the chunk being closed. Without an open point writer the result is false.
bool LASwriterLAS::chunk()
{
  give_back_room();
  return point_writer && point_writer->chunk();
}

// Rewrites counts and bounds in a file still being written, from the collected `inventory` or from
// the given header. It can be called between points: the stream is put back to its end afterwards,
// so that later points are appended and do not overwrite the header region.
bool LASwriterLAS::update_header(const LASheader* header, bool from_inventory, bool rewrite_extra_bytes)
{
  if (header == nullptr)
  {
    std::fprintf(stderr, "ERROR: header pointer is zero\n");
    return false;
  }
  if (!stream)
  {
    std::fprintf(stderr, "ERROR: stream pointer is zero\n");
    return false;
  }
  if (!stream->isSeekable())
  {
    std::fprintf(stderr, "WARNING: stream not seekable. cannot update header.\n");
    return false;
  }
  // points gathered in memory go out before the header is positioned on
  give_back_room();
  // Bytes still held by the point writer would otherwise be put wherever the seek below has moved
  // the stream.
  if (point_writer && !point_writer->flush())
  {
    std::fprintf(stderr, "ERROR: writing point records\n");
    return false;
  }
  if (!(from_inventory ? update_from_inventory(header) : update_from_header(header))) return false;
  if (!stream->seekEnd())
  {
    std::fprintf(stderr, "ERROR: seeking to end of output\n");
    return false;
  }
  if (rewrite_extra_bytes && header->attribute_count > 0) return rewrite_extra_bytes_payload(header);
  return true;
}

// Writes the counters and bounds gathered in `inventory`. The given header supplies only the point
// type, while scales and offsets are those taken at open, which the written points were stored
// with.
bool LASwriterLAS::update_from_inventory(const LASheader* header)
{
  ByteStreamOut* out = stream.get();
  // the fields that exist are those open wrote; the values follow the given header's point type
  const bool extended_points = header->point_data_format > 5;
  const bool has_64bit_counts = written_version_minor >= 4;
  const U64 count = static_cast<U64>(inventory.number_of_point_records);
  U32 legacy = 0;
  // Point types above 5 store 0 in the legacy fields. For the others a count beyond 32 bits stays
  // 0 when the file has the 64-bit field; without it the limit is written and a warning tells of
  // the loss.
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
    std::fprintf(stderr, "ERROR: updating inventory.number_of_point_records\n");
    return false;
  }
  // The expected total follows the count just written, so `close` sees a mismatch only if more
  // points came after this update.
  point_total = inventory.number_of_point_records;
  for (int i = 0; i < 5; i++)
  {
    // The inventory is indexed by return number, so the first header field takes entry 1 and entry
    // 0 is skipped. These five fields directly follow the point count, which is why no seek is
    // needed.
    const U64 by_return = static_cast<U64>(inventory.number_of_points_by_return[i + 1]);
    const U32 value = extended_points ? 0u : legacy_count(by_return, has_64bit_counts);
    if (!out->put32bitsLE(reinterpret_cast<const U8*>(&value)))
    {
      std::fprintf(stderr, "ERROR: updating inventory.number_of_points_by_return[%d]\n", i);
      return false;
    }
  }
  // The inventory holds the bounds as stored integers: a max_X of 123,456 with scale 0.01 and
  // offset 1000 becomes 2234.56. The array is in file order, each max before its min.
  const F64 bounds[6] = {inventory.max_X * quantizer.x_scale_factor + quantizer.x_offset,
                         inventory.min_X * quantizer.x_scale_factor + quantizer.x_offset,
                         inventory.max_Y * quantizer.y_scale_factor + quantizer.y_offset,
                         inventory.min_Y * quantizer.y_scale_factor + quantizer.y_offset,
                         inventory.max_Z * quantizer.z_scale_factor + quantizer.z_offset,
                         inventory.min_Z * quantizer.z_scale_factor + quantizer.z_offset};
  static const char* const bound_names[6] = {"max_X", "min_X", "max_Y", "min_Y", "max_Z", "min_Z"};
  // The seek passes over the scales and offsets, which lie between the counts and the bounds and
  // do not change.
  if (!out->seek(header_start + las_layout::OFFSET_MAX_X))
  {
    std::fprintf(stderr, "ERROR: updating inventory.%s\n", bound_names[0]);
    return false;
  }
  for (int i = 0; i < 6; i++)
  {
    if (!out->put64bitsLE(reinterpret_cast<const U8*>(&bounds[i])))
    {
      std::fprintf(stderr, "ERROR: updating inventory.%s\n", bound_names[i]);
      return false;
    }
  }
  if (has_64bit_counts)
  {
    if (!out->seek(header_start + las_layout::OFFSET_EXTENDED_NUMBER_OF_POINT_RECORDS) ||
        !out->put64bitsLE(reinterpret_cast<const U8*>(&count)))
    {
      std::fprintf(stderr, "ERROR: updating header->extended_number_of_point_records\n");
      return false;
    }
    // All fifteen returns have a field here, fed by entries 1 to 15. They directly follow the
    // 64-bit point count.
    for (int i = 0; i < 15; i++)
    {
      const U64 by_return = static_cast<U64>(inventory.number_of_points_by_return[i + 1]);
      if (!out->put64bitsLE(reinterpret_cast<const U8*>(&by_return)))
      {
        std::fprintf(stderr, "ERROR: updating header->extended_number_of_points_by_return[%d]\n", i);
        return false;
      }
    }
  }
  return true;
}

// Writes counts and bounds as the given header states them, without comparing them with the points
// written so far.
bool LASwriterLAS::update_from_header(const LASheader* header)
{
  ByteStreamOut* out = stream.get();
  const bool extended_points = header->point_data_format > 5;
  const U32 legacy = extended_points ? 0u : header->number_of_point_records;
  if (!out->seek(header_start + las_layout::OFFSET_NUMBER_OF_POINT_RECORDS) ||
      !out->put32bitsLE(reinterpret_cast<const U8*>(&legacy)))
  {
    std::fprintf(stderr, "ERROR: updating header->number_of_point_records\n");
    return false;
  }
  // `close` compares the points written with this new total, so a wrong count in the given header
  // leads to a warning there and, if asked for, to a patch.
  point_total = static_cast<I64>(header->get_point_count());
  for (int i = 0; i < 5; i++)
  {
    const U32 value = extended_points ? 0u : header->number_of_points_by_return[i];
    if (!out->put32bitsLE(reinterpret_cast<const U8*>(&value)))
    {
      std::fprintf(stderr, "ERROR: updating header->number_of_points_by_return[%d]\n", i);
      return false;
    }
  }
  const F64 bounds[6] = {header->max_x, header->min_x, header->max_y, header->min_y, header->max_z, header->min_z};
  static const char* const bound_names[6] = {"max_x", "min_x", "max_y", "min_y", "max_z", "min_z"};
  if (!out->seek(header_start + las_layout::OFFSET_MAX_X))
  {
    std::fprintf(stderr, "ERROR: updating header->%s\n", bound_names[0]);
    return false;
  }
  for (int i = 0; i < 6; i++)
  {
    if (!out->put64bitsLE(reinterpret_cast<const U8*>(&bounds[i])))
    {
      std::fprintf(stderr, "ERROR: updating header->%s\n", bound_names[i]);
      return false;
    }
  }
  // The waveform start directly follows the last bound, so the stream already stands on it. The
  // field is 0 in either case; the branches differ in what they print.
  if (written_version_minor >= 3)
  {
    const U64 zero = 0;
    if (header->start_of_waveform_data_packet_record != 0)
    {
      std::fprintf(stderr, "WARNING: header->start_of_waveform_data_packet_record is %" PRId64 ". writing 0 instead.\n",
                   static_cast<I64>(header->start_of_waveform_data_packet_record));
      if (!out->put64bitsLE(reinterpret_cast<const U8*>(&zero)))
      {
        std::fprintf(stderr, "ERROR: updating start_of_waveform_data_packet_record\n");
        return false;
      }
    }
    else if (!out->put64bitsLE(reinterpret_cast<const U8*>(&zero)))
    {
      std::fprintf(stderr, "ERROR: updating header->start_of_waveform_data_packet_record\n");
      return false;
    }
  }
  if (written_version_minor >= 4)
  {
    // the EVLR fields keep what close will write: the records taken at open
    if (!out->seek(header_start + las_layout::OFFSET_START_OF_FIRST_EVLR) ||
        !out->put64bitsLE(reinterpret_cast<const U8*>(&evlr_start)))
    {
      std::fprintf(stderr, "ERROR: updating header->start_of_first_extended_variable_length_record\n");
      return false;
    }
    if (!out->put32bitsLE(reinterpret_cast<const U8*>(&evlr_count)))
    {
      std::fprintf(stderr, "ERROR: updating header->number_of_extended_variable_length_records\n");
      return false;
    }
    // The 64-bit counts come right behind the EVLR count in the file, so the puts go on without a
    // seek.
    const U64 count = header->get_point_count();
    if (!out->put64bitsLE(reinterpret_cast<const U8*>(&count)))
    {
      std::fprintf(stderr, "ERROR: updating header->extended_number_of_point_records\n");
      return false;
    }
    for (int i = 0; i < 15; i++)
    {
      // A legacy count of 700 for the first return is written as 700 even if the 64-bit entry says
      // 0. A legacy count of 0, and each return from the sixth on, takes the 64-bit entry.
      const U64 by_return = (i < 5 && header->number_of_points_by_return[i])
                                ? header->number_of_points_by_return[i]
                                : header->extended_number_of_points_by_return[i];
      if (!out->put64bitsLE(reinterpret_cast<const U8*>(&by_return)))
      {
        std::fprintf(stderr, "ERROR: updating header->extended_number_of_points_by_return[%d]\n", i);
        return false;
      }
    }
  }
  return true;
}

// Overwrites the extra bytes payload with the given header's version of it, for example after its
// descriptions have changed, then returns the stream to its end.
bool LASwriterLAS::rewrite_extra_bytes_payload(const LASheader* header)
{
  const I32 index = header->find_vlr(las_layout::USER_ID_SPEC, las_layout::RECORD_ID_EXTRA_BYTES);
  // Nothing to overwrite is only a warning: the header update before it has succeeded, and the
  // result stays true.
  if (index < 0 || extra_bytes_payload_start < 0)
  {
    std::fprintf(stderr, "WARNING: could not find extra bytes VLR for update\n");
    return true;
  }
  const LASvlr& vlr = header->vlrs[index];
  // only the payload bytes can change in place: a record of another length would move everything after it
  if (vlr.record_length_after_header != extra_bytes_payload_size)
  {
    std::fprintf(stderr,
                 "ERROR: extra bytes VLR has %d bytes of payload instead of the %u bytes written. cannot update.\n",
                 vlr.record_length_after_header, extra_bytes_payload_size);
    return false;
  }
  if (vlr.data == nullptr || !stream->seek(extra_bytes_payload_start) ||
      !stream->putBytes(vlr.data, vlr.record_length_after_header) || !stream->seekEnd())
  {
    std::fprintf(stderr, "ERROR: writing %d bytes of data from header->vlrs[%d].data\n", vlr.record_length_after_header,
                 index);
    return false;
  }
  return true;
}

// Appends the planned EVLRs where the stream stands, which `close` arranges to be right behind the
// finished point data.
bool LASwriterLAS::write_evlrs()
{
  ByteStreamOut* out = stream.get();
  const I64 position = out->tell();
  // The start announced at open fits only if the predicted number of points arrived. With 990 of
  // 1000 points of 30 bytes the stream ends 300 bytes early, and a stream that cannot seek offers
  // no way to correct the header.
  if (position != evlr_start && !out->isSeekable())
  {
    std::fprintf(stderr,
                 "WARNING: stream not seekable. %u EVLRs would start at %" PRId64 " instead of %" PRId64
                 ". dropping them.\n",
                 evlr_count, position, evlr_start);
    return true;
  }
  for (U32 i = 0; i < evlr_count; i++)
  {
    const LASevlr& evlr = evlrs[i];
    const int index = static_cast<int>(i);
    if (!put(out, &evlr.reserved, 2, "ERROR: writing evlrs[%d].reserved\n", index) ||
        !put(out, evlr.user_id, 16, "ERROR: writing evlrs[%d].user_id\n", index) ||
        !put(out, &evlr.record_id, 2, "ERROR: writing evlrs[%d].record_id\n", index) ||
        !put(out, &evlr.record_length_after_header, 8, "ERROR: writing evlrs[%d].record_length_after_header\n",
             index) ||
        !put(out, evlr.description, 32, "ERROR: writing evlrs[%d].description\n", index))
    {
      return false;
    }
    if (evlr.record_length_after_header == 0) continue;
    if (evlr.data == nullptr)
    {
      std::fprintf(stderr, "ERROR: there should be %" PRIu64 " bytes of data in evlrs[%d].data\n",
                   evlr.record_length_after_header, index);
      return false;
    }
    if (!put_long(out, evlr.data, evlr.record_length_after_header))
    {
      std::fprintf(stderr, "ERROR: writing %" PRIu64 " bytes of data from evlrs[%d].data\n",
                   evlr.record_length_after_header, index);
      return false;
    }
  }
  // On a seekable stream the start in the header is corrected once the records are out. The final
  // seekEnd matters because `close` takes its byte count from the stream position.
  if (position != evlr_start)
  {
    if (!out->seek(header_start + las_layout::OFFSET_START_OF_FIRST_EVLR) ||
        !out->put64bitsLE(reinterpret_cast<const U8*>(&position)) || !out->seekEnd())
    {
      std::fprintf(stderr, "ERROR: updating header->start_of_first_extended_variable_length_record\n");
      return false;
    }
  }
  return true;
}

// Corrects only the total number of points. The counts by return and the bounds keep what open or
// `update_header` wrote, as this method has no knowledge of them.
bool LASwriterLAS::patch_point_count()
{
  ByteStreamOut* out = stream.get();
  if (!out->isSeekable())
  {
    std::fprintf(stderr, "WARNING: stream not seekable. cannot update header from %" PRId64 " to %" PRId64 " points.\n",
                 point_total, points_written);
    // Counted as success: the points themselves are complete, and the warning has told the caller
    // that the header differs.
    return true;
  }
  const U64 count = static_cast<U64>(points_written);
  // New point types keep 0 in the legacy field; the others follow the same limit rule as at open.
  const U32 legacy = new_point_type ? 0u : legacy_count(count, las14_fields);
  if (!out->seek(header_start + las_layout::OFFSET_NUMBER_OF_POINT_RECORDS) ||
      !out->put32bitsLE(reinterpret_cast<const U8*>(&legacy)))
  {
    std::fprintf(stderr, "ERROR: updating header->number_of_point_records\n");
    return false;
  }
  if (las14_fields && (!out->seek(header_start + las_layout::OFFSET_EXTENDED_NUMBER_OF_POINT_RECORDS) ||
                       !out->put64bitsLE(reinterpret_cast<const U8*>(&count))))
  {
    std::fprintf(stderr, "ERROR: updating header->extended_number_of_point_records\n");
    return false;
  }
  if (!out->seekEnd())
  {
    std::fprintf(stderr, "ERROR: seeking to end of output\n");
    return false;
  }
  return true;
}

// Makes buffered write errors visible before `close` reports success. For a byte stream given by
// the caller, or for the sink, neither pointer is set and there is nothing to flush.
bool LASwriterLAS::flush_output()
{
  // ferror too: a flush of all streams elsewhere (fflush(NULL)) may have met the failure first
  if (flushed_file &&
      (std::fflush(flushed_file) != 0 || std::ferror(flushed_file) || (file_stream && file_stream->hasError())))
  {
    std::fprintf(stderr, "ERROR: flushing output failed\n");
    return false;
  }
  if (ostream && !ostream->flush().good())
  {
    std::fprintf(stderr, "ERROR: flushing output failed\n");
    return false;
  }
  return true;
}

// Returns the bytes from the start of the header to the end of the output, or 0 after a failure.
// After the first failure the remaining writing steps are skipped, but stream, file and buffer are
// given up in any case, so the writer can be opened again.
I64 LASwriterLAS::close(bool patch_point_count)
{
  bool failed = false;
  I64 bytes = 0;
  // A total of 0 with patching asked for means that the caller left the count open, so a
  // difference is expected and not worth a warning.
  if (points_written != point_total && (point_total != 0 || !patch_point_count))
  {
    std::fprintf(stderr, "WARNING: written %" PRId64 " points but expected %" PRId64 " points\n", points_written,
                 point_total);
  }
  give_back_room();
  if (point_writer)
  {
    // `done` has to come before the EVLRs, because it puts the rest of the points and, for
    // compressed output, the chunk table.
    if (!point_writer->done())
    {
      std::fprintf(stderr,
                   compressed ? "ERROR: writing last chunk and chunk table\n" : "ERROR: writing point records\n");
      failed = true;
    }
    point_writer.reset();
  }
  if (stream)
  {
    if (!failed && las14_fields && evlr_count > 0 && !write_evlrs()) failed = true;
    // Patching is needed only when the total differs from the one in the header. `this->` is
    // required because the parameter has the same name as the method.
    if (!failed && patch_point_count && points_written != point_total && !this->patch_point_count()) failed = true;
    if (!failed && !flush_output()) failed = true;
    // Taken before the byte stream is deleted; the steps above leave it at the end of the output.
    bytes = stream->tell() - header_start;
    stream.reset();
    file_stream = nullptr;
  }
  if (file)
  {
    // fclose can still meet a write error, such as a full disk, so its result counts. It is
    // reported only if no earlier step has failed.
    if (std::fclose(file) != 0 && !failed)
    {
      std::fprintf(stderr, "ERROR: closing output file failed\n");
      failed = true;
    }
    file = nullptr;
  }
  // Freed only now, because fclose above may still have used this memory.
  io_buffer.reset();
  flushed_file = nullptr;
  ostream = nullptr;
  // The final number of points stays readable in `point_total` after the close, while the running
  // counter starts again at 0.
  point_total = points_written;
  points_written = 0;
  if (failed) close_failed = true;
  return failed ? 0 : bytes;
}
