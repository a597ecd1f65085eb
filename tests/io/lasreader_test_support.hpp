#ifndef TESTS_IO_LASREADER_TEST_SUPPORT_HPP
#define TESTS_IO_LASREADER_TEST_SUPPORT_HPP

// What the LAS reader's tests share: EVLRs to add, bytes fed through a pipe, the records a reader must
// deliver and the ways of reading them, samples of every point type, and reading a file to its end.

#include "io/LASreaderLAS.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "io/LASwriterLAS.hpp"
#include "pointlib/ByteStreamInArray.hpp"
#include "pointlib/Corvex.hpp"
#include "pointlib/las_layout.hpp"
#include "tests/support/las_fixture.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

inline U64 u64_at(const std::vector<U8>& bytes, size_t offset)
{
  U64 value = 0;
  std::memcpy(&value, bytes.data() + offset, 8);
  return value;
}

// a malloc-family payload holding the text's bytes
inline U8* payload_of(const std::string& text)
{
  U8* data = static_cast<U8*>(std::malloc(text.size()));
  std::memcpy(data, text.data(), text.size());
  return data;
}

// appends an EVLR to a header
inline void add_evlr(LASheader& header, const char* user_id, U16 record_id, const std::string& payload)
{
  const U32 n = header.evlrs ? header.number_of_extended_variable_length_records : 0;
  header.evlrs = static_cast<LASevlr*>(std::realloc(header.evlrs, (n + 1) * sizeof(LASevlr)));
  LASevlr& evlr = header.evlrs[n];
  std::memset(&evlr, 0, sizeof(evlr));
  std::memcpy(evlr.user_id, user_id, std::min<size_t>(std::strlen(user_id), sizeof(evlr.user_id)));
  evlr.record_id = record_id;
  evlr.record_length_after_header = payload.size();
  evlr.data = payload_of(payload);
  header.number_of_extended_variable_length_records = n + 1;
}

// Feeds the bytes through a pipe from a second thread; the read end is a FILE that cannot seek.
class PipeSource
{
public:
  explicit PipeSource(const std::vector<U8>& bytes)
  {
    int fds[2];
    if (pipe(fds) != 0) return;
    file = fdopen(fds[0], "rb");
    const int out = fds[1];
    writer = std::thread([out, &bytes]() {
      size_t done = 0;
      while (done < bytes.size())
      {
        const ssize_t n = write(out, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      ::close(out);
    });
  }
  ~PipeSource()
  {
    // whatever the reader left is drained, so that the writer can finish
    if (file)
    {
      while (std::fgetc(file) != EOF)
      {}
      std::fclose(file);
    }
    if (writer.joinable()) writer.join();
  }
  FILE* file = nullptr;
  std::thread writer;
};

// the raw record of every generated point in the header's layout, as a reader must deliver it
inline std::vector<std::vector<U8>> expected_records(const LASheader& header, const std::vector<GeneratedPoint>& points)
{
  LASheader layout(header);
  LASpoint point;
  init_point(&point, &layout);
  std::vector<std::vector<U8>> records;
  for (const GeneratedPoint& source : points)
  {
    fill_point(&point, source);
    std::vector<U8> record(point.record_size);
    point.copy_to(record.data());
    records.push_back(record);
  }
  return records;
}

// reads every point and compares it with the expected records; the count of points delivered
inline ::testing::AssertionResult reads_all(LASreader& reader, const std::vector<std::vector<U8>>& expected)
{
  size_t i = 0;
  std::vector<U8> record;
  while (reader.read_point())
  {
    if (i >= expected.size()) return ::testing::AssertionFailure() << "more points than written";
    record.assign(reader.point.record_size, 0);
    reader.point.copy_to(record.data());
    if (record != expected[i]) return ::testing::AssertionFailure() << "point " << i << " differs";
    i++;
  }
  if (i != expected.size()) return ::testing::AssertionFailure() << i << " of " << expected.size() << " points";
  return ::testing::AssertionSuccess();
}

// the same through read_record wherever the reader hands out a record, with how many it did
inline ::testing::AssertionResult reads_all_as_records(LASreaderLAS& reader,
                                                       const std::vector<std::vector<U8>>& expected, size_t* records)
{
  size_t i = 0;
  *records = 0;
  std::vector<U8> record;
  for (;; i++)
  {
    const U8* raw = reader.read_record();
    if (raw)
    {
      record.assign(raw, raw + reader.point.record_size);
      (*records)++;
    }
    else if (reader.read_point())
    {
      record.assign(reader.point.record_size, 0);
      reader.point.copy_to(record.data());
    }
    else
    {
      break;
    }
    if (i >= expected.size()) return ::testing::AssertionFailure() << "more points than written";
    if (record != expected[i]) return ::testing::AssertionFailure() << "point " << i << " differs";
  }
  if (i != expected.size()) return ::testing::AssertionFailure() << i << " of " << expected.size() << " points";
  return ::testing::AssertionSuccess();
}

// the same through read_records, giving the later half of every other run back to come again
inline ::testing::AssertionResult reads_all_as_runs(LASreaderLAS& reader, const std::vector<std::vector<U8>>& expected,
                                                    size_t* records)
{
  *records = 0;
  std::vector<U8> record;
  bool give_back = false;
  for (;;)
  {
    const U8* run = nullptr;
    const U32 count = reader.read_records(&run);
    std::vector<std::vector<U8>> got;
    for (U32 i = 0; i < count; i++)
      got.emplace_back(run + i * reader.point.record_size, run + (i + 1) * reader.point.record_size);
    if (count == 0)
    {
      if (!reader.read_point()) break;
      record.assign(reader.point.record_size, 0);
      reader.point.copy_to(record.data());
      got.push_back(record);
    }
    else if (count > 1 && (give_back = !give_back))
    {
      reader.unread_records(count / 2);
      got.resize(count - count / 2);
    }
    *records += count ? got.size() : 0;
    const size_t first = static_cast<size_t>(reader.points_read) - got.size();
    for (size_t i = 0; i < got.size(); i++)
    {
      if (first + i >= expected.size()) return ::testing::AssertionFailure() << "more points than written";
      if (got[i] != expected[first + i]) return ::testing::AssertionFailure() << "point " << first + i << " differs";
    }
  }
  if (static_cast<size_t>(reader.points_read) != expected.size())
    return ::testing::AssertionFailure() << reader.points_read << " of " << expected.size() << " points";
  return ::testing::AssertionSuccess();
}

inline std::string text_of(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

// header fields and records that must survive the trip through a file
inline void expect_same_header(const LASheader& read, const LASheader& written, const std::string& label)
{
  SCOPED_TRACE(label);
  EXPECT_EQ(read.version_major, written.version_major);
  EXPECT_EQ(read.version_minor, written.version_minor);
  EXPECT_EQ(read.header_size, written.header_size);
  EXPECT_EQ(read.point_data_format, written.point_data_format);
  EXPECT_EQ(read.point_data_record_length, written.point_data_record_length);
  EXPECT_EQ(read.number_of_point_records, written.number_of_point_records);
  EXPECT_EQ(read.extended_number_of_point_records, written.extended_number_of_point_records);
  for (int i = 0; i < 5; i++) EXPECT_EQ(read.number_of_points_by_return[i], written.number_of_points_by_return[i]);
  for (int i = 0; i < 15; i++)
    EXPECT_EQ(read.extended_number_of_points_by_return[i], written.extended_number_of_points_by_return[i]);
  EXPECT_EQ(read.x_scale_factor, written.x_scale_factor);
  EXPECT_EQ(read.z_scale_factor, written.z_scale_factor);
  EXPECT_EQ(read.x_offset, written.x_offset);
  EXPECT_EQ(read.y_offset, written.y_offset);
  EXPECT_EQ(read.min_x, written.min_x);
  EXPECT_EQ(read.max_y, written.max_y);
  EXPECT_EQ(read.min_z, written.min_z);
  EXPECT_EQ(text_of(read.system_identifier, 32), text_of(written.system_identifier, 32));
  EXPECT_EQ(read.offset_to_point_data, written.offset_to_point_data);
  ASSERT_EQ(read.number_of_variable_length_records, written.number_of_variable_length_records);
  for (U32 i = 0; i < read.number_of_variable_length_records; i++)
  {
    EXPECT_EQ(text_of(read.vlrs[i].user_id, 16), text_of(written.vlrs[i].user_id, 16));
    EXPECT_EQ(read.vlrs[i].record_id, written.vlrs[i].record_id);
    ASSERT_EQ(read.vlrs[i].record_length_after_header, written.vlrs[i].record_length_after_header);
    EXPECT_EQ(std::memcmp(read.vlrs[i].data, written.vlrs[i].data, read.vlrs[i].record_length_after_header), 0);
  }
  EXPECT_EQ(read.attribute_count, written.attribute_count);
}

struct Sample
{
  FixtureCloud cloud;
  LasFixture file;
  std::unique_ptr<Corvex> corvex;
  std::vector<std::vector<U8>> expected;
};

// a cloud of `count` points of a point type, optionally compressed, with a projection VLR and,
// for LAS 1.4, two EVLRs
inline std::unique_ptr<Sample> make_sample(U8 point_type, U32 count, bool compressed, U16 extra_bytes = 0,
                                           I32 version_minor = -1)
{
  std::unique_ptr<Sample> sample(new Sample());
  sample->cloud = make_fixture_cloud(point_type, count, extra_bytes);
  LASheader& header = *sample->cloud.header;
  if (version_minor >= 0)
  {
    header.version_minor = static_cast<U8>(version_minor);
    const U16 header_size = version_minor >= 4 ? 375 : (version_minor == 3 ? 235 : 227);
    header.offset_to_point_data += header_size - header.header_size;
    header.header_size = header_size;
  }
  std::strncpy(header.system_identifier, "reader test", 32);
  header.add_vlr("LASF_Projection", 34737, 9, payload_of(std::string("WGS 84|\0\0", 9)), false, "ascii params");
  if (header.version_minor >= 4)
  {
    add_evlr(header, "LASF_Projection", 2112, "GEOGCS[\"WGS 84\"]");
    add_evlr(header, "own evlr", 7, std::string(300, 'e'));
  }
  if (compressed) sample->corvex = make_fixture_corvex(header, 40);
  sample->file = write_las_file(header, sample->cloud.points, sample->corvex.get());
  sample->expected = expected_records(header, sample->cloud.points);
  return sample;
}

// What a reader delivers of the bytes of a file, opened by its name or read from a pipe: whether it
// opened and what it said then, the points until it stops, the messages of that reading and whether
// it ended with an error.
struct ReadToTheEnd
{
  bool opened = false;
  std::string opening;
  U32 delivered = 0;
  std::string messages;
  bool error = false;
};

inline ReadToTheEnd read_to_the_end(const std::vector<U8>& bytes, bool by_name)
{
  ReadToTheEnd read;
  ScratchFile named("lasreader_to_the_end_", "points.las", bytes);
  PipeSource source(bytes);
  EXPECT_NE(source.file, nullptr);
  if (!source.file) return read;
  LASreaderLAS reader;
  testing::internal::CaptureStderr();
  read.opened = by_name ? reader.open(named.name.c_str()) : reader.open(source.file);
  read.opening = testing::internal::GetCapturedStderr();
  if (!read.opened) return read;
  testing::internal::CaptureStderr();
  while (reader.read_point()) read.delivered++;
  read.messages = testing::internal::GetCapturedStderr();
  read.error = reader.has_error();
  return read;
}

}  // namespace

#endif  // TESTS_IO_LASREADER_TEST_SUPPORT_HPP
