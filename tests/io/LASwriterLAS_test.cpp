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

std::string text_at(const std::vector<U8>& bytes, size_t offset, size_t width)
{
  const char* start = reinterpret_cast<const char*>(bytes.data() + offset);
  return std::string(start, strnlen(start, width));
}

U8* payload(U32 length, U8 fill)
{
  U8* data = static_cast<U8*>(std::malloc(length ? length : 1));
  std::memset(data, fill, length);
  return data;
}

void add_evlr(LASheader& header, const char* user_id, U16 record_id, U32 length, U8 fill)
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

TEST(LASwriterLAS, WritesLegacyHeaderRecordsAndPointsWhereTheLayoutPutsThem)
{
  Sample sample(3, 10);
  LASheader& header = sample.header;
  ASSERT_TRUE(header.set_user_data_in_header(reinterpret_cast<const U8*>("UD"), 2));
  header.add_vlr("test", 1, 8, payload(8, 0x5A), false, "eight bytes");
  ASSERT_TRUE(header.set_user_data_after_header(reinterpret_cast<const U8*>("abc"), 3));
  ASSERT_EQ(header.header_size, 229);
  ASSERT_EQ(header.offset_to_point_data, 229u + 54 + 8 + 3);

  std::vector<U8> bytes;
  StreamControl control;
  LASwriterLAS writer;
  ASSERT_TRUE(writer.open(new VectorStream(bytes, control), &header));
  sample.write(writer, 10);
  EXPECT_EQ(writer.close(), static_cast<I64>(294 + 10 * 34));

  ASSERT_EQ(bytes.size(), 294u + 10 * 34);
  EXPECT_EQ(text_at(bytes, 0, 4), "LASF");
  EXPECT_EQ(at<U8>(bytes, 24), 1);
  EXPECT_EQ(at<U8>(bytes, 25), 2);
  EXPECT_EQ(text_at(bytes, 26, 32), "pointsuite generator");
  EXPECT_EQ(at<U16>(bytes, 94), 229);
  EXPECT_EQ(at<U32>(bytes, 96), 294u);
  EXPECT_EQ(at<U32>(bytes, 100), 1u);
  EXPECT_EQ(at<U8>(bytes, 104), 3);
  EXPECT_EQ(at<U16>(bytes, 105), 34);
  EXPECT_EQ(at<U32>(bytes, 107), 10u);
  EXPECT_EQ(at<U32>(bytes, 111), header.number_of_points_by_return[0]);
  EXPECT_EQ(at<F64>(bytes, 131), 0.01);
  EXPECT_EQ(at<F64>(bytes, 155), header.x_offset);
  EXPECT_EQ(at<F64>(bytes, 179), header.max_x);
  EXPECT_EQ(at<F64>(bytes, 219), header.min_z);
  EXPECT_EQ(text_at(bytes, 227, 2), "UD");
  EXPECT_EQ(text_at(bytes, 229 + 2, 16), "test");
  EXPECT_EQ(at<U16>(bytes, 229 + 18), 1);
  EXPECT_EQ(at<U16>(bytes, 229 + 20), 8);
  EXPECT_EQ(text_at(bytes, 229 + 22, 32), "eight bytes");
  EXPECT_EQ(at<U8>(bytes, 229 + 54), 0x5A);
  EXPECT_EQ(text_at(bytes, 291, 3), "abc");
  // the last point's X and GPS time sit in the last record
  EXPECT_EQ(at<I32>(bytes, 294 + 9 * 34), sample.point.X);
  EXPECT_EQ(at<F64>(bytes, 294 + 9 * 34 + 20), sample.point.gps_time);
}

TEST(LASwriterLAS, WritesLas14CountsAndPatchesTheStartOfTheEvlrs)
{
  Sample sample(6, 10);
  LASheader& header = sample.header;
  add_evlr(header, "first", 7, 100, 0x11);
  add_evlr(header, "second", 8, 5, 0x22);
  header.start_of_first_extended_variable_length_record = 0;
  const U32 offset = header.offset_to_point_data;
  ASSERT_EQ(offset, 375u);

  std::vector<U8> bytes;
  StreamControl control;
  LASwriterLAS writer;
  ASSERT_TRUE(writer.open(new VectorStream(bytes, control), &header));
  sample.write(writer, 10);
  const size_t evlrs_start = offset + 10 * 30;
  EXPECT_EQ(writer.close(), static_cast<I64>(evlrs_start + 160 + 65));

  ASSERT_EQ(bytes.size(), evlrs_start + 160 + 65);
  EXPECT_EQ(at<U8>(bytes, 25), 4);
  EXPECT_EQ(at<U16>(bytes, 94), 375);
  EXPECT_EQ(at<U8>(bytes, 104), 6);
  EXPECT_EQ(at<U32>(bytes, 107), 0u);
  EXPECT_EQ(at<U64>(bytes, 227), 0u);
  EXPECT_EQ(at<U64>(bytes, 235), evlrs_start);
  EXPECT_EQ(at<U32>(bytes, 243), 2u);
  EXPECT_EQ(at<U64>(bytes, 247), 10u);
  EXPECT_EQ(at<U64>(bytes, 255), header.extended_number_of_points_by_return[0]);
  EXPECT_EQ(text_at(bytes, evlrs_start + 2, 16), "first");
  EXPECT_EQ(at<U16>(bytes, evlrs_start + 18), 7);
  EXPECT_EQ(at<U64>(bytes, evlrs_start + 20), 100u);
  EXPECT_EQ(text_at(bytes, evlrs_start + 28, 32), "test record");
  EXPECT_EQ(at<U8>(bytes, evlrs_start + 60 + 99), 0x11);
  EXPECT_EQ(text_at(bytes, evlrs_start + 160 + 2, 16), "second");
  EXPECT_EQ(at<U8>(bytes, evlrs_start + 160 + 64), 0x22);
}

TEST(LASwriterLAS, CloseCorrectsTheAnnouncedPointCount)
{
  struct Case
  {
    U8 type;
    U32 announced;
    U32 written;
    bool patch;
    U32 legacy;    // in the file after close
    U64 extended;  // LAS 1.4 only
    const char* messages;
  };
  const Case cases[] = {
      {1, 12, 10, true, 10, 0, "WARNING: written 10 points but expected 12 points\n"},
      {1, 12, 10, false, 12, 0, "WARNING: written 10 points but expected 12 points\n"},
      {1, 0, 10, true, 10, 0, ""},
      {1, 10, 10, true, 10, 0, ""},
      {6, 12, 10, true, 0, 10, "WARNING: written 10 points but expected 12 points\n"},
      {6, 0, 10, true, 0, 10, ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " announced " << c.announced << " patch " << c.patch);
    Sample sample(c.type, c.written);
    if (c.type < 6)
      sample.header.number_of_point_records = c.announced;
    else
      sample.header.extended_number_of_point_records = c.announced;
    std::vector<U8> bytes;
    StreamControl control;
    LASwriterLAS writer;
    ASSERT_TRUE(writer.open(new VectorStream(bytes, control), &sample.header));
    EXPECT_EQ(writer.point_total, c.announced);
    sample.write(writer, c.written);
    testing::internal::CaptureStderr();
    const I64 size = writer.close(c.patch);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages);
    EXPECT_EQ(size, static_cast<I64>(bytes.size()));
    EXPECT_EQ(at<U32>(bytes, 107), c.legacy);
    if (c.type >= 6)
    {
      EXPECT_EQ(at<U64>(bytes, 247), c.extended);
    }
    EXPECT_EQ(writer.point_total, c.written);
    EXPECT_EQ(writer.points_written, 0);
  }
}

TEST(LASwriterLAS, CountsBeyond32BitsFollowTheVersion)
{
  struct Case
  {
    U8 type;
    U8 minor;
    U32 legacy;
  };
  const Case cases[] = {{1, 2, 4294967295u}, {1, 4, 0u}, {6, 4, 0u}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " LAS 1." << int(c.minor));
    Sample sample(c.type, 3);
    LASheader& header = sample.header;
    if (c.minor == 4 && header.version_minor != 4)
    {
      header.version_minor = 4;
      header.header_size = 375;
      header.offset_to_point_data += 375 - 227;
    }
    std::vector<U8> bytes;
    StreamControl control;
    LASwriterLAS writer;
    ASSERT_TRUE(writer.open(new VectorStream(bytes, control), &header));
    sample.write(writer, 3);
    // as if five billion points had gone through
    writer.points_written = 5000000000LL;
    testing::internal::CaptureStderr();
    writer.close();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(at<U32>(bytes, 107), c.legacy);
    if (c.minor == 4)
    {
      EXPECT_EQ(at<U64>(bytes, 247), 5000000000ull);
    }
  }
}

// A LAS 1.4 file of the point types 6 to 10 counts its points in the 64-bit fields alone: legacy counts
// in the header handed to the writer are written as 0, raw or compressed, on a stream that can seek or
// not. The legacy point types keep them in every version.
TEST(LASwriterLAS, NewPointTypesWriteNoLegacyCounts)
{
  struct Case
  {
    U8 type;
    U8 minor;
    bool legacy_kept;
  };
  const Case cases[] = {{6, 4, false},  {7, 4, false}, {8, 4, false}, {9, 4, false},
                        {10, 4, false}, {1, 4, true},  {1, 2, true},  {3, 2, true}};
  for (const Case& c : cases)
  {
    for (U32 compressor : {0u, 3u})
    {
      for (bool seekable : {true, false})
      {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " LAS 1." << int(c.minor) << " compressor "
                                        << compressor << (seekable ? "" : " unseekable"));
        Sample sample(c.type, 40);
        LASheader& header = sample.header;
        if (c.minor == 4 && header.version_minor != 4)
        {
          header.version_minor = 4;
          header.header_size = 375;
          header.offset_to_point_data += 375 - 227;
        }
        // legacy counts as a file of another maker may carry them
        header.number_of_point_records = 40;
        for (int i = 0; i < 5; i++) header.number_of_points_by_return[i] = 0;
        header.number_of_points_by_return[0] = 40;
        if (c.minor == 4)
        {
          header.extended_number_of_point_records = 40;
          for (U64& by_return : header.extended_number_of_points_by_return) by_return = 0;
        }
        std::vector<U8> bytes;
        StreamControl control;
        control.seekable = seekable;
        LASwriterLAS writer;
        ASSERT_TRUE(writer.open(new VectorStream(bytes, control), &header, compressor));
        sample.write(writer, 40);
        EXPECT_GT(writer.close(), 0);
        const U32 legacy = c.legacy_kept ? 40u : 0u;
        EXPECT_EQ(at<U32>(bytes, 107), legacy);
        EXPECT_EQ(at<U32>(bytes, 111), legacy);
        for (int i = 1; i < 5; i++) EXPECT_EQ(at<U32>(bytes, 111 + 4 * i), 0u) << i;
        if (c.minor == 4)
        {
          EXPECT_EQ(at<U64>(bytes, 247), 40u);
          EXPECT_EQ(at<U64>(bytes, 255), 40u);
        }
      }
    }
  }
}

TEST(LASwriterLAS, UnseekableStreamKeepsTheAnnouncedCountAndSaysSo)
{
  Sample sample(1, 10);
  sample.header.number_of_point_records = 12;
  std::vector<U8> bytes;
  StreamControl control;
  control.seekable = false;
  LASwriterLAS writer;
  ASSERT_TRUE(writer.open(new VectorStream(bytes, control), &sample.header));
  sample.write(writer, 10);
  testing::internal::CaptureStderr();
  const I64 size = writer.close();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: stream not seekable. cannot update header from 12 to 10 points.\n"
            "WARNING: written 10 points but expected 12 points\n");
  EXPECT_EQ(size, static_cast<I64>(bytes.size()));
  EXPECT_EQ(bytes.size(), 227u + 10 * 28);
  EXPECT_EQ(at<U32>(bytes, 107), 12u);
}

// On a stream that cannot seek, the start of the EVLRs is written before the points: it is predicted
// from the count of raw records announced, 0 included. An output that cannot hold them where its
// header says is refused, before its first byte where that is known then, and never passes for complete.
TEST(LASwriterLAS, EvlrsOnAnUnseekableStreamArePredictedOrRefused)
{
  struct Case
  {
    const char* name;
    U32 announced;
    U32 written;
    U32 compressor;
    bool holds_evlrs;  // else the header announces an EVLR it does not hold (read from a pipe)
    const char* open_message;
    const char* close_message;  // after a successful open; empty: the EVLR is in the file
    U64 waveform_start = 0;     // not 0: bit 1 of global_encoding places waveform data there
  };
  const char* const NOT_READ =
      "ERROR: the header announces 1 EVLRs that were not read. they follow the points of an input that cannot "
      "seek: read it from a file to keep them\n";
  const Case cases[] = {
      {"count known", 10, 10, 0, true, "", ""},
      {"no point", 0, 0, 0, true, "", ""},
      {"points beyond a count of 0", 0, 10, 0, true, "",
       "ERROR: stream not seekable. 1 EVLRs would start at 675 instead of 375\n"},
      {"compressed", 10, 10, 3, true,
       "ERROR: stream not seekable and size of point data unknown. cannot write 1 EVLRs\n", nullptr},
      {"EVLR not held", 10, 10, 0, false, NOT_READ, nullptr},
      // the waveform data record, which no output carries over, is not that EVLR: it starts elsewhere
      {"EVLR not held beside waveform data elsewhere", 10, 10, 0, false, NOT_READ, nullptr, 700},
      {"fewer points than announced", 12, 10, 0, true, "",
       "ERROR: stream not seekable. 1 EVLRs would start at 675 instead of 735\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Sample sample(6, c.written);
    sample.header.extended_number_of_point_records = c.announced;
    add_evlr(sample.header, "after", 3, 40, 0x33);
    if (c.waveform_start)
    {
      sample.header.global_encoding |= las_layout::GLOBAL_ENCODING_WAVEFORM_INTERNAL;
      sample.header.start_of_waveform_data_packet_record = c.waveform_start;
      sample.header.start_of_first_extended_variable_length_record = 375 + c.written * 30;
    }
    if (!c.holds_evlrs)
    {
      std::free(sample.header.evlrs[0].data);
      std::free(sample.header.evlrs);
      sample.header.evlrs = nullptr;
    }
    std::vector<U8> bytes;
    StreamControl control;
    control.seekable = false;
    LASwriterLAS writer;
    testing::internal::CaptureStderr();
    const bool opened = writer.open(new VectorStream(bytes, control), &sample.header, c.compressor);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.open_message);
    if (c.close_message == nullptr)
    {
      EXPECT_FALSE(opened);
      EXPECT_TRUE(bytes.empty());
      continue;
    }
    ASSERT_TRUE(opened);
    sample.write(writer, c.written);
    testing::internal::CaptureStderr();
    const I64 size = writer.close();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.close_message);
    if (*c.close_message != 0)
    {
      EXPECT_EQ(size, 0);
      EXPECT_TRUE(writer.has_error());
      continue;
    }
    EXPECT_EQ(at<U64>(bytes, 235), 375u + c.written * 30);
    EXPECT_EQ(at<U32>(bytes, 243), 1u);
    const size_t points_end = 375 + c.written * 30;
    ASSERT_EQ(bytes.size(), points_end + 100);
    EXPECT_EQ(text_at(bytes, points_end + 2, 16), "after");
  }
}

TEST(LASwriterLAS, RefusesHeadersItCannotWriteFaithfully)
{
  struct Case
  {
    const char* name;
    void (*damage)(LASheader&);
    U32 compressor;
    I32 chunk_size;
    const char* messages;
  };
  const Case cases[] = {
      {"header size without user data",
       [](LASheader& h) {
         h.header_size = 229;
         h.offset_to_point_data = 229;
       },
       0, -1, "ERROR: header->header_size is 229 but LAS 1.2 with 0 bytes of user data in header needs 227\n"},
      {"LAS 1.3 with a header size no version has",
       [](LASheader& h) {
         h.version_minor = 3;
         h.header_size = 231;
         h.offset_to_point_data = 231;
       },
       0, -1, "ERROR: header->header_size is 231 but LAS 1.3 with 0 bytes of user data in header needs 235\n"},
      {"offset beyond the records", [](LASheader& h) { h.offset_to_point_data = 300; }, 0, -1,
       "ERROR: header->offset_to_point_data is 300 but header, 0 VLRs and 0 bytes of user data after header need "
       "227\n"},
      {"offset below the header size", [](LASheader& h) { h.offset_to_point_data = 200; }, 0, -1,
       "ERROR: offset to point data 200 is smaller than header size 227\n"},
      {"wrong signature", [](LASheader& h) { std::memcpy(h.file_signature, "LASX", 4); }, 0, -1, SIGNATURE_MESSAGE},
      {"record shorter than its type", [](LASheader& h) { h.point_data_record_length = 20; }, 0, -1,
       "WARNING: point size 20 too small by 8 bytes for point type 1. assuming point_size of 28\n"
       "ERROR: point type 1 of size 20 not supported\n"},
      {"adaptive chunks for a legacy type", [](LASheader&) {}, 2, 0,
       "ERROR: adaptive chunking is depricated for point type 1.\n"
       "       only available for new LAS 1.4 point types 6 or higher.\n"},
      {"LAS 1.4 type without layers",
       [](LASheader& h) {
         h.version_minor = 4;
         h.header_size = 375;
         h.offset_to_point_data = 375;
         h.point_data_format = 6;
         h.point_data_record_length = 30;
       },
       2, -1, "ERROR: point type 6 requires using \"native LAS 1.4 extension\" of Corvex\n"},
      {"unknown compressor", [](LASheader&) {}, 7, -1, "ERROR: point type 1 of size 28 not supported (with Corvex)\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Sample sample(1, 5);
    c.damage(sample.header);
    std::vector<U8> bytes;
    StreamControl control;
    LASwriterLAS writer;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(writer.open(new VectorStream(bytes, control), &sample.header, c.compressor, 0, c.chunk_size));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages);
    EXPECT_TRUE(bytes.empty());
    // a writer whose open failed holds nothing and writes nothing more
    testing::internal::CaptureStderr();
    EXPECT_EQ(writer.close(), 0);
    EXPECT_FALSE(writer.write_point(&sample.point));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }

  LASwriterLAS writer;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(writer.open(static_cast<ByteStreamOut*>(nullptr), nullptr));
  std::vector<U8> bytes;
  StreamControl control;
  EXPECT_FALSE(writer.open(new VectorStream(bytes, control), nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: ByteStreamOut pointer is zero\nERROR: LASheader pointer is zero\n");
}

TEST(LASwriterLAS, WritesWhatTheVersionAllowsAfterAWarning)
{
  struct Case
  {
    const char* name;
    void (*change)(LASheader&);
    size_t offset;  // of the byte checked
    U64 expected;   // its value (one byte, or eight at 227)
    const char* messages;
  };
  const Case cases[] = {
      {"major version 2", [](LASheader& h) { h.version_major = 2; }, 24, 1,
       "WARNING: unknown version 2.2 (should be 1.0 or 1.1 or 1.2 or 1.3 or 1.4)\n"
       "WARNING: header->version_major is 2. writing 1 instead.\n"},
      {"minor version 5",
       [](LASheader& h) {
         h.version_minor = 5;
         h.header_size = 375;
         h.offset_to_point_data = 375;
       },
       25, 4,
       "WARNING: unknown version 1.5 (should be 1.0 or 1.1 or 1.2 or 1.3 or 1.4)\n"
       "WARNING: header->version_minor is 5. writing 4 instead.\n"},
      {"waveform data inside the file",
       [](LASheader& h) {
         h.version_minor = 3;
         h.header_size = 235;
         h.offset_to_point_data = 235;
         h.start_of_waveform_data_packet_record = 1000;
       },
       227, 0, "WARNING: header->start_of_waveform_data_packet_record is 1000. writing 0 instead.\n"},
      // the bit of global_encoding that announces that waveform data is cleared with it
      {"waveform data inside the file announced by global_encoding",
       [](LASheader& h) {
         h.version_minor = 3;
         h.header_size = 235;
         h.offset_to_point_data = 235;
         h.global_encoding = 3;
         h.start_of_waveform_data_packet_record = 1000;
       },
       6, 1,
       "WARNING: waveform data inside the file is not carried over. clearing bit 1 of header->global_encoding and "
       "writing 0 as start_of_waveform_data_packet_record.\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Sample sample(1, 2);
    c.change(sample.header);
    std::vector<U8> bytes;
    StreamControl control;
    LASwriterLAS writer;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(writer.open(new VectorStream(bytes, control), &sample.header));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages);
    sample.write(writer, 2);
    EXPECT_GT(writer.close(), 0);
    if (c.offset == 227)
    {
      EXPECT_EQ(at<U64>(bytes, c.offset), c.expected);
    }
    else
    {
      EXPECT_EQ(at<U8>(bytes, c.offset), c.expected);
    }
  }
}

TEST(LASwriterLAS, NamesTheFieldWhoseWriteFailed)
{
  struct Case
  {
    I64 limit;
    const char* message;
  };
  // a LAS 1.4 header with one VLR of 8 bytes and Corvex layered compression: the VLR at 375, the
  // compressor record at 437
  const Case cases[] = {
      {0, "ERROR: writing header->file_signature\n"},
      {25, "ERROR: writing header->version_minor\n"},
      {94, "ERROR: writing header->header_size\n"},
      {107, "ERROR: writing header->number_of_point_records\n"},
      {115, "ERROR: writing header->number_of_points_by_return[1]\n"},
      {187, "ERROR: writing header->min_x\n"},
      {227, "ERROR: writing start_of_waveform_data_packet_record\n"},
      {243, "ERROR: writing header->number_of_extended_variable_length_records\n"},
      {263, "ERROR: writing header->extended_number_of_points_by_return[1]\n"},
      {375, "ERROR: writing header->vlrs[0].reserved\n"},
      {397, "ERROR: writing header->vlrs[0].description\n"},
      {430, "ERROR: writing 8 bytes of data from header->vlrs[0].data\n"},
      {437, "ERROR: writing reserved 43707\n"},
      {439, "ERROR: writing user_id corvex encoded\n"},
      {459, "ERROR: writing description by corvex of Vantrell (170915)\n"},
      {491, "ERROR: writing compressor 3\n"},
      {503, "ERROR: writing chunk_size 50000\n"},
      {523, "ERROR: writing num_items 1\n"},
      {525, "ERROR: writing type 10 of item 0\n"},
      {529, "ERROR: writing version 3 of item 0\n"},
      {531, "ERROR: writing start of point data\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.message);
    Sample sample(6, 2);
    sample.header.add_vlr("test", 1, 8, payload(8, 1), false, "eight");
    std::vector<U8> bytes;
    StreamControl control;
    control.limit = c.limit;
    LASwriterLAS writer;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(writer.open(new VectorStream(bytes, control), &sample.header, 3, 2, 50000));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
}

TEST(LASwriterLAS, NamesTheEvlrFieldWhoseWriteFailed)
{
  struct Case
  {
    I64 after;  // puts fail beyond this many bytes after the start of the EVLRs
    const char* message;
  };
  // two EVLRs after ten points of type 6: the first with 100 bytes of payload, the second at 160
  const Case cases[] = {
      {0, "ERROR: writing evlrs[0].reserved\n"},
      {2, "ERROR: writing evlrs[0].user_id\n"},
      {18, "ERROR: writing evlrs[0].record_id\n"},
      {20, "ERROR: writing evlrs[0].record_length_after_header\n"},
      {28, "ERROR: writing evlrs[0].description\n"},
      {60, "ERROR: writing 100 bytes of data from evlrs[0].data\n"},
      {160 + 20, "ERROR: writing evlrs[1].record_length_after_header\n"},
      {160 + 60, "ERROR: writing 5 bytes of data from evlrs[1].data\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.message);
    Sample sample(6, 10);
    add_evlr(sample.header, "first", 7, 100, 0x11);
    add_evlr(sample.header, "second", 8, 5, 0x22);
    sample.header.start_of_first_extended_variable_length_record = 0;
    std::vector<U8> bytes;
    StreamControl control;
    control.limit = 375 + 10 * 30 + c.after;
    LASwriterLAS writer;
    ASSERT_TRUE(writer.open(new VectorStream(bytes, control), &sample.header));
    sample.write(writer, 10);
    testing::internal::CaptureStderr();
    EXPECT_EQ(writer.close(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_TRUE(writer.has_error());
  }
}

TEST(LASwriterLAS, FailuresWhileClosingEndInZeroBytes)
{
  struct Case
  {
    const char* name;
    U8 type;
    U32 compressor;
    bool announce_more;  // 12 announced, 10 written: close must patch
    I64 limit;           // puts fail beyond this many bytes
    bool fail_seeks;
    const char* messages;
  };
  const Case cases[] = {
      {"points beyond the end", 1, 0, false, 227 + 5 * 28, false, "ERROR: writing point records\n"},
      // header, compressor record and table offset take 477 bytes, the chunk's raw first point 30 more
      {"chunk beyond the end", 6, 3, false, 520, false, "ERROR: writing last chunk and chunk table\n"},
      // the output failed: nothing is said of the points it holds
      {"patch that cannot seek", 1, 0, true, -1, true, "ERROR: updating header->number_of_point_records\n"},
      {"chunk table patch that cannot seek", 6, 3, false, -1, true, "ERROR: writing last chunk and chunk table\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Sample sample(c.type, 10);
    if (c.announce_more) sample.header.number_of_point_records = 12;
    std::vector<U8> bytes;
    StreamControl control;
    control.limit = c.limit;
    LASwriterLAS writer;
    ASSERT_TRUE(writer.open(new VectorStream(bytes, control), &sample.header, c.compressor, 2, 50000));
    for (size_t i = 0; i < 10; i++)
    {
      fill_point(&sample.point, sample.points[i]);
      writer.write_point(&sample.point);
    }
    control.fail_seeks = c.fail_seeks;
    testing::internal::CaptureStderr();
    EXPECT_EQ(writer.close(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages);
  }
}

// An output the caller removes is closed without a word about its counts and without a patch.
TEST(LASwriterLAS, UnkeptOutputIsClosedWithoutWarning)
{
  Sample sample(1, 10);
  sample.header.number_of_point_records = 12;
  std::vector<U8> bytes;
  StreamControl control;
  LASwriterLAS writer;
  ASSERT_TRUE(writer.open(new VectorStream(bytes, control), &sample.header));
  sample.write(writer, 10);
  testing::internal::CaptureStderr();
  EXPECT_EQ(writer.close_unkept(), static_cast<I64>(bytes.size()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(at<U32>(bytes, 107), 12u);
  EXPECT_EQ(writer.point_total, 10);
}

TEST(LASwriterLAS, FullDiskIsReportedNotCountedAsSuccess)
{
  FILE* probe = std::fopen("/dev/full", "wb");
  if (probe == nullptr) GTEST_SKIP() << "no /dev/full on this machine";
  std::fclose(probe);
  struct Case
  {
    U32 points;
    const char* messages;
  };
  // a few points stay in the stdio buffer until the final flush; many fail while being written
  const Case cases[] = {{10, "ERROR: flushing output failed: No space left on device\n"},
                        {20000, "ERROR: writing point records: No space left on device\n"}};
  for (const Case& c : cases)
  {
    // points written as points, as their raw records one by one, and as all their records at once
    for (const char* way : {"points", "records", "runs"})
    {
      SCOPED_TRACE(testing::Message() << c.points << " " << way);
      const bool as_points = std::strcmp(way, "points") == 0;
      const bool as_run = std::strcmp(way, "runs") == 0;
      Sample sample(1, c.points);
      LASwriterLAS writer;
      ASSERT_TRUE(writer.open("/dev/full", &sample.header));
      if (!as_points)
      {
        ASSERT_TRUE(writer.take_records_of(&sample.point));
      }
      bool all_taken = true;
      const size_t size = sample.point.record_size;
      std::vector<U8> records(c.points * size);
      for (size_t i = 0; i < c.points; i++)
      {
        fill_point(&sample.point, sample.points[i]);
        U8* record = records.data() + i * size;
        sample.point.copy_to(record);
        if (as_run) continue;
        all_taken = (as_points ? writer.write_point(&sample.point) : writer.write_record(record)) && all_taken;
      }
      if (as_run) all_taken = writer.write_records(records.data(), c.points);
      // a write that fails while points still come is refused at once
      EXPECT_EQ(all_taken, c.points == 10);
      testing::internal::CaptureStderr();
      EXPECT_EQ(writer.close(), 0);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages);
    }
  }
}

// A point or record whose write fails is refused and not counted: the count holds the points the
// writer took, given one by one as points, as raw records, or as points whose wave packets an output
// without a waveform file clears.
TEST(LASwriterLAS, PointWhoseWriteFailsIsNotCounted)
{
  const U32 total = 20000;
  for (const char* given : {"points", "records", "points without wave packets"})
  {
    SCOPED_TRACE(given);
    const bool as_points = given[0] == 'p';
    const bool waveforms = std::strcmp(given, "points without wave packets") == 0;
    Sample sample(waveforms ? 4 : 1, total);
    if (waveforms) sample.header.global_encoding |= las_layout::GLOBAL_ENCODING_WAVEFORM_EXTERNAL;
    std::vector<U8> bytes;
    StreamControl control;
    // room for the header and the first points only
    control.limit = 227 + 100 * 28;
    LASwriterLAS writer;
    writer.set_waveforms_left_out(waveforms);
    testing::internal::CaptureStderr();
    const bool opened = writer.open(new VectorStream(bytes, control), &sample.header);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(opened);
    if (!as_points)
    {
      ASSERT_TRUE(writer.take_records_of(&sample.point));
    }
    I64 taken = 0;
    std::vector<U8> record(sample.point.record_size);
    for (U32 i = 0; i < total; i++)
    {
      fill_point(&sample.point, sample.points[i]);
      sample.point.copy_to(record.data());
      if (as_points ? writer.write_point(&sample.point) : writer.write_record(record.data())) taken++;
    }
    // the records fail once their block cannot be written
    EXPECT_LT(taken, static_cast<I64>(total));
    EXPECT_EQ(writer.points_written, taken);
    testing::internal::CaptureStderr();
    EXPECT_EQ(writer.close(), 0);
    testing::internal::GetCapturedStderr();
  }
}

// A header update that meets a full disk tells its cause; the close that follows fails without
// telling it a second time, for raw and for compressed points.
TEST(LASwriterLAS, FullDiskIsToldOnceByUpdateAndClose)
{
  ScratchDirectory folder("las_writer_full_");
  for (U32 compressor : {0u, 3u})
  {
    for (bool from_inventory : {false, true})
    {
      SCOPED_TRACE(testing::Message() << "compressor " << compressor << " inventory " << from_inventory);
      // more points than one chunk, so that a block of them meets the limit before the header update
      Sample sample(1, 60000);
      LASwriterLAS writer;
      FileSizeLimit limit(20000);
      ASSERT_TRUE(writer.open(folder.file("full.las").c_str(), &sample.header, compressor));
      for (size_t i = 0; i < sample.points.size(); i++)
      {
        fill_point(&sample.point, sample.points[i]);
        writer.write_point(&sample.point);
        writer.update_inventory(&sample.point);
      }
      testing::internal::CaptureStderr();
      EXPECT_FALSE(writer.update_header(&sample.header, from_inventory));
      EXPECT_EQ(writer.close(), 0);
      EXPECT_TRUE(writer.has_error());
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: writing point records: File too large\n");
    }
  }
}

TEST(LASwriterLAS, LibrarysOwnRecordsFollowTheHeadersRecords)
{
  struct Case
  {
    bool buffer;
    bool reversible;
    const char* description;
  };
  const Case cases[] = {{true, true, "tile with buffer , reversible"},
                        {false, false, "tile without buffer "},
                        {false, true, "tile without buffer , reversible"}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.description);
    Sample sample(1, 4);
    LASheader& header = sample.header;
    header.vlr_lastiling.reset(new LASvlr_lastiling());
    header.vlr_lastiling->level = 3;
    header.vlr_lastiling->level_index = 9;
    header.vlr_lastiling->implicit_levels = 5;
    header.vlr_lastiling->buffer = c.buffer;
    header.vlr_lastiling->reversible = c.reversible;
    header.vlr_lastiling->min_x = 1.5f;
    header.vlr_lastiling->max_y = 7.25f;
    header.set_lasoriginal();
    header.vlr_lasoriginal->number_of_point_records = 77;
    header.vlr_lasoriginal->number_of_points_by_return[14] = 5;

    std::vector<U8> bytes;
    StreamControl control;
    LASwriterLAS writer;
    ASSERT_TRUE(writer.open(new VectorStream(bytes, control), &header));
    sample.write(writer, 4);
    writer.close();

    EXPECT_EQ(at<U32>(bytes, 100), 2u);
    EXPECT_EQ(at<U32>(bytes, 96), 227u + 312);
    EXPECT_EQ(bytes.size(), 227u + 312 + 4 * 28);
    const size_t tiling = 227;
    EXPECT_EQ(at<U16>(bytes, tiling), 43707);
    EXPECT_EQ(text_at(bytes, tiling + 2, 16), "Vantrell");
    EXPECT_EQ(at<U16>(bytes, tiling + 18), 10);
    EXPECT_EQ(at<U16>(bytes, tiling + 20), 28);
    EXPECT_EQ(text_at(bytes, tiling + 22, 32), c.description);
    EXPECT_EQ(at<U32>(bytes, tiling + 54), 3u);
    EXPECT_EQ(at<U32>(bytes, tiling + 58), 9u);
    EXPECT_EQ(at<U32>(bytes, tiling + 62), 5u | (c.buffer ? 1u << 30 : 0u) | (c.reversible ? 1u << 31 : 0u));
    EXPECT_EQ(at<F32>(bytes, tiling + 66), 1.5f);
    EXPECT_EQ(at<F32>(bytes, tiling + 78), 7.25f);
    const size_t original = tiling + 82;
    EXPECT_EQ(at<U16>(bytes, original + 18), 20);
    EXPECT_EQ(at<U16>(bytes, original + 20), 176);
    EXPECT_EQ(text_at(bytes, original + 22, 32), "counters and bbox of original");
    EXPECT_EQ(at<I64>(bytes, original + 54), 77);
    EXPECT_EQ(at<I64>(bytes, original + 54 + 8 * 15), 5);
    // each minimum before its maximum
    EXPECT_EQ(at<F64>(bytes, original + 54 + 128), header.min_x);
    EXPECT_EQ(at<F64>(bytes, original + 54 + 136), header.max_x);
    EXPECT_EQ(at<F64>(bytes, original + 54 + 168), header.max_z);
  }
}

TEST(LASwriterLAS, CompressorRecordCountsIntoRecordsOffsetAndFormat)
{
  struct Case
  {
    U8 type;
    U32 compressor;
    U16 items;
    U16 written_compressor;
  };
  const Case cases[] = {{3, 2, 3, 2}, {3, 3, 3, 2}, {6, 3, 1, 3}, {10, 3, 3, 3}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " compressor " << c.compressor);
    Sample sample(c.type, 30);
    LASheader& header = sample.header;
    for (int i = 0; i < 3; i++) header.add_vlr("three", static_cast<U16>(i), 2, payload(2, 0), false, nullptr, true);
    const U32 vlrs = header.number_of_variable_length_records;
    const U32 offset = header.offset_to_point_data;
    std::vector<U8> bytes;
    StreamControl control;
    LASwriterLAS writer;
    ASSERT_TRUE(writer.open(new VectorStream(bytes, control), &header, c.compressor, 2, 50000));
    sample.write(writer, 30);
    EXPECT_GT(writer.close(), 0);
    const U32 record_length = 34 + 6 * c.items;
    EXPECT_EQ(at<U32>(bytes, 100), vlrs + 1);
    EXPECT_EQ(at<U32>(bytes, 96), offset + 54 + record_length);
    EXPECT_EQ(at<U8>(bytes, 104), c.type | 128);
    const size_t record = offset;
    EXPECT_EQ(text_at(bytes, record + 2, 16), "corvex encoded");
    EXPECT_EQ(at<U16>(bytes, record + 18), 22204);
    EXPECT_EQ(at<U16>(bytes, record + 20), record_length);
    EXPECT_EQ(at<U16>(bytes, record + 54), c.written_compressor);
    EXPECT_EQ(at<U16>(bytes, record + 54 + 32), c.items);
  }
}

TEST(LASwriterLAS, HeaderUpdatedFromTheInventoryCountsOnlyTheCountedPoints)
{
  struct Case
  {
    bool patch;
    U32 in_file;
    const char* messages;
  };
  const Case cases[] = {{false, 7, "WARNING: written 10 points but expected 7 points\n"},
                        {true, 10, "WARNING: written 10 points but expected 7 points\n"}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.patch);
    Sample sample(1, 10);
    std::vector<U8> bytes;
    StreamControl control;
    LASwriterLAS writer;
    ASSERT_TRUE(writer.open(new VectorStream(bytes, control), &sample.header));
    I32 min_x = 0;
    I32 max_x = 0;
    U32 first_returns = 0;
    for (size_t i = 0; i < 10; i++)
    {
      fill_point(&sample.point, sample.points[i]);
      writer.write_point(&sample.point);
      if (i < 7)
      {
        EXPECT_TRUE(writer.update_inventory(&sample.point));
        if (i == 0 || sample.point.X < min_x) min_x = sample.point.X;
        if (i == 0 || sample.point.X > max_x) max_x = sample.point.X;
        if (sample.point.return_number == 1) first_returns++;
      }
    }
    EXPECT_TRUE(writer.update_header(&sample.header, true));
    EXPECT_EQ(writer.point_total, 7);
    EXPECT_EQ(at<U32>(bytes, 107), 7u);
    EXPECT_EQ(at<U32>(bytes, 111), first_returns);
    EXPECT_EQ(at<F64>(bytes, 179), max_x * 0.01 + sample.header.x_offset);
    EXPECT_EQ(at<F64>(bytes, 187), min_x * 0.01 + sample.header.x_offset);
    testing::internal::CaptureStderr();
    writer.close(c.patch);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages);
    EXPECT_EQ(at<U32>(bytes, 107), c.in_file);
  }
}

TEST(LASwriterLAS, InventoryBeyond32BitsFollowsTheWrittenVersion)
{
  struct Case
  {
    U8 minor;
    const char* messages;
    U32 legacy;
  };
  const Case cases[] = {{2, "WARNING: too many points in LAS 1.2 file. limit is 4294967295.\n", 4294967295u},
                        {4, "", 0u}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(int(c.minor));
    Sample sample(1, 1);
    if (c.minor == 4)
    {
      sample.header.version_minor = 4;
      sample.header.header_size = 375;
      sample.header.offset_to_point_data = 375;
    }
    std::vector<U8> bytes;
    StreamControl control;
    LASwriterLAS writer;
    ASSERT_TRUE(writer.open(new VectorStream(bytes, control), &sample.header));
    sample.write(writer, 1);
    writer.inventory.number_of_point_records = 5000000000LL;
    writer.inventory.number_of_points_by_return[1] = 5000000000LL;
    // the header handed over says LAS 1.4: the file written as 1.2 has no 64-bit fields to fill
    LASheader later(sample.header);
    later.version_minor = 4;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(writer.update_header(&later, true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages);
    EXPECT_EQ(at<U32>(bytes, 107), c.legacy);
    EXPECT_EQ(at<U32>(bytes, 111), c.legacy);
    if (c.minor == 4)
    {
      EXPECT_EQ(at<U64>(bytes, 247), 5000000000ull);
    }
    else
    {
      EXPECT_EQ(at<I32>(bytes, 227), sample.point.X);  // the point data is untouched
    }
    testing::internal::CaptureStderr();
    writer.close(false);
    testing::internal::GetCapturedStderr();
  }
}

TEST(LASwriterLAS, HeaderUpdatedFromAHeaderKeepsTheEvlrsCloseWrites)
{
  Sample sample(6, 10);
  add_evlr(sample.header, "kept", 1, 20, 0x44);
  std::vector<U8> bytes;
  StreamControl control;
  LASwriterLAS writer;
  ASSERT_TRUE(writer.open(new VectorStream(bytes, control), &sample.header));
  sample.write(writer, 10);

  LASheader changed(sample.header);
  changed.extended_number_of_point_records = 10;
  changed.extended_number_of_points_by_return[0] = 6;
  changed.max_x = 1234.5;
  changed.start_of_first_extended_variable_length_record = 99;
  changed.number_of_extended_variable_length_records = 0;
  EXPECT_TRUE(writer.update_header(&changed));
  changed.number_of_extended_variable_length_records = 1;
  EXPECT_EQ(at<F64>(bytes, 179), 1234.5);
  EXPECT_EQ(at<U64>(bytes, 247), 10u);
  EXPECT_EQ(at<U64>(bytes, 255), 6u);
  EXPECT_EQ(at<U32>(bytes, 243), 1u);
  EXPECT_EQ(writer.point_total, 10);

  testing::internal::CaptureStderr();
  writer.close();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(at<U64>(bytes, 235), 375u + 10 * 30);
  EXPECT_EQ(text_at(bytes, 375 + 10 * 30 + 2, 16), "kept");
}

TEST(LASwriterLAS, ExtraBytesDescriptorsAreRewrittenOnlyInPlace)
{
  Sample sample(1, 3, 3);
  LASheader& header = sample.header;
  ASSERT_GT(header.attribute_count, 0);
  const I32 index = header.find_vlr("LASF_Spec", 4);
  ASSERT_GE(index, 0);
  std::vector<U8> bytes;
  StreamControl control;
  LASwriterLAS writer;
  ASSERT_TRUE(writer.open(new VectorStream(bytes, control), &header));
  sample.write(writer, 3);
  // where the payload lies: after the header and the VLRs before it
  size_t payload_start = 227 + 54;
  for (I32 i = 0; i < index; i++) payload_start += 54 + header.vlrs[i].record_length_after_header;

  header.attributes[0].set_max(99.0);
  header.update_extra_bytes_vlr(true);
  EXPECT_TRUE(writer.update_header(&header, false, true));
  EXPECT_EQ(
      std::memcmp(bytes.data() + payload_start, header.vlrs[index].data, header.vlrs[index].record_length_after_header),
      0);

  header.add_attribute(LASattribute(LASattribute::U8_TYPE, "one more"));
  header.update_extra_bytes_vlr(true);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(writer.update_header(&header, false, true));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: extra bytes VLR has 576 bytes of payload instead of the 384 bytes written. cannot update.\n");

  header.remove_vlr("LASF_Spec", 4);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(writer.update_header(&header, false, true));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: could not find extra bytes VLR for update\n");
  testing::internal::CaptureStderr();
  writer.close();
  testing::internal::GetCapturedStderr();
}

TEST(LASwriterLAS, UpdateHeaderNeedsAHeaderAndASeekableStream)
{
  Sample sample(1, 2);
  LASwriterLAS closed;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(closed.update_header(nullptr));
  EXPECT_FALSE(closed.update_header(&sample.header));
  std::vector<U8> bytes;
  StreamControl control;
  control.seekable = false;
  LASwriterLAS piped;
  ASSERT_TRUE(piped.open(new VectorStream(bytes, control), &sample.header));
  EXPECT_FALSE(piped.update_header(&sample.header, true));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: header pointer is zero\nERROR: stream pointer is zero\n"
            "WARNING: stream not seekable. cannot update header.\n");
  sample.write(piped, 2);
}

TEST(LASwriterLAS, NullOutputCountsWhatTheFileWouldHold)
{
  struct Case
  {
    U32 announced;
    I64 patch_bytes;  // each header patch counts as if it were appended
  };
  const Case cases[] = {{10, 0}, {12, 4}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.announced);
    Sample sample(1, 10);
    sample.header.number_of_point_records = c.announced;
    std::vector<U8> bytes;
    StreamControl control;
    LASwriterLAS to_memory;
    LASwriterLAS to_nil;
    ASSERT_TRUE(to_memory.open(new VectorStream(bytes, control), &sample.header));
    ASSERT_TRUE(to_nil.open(&sample.header));
    for (size_t i = 0; i < 10; i++)
    {
      fill_point(&sample.point, sample.points[i]);
      to_memory.write_point(&sample.point);
      to_nil.write_point(&sample.point);
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(to_memory.close(), static_cast<I64>(bytes.size()));
    EXPECT_EQ(to_nil.close(), static_cast<I64>(bytes.size()) + c.patch_bytes);
    testing::internal::GetCapturedStderr();
  }
}

TEST(LASwriterLAS, PointOfAnotherLayoutIsRefusedOnce)
{
  Sample sample(1, 2);
  std::vector<U8> bytes;
  StreamControl control;
  LASwriterLAS writer;
  ASSERT_TRUE(writer.open(new VectorStream(bytes, control), &sample.header));
  LASpoint other;
  ASSERT_TRUE(other.init(&sample.header, 3, 34));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(writer.write_point(&other));
  EXPECT_FALSE(writer.write_point(&other));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: point with 3 items of 34 bytes does not match the 2 items of 28 bytes written\n");
  testing::internal::CaptureStderr();
  writer.close();
  testing::internal::GetCapturedStderr();
}

TEST(LASwriterLAS, EveryDestinationReceivesTheSameBytes)
{
  ScratchDirectory scratch("laswriterlas_");
  const std::string& directory = scratch.name();
  const std::string by_name = directory + "/by_name.las";
  const std::string by_file = directory + "/by_file.las";

  Sample sample(3, 25);
  sample.header.number_of_point_records = 30;  // every destination patches the count to 25
  std::vector<U8> expected;
  StreamControl control;
  LASwriterLAS to_memory;
  ASSERT_TRUE(to_memory.open(new VectorStream(expected, control), &sample.header));
  LASwriterLAS to_name;
  ASSERT_TRUE(to_name.open(by_name.c_str(), &sample.header, 0, 0, -1, 4096));
  FILE* file = std::fopen(by_file.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  LASwriterLAS to_file;
  ASSERT_TRUE(to_file.open(file, &sample.header));
  std::ostringstream text;
  LASwriterLAS to_ostream;
  ASSERT_TRUE(to_ostream.open(text, &sample.header));
  {
    // a writer deleted without close closes itself and patches the count
    LASwriterLAS unclosed;
    ASSERT_TRUE(unclosed.open((directory + "/unclosed.las").c_str(), &sample.header));
    for (LASwriter* writer : std::vector<LASwriter*>{&to_memory, &to_name, &to_file, &to_ostream, &unclosed})
    {
      sample.write(*writer, 25);
    }
    testing::internal::CaptureStderr();
  }
  for (LASwriter* writer : std::vector<LASwriter*>{&to_memory, &to_name, &to_file, &to_ostream})
  {
    EXPECT_EQ(writer->close(), static_cast<I64>(expected.size()));
  }
  testing::internal::GetCapturedStderr();
  std::fclose(file);
  ASSERT_EQ(at<U32>(expected, 107), 25u);

  EXPECT_EQ(file_bytes(by_name), expected);
  EXPECT_EQ(file_bytes(by_file), expected);
  EXPECT_EQ(file_bytes(directory + "/unclosed.las"), expected);
  const std::string streamed = text.str();
  EXPECT_EQ(std::vector<U8>(streamed.begin(), streamed.end()), expected);
}

// A standard output that does not stand at its first byte (bytes an earlier command wrote before it, or
// a second output sent after a first into one file) cannot have the positions the writer stores
// patched as the file's: it is written as into a pipe, so that its own bytes, cut out of the file,
// are those a pipe receives. What a pipe cannot take is refused the same way.
TEST(LASwriterLAS, OutputBehindEarlierBytesIsWrittenAsIntoAPipe)
{
  struct Case
  {
    const char* name;
    U8 point_type;
    U32 compressor;
    bool evlr;
    const char* open_message;  // of the output behind earlier bytes
  };
  const Case cases[] = {
      {"pcz", 1, 2, false, ""},
      {"LAS 1.4 with an EVLR", 6, 0, true, ""},
      {"layered pcz", 7, 3, false, ""},
      {"layered pcz with an EVLR", 7, 3, true,
       "ERROR: stream not seekable and size of point data unknown. cannot write 1 EVLRs\n"},
  };
  ScratchDirectory scratch("laswriterlas_");
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Sample sample(c.point_type, 120);
    if (c.evlr) add_evlr(sample.header, "after", 3, 40, 0x33);
    // what a file receives at its first byte, and what a pipe receives
    std::vector<U8> at_start;
    std::vector<U8> piped;
    for (const bool seekable : {true, false})
    {
      StreamControl control;
      control.seekable = seekable;
      LASwriterLAS writer;
      testing::internal::CaptureStderr();
      const bool opened =
          writer.open(new VectorStream(seekable ? at_start : piped, control), &sample.header, c.compressor, 2, 50);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), seekable ? "" : c.open_message);
      if (!opened) continue;
      sample.write(writer, 120);
      EXPECT_GT(writer.close(), 0);
    }
    ASSERT_FALSE(at_start.empty());

    // some bytes, then one output, then another into the same file
    const std::string name = scratch.name() + "/joined.out";
    FILE* file = std::fopen(name.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite("JUNK", 1, 4, file), 4u);
    std::vector<std::string> messages;
    for (int output = 0; output < 2; output++)
    {
      LASwriterLAS writer;
      testing::internal::CaptureStderr();
      const bool opened = writer.open(file, &sample.header, c.compressor, 2, 50);
      messages.push_back(testing::internal::GetCapturedStderr());
      if (!opened) continue;
      sample.write(writer, 120);
      EXPECT_EQ(writer.close(), static_cast<I64>(piped.size()));
    }
    std::fclose(file);
    EXPECT_EQ(messages, std::vector<std::string>(2, c.open_message));
    std::vector<U8> expected = {'J', 'U', 'N', 'K'};
    if (!piped.empty())
    {
      for (int output = 0; output < 2; output++) expected.insert(expected.end(), piped.begin(), piped.end());
    }
    EXPECT_EQ(file_bytes(name), expected);

    // an output at the first byte of its file is patched in place as before
    FILE* fresh = std::fopen(name.c_str(), "wb");
    ASSERT_NE(fresh, nullptr);
    LASwriterLAS writer;
    ASSERT_TRUE(writer.open(fresh, &sample.header, c.compressor, 2, 50));
    sample.write(writer, 120);
    EXPECT_EQ(writer.close(), static_cast<I64>(at_start.size()));
    std::fclose(fresh);
    EXPECT_EQ(file_bytes(name), at_start);
  }
}

TEST(LASwriterLAS, RefileContinuesInAnotherFile)
{
  ScratchDirectory scratch("laswriterlas_");
  const std::string& directory = scratch.name();
  const std::string first = directory + "/first.las";
  const std::string second = directory + "/second.las";

  Sample sample(1, 5);
  LASwriterLAS writer;
  EXPECT_FALSE(writer.refile(stdout));  // not open
  ASSERT_TRUE(writer.open(first.c_str(), &sample.header));
  EXPECT_FALSE(writer.refile(nullptr));
  sample.write(writer, 3);
  FILE* next = std::fopen(second.c_str(), "wb");
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(writer.refile(next));
  sample.write(writer, 2);
  EXPECT_GT(writer.close(), 0);  // closes the second file too

  struct stat info;
  ASSERT_EQ(stat(first.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 227 + 3 * 28);
  ASSERT_EQ(stat(second.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 2 * 28);

  // only a writer on a FILE it wrapped can change files
  std::vector<U8> bytes;
  StreamControl control;
  LASwriterLAS to_memory;
  ASSERT_TRUE(to_memory.open(new VectorStream(bytes, control), &sample.header));
  EXPECT_FALSE(to_memory.refile(stdout));
  sample.write(to_memory, 5);
}

// A writer that counts the points it writes holds, whenever its inventory is completed, what
// update_inventory of every point written so far gives: on both sides of the first and the second
// block of raw records, for records gathered raw and as images of points for a worker to pack (LAS
// 1.4 points beside a second worker), for compressed points, for the null output and a stream that
// takes each record at once, and for records handed over as they are between points. A refused point
// is not counted, and the bytes are those of a writer that does not count.
TEST(LASwriterLAS, CountsThePointsItWritesAsUpdateInventoryWould)
{
  enum class Destination
  {
    FILE,
    NIL,
    STREAM
  };
  struct Case
  {
    const char* name;
    U8 type;
    U32 compressor;
    unsigned workers;
    Destination destination;
    bool records;  // every seventh point goes as a point, the others as records in runs
  };
  const Case cases[] = {{"raw", 1, 0, 0, Destination::FILE, false},
                        {"raw written behind", 1, 0, 2, Destination::FILE, false},
                        {"records and points", 1, 0, 2, Destination::FILE, true},
                        {"LAS 1.4 points as images", 6, 0, 2, Destination::FILE, false},
                        {"LAS 1.4 records", 7, 0, 2, Destination::FILE, true},
                        {"compressed", 1, 2, 0, Destination::FILE, false},
                        {"compressed LAS 1.4", 7, 3, 2, Destination::FILE, false},
                        {"null output", 1, 0, 0, Destination::NIL, false},
                        {"null output records", 3, 0, 0, Destination::NIL, true},
                        {"stream", 3, 0, 0, Destination::STREAM, false}};
  const U32 count = 10000;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    CoderThreads threads(c.workers);
    ScratchDirectory folder("las_writer_count_");
    Sample sample(c.type, count);
    const size_t size = sample.point.record_size;
    std::vector<U8> records(count * size);
    for (U32 i = 0; i < count; i++)
    {
      fill_point(&sample.point, sample.points[i]);
      sample.point.copy_to(&records[i * size]);
    }
    LASpoint other;
    ASSERT_TRUE(other.init(&sample.header, c.type == 3 ? 1 : 3, c.type == 3 ? 28 : 34));
    std::vector<U8> streamed[2];
    StreamControl control;
    I64 bytes[2] = {0, 0};
    for (int counting = 0; counting < 2; counting++)
    {
      LASwriterLAS writer;
      const std::string name = folder.file(counting ? "counting.las" : "plain.las");
      bool opened = false;
      switch (c.destination)
      {
      case Destination::FILE: opened = writer.open(name.c_str(), &sample.header, c.compressor); break;
      case Destination::NIL: opened = writer.open(&sample.header, c.compressor); break;
      case Destination::STREAM:
        opened = writer.open(new VectorStream(streamed[counting], control), &sample.header, c.compressor);
        break;
      }
      ASSERT_TRUE(opened);
      if (counting) writer.count_points_written();
      if (c.records)
      {
        ASSERT_TRUE(writer.take_records_of(&sample.point));
      }
      LASinventory expected;
      U32 written = 0;
      // writes the points up to `end`, and compares the completed inventory with theirs
      const auto write_up_to = [&](U32 end) {
        U32 unwritten = written;
        for (; written < end; written++)
        {
          fill_point(&sample.point, sample.points[written]);
          expected.add(&sample.point);
          if (c.records && written % 7 != 3) continue;
          if (c.records)
          {
            EXPECT_TRUE(writer.write_records(&records[unwritten * size], written - unwritten));
          }
          EXPECT_TRUE(writer.write_point(&sample.point));
          unwritten = written + 1;
        }
        if (c.records)
        {
          EXPECT_TRUE(writer.write_records(&records[unwritten * size], written - unwritten));
        }
        if (!counting) return;
        SCOPED_TRACE(written);
        writer.complete_inventory();
        expect_same_inventory(writer.inventory, expected);
      };
      // raw records go to the stream in blocks of 128 KiB
      const U32 block = (1u << 17) / static_cast<U32>(size);
      for (U32 end : {1u, block - 1, block, block + 1, 2 * block, 2 * block + 1, count - 1}) write_up_to(end);
      testing::internal::CaptureStderr();
      EXPECT_FALSE(writer.write_point(&other));
      EXPECT_NE(testing::internal::GetCapturedStderr(), "");
      write_up_to(count);
      bytes[counting] = writer.close();
      EXPECT_GT(bytes[counting], 0);
      if (counting)
      {
        expect_same_inventory(writer.inventory, expected);
      }
    }
    EXPECT_EQ(bytes[1], bytes[0]);
    if (c.destination == Destination::FILE)
    {
      EXPECT_EQ(file_bytes(folder.file("counting.las")), file_bytes(folder.file("plain.las")));
    }
    EXPECT_EQ(streamed[1], streamed[0]);
  }
}
