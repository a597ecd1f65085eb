// Where the LAS writer's bytes go: every destination alike, behind earlier bytes, on into another file,
// and the points counted as they are written.
#include "tests/io/laswriter_test_support.hpp"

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
