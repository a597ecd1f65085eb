#ifndef BENCH_FUZZ_FUZZ_SETUP_HPP
#define BENCH_FUZZ_FUZZ_SETUP_HPP

// The set-up block that starts every input of the point reader's fuzz target: which point layout
// and compressor the point data is read with, how many points are read, and where a seek goes.
// The seed writer produces it in front of valid point data; the fuzzer then mutates both.

#include <cstring>
#include <vector>

#include "pointlib/types.hpp"

struct PointReaderSetup
{
  U8 point_type = 0;    // taken modulo 11
  U8 compressor = 0;    // legacy types: modulo 3 (0, 1, 2); LAS 1.4 types: odd is layered (3), even raw
  U8 extra_bytes = 0;   // taken modulo 4
  U8 flags = 0;         // FLAG_* below
  U32 chunk_size = 0;   // the compressor record's chunk size
  U16 reads = 0;        // points read (at most MAX_READS)
  U32 selective = 0;    // decompress-selective mask
  U32 seek_target = 0;  // with FLAG_SEEK: target of a seek after reading (modulo MAX_SEEK)

  static const U8 FLAG_VERSION_1 = 1;   // legacy items with coder version 1 instead of 2
  static const U8 FLAG_SEEK = 2;        // seek after reading, then read a few more points
  static const U8 FLAG_UNSEEKABLE = 4;  // the data comes from a stream that cannot seek, as a pipe
  // the item list comes from a compressor record's payload (a U16 length, then the payload) in front
  // of the point data instead of from the point type; type, compressor and extra bytes are unused
  static const U8 FLAG_RECORD = 8;
  static const U32 SIZE = 18;
  static const U32 MAX_READS = 4096;
  static const U32 MAX_SEEK = 1u << 16;

  bool is_las14() const { return point_type % 11 >= 6; }
  U8 type() const { return point_type % 11; }
  U16 compressor_code() const
  {
    if (is_las14()) return (compressor & 1) ? 3 : 0;
    return compressor % 3;
  }

  void write(std::vector<U8>& out) const
  {
    U8 block[SIZE];
    block[0] = point_type;
    block[1] = compressor;
    block[2] = extra_bytes;
    block[3] = flags;
    std::memcpy(block + 4, &chunk_size, 4);
    std::memcpy(block + 8, &reads, 2);
    std::memcpy(block + 10, &selective, 4);
    std::memcpy(block + 14, &seek_target, 4);
    out.insert(out.end(), block, block + SIZE);
  }

  bool read(const U8* data, size_t size)
  {
    if (size < SIZE) return false;
    point_type = data[0];
    compressor = data[1];
    extra_bytes = data[2];
    flags = data[3];
    std::memcpy(&chunk_size, data + 4, 4);
    std::memcpy(&reads, data + 8, 2);
    std::memcpy(&selective, data + 10, 4);
    std::memcpy(&seek_target, data + 14, 4);
    return true;
  }
};

#endif
