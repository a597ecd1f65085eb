/*
 * Manages the memory behind a file header: its variable-length records, their payloads, the user
 * data blocks and the typed views into those payloads. Edits to the VLR list go through add_vlr
 * and remove_vlr, which adjust the offset to the point data and then rebuild the views. The
 * setters for geo keys, double parameters and extra bytes build a payload and hand its ownership
 * to add_vlr. Copying duplicates each block, whereas take_over moves the pointers and empties the
 * source. Blocks come from the malloc family because they are grown with realloc and released with
 * free.
 */
#include "pointlib/LASheader.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pointlib/error_line.hpp"
#include "pointlib/las_header_fields.hpp"
#include "pointlib/las_layout.hpp"
#include "pointlib/printable_bytes.hpp"

// entries of the wave packet descriptor table: index (record id - 99) for records 100 to 354
static const U32 WAVE_PACKET_DESCR_TABLE_SIZE = 256;

// user ids are compared on at most their 16 stored bytes
static bool same_user_id(const char stored[16], const char* user_id) { return std::strncmp(stored, user_id, 16) == 0; }

// a malloc-family copy of `size` bytes, or null for none
static U8* duplicate_bytes(const U8* bytes, size_t size)
{
  // Null means either nothing to copy or a failed allocation, so a caller that must tell them
  // apart has to look at the size first, as replace_bytes does.
  if (bytes == nullptr || size == 0) return nullptr;
  U8* copy = static_cast<U8*>(std::malloc(size));
  if (copy) std::memcpy(copy, bytes, size);
  return copy;
}

// replaces a block of user data and its size by a copy of `size` bytes (none for 0); false, leaving
// the block as it was, when there are no bytes to copy or the copy cannot be made
static bool replace_bytes(U8** block, U32* block_size, const U8* bytes, U32 size)
{
  U8* copy = nullptr;
  if (size)
  {
    if (bytes == nullptr || (copy = duplicate_bytes(bytes, size)) == nullptr) return false;
  }
  // The old block is freed only once the copy exists, so a failure changes nothing and `bytes` may
  // even point into the old block.
  std::free(*block);
  *block = copy;
  *block_size = size;
  return true;
}

LASheader::LASheader() { set_defaults(); }

LASheader::LASheader(const LASheader& other) : LASquantizer(other), LASattributer(other)
{
  // The raw pointers must be null before copying: copy_records assigns the record lists only when
  // the source has some, and the destructor frees whatever they hold.
  set_defaults();
  copy_plain_fields(other);
  copy_records(other);
}

LASheader& LASheader::operator=(const LASheader& other)
{
  // Without this test clean() would free the very records that are about to be copied.
  if (this == &other) return *this;
  clean();
  LASattributer::operator=(other);
  copy_plain_fields(other);
  copy_records(other);
  return *this;
}

LASheader::~LASheader() { free_records(); }

// Takes over the plain fields and the attribute list but no records or user data; the blocks this
// header held are released first.
void LASheader::copy_fields(const LASheader& other)
{
  if (this == &other) return;
  clean();
  LASattributer::operator=(other);
  copy_plain_fields(other);
}

// Overwrites the raw pointers without freeing them, so it may run only on a header that owns no
// blocks: in a constructor or after free_records.
void LASheader::set_defaults()
{
  las_header_fields::set_initial(*this);
  user_data_in_header_size = 0;
  user_data_in_header = nullptr;
  vlrs = nullptr;
  evlrs = nullptr;
  forget_record_views();
  user_data_after_header_size = 0;
  user_data_after_header = nullptr;
}

void LASheader::copy_plain_fields(const LASheader& other)
{
  LASquantizer::operator=(other);
  las_header_fields::copy(*this, other);
  // Only the sizes are set here; the blocks they describe are supplied separately by copy_records
  // or take_over.
  user_data_in_header_size = other.user_data_in_header_size;
  user_data_after_header_size = other.user_data_after_header_size;
}

// duplicates the records, payloads and user data of `other` into this header, which holds none
void LASheader::copy_records(const LASheader& other)
{
  user_data_in_header = duplicate_bytes(other.user_data_in_header, other.user_data_in_header_size);
  user_data_after_header = duplicate_bytes(other.user_data_after_header, other.user_data_after_header_size);
  if (other.vlrs && other.number_of_variable_length_records)
  {
    vlrs = static_cast<LASvlr*>(std::calloc(other.number_of_variable_length_records, sizeof(LASvlr)));
    for (U32 i = 0; vlrs && i < other.number_of_variable_length_records; i++)
    {
      vlrs[i] = other.vlrs[i];
      // The struct assignment above copied the source's payload pointer; it is replaced by a
      // private copy, otherwise both headers would free the same block.
      vlrs[i].data = duplicate_bytes(other.vlrs[i].data, other.vlrs[i].record_length_after_header);
    }
  }
  if (other.evlrs && other.number_of_extended_variable_length_records)
  {
    evlrs = static_cast<LASevlr*>(std::calloc(other.number_of_extended_variable_length_records, sizeof(LASevlr)));
    for (U32 i = 0; evlrs && i < other.number_of_extended_variable_length_records; i++)
    {
      evlrs[i] = other.evlrs[i];
      evlrs[i].data =
          duplicate_bytes(other.evlrs[i].data, static_cast<size_t>(other.evlrs[i].record_length_after_header));
    }
  }
  if (other.corvex) corvex.reset(new Corvex(*other.corvex));
  if (other.vlr_lastiling) vlr_lastiling.reset(new LASvlr_lastiling(*other.vlr_lastiling));
  if (other.vlr_lasoriginal) vlr_lasoriginal.reset(new LASvlr_lasoriginal(*other.vlr_lasoriginal));
  // The views have to point into this header's own payload copies, not into those of `other`.
  update_record_views();
}

// Releases each owned block but leaves the record counts as they are. The counts must still
// describe the lists on entry, because they bound the loops that free the payloads.
void LASheader::free_records()
{
  std::free(user_data_in_header);
  user_data_in_header = nullptr;
  if (vlrs)
  {
    for (U32 i = 0; i < number_of_variable_length_records; i++) std::free(vlrs[i].data);
    std::free(vlrs);
    vlrs = nullptr;
  }
  if (evlrs)
  {
    for (U32 i = 0; i < evlrs_held(); i++) std::free(evlrs[i].data);
    std::free(evlrs);
    evlrs = nullptr;
  }
  corvex.reset();
  vlr_lastiling.reset();
  vlr_lasoriginal.reset();
  std::free(user_data_after_header);
  user_data_after_header = nullptr;
  // The old views point into payloads that were just freed; the rebuild clears them.
  update_record_views();
}

// The order matters: free_records needs the pointers and counts that set_defaults overwrites.
void LASheader::clean()
{
  free_records();
  clean_attributes();
  set_defaults();
}

// Only a wrong signature, a header size that is too small or point data starting inside the header
// makes this fail. An unknown version, a zero scale or an inverted bounding box prints a warning
// and still returns true.
bool LASheader::check() const
{
  if (std::memcmp(file_signature, "LASF", 4) != 0)
  {
    print_error("ERROR: wrong file signature '%s'\n", printable_bytes(file_signature, 4).c_str());
    return false;
  }
  if (version_major != 1 || version_minor > 4)
  {
    std::fprintf(stderr, "WARNING: unknown version %d.%d (should be 1.0 or 1.1 or 1.2 or 1.3 or 1.4)\n", version_major,
                 version_minor);
  }
  if (header_size < las_layout::HEADER_SIZE_10)
  {
    print_error("ERROR: header size is %d but should be at least 227\n", header_size);
    return false;
  }
  // Equality is accepted: the points may follow the header directly when nothing lies between
  // them.
  if (offset_to_point_data < header_size)
  {
    print_error("ERROR: offset to point data %u is smaller than header size %d\n", offset_to_point_data, header_size);
    return false;
  }
  if (x_scale_factor == 0.0) std::fprintf(stderr, "WARNING: x scale factor is zero.\n");
  if (y_scale_factor == 0.0) std::fprintf(stderr, "WARNING: y scale factor is zero.\n");
  if (z_scale_factor == 0.0) std::fprintf(stderr, "WARNING: z scale factor is zero.\n");
  if (min_x > max_x || min_y > max_y || min_z > max_z)
  {
    std::fprintf(stderr, "WARNING: invalid bounding box [ %g %g %g / %g %g %g ]\n", min_x, min_y, min_z, max_x, max_y,
                 max_z);
  }
  return true;
}

// Returns the first match only. With duplicate records, replacing or removing by id thus acts on
// the first, while the views settle on the last.
I32 LASheader::find_vlr(const char* user_id, U16 record_id) const
{
  if (vlrs == nullptr || user_id == nullptr) return -1;
  for (U32 i = 0; i < number_of_variable_length_records; i++)
  {
    if (vlrs[i].record_id == record_id && same_user_id(vlrs[i].user_id, user_id)) return static_cast<I32>(i);
  }
  return -1;
}

// Takes ownership of `data`, which must come from the malloc family; it is freed even when the
// record cannot be added. Unless `append_always` is set, a record with the same ids is replaced in
// its slot. The offset to the point data follows each change: replacing a 192-byte payload with a
// 384-byte one first subtracts 192 and then adds 384, while a new record also adds its own header.
void LASheader::add_vlr(const char* user_id, U16 record_id, U16 record_length_after_header, U8* data,
                        bool keep_old_description, const char* description, bool append_always)
{
  if (user_id == nullptr) user_id = "";
  I32 slot = append_always ? -1 : find_vlr(user_id, record_id);
  const bool reused = (slot >= 0);
  if (reused)
  {
    LASvlr& old = vlrs[slot];
    if (old.record_length_after_header)
    {
      offset_to_point_data -= old.record_length_after_header;
    }
    // The old payload is released before the new one is stored, so a caller must not pass the
    // record's current payload back as `data`.
    std::free(old.data);
    old.data = nullptr;
  }
  else
  {
    // A null list counts as empty whatever the header's count says.
    const U32 count = vlrs ? number_of_variable_length_records : 0;
    // The result goes to a separate pointer so that the existing list survives a failed realloc;
    // with a null list the call acts as malloc.
    LASvlr* grown = static_cast<LASvlr*>(std::realloc(vlrs, (count + 1) * sizeof(LASvlr)));
    if (grown == nullptr)
    {
      print_error("ERROR: cannot allocate VLR %u\n", count);
      std::free(data);
      return;
    }
    vlrs = grown;
    // The memory gained through realloc has no defined content, so the new entry is cleared before
    // its fields are filled.
    std::memset(&vlrs[count], 0, sizeof(LASvlr));
    slot = static_cast<I32>(count);
    number_of_variable_length_records = count + 1;
    offset_to_point_data += las_layout::VLR_HEADER_SIZE;
  }
  LASvlr& vlr = vlrs[slot];
  vlr.reserved = 0;
  // Shorter ids are zero-padded; one that fills the field has no terminator, which is why
  // same_user_id bounds its compare.
  std::strncpy(vlr.user_id, user_id, sizeof(vlr.user_id));
  vlr.record_id = record_id;
  vlr.record_length_after_header = record_length_after_header;
  // A new record gets a description in any case; the flag matters only for a record being
  // replaced.
  if (!(reused && keep_old_description))
  {
    // Clearing first and copying one byte less than the field holds keeps the description
    // terminated.
    std::memset(vlr.description, 0, sizeof(vlr.description));
    std::strncpy(vlr.description, description ? description : las_layout::DEFAULT_DESCRIPTION,
                 sizeof(vlr.description) - 1);
  }
  if (record_length_after_header)
  {
    offset_to_point_data += record_length_after_header;
    vlr.data = data;
  }
  else
  {
    // a record without payload keeps none: a block handed over with it is released
    std::free(data);
    vlr.data = nullptr;
  }
  // A replaced record's old payload is gone by now, so a view into it must be moved to the new
  // one.
  update_record_views();
}

// Changes the record order: the last record moves into the freed slot. A loop that removes by
// index has to look at the same index again before moving on.
bool LASheader::remove_vlr(U32 index)
{
  if (vlrs == nullptr || index >= number_of_variable_length_records) return false;
  // The length has to be read before the slot is overwritten below.
  offset_to_point_data -= las_layout::VLR_HEADER_SIZE + vlrs[index].record_length_after_header;
  std::free(vlrs[index].data);
  number_of_variable_length_records--;
  if (number_of_variable_length_records == 0)
  {
    // The empty list is freed explicitly, which avoids a realloc to size zero.
    std::free(vlrs);
    vlrs = nullptr;
  }
  else
  {
    // the last record fills the freed slot
    vlrs[index] = vlrs[number_of_variable_length_records];
    LASvlr* shrunk = static_cast<LASvlr*>(std::realloc(vlrs, number_of_variable_length_records * sizeof(LASvlr)));
    // If shrinking fails, the larger block remains valid and stays in use.
    if (shrunk) vlrs = shrunk;
  }
  update_record_views();
  return true;
}

bool LASheader::remove_vlr(const char* user_id, U16 record_id)
{
  const I32 index = find_vlr(user_id, record_id);
  if (index < 0) return false;
  return remove_vlr(static_cast<U32>(index));
}

// This user data counts as part of the header, so both the header size and the offset to the point
// data change by the difference. With a header size of 227, no old data and 10 new bytes, the
// header size becomes 237.
bool LASheader::set_user_data_in_header(const U8* bytes, U32 size)
{
  const U32 new_header_size = header_size - user_data_in_header_size + size;
  const U64 new_offset = U64(offset_to_point_data) - user_data_in_header_size + size;
  // The header size is a U16 and the offset a U32. Both limits are tested before the block is
  // replaced, so a refused call leaves the header unchanged.
  if (new_header_size > 0xFFFF || new_offset > 0xFFFFFFFFu) return false;
  if (!replace_bytes(&user_data_in_header, &user_data_in_header_size, bytes, size)) return false;
  header_size = static_cast<U16>(new_header_size);
  offset_to_point_data = static_cast<U32>(new_offset);
  return true;
}

// These bytes lie outside the header proper, so the offset moves while the header size stays.
bool LASheader::set_user_data_after_header(const U8* bytes, U32 size)
{
  const U64 new_offset = U64(offset_to_point_data) - user_data_after_header_size + size;
  if (new_offset > 0xFFFFFFFFu) return false;
  if (!replace_bytes(&user_data_after_header, &user_data_after_header_size, bytes, size)) return false;
  offset_to_point_data = static_cast<U32>(new_offset);
  return true;
}

// Takes a snapshot of the current point counts and bounding box, replacing an earlier one, so that
// restore_lasoriginal can bring them back. A minor version below 4 reads the five-return legacy
// counters, otherwise the fifteen extended ones are read.
void LASheader::set_lasoriginal()
{
  vlr_lasoriginal.reset(new LASvlr_lasoriginal());
  if (version_minor < 4)
  {
    vlr_lasoriginal->number_of_point_records = number_of_point_records;
    for (int i = 0; i < 5; i++) vlr_lasoriginal->number_of_points_by_return[i] = number_of_points_by_return[i];
  }
  else
  {
    vlr_lasoriginal->number_of_point_records = static_cast<I64>(extended_number_of_point_records);
    for (int i = 0; i < 15; i++)
      vlr_lasoriginal->number_of_points_by_return[i] = static_cast<I64>(extended_number_of_points_by_return[i]);
  }
  vlr_lasoriginal->max_x = max_x;
  vlr_lasoriginal->min_x = min_x;
  vlr_lasoriginal->max_y = max_y;
  vlr_lasoriginal->min_y = min_y;
  vlr_lasoriginal->max_z = max_z;
  vlr_lasoriginal->min_z = min_z;
}

// Writes the snapshot back and drops it, so a second call returns false. The minor version again
// selects the counters; it should be the same as when the snapshot was taken, or the counts go
// into the other set of fields.
bool LASheader::restore_lasoriginal()
{
  if (!vlr_lasoriginal) return false;
  if (version_minor < 4)
  {
    number_of_point_records = static_cast<U32>(vlr_lasoriginal->number_of_point_records);
    for (int i = 0; i < 5; i++)
      number_of_points_by_return[i] = static_cast<U32>(vlr_lasoriginal->number_of_points_by_return[i]);
  }
  else
  {
    extended_number_of_point_records = static_cast<U64>(vlr_lasoriginal->number_of_point_records);
    for (int i = 0; i < 15; i++)
      extended_number_of_points_by_return[i] = static_cast<U64>(vlr_lasoriginal->number_of_points_by_return[i]);
  }
  max_x = vlr_lasoriginal->max_x;
  min_x = vlr_lasoriginal->min_x;
  max_y = vlr_lasoriginal->max_y;
  min_y = vlr_lasoriginal->min_y;
  max_z = vlr_lasoriginal->max_z;
  min_z = vlr_lasoriginal->min_z;
  vlr_lasoriginal.reset();
  return true;
}

// Brings the extra bytes record in line with the attribute list and has to be called after the
// list changes, since the attributer itself does not touch the records.
void LASheader::update_extra_bytes_vlr(bool keep_old_description)
{
  // An empty list means no record at all rather than one with an empty payload.
  if (attribute_count == 0)
  {
    remove_vlr(las_layout::USER_ID_SPEC, las_layout::RECORD_ID_EXTRA_BYTES);
    return;
  }
  // the attributer holds at most 341 descriptors, so the length fits the record's 16 bits
  const U32 length = static_cast<U32>(attribute_count) * las_layout::EXTRA_BYTES_DESCRIPTOR_SIZE;
  U8* payload = static_cast<U8*>(std::malloc(length));
  if (payload == nullptr)
  {
    print_error("ERROR: cannot allocate %u bytes for the extra bytes VLR\n", length);
    return;
  }
  // A descriptor in memory has the layout of the file record, so the vector's storage can be
  // copied as it is.
  std::memcpy(payload, attributes.data(), length);
  add_vlr(las_layout::USER_ID_SPEC, las_layout::RECORD_ID_EXTRA_BYTES, static_cast<U16>(length), payload,
          keep_old_description, nullptr, false);
}

void LASheader::set_geo_keys(I32 number_of_keys, const LASvlr_key_entry* entries)
{
  // the payload length is a U16: at most 8190 keys after the 8-byte head
  if (number_of_keys < 0 || number_of_keys > (0xFFFF - 8) / 8 || (number_of_keys && entries == nullptr)) return;
  // Three keys take 8 + 24 = 32 bytes; the maximum of 8190 keys takes 65528, just within the U16
  // length.
  const U32 length = 8 + 8 * static_cast<U32>(number_of_keys);
  U8* payload = static_cast<U8*>(std::malloc(length));
  if (payload == nullptr)
  {
    print_error("ERROR: cannot allocate %u bytes for the GeoKeyDirectoryTag\n", length);
    return;
  }
  // The key count is the fourth U16 of the head, at byte 6, where update_record_views reads it
  // back.
  const LASvlr_geo_keys head = {1, 1, 0, static_cast<U16>(number_of_keys)};
  std::memcpy(payload, &head, sizeof(head));
  // The entries are copied before add_vlr frees the old payload, so they may come from the current
  // vlr_geo_key_entries view.
  if (number_of_keys) std::memcpy(payload + 8, entries, 8 * static_cast<size_t>(number_of_keys));
  add_vlr(las_layout::USER_ID_PROJECTION, las_layout::RECORD_ID_GEO_KEY_DIRECTORY, static_cast<U16>(length), payload,
          false, nullptr, false);
}

void LASheader::set_geo_double_params(I32 count, const F64* params)
{
  // At most 65535 / 8 = 8191 doubles fit the 16-bit length.
  if (count < 0 || count > 0xFFFF / 8 || (count && params == nullptr)) return;
  const U32 length = 8 * static_cast<U32>(count);
  U8* payload = nullptr;
  if (length)
  {
    payload = static_cast<U8*>(std::malloc(length));
    if (payload == nullptr)
    {
      print_error("ERROR: cannot allocate %u bytes for the GeoDoubleParamsTag\n", length);
      return;
    }
    std::memcpy(payload, params, length);
  }
  // A count of 0 keeps a record without payload, unlike del_geo_double_params, which removes the
  // record.
  add_vlr(las_layout::USER_ID_PROJECTION, las_layout::RECORD_ID_GEO_DOUBLE_PARAMS, static_cast<U16>(length), payload,
          false, nullptr, false);
}

void LASheader::del_geo_double_params()
{
  remove_vlr(las_layout::USER_ID_PROJECTION, las_layout::RECORD_ID_GEO_DOUBLE_PARAMS);
  // remove_vlr has already rebuilt the views and may have found another such record in either
  // list; the view is cleared in that case too.
  vlr_geo_double_params = nullptr;
}

void LASheader::del_geo_ascii_params()
{
  remove_vlr(las_layout::USER_ID_PROJECTION, las_layout::RECORD_ID_GEO_ASCII_PARAMS);
  vlr_geo_ascii_params = nullptr;
}

// The views own nothing, so setting them to null frees no memory. The wave packet table is an
// allocation of its own and is reset separately.
void LASheader::forget_record_views()
{
  vlr_geo_keys = nullptr;
  vlr_geo_key_entries = nullptr;
  vlr_geo_double_params = nullptr;
  vlr_geo_ascii_params = nullptr;
  vlr_geo_ogc_wkt_math = nullptr;
  vlr_geo_ogc_wkt = nullptr;
  vlr_classification = nullptr;
}

// Has to run after each change that adds, frees or moves a payload, because the views are bare
// pointers into the record data. Clearing first ensures that a record which no longer exists
// leaves no pointer behind.
void LASheader::update_record_views()
{
  forget_record_views();
  vlr_wave_packet_descr.reset();

  // points the views at one record's payload; records later in the lists win
  auto view = [this](const char* user_id, U16 record_id, U64 length, U8* data) {
    if (data == nullptr || length == 0) return;
    if (same_user_id(user_id, las_layout::USER_ID_PROJECTION))
    {
      switch (record_id)
      {
      case las_layout::RECORD_ID_GEO_KEY_DIRECTORY:
        if (length >= 8)
        {
          U16 number_of_keys;
          // With a count of 3 the payload must have at least 32 bytes; a shorter one sets neither
          // key view, so the head and its entries stay a matching pair.
          std::memcpy(&number_of_keys, data + 6, sizeof(number_of_keys));
          // the view promises number_of_keys entries after the head
          if (length >= 8 + 8 * U64(number_of_keys))
          {
            vlr_geo_keys = reinterpret_cast<LASvlr_geo_keys*>(data);
            vlr_geo_key_entries = reinterpret_cast<LASvlr_key_entry*>(data + 8);
          }
        }
        break;
      case las_layout::RECORD_ID_GEO_DOUBLE_PARAMS:
        // The view carries no element count; a reader must take it from the record's length.
        if (length >= 8) vlr_geo_double_params = reinterpret_cast<F64*>(data);
        break;
      // The text views are the raw payload and no terminator is added, so the record's length is
      // the bound.
      case las_layout::RECORD_ID_GEO_ASCII_PARAMS: vlr_geo_ascii_params = reinterpret_cast<char*>(data); break;
      case las_layout::RECORD_ID_OGC_WKT_MATH: vlr_geo_ogc_wkt_math = reinterpret_cast<char*>(data); break;
      case las_layout::RECORD_ID_OGC_WKT: vlr_geo_ogc_wkt = reinterpret_cast<char*>(data); break;
      default: break;
      }
    }
    else if (same_user_id(user_id, las_layout::USER_ID_SPEC))
    {
      if (record_id == las_layout::RECORD_ID_CLASSIFICATION)
      {
        vlr_classification = data;
      }
      else if (record_id >= las_layout::RECORD_ID_FIRST_WAVE_PACKET_DESCR &&
               record_id <= las_layout::RECORD_ID_LAST_WAVE_PACKET_DESCR &&
               length >= las_layout::WAVE_PACKET_DESCR_SIZE)
      {
        // The table is allocated on the first descriptor, and the trailing parentheses zero it, so
        // ids without a record read as null.
        if (!vlr_wave_packet_descr)
          vlr_wave_packet_descr.reset(new LASvlr_wave_packet_descr*[WAVE_PACKET_DESCR_TABLE_SIZE]());
        // Record id 100 goes to slot 1 and 354 to slot 255; slot 0 stays null.
        vlr_wave_packet_descr[record_id - 99] = reinterpret_cast<LASvlr_wave_packet_descr*>(data);
      }
    }
  };

  for (U32 i = 0; vlrs && i < number_of_variable_length_records; i++)
    view(vlrs[i].user_id, vlrs[i].record_id, vlrs[i].record_length_after_header, vlrs[i].data);
  // Extended records come second, so one of them replaces the view of a VLR with the same ids.
  for (U32 i = 0; i < evlrs_held(); i++)
    view(evlrs[i].user_id, evlrs[i].record_id, evlrs[i].record_length_after_header, evlrs[i].data);
}

// Moves the records out of `other` without copying payloads, so pointers to them remain valid but
// now belong to this header. The attributes are copied, then cleared in the source.
void LASheader::take_over(LASheader& other)
{
  if (this == &other) return;
  // This header's own blocks must be released before their pointers are overwritten below.
  clean();
  copy_plain_fields(other);
  init_attributes(static_cast<U32>(other.attribute_count), other.attributes.data());

  user_data_in_header = other.user_data_in_header;
  user_data_after_header = other.user_data_after_header;
  vlrs = other.vlrs;
  evlrs = other.evlrs;
  corvex = std::move(other.corvex);
  vlr_lastiling = std::move(other.vlr_lastiling);
  vlr_lasoriginal = std::move(other.vlr_lasoriginal);

  // the other header keeps its plain fields but gives up every record
  other.user_data_in_header = nullptr;
  // Sizes and counts go to zero along with the pointers, so that `other` does not describe blocks
  // it no longer holds.
  other.user_data_in_header_size = 0;
  other.user_data_after_header = nullptr;
  other.user_data_after_header_size = 0;
  other.vlrs = nullptr;
  other.number_of_variable_length_records = 0;
  other.evlrs = nullptr;
  other.number_of_extended_variable_length_records = 0;
  other.start_of_first_extended_variable_length_record = 0;
  other.offset_to_point_data = other.header_size;
  other.clean_attributes();
  // The source's views still point into payloads now owned by this header, so they have to be
  // dropped.
  other.update_record_views();

  update_record_views();
}
