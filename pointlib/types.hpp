#ifndef POINTLIB_TYPES_HPP
#define POINTLIB_TYPES_HPP

// Fixed-width numbers used throughout the point library and its file formats.
#include <cstdint>

typedef uint8_t U8;
typedef uint16_t U16;
typedef uint32_t U32;
typedef uint64_t U64;
typedef int8_t I8;
typedef int16_t I16;
typedef int32_t I32;
typedef int64_t I64;
typedef float F32;
typedef double F64;
typedef char CHAR;

static_assert(sizeof(F32) == 4 && sizeof(F64) == 8, "IEEE-754 single and double precision expected");
// Every stream copies little-endian numbers straight into place: the host must be little-endian.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the point library runs on little-endian hosts only");

#endif
