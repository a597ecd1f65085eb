#ifndef TOOLS_STRATA_LAYER_DELETION_HPP
#define TOOLS_STRATA_LAYER_DELETION_HPP

#include <string>

#include "tools/strata/strata_options.hpp"

class FileLock;
class LASreaderSTX;

// Removes the layers that -del_last and -del name from the layer file that the layered reader has
// opened and loaded, copying the other layers byte for byte. The caller locked the file, as every
// writer of STX files locks it, before the layered reader opened it; the layered reader must have
// read the locked file. It is rewritten through a temporary file beside it (beside the file a
// symbolic link leads to), which replaces it only when complete and only when it is still the file
// that was locked; the commit releases the lock. A layer that kept layers above it depend on is not
// removed. False after an ERROR line: the file is then unchanged.
bool delete_layers(const StrataSettings& settings, const LASreaderSTX* layered, FileLock* lock);

// The refusal of a deletion from a layer file without layers, or without layer file (an input that
// has none holds no layer to delete): false after "ERROR: nothing to delete, zero layers in '<name>'",
// and the usage text after it for a layer file that holds no layers.
bool refuse_deletion_without_layers(const std::string& stx_name, bool file_exists);

// Whether every loaded layer lies inside the layer file; false after an ERROR line for a file
// shorter than its layers claim.
bool layers_within_file(const LASreaderSTX* layered);

#endif
