// specktrim on several cores: outputs equal those of one process byte for byte for every option set,
// names that a shell would change pass unchanged, the list file of buffered runs is gone afterwards,
// and a failing child fails the run while the other outputs are written. (That every child is
// waited for, over a hundred inputs, is shown by the runner's own tests.)

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/file_contents.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/tool_test_support.hpp"

using specktrim_test::run;
using tool_test::ToolRun;

namespace {

// adjacent square tiles of a survey, so that buffering with neighbours changes the result
std::vector<std::string> write_tiles(const ScratchDirectory& folder, const std::vector<std::string>& names, U32 points,
                                     F64 extent)
{
  std::vector<std::string> paths;
  for (size_t i = 0; i < names.size(); i++)
  {
    GeneratorOptions options;
    options.point_count = points;
    // Each tile gets its own seed, so no two hold the same cloud merely shifted.
    options.seed = static_cast<U32>(11 + i);
    options.extent = extent;
    // Ten tiles to a row: with an extent of 40, tile 3 starts at x 630120 in the first row, and
    // tile 10 would start the second row at x 630000, y 4830040.
    options.min_x = 630000.0 + extent * static_cast<F64>(i % 10);
    options.min_y = 4830000.0 + extent * static_cast<F64>(i / 10);
    const std::string path = folder.file(names[i]);
    // The ASSERT macros need a void function, so a failed write is only recorded here and the path
    // is still returned.
    EXPECT_TRUE(write_las(path, options, generate_point_cloud(options))) << path;
    paths.push_back(path);
  }
  return paths;
}

std::vector<std::string> with_inputs(std::vector<std::string> words, const std::vector<std::string>& inputs)
{
  // The inputs follow one -i, so a caller may append further words only if they begin with an
  // option.
  words.push_back("-i");
  words.insert(words.end(), inputs.begin(), inputs.end());
  return words;
}

std::vector<std::string> sorted_lines(const std::string& text)
{
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size())
  {
    const size_t end = text.find('\n', at);
    // A last line without a newline runs to the end of the text. A closing newline adds no empty
    // line: "b\na\n" gives "a" and "b" after sorting.
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

bool any_list_file(const ScratchDirectory& folder)
{
  for (const std::string& entry : folder.entries())
  {
    // Searching backwards from position 0 can match only there, so this tests the start of the
    // name.
    if (entry.rfind("file_list_buffered.", 0) == 0) return true;
  }
  return false;
}

}  // namespace

TEST(SpecktrimCores, OutputsEqualThoseOfOneProcessByteForByte)
{
  ScratchDirectory folder("specktrim_cores_");
  // names with blanks, quotes and a command substitution reach the children as they are
  const std::vector<std::string> inputs =
      write_tiles(folder, {"tile 0.las", "tile'1\".las", "$(touch ran).las", "tile3.las"}, 1000, 40.0);
  struct Case
  {
    std::vector<std::string> options;
    // Replaces .las in the output names; the run with -opcz writes .pcz.
    std::string extension;
  };
  const Case cases[] = {
      {{"-step", "2", "-isolated", "3", "-rescale", "0.0001234567", "0.0001234567", "0.001", "-reoffset", "630000",
        "4830000", "0"},
       ".las"},
      {{"-buffered", "25", "-remove_noise"}, ".las"},
      {{"-no_native", "-oforce", "-opcz", "-chunk_size", "1000", "-io_obuffer", "70000"}, ".pcz"},
      {{"-keep_class", "1", "2", "-translate_z", "0.0123456789", "-flag_as_withheld"}, ".las"},
  };
  int round = 0;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.options.empty() ? "no options" : c.options[0] + " " + c.options.back());
    const std::string one = folder.file("one " + std::to_string(round));
    // The number advances only here, after both names have used it, so the two folders of a round
    // share it and the next round gets new ones.
    const std::string three = folder.file("three $(x) " + std::to_string(round++));
    ASSERT_EQ(mkdir(one.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(three.c_str(), 0700), 0);
    std::vector<std::string> words = with_inputs(c.options, inputs);
    // -odir comes last because each of the two command lines then appends its own folder as the
    // value.
    words.insert(words.end(), {"-temp_files", folder.name() + "/", "-quiet", "-odir"});
    std::vector<std::string> single = words, several = words;
    single.insert(single.end(), {one, "-cores", "1"});
    several.insert(several.end(), {three, "-cores", "3"});
    const ToolRun first = run(single, folder);
    const ToolRun second = run(several, folder);
    EXPECT_EQ(0, first.exit_code) << first.err;
    EXPECT_EQ(0, second.exit_code) << second.err;
    // the children report in the order they end
    EXPECT_EQ(sorted_lines(first.err), sorted_lines(second.err));
    for (const std::string& input : inputs)
    {
      // Cuts the folder, the slash and the four characters of ".las": the 5 is that slash plus the
      // extension, so "tile3.las" leaves "tile3".
      const std::string base = input.substr(folder.name().size() + 1, input.size() - folder.name().size() - 5);
      const std::vector<U8> expected = file_bytes(one + "/" + base + c.extension);
      // Two empty results would compare equal, so the size is checked before the bytes.
      ASSERT_GT(expected.size(), 227u) << base;
      EXPECT_TRUE(expected == file_bytes(three + "/" + base + c.extension)) << base;
      // The outputs go first, since rmdir removes only an empty folder.
      unlink((one + "/" + base + c.extension).c_str());
      unlink((three + "/" + base + c.extension).c_str());
    }
    rmdir(one.c_str());
    rmdir(three.c_str());
    EXPECT_FALSE(any_list_file(folder));
  }
  // A shell expanding the third input name would have run its touch command and created this file.
  EXPECT_FALSE(file_exists(folder.file("ran")));
}

TEST(SpecktrimCores, AFailingChildFailsTheRunAndTheOtherOutputsAreWritten)
{
  ScratchDirectory folder("specktrim_cores_");
  std::vector<std::string> inputs = write_tiles(folder, {"a.las", "b.las", "c.las"}, 500, 30.0);
  const std::string damaged = folder.file("damaged.las");
  // 300 letters A lack the signature that opens a LAS file, so the input exists but cannot be read
  // as one.
  write_bytes(damaged, std::vector<U8>(300, 0x41));
  // Placed second, so that b.las and c.las still follow the failing input in the list.
  inputs.insert(inputs.begin() + 1, damaged);
  const std::string out = folder.file("out");
  ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
  const ToolRun result = run(with_inputs({"-quiet", "-odir", out, "-cores", "2"}, inputs), folder);
  EXPECT_EQ(1, result.exit_code);
  // The leading newline in the pattern requires the message to start a line of its own, after
  // earlier output.
  EXPECT_NE(result.err.find("\n         process for '" + damaged + "' ended with exit code 1\n"), std::string::npos)
      << result.err;
  for (const char* name : {"a.las", "b.las", "c.las"}) EXPECT_TRUE(file_exists(out + "/" + name)) << name;
  EXPECT_FALSE(file_exists(out + "/damaged.las"));
  for (const char* name : {"a.las", "b.las", "c.las"}) unlink((out + "/" + name).c_str());
  rmdir(out.c_str());
}
