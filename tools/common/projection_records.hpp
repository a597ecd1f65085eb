#ifndef TOOLS_COMMON_PROJECTION_RECORDS_HPP
#define TOOLS_COMMON_PROJECTION_RECORDS_HPP

#include <vector>

#include "pointlib/LASvlr.hpp"
#include "pointlib/types.hpp"

class LASheader;

// The projection of the command line replaces the georeference of a header: its key directory, its
// double parameters (or none) and no ASCII parameters, which described the old one.
void replace_projection_records(LASheader* header, const std::vector<LASvlr_key_entry>& keys,
                                const std::vector<F64>& double_params);

#endif
