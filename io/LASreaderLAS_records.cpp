// Reading the records of a LAS file: the VLRs with the library's own records among them, the user
// data after them, and the EVLRs after the point data.
#include "io/LASreaderLAS.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "io/las_read_fields.hpp"
#include "io/las_record_checks.hpp"
#include "pointlib/Corvex.hpp"
#include "pointlib/las_layout.hpp"
#include "pointlib/read_field.hpp"

using las_read::check_projection_record;
using las_read::check_spec_record;
using las_read::get_block;
using las_read::is_user_id;
using las_read::RecordChecks;
using las_read::report;
using las_read::skip_bytes;
using las_read::stream_size;
using las_read::user_id_text;

namespace {

// the VLR list starts with room for this many records and doubles whenever it is full
const U32 VLR_LIST_START = 16;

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

bool LASreaderLAS::read_vlrs(bool check)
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
      if (check)
        std::fprintf(
            stderr,
            "WARNING: only %d bytes until point block after reading %d of %d vlrs. skipping remaining vlrs ...\n",
            static_cast<int>(left), static_cast<int>(slot), static_cast<int>(claimed - removed));
      break;
    }
    LASvlr vlr = {};
    if (!read_record_header(in, vlr, "vlrs", slot)) return false;
    const I64 left_for_payload = left - las_layout::VLR_HEADER_SIZE;
    if (left_for_payload < vlr.record_length_after_header)
    {
      if (check)
        std::fprintf(
            stderr, "WARNING: only %d bytes until point block when trying to read %d bytes into header.vlrs[%d].data\n",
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

    if (check)
      check_vlr(seen, header, vlr);
    else if (is_user_id(vlr.user_id, las_layout::USER_ID_SPEC) && vlr.record_id == las_layout::RECORD_ID_EXTRA_BYTES)
      header.init_attributes(static_cast<U32>(length / las_layout::EXTRA_BYTES_DESCRIPTOR_SIZE),
                             reinterpret_cast<const LASattribute*>(vlr.data));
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

// EVLRs that the stream cannot reach before the points are left unread: the header still announces
// them, without holding them, so that a LAS writer refuses to write a copy that would lose them, and
// the end of the data is found after them.
void LASreaderLAS::skip_evlrs()
{
  std::fprintf(stderr, "WARNING: LAS %d.%d file has %d EVLRs but stream is not seekable ...\n", header.version_major,
               header.version_minor, static_cast<int>(header.number_of_extended_variable_length_records));
}

bool LASreaderLAS::evlrs_start_beyond_end(I64 end) const
{
  return report("ERROR: start_of_first_extended_variable_length_record %llu lies beyond the end of the data at %lld\n",
                static_cast<unsigned long long>(header.start_of_first_extended_variable_length_record),
                static_cast<long long>(end));
}

bool LASreaderLAS::pass_unread_evlrs()
{
  ByteStreamIn* in = stream.get();
  // the slots are numbered as a file's are read: the library's own records leave the list
  U32 slot = 0;
  for (U32 i = 0; i < header.number_of_extended_variable_length_records; i++)
  {
    LASevlr evlr = {};
    if (!read_record_header(in, evlr, "evlrs", slot)) return false;
    if (!skip_bytes(in, evlr.record_length_after_header))
      return report("ERROR: reading %lld bytes of data into header.evlrs[%d].data\n",
                    static_cast<long long>(evlr.record_length_after_header), slot);
    if (!is_user_id(evlr.user_id, Corvex::USER_ID) && !is_user_id(evlr.user_id, las_layout::USER_ID_VANTRELL)) slot++;
  }
  return true;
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
  if (size >= 0 && start > U64(size)) return evlrs_start_beyond_end(size);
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
  evlr_end = stream->tell();
  if (header.number_of_extended_variable_length_records == 0)
  {
    std::free(header.evlrs);
    header.evlrs = nullptr;
  }
  if (!stream->seek(point_data))
    return report("ERROR: cannot seek back to the point data at %lld\n", static_cast<long long>(point_data));
  return true;
}
