// strata -detach writes a point file and its STX file as one pair: a run stopped between the two
// renames never leaves a point file beside the layers of another, two runs onto one output leave one
// whole pair, and an output that is not a regular file, beside which no STX file belongs, is refused.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "io/file_lock.hpp"
#include "io/staged_file.hpp"
#include "pointlib/las_layout.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/forked_child.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/point_fields.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/tool_test_support.hpp"

using strata_test::run;
using tool_test::ToolRun;

namespace {

// a LAS 1.4 file of point type 6; the seed makes its return numbers
void write_las14(const std::string& name, U32 seed)
{
  GeneratorOptions options;
  options.point_type = 6;
  options.point_count = 400;
  options.seed = seed;
  ASSERT_TRUE(write_cloud(name, options, generate_point_cloud(options)));
}

// Whether the condition holds within the time limit, looked at again every few milliseconds.
bool arrives_in_time(const std::function<bool()>& condition)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(forked_child::CHILD_SECONDS);
  while (!condition())
  {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// the names in the folder that begin with the prefix and end with the suffix
std::vector<std::string> entries_like(const ScratchDirectory& folder, const std::string& prefix,
                                      const std::string& suffix)
{
  std::vector<std::string> found;
  for (const std::string& entry : folder.entries())
  {
    if (entry.size() >= prefix.size() + suffix.size() && entry.compare(0, prefix.size(), prefix) == 0 &&
        entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) == 0)
      found.push_back(entry);
  }
  return found;
}

}  // namespace

// A detach commits its pair in this order: the old layer file is withdrawn, the point file takes its
// name, then the new layer file. A run killed between the two renames (here a child process that
// takes those steps with the library's lock and staged file, and that the test kills there) leaves
// the new point file without layers, which applying refuses; the old layers are kept under a name
// that says which run moved them. A run that ends well leaves a pair that applies.
TEST(StrataDetachOutputs, AnInterruptedDetachLeavesNoPairThatApplies)
{
  for (const bool killed_between_renames : {false, true})
  {
    SCOPED_TRACE(killed_between_renames);
    ScratchDirectory folder("strata_detach_outputs_");
    const std::string earlier = folder.file("earlier.las");
    const std::string later = folder.file("later.las");
    const std::string out = folder.file("out.las");
    const std::string stx = folder.file("out.stx");
    const std::string back = folder.file("back.las");
    write_las14(earlier, 11);
    write_las14(later, 12);
    // an earlier detach left a pair
    ASSERT_EQ(0, run({"-i", earlier, "-detach", "-o", out}, folder).exit_code);
    const std::vector<U8> earlier_layers = file_bytes(stx);
    ASSERT_FALSE(earlier_layers.empty());

    if (killed_between_renames)
    {
      // the point file the later detach writes
      ScratchDirectory elsewhere("strata_detach_outputs_");
      ASSERT_EQ(0, run({"-i", later, "-detach", "-o", elsewhere.file("out.las")}, elsewhere).exit_code);
      const std::vector<U8> later_points = file_bytes(elsewhere.file("out.las"));
      const forked_child::Mark between_renames;
      const forked_child::Ending detach = forked_child::run(
          [&] {
            FileLock lock;
            bool exists = false;
            StagedFile point_file;
            if (!lock.lock(stx, stx, &exists) || !lock.withdraw() ||
                !point_file.stage(out, out, ExistingFile::REPLACED) ||
                !write_bytes(point_file.temporary(), later_points) || !point_file.commit(nullptr, true, true))
              return;
            between_renames.reached();
            for (;;) pause();
          },
          forked_child::ErrorStream::READ,
          [&](pid_t child) {
            EXPECT_TRUE(between_renames.wait_for());
            kill(child, SIGKILL);
          });
      EXPECT_EQ(SIGKILL, detach.signal) << detach.err;
    }
    else
    {
      const ToolRun detach = run({"-i", later, "-detach", "-o", out}, folder);
      EXPECT_EQ(0, detach.exit_code) << detach.err;
      // the layer file of the earlier pair is replaced, and the warning comes with its rename
      EXPECT_NE(std::string::npos, detach.err.find("WARNING: replacing '" + stx + "'")) << detach.err;
    }
    const ToolRun apply = run({"-i", out, "-istx", "-o", back}, folder);
    if (killed_between_renames)
    {
      EXPECT_FALSE(file_exists(stx));
      EXPECT_EQ(1, apply.exit_code);
      EXPECT_NE(std::string::npos, apply.err.find("ERROR: cannot open file '" + stx +
                                                  "': No such file or directory\n"
                                                  "         applying the layers of '" +
                                                  out + "' failed. no output written\n"))
          << apply.err;
      EXPECT_FALSE(file_exists(back));
      const std::vector<std::string> withdrawn = entries_like(folder, "out.stx.", ".old");
      ASSERT_EQ(1u, withdrawn.size());
      EXPECT_TRUE(file_bytes(folder.file(withdrawn[0])) == earlier_layers);
    }
    else
    {
      EXPECT_EQ(0, apply.exit_code) << apply.err;
      EXPECT_TRUE(file_bytes(back) == file_bytes(later));
      EXPECT_TRUE(entries_like(folder, "out.stx.", "").empty());
    }
    EXPECT_TRUE(entries_like(folder, "out.las.temp_", "").empty());
  }
}

TEST(StrataDetachOutputs, OutputsThatAreNotRegularFilesAreRefused)
{
  enum class Kind
  {
    DEVICE,  // a link to /dev/null
    PIPE
  };
  for (const Kind kind : {Kind::DEVICE, Kind::PIPE})
  {
    SCOPED_TRACE(static_cast<int>(kind));
    ScratchDirectory folder("strata_detach_outputs_");
    const std::string input = folder.file("in.las");
    const std::string out = folder.file("special.las");
    write_las14(input, 11);
    if (kind == Kind::DEVICE)
      ASSERT_EQ(0, symlink("/dev/null", out.c_str()));
    else
      ASSERT_EQ(0, mkfifo(out.c_str(), 0600));
    const ToolRun detach = run({"-i", input, "-detach", "-o", out}, folder);
    EXPECT_EQ(1, detach.exit_code);
    EXPECT_NE(std::string::npos,
              detach.err.find("ERROR: output '" + out +
                              "' is not a regular file and cannot have an STX file. no output written\n"))
        << detach.err;
    EXPECT_FALSE(file_exists(folder.file("special.stx")));
    EXPECT_EQ(2u, folder.entries().size());
  }
}

// A layer file name that is a link which leads nowhere yet is written where it leads, and the pair
// applies; a layer file name that cannot be written (a folder) fails the input before anything is
// written, and the run leaves neither of its files.
TEST(StrataDetachOutputs, LayerFileNamesAreWrittenWhereTheyLeadOrFailTheWholePair)
{
  for (const bool link : {true, false})
  {
    SCOPED_TRACE(link ? "dangling link" : "folder");
    ScratchDirectory folder("strata_detach_outputs_");
    const std::string input = folder.file("in.las");
    const std::string out = folder.file("o.las");
    const std::string stx = folder.file("o.stx");
    write_las14(input, 11);
    if (link)
    {
      ASSERT_EQ(0, symlink("elsewhere.stx", stx.c_str()));
    }
    else
    {
      ASSERT_EQ(0, mkdir(stx.c_str(), 0755));
    }
    const std::vector<std::string> before = folder.entries();
    const ToolRun detach = run({"-i", input, "-detach", "-o", out}, folder);
    if (link)
    {
      EXPECT_EQ(0, detach.exit_code) << detach.err;
      struct stat info;
      ASSERT_EQ(0, lstat(stx.c_str(), &info));
      EXPECT_TRUE(S_ISLNK(info.st_mode));
      EXPECT_TRUE(file_exists(folder.file("elsewhere.stx")));
      const ToolRun apply = run({"-i", out, "-istx", "-o", folder.file("back.las")}, folder);
      EXPECT_EQ(0, apply.exit_code) << apply.err;
      EXPECT_TRUE(file_bytes(folder.file("back.las")) == file_bytes(input));
    }
    else
    {
      EXPECT_EQ(1, detach.exit_code);
      EXPECT_EQ(tool_test::LAYER_PROTOTYPE_WARNING + "ERROR: cannot open file '" + stx + "'\n         detaching '" +
                    input + "' failed. no output written\n",
                detach.err);
      EXPECT_EQ(before, folder.entries());
    }
  }
}

// Two runs that detach different inputs onto one output follow one another under the layer file's
// lock: the first reads its input from a pipe and holds the lock while it waits for its points; the
// second, started then, waits for the lock and says so. Once the first has its points both end well,
// and the pair left is the one of the second, which committed last and gives back its input.
TEST(StrataDetachOutputs, TwoRunsOntoOneOutputLeaveOnePair)
{
  ScratchDirectory folder("strata_detach_outputs_");
  const std::string inputs[2] = {folder.file("a.las"), folder.file("b.las")};
  write_las14(inputs[0], 11);
  write_las14(inputs[1], 12);
  const std::string out = folder.file("d.las");
  const std::string stx = folder.file("d.stx");
  const std::vector<U8> first_input = file_bytes(inputs[0]);
  // the header and its records, which the first run reads before it opens its layer file
  const size_t header_end =
      first_input[96] | (first_input[97] << 8) | (first_input[98] << 16) | (static_cast<size_t>(first_input[99]) << 24);
  ASSERT_LT(header_end, first_input.size());
  int ends[2];
  ASSERT_EQ(0, pipe2(ends, O_CLOEXEC));
  // a run that ends early must not end the test with SIGPIPE
  signal(SIGPIPE, SIG_IGN);
  tool_test::ToolProcess first(strata_test::strata(), {"-stdin", "-detach", "-o", out}, folder.file("err_a.txt"),
                               std::string(), ends[0]);
  close(ends[0]);
  EXPECT_EQ(static_cast<ssize_t>(header_end), write(ends[1], first_input.data(), header_end));
  // the first run has locked the layer file once it stages the file's new version beside it
  EXPECT_TRUE(arrives_in_time([&] { return !entries_like(folder, "d.stx.temp_", "").empty(); }));
  const std::string second_err = folder.file("err_b.txt");
  tool_test::ToolProcess second(strata_test::strata(), {"-i", inputs[1], "-detach", "-o", out}, second_err);
  const std::string waiting = "waiting for another run that holds '" + stx + "'\n";
  // without the lock the second run would write its pair now
  EXPECT_TRUE(
      arrives_in_time([&] { return read_text(second_err).find(waiting) != std::string::npos || file_exists(stx); }));
  EXPECT_FALSE(file_exists(stx));
  const size_t rest = first_input.size() - header_end;
  EXPECT_EQ(static_cast<ssize_t>(rest), write(ends[1], first_input.data() + header_end, rest));
  close(ends[1]);
  const ToolRun runs[2] = {first.wait(), second.wait()};
  EXPECT_EQ(0, runs[0].exit_code) << runs[0].err;
  EXPECT_EQ(0, runs[1].exit_code) << runs[1].err;
  // then it replaces the first run's layer file, which it names
  const std::string said = tool_test::LAYER_PROTOTYPE_WARNING + waiting + "WARNING: replacing '" + stx + "'";
  EXPECT_EQ(said, runs[1].err.substr(0, said.size()));
  const std::string back = folder.file("back.las");
  const ToolRun apply = run({"-i", out, "-istx", "-o", back}, folder);
  EXPECT_EQ(0, apply.exit_code) << apply.err;
  EXPECT_TRUE(file_bytes(back) == file_bytes(inputs[1]));
  EXPECT_EQ((std::vector<std::string>{"a.las", "b.las", "back.las", "d.las", "d.stx"}), folder.entries());
}

// A LAS 1.4 file whose waveform samples lie in the file beside it detaches into a point file that
// refers to no samples (no waveform file is written with it), and the layer file describes that point
// file as written: applying it says nothing of a mismatch and gives back the points.
TEST(StrataDetachOutputs, WaveformPointsWhoseSamplesLieBesideDetachAndApply)
{
  ScratchDirectory folder("strata_detach_outputs_");
  const std::string in = folder.file("w.las");
  GeneratorOptions options;
  options.point_type = 9;
  options.point_count = 300;
  ASSERT_TRUE(write_cloud(in, options, generate_point_cloud(options),
                          [](LASheader& h) { h.global_encoding |= las_layout::GLOBAL_ENCODING_WAVEFORM_EXTERNAL; }));
  const std::string cleared =
      "WARNING: no waveform file is written beside the output. clearing bit 2 of header->global_encoding, the wave "
      "packet descriptors and the wave packets of the points.\n";
  const std::string out = folder.file("d.las");
  const ToolRun detach = run({"-i", in, "-detach", "-o", out}, folder);
  EXPECT_EQ(0, detach.exit_code);
  EXPECT_EQ(tool_test::LAYER_PROTOTYPE_WARNING + cleared, detach.err);
  const LasContent detached = read_las(out);
  ASSERT_TRUE(detached.header);
  EXPECT_EQ(detached.header->global_encoding & las_layout::GLOBAL_ENCODING_WAVEFORM_EXTERNAL, 0);
  EXPECT_FALSE(detached.header->vlr_wave_packet_descr);

  const std::string back = folder.file("back.las");
  const ToolRun apply = run({"-i", out, "-istx", "-o", back}, folder);
  EXPECT_EQ(0, apply.exit_code);
  EXPECT_EQ(tool_test::LAYER_PROTOTYPE_WARNING + cleared, apply.err);
  const LasContent original = read_las(in);
  const LasContent restored = read_las(back);
  ASSERT_TRUE(original.header && restored.header);
  EXPECT_EQ(restored.header->point_data_format, 9);
  EXPECT_EQ(restored.points, original.points);
}
