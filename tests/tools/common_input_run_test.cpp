// The run over the inputs: an input replaced or rewritten between the two passes is caught, also
// one rewritten in place with its size and modification time put back, and
// each input gets the output name planned for it before the run.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "io/openers/LASreadOpener.hpp"
#include "io/openers/LASwriteOpener.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/tool_test_support.hpp"
#include "tools/common/input_run.hpp"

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
