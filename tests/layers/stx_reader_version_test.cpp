// A layered reader reads its STX file through the one opening it made at open: when another run puts
// a new STX file in its place (a writer renames its file over the old one), the reader still loads the
// header and every layer of the file it opened, never a mix of both.

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "io/file_identity.hpp"
#include "tests/layers/layers_test_support.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/scratch_directory.hpp"

using namespace layers_test;

TEST(StxReaderVersion, LayersComeFromTheFileTheReaderOpened)
{
  ScratchDirectory folder("stx_reader_version_");
  const std::string name = folder.file("cloud.las");
  const std::string stx = folder.file("cloud.stx");
  ASSERT_TRUE(make_point_file(name, 1, 300));
  // one layer, then a second one on top of it
  ASSERT_TRUE(write_layers(
                  name, [](LASwriterSTX& w) { return w.replace_field("user_data", 0, "first"); },
                  [](StratumPoint& p, I64 i) { p.user_data = static_cast<U8>(i); })
                  .ok);
  const std::vector<U8> one_layer = file_bytes(stx);
  const Layered read_one = read_layered(name);
  ASSERT_TRUE(write_layers(
                  name, [](LASwriterSTX& w) { return w.replace_field("user_data", 0, "second"); },
                  [](StratumPoint& p, I64 i) { p.user_data = static_cast<U8>(255 - i); }, true)
                  .ok);
  const std::vector<U8> two_layers = file_bytes(stx);
  const Layered read_two = read_layered(name);
  ASSERT_EQ(1u, read_one.layers);
  ASSERT_EQ(2u, read_two.layers);
  ASSERT_FALSE(read_one.points == read_two.points);

  struct Case
  {
    const char* what;
    const std::vector<U8>& opened;
    const std::vector<U8>& replacement;
    const Layered& expected;
  };
  const Case cases[] = {{"a layer added meanwhile", one_layer, two_layers, read_one},
                        {"a layer deleted meanwhile", two_layers, one_layer, read_two}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(write_bytes(stx, c.opened));
    LASreaderLAS* inner = new LASreaderLAS();
    ASSERT_TRUE(inner->open(name.c_str()));
    LASreaderSTX reader;
    if (!reader.open(name.c_str(), inner))
    {
      delete inner;
      FAIL() << "the STX file did not open";
    }
    // another run's file takes the name between open and the loading of the layers
    ASSERT_TRUE(write_bytes(stx + ".new", c.replacement));
    ASSERT_EQ(0, std::rename((stx + ".new").c_str(), stx.c_str()));
    ASSERT_FALSE(same_file(reader.get_stx_stamp(), identify_file(stx)));
    if (!reader.load_layers(INT_MAX))
    {
      delete inner;
      FAIL() << "the layers did not load";
    }
    EXPECT_EQ(c.expected.layers, reader.get_number_of_layers());
    std::vector<PointFields> points;
    while (reader.read_point()) points.push_back(fields_of(reader.point));
    EXPECT_FALSE(reader.has_error());
    EXPECT_TRUE(points == c.expected.points);
  }
}
