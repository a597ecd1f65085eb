#ifndef TOOLS_STRATA_HEADER_COMPARISON_HPP
#define TOOLS_STRATA_HEADER_COMPARISON_HPP

#include "pointlib/types.hpp"

class LASheader;

// The header bits of the layer header record's modification mask that the comparison sets.
namespace header_bits {
const U32 FILE_SOURCE_ID = 0x1;
const U32 GLOBAL_ENCODING = 0x2;
const U32 NOT_RECORDED = 0x4;  // fields no layer records (the project GUID, the waveform start)
const U32 VERSION = 0x8;
const U32 SYSTEM_IDENTIFIER = 0x10;
const U32 GENERATING_SOFTWARE = 0x20;
const U32 CREATION_DATE = 0x40;
const U32 HEADER_SIZE = 0x80;
const U32 OFFSET_TO_POINT_DATA = 0x100;
const U32 NUMBER_OF_VLRS = 0x200;
const U32 POINT_DATA_FORMAT = 0x400;
const U32 POINT_DATA_RECORD_LENGTH = 0x800;
const U32 NUMBER_OF_POINT_RECORDS = 0x1000;
const U32 NUMBER_OF_POINTS_BY_RETURN = 0x2000;
const U32 X_SCALE_FACTOR = 0x4000;
const U32 X_OFFSET = 0x20000;
const U32 BOUNDS_X = 0x100000;
const U32 BOUNDS_Y = 0x200000;
const U32 BOUNDS_Z = 0x400000;
const U32 EXTENDED_NUMBER_OF_POINT_RECORDS = 0x4000000;
const U32 EXTENDED_NUMBER_OF_POINTS_BY_RETURN = 0x8000000;
}  // namespace header_bits

// What the comparison of an original header with the header of its modified copy found.
struct HeaderComparison
{
  U32 header_change_mask = 0;  // one bit per differing field that a layer can record
  U32 differences = 0;
  bool formats_differ = false;
  bool scaled = false;  // a scale factor or offset differs: coordinates compare as real numbers
  bool fatal = false;   // the files are not of one kind (different file signatures)
  bool records_differ = false;  // records or user data differ: no layer can carry them
};

// Compares the two headers, their variable-length records and user data, and prints every difference
// (the original's value first). Fields that no layer can record are warned about by name and left
// out of the change mask.
HeaderComparison compare_headers(const LASheader& original, const LASheader& modified);

#endif
