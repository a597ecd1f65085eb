#ifndef LAYERS_STXHEADER_HPP
#define LAYERS_STXHEADER_HPP

#include <string>

#include "layers/point_file_fingerprint.hpp"
#include "pointlib/types.hpp"

class ByteStreamIn;
class ByteStreamOut;
class FileLock;
class LASheader;

// The fixed header of an STX file: its own signature, version and layer count, then a copy of the
// LAS header of the point file it belongs to, so that a reader can refuse an STX file of another
// point file. All numbers are little-endian.
namespace stx_layout {
const U32 HEADER_SIZE = 276;           // the header when the copied LAS version minor is below 4
const U32 HEADER_SIZE_EXTENDED = 404;  // with the extended counts of LAS 1.4
const I64 NUM_LAYERS_OFFSET = 16;      // where num_layers stands, rewritten when layers are added
const U32 LAYER_RECORD_SIZE = 44;      // the record that opens every layer
}  // namespace stx_layout

// The values of an STX file header that are not copies of the LAS header.
struct STXheader
{
  char file_signature[4] = {0, 0, 0, 0};
  char file_encoding[4] = {0, 0, 0, 0};
  U8 version_major = 0;
  U8 version_minor = 0;
  U16 version_release = 0;
  U32 compression = 0;
  U32 num_layers = 0;
  U32 offset_to_layers = 0;
  I64 reserved[4] = {0, 0, 0, 0};  // reserved0 and reserved1: the fingerprint of the point file's records
  bool extended = false;           // the 404-byte form

  PointFileFingerprint point_fingerprint() const
  {
    PointFileFingerprint kept;
    kept.fingerprint = static_cast<U64>(reserved[0]);
    kept.sampled_records =
        reserved[1] > 0 && reserved[1] <= stx_fingerprint::MAX_SAMPLED_RECORDS ? static_cast<U32>(reserved[1]) : 0;
    return kept;
  }
};

// The name of the STX file of a point file: the point file's name with its last three characters
// replaced by "stx", or, with a directory, the directory, '/' and that name's base name. An empty
// text (after an ERROR line) for the standard input (an empty name), for a name of fewer than 4
// characters and for a point file that would be its own STX file.
std::string stx_file_name(const char* point_file_name, const char* directory);

// The legacy point format that a point format of 0 to 10 is detached to, and how many bytes
// shorter its record becomes: a detached point file is LAS 1.2 or 1.3 while its STX file keeps the
// LAS 1.4 format. The formats below 6 stay as they are.
struct DetachedFormat
{
  U8 format;
  U8 shrink;
};
DetachedFormat detached_format(U8 point_data_format);

// 276 or 404 by the LAS version minor
U32 stx_header_size(const LASheader* header);

// Writes the STX header for the point file's LAS header with the given number of layers and, when
// known, the fingerprint of the point file's records.
bool write_stx_header(ByteStreamOut* stream, const LASheader* header, U32 num_layers,
                      const PointFileFingerprint& fingerprint = PointFileFingerprint());

// Reads an STX header and compares it with the point file's LAS header: its identity, and what the
// copy says of the points (point type, record length, point count, bounds), so that the layers of
// another point file are refused; the stream then stands at the first layer. `appending` chooses
// the checks and texts of a writer that appends (a different global encoding is then an error).
// The reserved words that hold a fingerprint are not reported as unknown; the fingerprint is compared
// by same_point_records. False after an ERROR line.
bool read_stx_header(ByteStreamIn* stream, const LASheader* header, bool appending, STXheader* stx);

// Whether the point file holds the records the STX file was recorded on: true for an STX file without
// a fingerprint; otherwise the point file, read again under `rules` (fingerprint_point_file_again), must
// have the fingerprint kept, else false after the ERROR line of the rules, "ERROR: mismatch in sampled
// point records (STX %016llx LAS %016llx)" or, when the point file's records cannot be sampled, "ERROR:
// cannot sample the point records of '%s'".
bool same_point_records(const STXheader& stx, const char* point_file_name, const ReadAgainRules& rules);

// Walks the size fields of layers `first` to `count` - 1 of the STX file `name` of `file_size` bytes,
// layer `first` starting at `start`, and checks that the last one ends where the file ends: a file
// with bytes after its declared layers is damaged (its layer count lowered) as much as a cut one.
// The end of the layers, or -1 after "ERROR: layer %u of %u of '%s' has no valid size" or
// "ERROR: %u layers of '%s' end at byte %lld of %lld".
I64 end_of_layers(ByteStreamIn* stream, I64 file_size, I64 start, U32 first, U32 count, const char* name);

// "WARNING: replacing '<shown>' that holds N layers" of the locked STX file a run makes anew (without
// the count where it cannot be read)
void warn_replacing_stx(const FileLock& lock);

#endif
