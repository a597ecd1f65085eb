#ifndef POINTLIB_LAS_LAYOUT_HPP
#define POINTLIB_LAS_LAYOUT_HPP

#include "pointlib/types.hpp"

// Sizes, identifiers and texts of the LAS file layout shared by the header model, the LAS reader
// and the LAS writer.
namespace las_layout {
// fixed public header fields of LAS 1.0 to 1.2, of LAS 1.3 and of LAS 1.4
const U16 HEADER_SIZE_10 = 227;
const U16 HEADER_SIZE_13 = 235;
const U16 HEADER_SIZE_14 = 375;

// record headers before their payloads
const U32 VLR_HEADER_SIZE = 54;
const U32 EVLR_HEADER_SIZE = 60;

// file offsets of the header fields that writers patch after the points
const U32 OFFSET_NUMBER_OF_POINT_RECORDS = 107;
const U32 OFFSET_MAX_X = 179;
const U32 OFFSET_START_OF_WAVEFORM_DATA = 227;
const U32 OFFSET_START_OF_FIRST_EVLR = 235;
const U32 OFFSET_EXTENDED_NUMBER_OF_POINT_RECORDS = 247;

// bit 1 of global_encoding (LAS 1.3 and later): the waveform data packets follow the points inside
// the file
const U16 GLOBAL_ENCODING_WAVEFORM_INTERNAL = 2;
// bit 2: they lie in the waveform file beside it
const U16 GLOBAL_ENCODING_WAVEFORM_EXTERNAL = 4;

// bit 7 of the point data format marks Corvex compressed point data
const U8 COMPRESSED_FORMAT_BIT = 0x80;

// the highest point data format and the minimum record length of each format 0 to 10
const U8 MAX_POINT_DATA_FORMAT = 10;
const U16 MINIMUM_RECORD_LENGTH[11] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};

// records the library interprets
constexpr const char* USER_ID_PROJECTION = "LASF_Projection";
const U16 RECORD_ID_GEO_KEY_DIRECTORY = 34735;
const U16 RECORD_ID_GEO_DOUBLE_PARAMS = 34736;
const U16 RECORD_ID_GEO_ASCII_PARAMS = 34737;
const U16 RECORD_ID_OGC_WKT_MATH = 2111;
const U16 RECORD_ID_OGC_WKT = 2112;

constexpr const char* USER_ID_SPEC = "LASF_Spec";
const U16 RECORD_ID_CLASSIFICATION = 0;
const U16 RECORD_ID_EXTRA_BYTES = 4;
const U16 RECORD_ID_FIRST_WAVE_PACKET_DESCR = 100;
const U16 RECORD_ID_LAST_WAVE_PACKET_DESCR = 354;
const U32 WAVE_PACKET_DESCR_SIZE = 26;
const U32 EXTRA_BYTES_DESCRIPTOR_SIZE = 192;

constexpr const char* USER_ID_VANTRELL = "Vantrell";
constexpr const char* USER_ID_VANTRELL_TILE = "vantrell tile";
const U16 RECORD_ID_TILING = 10;
const U16 RECORD_ID_ORIGINAL = 20;
const U16 RECORD_ID_SPATIAL_INDEX = 30;
const U32 TILING_RECORD_SIZE = 28;
const U32 ORIGINAL_RECORD_SIZE = 176;
// "Vantrell" records below this id are the library's own and leave the record list on reading
const U16 RECORD_ID_VANTRELL_KEPT = 2000;

constexpr const char* USER_ID_COMPATIBLE = "lascompatible";
const U16 RECORD_ID_COMPATIBLE = 22204;
const U32 COMPATIBLE_RECORD_SIZE = 156;

// the reserved field of the records the library writes itself
const U16 RESERVED_OWN_RECORD = 43707;
// the description of records added without one
constexpr const char* DEFAULT_DESCRIPTION = "by Vantrell of quillmarsh GmbH";
// descriptions of the library's own records
constexpr const char* DESCRIPTION_CORVEX = "by corvex of Vantrell (%d)";
constexpr const char* DESCRIPTION_TILING = "tile %s buffer %s";
constexpr const char* DESCRIPTION_ORIGINAL = "counters and bbox of original";
// the library version stamped into the texts it generates
const I32 LIBRARY_VERSION = 170915;
// the system identifier the side-format readers stamp into the headers they fill
constexpr const char* SYSTEM_IDENTIFIER = "Vantrell by quillmarsh GmbH";
}  // namespace las_layout

#endif
