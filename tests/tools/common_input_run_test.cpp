// The run over the inputs: an input replaced or rewritten between the two passes is caught, also
// one rewritten in place with its size and modification time put back, also by the reopen of a
// reader for its next pass; an input is read again only where it can be read twice; and each input
// gets the output name planned for it before the run.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "io/LASreader.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "io/openers/LASwriteOpener.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/tool_test_support.hpp"
#include "tools/common/input_run.hpp"
#include "tools/common/layer_files.hpp"

namespace {

// the change made to the input while the program works on it
enum class Change
{
  NONE,
  REPLACED,  // another file renamed over it, of the same size
  GROWN,     // bytes added
  REWRITTEN  // other bytes written in place, its size and modification time put back
};

}  // namespace

TEST(CommonInputRun, InputChangedBetweenThePassesFails)
{
  const struct
  {
    Change change;
    bool unchanged;
  } cases[] = {{Change::NONE, true}, {Change::REPLACED, false}, {Change::GROWN, false}, {Change::REWRITTEN, false}};
  for (const auto& c : cases)
  {
    ScratchDirectory folder("common_input_run_");
    const std::vector<U8> bytes(300, 'x');
    write_bytes(folder.file("in.las"), bytes);
    LASreadOpener read_opener;
    read_opener.add_file_name(folder.file("in.las").c_str());
    LASwriteOpener write_opener;
    RunRules rules;
    rules.two_pass = true;
    InputRun run(&read_opener, &write_opener, rules);
    ASSERT_TRUE(run.prepare());
    bool seen = false;
    bool unchanged = false;
    const int exit_code = run.run([&](const RunInput& input) {
      seen = true;
      EXPECT_EQ(folder.file("in.las"), input.input_name);
      EXPECT_EQ(folder.file("in_1.las"), input.output_name);
      if (c.change == Change::REPLACED)
      {
        write_bytes(folder.file("other.las"), std::vector<U8>(300, 'y'));
        rename(folder.file("other.las").c_str(), folder.file("in.las").c_str());
      }
      else if (c.change == Change::GROWN)
      {
        write_bytes(folder.file("in.las"), std::vector<U8>(301, 'x'));
      }
      else if (c.change == Change::REWRITTEN)
      {
        EXPECT_TRUE(
            rewrite_keeping_size_and_time(folder.file("in.las"), std::vector<U8>(300, 'y'), folder.file("probe")));
      }
      testing::internal::CaptureStderr();
      unchanged = run.input_unchanged();
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(c.unchanged
                    ? ""
                    : "ERROR: input '" + folder.file("in.las") + "' changed between the passes. no output written\n",
                err);
      return unchanged ? FileOutcome::DONE : FileOutcome::INPUT_FAILED;
    });
    EXPECT_TRUE(seen);
    EXPECT_EQ(c.unchanged, unchanged);
    EXPECT_EQ(c.unchanged ? 0 : 1, exit_code);
  }
}

// The reader opened again for another pass finds the file its first pass read, or fails the input
// with the line that names it.
TEST(CommonInputRun, ReadingAgainFailsAnInputChangedSinceTheFirstPass)
{
  for (const bool change : {false, true})
  {
    SCOPED_TRACE(change ? "changed" : "unchanged");
    ScratchDirectory folder("common_input_run_");
    const std::string in = folder.file("in.las");
    GeneratorOptions options;
    options.point_count = 50;
    ASSERT_TRUE(write_las(in, options, generate_point_cloud(options)));
    LASreadOpener read_opener;
    read_opener.add_file_name(in.c_str());
    RunRules rules;
    rules.two_pass = true;
    InputRun run(&read_opener, nullptr, rules);
    ASSERT_TRUE(run.prepare());
    LayeredPointFiles layered{LayerOptions()};
    FileOutcome again = FileOutcome::RUN_FAILED;
    std::string err;
    I64 read_second = 0;
    const int exit_code = run.run([&](const RunInput& input) {
      std::unique_ptr<LASreader> reader(read_opener.open());
      EXPECT_TRUE(reader);
      if (!reader) return FileOutcome::RUN_FAILED;
      while (reader->read_point()) continue;
      if (change)
      {
        std::vector<U8> bytes = file_bytes(in);
        bytes.push_back(0);
        write_bytes(in, bytes);
      }
      testing::internal::CaptureStderr();
      again = run.read_again(&reader, &layered, input, false);
      err = testing::internal::GetCapturedStderr();
      while (again == FileOutcome::DONE && reader->read_point()) read_second++;
      return again;
    });
    EXPECT_EQ(change ? FileOutcome::INPUT_FAILED : FileOutcome::DONE, again);
    EXPECT_EQ(change ? "ERROR: input '" + in + "' changed between the passes. no output written\n" : "", err);
    EXPECT_EQ(change ? 1 : 0, exit_code);
    EXPECT_EQ(change ? 0 : 50, read_second);
  }
}

// The pass that counts before the header of the standard output, and the reopen after it, are made
// only for an input that can be read twice: the standard input and a file that is no regular one are
// refused before anything is counted or opened again; a file that changed after the count fails.
TEST(CommonInputRun, CountingBeforeTheHeaderReadsOnlyWhatCanBeReadTwice)
{
  ScratchDirectory folder("common_input_run_");
  const std::string regular = folder.file("in.las");
  write_bytes(regular, std::vector<U8>(300, 'x'));
  const std::string pipe = folder.file("ff.las");
  ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
  const struct
  {
    std::string input;
    bool changes;  // the count changes the file
    bool counted;
    bool reopened;
    FileOutcome outcome;
    std::string err;
  } cases[] = {
      {regular, false, true, true, FileOutcome::DONE, ""},
      {regular, true, true, true, FileOutcome::INPUT_FAILED,
       "ERROR: input '" + regular + "' changed between the passes. no output written\n"},
      {pipe, false, false, false, FileOutcome::INPUT_FAILED,
       "ERROR: input '" + pipe + "' is not a regular file and cannot be read twice\n"},
      {"", false, false, false, FileOutcome::INPUT_FAILED,
       "ERROR: the header written to stdout must count and bound the points written, and the standard input "
       "('-stdin') cannot be read twice to count them first. name the input file with '-i' or the output file with "
       "'-o'\n"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.input + (c.changes ? " changed" : ""));
    const InputFiles files(c.input.empty() ? std::vector<std::string>() : std::vector<std::string>{c.input});
    bool counted = false;
    bool reopened = false;
    testing::internal::CaptureStderr();
    const FileOutcome outcome = count_before_header(
        c.input, files,
        [&] {
          counted = true;
          if (c.changes) write_bytes(c.input, std::vector<U8>(301, 'x'));
          return true;
        },
        [&] {
          reopened = true;
          return FileOutcome::DONE;
        });
    EXPECT_EQ(c.err, testing::internal::GetCapturedStderr());
    EXPECT_EQ(c.outcome, outcome);
    EXPECT_EQ(c.counted, counted);
    EXPECT_EQ(c.reopened, reopened);
  }
}

// A reader or writer of layers that reads the point file of an input again by its name (the fingerprint
// of its records) does so under the rules of the run: a file that is no regular one is refused before
// it is opened again, and one that the reading finds changed since the run found it fails.
TEST(CommonInputRun, ReadingAPointFileAgainKeepsTheRulesOfReadingAnInputTwice)
{
  ScratchDirectory folder("common_input_run_");
  const std::string regular = folder.file("in.las");
  write_bytes(regular, std::vector<U8>(300, 'x'));
  const std::string pipe = folder.file("ff.las");
  ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
  const struct
  {
    std::string input;
    bool changes;  // the reading changes the file
    bool read;
    bool kept;
    std::string err;
  } cases[] = {
      {regular, false, true, true, ""},
      {regular, true, true, false, "ERROR: input '" + regular + "' changed between the passes. no output written\n"},
      {pipe, false, false, false, "ERROR: input '" + pipe + "' is not a regular file and cannot be read twice\n"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.input + (c.changes ? " changed" : ""));
    const ReadAgainRules rules = read_again_rules(InputFiles({c.input}));
    bool read = false;
    testing::internal::CaptureStderr();
    const bool kept = rules([&] {
      read = true;
      if (c.changes) write_bytes(c.input, std::vector<U8>(301, 'x'));
      return true;
    });
    EXPECT_EQ(c.err, testing::internal::GetCapturedStderr());
    EXPECT_EQ(c.read, read);
    EXPECT_EQ(c.kept, kept);
  }
}
