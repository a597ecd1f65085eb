#ifndef TESTS_IO_LASWRITER_TEST_SUPPORT_HPP
#define TESTS_IO_LASWRITER_TEST_SUPPORT_HPP

// What the LAS writer's tests share: a vector stream that can refuse to seek or to take more bytes,
// reading fields from the bytes written, EVLRs to add, and generated points of a point type.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "io/LASwriterLAS.hpp"
#include "pointlib/ByteStreamOut.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/las_layout.hpp"
#include "tests/support/coder_threads_scope.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/fixed_text.hpp"
#include "tests/support/full_disk.hpp"
#include "tests/support/inventory_compare.hpp"
#include "tests/support/point_cloud_generator.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

// What the test stream does: whether it can seek, the byte count after which puts fail, and
// whether seeks fail (set while the writer owns the stream).
struct StreamControl
{
  bool seekable = true;
  I64 limit = -1;
  bool fail_seeks = false;
};

// An output stream into a vector that outlives it (the writer deletes the stream in close).
class VectorStream : public ByteStreamOut
{
public:
  VectorStream(std::vector<U8>& bytes, const StreamControl& control) : bytes(bytes), control(control) {}

  bool putByte(U8 byte) override { return putBytes(&byte, 1); }
  bool putBytes(const U8* data, U32 n) override
  {
    if (control.limit >= 0 && position + n > control.limit) return false;
    if (bytes.size() < static_cast<size_t>(position) + n) bytes.resize(position + n);
    if (n) std::memcpy(bytes.data() + position, data, n);
    position += n;
    return true;
  }
  bool put16bitsLE(const U8* data) override { return putBytes(data, 2); }
  bool put32bitsLE(const U8* data) override { return putBytes(data, 4); }
  bool put64bitsLE(const U8* data) override { return putBytes(data, 8); }
  bool put16bitsBE(const U8* data) override { return reversed(data, 2); }
  bool put32bitsBE(const U8* data) override { return reversed(data, 4); }
  bool put64bitsBE(const U8* data) override { return reversed(data, 8); }
  bool isSeekable() const override { return control.seekable; }
  I64 tell() const override { return position; }
  bool seek(const I64 p) override
  {
    if (!control.seekable || control.fail_seeks || p < 0 || p > static_cast<I64>(bytes.size())) return false;
    position = p;
    return true;
  }
  bool seekEnd() override { return seek(static_cast<I64>(bytes.size())); }

private:
  bool reversed(const U8* data, U32 n)
  {
    U8 swapped[8];
    for (U32 i = 0; i < n; i++) swapped[i] = data[n - 1 - i];
    return putBytes(swapped, n);
  }
  std::vector<U8>& bytes;
  const StreamControl& control;
  I64 position = 0;
};

template <typename T>
T at(const std::vector<U8>& bytes, size_t offset)
{
  T value;
  EXPECT_LE(offset + sizeof(T), bytes.size());
  if (offset + sizeof(T) > bytes.size()) return T();
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

inline std::string text_at(const std::vector<U8>& bytes, size_t offset, size_t width)
{
  const char* start = reinterpret_cast<const char*>(bytes.data() + offset);
  return std::string(start, strnlen(start, width));
}

inline U8* payload(U32 length, U8 fill)
{
  U8* data = static_cast<U8*>(std::malloc(length ? length : 1));
  std::memset(data, fill, length);
  return data;
}

inline void add_evlr(LASheader& header, const char* user_id, U16 record_id, U32 length, U8 fill)
{
  const U32 n = header.number_of_extended_variable_length_records;
  header.evlrs = static_cast<LASevlr*>(std::realloc(header.evlrs, sizeof(LASevlr) * (n + 1)));
  LASevlr& evlr = header.evlrs[n];
  std::memset(&evlr, 0, sizeof(evlr));
  put_fixed_text(evlr.user_id, user_id);
  evlr.record_id = record_id;
  evlr.record_length_after_header = length;
  put_fixed_text(evlr.description, "test record");
  evlr.data = payload(length, fill);
  header.number_of_extended_variable_length_records = n + 1;
}

// Generated points of a point type and the header that describes them.
struct Sample
{
  LASheader header;
  std::vector<GeneratedPoint> points;
  LASpoint point;

  Sample(U8 type, U32 count, U16 extra_bytes = 0)
  {
    GeneratorOptions options;
    options.point_type = type;
    options.point_count = count;
    options.extra_bytes = extra_bytes;
    options.seed = 11 + type;
    points = generate_point_cloud(options);
    EXPECT_TRUE(fill_header(&header, options, points));
    EXPECT_TRUE(init_point(&point, &header));
  }

  // writes the first n generated points
  void write(LASwriter& writer, size_t n)
  {
    for (size_t i = 0; i < n; i++)
    {
      fill_point(&point, points[i % points.size()]);
      EXPECT_TRUE(writer.write_point(&point));
    }
  }
};

const char* const SIGNATURE_MESSAGE = "ERROR: wrong file signature 'LASX'\n";

}  // namespace

#endif  // TESTS_IO_LASWRITER_TEST_SUPPORT_HPP
