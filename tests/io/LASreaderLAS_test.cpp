// The LAS reader: every version and point type from a file, a pipe or a stream, its records, seeks,
// peeks, user data, descriptors, areas of interest and the caller's open failures.
#include "tests/io/lasreader_test_support.hpp"

// Builds point clouds in memory, turns them into the bytes of a LAS file, changes some of those
// bytes where a case needs it, and reads the result back through a LASreaderLAS. The bytes reach
// the reader by file name, pipe, istream or in-memory byte stream, and what comes out is compared
// with the fixture's header and with the record bytes expected for its points. A test opens before
// it reads or seeks, and captures stderr around calls whose messages are part of the expected
// result. The tests share no state: each builds its own fixture and readers.
TEST(LASreaderLAS, ReadsEveryVersionAndPointTypeFromFile)
{
  struct Case
  {
    U8 point_type;
    U16 extra_bytes;
    I32 version_minor;  // -1: the version the point type needs
  };
  // The last two rows put the legacy point type 1 into LAS 1.3 and 1.4 files. The 1.4 row takes
  // type 1 through the EVLR checks below, which types 0 to 5 at their default versions do not
  // reach.
  const Case cases[] = {{0, 0, 0},  {1, 0, 1},  {1, 3, -1}, {2, 0, -1}, {3, 5, -1},  {4, 0, -1}, {5, 2, -1},
                        {6, 0, -1}, {7, 4, -1}, {8, 0, -1}, {9, 0, -1}, {10, 6, -1}, {1, 0, 3},  {1, 2, 4}};
  std::string without_coder;
  for (const Case& c : cases)
  {
    for (bool compressed : {false, true})
    {
      const std::string label = "type " + std::to_string(c.point_type) + (compressed ? " compressed" : " raw");
      std::unique_ptr<Sample> sample = make_sample(c.point_type, 150, compressed, c.extra_bytes, c.version_minor);
      // Empty bytes mean that the layout could not be written. Its label is collected and the loop
      // goes on, so the remaining layouts are still checked, and the test ends as skipped with the
      // list instead of passing silently.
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
        // Index 299 is the last of the 300 payload bytes, so a payload that lost its tail shows up
        // here even when its announced length is right.
        EXPECT_EQ(reader.header.evlrs[1].data[299], 'e');
        ASSERT_NE(reader.header.vlr_geo_ogc_wkt, nullptr) << label;
        // The text GEOGCS["WGS 84"] is exactly 16 characters long; the length is given so that the
        // comparison does not depend on what follows it.
        EXPECT_EQ(std::string(reader.header.vlr_geo_ogc_wkt, 16), "GEOGCS[\"WGS 84\"]");
      }
      reader.close();
    }
  }
  // the point writer of this build cannot compress every layout yet
  if (!without_coder.empty()) GTEST_SKIP() << "no point coder for:" << without_coder;
}

// Checks reader and writer against each other instead of against the fixture's own file builder.
// The header gets a projection record, tiling and original-file records and, from LAS 1.4 on, an
// EVLR; after the round trip all of them have to come back along with the 90 points.
TEST(LASreaderLAS, ReadsWhatTheLASwriterWrote)
{
  struct Case
  {
    U8 point_type;
    U16 extra_bytes;
    U32 compressor;
  };
  // Compressor 0 writes raw points, which must read back as format 1. Compressors 2 and 3 must
  // both read back as format 2; the rows use 2 with the legacy types and 3 with types 6 and 8.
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
    // The record describes the header's own cloud, and the checks after reading expect its 90
    // points and its min_y. It therefore has to be set after make_fixture_cloud has filled the
    // header.
    header.set_lasoriginal();
    if (header.version_minor >= 4) add_evlr(header, "own evlr", 9, "payload of an evlr");

    ScratchFile file("lasreaderlas_test_", "points.las", std::vector<U8>{});
    {
      // The writer lives in a block of its own, so it is closed and destroyed before the reader
      // opens the same file.
      LASwriterLAS writer;
      ASSERT_TRUE(writer.open(file.name.c_str(), &header, c.compressor, 2, 30)) << label;
      LASpoint point;
      ASSERT_TRUE(init_point(&point, &header));
      for (const GeneratedPoint& source : cloud.points)
      {
        // One LASpoint is set up for the header's layout once and refilled for each source point;
        // init_point has to come first because the record layout depends on the header.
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

// Reads the same bytes once through a pipe, which cannot go back or jump ahead, and once through a
// string stream, which can seek. Points must be identical both ways; the difference lies in when
// the EVLRs can be reached.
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
      // Declared after the pipe source, the reader is destroyed before it, so the FILE it reads
      // from is still there while it cleans up.
      LASreaderLAS reader;
      // Opening and reading are captured separately: the EVLR warning belongs to opening, and
      // reading on through the points and EVLRs must add no message of its own.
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
      // Byte 235 holds this field in the LAS 1.4 header. The shorter header of the type 3 file
      // ends before it, so there the bytes are not looked at and 0 is expected.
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

// The compressor record is an affair of the file, not of the caller: the reader parses it into
// header.corvex, takes it off the record list, and adjusts the count and the point offset as if it
// had not been there.
TEST(LASreaderLAS, CompressorRecordLeavesTheRecordList)
{
  std::unique_ptr<Sample> sample = make_sample(8, 60, true);
  const U32 items = sample->corvex->num_items;
  ASSERT_FALSE(sample->file.bytes.empty());
  LASreaderLAS reader;
  // The stream is created with new and handed over to the reader; the test does not delete it. The
  // fixture's bytes stay alive for as long as the reader uses them.
  ByteStreamInArrayLE* stream = new ByteStreamInArrayLE();
  stream->setBuffer(sample->file.bytes.data(), static_cast<I64>(sample->file.bytes.size()));
  ASSERT_TRUE(reader.open(stream));
  EXPECT_EQ(reader.get_stream(), stream);
  EXPECT_EQ(reader.header.number_of_variable_length_records, 1u);
  EXPECT_EQ(reader.get_format(), 2);
  EXPECT_EQ(reader.header.find_vlr("corvex encoded", 22204), -1);
  // The removed record took 54 bytes of record header, 34 bytes of fixed payload and 6 bytes per
  // item. With 2 items that makes 54 + 34 + 12 = 100 bytes by which the offset shrinks.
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
  // The first setup works out the items of a type 1 record, whose 28 bytes are the 20 of type 0
  // and 8 of GPS time, into an array that the caller must delete. The second loads them into
  // corvex, which is still used after the array is gone.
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
  // 0x43 is bit 6 plus type 3. Clearing both upper bits instead of bit 7 alone would give 3 here.
  // The records in the file are still those of type 1, so the test stops at the header and reads
  // no point.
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
    // With chunks of 40 the targets hit different places: 57 lies inside the second chunk, 3 is a
    // step back into the first, 99 is the last point, in a chunk only half full, 40 is the first
    // point of a chunk, and 0 is the start.
    for (I64 target : {57, 3, 99, 40, 0})
    {
      ASSERT_TRUE(reader.seek(target)) << target;
      // A seek sets the counter to the target, not to the number of points handed out so far; the
      // read that follows then moves it on by one.
      EXPECT_EQ(reader.points_read, target);
      ASSERT_TRUE(reader.read_point());
      record.assign(reader.point.record_size, 0);
      reader.point.copy_to(record.data());
      EXPECT_EQ(record, sample->expected[target]) << "point " << target << (compressed ? " compressed" : " raw");
    }
    EXPECT_FALSE(reader.seek(100));
    EXPECT_FALSE(reader.seek(-1));
    // The last target was 0 and one point was read after it, so the counter stands at 1. The two
    // refused seeks, one past the last index 99 and one negative, must leave it there.
    EXPECT_EQ(reader.points_read, 1);
    // after the last point and a seek back the points come again
    while (reader.read_point())
    {}
    // Reaching the end is not final: a seek back makes the whole sequence readable again.
    ASSERT_TRUE(reader.seek(0));
    EXPECT_TRUE(reads_all(reader, sample->expected));
  }
}

TEST(LASreaderLAS, PeekReadsTheHeaderAndTheRecordsBeforeThePointsOnly)
{
  std::unique_ptr<Sample> sample = make_sample(7, 25, true);
  ScratchFile file("lasreaderlas_test_", "points.las", sample->file.bytes);
  LASreaderLAS reader;
  // The third argument asks for the peek. The point count and records are then known, but reading
  // and seeking both fail, even to point 0 of a file that has 25.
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
  // The same reader object is reused on purpose: nothing of the peek may survive close and keep
  // the points out of reach.
  ASSERT_TRUE(reader.open(file.name.c_str()));
  EXPECT_TRUE(reads_all(reader, sample->expected));
}

TEST(LASreaderLAS, UserDataInsideAndAfterTheHeader)
{
  FixtureCloud cloud = make_fixture_cloud(0, 10);
  LASheader& header = *cloud.header;
  const U8 inside[] = {0xA1, 0xA2};
  std::vector<U8> after(71);
  // The bytes count upwards, so a block read from a shifted position differs from what was
  // written.
  for (size_t i = 0; i < after.size(); i++) after[i] = static_cast<U8>(i);
  ASSERT_TRUE(header.set_user_data_in_header(inside, 2));
  ASSERT_TRUE(header.set_user_data_after_header(after.data(), 71));
  LasFixture file = write_las_file(header, cloud.points);
  // The LAS 1.2 header of 227 bytes, 2 user bytes inside it and 71 after it make 300, where the
  // points start. The same sum gives the header size of 229 checked below.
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
  // The tiling payload is laid out by hand: level at byte 0, level_index at 4, a packed word at 8
  // and four floats from 12 to 27. In the word the low bits carry 5 implicit levels and bit 30 the
  // buffer flag; reversible stays 0.
  U8 tiling[28] = {};
  const U32 level = 3, level_index = 17, word = 5u | (1u << 30);
  const F32 bounds[4] = {10.0f, 20.0f, 30.0f, 40.0f};
  std::memcpy(tiling, &level, 4);
  std::memcpy(tiling + 4, &level_index, 4);
  std::memcpy(tiling + 8, &word, 4);
  std::memcpy(tiling + 12, bounds, 16);
  // The count sits at byte 0 and the six bounds at 128 to 175, the end of the payload. The bytes
  // between are left zero, and the test does not look at them.
  U8 original[176] = {};
  const I64 original_count = 1234;
  const F64 original_bounds[6] = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0};  // min x, max x, min y, max y, min z, max z
  std::memcpy(original, &original_count, 8);
  std::memcpy(original + 128, original_bounds, 48);
  U8* tiling_payload = static_cast<U8*>(std::malloc(28));
  std::memcpy(tiling_payload, tiling, 28);
  U8* original_payload = static_cast<U8*>(std::malloc(176));
  std::memcpy(original_payload, original, 176);
  // Of these five records, ids 10, 20 and 1500 must disappear from the list, while 2500 and the
  // lascompatible record stay, which leaves two. The payloads come from malloc and are left to the
  // header once added.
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
  // Each record taken out frees its 54-byte header and its payload: 82 + 230 + 57 = 369 bytes in
  // all.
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

// Faulty records must not keep a file from opening. Each case expects the exact warnings, a view
// that is set or left null, and the record still in the list.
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
  // The length is passed because the text contains zero bytes; without it the string would end at
  // the first of them.
  const std::string keys_v2("\x02\x00\x01\x00\x00\x00\x00\x00", 8);
  const std::string keys_ok(
      "\x01\x00\x01\x00\x00\x00\x01\x00"
      "\x00\x04\x00\x00\x01\x00\x01\x00",
      16);
  std::string descriptor(26, '\0');
  descriptor[0] = 12;  // bits per sample; samples and spacing stay zero
  // keys_ok is an 8-byte directory head announcing one key, plus one 8-byte entry. Cut to 12 bytes
  // it falls short of the announced 16, and "abcd" is shorter than the head alone; neither gets a
  // view. A second copy or a wrong version only warns, and the view is still set.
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
      // Both copies have to reach the file for the duplicate warnings to appear; the count at the
      // end of the loop confirms that the reader keeps both.
      cloud.header->add_vlr(c.user_id, c.record_id, static_cast<U16>(c.payload.size()), data, false, nullptr, true);
    }
    LasFixture file = write_las_file(*cloud.header, cloud.points);
    ByteStreamInArrayLE* stream = new ByteStreamInArrayLE();
    stream->setBuffer(file.bytes.data(), static_cast<I64>(file.bytes.size()));
    LASreaderLAS reader;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(stream)) << label;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages) << label;
    // Stays false for the record ids not listed below, whose rows expect no view.
    bool view = false;
    if (c.record_id == 34735) view = reader.header.vlr_geo_keys != nullptr;
    if (c.record_id == 34736) view = reader.header.vlr_geo_double_params != nullptr;
    if (c.record_id == 0) view = reader.header.vlr_classification != nullptr;
    // Descriptor records are indexed by their id minus 99, so id 101 is slot 2, the number named
    // in the warnings. The array itself can be null, so it is tested before the slot.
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
  // The first attribute takes 2 of the 4 extra bytes, so the second starts at byte 2.
  EXPECT_EQ(reader.header.get_attribute_start(1), 2);
  EXPECT_EQ(reader.point.extra_byte_count, 4);
  // The point refers to the reader's own header for its attributes, not to a copy.
  EXPECT_EQ(reader.point.attributer, &reader.header);
  EXPECT_TRUE(reads_all(reader, sample->expected));
}

TEST(LASreaderLAS, AreaOfInterestOnAFile)
{
  std::unique_ptr<Sample> sample = make_sample(1, 400, false);
  const LASheader& written = *sample->cloud.header;
  // the middle of the box, with bounds between centimetre steps so that no generated point lies on them
  auto between_steps = [](F64 value) { return std::floor(value * 100.0) / 100.0 + 0.005; };
  // The bounds are fractions of the box moved to half a centimetre: 12.347 becomes 12.34 + 0.005 =
  // 12.345. That way rounding of stored coordinates cannot push a point across an edge.
  const F64 width = written.max_x - written.min_x, height = written.max_y - written.min_y;
  const F64 min_x = between_steps(written.min_x + 0.25 * width), max_x = between_steps(written.min_x + 0.6 * width);
  const F64 min_y = between_steps(written.min_y + 0.3 * height), max_y = between_steps(written.min_y + 0.8 * height);
  int inside = 0;
  for (const GeneratedPoint& p : sample->cloud.points)
    inside += (min_x <= p.x && p.x < max_x && min_y <= p.y && p.y < max_y);
  // The area must hold some points but not the whole cloud; otherwise a reader that filters
  // nothing, or delivers nothing, could pass.
  ASSERT_GT(inside, 0);
  ASSERT_LT(inside, 400);

  ScratchFile file("lasreaderlas_test_", "points.las", sample->file.bytes);
  LASreaderLAS reader;
  ASSERT_TRUE(reader.open(file.name.c_str()));
  // The area is set after opening, because it also replaces the bounds in the header that opening
  // has just read.
  reader.inside_rectangle(min_x, min_y, max_x, max_y);
  EXPECT_EQ(reader.header.min_x, min_x);
  EXPECT_EQ(reader.header.max_y, max_y);
  int delivered = 0;
  // Fewer points than the file holds come back, and this must not be reported as a file that ended
  // early.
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
  // The tile starts 100 units beyond the largest x and is 50 wide, so it cannot touch the box of
  // the points.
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
  // The last argument selects the fields to decompress; 0 asks for none beyond those that are
  // decoded regardless.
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
  // Not 0 but fewer than 80 is demanded, since a skipped field can still match the source by
  // coincidence. A reader that ignored the selection would match all 80.
  EXPECT_LT(same_rgb, 80);
  EXPECT_LT(same_intensity, 80);
}

TEST(LASreaderLAS, OpenFailuresOfTheCaller)
{
  LASreaderLAS reader;
  struct Case
  {
    // The call is wrapped so that it runs inside the stderr capture of the loop. The casts in the
    // rows choose the overload, since a bare nullptr would fit several of them. One reader serves
    // all rows, so a failed open must leave it fit for the next attempt.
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
