// Where the LAS reader's point data ends: data after or before what the header announces, records
// between the points and the EVLRs, EVLRs cut short, and the first extended record ending the points.
#include "tests/io/lasreader_test_support.hpp"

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
