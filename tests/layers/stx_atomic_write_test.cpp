// An STX file is never left half-written: a layer writer whose output fails at any byte leaves the
// old STX file byte for byte as it was (or absent) and no temporary file behind.

#include <gtest/gtest.h>

#include "tests/layers/layers_test_support.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/full_disk.hpp"
#include "tests/support/scratch_directory.hpp"

using namespace layers_test;

namespace {

bool classify(LASwriterSTX& writer)
{
  const F64 values[] = {2, 3, 4};
  return writer.replace_field("classification", 0x30, "classify", 3, values);
}

void change(StratumPoint& point, I64 index)
{
  point.classification = static_cast<U8>(index % 2 ? 3 : 4);
  point.extended_classification = point.classification;
}

// the two classes of `change` in an order without a pattern, so that the layer takes some kilobytes
void scatter(StratumPoint& point, I64 index)
{
  point.classification = static_cast<U8>((static_cast<U64>(index) * 2654435761u >> 13) % 2 ? 3 : 4);
  point.extended_classification = point.classification;
}

}  // namespace

TEST(StxAtomicWrite, FailingAtEveryByteLeavesTheOldFile)
{
  ScratchDirectory folder("stx_atomic_write_");
  const std::string name = folder.file("cloud.las");
  const std::string stx = folder.file("cloud.stx");
  ASSERT_TRUE(make_point_file(name, 1, 100));

  // a new STX file: fails at every byte, then succeeds with the room it needs
  size_t new_size = 0;
  {
    const Written first = write_layers(name, classify, change);
    ASSERT_TRUE(first.ok);
    new_size = file_bytes(stx).size();
    ASSERT_GT(new_size, 276u);
    unlink(stx.c_str());
  }
  for (size_t room = 0; room < new_size; room++)
  {
    testing::internal::CaptureStderr();
    Written failed;
    {
      FileSizeLimit limit(room);
      failed = write_layers(name, classify, change);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(failed.ok) << room;
    EXPECT_FALSE(file_exists(stx)) << room;
    EXPECT_EQ(folder.entries().size(), 1u) << room << " " << err;
  }

  // appending to an existing STX file
  ASSERT_TRUE(write_layers(name, classify, change).ok);
  const std::vector<U8> old_bytes = file_bytes(stx);
  const size_t appended_size = old_bytes.size() + (new_size - 276);
  for (size_t room = 0; room < appended_size; room++)
  {
    testing::internal::CaptureStderr();
    Written failed;
    {
      FileSizeLimit limit(room);
      failed = write_layers(name, classify, change, true);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(failed.ok) << room;
    EXPECT_EQ(file_bytes(stx), old_bytes) << room;
    EXPECT_EQ(folder.entries().size(), 2u) << room << " " << err;
  }
  const Written appended = write_layers(name, classify, change, true);
  ASSERT_TRUE(appended.ok);
  EXPECT_EQ(file_bytes(stx).size(), appended_size);
  const Layered read = read_layered(name);
  EXPECT_EQ(read.layers, 2u);
}

// A write that fails for want of room (here the file size limit, as a full disk would) names the
// system's cause once, in the line that names the STX file, wherever the write stops.
TEST(StxAtomicWrite, FailedWriteNamesItsCauseOnce)
{
  ScratchDirectory folder("stx_atomic_write_");
  const std::string name = folder.file("cloud.las");
  const std::string stx = folder.file("cloud.stx");
  ASSERT_TRUE(make_point_file(name, 1, 40000));
  ASSERT_TRUE(write_layers(name, classify, scatter).ok);
  const size_t old_size = file_bytes(stx).size();
  const std::string named = "ERROR: writing '" + stx + "' failed: File too large. it stays as it was\n";
  // the limit holds for the file the messages are captured in too: it leaves room for them
  const size_t message_room = 1024;
  ASSERT_GT(old_size, 2 * message_room);
  for (bool append : {false, true})
  {
    // room for some bytes of the new file, never for all of them
    for (size_t room = message_room; room < old_size; room += 97)
    {
      SCOPED_TRACE(testing::Message() << "append " << append << " room " << room);
      testing::internal::CaptureStderr();
      Written failed;
      {
        FileSizeLimit limit(room);
        failed = write_layers(name, classify, scatter, append);
      }
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_FALSE(failed.ok);
      EXPECT_NE(err.find(named), std::string::npos) << err;
      EXPECT_EQ(err.find("File too large"), err.rfind("File too large")) << err;
    }
  }
}
