// Reading the inputs of a run through their STX files: an STX file that cannot be loaded whole fails
// the input, and the second pass of a two-pass program loads the file the first pass opened, which must
// not have been written in place since; a new file another run put under its name is not read.

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/file_contents.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/stx_files.hpp"
#include "tools/common/input_run.hpp"
#include "tools/common/layer_files.hpp"

namespace {

// copies a file byte for byte
void copy_file(const std::string& from, const std::string& to) { write_bytes(to, file_bytes(from)); }

}  // namespace

TEST(CommonLayerFiles, StxMustLoadWholeAndStayTheSameForTheSecondPass)
{
  using Step = std::function<void(const ScratchDirectory&)>;
  const Step nothing = [](const ScratchDirectory&) {};
  struct Case
  {
    const char* what;
    Step before;   // what lies beside the input when the first pass starts
    Step between;  // what changes before the second pass
    bool first_ok;
    std::string first_err;
    bool second_ok;
    std::string second_err;
  };
  ScratchDirectory folder("layer_files_");
  const std::string a = folder.file("a.las");
  const std::string stx = folder.file("a.stx");
  // the run's words follow the line of the cause as its continuation
  const std::string not_loaded = "         the STX file of '" + a + "' could not be loaded. no output written\n";
  const std::string changed = "ERROR: input '" + stx + "' changed between the passes. no output written\n";
  const Step layers = [&](const ScratchDirectory&) { write_raw_classes(a, false); };
  const Case cases[] = {
      {"missing", nothing, nothing, false,
       "ERROR: cannot open file '" + stx + "': No such file or directory\n" + not_loaded, false, ""},
      {"of another point file",
       [&](const ScratchDirectory& f) {
         ASSERT_TRUE(make_point_file(f.file("b.las"), 1, 120));
         write_raw_classes(f.file("b.las"), false);
         copy_file(f.file("b.stx"), stx);
       },
       nothing, false,
       "ERROR: mismatch in header number_of_point_records (STX 120 LAS 100)\n"
       "ERROR: reading and checking STX header\n" +
           not_loaded,
       false, ""},
      {"cut", [&](const ScratchDirectory&) { write_bytes(stx, std::vector<U8>(300, 0)); }, nothing, false,
       "ERROR: wrong file signature '\\x00\\x00\\x00\\x00'\nERROR: reading and checking STX header\n" + not_loaded,
       false, ""},
      {"unchanged", layers, nothing, true, "", true, ""},
      // another run's commit: the second pass reads the file the first one opened
      {"replaced between the passes by one without layers", layers,
       [&](const ScratchDirectory& f) {
         LASreaderLAS point_file;
         ASSERT_TRUE(point_file.open(a.c_str()));
         FILE* file = std::fopen(f.file("c.stx").c_str(), "wb");
         ASSERT_NE(file, nullptr);
         {
           ByteStreamOutFileLE out(file);
           EXPECT_TRUE(write_stx_header(&out, &point_file.header, 0));
         }
         ASSERT_EQ(std::fclose(file), 0);
         ASSERT_EQ(std::rename(f.file("c.stx").c_str(), stx.c_str()), 0);
       },
       true, "", true, ""},
      // (a file that grows is damaged by itself: its layers no longer fill it)
      {"rewritten between the passes", layers,
       [&](const ScratchDirectory&) {
         write_bytes(stx, file_bytes(stx));
         const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
         ASSERT_EQ(utimensat(AT_FDCWD, stx.c_str(), long_ago, 0), 0);
       },
       true, "", false, changed},
      {"rewritten in place with its size and modification time kept", layers,
       [&](const ScratchDirectory& f) {
         ASSERT_TRUE(rewrite_keeping_size_and_time(stx, file_bytes(stx), f.file("probe")));
       },
       true, "", false, changed},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(make_point_file(a, 1, 100));
    std::remove(stx.c_str());
    c.before(folder);
    LayerOptions options;
    options.reads_layers = true;
    LayeredPointFiles input(options);
    const InputFiles found({a});
    std::unique_ptr<LASreader> reader(new LASreaderLAS());
    ASSERT_TRUE(static_cast<LASreaderLAS*>(reader.get())->open(a.c_str()));
    testing::internal::CaptureStderr();
    const bool first = input.read_through_layers(reader, a, found) == FileOutcome::DONE;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.first_err);
    EXPECT_EQ(first, c.first_ok);
    EXPECT_EQ(reader->has_layers(), c.first_ok);
    if (!first) continue;
    const Layered before = read_layered(a);
    c.between(folder);
    reader.reset(new LASreaderLAS());
    ASSERT_TRUE(static_cast<LASreaderLAS*>(reader.get())->open(a.c_str()));
    testing::internal::CaptureStderr();
    const bool second = input.reopen_with_layers(reader, a, found);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.second_err);
    EXPECT_EQ(second, c.second_ok);
    if (!second) continue;
    std::vector<PointFields> points;
    while (reader->read_point()) points.push_back(fields_of(reader->point));
    EXPECT_TRUE(points == before.points);
  }
}
