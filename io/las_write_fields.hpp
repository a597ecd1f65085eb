#ifndef POINTLIB_LAS_WRITE_FIELDS_HPP
#define POINTLIB_LAS_WRITE_FIELDS_HPP

#include "pointlib/types.hpp"

class ByteStreamOut;
class Corvex;
class LASheader;

// What the parts of the LAS writer share: putting fields with their failure message, the legacy
// 32-bit counts and the size of the library's own records.
namespace las_write {

// the largest count a legacy 32-bit count field holds
const U64 LEGACY_COUNT_LIMIT = 4294967295ull;

// Puts size bytes as they lie in memory (the host is little-endian, like the file); on failure
// prints the formatted message and returns false.
__attribute__((format(printf, 4, 5))) bool put(ByteStreamOut* stream, const void* data, U32 size, const char* format,
                                               ...);

// a count for a legacy 32-bit field of a file that also has the 64-bit fields (LAS 1.4): 0 when it
// does not fit; for older files the largest 32-bit value
inline U32 legacy_count(U64 count, bool las14)
{
  if (count <= LEGACY_COUNT_LIMIT) return static_cast<U32>(count);
  return las14 ? 0u : static_cast<U32>(LEGACY_COUNT_LIMIT);
}

// the bytes of the library's own records (each behind a VLR header) that the writer adds to the
// header's records, and how many records they are
U64 own_records_size(const LASheader& header, const Corvex* record, U32& count);

// user data inside or after the header; `name` is the member that holds it
bool write_user_data(ByteStreamOut* out, const U8* data, U32 size, const char* name);

}  // namespace las_write

#endif
