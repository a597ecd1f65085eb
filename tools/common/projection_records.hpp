#ifndef TOOLS_COMMON_PROJECTION_RECORDS_HPP
#define TOOLS_COMMON_PROJECTION_RECORDS_HPP

#include <vector>

#include "pointlib/LASvlr.hpp"
#include "pointlib/types.hpp"

class LASheader;
class LASwriterSTX;

// The projection of the command line replaces the georeference of a header: its key directory, its
// double parameters (or none) and no ASCII parameters, which described the old one. The well-known
// text records of the old system ("LASF_Projection" 2112 and the math transform 2111, as VLRs and
// as EVLRs) are removed and bit 4 of the global encoding is cleared, since the keys cannot be
// written as well-known text. Records of other user ids stay as they are.
void replace_projection_records(LASheader* header, const std::vector<LASvlr_key_entry>& keys,
                                const std::vector<F64>& double_params);

// Declares the projection of the command line as layers of a layer writer that is not open yet: the
// key directory and, when there are any, the double parameters, added as "LASF_Projection" records.
// False after an ERROR line.
bool add_projection_layers(LASwriterSTX* writer, const std::vector<LASvlr_key_entry>& keys,
                           const std::vector<F64>& double_params);

#endif
