// What the LAS writer refuses or warns about, and writes that fail: the field named, nothing counted
// as success, a full disk told once.
#include "tests/io/laswriter_test_support.hpp"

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
