#ifndef TESTS_TOOLS_STRATA_LAYERS_SUPPORT_HPP
#define TESTS_TOOLS_STRATA_LAYERS_SUPPORT_HPP

// What the tests of strata's layer files share: generated clouds, the STX file beside a point file,
// counting in a listing, and a pair of files whose difference is two layers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/las_test_file.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/stx_files.hpp"
#include "tests/tools/tool_test_support.hpp"

namespace strata_layers {

inline GeneratorOptions cloud_options(U8 point_type, U32 count = 1500)
{
  GeneratorOptions options;
  options.point_type = point_type;
  options.point_count = count;
  options.seed = 7 + point_type;
  return options;
}

// the STX file of a point file beside it
inline std::string stx_of(const std::string& point_file) { return point_file.substr(0, point_file.size() - 3) + "stx"; }

// how often the text occurs in the listing
inline size_t occurrences(const std::string& text, const std::string& word)
{
  size_t count = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) count++;
  return count;
}

// an original and a modified copy whose difference is a classification layer and a user-data layer;
// with `deletions` a delete layer comes first
inline void two_layer_files(const ScratchDirectory& folder, bool deletions, std::string* original)
{
  *original = folder.file("original.las");
  const std::string modified = folder.file("modified.las");
  const GeneratorOptions options = cloud_options(1, 600);
  std::vector<GeneratedPoint> points = generate_point_cloud(options);
  ASSERT_TRUE(write_cloud(*original, options, points));
  if (deletions) points.erase(points.begin() + 10);
  for (size_t i = 0; i < points.size(); i += 4) points[i].classification = 6;
  if (!deletions)
  {
    for (size_t i = 0; i < points.size(); i += 6) points[i].user_data = 3;
  }
  ASSERT_TRUE(write_cloud(modified, options, points));
  ASSERT_EQ(0, strata_test::run({"-i", *original, "-i", modified, "-diff"}, folder).exit_code);
  ASSERT_EQ(2u, stored_layer_count(stx_of(*original)));
}

}  // namespace strata_layers

#endif
