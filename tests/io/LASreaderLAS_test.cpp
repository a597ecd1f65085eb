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

U64 u64_at(const std::vector<U8>& bytes, size_t offset)
{
  U64 value = 0;
  std::memcpy(&value, bytes.data() + offset, 8);
  return value;
}

// a malloc-family payload holding the text's bytes
U8* payload_of(const std::string& text)
{
  U8* data = static_cast<U8*>(std::malloc(text.size()));
  std::memcpy(data, text.data(), text.size());
  return data;
}

// appends an EVLR to a header
void add_evlr(LASheader& header, const char* user_id, U16 record_id, const std::string& payload)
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
std::vector<std::vector<U8>> expected_records(const LASheader& header, const std::vector<GeneratedPoint>& points)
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
::testing::AssertionResult reads_all(LASreader& reader, const std::vector<std::vector<U8>>& expected)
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
::testing::AssertionResult reads_all_as_records(LASreaderLAS& reader, const std::vector<std::vector<U8>>& expected,
                                                size_t* records)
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
::testing::AssertionResult reads_all_as_runs(LASreaderLAS& reader, const std::vector<std::vector<U8>>& expected,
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

std::string text_of(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

// header fields and records that must survive the trip through a file
void expect_same_header(const LASheader& read, const LASheader& written, const std::string& label)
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
std::unique_ptr<Sample> make_sample(U8 point_type, U32 count, bool compressed, U16 extra_bytes = 0,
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

ReadToTheEnd read_to_the_end(const std::vector<U8>& bytes, bool by_name)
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

TEST(LASreaderLAS, ReadsEveryVersionAndPointTypeFromFile)
{
  struct Case
  {
    U8 point_type;
    U16 extra_bytes;
    I32 version_minor;  // -1: the version the point type needs
  };
  const Case cases[] = {{0, 0, 0},  {1, 0, 1},  {1, 3, -1}, {2, 0, -1}, {3, 5, -1},  {4, 0, -1}, {5, 2, -1},
                        {6, 0, -1}, {7, 4, -1}, {8, 0, -1}, {9, 0, -1}, {10, 6, -1}, {1, 0, 3},  {1, 2, 4}};
  std::string without_coder;
  for (const Case& c : cases)
  {
    for (bool compressed : {false, true})
    {
      const std::string label = "type " + std::to_string(c.point_type) + (compressed ? " compressed" : " raw");
      std::unique_ptr<Sample> sample = make_sample(c.point_type, 150, compressed, c.extra_bytes, c.version_minor);
      if (sample->file.bytes.empty())
      {
        without_coder += " " + label;
        continue;
      }
      ScratchFile file("lasreaderlas_test_", "points.las", sample->file.bytes);
      LASreaderLAS reader;
      ASSERT_TRUE(reader.open(file.name.c_str())) << label;
      expect_same_header(reader.header, *sample->cloud.header, label);
      EXPECT_EQ(reader.get_format(), compressed ? 2 : 1) << label;
      EXPECT_EQ(reader.point_total, 150) << label;
      EXPECT_TRUE(reads_all(reader, sample->expected)) << label;
      EXPECT_FALSE(reader.read_point()) << label;
      EXPECT_NE(reader.header.vlr_geo_ascii_params, nullptr) << label;
      if (reader.header.version_minor >= 4)
      {
        ASSERT_EQ(reader.header.number_of_extended_variable_length_records, 2u) << label;
        EXPECT_EQ(text_of(reader.header.evlrs[1].user_id, 16), "own evlr");
        EXPECT_EQ(reader.header.evlrs[1].record_length_after_header, 300u);
        EXPECT_EQ(reader.header.evlrs[1].data[299], 'e');
        ASSERT_NE(reader.header.vlr_geo_ogc_wkt, nullptr) << label;
        EXPECT_EQ(std::string(reader.header.vlr_geo_ogc_wkt, 16), "GEOGCS[\"WGS 84\"]");
      }
      reader.close();
    }
  }
  // the point writer of this build cannot compress every layout yet
  if (!without_coder.empty()) GTEST_SKIP() << "no point coder for:" << without_coder;
}

TEST(LASreaderLAS, ReadsWhatTheLASwriterWrote)
{
  struct Case
  {
    U8 point_type;
    U16 extra_bytes;
    U32 compressor;
  };
  const Case cases[] = {{1, 0, 0}, {3, 2, 2}, {5, 0, 2}, {6, 0, 3}, {8, 3, 3}, {10, 0, 0}};
  for (const Case& c : cases)
  {
    const std::string label = "type " + std::to_string(c.point_type) + " compressor " + std::to_string(c.compressor);
    FixtureCloud cloud = make_fixture_cloud(c.point_type, 90, c.extra_bytes);
    LASheader& header = *cloud.header;
    header.add_vlr("LASF_Projection", 34737, 5, payload_of("NAD83"));
    header.vlr_lastiling.reset(new LASvlr_lastiling());
    header.vlr_lastiling->level = 2;
    header.vlr_lastiling->level_index = 3;
    header.vlr_lastiling->reversible = 1;
    header.vlr_lastiling->max_x = 1000.0f;
    header.set_lasoriginal();
    if (header.version_minor >= 4) add_evlr(header, "own evlr", 9, "payload of an evlr");

    ScratchFile file("lasreaderlas_test_", "points.las", std::vector<U8>{});
    {
      LASwriterLAS writer;
      ASSERT_TRUE(writer.open(file.name.c_str(), &header, c.compressor, 2, 30)) << label;
      LASpoint point;
      ASSERT_TRUE(init_point(&point, &header));
      for (const GeneratedPoint& source : cloud.points)
      {
        fill_point(&point, source);
        ASSERT_TRUE(writer.write_point(&point)) << label;
      }
      ASSERT_GT(writer.close(), 0) << label;
    }

    LASreaderLAS reader;
    ASSERT_TRUE(reader.open(file.name.c_str())) << label;
    expect_same_header(reader.header, header, label);
    EXPECT_EQ(reader.get_format(), c.compressor ? 2 : 1) << label;
    ASSERT_NE(reader.header.vlr_lastiling, nullptr) << label;
    EXPECT_EQ(reader.header.vlr_lastiling->level_index, 3u);
    EXPECT_EQ(reader.header.vlr_lastiling->reversible, 1u);
    EXPECT_EQ(reader.header.vlr_lastiling->max_x, 1000.0f);
    ASSERT_NE(reader.header.vlr_lasoriginal, nullptr) << label;
    EXPECT_EQ(reader.header.vlr_lasoriginal->number_of_point_records, 90);
    EXPECT_EQ(reader.header.vlr_lasoriginal->min_y, header.min_y);
    if (header.version_minor >= 4)
    {
      ASSERT_EQ(reader.header.number_of_extended_variable_length_records, 1u) << label;
      EXPECT_EQ(std::string(reinterpret_cast<char*>(reader.header.evlrs[0].data), 18), "payload of an evlr");
    }
    EXPECT_TRUE(reads_all(reader, expected_records(header, cloud.points))) << label;
  }
}

TEST(LASreaderLAS, ReadsFromPipeAndStream)
{
  struct Case
  {
    U8 point_type;
    bool compressed;
  };
  for (const Case& c : {Case{3, false}, Case{6, false}, Case{7, true}})
  {
    const std::string label = "type " + std::to_string(c.point_type) + (c.compressed ? " compressed" : " raw");
    std::unique_ptr<Sample> sample = make_sample(c.point_type, 120, c.compressed);
    ASSERT_FALSE(sample->file.bytes.empty()) << label;
    const bool las14 = c.point_type >= 6;
    {
      PipeSource source(sample->file.bytes);
      ASSERT_NE(source.file, nullptr);
      LASreaderLAS reader;
      testing::internal::CaptureStderr();
      const bool opened = reader.open(source.file);
      const std::string messages = testing::internal::GetCapturedStderr();
      ASSERT_TRUE(opened) << label << messages;
      // a pipe cannot reach the EVLRs behind the points before them
      EXPECT_EQ(messages, las14 ? "WARNING: LAS 1.4 file has 2 EVLRs but stream is not seekable ...\n" : "") << label;
      EXPECT_EQ(reader.header.evlrs, nullptr);
      // ... and the header still announces them, where the file has them, so that no copy of it
      // passes for complete
      EXPECT_EQ(reader.header.number_of_extended_variable_length_records, las14 ? 2u : 0u) << label;
      EXPECT_EQ(reader.header.start_of_first_extended_variable_length_record,
                las14 ? u64_at(sample->file.bytes, 235) : 0u)
          << label;
      // the points are read, and after them the EVLRs up to the end of the stream
      testing::internal::CaptureStderr();
      EXPECT_TRUE(reads_all(reader, sample->expected)) << label;
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << label;
      EXPECT_FALSE(reader.has_error()) << label;
    }
    std::istringstream stream(std::string(sample->file.bytes.begin(), sample->file.bytes.end()));
    LASreaderLAS reader;
    ASSERT_TRUE(reader.open(stream)) << label;
    EXPECT_TRUE(reads_all(reader, sample->expected)) << label;
    EXPECT_EQ(reader.header.number_of_extended_variable_length_records, las14 ? 2u : 0u) << label;
  }
}

// A stream read to the end of the data its header announces (the points, the chunk table of
// compressed points, the EVLRs) that goes on with whole records of bytes, such as a second file sent
// after the first, ends as a file whose point data holds more points than announced. Fewer bytes
// than a record after the data are not a point. A compressed file is looked at the same way by name.
TEST(LASreaderLAS, DataAfterWhatTheHeaderAnnouncesFailsTheInput)
{
  struct Case
  {
    U8 point_type;
    bool compressed;
    bool table_offset_after_table;  // written to a stream that could not seek back
  };
  const Case cases[] = {{3, false, false}, {3, true, false}, {3, true, true}, {6, false, false}, {7, true, false}};
  // what follows the file: nothing, a second copy of it, or fewer bytes than a record
  enum class After
  {
    nothing,
    second_file,
    short_tail
  };
  const U32 total = 120;
  for (const Case& c : cases)
  {
    std::unique_ptr<Sample> sample = make_sample(c.point_type, total, c.compressed);
    ASSERT_FALSE(sample->file.bytes.empty());
    std::vector<U8> file = sample->file.bytes;
    if (c.table_offset_after_table)
    {
      // the I64 in front of the chunks holds -1, and the table's offset follows the table
      const U32 at_field = sample->file.offset_to_point_data;
      const U64 table = u64_at(file, at_field);
      ASSERT_EQ(file.size(), sample->file.point_data_end);
      patch_u64(file, at_field, ~U64(0));
      for (int i = 0; i < 8; i++) file.push_back(static_cast<U8>(table >> (8 * i)));
    }
    for (After after : {After::nothing, After::second_file, After::short_tail})
    {
      std::vector<U8> bytes = file;
      if (after == After::second_file) bytes.insert(bytes.end(), file.begin(), file.end());
      if (after == After::short_tail) bytes.insert(bytes.end(), sample->cloud.header->point_data_record_length - 1, 7);
      // compressed data is read by name as well
      for (bool by_name : {false, true})
      {
        if (by_name && !c.compressed) continue;
        SCOPED_TRACE(testing::Message() << "type " << int(c.point_type) << (c.compressed ? " compressed" : " raw")
                                        << (c.table_offset_after_table ? ", table offset after the table" : "")
                                        << ", after it " << int(after) << (by_name ? ", by name" : ", from a pipe"));
        const ReadToTheEnd read = read_to_the_end(bytes, by_name);
        EXPECT_TRUE(read.opened);
        if (after != After::second_file)
        {
          // a file whose last 8 bytes are not the table's offset is read without the table
          const bool table_lost = by_name && c.table_offset_after_table && after == After::short_tail;
          EXPECT_EQ(read.messages, table_lost ? "WARNING: 'corrupt chunk table'\n" : "");
          EXPECT_EQ(read.delivered, total);
          EXPECT_FALSE(read.error);
          continue;
        }
        EXPECT_EQ(read.messages, "WARNING: point data holds more than the 120 points announced\n");
        // the last point announced of compressed data counts only when the data ends after it
        EXPECT_EQ(read.delivered, c.compressed ? total - 1 : total);
        EXPECT_TRUE(read.error);
      }
    }
  }
}

// Whole records between the points a LAS 1.4 header announces and its EVLRs are points it does not
// announce: a pipe, read on past the points to the EVLRs, ends as the file does. Fewer bytes than a
// record there are not a point.
TEST(LASreaderLAS, RecordsBetweenThePointsAndTheEvlrsFailTheInput)
{
  const U32 total = 120;
  std::unique_ptr<Sample> sample = make_sample(6, total, false);
  ASSERT_FALSE(sample->file.bytes.empty());
  const U32 record = sample->cloud.header->point_data_record_length;
  const U64 evlr_start = u64_at(sample->file.bytes, 235);
  ASSERT_EQ(evlr_start, sample->file.offset_to_point_data + U64(total) * record);
  struct Case
  {
    const char* name;
    U32 announced;
    U32 padding;  // bytes put between the points and the EVLRs, which start after them
    const char* messages;
  };
  const Case cases[] = {
      {"every point announced", total, 0, ""},
      {"padding shorter than a record", total, record - 1, ""},
      {"one point not announced", total - 1, 0, "WARNING: point data holds more than the 119 points announced\n"},
      {"three points not announced", total - 3, 0, "WARNING: point data holds more than the 117 points announced\n"},
  };
  for (const Case& c : cases)
  {
    std::vector<U8> bytes = sample->file.bytes;
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(evlr_start), c.padding, 0x5a);
    patch_u64(bytes, 235, evlr_start + c.padding);
    patch_u64(bytes, 247, c.announced);
    for (bool by_name : {true, false})
    {
      SCOPED_TRACE(testing::Message() << c.name << (by_name ? ", by name" : ", from a pipe"));
      const ReadToTheEnd read = read_to_the_end(bytes, by_name);
      EXPECT_TRUE(read.opened);
      EXPECT_EQ(read.messages, c.messages);
      EXPECT_EQ(read.delivered, c.announced);
      EXPECT_EQ(read.error, *c.messages != 0);
    }
  }
}

// The EVLRs of a LAS 1.4 file that ends before them or inside them: the file read by name is refused
// with the ERROR that names where its data ends; from a pipe, which reaches the EVLRs only behind the
// points, every point is read and the input then ends with the same ERROR. So does the waveform data
// record of a file whose samples lie inside it, when it is the file's only EVLR.
TEST(LASreaderLAS, EvlrsCutShortEndAPipeAsTheyEndAFile)
{
  const U32 total = 60;
  std::unique_ptr<Sample> sample = make_sample(6, total, false);
  ASSERT_FALSE(sample->file.bytes.empty());
  const std::vector<U8>& file = sample->file.bytes;
  const U64 evlr_start = u64_at(file, 235);
  std::vector<U8> start_beyond = file;
  patch_u64(start_beyond, 235, file.size() + 10);
  // a type 9 file whose one EVLR is its waveform data record
  FixtureCloud waves = make_fixture_cloud(9, total);
  add_evlr(*waves.header, "LASF_Spec", 65535, std::string(400, 'w'));
  std::vector<U8> waveform_file = write_las_file(*waves.header, waves.points).bytes;
  ASSERT_FALSE(waveform_file.empty());
  patch_u16(waveform_file, 6, las_layout::GLOBAL_ENCODING_WAVEFORM_INTERNAL);
  patch_u64(waveform_file, 227, u64_at(waveform_file, 235));
  struct Case
  {
    const char* name;
    std::vector<U8> bytes;
    U32 evlrs;  // the EVLRs the header announces
    std::string error;
  };
  const Case cases[] = {
      {"cut inside the payload of the second EVLR", std::vector<U8>(file.begin(), file.end() - 200), 2,
       "ERROR: reading 300 bytes of data into header.evlrs[1].data\n"},
      {"cut inside the header of the first EVLR",
       std::vector<U8>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(evlr_start) + 40), 2,
       "ERROR: reading header.evlrs[0].description\n"},
      {"start beyond the end", start_beyond, 2,
       "ERROR: start_of_first_extended_variable_length_record " + std::to_string(file.size() + 10) +
           " lies beyond the end of the data at " + std::to_string(file.size()) + "\n"},
      {"waveform data record cut", std::vector<U8>(waveform_file.begin(), waveform_file.end() - 100), 1,
       "ERROR: reading 400 bytes of data into header.evlrs[0].data\n"},
  };
  for (const Case& c : cases)
  {
    for (bool by_name : {true, false})
    {
      SCOPED_TRACE(testing::Message() << c.name << (by_name ? ", by name" : ", from a pipe"));
      const ReadToTheEnd read = read_to_the_end(c.bytes, by_name);
      if (by_name)
      {
        EXPECT_FALSE(read.opened);
        EXPECT_EQ(read.opening, c.error);
        continue;
      }
      ASSERT_TRUE(read.opened);
      EXPECT_EQ(read.opening,
                "WARNING: LAS 1.4 file has " + std::to_string(c.evlrs) + " EVLRs but stream is not seekable ...\n");
      EXPECT_EQ(read.delivered, total);
      EXPECT_EQ(read.messages, c.error);
      EXPECT_TRUE(read.error);
    }
  }
  // the same files whole end well both ways
  for (const std::vector<U8>* whole : {&file, static_cast<const std::vector<U8>*>(&waveform_file)})
  {
    for (bool by_name : {true, false})
    {
      const ReadToTheEnd read = read_to_the_end(*whole, by_name);
      EXPECT_TRUE(read.opened);
      EXPECT_EQ(read.delivered, total);
      EXPECT_EQ(read.messages, "");
      EXPECT_FALSE(read.error);
    }
  }
}

TEST(LASreaderLAS, CompressorRecordLeavesTheRecordList)
{
  std::unique_ptr<Sample> sample = make_sample(8, 60, true);
  const U32 items = sample->corvex->num_items;
  ASSERT_FALSE(sample->file.bytes.empty());
  LASreaderLAS reader;
  ByteStreamInArrayLE* stream = new ByteStreamInArrayLE();
  stream->setBuffer(sample->file.bytes.data(), static_cast<I64>(sample->file.bytes.size()));
  ASSERT_TRUE(reader.open(stream));
  EXPECT_EQ(reader.get_stream(), stream);
  EXPECT_EQ(reader.header.number_of_variable_length_records, 1u);
  EXPECT_EQ(reader.get_format(), 2);
  EXPECT_EQ(reader.header.find_vlr("corvex encoded", 22204), -1);
  EXPECT_EQ(reader.header.offset_to_point_data, sample->file.offset_to_point_data - (54 + 34 + 6 * items));
  EXPECT_EQ(reader.header.point_data_format, 8);
  ASSERT_NE(reader.header.corvex, nullptr);
  EXPECT_EQ(reader.header.corvex->num_items, items);
  EXPECT_EQ(reader.header.corvex->chunk_size, 40u);
}

TEST(LASreaderLAS, UncompressingRecordReadsRawWithItsItems)
{
  // a compressor record with compressor 0 and a point format without bit 7: raw points
  FixtureCloud cloud = make_fixture_cloud(1, 30);
  Corvex corvex;
  U16 count = 0;
  LASitem* items = nullptr;
  ASSERT_TRUE(corvex.setup(&count, &items, 1, 28, Corvex::COMPRESSOR_NONE));
  ASSERT_TRUE(corvex.setup(count, items, Corvex::COMPRESSOR_NONE));
  delete[] items;
  LasFixture file = write_las_file(*cloud.header, cloud.points, &corvex);
  EXPECT_EQ(file.bytes[las_fixture_offsets::POINT_DATA_FORMAT], 1);
  ByteStreamInArrayLE* stream = new ByteStreamInArrayLE();
  stream->setBuffer(file.bytes.data(), static_cast<I64>(file.bytes.size()));
  LASreaderLAS reader;
  ASSERT_TRUE(reader.open(stream));
  EXPECT_EQ(reader.get_format(), 1);
  EXPECT_TRUE(reads_all(reader, expected_records(*cloud.header, cloud.points)));

  // format 0x43 with a record keeps bit 6
  file.bytes[las_fixture_offsets::POINT_DATA_FORMAT] = 0x43;
  stream = new ByteStreamInArrayLE();
  stream->setBuffer(file.bytes.data(), static_cast<I64>(file.bytes.size()));
  LASreaderLAS other;
  ASSERT_TRUE(other.open(stream));
  EXPECT_EQ(other.header.point_data_format, 0x43);
}

TEST(LASreaderLAS, SeekPositionsOnAnyPoint)
{
  for (bool compressed : {false, true})
  {
    // raw legacy points, compressed LAS 1.4 points in chunks of 40
    std::unique_ptr<Sample> sample = make_sample(compressed ? 6 : 1, 100, compressed);
    ASSERT_FALSE(sample->file.bytes.empty());
    ScratchFile file("lasreaderlas_test_", "points.las", sample->file.bytes);
    LASreaderLAS reader;
    ASSERT_TRUE(reader.open(file.name.c_str()));
    std::vector<U8> record;
    for (I64 target : {57, 3, 99, 40, 0})
    {
      ASSERT_TRUE(reader.seek(target)) << target;
      EXPECT_EQ(reader.points_read, target);
      ASSERT_TRUE(reader.read_point());
      record.assign(reader.point.record_size, 0);
      reader.point.copy_to(record.data());
      EXPECT_EQ(record, sample->expected[target]) << "point " << target << (compressed ? " compressed" : " raw");
    }
    EXPECT_FALSE(reader.seek(100));
    EXPECT_FALSE(reader.seek(-1));
    EXPECT_EQ(reader.points_read, 1);
    // after the last point and a seek back the points come again
    while (reader.read_point())
    {}
    ASSERT_TRUE(reader.seek(0));
    EXPECT_TRUE(reads_all(reader, sample->expected));
  }
}

TEST(LASreaderLAS, PointsEndAtTheFirstExtendedRecordEvenWhenItsBytesCouldBeRecords)
{
  // 150 LAS 1.4 points, then EVLRs of 436 bytes: room for 14 more records of 30 bytes, which the
  // file's count of 155 would take for points
  std::unique_ptr<Sample> sample = make_sample(6, 150, false);
  ASSERT_FALSE(sample->file.bytes.empty());
  std::vector<U8> bytes = sample->file.bytes;
  const U64 claimed = 155;
  std::memcpy(bytes.data() + 247, &claimed, 8);
  ScratchFile file("lasreaderlas_test_", "points.las", bytes);
  // read as points, as the raw records handed out one by one, and as all records waiting at once
  for (const std::string way : {"points", "records", "runs"})
  {
    SCOPED_TRACE(way);
    LASreaderLAS reader;
    ASSERT_TRUE(reader.open(file.name.c_str()));
    EXPECT_EQ(reader.point_total, 155);
    testing::internal::CaptureStderr();
    size_t records = 0;
    if (way == "points")
    {
      EXPECT_TRUE(reads_all(reader, sample->expected));
    }
    else
    {
      EXPECT_TRUE(reader.hand_out_records());
      EXPECT_TRUE(way == "records" ? reads_all_as_records(reader, sample->expected, &records)
                                   : reads_all_as_runs(reader, sample->expected, &records));
      EXPECT_GT(records, 100u);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "WARNING: point data ends at the first EVLR after 150 of 155 points\n");
    EXPECT_EQ(reader.points_read, 150);
    EXPECT_TRUE(reader.has_error());
  }
}

TEST(LASreaderLAS, NoPointsBeforeExtendedRecordsOrWaveformData)
{
  // A file of no points has its EVLRs, or its waveform data, start right at the point data: nothing
  // there is a point. Files with 0 points and two EVLRs, raw and compressed; the raw LAS 1.4 file also
  // with 100 bytes of waveform data between the (empty) point data and the EVLRs, and a LAS 1.3 file
  // whose waveform data ends the file.
  struct Case
  {
    const char* name;
    U8 point_type;
    I32 version_minor;
    bool compressed;
    U32 waveform_bytes;
    U32 evlrs;
  };
  const Case cases[] = {{"LAS 1.4 with EVLRs", 6, -1, false, 0, 2},
                        {"pcz 1.4 with EVLRs", 6, -1, true, 0, 2},
                        {"LAS 1.4 with waveform data and EVLRs", 9, 4, false, 100, 2},
                        {"LAS 1.3 with waveform data", 4, 3, false, 100, 0}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Sample> sample = make_sample(c.point_type, 0, c.compressed, 0, c.version_minor);
    ASSERT_FALSE(sample->file.bytes.empty());
    std::vector<U8> bytes = sample->file.bytes;
    const U32 offset = sample->file.offset_to_point_data;
    if (c.evlrs && !c.compressed)
    {
      U64 evlr_start = 0;
      std::memcpy(&evlr_start, bytes.data() + las_fixture_offsets::START_OF_FIRST_EVLR, 8);
      ASSERT_EQ(evlr_start, offset);
    }
    if (c.waveform_bytes)
    {
      // the waveform data packet record: a record header of 60 bytes and samples
      bytes.insert(bytes.begin() + offset, c.waveform_bytes, 0x5a);
      patch_u16(bytes, 6, 2);
      patch_u64(bytes, 227, offset);
      if (c.evlrs) patch_u64(bytes, las_fixture_offsets::START_OF_FIRST_EVLR, offset + c.waveform_bytes);
    }
    ScratchFile file("lasreaderlas_test_", "none.las", bytes);
    LASreaderLAS reader;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(file.name.c_str()));
    EXPECT_EQ(reader.point_total, 0);
    EXPECT_EQ(reader.header.number_of_extended_variable_length_records, c.evlrs);
    EXPECT_FALSE(reader.read_point());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(reader.has_error());
  }
}

TEST(LASreaderLAS, PeekReadsTheHeaderAndTheRecordsBeforeThePointsOnly)
{
  std::unique_ptr<Sample> sample = make_sample(7, 25, true);
  ScratchFile file("lasreaderlas_test_", "points.las", sample->file.bytes);
  LASreaderLAS reader;
  ASSERT_TRUE(reader.open(file.name.c_str(), 4096, true));
  EXPECT_EQ(reader.point_total, 25);
  EXPECT_EQ(reader.header.point_data_format, 7);
  // the records as a full open reads them (the compressor record leaves the list), but no point
  LASreaderLAS full;
  ASSERT_TRUE(full.open(file.name.c_str()));
  EXPECT_EQ(reader.header.number_of_variable_length_records, full.header.number_of_variable_length_records);
  ASSERT_NE(reader.header.vlrs, nullptr);
  EXPECT_EQ(reader.header.vlrs[0].record_id, full.header.vlrs[0].record_id);
  EXPECT_EQ(reader.header.corvex != nullptr, full.header.corvex != nullptr);
  EXPECT_FALSE(reader.read_point());
  EXPECT_FALSE(reader.seek(0));
  // a closed reader opens again
  reader.close();
  ASSERT_TRUE(reader.open(file.name.c_str()));
  EXPECT_TRUE(reads_all(reader, sample->expected));
}

TEST(LASreaderLAS, UserDataInsideAndAfterTheHeader)
{
  FixtureCloud cloud = make_fixture_cloud(0, 10);
  LASheader& header = *cloud.header;
  const U8 inside[] = {0xA1, 0xA2};
  std::vector<U8> after(71);
  for (size_t i = 0; i < after.size(); i++) after[i] = static_cast<U8>(i);
  ASSERT_TRUE(header.set_user_data_in_header(inside, 2));
  ASSERT_TRUE(header.set_user_data_after_header(after.data(), 71));
  LasFixture file = write_las_file(header, cloud.points);
  ASSERT_EQ(file.offset_to_point_data, 300u);
  ByteStreamInArrayLE* stream = new ByteStreamInArrayLE();
  stream->setBuffer(file.bytes.data(), static_cast<I64>(file.bytes.size()));
  LASreaderLAS reader;
  ASSERT_TRUE(reader.open(stream));
  EXPECT_EQ(reader.header.header_size, 229);
  ASSERT_EQ(reader.header.user_data_in_header_size, 2u);
  EXPECT_EQ(reader.header.user_data_in_header[1], 0xA2);
  ASSERT_EQ(reader.header.user_data_after_header_size, 71u);
  EXPECT_EQ(std::vector<U8>(reader.header.user_data_after_header, reader.header.user_data_after_header + 71), after);
  EXPECT_TRUE(reads_all(reader, expected_records(header, cloud.points)));
}

TEST(LASreaderLAS, OwnRecordsAreTakenOutAndOthersKept)
{
  FixtureCloud cloud = make_fixture_cloud(1, 5);
  LASheader& header = *cloud.header;
  U8 tiling[28] = {};
  const U32 level = 3, level_index = 17, word = 5u | (1u << 30);
  const F32 bounds[4] = {10.0f, 20.0f, 30.0f, 40.0f};
  std::memcpy(tiling, &level, 4);
  std::memcpy(tiling + 4, &level_index, 4);
  std::memcpy(tiling + 8, &word, 4);
  std::memcpy(tiling + 12, bounds, 16);
  U8 original[176] = {};
  const I64 original_count = 1234;
  const F64 original_bounds[6] = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0};  // min x, max x, min y, max y, min z, max z
  std::memcpy(original, &original_count, 8);
  std::memcpy(original + 128, original_bounds, 48);
  U8* tiling_payload = static_cast<U8*>(std::malloc(28));
  std::memcpy(tiling_payload, tiling, 28);
  U8* original_payload = static_cast<U8*>(std::malloc(176));
  std::memcpy(original_payload, original, 176);
  header.add_vlr("Vantrell", 10, 28, tiling_payload);
  header.add_vlr("Vantrell", 20, 176, original_payload);
  header.add_vlr("Vantrell", 1500, 3, payload_of("abc"));
  header.add_vlr("Vantrell", 2500, 3, payload_of("def"));
  header.add_vlr("lascompatible", 22204, 4, payload_of("keep"));
  LasFixture file = write_las_file(header, cloud.points);

  ByteStreamInArrayLE* stream = new ByteStreamInArrayLE();
  stream->setBuffer(file.bytes.data(), static_cast<I64>(file.bytes.size()));
  LASreaderLAS reader;
  ASSERT_TRUE(reader.open(stream));
  ASSERT_EQ(reader.header.number_of_variable_length_records, 2u);
  EXPECT_GE(reader.header.find_vlr("Vantrell", 2500), 0);
  EXPECT_GE(reader.header.find_vlr("lascompatible", 22204), 0);
  EXPECT_EQ(reader.header.find_vlr("Vantrell", 1500), -1);
  EXPECT_EQ(reader.header.offset_to_point_data, file.offset_to_point_data - (54 + 28) - (54 + 176) - (54 + 3));
  ASSERT_NE(reader.header.vlr_lastiling, nullptr);
  EXPECT_EQ(reader.header.vlr_lastiling->level, 3u);
  EXPECT_EQ(reader.header.vlr_lastiling->level_index, 17u);
  EXPECT_EQ(reader.header.vlr_lastiling->implicit_levels, 5u);
  EXPECT_EQ(reader.header.vlr_lastiling->buffer, 1u);
  EXPECT_EQ(reader.header.vlr_lastiling->reversible, 0u);
  EXPECT_EQ(reader.header.vlr_lastiling->max_y, 40.0f);
  ASSERT_NE(reader.header.vlr_lasoriginal, nullptr);
  EXPECT_EQ(reader.header.vlr_lasoriginal->number_of_point_records, 1234);
  EXPECT_EQ(reader.header.vlr_lasoriginal->min_x, 1.0);
  EXPECT_EQ(reader.header.vlr_lasoriginal->max_x, 2.0);
  EXPECT_EQ(reader.header.vlr_lasoriginal->max_z, 6.0);
  EXPECT_TRUE(reads_all(reader, expected_records(header, cloud.points)));
}

TEST(LASreaderLAS, ProjectionAndDescriptorRecordsAreChecked)
{
  struct Case
  {
    const char* user_id;
    U16 record_id;
    std::string payload;
    int copies;
    const char* messages;
    bool view;  // whether the record's view is set afterwards
  };
  const std::string keys_v2("\x02\x00\x01\x00\x00\x00\x00\x00", 8);
  const std::string keys_ok(
      "\x01\x00\x01\x00\x00\x00\x01\x00"
      "\x00\x04\x00\x00\x01\x00\x01\x00",
      16);
  std::string descriptor(26, '\0');
  descriptor[0] = 12;  // bits per sample; samples and spacing stay zero
  const Case cases[] = {
      {"LASF_Projection", 34735, keys_ok, 2,
       "WARNING: variable length records contain more than one GeoKeyDirectoryTag\n", true},
      {"LASF_Projection", 34735, keys_v2, 1, "WARNING: wrong vlr_geo_keys->key_directory_version: 2 != 1\n", true},
      {"LASF_Projection", 34735, keys_ok.substr(0, 12), 1,
       "WARNING: variable length record payload for GeoKeyDirectoryTag is 12 instead of 16 bytes\n", false},
      {"LASF_Projection", 34735, "abcd", 1,
       "WARNING: variable length record payload for GeoKeyDirectoryTag is 4 instead of 8 bytes\n", false},
      {"LASF_Projection", 34736, std::string(16, '\0'), 2,
       "WARNING: variable length records contain more than one GeoDoubleParamsTag\n", true},
      {"LASF_Projection", 4000, "x", 1, "WARNING: unknown LASF_Projection VLR with record_id 4000.\n", false},
      {"LASF_Projection", 34737, "", 1, "WARNING: no payload for LASF_Projection VLR with record_id 34737.\n", false},
      {"LASF_Spec", 0, "classes", 2, "WARNING: variable length records contain more than one ClassificationLookup\n",
       true},
      {"LASF_Spec", 7, "", 1, "WARNING: no payload for LASF_Spec (not specification-conform).\n", false},
      {"LASF_Spec", 101, "short", 1,
       "WARNING: variable length record payload for wave packet descr 2 is 5 instead of 26 bytes\n", false},
      {"LASF_Spec", 101, descriptor, 1,
       "WARNING: bits per sample for wave packet descr 2 is 12 instead of 8 or 16\n"
       "WARNING: number of samples for wave packet descr 2 is zero\n"
       "WARNING: temporal spacing for wave packet descr 2 is zero\n",
       true},
  };
  for (const Case& c : cases)
  {
    const std::string label = std::string(c.user_id) + " " + std::to_string(c.record_id);
    FixtureCloud cloud = make_fixture_cloud(1, 3);
    for (int i = 0; i < c.copies; i++)
    {
      U8* data = c.payload.empty() ? nullptr : payload_of(c.payload);
      cloud.header->add_vlr(c.user_id, c.record_id, static_cast<U16>(c.payload.size()), data, false, nullptr, true);
    }
    LasFixture file = write_las_file(*cloud.header, cloud.points);
    ByteStreamInArrayLE* stream = new ByteStreamInArrayLE();
    stream->setBuffer(file.bytes.data(), static_cast<I64>(file.bytes.size()));
    LASreaderLAS reader;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(stream)) << label;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages) << label;
    bool view = false;
    if (c.record_id == 34735) view = reader.header.vlr_geo_keys != nullptr;
    if (c.record_id == 34736) view = reader.header.vlr_geo_double_params != nullptr;
    if (c.record_id == 0) view = reader.header.vlr_classification != nullptr;
    if (c.record_id == 101) view = reader.header.vlr_wave_packet_descr && reader.header.vlr_wave_packet_descr[2];
    EXPECT_EQ(view, c.view) << label;
    EXPECT_EQ(reader.header.number_of_variable_length_records, static_cast<U32>(c.copies)) << label;
  }
}

TEST(LASreaderLAS, ExtraBytesDescriptorsBecomeAttributes)
{
  std::unique_ptr<Sample> sample = make_sample(1, 20, false, 4);
  ScratchFile file("lasreaderlas_test_", "points.las", sample->file.bytes);
  LASreaderLAS reader;
  ASSERT_TRUE(reader.open(file.name.c_str()));
  ASSERT_EQ(reader.header.attribute_count, 3);
  EXPECT_STREQ(reader.header.attributes[0].name, "height above ground");
  EXPECT_STREQ(reader.header.attributes[1].name, "echo width");
  EXPECT_EQ(reader.header.get_attribute_start(1), 2);
  EXPECT_EQ(reader.point.extra_byte_count, 4);
  EXPECT_EQ(reader.point.attributer, &reader.header);
  EXPECT_TRUE(reads_all(reader, sample->expected));
}

TEST(LASreaderLAS, AreaOfInterestOnAFile)
{
  std::unique_ptr<Sample> sample = make_sample(1, 400, false);
  const LASheader& written = *sample->cloud.header;
  // the middle of the box, with bounds between centimetre steps so that no generated point lies on them
  auto between_steps = [](F64 value) { return std::floor(value * 100.0) / 100.0 + 0.005; };
  const F64 width = written.max_x - written.min_x, height = written.max_y - written.min_y;
  const F64 min_x = between_steps(written.min_x + 0.25 * width), max_x = between_steps(written.min_x + 0.6 * width);
  const F64 min_y = between_steps(written.min_y + 0.3 * height), max_y = between_steps(written.min_y + 0.8 * height);
  int inside = 0;
  for (const GeneratedPoint& p : sample->cloud.points)
    inside += (min_x <= p.x && p.x < max_x && min_y <= p.y && p.y < max_y);
  ASSERT_GT(inside, 0);
  ASSERT_LT(inside, 400);

  ScratchFile file("lasreaderlas_test_", "points.las", sample->file.bytes);
  LASreaderLAS reader;
  ASSERT_TRUE(reader.open(file.name.c_str()));
  reader.inside_rectangle(min_x, min_y, max_x, max_y);
  EXPECT_EQ(reader.header.min_x, min_x);
  EXPECT_EQ(reader.header.max_y, max_y);
  int delivered = 0;
  testing::internal::CaptureStderr();
  while (reader.read_point())
  {
    EXPECT_GE(reader.point.get_x(), min_x);
    EXPECT_LT(reader.point.get_y(), max_y);
    delivered++;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(delivered, inside);

  // an area beside the file: nothing, and no message
  reader.close();
  ASSERT_TRUE(reader.open(file.name.c_str()));
  reader.inside_none();
  reader.inside_tile(static_cast<F32>(written.max_x + 100.0), static_cast<F32>(written.min_y), 50.0f);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(reader.read_point());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(reader.points_read, 0);
}

TEST(LASreaderLAS, DecompressSelectiveReachesThePointReader)
{
  // with only the always-decoded fields asked for, colours and intensities of LAS 1.4 points are
  // skipped, while coordinates still come through
  std::unique_ptr<Sample> sample = make_sample(7, 80, true);
  ScratchFile file("lasreaderlas_test_", "points.las", sample->file.bytes);
  LASreaderLAS reader;
  ASSERT_TRUE(reader.open(file.name.c_str(), 65536, false, 0));
  int same_rgb = 0;
  int same_intensity = 0;
  for (size_t i = 0; i < sample->cloud.points.size(); i++)
  {
    ASSERT_TRUE(reader.read_point());
    const GeneratedPoint& p = sample->cloud.points[i];
    EXPECT_EQ(reader.point.X, sample->cloud.header->get_X(p.x));
    EXPECT_EQ(reader.point.Y, sample->cloud.header->get_Y(p.y));
    same_rgb += reader.point.rgb[0] == p.rgb[0];
    same_intensity += reader.point.intensity == p.intensity;
  }
  EXPECT_LT(same_rgb, 80);
  EXPECT_LT(same_intensity, 80);
}

TEST(LASreaderLAS, OpenFailuresOfTheCaller)
{
  LASreaderLAS reader;
  struct Case
  {
    std::function<bool()> open;
    const char* message;
  };
  const Case cases[] = {
      {[&] { return reader.open(static_cast<const char*>(nullptr)); }, "ERROR: file name pointer is zero\n"},
      {[&] { return reader.open("/nonexistent-directory/points.las"); },
       "ERROR: cannot open file '/nonexistent-directory/points.las'\n"},
      {[&] { return reader.open(static_cast<FILE*>(nullptr)); }, "ERROR: file pointer is zero\n"},
      {[&] { return reader.open(static_cast<ByteStreamIn*>(nullptr)); }, "ERROR: ByteStreamIn* pointer is zero\n"},
  };
  for (const Case& c : cases)
  {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(c.open());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
}
