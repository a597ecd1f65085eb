#ifndef POINTLIB_LASHEADER_HPP
#define POINTLIB_LASHEADER_HPP

#include <memory>

#include "pointlib/Corvex.hpp"
#include "pointlib/LASattributer.hpp"
#include "pointlib/LASquantizer.hpp"
#include "pointlib/LASvlr.hpp"
#include "pointlib/types.hpp"

// The LAS file header in memory with everything that travels with it: scale factors and offsets
// (the LASquantizer base), the extra-bytes attributes (the LASattributer base), the variable-length
// and extended variable-length records, user data in and after the header, and the records the
// library interprets.
//
// Ownership: the record arrays `vlrs` and `evlrs`, every record payload and both user-data blocks
// are malloc-family allocations owned by the header; `corvex`, `vlr_lastiling` and `vlr_lasoriginal`
// are owned objects; the vlr_geo_* and vlr_classification views and the entries of the
// `vlr_wave_packet_descr` table point into payloads and are never freed through them. Every
// operation here that adds, replaces or removes records derives the views again.
//
// Invariant: offset_to_point_data = header_size + the VLRs (54 bytes each plus payload)
//            + user_data_after_header_size, and header_size includes user_data_in_header_size.
class LASheader : public LASquantizer, public LASattributer
{
public:
  // the LAS fields in file order (the scale factors and offsets are the LASquantizer base)
  char file_signature[4];
  U16 file_source_ID;
  U16 global_encoding;
  U32 project_ID_GUID_data_1;
  U16 project_ID_GUID_data_2;
  U16 project_ID_GUID_data_3;
  U8 project_ID_GUID_data_4[8];
  U8 version_major;
  U8 version_minor;
  char system_identifier[32];
  char generating_software[32];
  U16 file_creation_day;
  U16 file_creation_year;
  U16 header_size;
  U32 offset_to_point_data;
  U32 number_of_variable_length_records;
  U8 point_data_format;
  U16 point_data_record_length;
  U32 number_of_point_records;
  U32 number_of_points_by_return[5];
  F64 max_x;
  F64 min_x;
  F64 max_y;
  F64 min_y;
  F64 max_z;
  F64 min_z;
  U64 start_of_waveform_data_packet_record;
  U64 start_of_first_extended_variable_length_record;
  U32 number_of_extended_variable_length_records;
  U64 extended_number_of_point_records;
  U64 extended_number_of_points_by_return[15];

  // members that exist only in memory
  U32 user_data_in_header_size;
  U8* user_data_in_header;
  LASvlr* vlrs;    // number_of_variable_length_records entries
  LASevlr* evlrs;  // number_of_extended_variable_length_records entries, or null (see evlrs_held)

  LASvlr_geo_keys* vlr_geo_keys;          // GeoKeyDirectoryTag head, or null
  LASvlr_key_entry* vlr_geo_key_entries;  // vlr_geo_keys + 8 bytes
  F64* vlr_geo_double_params;             // record 34736
  char* vlr_geo_ascii_params;             // record 34737, not necessarily terminated
  char* vlr_geo_ogc_wkt_math;             // record 2111, not necessarily terminated
  char* vlr_geo_ogc_wkt;                  // record 2112, not necessarily terminated
  U8* vlr_classification;                 // "LASF_Spec" record 0
  // 256 entries, entry (record id - 99) for records 100..354; null until a descriptor exists
  std::unique_ptr<LASvlr_wave_packet_descr*[]> vlr_wave_packet_descr;

  std::unique_ptr<Corvex> corvex;
  std::unique_ptr<LASvlr_lastiling> vlr_lastiling;
  std::unique_ptr<LASvlr_lasoriginal> vlr_lasoriginal;

  U32 user_data_after_header_size;
  U8* user_data_after_header;

  LASheader();
  // deep copies: records, payloads, user data, attributes and the owned records are duplicated
  LASheader(const LASheader& other);
  LASheader& operator=(const LASheader& other);
  ~LASheader();
  // copies every field and the attribute descriptors of `other`, but none of its records, payloads or
  // user data: the record counts, sizes and offsets stay numbers that name nothing this header holds
  // (with no record array the header holds no records, whatever its counts say)
  void copy_fields(const LASheader& other);

  // frees everything the header owns and resets every field to its default (LAS 1.2, 227 bytes)
  void clean();
  // validates a header just read; prints one line per problem, false for a wrong signature,
  // a header size below 227 or an offset to point data below the header size
  bool check() const;

  // the number of points: the legacy count, or the extended count when the legacy one is 0
  U64 get_point_count() const
  {
    return number_of_point_records ? number_of_point_records : extended_number_of_point_records;
  }

  // adds a VLR or replaces the payload of the first one with this user id and record id (unless
  // append_always); takes ownership of `data` (malloc family)
  void add_vlr(const char* user_id, U16 record_id, U16 record_length_after_header, U8* data,
               bool keep_old_description = false, const char* description = nullptr, bool append_always = false);
  // removes VLR `index`; the last VLR moves into its slot. False when there is no such VLR.
  bool remove_vlr(U32 index);
  // removes the first VLR with this user id and record id; false when there is none
  bool remove_vlr(const char* user_id, U16 record_id);
  // the index of the first VLR with this user id and record id, or -1
  I32 find_vlr(const char* user_id, U16 record_id) const;

  // The EVLRs in `evlrs`, which every reader of them walks. A header read from a stream that cannot
  // seek (or whose EVLRs start beyond the end of its file) announces EVLRs that were not read: it
  // holds none of them, and evlrs_unread tells so.
  U32 evlrs_held() const { return evlrs ? number_of_extended_variable_length_records : 0; }
  bool evlrs_unread() const { return number_of_extended_variable_length_records > 0 && evlrs == nullptr; }

  // replace (or, with `size` 0, remove) the user data inside the header and after the records,
  // keeping header_size and offset_to_point_data in step; the bytes are copied. False, with nothing
  // changed, when the header size or the offset to point data would no longer fit its field.
  bool set_user_data_in_header(const U8* bytes, U32 size);
  bool set_user_data_after_header(const U8* bytes, U32 size);

  // records the header's counts and bounds in a new original-counters record
  void set_lasoriginal();
  // puts the recorded counts and bounds back and drops the record; false without one
  bool restore_lasoriginal();

  // writes the attribute list into the extra-bytes record ("LASF_Spec", 4), or removes that record
  // when there are no attributes
  void update_extra_bytes_vlr(bool keep_old_description = false);

  // GeoTIFF records: the key directory (34735) and the double parameters (34736) replace any
  // existing record of their id; the removals drop the first record 34736 or 34737 when present
  void set_geo_keys(I32 number_of_keys, const LASvlr_key_entry* entries);
  void set_geo_double_params(I32 count, const F64* params);
  void del_geo_double_params();
  void del_geo_ascii_params();
  void put_geo_keys(I32 number_of_keys, const LASvlr_key_entry* entries) { set_geo_keys(number_of_keys, entries); }
  void put_geo_double_params(I32 count, const F64* params) { set_geo_double_params(count, params); }
  void drop_geo_double_params() { del_geo_double_params(); }
  void drop_geo_ascii_params() { del_geo_ascii_params(); }

  // points the GeoTIFF, WKT, classification and wave packet views at the payloads of the current
  // VLRs and then EVLRs (a later record of an id wins); a view is only set when its payload is
  // long enough for what the view promises
  void update_record_views();

  // moves every record of `other` into this header together with all its fields: `other` keeps
  // its plain fields but no records, user data or attributes (its offset to point data becomes
  // its header size), and this header gets its own copy of the attribute descriptors
  void take_over(LASheader& other);

  // widens the bounds to a point read after the first, whose coordinates set them
  void grow_bounds(F64 x, F64 y, F64 z)
  {
    if (x < min_x)
      min_x = x;
    else if (x > max_x)
      max_x = x;
    if (y < min_y)
      min_y = y;
    else if (y > max_y)
      max_y = y;
    if (z < min_z)
      min_z = z;
    else if (z > max_z)
      max_z = z;
  }

private:
  void set_defaults();
  // sets the GeoTIFF, WKT and classification views to null
  void forget_record_views();
  void copy_plain_fields(const LASheader& other);
  void copy_records(const LASheader& other);
  void free_records();
};

#endif
