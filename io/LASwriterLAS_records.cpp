// The records of a LAS file as the writer puts them: the header's VLRs, the library's own records
// (compressor, tiling, original counters) after them, and the EVLRs after the points.
#include "io/LASwriterLAS.hpp"

#include <cinttypes>
#include <cstdarg>
#include <cstring>

#include "io/las_write_fields.hpp"
#include "pointlib/ByteStreamOut.hpp"
#include "pointlib/Corvex.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/las_layout.hpp"

namespace las_write {

// Puts size bytes as they lie in memory and turns a failed putBytes into one printed line. The
// writers below chain calls with && or ||, so the first failure ends the chain and only its
// message appears.
bool put(ByteStreamOut* stream, const void* data, U32 size, const char* format, ...)
{
  if (stream->putBytes(static_cast<const U8*>(data), size)) return true;
  va_list args;
  va_start(args, format);
  vprint_message(format, args);
  va_end(args);
  return false;
}

// the bytes of the library's own records (each behind a VLR header) that the writer adds to the
// header's records, and how many records they are
U64 own_records_size(const LASheader& header, const Corvex* record, U32& count)
{
  U64 bytes = 0;
  // count is overwritten here, not added to, so the caller has to add the result to the header's
  // own record count itself.
  count = 0;
  // These three conditions and write_own_records test the same pointers. A record added to one but
  // not to the other would make the computed size and count differ from what is written.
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
  // The size is tested before the pointer: no data with size 0 is a success, while a null pointer
  // with a size above 0 is refused, since leaving the bytes out would shift whatever follows.
  if (size == 0) return true;
  if (data == nullptr)
  {
    print_error("ERROR: there should be %d bytes of data in header->%s\n", size, name);
    return false;
  }
  return put(out, data, size, "ERROR: writing %d bytes of data from header->%s\n", size, name);
}

}  // namespace las_write

namespace {

using las_write::put;

// Puts a payload that may be longer than one putBytes call takes.
bool put_long(ByteStreamOut* stream, const U8* data, U64 size)
{
  // Parts are at most 0x40000000 bytes (1 GiB), which fits the U32 that putBytes takes. A payload
  // of 2.5 GiB goes out as 1 GiB, 1 GiB and 0.5 GiB; size 0 writes nothing and succeeds. After a
  // failure the earlier parts are already in the stream.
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
  // Zeroing first keeps leftover stack bytes out of the file: "abc" in a field of 16 becomes three
  // letters and 13 zeros. A text of 16 characters or more is cut to 16 and has no terminator.
  std::memset(field, 0, width);
  std::memcpy(field, text, strnlen(text, width));
}

// the VLR header in front of one of the library's own records
bool write_own_vlr_header(ByteStreamOut* out, U16 record_id, U16 length, const char* user_id, const char* description)
{
  const U16 reserved = las_layout::RESERVED_OWN_RECORD;
  char user_field[16];
  char description_field[32];
  fixed_text(user_field, sizeof(user_field), user_id);
  fixed_text(description_field, sizeof(description_field), description);
  // The five fields make 2 + 16 + 2 + 2 + 32 = 54 bytes. The messages print user_id and
  // description rather than the fields, because a full field has no terminator for %s.
  return put(out, &reserved, 2, "ERROR: writing reserved %d\n", reserved) &&
         put(out, user_field, 16, "ERROR: writing user_id %s\n", user_id) &&
         put(out, &record_id, 2, "ERROR: writing record_id %d\n", record_id) &&
         put(out, &length, 2, "ERROR: writing record_length_after_header %d\n", length) &&
         put(out, description_field, 32, "ERROR: writing description %s\n", description);
}

// the compressor record with its item list
bool write_corvex_record(ByteStreamOut* out, const Corvex& record)
{
  // One byte more than the 32 of the field, for the terminator of snprintf; a longer text is cut
  // at 32 characters, and fixed_text then takes all of them.
  char description[33];
  std::snprintf(description, sizeof(description), las_layout::DESCRIPTION_CORVEX, las_layout::LIBRARY_VERSION);
  // The length goes out before the payload, so payload_size must agree with the bytes put below:
  // 34 of fixed fields and 6 for each item, for example 52 with three items.
  if (!write_own_vlr_header(out, Corvex::RECORD_ID, static_cast<U16>(record.payload_size()), Corvex::USER_ID,
                            description))
    return false;
  const U8 version_major = record.version_major;
  const U8 version_minor = record.version_minor;
  // The order and widths of these puts are the layout of the record in the file. The casts to int
  // affect only the messages; the file gets the full 4 or 8 bytes of the member.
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
    // put writes from an address, so the type is first narrowed to a U16; exactly two bytes then
    // go out, whatever the width of the member.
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
  // Offset 8 skips level and level_index, which must stay the first two 4-byte members of the
  // struct. The word is copied whole so that the flag bits reach the file together with the
  // levels.
  std::memcpy(&flags_word, reinterpret_cast<const U8*>(&tiling) + 8, 4);
  // Used for the message alone, which shows the levels without the flag bits.
  const U32 implicit_levels = tiling.implicit_levels;
  // Seven fields of 4 bytes make a payload of 28 bytes, which TILING_RECORD_SIZE has to equal, as
  // it is the length announced in the record header.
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
  // The payload put below is 8 bytes for the total, 15 * 8 for the returns and 6 * 8 for the
  // bounds, 176 in all; ORIGINAL_RECORD_SIZE has to match it.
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
  return put(out, &original.min_x, 8, "ERROR: writing header->vlr_lasoriginal->min_x %g\n", original.min_x) &&
         put(out, &original.max_x, 8, "ERROR: writing header->vlr_lasoriginal->max_x %g\n", original.max_x) &&
         put(out, &original.min_y, 8, "ERROR: writing header->vlr_lasoriginal->min_y %g\n", original.min_y) &&
         put(out, &original.max_y, 8, "ERROR: writing header->vlr_lasoriginal->max_y %g\n", original.max_y) &&
         put(out, &original.min_z, 8, "ERROR: writing header->vlr_lasoriginal->min_z %g\n", original.min_z) &&
         put(out, &original.max_z, 8, "ERROR: writing header->vlr_lasoriginal->max_z %g\n", original.max_z);
}

// the fields in front of a VLR's or an EVLR's payload; `list` names the header's list of them in
// messages ("header->vlrs" or "evlrs") and the length field is as wide as the record type holds it
template <typename Record>
bool write_record_header(ByteStreamOut* out, const Record& record, const char* list, int index)
{
  // Taking the width from the member lets one template serve both record types: a 2-byte length
  // gives a header of 54 bytes, an 8-byte length one of 60.
  const U32 length_size = sizeof(record.record_length_after_header);
  return put(out, &record.reserved, 2, "ERROR: writing %s[%d].reserved\n", list, index) &&
         put(out, record.user_id, 16, "ERROR: writing %s[%d].user_id\n", list, index) &&
         put(out, &record.record_id, 2, "ERROR: writing %s[%d].record_id\n", list, index) &&
         put(out, &record.record_length_after_header, length_size, "ERROR: writing %s[%d].record_length_after_header\n",
             list, index) &&
         put(out, record.description, 32, "ERROR: writing %s[%d].description\n", list, index);
}

}  // namespace

// Called with the stream right behind the header's own VLRs. A null record or a null header
// pointer means that record is not wanted and is no failure; the first failed write ends the
// sequence, its message already printed by put.
bool LASwriterLAS::write_own_records(const LASheader& header, const Corvex* record)
{
  ByteStreamOut* out = stream.get();
  if (record && !write_corvex_record(out, *record)) return false;
  if (header.vlr_lastiling && !write_tiling_record(out, *header.vlr_lastiling)) return false;
  if (header.vlr_lasoriginal && !write_original_record(out, *header.vlr_lasoriginal)) return false;
  return true;
}

// Writes the header's VLRs in list order and remembers where the extra-bytes payload lands, so
// that it can be found again once the points are written.
bool LASwriterLAS::write_vlrs(const LASheader* header)
{
  ByteStreamOut* out = stream.get();
  const I32 extra_bytes_index = header->find_vlr(las_layout::USER_ID_SPEC, las_layout::RECORD_ID_EXTRA_BYTES);
  // Reset for each output, so that no position from an earlier open survives. The start stays -1
  // when there is no extra-bytes record, or when it is empty or left out.
  extra_bytes_payload_start = -1;
  extra_bytes_payload_size = 0;
  for (U32 i = 0; i < header->number_of_variable_length_records; i++)
  {
    const LASvlr& vlr = header->vlrs[i];
    const int index = static_cast<int>(i);
    // The record is skipped whole, header included, so the VLR count and the offset to the point
    // data written in the header must already be without it.
    if (leaves_out_vlr(vlr)) continue;
    if (!write_record_header(out, vlr, "header->vlrs", index)) return false;
    // An empty record consists of its header alone, and its data pointer may then be null.
    if (vlr.record_length_after_header == 0) continue;
    if (vlr.data == nullptr)
    {
      print_error("ERROR: there should be %d bytes of data in header->vlrs[%d].data\n", vlr.record_length_after_header,
                  index);
      return false;
    }
    if (index == extra_bytes_index)
    {
      // Taken after the record header and before the payload, so it is the position of the first
      // payload byte: for a record that begins at byte 227 it is 227 + 54 = 281.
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

// Expects the stream to stand at the end of the finished point data. Writes the EVLRs there and,
// if that is not where the header says they start, corrects the header afterwards.
bool LASwriterLAS::write_evlrs()
{
  ByteStreamOut* out = stream.get();
  const I64 position = out->tell();
  // Checked before the first EVLR goes out, as the header can no longer be changed. With points
  // from byte 375 and 10 announced of 30 bytes, evlr_start is 675; if only 9 were written,
  // position is 645 and the EVLRs are refused.
  if (position != evlr_start && !out->isSeekable())
  {
    // the header announces them where the points written do not end
    print_error("ERROR: stream not seekable. %u EVLRs would start at %" PRId64 " instead of %" PRId64 "\n", evlr_count,
                position, evlr_start);
    return false;
  }
  // Runs over the listed records, not over evlr_count, which is already without those left out.
  // With three listed and the second left out, evlr_count is 2, and a loop up to it would lose the
  // third.
  for (U32 i = 0; i < evlrs_listed; i++)
  {
    const LASevlr& evlr = evlrs[i];
    const int index = static_cast<int>(i);
    if (leaves_out_evlr(evlr)) continue;
    if (!write_record_header(out, evlr, "evlrs", index)) return false;
    if (evlr.record_length_after_header == 0) continue;
    if (evlr.data == nullptr)
    {
      print_error("ERROR: there should be %" PRIu64 " bytes of data in evlrs[%d].data\n",
                  evlr.record_length_after_header, index);
      return false;
    }
    // An EVLR's length has 64 bits, more than the size of put can hold, so the payload goes
    // through put_long, which prints nothing itself; the message follows here.
    if (!put_long(out, evlr.data, evlr.record_length_after_header))
    {
      print_error("ERROR: writing %" PRIu64 " bytes of data from evlrs[%d].data\n", evlr.record_length_after_header,
                  index);
      return false;
    }
  }
  // Only a seekable stream gets here with a difference, since the check above has refused the
  // others. position still holds the start of the first EVLR, as it was taken before the loop.
  if (position != evlr_start)
  {
    // The field is addressed from header_start because the header need not begin at byte 0 of the
    // stream. seekEnd puts the stream back behind the last EVLR, so that later output does not
    // overwrite the header.
    if (!out->seek(header_start + las_layout::OFFSET_START_OF_FIRST_EVLR) ||
        !out->put64bitsLE(reinterpret_cast<const U8*>(&position)) || !out->seekEnd())
    {
      print_error("ERROR: updating header->start_of_first_extended_variable_length_record\n");
      return false;
    }
  }
  return true;
}
