// strata on several cores: detaching the LAS 1.4 attributes of several inputs in child processes
// gives the point files of one process byte for byte and a layer file beside each.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/file_contents.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/tool_test_support.hpp"

TEST(StrataCores, DetachedOutputsEqualThoseOfOneProcess)
{
  ScratchDirectory folder("strata_cores_");
  std::vector<std::string> inputs;
  for (U32 i = 0; i < 4; i++)
  {
    GeneratorOptions options;
    options.point_type = 6;
    options.point_count = 600;
    options.seed = 31 + i;
    const std::string name = folder.file("tile" + std::to_string(i) + ".las");
    ASSERT_TRUE(write_las(name, options, generate_point_cloud(options)));
    inputs.push_back(name);
  }
  const std::string one = folder.file("one");
  const std::string three = folder.file("three");
  ASSERT_NO_FATAL_FAILURE(
      tool_test::run_on_one_and_three_cores(strata_test::strata(), {"-detach"}, inputs, folder, one, three));
  for (U32 i = 0; i < 4; i++)
  {
    const std::string name = "/tile" + std::to_string(i);
    const std::vector<U8> expected = file_bytes(one + name + ".las");
    EXPECT_GT(expected.size(), 227u) << name;
    EXPECT_TRUE(expected == file_bytes(three + name + ".las")) << name;
    // the layers' description is the command line of the process that wrote them
    EXPECT_TRUE(file_exists(three + name + ".stx")) << name;
    for (const std::string& folder_name : {one, three})
    {
      unlink((folder_name + name + ".las").c_str());
      unlink((folder_name + name + ".stx").c_str());
    }
  }
  rmdir(one.c_str());
  rmdir(three.c_str());
}
