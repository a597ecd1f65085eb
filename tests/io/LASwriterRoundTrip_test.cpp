/*
 * Point files are written with LASwriterLAS, read back with LASreaderLAS and compared with what
 * went in, both raw and compressed. A Sample supplies a header and generated points; round_trip
 * writes it, closes the writer, then hands the header and each point read to the two expect_same
 * functions. copy_file takes another path, passing stored records from reader to writer without
 * decoding most of them, and its output must equal a copy made point by point. A failed check
 * inside a helper does not end the test that called it, so callers look at HasFailure or at the
 * returned size before they go on.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "io/LASreaderLAS.hpp"
#include "io/LASreaderLASrescale.hpp"
#include "io/LASwriterLAS.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "tests/support/coder_threads_scope.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/point_cloud_generator.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

// LAS 1.0 to 1.2 share the 227-byte header, LAS 1.3 adds 8 bytes for the start of the waveform
// data, and LAS 1.4 extends it to 375.
U16 fixed_header_size(U8 minor) { return minor >= 4 ? 375 : (minor == 3 ? 235 : 227); }

// The bytes count up from first and wrap at 256, so a shifted or truncated record shows in a
// comparison: first 7 with length 33 gives 7 to 39. The block comes from malloc and is not freed
// here; the caller puts the pointer into a header record.
U8* payload(U32 length, U8 first)
{
  U8* data = static_cast<U8*>(std::malloc(length));
  for (U32 i = 0; i < length; i++) data[i] = static_cast<U8>(first + i);
  return data;
}

// Appends one record by growing the header's array in place. The array must be null or come from
// the malloc family, since realloc is used on it; with null, the first call simply allocates.
void add_evlr(LASheader& header, const char* user_id, U16 record_id, U32 length)
{
  const U32 n = header.number_of_extended_variable_length_records;
  header.evlrs = static_cast<LASevlr*>(std::realloc(header.evlrs, sizeof(LASevlr) * (n + 1)));
  LASevlr& evlr = header.evlrs[n];
  // realloc leaves the new element uninitialised. Zeroing it gives the fields not set below, such
  // as reserved, a defined value, which expect_same_header later compares.
  std::memset(&evlr, 0, sizeof(evlr));
  // strncpy fills the rest of the field with zeros, but adds no terminator when the text takes the
  // full width. That is why these fields are compared through text() and not as C strings.
  std::strncpy(evlr.user_id, user_id, 16);
  evlr.record_id = record_id;
  evlr.record_length_after_header = length;
  std::strncpy(evlr.description, "round trip record", 32);
  evlr.data = payload(length, 7);
  // The count goes up last, once the element is complete.
  header.number_of_extended_variable_length_records = n + 1;
}

// Generated points of a point type with a header written as LAS 1.minor: every field varied,
// a VLR of its own, user data after the records, and in LAS 1.4 an EVLR.
struct Sample
{
  LASheader header;
  // Kept after writing, because the expected points are rebuilt from here when the file is read
  // back.
  std::vector<GeneratedPoint> points;

  // Builds the header for the version the generator chose and then converts it to the requested
  // one, so a point type can also be paired with a version that does not define it, such as type 6
  // in LAS 1.0.
  Sample(U8 type, U8 minor, U16 extra_bytes, U32 count)
  {
    GeneratorOptions options;
    options.point_type = type;
    options.point_count = count;
    options.extra_bytes = extra_bytes;
    // The minor version stays below 7, so each pair of type and version has its own seed: type 3
    // in LAS 1.2 gives 101 + 21 + 2 = 124.
    options.seed = 101 + type * 7 + minor;
    options.noise_points = 3;
    points = generate_point_cloud(options);
    EXPECT_TRUE(fill_header(&header, options, points));
    // This must come before header_size is overwritten, as it subtracts the old size. Going from a
    // 375-byte to a 227-byte header moves the point data 148 bytes forward in the file and keeps
    // whatever lies between header and points.
    header.offset_to_point_data = header.offset_to_point_data - header.header_size + fixed_header_size(minor);
    header.header_size = fixed_header_size(minor);
    header.version_minor = minor;
    header.file_source_ID = 4711;
    header.project_ID_GUID_data_1 = 0x01020304;
    header.project_ID_GUID_data_4[7] = 9;
    // Versions before 1.4 have no extended counts in the file, so a header that carries only those
    // would announce no points. The legacy fields hold five returns; counts for higher returns are
    // dropped here.
    if (minor < 4 && header.number_of_point_records == 0)
    {
      header.number_of_point_records = static_cast<U32>(header.extended_number_of_point_records);
      for (int i = 0; i < 5; i++)
        header.number_of_points_by_return[i] = static_cast<U32>(header.extended_number_of_points_by_return[i]);
    }
    header.add_vlr("roundtrip", 77, 13, payload(13, 1), false, "thirteen bytes");
    // The length of 5 leaves out the string's terminating zero, so the data must be compared by
    // size and not as a C string.
    EXPECT_TRUE(header.set_user_data_after_header(reinterpret_cast<const U8*>("after"), 5));
    // Tests that check the file size count this record as 60 bytes of record header plus these 33
    // bytes of data.
    if (minor == 4) add_evlr(header, "roundtrip", 78, 33);
  }
};

// strnlen stops at the field's width, so a field without a terminator is not read past its end,
// and bytes behind a terminator do not count as a difference.
std::string text(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

// the header as a LAS 1.4 file states its extended counts
U64 extended_count(const LASheader& h)
{
  // A nonzero legacy count wins. A sample announcing 60 points only in the legacy field is
  // therefore expected to come back with 60 in the extended field as well.
  return h.number_of_point_records ? h.number_of_point_records : h.extended_number_of_point_records;
}

// Compares what the reader reports with what the writer was given. The checks on counts and
// lengths are ASSERTs, which leave this function at once, because the loops and memcmp calls after
// them would otherwise run past the shorter side.
void expect_same_header(const LASheader& read, const LASheader& written)
{
  EXPECT_EQ(std::memcmp(read.file_signature, "LASF", 4), 0);
  EXPECT_EQ(read.file_source_ID, written.file_source_ID);
  EXPECT_EQ(read.global_encoding, written.global_encoding);
  EXPECT_EQ(read.project_ID_GUID_data_1, written.project_ID_GUID_data_1);
  EXPECT_EQ(read.project_ID_GUID_data_2, written.project_ID_GUID_data_2);
  EXPECT_EQ(read.project_ID_GUID_data_3, written.project_ID_GUID_data_3);
  EXPECT_EQ(std::memcmp(read.project_ID_GUID_data_4, written.project_ID_GUID_data_4, 8), 0);
  EXPECT_EQ(read.version_major, 1);
  EXPECT_EQ(read.version_minor, written.version_minor);
  EXPECT_EQ(text(read.system_identifier, 32), text(written.system_identifier, 32));
  EXPECT_EQ(text(read.generating_software, 32), text(written.generating_software, 32));
  EXPECT_EQ(read.file_creation_day, written.file_creation_day);
  EXPECT_EQ(read.file_creation_year, written.file_creation_year);
  EXPECT_EQ(read.header_size, written.header_size);
  // This holds for compressed files too: the reader has to report the offset without the
  // compressor record that the writer puts in front of the points.
  EXPECT_EQ(read.offset_to_point_data, written.offset_to_point_data);
  EXPECT_EQ(read.point_data_format, written.point_data_format);
  EXPECT_EQ(read.point_data_record_length, written.point_data_record_length);
  EXPECT_EQ(read.number_of_point_records, written.number_of_point_records);
  for (int i = 0; i < 5; i++)
  {
    EXPECT_EQ(read.number_of_points_by_return[i], written.number_of_points_by_return[i]) << i;
  }
  EXPECT_EQ(read.x_scale_factor, written.x_scale_factor);
  EXPECT_EQ(read.y_scale_factor, written.y_scale_factor);
  EXPECT_EQ(read.z_scale_factor, written.z_scale_factor);
  EXPECT_EQ(read.x_offset, written.x_offset);
  EXPECT_EQ(read.y_offset, written.y_offset);
  EXPECT_EQ(read.z_offset, written.z_offset);
  EXPECT_EQ(read.max_x, written.max_x);
  EXPECT_EQ(read.min_x, written.min_x);
  EXPECT_EQ(read.max_y, written.max_y);
  EXPECT_EQ(read.min_y, written.min_y);
  EXPECT_EQ(read.max_z, written.max_z);
  EXPECT_EQ(read.min_z, written.min_z);
  // Older versions store neither the extended counts nor extended records, so there is nothing in
  // the file to compare them with.
  if (written.version_minor >= 4)
  {
    EXPECT_EQ(read.extended_number_of_point_records, extended_count(written));
    for (int i = 0; i < 15; i++)
    {
      // The same rule as in extended_count, applied to each return: the first five take a nonzero
      // legacy count, while returns 6 to 15 exist only in the extended array.
      const U64 expected = (i < 5 && written.number_of_points_by_return[i])
                               ? written.number_of_points_by_return[i]
                               : written.extended_number_of_points_by_return[i];
      EXPECT_EQ(read.extended_number_of_points_by_return[i], expected) << i;
    }
    ASSERT_EQ(read.number_of_extended_variable_length_records, written.number_of_extended_variable_length_records);
    for (U32 i = 0; i < written.number_of_extended_variable_length_records; i++)
    {
      const LASevlr& a = read.evlrs[i];
      const LASevlr& b = written.evlrs[i];
      EXPECT_EQ(a.reserved, b.reserved);
      EXPECT_EQ(text(a.user_id, 16), text(b.user_id, 16));
      EXPECT_EQ(a.record_id, b.record_id);
      ASSERT_EQ(a.record_length_after_header, b.record_length_after_header);
      EXPECT_EQ(text(a.description, 32), text(b.description, 32));
      EXPECT_EQ(std::memcmp(a.data, b.data, b.record_length_after_header), 0);
    }
  }
  ASSERT_EQ(read.number_of_variable_length_records, written.number_of_variable_length_records);
  for (U32 i = 0; i < written.number_of_variable_length_records; i++)
  {
    const LASvlr& a = read.vlrs[i];
    const LASvlr& b = written.vlrs[i];
    EXPECT_EQ(a.reserved, b.reserved) << i;
    EXPECT_EQ(text(a.user_id, 16), text(b.user_id, 16)) << i;
    EXPECT_EQ(a.record_id, b.record_id) << i;
    ASSERT_EQ(a.record_length_after_header, b.record_length_after_header) << i;
    EXPECT_EQ(text(a.description, 32), text(b.description, 32)) << i;
    // An empty record has no bytes to compare, and memcmp must not be given a null pointer even
    // for length zero.
    if (b.record_length_after_header)
    {
      EXPECT_EQ(std::memcmp(a.data, b.data, b.record_length_after_header), 0) << i;
    }
  }
  ASSERT_EQ(read.user_data_after_header_size, written.user_data_after_header_size);
  EXPECT_EQ(
      std::memcmp(read.user_data_after_header, written.user_data_after_header, written.user_data_after_header_size), 0);
  ASSERT_EQ(read.attribute_count, written.attribute_count);
  for (I32 i = 0; i < written.attribute_count; i++)
  {
    // Attributes are compared as whole structs, so bytes in name or description fields behind a
    // terminator have to survive as well.
    EXPECT_EQ(std::memcmp(&read.attributes[i], &written.attributes[i], sizeof(LASattribute)), 0) << i;
  }
}

// The layout flags of the expected point decide which optional fields are compared, so a field
// that the point type does not store is left alone.
void expect_same_point(const LASpoint& read, const LASpoint& written)
{
  EXPECT_EQ(read.X, written.X);
  EXPECT_EQ(read.Y, written.Y);
  EXPECT_EQ(read.Z, written.Z);
  EXPECT_EQ(read.intensity, written.intensity);
  EXPECT_EQ(read.return_number, written.return_number);
  EXPECT_EQ(read.number_of_returns, written.number_of_returns);
  EXPECT_EQ(read.scan_direction_flag, written.scan_direction_flag);
  EXPECT_EQ(read.edge_of_flight_line, written.edge_of_flight_line);
  EXPECT_EQ(read.classification, written.classification);
  EXPECT_EQ(read.synthetic_flag, written.synthetic_flag);
  EXPECT_EQ(read.keypoint_flag, written.keypoint_flag);
  EXPECT_EQ(read.withheld_flag, written.withheld_flag);
  EXPECT_EQ(read.user_data, written.user_data);
  EXPECT_EQ(read.point_source_ID, written.point_source_ID);
  // The extended layout has its own wider fields for returns, classification and scan angle.
  // scan_angle_rank is compared only for the legacy layout, where it is the stored value.
  if (written.extended_layout)
  {
    EXPECT_EQ(read.extended_scan_angle, written.extended_scan_angle);
    EXPECT_EQ(read.extended_scanner_channel, written.extended_scanner_channel);
    EXPECT_EQ(read.extended_classification_flags, written.extended_classification_flags);
    EXPECT_EQ(read.extended_classification, written.extended_classification);
    EXPECT_EQ(read.extended_return_number, written.extended_return_number);
    EXPECT_EQ(read.extended_number_of_returns, written.extended_number_of_returns);
  }
  else
  {
    EXPECT_EQ(read.scan_angle_rank, written.scan_angle_rank);
  }
  if (written.has_gps_time)
  {
    // Exact equality is intended, without a tolerance: the time is stored as a double and has to
    // come back unchanged, compressed or not.
    EXPECT_EQ(read.gps_time, written.gps_time);
  }
  if (written.has_rgb)
  {
    // The fourth element of rgb is the near infrared channel and is looked at only when the point
    // type has one.
    for (int i = 0; i < (written.has_nir ? 4 : 3); i++)
    {
      EXPECT_EQ(read.rgb[i], written.rgb[i]) << i;
    }
  }
  if (written.has_wavepacket)
  {
    EXPECT_EQ(std::memcmp(&read.wavepacket, &written.wavepacket, sizeof(LASwavepacket)), 0);
  }
  ASSERT_EQ(read.extra_byte_count, written.extra_byte_count);
  if (written.extra_byte_count)
  {
    EXPECT_EQ(std::memcmp(read.extra_bytes, written.extra_bytes, written.extra_byte_count), 0);
  }
}

// Writes the sample to a file (compressor 0 raw, else Corvex), reads it back and compares
// every header field, record, attribute and point. Returns the file's size.
long round_trip(const Sample& sample, const std::string& file_name, U32 compressor, I32 chunk_size, U32 chunk_every = 0)
{
  // One point serves twice: it is filled from each generated point for writing, and filled again
  // from the same source as the expected value while reading.
  LASpoint point;
  EXPECT_TRUE(init_point(&point, &sample.header));
  {
    LASwriterLAS writer;
    EXPECT_TRUE(writer.open(file_name.c_str(), &sample.header, compressor, 2, chunk_size));
    for (size_t i = 0; i < sample.points.size(); i++)
    {
      fill_point(&point, sample.points[i]);
      EXPECT_TRUE(writer.write_point(&point));
      // Closes a chunk after each group of chunk_every points. With 90 points and 25 that happens
      // after 25, 50 and 75, and the last 15 are left for close() to finish. Zero turns it off.
      if (chunk_every && (i + 1) % chunk_every == 0)
      {
        EXPECT_TRUE(writer.chunk());
      }
    }
    EXPECT_GT(writer.close(), 0);
  }
  LASreaderLAS reader;
  EXPECT_TRUE(reader.open(file_name.c_str()));
  expect_same_header(reader.header, sample.header);
  EXPECT_EQ(reader.get_format(), compressor ? 2 : 1);
  EXPECT_EQ(reader.point_total, static_cast<I64>(sample.points.size()));
  for (size_t i = 0; i < sample.points.size(); i++)
  {
    SCOPED_TRACE(testing::Message() << "point " << i);
    EXPECT_TRUE(reader.read_point());
    fill_point(&point, sample.points[i]);
    expect_same_point(reader.point, point);
    // Stops at the first difference instead of reporting it again for each later point. HasFailure
    // also sees failures from earlier in the same test, such as one in the header, and the -1
    // makes a caller's check for a positive size fail.
    if (testing::Test::HasFailure()) return -1;
  }
  // One read beyond the last point has to fail, which shows that the reader stops at the announced
  // count and does not run on into data behind the points.
  EXPECT_FALSE(reader.read_point());
  reader.close();
  struct stat info;
  EXPECT_EQ(stat(file_name.c_str(), &info), 0);
  return static_cast<long>(info.st_size);
}

// How copy_file moves the points: as points, as the records handed out one by one, or as all the
// records waiting at once.
enum class CopyWay
{
  POINTS,
  RECORDS,
  RUNS
};

// Copies a file point by point; handing out records, every `every`-th point of the file is read
// into the point and written as a point, as a caller does with the few points it looks at closely,
// and the other records are written as they are. Returns how many records were handed out.
U64 copy_file(const std::string& from, const std::string& to, CopyWay way, U32 every = 97)
{
  LASreaderLAS reader;
  EXPECT_TRUE(reader.open(from.c_str()));
  LASwriterLAS writer;
  EXPECT_TRUE(writer.open(to.c_str(), &reader.header));
  // Both sides have to agree before records may pass undecoded: the reader to hand them out, the
  // writer to accept the layout of the reader's own point.
  if (way != CopyWay::POINTS)
  {
    EXPECT_TRUE(reader.hand_out_records());
    EXPECT_TRUE(writer.take_records_of(&reader.point));
  }
  const size_t size = reader.point.record_size;
  U64 records = 0;
  for (;;)
  {
    if (way == CopyWay::RUNS)
    {
      const U8* run = nullptr;
      const U32 count = reader.read_records(&run);
      if (count > 0)
      {
        records += count;
        // points_read already includes this run, so subtracting count gives the file index of its
        // first record. If it stands at 200 after a run of 100, first is 100, and i = 93 is point
        // 194 = 2 * 97, one that goes through the point.
        const I64 first = reader.points_read - count;
        U32 unwritten = 0;
        for (U32 i = 0; i < count; i++)
        {
          if ((first + i + 1) % every) continue;
          // The records waiting in front of the chosen one must go out before it, or the order in
          // the file would change. The count is zero when the chosen record is the first of the
          // run, and the call still has to succeed.
          EXPECT_TRUE(writer.write_records(run + unwritten * size, i - unwritten));
          reader.record_to_point(run + i * size);
          EXPECT_TRUE(writer.write_point(&reader.point));
          unwritten = i + 1;
        }
        // Writes what follows the last chosen record, or the whole run if none was chosen. Nothing
        // may be held back, as the next read can replace the run.
        EXPECT_TRUE(writer.write_records(run + unwritten * size, count - unwritten));
        EXPECT_EQ(writer.points_written, reader.points_read);
        continue;
      }
    }
    // Null means that no record is on hand, not that the file has ended. Control then falls to
    // read_point, as it does after an empty run, and only a failure there ends the loop.
    const U8* record = way == CopyWay::RECORDS ? reader.read_record() : nullptr;
    if (record)
    {
      records++;
      // points_read counts the record just handed out, so the 97th record gives remainder 0 and
      // takes the path through the point, the same choice as in the runs branch.
      if (reader.points_read % every)
      {
        EXPECT_TRUE(writer.write_record(record));
        continue;
      }
      reader.record_to_point(record);
    }
    else if (!reader.read_point())
    {
      break;
    }
    EXPECT_TRUE(writer.write_point(&reader.point));
  }
  // read_point returns false both at the end and on an error. This check and the count below tell
  // a complete copy from one that broke off.
  EXPECT_FALSE(reader.has_error());
  EXPECT_EQ(writer.points_written, reader.point_total);
  EXPECT_GT(writer.close(), 0);
  return records;
}

}  // namespace

TEST(LASwriterRoundTrip, RecordsHandedOutAndTakenAsTheyAreCopyAFileAsItsPointsDo)
{
  ScratchDirectory scratch("laswriter_roundtrip_");
  // points in many blocks, read ahead and written behind by workers where they are allowed
  const U32 count = 70001;
  // Two legacy and two LAS 1.4 types, with and without extra bytes, so that both the layout and
  // the record size vary.
  const struct
  {
    U8 type;
    U16 extra_bytes;
  } layouts[] = {{1, 0}, {3, 2}, {6, 0}, {7, 2}};
  for (const auto& layout : layouts)
  {
    const Sample sample(layout.type, generator_version_minor(layout.type), layout.extra_bytes, count);
    const std::string input = scratch.file("input_" + std::to_string(layout.type) + ".las");
    {
      LASpoint point;
      ASSERT_TRUE(init_point(&point, &sample.header));
      LASwriterLAS writer;
      ASSERT_TRUE(writer.open(input.c_str(), &sample.header));
      for (const GeneratedPoint& generated : sample.points)
      {
        fill_point(&point, generated);
        ASSERT_TRUE(writer.write_point(&point));
      }
      ASSERT_GT(writer.close(), 0);
    }
    // The same copies are repeated with different thread settings, and each has to yield the same
    // bytes whichever way the points move.
    for (unsigned threads : {0u, 1u, 2u, 3u, 7u})
    {
      SCOPED_TRACE(testing::Message() << "type " << int(layout.type) << ", threads " << threads);
      CoderThreads use(threads);
      const std::string as_points = scratch.file("points.las");
      EXPECT_EQ(copy_file(input, as_points, CopyWay::POINTS), 0u);
      const std::vector<U8> expected = file_bytes(as_points);
      EXPECT_FALSE(expected.empty());
      for (const CopyWay way : {CopyWay::RECORDS, CopyWay::RUNS})
      {
        SCOPED_TRACE(way == CopyWay::RUNS ? "runs" : "records");
        const std::string as_records = scratch.file("records.las");
        const U64 records = copy_file(input, as_records, way);
        // Some records may still come through read_point, so the full count is not required. More
        // than 63000 of the 70001 have to be handed out, or the test would pass while barely using
        // the record path.
        EXPECT_GT(records, count * 9ull / 10);
        // The comparison sits inside EXPECT_TRUE, so a mismatch reports a plain false instead of
        // printing two files of 70001 points.
        EXPECT_TRUE(file_bytes(as_records) == expected);
      }
    }
  }
}

TEST(LASwriterRoundTrip, RecordsGoAsTheyAreOnlyWhereNothingChangesThem)
{
  ScratchDirectory scratch("laswriter_roundtrip_");
  const Sample sample(1, 2, 0, 50);
  const std::string raw = scratch.file("raw.las");
  const std::string compressed = scratch.file("compressed.pcz");
  // These calls both create the two input files and check that they are sound before the refusals
  // below are tested on them.
  ASSERT_GT(round_trip(sample, raw, 0, -1), 0);
  ASSERT_GT(round_trip(sample, compressed, 3, 20), 0);
  {
    LASreaderLAS reader;
    ASSERT_TRUE(reader.open(raw.c_str()));
    EXPECT_TRUE(reader.hand_out_records());
  }
  {
    // compressed points, points rescaled as they are read, and points of an area are never handed out
    LASreaderLAS from_compressed;
    ASSERT_TRUE(from_compressed.open(compressed.c_str()));
    EXPECT_FALSE(from_compressed.hand_out_records());
    LASreaderLASrescale rescaled(0.001, 0.001, 0.001);
    ASSERT_TRUE(rescaled.open(raw.c_str()));
    EXPECT_FALSE(rescaled.hand_out_records());
    LASreaderLAS inside;
    ASSERT_TRUE(inside.open(raw.c_str()));
    // The limits are wide enough that points still pass, as the read_point below must succeed. The
    // filter alone is reason to refuse, since a record handed out untouched would skip the test of
    // its position.
    ASSERT_TRUE(inside.inside_rectangle(0.0, 0.0, 1e9, 1e9));
    EXPECT_FALSE(inside.hand_out_records());
    // a record handed out by none of them: the points come as points
    for (LASreaderLAS* reader : {static_cast<LASreaderLAS*>(&from_compressed), static_cast<LASreaderLAS*>(&inside)})
    {
      EXPECT_TRUE(reader->read_point());
      EXPECT_EQ(reader->read_record(), nullptr);
    }
  }
  // records are taken only by a raw writer of the point's own items
  LASpoint point;
  ASSERT_TRUE(init_point(&point, &sample.header));
  LASwriterLAS compressing;
  ASSERT_TRUE(compressing.open(scratch.file("out.pcz").c_str(), &sample.header, 3, 2, 20));
  EXPECT_FALSE(compressing.take_records_of(&point));
  compressing.close();
  const Sample other(3, 2, 0, 10);
  LASpoint other_point;
  ASSERT_TRUE(init_point(&other_point, &other.header));
  LASwriterLAS raw_writer;
  ASSERT_TRUE(raw_writer.open(scratch.file("out.las").c_str(), &sample.header));
  // Type 3 has colours that the type 1 file has no room for, so its records are refused. The next
  // line shows that a refusal does not keep the writer from accepting a matching point afterwards.
  EXPECT_FALSE(raw_writer.take_records_of(&other_point));
  EXPECT_TRUE(raw_writer.take_records_of(&point));
  raw_writer.close();
}

TEST(LASwriterRoundTrip, RawRecordsOfEveryVersionAndPointType)
{
  ScratchDirectory scratch("laswriter_roundtrip_");
  for (U8 minor = 0; minor <= 4; minor++)
  {
    for (U8 type = 0; type <= 10; type++)
    {
      for (U16 extra_bytes : {0, 5})
      {
        SCOPED_TRACE(testing::Message() << "LAS 1." << int(minor) << " type " << int(type) << " extra " << extra_bytes);
        const Sample sample(type, minor, extra_bytes, 60);
        const std::string name = scratch.file("raw_" + std::to_string(minor) + "_" + std::to_string(type) + "_" +
                                              std::to_string(extra_bytes) + ".las");
        const long size = round_trip(sample, name, 0, -1);
        const LASheader& h = sample.header;
        // Raw records have a fixed length, so the size follows exactly. Type 1 with 5 extra bytes
        // takes 28 + 5 = 33 bytes a point, or 1980 bytes for the 60 points behind the offset.
        long expected = h.offset_to_point_data + 60L * h.point_data_record_length;
        if (minor == 4) expected += 60 + 33;
        EXPECT_EQ(size, expected);
        // Ends the test at the first failing combination. round_trip would return early for the
        // later ones anyway, because the failure stays set.
        if (HasFailure()) return;
      }
    }
  }
}

TEST(LASwriterRoundTrip, CompressedRecordsOfEveryPointType)
{
  ScratchDirectory scratch("laswriter_roundtrip_");
  for (U8 type = 0; type <= 10; type++)
  {
    // LAS 1.4 point types are coded in layers; legacy types ask for layers too and get chunks
    const U16 compressor = 3;
    // Each type is written in the version the generator pairs it with; the mixed pairs are left to
    // the raw test.
    const U8 minor = generator_version_minor(type);
    for (U16 extra_bytes : {0, 5})
    {
      SCOPED_TRACE(testing::Message() << "type " << int(type) << " extra " << extra_bytes);
      const Sample sample(type, minor, extra_bytes, 250);
      const std::string name = scratch.file("pcz_" + std::to_string(type) + "_" + std::to_string(extra_bytes) + ".pcz");
      // chunks of 100 points: two full chunks and a short one
      EXPECT_GT(round_trip(sample, name, compressor, 100), 0);
      if (HasFailure()) return;
    }
  }
}

// A LAS 1.3 file whose header holds only the fields of LAS 1.2 is read (with the reader's warning)
// and written with the header LAS 1.3 needs: 8 bytes more for the start of the waveform data (0),
// the user data inside the header after them, the offset to the point data moved by as much, the
// points unchanged. The file written reads without a warning.
TEST(LASwriterRoundTrip, AHeaderShorterThanItsVersionNeedsIsWrittenWithTheFieldsItLacks)
{
  ScratchDirectory scratch("laswriter_roundtrip_");
  const U32 total = 150;
  for (U32 user_data : {0u, 3u})
  {
    // a LAS 1.2 file with its version byte turned into 1.3
    Sample sample(1, 2, 0, total);
    if (user_data)
    {
      ASSERT_TRUE(sample.header.set_user_data_in_header(reinterpret_cast<const U8*>("abc"), user_data));
    }
    const std::string short_name = scratch.file("short.las");
    round_trip(sample, short_name, 0, -1);
    std::vector<U8> bytes = file_bytes(short_name);
    // Offset 25 is the minor version: 4 bytes of signature, 2 of source ID, 2 of global encoding
    // and 16 of GUID come first, then the major version at 24.
    bytes[25] = 3;
    ASSERT_TRUE(write_bytes(short_name, bytes));
    // The order matters for the warning: the raw pass opens the short file first and sees the
    // message, the compressed pass opens the same file again and must see none.
    for (U32 compressor : {0u, 2u})
    {
      SCOPED_TRACE(testing::Message() << user_data << " bytes of user data in the header, compressor " << compressor);
      LASreaderLAS input;
      testing::internal::CaptureStderr();
      ASSERT_TRUE(input.open(short_name.c_str()));
      // said once for the file, however often it is read
      EXPECT_EQ(testing::internal::GetCapturedStderr(),
                compressor ? std::string()
                           : "WARNING: for LAS 1.3 header_size should at least be 235 but it is only " +
                                 std::to_string(227 + user_data) + "\n");
      ASSERT_EQ(input.header.header_size, 227 + user_data);
      const std::string name = scratch.file(compressor ? "written.pcz" : "written.las");
      std::vector<std::vector<U8>> records;
      {
        LASwriterLAS writer;
        ASSERT_TRUE(writer.open(name.c_str(), &input.header, compressor, 2, 50));
        while (input.read_point())
        {
          EXPECT_TRUE(writer.write_point(&input.point));
          // Keeps each point as its plain record bytes, so that points read back from a raw and
          // from a compressed file can be compared in the same way.
          records.emplace_back(input.point.record_size);
          input.point.copy_to(records.back().data());
        }
        EXPECT_GT(writer.close(), 0);
      }
      ASSERT_EQ(records.size(), total);
      const std::vector<U8> written = file_bytes(name);
      ASSERT_GT(written.size(), 235u);
      // Starts at 1 so that the zero checked below can only come from the file.
      U64 waveform_start = 1;
      std::memcpy(&waveform_start, &written[227], 8);
      EXPECT_EQ(waveform_start, 0u);
      // User data belongs behind the 8 new bytes: at 235 to 237 for the three letters, where the
      // input had it at 227. Without user data both strings are empty.
      EXPECT_EQ(std::string(written.begin() + 235, written.begin() + 235 + user_data), std::string("abc", user_data));

      LASreaderLAS output;
      testing::internal::CaptureStderr();
      ASSERT_TRUE(output.open(name.c_str()));
      U32 read = 0;
      while (output.read_point())
      {
        std::vector<U8> record(output.point.record_size);
        output.point.copy_to(record.data());
        // An ASSERT, because a surplus point would index past the end of records on the next line.
        ASSERT_LT(read, total);
        EXPECT_EQ(record, records[read]) << "point " << read;
        read++;
      }
      // The capture spans both opening and reading, so a warning raised while points are decoded
      // would fail here too.
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
      EXPECT_EQ(read, total);
      EXPECT_FALSE(output.has_error());
      EXPECT_EQ(output.header.version_minor, 3);
      EXPECT_EQ(output.header.header_size, 235 + user_data);
      EXPECT_EQ(output.header.user_data_in_header_size, user_data);
      EXPECT_EQ(output.header.offset_to_point_data, input.header.offset_to_point_data + 8);
      EXPECT_EQ(output.header.number_of_variable_length_records, input.header.number_of_variable_length_records);
    }
  }
}

TEST(LASwriterRoundTrip, VariableChunksClosedOnRequest)
{
  ScratchDirectory scratch("laswriter_roundtrip_");
  for (U8 type : {6, 8, 10})
  {
    SCOPED_TRACE(int(type));
    const Sample sample(type, 4, 0, 90);
    // A chunk size of 0 leaves the boundaries to the caller, and round_trip then calls chunk()
    // after each 25 points: three chunks of 25 and a last one of 15.
    EXPECT_GT(round_trip(sample, scratch.file("variable_" + std::to_string(type) + ".pcz"), 3, 0, 25), 0);
  }
}

TEST(LASwriterRoundTrip, LibrarysOwnRecordsComeBackAsHeaderMembers)
{
  ScratchDirectory scratch("laswriter_roundtrip_");
  Sample sample(3, 2, 0, 20);
  sample.header.vlr_lastiling.reset(new LASvlr_lastiling());
  sample.header.vlr_lastiling->level = 2;
  sample.header.vlr_lastiling->level_index = 3;
  sample.header.vlr_lastiling->implicit_levels = 1;
  sample.header.vlr_lastiling->buffer = 1;
  sample.header.vlr_lastiling->max_x = 10.5f;
  sample.header.set_lasoriginal();
  const long size = round_trip(sample, scratch.file("own.las"), 0, -1);
  // The two records add 312 bytes that the sample's own offset does not include. The header check
  // in round_trip still expects the sample's offset and record count, so the reader has to take
  // these records out of both. Each type 3 point takes 34 bytes.
  EXPECT_EQ(size, static_cast<long>(sample.header.offset_to_point_data) + 312 + 20 * 34);

  LASreaderLAS reader;
  ASSERT_TRUE(reader.open(scratch.file("own.las").c_str()));
  ASSERT_TRUE(reader.header.vlr_lastiling);
  EXPECT_EQ(reader.header.vlr_lastiling->level, 2u);
  EXPECT_EQ(reader.header.vlr_lastiling->level_index, 3u);
  EXPECT_EQ(reader.header.vlr_lastiling->implicit_levels, 1u);
  EXPECT_EQ(reader.header.vlr_lastiling->buffer, 1u);
  // reversible was not set above, so it has to come back as the zero it started with.
  EXPECT_EQ(reader.header.vlr_lastiling->reversible, 0u);
  EXPECT_EQ(reader.header.vlr_lastiling->max_x, 10.5f);
  ASSERT_TRUE(reader.header.vlr_lasoriginal);
  EXPECT_EQ(
      std::memcmp(reader.header.vlr_lasoriginal.get(), sample.header.vlr_lasoriginal.get(), sizeof(LASvlr_lasoriginal)),
      0);
}

TEST(LASwriterRoundTrip, CompressedFileRewrittenRawAndBack)
{
  ScratchDirectory scratch("laswriter_roundtrip_");
  // One legacy type and one LAS 1.4 type, so the rewrite starts once from a chunked and once from
  // a layered file.
  for (U8 type : {1, 7})
  {
    SCOPED_TRACE(int(type));
    const Sample sample(type, generator_version_minor(type), 2, 120);
    const std::string compressed = scratch.file("first_" + std::to_string(type) + ".pcz");
    ASSERT_GT(round_trip(sample, compressed, 3, 50), 0);

    // the header read from the compressed file carries its compressor record; written raw, the
    // record is left out and the points are stored as plain records
    const std::string raw = scratch.file("second_" + std::to_string(type) + ".las");
    LASreaderLAS reader;
    ASSERT_TRUE(reader.open(compressed.c_str()));
    ASSERT_TRUE(reader.header.corvex);
    {
      LASwriterLAS writer;
      ASSERT_TRUE(writer.open(raw.c_str(), &reader.header));
      while (reader.read_point()) EXPECT_TRUE(writer.write_point(&reader.point));
      // close() returns the size of the whole file. Type 7 is written as LAS 1.4 and adds the
      // extended record of 60 + 33 bytes; type 1 has none.
      EXPECT_EQ(writer.close(),
                static_cast<I64>(sample.header.offset_to_point_data + 120 * sample.header.point_data_record_length +
                                 (type >= 6 ? 60 + 33 : 0)));
    }
    reader.close();

    LASreaderLAS again;
    ASSERT_TRUE(again.open(raw.c_str()));
    EXPECT_FALSE(again.header.corvex);
    EXPECT_EQ(again.get_format(), 1);
    // The comparison is with the original sample and not with the compressed file's header, so a
    // loss in either of the two passes would show.
    expect_same_header(again.header, sample.header);
    LASpoint point;
    ASSERT_TRUE(init_point(&point, &sample.header));
    for (const GeneratedPoint& generated : sample.points)
    {
      ASSERT_TRUE(again.read_point());
      fill_point(&point, generated);
      expect_same_point(again.point, point);
    }
    // The raw file must end after the 120 points, although for type 7 the extended record still
    // follows them.
    EXPECT_FALSE(again.read_point());
  }
}
