#ifndef TOOLS_STRATA_HEADER_COMPARISON_HPP
#define TOOLS_STRATA_HEADER_COMPARISON_HPP

#include "pointlib/types.hpp"

class LASheader;

// What the comparison of an original header with the header of its modified copy found.
struct HeaderComparison
{
  U32 header_change_mask = 0;  // one modification bit per differing field that a layer can record
  U32 differences = 0;
  bool formats_differ = false;
  bool scaled = false;          // a scale factor or offset differs: coordinates compare as real numbers
  bool fatal = false;           // the files are not of one kind (different file signatures)
  bool records_differ = false;  // records or user data differ: no layer can carry them
  U32 unrecorded = 0;           // the differences no layer records, each named in its WARNING line
};

// Compares the two headers, their variable-length records and user data, and prints every difference
// (the original's value first). Fields that no layer can record are warned about by name, counted
// (unrecorded) and left out of the change mask.
HeaderComparison compare_headers(const LASheader& original, const LASheader& modified);

#endif
