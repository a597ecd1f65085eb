#ifndef POINTLIB_LAS_READ_FIELDS_HPP
#define POINTLIB_LAS_READ_FIELDS_HPP

#include <cstring>
#include <string>

#include "pointlib/ByteStreamIn.hpp"
#include "pointlib/types.hpp"

// What the parts of the LAS reader share: the one way a step reports its failure, blocks of data
// read without trusting their size, and the stored user ids of records.
namespace las_read {

// prints one message line and gives false, so that a failed step reads "return report(...)"
__attribute__((format(printf, 1, 2))) bool report(const char* format, ...);

// a malloc-family block of `size` bytes read from the stream, grown step by step as the bytes
// arrive; null (and nothing kept) when the data ends first or memory runs out
U8* get_block(ByteStreamIn* stream, U64 size);

// reads and drops `count` bytes; false when the stream ends first
bool skip_bytes(ByteStreamIn* stream, U64 count);

// the number of bytes of the stream, or -1 when it cannot tell; the position is kept
I64 stream_size(ByteStreamIn* stream);

// user ids are compared on their 16 stored bytes
inline bool is_user_id(const char user_id[16], const char* name) { return std::strncmp(user_id, name, 16) == 0; }

// the record's user id as a terminated text for messages
inline std::string user_id_text(const char user_id[16]) { return std::string(user_id, strnlen(user_id, 16)); }

}  // namespace las_read

#endif
