// The pipe-on reader: the LAS stream it writes to the standard output holds exactly the points the
// program read, in order (into a file, whose header is patched, and into a pipe, whose header keeps
// the announced count); an empty source, reading past the end and a second pass write nothing more.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "io/LASreaderLAS.hpp"
#include "io/LASreaderPipeOn.hpp"
#include "io/LASwriterLAS.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "tests/support/point_cloud_generator.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

// The standard output goes to the descriptor for the life of the object. Nothing may be printed to
// the standard output meanwhile, so tests collect what they check and compare it afterwards.
class StandardOutputTo
{
public:
  // Flushing comes first because text still in stdio's buffer would otherwise come out after the
  // switch and land in fd. The caller keeps ownership of fd and closes it once this object is
  // gone.
  explicit StandardOutputTo(int fd)
  {
    std::fflush(stdout);
    // A duplicate of the old descriptor 1 is the only way back, since dup2 closes the original.
    saved = dup(1);
    dup2(fd, 1);
  }
  // The order matters: the flush must run while descriptor 1 still leads to fd, or the tail of the
  // stream would go to the restored output. Clearing the error flag keeps a failed write here from
  // marking stdout as broken for later tests.
  ~StandardOutputTo()
  {
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::clearerr(stdout);
  }

private:
  int saved;
};

// The stored form of a point. X, Y and Z are the raw integers, not scaled coordinates, so exact
// comparison is free of rounding, and gps_time is compared bit for value as well.
struct Seen
{
  I32 X, Y, Z;
  U16 intensity;
  U8 classification;
  U16 point_source_ID;
  F64 gps_time;
  bool operator==(const Seen& o) const
  {
    return X == o.X && Y == o.Y && Z == o.Z && intensity == o.intensity && classification == o.classification &&
           point_source_ID == o.point_source_ID && gps_time == o.gps_time;
  }
};

Seen seen(const LASpoint& p) { return {p.X, p.Y, p.Z, p.intensity, p.classification, p.point_source_ID, p.gps_time}; }

// Copies each point out, because the reader overwrites its one point on the next call. A false
// from read_point ends the loop whether the source is exhausted or failed, so a caller who cares
// must ask has_error.
std::vector<Seen> read_all(LASreader* reader)
{
  std::vector<Seen> points;
  while (reader->read_point()) points.push_back(seen(reader->point));
  return points;
}

// Writes a generated cloud (point type 1, scale 0.01) as a LAS file and returns its points.
std::vector<Seen> write_cloud(const std::string& name, U32 count, U32 seed, F64 min_x)
{
  GeneratorOptions options;
  options.point_count = count;
  options.seed = seed;
  options.extent = 30.0;
  options.min_x = min_x;
  options.noise_points = 0;
  const std::vector<GeneratedPoint> points = generate_point_cloud(options);
  LASheader header;
  EXPECT_TRUE(fill_header(&header, options, points));
  // Every generated file gets the same offset, so raw X values from two files can be compared
  // directly. It is set before init_point and writer.open see the header.
  header.x_offset = 630000.0;
  LASpoint point;
  EXPECT_TRUE(init_point(&point, &header));
  LASwriterLAS writer;
  EXPECT_TRUE(writer.open(name.c_str(), &header));
  std::vector<Seen> stored;
  for (const GeneratedPoint& p : points)
  {
    fill_point(&point, p);
    EXPECT_TRUE(writer.write_point(&point));
    // The copy is taken from the filled LAS point rather than the generated one, so the
    // expectation holds the integer coordinates that went to the file.
    stored.push_back(seen(point));
  }
  EXPECT_GT(writer.close(), 0);
  return stored;
}

// Returns pointers into the strings of words, which must therefore outlive the result and stay
// unchanged. It also modifies words, so calling it twice on one vector would add the program name
// twice.
std::vector<char*> arguments(std::vector<std::string>& words)
{
  // Inserting has to precede taking the pointers, since it moves the strings.
  words.insert(words.begin(), "program");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  return argv;
}

// Repeats in the test what "-keep_class 2" asks of the reader, keeping the order of the points.
std::vector<Seen> class_2(const std::vector<Seen>& points)
{
  std::vector<Seen> kept;
  for (const Seen& p : points)
    if (p.classification == 2) kept.push_back(p);
  return kept;
}

}  // namespace

TEST(LASreaderPipeOn, TheStreamHoldsExactlyThePointsTheProgramRead)
{
  ScratchDirectory dir("pipeon-");
  const std::string a = dir.file("a.las"), b = dir.file("b.las");
  const std::vector<Seen> first = write_cloud(a, 300, 1, 630000.0);
  const std::vector<Seen> second = write_cloud(b, 200, 2, 630030.0);
  std::vector<Seen> both = first;
  both.insert(both.end(), second.begin(), second.end());

  struct Case
  {
    std::vector<std::string> words;
    std::vector<Seen> expected;
    I64 announced;  // the point count of the header the stream starts with
  };
  // The announced count is taken before filtering: the merged case announces 300 + 200 = 500
  // although only the class 2 points of both files are delivered.
  const Case cases[] = {
      {{"-i", a, "-pipe_on"}, first, 300},
      {{"-i", a, "-pipe_on", "-keep_class", "2"}, class_2(first), 300},
      {{"-i", a, b, "-merged", "-pipe_on", "-keep_class", "2"}, class_2(both), 500},
  };
  for (const Case& c : cases)
  {
    std::vector<std::string> words = c.words;
    std::vector<char*> argv = arguments(words);
    LASreadOpener opener;
    ASSERT_TRUE(opener.parse(static_cast<int>(argv.size()), argv.data()));
    const std::string piped = dir.file("piped.las");
    // O_EXCL makes a leftover from the previous case an error, which is why each pass removes the
    // file at its end.
    const int fd = ::open(piped.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // Declared outside the redirected block, the reader is still alive when the file is read back.
    // The stream must therefore be complete once read_point has returned false, without waiting
    // for the destructor.
    std::unique_ptr<LASreader> reader;
    std::vector<Seen> delivered;
    I64 point_total = 0;
    testing::internal::CaptureStderr();
    {
      StandardOutputTo output(fd);
      reader.reset(opener.open());
      if (reader)
      {
        point_total = reader->point_total;
        delivered = read_all(reader.get());
      }
    }
    const std::string message = testing::internal::GetCapturedStderr();
    close(fd);
    ASSERT_NE(reader, nullptr) << message;
    EXPECT_NE(dynamic_cast<LASreaderPipeOn*>(reader.get()), nullptr);
    EXPECT_EQ(point_total, c.announced);
    EXPECT_EQ(delivered, c.expected) << words[1];

    // the output is a LAS file of the delivered points; a file can be patched to their number
    LASreaderLAS back;
    ASSERT_TRUE(back.open(piped.c_str()));
    EXPECT_EQ(back.header.number_of_point_records, c.expected.size());
    EXPECT_EQ(back.header.point_data_format, 1);
    EXPECT_EQ(read_all(&back), c.expected);
    std::filesystem::remove(piped);
  }
}

TEST(LASreaderPipeOn, IntoAPipeTheHeaderKeepsTheAnnouncedCount)
{
  ScratchDirectory dir("pipeon-");
  const std::string a = dir.file("a.las");
  const std::vector<Seen> expected = class_2(write_cloud(a, 120, 3, 630000.0));
  // At least one point must be dropped, otherwise the announced and written counts would agree and
  // there would be no mismatch to check.
  ASSERT_LT(expected.size(), 120u);

  std::vector<std::string> words = {"-i", a, "-pipe_on", "-keep_class", "2"};
  std::vector<char*> argv = arguments(words);
  LASreadOpener opener;
  ASSERT_TRUE(opener.parse(static_cast<int>(argv.size()), argv.data()));
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  std::vector<Seen> delivered;
  testing::internal::CaptureStderr();
  {
    // the stream of 120 points at most fits the pipe's buffer, so nothing waits for a reader
    StandardOutputTo output(pipe_ends[1]);
    // Declared after the redirection, the reader is destroyed before the standard output is
    // restored.
    std::unique_ptr<LASreader> reader(opener.open());
    if (reader) delivered = read_all(reader.get());
  }
  const std::string message = testing::internal::GetCapturedStderr();
  // With descriptor 1 already restored, this closes the last write end. If it stayed open, the
  // loop below would block forever instead of seeing the end of the data.
  close(pipe_ends[1]);
  std::vector<char> bytes;
  char block[4096];
  for (ssize_t n; (n = read(pipe_ends[0], block, sizeof(block))) > 0;) bytes.insert(bytes.end(), block, block + n);
  close(pipe_ends[0]);

  EXPECT_EQ(delivered, expected);
  const std::string written = std::to_string(expected.size());
  EXPECT_EQ(message, "WARNING: stream not seekable. cannot update header from 120 to " + written +
                         " points.\nWARNING: written " + written + " points but expected 120 points\n");
  const std::string piped = dir.file("piped.las");
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before it is opened for reading.
  std::ofstream(piped, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  LASreaderLAS back;
  ASSERT_TRUE(back.open(piped.c_str()));
  EXPECT_EQ(back.header.number_of_point_records, 120u);
  testing::internal::CaptureStderr();
  EXPECT_EQ(read_all(&back), expected);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: end-of-file after " + written + " of 120 points\n");
}

TEST(LASreaderPipeOn, NothingIsWrittenTwice)
{
  ScratchDirectory dir("pipeon-");
  const std::string a = dir.file("a.las"), empty = dir.file("empty.las");
  const std::vector<Seen> stored = write_cloud(a, 80, 4, 630000.0);
  write_cloud(empty, 0, 5, 630000.0);

  struct Case
  {
    std::string input;
    std::vector<Seen> expected;
  };
  const Case cases[] = {{a, stored}, {empty, {}}};
  for (const Case& c : cases)
  {
    std::vector<std::string> words = {"-i", c.input, "-pipe_on"};
    std::vector<char*> argv = arguments(words);
    LASreadOpener opener;
    ASSERT_TRUE(opener.parse(static_cast<int>(argv.size()), argv.data()));
    const std::string piped = dir.file("piped.las");
    // The file stays in place between the two cases, so O_TRUNC empties it for the second one.
    const int fd = ::open(piped.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    std::vector<Seen> first_pass, second_pass;
    // The starting values are the failing ones, so a reader that could not be opened does not pass
    // the checks below.
    bool past_end = true, reopened = false;
    uintmax_t size_after_first = 0, size_after_second = 0;
    {
      StandardOutputTo output(fd);
      std::unique_ptr<LASreader> reader(opener.open());
      if (reader)
      {
        first_pass = read_all(reader.get());
        // Without this flush, file_size would miss bytes still waiting in the stdio buffer and the
        // two sizes could not be compared.
        std::fflush(stdout);
        size_after_first = std::filesystem::file_size(piped);
        past_end = reader->read_point();
        // The same reader is rewound, so the second pass must deliver every point again while the
        // file keeps its size.
        reopened = opener.reopen(reader.get());
        second_pass = read_all(reader.get());
        std::fflush(stdout);
        size_after_second = std::filesystem::file_size(piped);
      }
    }
    close(fd);
    EXPECT_EQ(first_pass, c.expected) << c.input;
    EXPECT_FALSE(past_end);
    EXPECT_TRUE(reopened);
    EXPECT_EQ(second_pass, c.expected) << c.input;
    // This holds for the empty source too, whose stream still carries a header.
    EXPECT_GT(size_after_first, 0u);
    EXPECT_EQ(size_after_second, size_after_first);

    LASreaderLAS back;
    ASSERT_TRUE(back.open(piped.c_str()));
    EXPECT_EQ(back.header.number_of_point_records, c.expected.size());
    EXPECT_EQ(read_all(&back), c.expected);
  }

  LASreaderPipeOn reader;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(reader.open(nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: no lasreader\n");
  EXPECT_FALSE(reader.read_point());
}

// A standard output that refuses the points (a full disk) is an error of the read: the points still
// reach the program, but the stream that was to hand them on is not complete.
TEST(LASreaderPipeOn, AStreamThatFailsIsAnErrorOfTheRead)
{
  ScratchDirectory dir("pipeon-");
  const std::string a = dir.file("a.las");
  // At 28 bytes for a record of point type 1, 3000 points make 84000 bytes, far more than a
  // typical stdio buffer, so writes fail during the reading and not just at a final flush.
  const std::vector<Seen> stored = write_cloud(a, 3000, 6, 630000.0);
  std::vector<std::string> words = {"-i", a, "-pipe_on"};
  std::vector<char*> argv = arguments(words);
  LASreadOpener opener;
  ASSERT_TRUE(opener.parse(static_cast<int>(argv.size()), argv.data()));
  // On Linux this device opens normally but refuses every write with a "no space left" error.
  const int fd = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  std::vector<Seen> delivered;
  bool error = false;
  testing::internal::CaptureStderr();
  {
    StandardOutputTo output(fd);
    std::unique_ptr<LASreader> reader(opener.open());
    if (reader)
    {
      delivered = read_all(reader.get());
      // Asked after the last read, because the false that ends read_all looks the same for an
      // error as for the end of the points.
      error = reader->has_error();
    }
  }
  const std::string message = testing::internal::GetCapturedStderr();
  close(fd);
  EXPECT_EQ(delivered, stored);
  EXPECT_TRUE(error);
  // Searching backwards from position 0 can match only at the start, so this tests that the
  // message begins with the prefix.
  EXPECT_EQ(message.rfind("ERROR: ", 0), 0u) << message;
}
