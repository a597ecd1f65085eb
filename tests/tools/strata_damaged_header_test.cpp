// A LAS 1.4 file whose first variable-length record claims more bytes than lie before the points, in
// every mode of strata: the file is read around the damage after a WARNING, so each run ends with
// exit code 0 and no ERROR line, or with an ERROR line and exit code 1 where the layers it asks for
// are not there or cannot record what the damage left out; none crashes, and none leaves a folder or a temporary file
// of its own behind.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/file_contents.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/tool_test_support.hpp"

using strata_test::run;
using tool_test::ToolRun;

namespace {

// a record of `length` bytes of the value `fill`, added to the header
void add_record(LASheader& header, U16 record_id, U16 length, U8 fill)
{
  U8* data = static_cast<U8*>(std::malloc(length));
  std::memset(data, fill, length);
  header.add_vlr("pointsuite test", record_id, length, data);
}

// good.las (LAS 1.4, two records) and bad.las, the same file whose first record claims 65535 bytes
void write_pair(const ScratchDirectory& folder)
{
  GeneratorOptions options;
  options.point_type = 6;
  options.point_count = 300;
  options.seed = 11;
  const std::vector<GeneratedPoint> points = generate_point_cloud(options);
  ASSERT_TRUE(write_cloud(folder.file("good.las"), options, points, [](LASheader& header) {
    add_record(header, 1, 40, 0x11);
    add_record(header, 2, 24, 0x22);
  }));
  std::vector<U8> bytes = file_bytes(folder.file("good.las"));
  const size_t header_size = bytes[94] | (bytes[95] << 8);
  ASSERT_EQ(375u, header_size);
  bytes[header_size + 20] = 0xFF;
  bytes[header_size + 21] = 0xFF;
  ASSERT_TRUE(write_bytes(folder.file("bad.las"), bytes));
}

}  // namespace

TEST(StrataDamagedHeader, EveryModeReadsAroundTheDamageOrEndsWithAnError)
{
  ScratchDirectory folder("strata_damaged_header_");
  write_pair(folder);
  const std::string bad = folder.file("bad.las");
  const std::string good = folder.file("good.las");
  // what the reader says of the damaged file each time it opens it
  const std::string read_around =
      "WARNING: only 118 bytes until point block when trying to read 65535 bytes into header.vlrs[0].data\n"
      "WARNING: only 0 bytes until point block after reading 1 of 2 vlrs. skipping remaining vlrs ...\n";
  const struct Case
  {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::string error;               // the ERROR line of a failed run
    std::vector<std::string> files;  // the folder's files afterwards
  } cases[] = {
      // the record the damaged file skips is a difference no layer records: named, and no STX file written
      {"difference with the damaged file second",
       {"-i", good, "-i", bad, "-diff"},
       1,
       "ERROR: layers cannot record 1 of the differences of the headers\n",
       {"bad.las", "good.las"}},
      {"difference with the damaged file first",
       {"-i", bad, "-i", good, "-diff"},
       1,
       "ERROR: layers cannot record 1 of the differences of the headers\n",
       {"bad.las", "good.las"}},
      {"delete from a file without layers",
       {"-i", bad, "-del_last", "1"},
       1,
       "ERROR: nothing to delete, zero layers in '" + folder.file("bad.stx") + "'\n",
       {"bad.las", "good.las"}},
      {"add", {"-i", bad, "-add", "-epsg", "32633"}, 0, "", {"bad.las", "bad.stx", "good.las"}},
      {"add through the layers",
       {"-i", bad, "-istx", "-add", "-keep_class", "2"},
       0,
       "",
       {"bad.las", "bad.stx", "good.las"}},
      {"list", {"-i", bad}, 0, "", {"bad.las", "bad.stx", "good.las"}},
      {"apply",
       {"-i", bad, "-istx", "-o", folder.file("out.las")},
       0,
       "",
       {"bad.las", "bad.stx", "good.las", "out.las"}},
      {"delete", {"-i", bad, "-del_last", "1"}, 0, "", {"bad.las", "bad.stx", "good.las", "out.las"}},
      {"detach",
       {"-i", bad, "-detach", "-o", folder.file("las12.las")},
       0,
       "",
       {"bad.las", "bad.stx", "good.las", "las12.las", "las12.stx", "out.las"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const ToolRun result = run(c.args, folder);
    EXPECT_EQ(c.exit_code, result.exit_code) << result.err;
    EXPECT_NE(std::string::npos, result.err.find(read_around)) << result.err;
    if (c.exit_code == 0)
      EXPECT_EQ(std::string::npos, result.err.find("ERROR")) << result.err;
    else
      EXPECT_NE(std::string::npos, result.err.find(c.error)) << result.err;
    EXPECT_EQ(c.files, folder.entries()) << result.err;
  }
}
