#ifndef LAYERS_POINT_FILE_FINGERPRINT_HPP
#define LAYERS_POINT_FILE_FINGERPRINT_HPP

#include <functional>
#include <vector>

#include "pointlib/types.hpp"

class LASpoint;

// The layers of an STX file fit the points of one point file only. The copy of the LAS header in the
// STX header cannot tell apart two files with the same header and other points, so a new STX file
// also keeps a fingerprint of some point records of its point file in its header's reserved words:
// reserved0 holds the fingerprint (never 0) and reserved1 the number of records sampled. A file
// without a fingerprint (both words 0, as every older STX file) is applied as before.
namespace stx_fingerprint {
const U32 SAMPLED_RECORDS = 16;        // what a new STX file samples: the first, the last and 14 spread between
const U32 MAX_SAMPLED_RECORDS = 4096;  // more is not a fingerprint this library writes
}  // namespace stx_fingerprint

struct PointFileFingerprint
{
  U64 fingerprint = 0;  // 0: none
  U32 sampled_records = 0;
  bool known() const
  {
    return fingerprint != 0 && sampled_records > 0 && sampled_records <= stx_fingerprint::MAX_SAMPLED_RECORDS;
  }
};

// The fingerprint of a LAS or pcz point file: a 64-bit FNV-1a hash of its point count and of the
// raw records (in the file's point layout, the same for the raw and the compressed form) of
// `sampled_records` points spread evenly from the first to the last, each with its index. Nothing
// known (and no message) for a file that is not a LAS file, cannot be read or whose sampled points
// cannot be reached.
PointFileFingerprint fingerprint_point_file(const char* point_file_name,
                                            U32 sampled_records = stx_fingerprint::SAMPLED_RECORDS);

// The points a program hands on, as one value: the number of points and a 64-bit FNV-1a hash of their
// records, each in its point's own layout (LASpoint::copy_to), in order. A program that writes a point
// file with its STX file keeps the digest of the points it means the pair to give back, and compares
// it with the digest of the points the pair gives when read through its layers.
class PointRecordDigest
{
public:
  PointRecordDigest();
  void add(const LASpoint& point);
  U64 get_count() const { return count; }
  bool operator==(const PointRecordDigest& other) const { return count == other.count && hash == other.hash; }
  bool operator!=(const PointRecordDigest& other) const { return !(*this == other); }

private:
  U64 count = 0;
  U64 hash;
  std::vector<U8> record;  // the record of the point added last
};

// Sampling the records opens the point file once more by its name while a reader may already read it:
// a named pipe or a device would wait for another writer for ever, or give its bytes to the wrong
// reader. A program passes the rules under which it reads an input again: they call `read` only when
// the file may be read again, and answer false after their ERROR line when it may not (or when the file
// read is no longer the one the program found). Empty rules refuse a file that is not a regular one.
using ReadAgainRules = std::function<bool(const std::function<bool()>& read)>;

// fingerprint_point_file under the rules: false after their ERROR line when they refuse the file, else
// true with the fingerprint (nothing known when the records cannot be sampled)
bool fingerprint_point_file_again(const char* point_file_name, U32 sampled_records, const ReadAgainRules& rules,
                                  PointFileFingerprint* found);

#endif
