// When an output header has to be rebuilt from the points written: whenever the read options can make
// the points differ from what the input's header describes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/openers/LASreadOpener.hpp"
#include "tools/common/output_inventory.hpp"

TEST(OutputInventory, FollowsTheReadOptions)
{
  struct Case
  {
    std::vector<std::string> words;
    bool needs_inventory;
  };
  const Case cases[] = {
      // a reader that fills no header from its input (nothing says it will)
      {{}, true},
      {{"-populate"}, false},
      {{"-populate", "-keep_class", "2"}, true},
      {{"-populate", "-translate_x", "1"}, true},
      // areas of interest drop the points outside, with or without a spatial index
      {{"-populate", "-inside", "0", "0", "10", "10"}, true},
      {{"-populate", "-inside_rectangle", "0", "0", "10", "10"}, true},
      {{"-populate", "-inside_circle", "5", "5", "2"}, true},
      {{"-populate", "-inside_tile", "0", "0", "10"}, true},
      {{"-populate", "-i", "a.las", "b.las", "-buffered", "10"}, true},
      {{"-populate", "-i", "a.las", "b.las"}, false},
  };
  for (const Case& c : cases)
  {
    std::string trace;
    for (const std::string& w : c.words) trace += w + " ";
    SCOPED_TRACE(trace);
    std::vector<std::string> words = c.words;
    words.insert(words.begin(), "program");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    LASreadOpener read_opener;
    ASSERT_TRUE(read_opener.parse(static_cast<int>(argv.size()), argv.data()));
    EXPECT_EQ(c.needs_inventory, output_needs_inventory(read_opener));
  }
}
