// specktrim reads each input twice and hands on the points of the second pass as the first pass
// gridded them. An input that changes while the second pass reads it fails: the run checks the file
// again after the pass (device, inode, size, modification and status-change time) and compares the
// points both passes read, so that a change which puts the file's size and times back is caught too.
//
// The run writes to its standard output, a pipe of one page that the test leaves unread: once bytes
// arrive, the second pass has begun (the output is only opened then), and it cannot go far before it
// waits for the test, which changes the input meanwhile. The run reads and writes on one thread, so
// that nothing reads the input ahead of the points written.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/file_contents.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/wait_until.hpp"
#include "tests/tools/tool_test_support.hpp"

using tool_test::ToolRun;

namespace {

// Runs specktrim on one processor with its standard output into a pipe of one page; once the output
// begins, calls `change`, then reads the output to its end. The exit code and the standard error of
// the run.
ToolRun run_changing_input(const std::vector<std::string>& args, const ScratchDirectory& folder,
                           const std::function<void()>& change)
{
  ToolRun result;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return result;
  fcntl(ends[1], F_SETPIPE_SZ, 4096);
  const std::string err_name = folder.file("stderr.txt");
  std::vector<std::string> words{specktrim_test::specktrim()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<std::string> variables{"POINTSUITE_PROCESSORS=1"};
  for (char** variable = environ; *variable; variable++) variables.push_back(*variable);
  // the words and the variables as the null-ended lists posix_spawn takes
  auto listed = [](std::vector<std::string>& texts) {
    std::vector<char*> list;
    for (std::string& text : texts) list.push_back(&text[0]);
    list.push_back(nullptr);
    return list;
  };
  std::vector<char*> argv = listed(words);
  std::vector<char*> envp = listed(variables);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  if (started)
  {
    // the second pass has begun once its output does
    EXPECT_TRUE(wait_until([&] {
      int waiting = 0;
      return ioctl(ends[0], FIONREAD, &waiting) == 0 && waiting > 0;
    })) << "the run never began its output";
    change();
    char sink[65536];
    while (read(ends[0], sink, sizeof(sink)) > 0)
    {}
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  }
  close(ends[0]);
  const std::vector<U8> bytes = file_bytes(err_name);
  result.err.assign(bytes.begin(), bytes.end());
  unlink(err_name.c_str());
  return result;
}

// writes `bytes` over the file from `offset` on, in place
void write_in_place(const std::string& name, U64 offset, const std::vector<U8>& bytes)
{
  FILE* file = fopen(name.c_str(), "r+b");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(0, fseek(file, static_cast<long>(offset), SEEK_SET));
  ASSERT_EQ(bytes.size(), fwrite(bytes.data(), 1, bytes.size(), file));
  ASSERT_EQ(0, fclose(file));
}

// sets the file's access and modification times back to those it had
void restore_times(const std::string& name, const struct stat& before)
{
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(0, utimensat(AT_FDCWD, name.c_str(), times, 0));
}

const U32 POINTS = 150000;

}  // namespace

TEST(SpecktrimChangedInput, InputChangedDuringTheSecondPassFailsIt)
{
  ScratchDirectory folder("specktrim_changed_");
  GeneratorOptions options;
  options.point_count = POINTS;
  options.extent = 400.0;
  const std::vector<GeneratedPoint> points = generate_point_cloud(options);
  // the same points as a LAS file and as text lines "x y z intensity"
  const std::string las = folder.file("points.las");
  ASSERT_TRUE(write_las(las, options, points));
  const std::string text = folder.file("points.txt");
  std::string lines;
  char line[128];
  for (const GeneratedPoint& p : points)
  {
    snprintf(line, sizeof(line), "%.2f %.2f %.2f %u\n", p.x, p.y, p.z, static_cast<unsigned>(p.intensity));
    lines += line;
  }
  const std::vector<U8> text_bytes(lines.begin(), lines.end());
  const size_t last_line = lines.rfind('\n', lines.size() - 2) + 1;
  const std::vector<U8> las_bytes = file_bytes(las);
  const U64 las_size = las_bytes.size();
  const U64 record_length = las_bytes[105] | (las_bytes[106] << 8);
  U32 offset_to_points = 0;
  std::memcpy(&offset_to_points, &las_bytes[96], sizeof(offset_to_points));
  // the last quarter of the text, which the second pass has not read yet when its output is full
  const size_t quarter = text_bytes.size() / 4 * 3;
  // a second text file, merged after the first: the second pass reaches it last
  const std::string second = folder.file("second.txt");
  // the points of the last quarter of a text file moved 100 km in x, the file's size and time kept
  auto move_points_unseen = [&](const std::string& name) {
    struct stat before;
    ASSERT_EQ(0, stat(name.c_str(), &before));
    std::vector<U8> moved(text_bytes.begin() + quarter, text_bytes.end());
    bool line_start = false;
    for (U8& c : moved)
    {
      if (line_start && c == '6') c = '5';
      line_start = c == '\n';
    }
    write_in_place(name, quarter, moved);
    restore_times(name, before);
  };

  struct Case
  {
    const char* what;
    std::string input;
    std::vector<std::string> options;
    std::function<void()> change;
    std::string warning = "";  // what the reader says before the run's ERROR line
  };
  // text in and out: a LAS output on a stream cannot have its header counted from text input
  const std::vector<std::string> text_options = {"-iparse", "xyzi", "-rescale", "0.01", "0.01", "0.01", "-otxt"};
  const Case cases[] = {
      // the X of the last 1000 points far off, as an editor writes it
      {"points moved",
       las,
       {"-olas"},
       [&] {
         std::vector<U8> far(las_bytes.end() - 1000 * record_length, las_bytes.end());
         const I32 X = 2000000000;
         for (size_t k = 0; k < 1000; k++) std::memcpy(&far[k * record_length], &X, sizeof(X));
         write_in_place(las, las_size - far.size(), far);
       }},
      // the X of two points not read yet swapped, the file's size, time and coordinate sums kept
      {"points swapped unseen",
       las,
       {"-olas"},
       [&] {
         struct stat before;
         ASSERT_EQ(0, stat(las.c_str(), &before));
         std::vector<U8> far(las_bytes.end() - 1000 * record_length, las_bytes.end());
         std::swap_ranges(far.begin(), far.begin() + 4, far.end() - record_length);
         ASSERT_NE(0, std::memcmp(far.data(), &las_bytes[las_size - far.size()], far.size()));
         write_in_place(las, las_size - far.size(), far);
         restore_times(las, before);
       }},
      // cut to half its points, as a copy that starts over
      {"truncated",
       las,
       {"-olas"},
       [&] { ASSERT_EQ(0, truncate(las.c_str(), static_cast<off_t>(las_size / 2))); },
       "WARNING: end-of-file after " + std::to_string((las_size / 2 - offset_to_points) / record_length) + " of " +
           std::to_string(POINTS) + " points\n"},
      // two lines more
      {"lines added", text, text_options,
       [&] {
         FILE* file = fopen(text.c_str(), "ab");
         ASSERT_NE(file, nullptr);
         fputs("630000.00 4830000.00 300.00 7\n630900.00 4830900.00 300.00 7\n", file);
         ASSERT_EQ(0, fclose(file));
       }},
      // the points of the last quarter moved 100 km in x, the file's size and time kept
      {"points moved unseen", text, text_options, [&] { move_points_unseen(text); }},
      // of merged files, the one that changed is named, not the first
      {"merged file moved unseen",
       second,
       {"-iparse", "xyzi", "-rescale", "0.01", "0.01", "0.01", "-otxt", "-merged", "-i", text},
       [&] { move_points_unseen(second); }},
      // the last line made two of the same length together, the file's size and time kept
      {"one point more unseen", text, text_options,
       [&] {
         struct stat before;
         ASSERT_EQ(0, stat(text.c_str(), &before));
         const size_t length = text_bytes.size() - last_line;
         ASSERT_GT(length, 16u);
         const std::string two = "1 2 3 4\n" + std::string(length - 16, ' ') + "5 6 7 8\n";
         write_in_place(text, last_line, std::vector<U8>(two.begin(), two.end()));
         restore_times(text, before);
       }},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    write_bytes(las, las_bytes);
    write_bytes(text, text_bytes);
    write_bytes(second, text_bytes);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-i", c.input, "-quiet", "-io_obuffer", "4096", "-stdout"});
    const ToolRun result = run_changing_input(args, folder, c.change);
    EXPECT_EQ(1, result.exit_code);
    // the points of the second pass went out as they were written
    EXPECT_EQ(c.warning + "ERROR: input '" + c.input +
                  "' changed during the second pass. what was written to stdout is incomplete\n",
              result.err);
  }
}
