// The lines of a text stream: a regular file (read in whole blocks) and a pipe (read up to each line
// end) give the same lines, line numbers, warnings and bound of bytes without a parsed line; a line
// that arrived through a pipe is delivered without waiting for the next.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "io/formats/text_lines.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

// what a stream of text gives, line by line
struct Lines
{
  std::vector<std::string> lines;
  std::vector<I64> numbers;
  std::string warnings;
  bool gave_up = false;
  I64 unparsed = 0;
};

Lines read_lines(FILE* file, I64 bound)
{
  Lines got;
  TextLines lines;
  lines.bound_unparsed(bound);
  lines.attach(file);
  std::string line;
  testing::internal::CaptureStderr();
  while (lines.next(line))
  {
    got.lines.push_back(line);
    got.numbers.push_back(lines.line_number());
    // a line that starts with a digit is one a reader uses
    if (!line.empty() && line[0] >= '0' && line[0] <= '9') lines.parsed();
  }
  got.warnings = testing::internal::GetCapturedStderr();
  got.gave_up = lines.gave_up();
  got.unparsed = lines.unparsed_bytes();
  EXPECT_FALSE(lines.has_read_error());
  return got;
}

// the text through a pipe, written by a thread of its own
Lines read_piped(const std::string& text, I64 bound)
{
  int ends[2];
  EXPECT_EQ(pipe(ends), 0);
  std::thread writer([&] {
    for (size_t at = 0; at < text.size();)
    {
      const ssize_t n = write(ends[1], text.data() + at, text.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    close(ends[1]);
  });
  FILE* file = fdopen(ends[0], "r");
  const Lines got = read_lines(file, bound);
  // a reader that gave up leaves the rest unread
  char sink[4096];
  while (std::fread(sink, 1, sizeof(sink), file) > 0)
  {}
  std::fclose(file);
  writer.join();
  return got;
}

Lines read_file(const ScratchDirectory& dir, const std::string& text, I64 bound)
{
  const std::string name = dir.file("lines.txt");
  write_text(name, text);
  FILE* file = std::fopen(name.c_str(), "r");
  const Lines got = read_lines(file, bound);
  std::fclose(file);
  return got;
}

}  // namespace

TEST(TextLines, FilesAndPipesGiveTheSameLines)
{
  const size_t max = TextLines::MAX_LINE;
  const std::string straddling(70000, '7');  // longer than a block of the buffer
  const std::string longest = "1" + std::string(max - 1, ' ');
  const std::string text =
      "\xEF\xBB\xBF"
      "1 2 3\r\n\n4 5 6\r\r\n" +
      std::string("7\0 8", 4) + "\n" + straddling + "\n" + longest + "\n" + std::string(max + 1, 'x') + "\n\r\n" +
      std::string(3 * max, 'y') + "\nlast";
  const std::vector<std::string> lines = {"1 2 3",    "",      "4 5 6", std::string("7\0 8", 4),
                                          straddling, longest, "",      "last"};
  const std::vector<I64> numbers = {1, 2, 3, 4, 5, 6, 8, 10};
  const std::string warnings =
      "WARNING: line 7 is longer than 1048576 bytes. skipping ...\n"
      "WARNING: line 9 is longer than 1048576 bytes. skipping ...\n";
  ScratchDirectory dir("text_lines_");
  for (bool piped : {false, true})
  {
    SCOPED_TRACE(piped ? "pipe" : "file");
    const Lines got = piped ? read_piped(text, 0) : read_file(dir, text, 0);
    EXPECT_TRUE(got.lines == lines);
    EXPECT_EQ(got.numbers, numbers);
    EXPECT_EQ(got.warnings, warnings);
    EXPECT_FALSE(got.gave_up);
  }
}

// The bound counts every byte after the last parsed line, line ends and long lines skipped included,
// and ends the lines at the byte that passes it.
TEST(TextLines, TheBoundOfBytesWithoutAParsedLineEndsFilesAndPipesAlike)
{
  struct Case
  {
    std::string text;
    I64 bound;
    size_t lines;  // delivered before the bound was passed
    bool gave_up;
  };
  std::string unparsed;
  for (int i = 0; i < 300; i++) unparsed += "none\n";
  const Case cases[] = {
      {"1\n" + unparsed, 1000, 201, true},
      {"1\n" + unparsed, 1500, 301, false},
      {"1\n" + unparsed + "2\n" + unparsed, 1502, 602, false},
      {std::string(TextLines::MAX_LINE + 5, 'x') + "\n1\n", 1 << 20, 0, true},
      {std::string(TextLines::MAX_LINE + 5, 'x') + "\n1\n", 2 << 20, 1, false},
      {std::string(200000, 'x'), 100000, 0, true},
  };
  ScratchDirectory dir("text_lines_bound_");
  for (const Case& c : cases)
  {
    for (bool piped : {false, true})
    {
      SCOPED_TRACE(std::to_string(c.bound) + (piped ? " pipe" : " file"));
      const Lines got = piped ? read_piped(c.text, c.bound) : read_file(dir, c.text, c.bound);
      EXPECT_EQ(got.lines.size(), c.lines);
      EXPECT_EQ(got.gave_up, c.gave_up);
      if (c.gave_up)
      {
        EXPECT_EQ(got.unparsed, c.bound);
      }
    }
  }
}

// A reader of a pipe gets each line as it arrives: the writer waits (up to a minute) until the reader
// has the first line before it writes the second.
TEST(TextLines, ALineFromAPipeIsDeliveredWithoutWaitingForTheNext)
{
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::mutex guard;
  std::condition_variable changed;
  bool first_read = false;
  bool waited_in_vain = false;
  std::thread writer([&] {
    const std::string first = "1 2 3\n";
    EXPECT_EQ(write(ends[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
    std::unique_lock<std::mutex> lock(guard);
    waited_in_vain = !changed.wait_for(lock, std::chrono::minutes(1), [&] { return first_read; });
    lock.unlock();
    const std::string second = "4 5 6\n";
    EXPECT_EQ(write(ends[1], second.data(), second.size()), static_cast<ssize_t>(second.size()));
    close(ends[1]);
  });
  FILE* file = fdopen(ends[0], "r");
  TextLines lines;
  lines.attach(file);
  std::string line;
  ASSERT_TRUE(lines.next(line));
  EXPECT_EQ(line, "1 2 3");
  {
    std::lock_guard<std::mutex> lock(guard);
    first_read = true;
  }
  changed.notify_one();
  ASSERT_TRUE(lines.next(line));
  EXPECT_EQ(line, "4 5 6");
  EXPECT_FALSE(lines.next(line));
  writer.join();
  std::fclose(file);
  EXPECT_FALSE(waited_in_vain);
}
