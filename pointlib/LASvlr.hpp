#ifndef POINTLIB_LASVLR_HPP
#define POINTLIB_LASVLR_HPP

#include <cstddef>

#include "pointlib/types.hpp"

// Variable-length records in memory and the fixed records whose payloads the library interprets.
// Payloads (`data`) are owned by the header that holds the record and belong to the malloc family
// (malloc, calloc, realloc, free), so a block detached from a memory output stream can become one.

// a variable-length record: 54 bytes in a file before its payload
struct LASvlr
{
  U16 reserved;
  char user_id[16];  // not terminated when all 16 characters are used
  U16 record_id;
  U16 record_length_after_header;
  char description[32];
  U8* data;  // record_length_after_header bytes, or null when the length is 0
};

// an extended variable-length record (LAS 1.4): 60 bytes in a file before its payload
struct LASevlr
{
  U16 reserved;
  char user_id[16];
  U16 record_id;
  U64 record_length_after_header;
  char description[32];
  U8* data;
};

// the head of a GeoKeyDirectoryTag payload ("LASF_Projection", record 34735); the key entries follow it
struct LASvlr_geo_keys
{
  U16 key_directory_version;
  U16 key_revision;
  U16 minor_revision;
  U16 number_of_keys;
};

// one GeoTIFF key entry of the GeoKeyDirectoryTag
struct LASvlr_key_entry
{
  U16 key_id;
  U16 tiff_tag_location;  // 0: value_offset is the value; 34736: index into the doubles; 34737: offset into the ASCII
                          // text
  U16 count;
  U16 value_offset;
};

static_assert(sizeof(LASvlr_geo_keys) == 8 && sizeof(LASvlr_key_entry) == 8, "GeoTIFF key records are 8 bytes");

// the 26-byte payload of a wave packet descriptor record ("LASF_Spec", 100 to 354), packed:
// a view of it may point at any byte of a payload
#pragma pack(push, 1)
struct LASvlr_wave_packet_descr
{
  U8 bits_per_sample;
  U8 compression_type;
  U32 number_of_samples;
  U32 temporal_spacing;
  F64 digitizer_gain;
  F64 digitizer_offset;
};
#pragma pack(pop)

static_assert(sizeof(LASvlr_wave_packet_descr) == 26 && alignof(LASvlr_wave_packet_descr) == 1,
              "a wave packet descriptor is 26 packed bytes");

// the tiling record ("Vantrell" record 10, 28 bytes)
struct LASvlr_lastiling
{
  U32 level;
  U32 level_index;
  U32 implicit_levels : 30;
  U32 buffer : 1;
  U32 reversible : 1;
  F32 min_x;
  F32 max_x;
  F32 min_y;
  F32 max_y;
};

static_assert(sizeof(LASvlr_lastiling) == 28, "the tiling record is 28 bytes");

// the original-counters record ("Vantrell" record 20, 176 bytes in a file); in memory the bounds
// follow the header's order (max before min), the file stores min before max
struct LASvlr_lasoriginal
{
  I64 number_of_point_records;
  I64 number_of_points_by_return[15];
  F64 max_x;
  F64 min_x;
  F64 max_y;
  F64 min_y;
  F64 max_z;
  F64 min_z;
};

static_assert(sizeof(LASvlr_lasoriginal) == 176, "the original-counters record is 176 bytes");

#endif
