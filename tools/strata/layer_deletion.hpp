#ifndef TOOLS_STRATA_LAYER_DELETION_HPP
#define TOOLS_STRATA_LAYER_DELETION_HPP

#include "tools/strata/strata_options.hpp"

class LASreaderSTX;

// Removes the layers that -del_last and -del name from the layer file that the layered reader has
// opened and loaded, copying the other layers byte for byte. The file is locked as every writer of
// STX files locks it and rewritten through a temporary file beside it (beside the file a symbolic
// link leads to), which replaces it only when complete and only when it is still the file the
// layered reader read. A layer that kept layers above it depend on is not removed. False after an
// ERROR line: the file is then unchanged.
bool delete_layers(const StrataSettings& settings, const LASreaderSTX* layered);

// Whether every loaded layer lies inside the layer file; false after an ERROR line for a file
// shorter than its layers claim.
bool layers_within_file(const LASreaderSTX* layered);

#endif
