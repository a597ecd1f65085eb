// A layered reader reads its STX file through the one opening it made at open: when another run puts
// a new STX file in its place (a writer renames its file over the old one), the reader still loads the
// header and every layer of the file it opened, never a mix of both; so does a reader of a later pass
// given that opening.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "io/file_identity.hpp"
#include "layers/ByteStreamInLayer.hpp"
#include "tests/layers/layers_test_support.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/wait_until.hpp"

using namespace layers_test;

namespace {

// a layer of user data: the first one of the point file's STX file, or a second one on top of it
bool write_user_data_layer(const std::string& name, bool on_top)
{
  const char* description = on_top ? "second" : "first";
  return write_layers(
             name, [&](LASwriterSTX& w) { return w.replace_field("user_data", 0, description); },
             [&](StratumPoint& p, I64 i) { p.user_data = static_cast<U8>(on_top ? 255 - i : i); }, on_top)
      .ok;
}

}  // namespace

TEST(StxReaderVersion, LayersComeFromTheFileTheReaderOpened)
{
  ScratchDirectory folder("stx_reader_version_");
  const std::string name = folder.file("cloud.las");
  const std::string stx = folder.file("cloud.stx");
  ASSERT_TRUE(make_point_file(name, 1, 300));
  // one layer, then a second one on top of it
  ASSERT_TRUE(write_user_data_layer(name, false));
  const std::vector<U8> one_layer = file_bytes(stx);
  const Layered read_one = read_layered(name);
  ASSERT_TRUE(write_user_data_layer(name, true));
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

// A reader given the STX file another reader opened (a later pass over the same input) reads that very
// file, also after the first reader is gone and another file took the name.
TEST(StxReaderVersion, AReaderGivenTheOpenedFileReadsThatVersion)
{
  ScratchDirectory folder("stx_reader_version_");
  const std::string name = folder.file("cloud.las");
  const std::string stx = folder.file("cloud.stx");
  ASSERT_TRUE(make_point_file(name, 1, 300));
  ASSERT_TRUE(write_user_data_layer(name, false));
  const Layered read_one = read_layered(name);
  std::unique_ptr<ByteStreamInLayer> opened;
  {
    LASreaderLAS* inner = new LASreaderLAS();
    ASSERT_TRUE(inner->open(name.c_str()));
    LASreaderSTX first;
    if (!first.open(name.c_str(), inner))
    {
      delete inner;
      FAIL() << "the STX file did not open";
    }
    opened = first.get_opened_stx()->view_at(0);
    ASSERT_TRUE(first.load_layers(INT_MAX));
  }
  // another run commits a second layer on top
  ASSERT_TRUE(write_user_data_layer(name, true));
  ASSERT_EQ(2u, read_layered(name).layers);
  LASreaderLAS* inner = new LASreaderLAS();
  ASSERT_TRUE(inner->open(name.c_str()));
  LASreaderSTX again;
  again.read_layers_from(*opened);
  if (!again.open(name.c_str(), inner) || !again.load_layers(INT_MAX))
  {
    delete inner;
    FAIL() << "the layers did not load";
  }
  EXPECT_EQ(stx, again.get_stx_file_name());
  EXPECT_EQ(1u, again.get_number_of_layers());
  std::vector<PointFields> points;
  while (again.read_point()) points.push_back(fields_of(again.point));
  EXPECT_FALSE(again.has_error());
  EXPECT_TRUE(points == read_one.points);
}

// An STX file that is a named pipe is refused at once: the reader does not wait for a writer of the pipe.
TEST(StxReaderVersion, ANamedPipeIsRefusedWithoutWaitingForAWriter)
{
  ScratchDirectory folder("stx_reader_version_");
  const std::string name = folder.file("cloud.las");
  const std::string stx = folder.file("cloud.stx");
  ASSERT_TRUE(make_point_file(name, 1, 30));
  ASSERT_EQ(0, mkfifo(stx.c_str(), 0600));
  std::atomic<bool> done{false};
  bool opened = true;
  testing::internal::CaptureStderr();
  std::thread reader([&] {
    LASreaderLAS inner;
    if (inner.open(name.c_str()))
    {
      LASreaderSTX layered;
      opened = layered.open(name.c_str(), &inner);
    }
    done = true;
  });
  const bool in_time = wait_until([&] { return done.load(); });
  if (!in_time)
  {
    // a reader that waits for a writer is let go, so that the test fails instead of hanging
    const int writer = open(stx.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
  }
  reader.join();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(in_time);
  EXPECT_FALSE(opened);
  EXPECT_EQ("ERROR: cannot open file '" + stx + "'\n", err);
}
