// specktrim on archived text inputs: gzip, zip and 7z archives give the points of the plain file,
// several archives in one run and the second pass over each work, an archive of several files is
// read as one input after one warning, a cut archive fails its input
// with a line naming the decompressor, and text options reach the children of a run on several
// cores so that their outputs equal those of one process byte for byte.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/file_contents.hpp"
#include "tests/support/point_fields.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/tool_test_support.hpp"

using specktrim_test::run;
using tool_test::ToolRun;

namespace {

// Point text of a generated cloud: a header line, then "x y z intensity" per point, with a decimal
// comma instead of the point when asked.
void write_point_text(const std::string& name, U32 seed, F64 min_x, bool decimal_comma)
{
  GeneratorOptions options;
  options.point_count = 1500;
  options.seed = seed;
  options.extent = 40.0;
  options.min_x = min_x;
  std::string text = "x y z intensity\n";
  char line[128];
  for (const GeneratedPoint& p : generate_point_cloud(options))
  {
    snprintf(line, sizeof(line), "%.2f %.2f %.2f %u\n", p.x, p.y, p.z, static_cast<unsigned>(p.intensity));
    text += line;
  }
  if (decimal_comma)
  {
    for (char& c : text)
    {
      if (c == '.') c = ',';
    }
  }
  write_bytes(name, std::vector<U8>(text.begin(), text.end()));
}

// runs a packing program in the folder, its standard output going to `output` (or nowhere)
void pack(const ScratchDirectory& folder, const std::vector<std::string>& arguments, const std::string& output = "")
{
  ASSERT_EQ(run_program_in(folder.name(), arguments, output), 0) << arguments[0];
}

// the text file packed as name.gz, name.zip and name.7z
void pack_all(const ScratchDirectory& folder, const std::string& name)
{
  pack(folder, {"gzip", "-c", name}, folder.file(name + ".gz"));
  pack(folder, {"zip", "-q", name + ".zip", name});
  pack(folder, {"7z", "a", "-bd", name + ".7z", name});
}

const std::vector<std::string> TEXT_OPTIONS = {"-iparse", "xyzi", "-iskip", "1", "-quiet"};

}  // namespace

TEST(SpecktrimArchives, ArchivedTextGivesThePointsOfThePlainFile)
{
  ScratchDirectory folder("specktrim_archives_");
  write_point_text(folder.file("points.txt"), 3, 630000.0, false);
  pack_all(folder, "points.txt");
  std::vector<std::string> plain_args = TEXT_OPTIONS;
  plain_args.insert(plain_args.end(), {"-i", folder.file("points.txt"), "-o", folder.file("plain.las")});
  const ToolRun plain = run(plain_args, folder);
  ASSERT_EQ(0, plain.exit_code) << plain.err;
  const LasContent expected = read_las(folder.file("plain.las"));
  ASSERT_EQ(expected.points.size(), 1500u);
  for (const char* extension : {".gz", ".zip", ".7z"})
  {
    SCOPED_TRACE(extension);
    std::vector<std::string> args = TEXT_OPTIONS;
    args.insert(args.end(),
                {"-i", folder.file(std::string("points.txt") + extension), "-o", folder.file("archived.las")});
    const ToolRun archived = run(args, folder);
    EXPECT_EQ(0, archived.exit_code) << archived.err;
    EXPECT_EQ("", archived.err);
    const LasContent got = read_las(folder.file("archived.las"));
    EXPECT_TRUE(got.points == expected.points);
    unlink(folder.file("archived.las").c_str());
  }
}

TEST(SpecktrimArchives, ACutArchiveFailsItsInputNamingTheDecompressor)
{
  ScratchDirectory folder("specktrim_archives_");
  write_point_text(folder.file("points.txt"), 4, 630000.0, false);
  pack_all(folder, "points.txt");
  const std::vector<U8> whole = file_bytes(folder.file("points.txt.gz"));
  const std::string cut = folder.file("cut.txt.gz");
  write_bytes(cut, std::vector<U8>(whole.begin(), whole.begin() + whole.size() / 2));
  std::vector<std::string> args = TEXT_OPTIONS;
  args.insert(args.end(), {"-i", cut, "-o", folder.file("out.las")});
  const ToolRun result = run(args, folder);
  EXPECT_EQ(1, result.exit_code);
  EXPECT_NE(result.err.find("ERROR: decompressor 'gzip' failed for '" + cut + "'\n"), std::string::npos) << result.err;
  EXPECT_FALSE(file_exists(folder.file("out.las")));
}

TEST(SpecktrimArchives, AnArchiveOfPointFilesFailsItsInputInOneLineBeforeAByteIsRead)
{
  ScratchDirectory folder("specktrim_archives_");
  tool_test::one_point_file(folder, "t1.las");
  pack(folder, {"zip", "-q", "a.zip", "t1.las"});
  pack(folder, {"7z", "a", "-bd", "a.7z", "t1.las"});
  for (const char* archive : {"a.zip", "a.7z"})
  {
    SCOPED_TRACE(archive);
    const std::string name = folder.file(archive);
    const ToolRun result = run({"-i", name, "-o", folder.file("out.las")}, folder);
    EXPECT_EQ(1, result.exit_code);
    const std::vector<std::string> lines = tool_test::text_lines(result.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "ERROR: cannot read '" + name +
                            "': it holds the point file 't1.las' and archives hold text inputs only\n");
    EXPECT_EQ(result.err.find("WARNING"), std::string::npos) << result.err;
    EXPECT_EQ(lines.size(), 1u) << result.err;
    EXPECT_FALSE(file_exists(folder.file("out.las")));
  }
}

TEST(SpecktrimArchives, TextOptionsReachTheChildrenOfARunOnSeveralCores)
{
  ScratchDirectory folder("specktrim_archives_");
  // decimal commas, a header line and a parse string, from archives and plain files
  write_point_text(folder.file("a.txt"), 5, 630000.0, true);
  write_point_text(folder.file("b.txt"), 6, 630040.0, true);
  write_point_text(folder.file("c.txt"), 7, 630080.0, true);
  pack(folder, {"gzip", "-c", "a.txt"}, folder.file("a.txt.gz"));
  pack(folder, {"7z", "a", "-bd", "b.txt.7z", "b.txt"});
  const std::vector<std::string> inputs = {folder.file("a.txt.gz"), folder.file("b.txt.7z"), folder.file("c.txt")};
  const std::string one = folder.file("one");
  const std::string three = folder.file("three");
  ASSERT_EQ(mkdir(one.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(three.c_str(), 0700), 0);
  for (const auto& target : {std::make_pair(one, "1"), std::make_pair(three, "3")})
  {
    std::vector<std::string> args = TEXT_OPTIONS;
    args.insert(args.end(), {"-comma_not_point", "-step", "2", "-isolated", "3", "-odir", target.first, "-cores",
                             target.second, "-i"});
    args.insert(args.end(), inputs.begin(), inputs.end());
    const ToolRun result = run(args, folder);
    EXPECT_EQ(0, result.exit_code) << result.err;
  }
  for (const char* name : {"a.txt.las", "b.txt.las", "c.las"})
  {
    const std::vector<U8> expected = file_bytes(one + "/" + name);
    EXPECT_GT(expected.size(), 227u) << name;
    EXPECT_TRUE(expected == file_bytes(three + "/" + name)) << name;
    EXPECT_EQ(read_las(one + "/" + name).points.size(), 1500u) << name;
    unlink((one + "/" + name).c_str());
    unlink((three + "/" + name).c_str());
  }
  rmdir(one.c_str());
  rmdir(three.c_str());
}

// A text input is read without a first pass over its lines: the output header must still count and
// bound exactly the points written.
TEST(SpecktrimArchives, TextInputGivesTheOutputHeaderOfThePointsWritten)
{
  ScratchDirectory folder("specktrim_archives_");
  write_point_text(folder.file("points.txt"), 8, 630000.0, false);
  std::vector<std::string> args = TEXT_OPTIONS;
  args.insert(args.end(), {"-i", folder.file("points.txt"), "-o", folder.file("out.las")});
  const ToolRun result = run(args, folder);
  ASSERT_EQ(0, result.exit_code) << result.err;
  const LasContent got = read_las(folder.file("out.las"));
  ASSERT_TRUE(got.header);
  ASSERT_EQ(got.points.size(), 1500u);
  const LASheader& header = *got.header;
  EXPECT_EQ(header.get_point_count(), 1500u);
  U64 first_returns = 0;
  F64 min[3] = {1e300, 1e300, 1e300};
  F64 max[3] = {-1e300, -1e300, -1e300};
  for (const auto& p : got.points)
  {
    if (p.return_number == 1) first_returns++;
    const F64 xyz[3] = {header.get_x(p.X), header.get_y(p.Y), header.get_z(p.Z)};
    for (int k = 0; k < 3; k++)
    {
      min[k] = std::min(min[k], xyz[k]);
      max[k] = std::max(max[k], xyz[k]);
    }
  }
  EXPECT_EQ(header.number_of_points_by_return[0], first_returns);
  EXPECT_DOUBLE_EQ(header.min_x, min[0]);
  EXPECT_DOUBLE_EQ(header.min_y, min[1]);
  EXPECT_DOUBLE_EQ(header.min_z, min[2]);
  EXPECT_DOUBLE_EQ(header.max_x, max[0]);
  EXPECT_DOUBLE_EQ(header.max_y, max[1]);
  EXPECT_DOUBLE_EQ(header.max_z, max[2]);
}

// Both passes read an archive of several files whole; the run warns once, for every kind of archive
// that can hold several files (rar through the tests' stand-in unrar, which claims as many files as
// STUB_UNRAR_FILES says and writes the archive's own bytes as their contents).
TEST(SpecktrimArchives, ArchiveOfSeveralFilesWarnsOnce)
{
  ScratchDirectory folder("specktrim_archives_");
  write_point_text(folder.file("a.txt"), 9, 630000.0, false);
  write_point_text(folder.file("b.txt"), 10, 630040.0, false);
  write_bytes(folder.file("one.rar"), file_bytes(folder.file("a.txt")));
  pack(folder, {"zip", "-q", "two.zip", "a.txt", "b.txt"});
  pack(folder, {"7z", "a", "-bd", "two.7z", "a.txt", "b.txt"});
  pack(folder, {"gzip", "-c", "a.txt"}, folder.file("one.txt.gz"));
  ASSERT_EQ(0, mkdir(folder.file("sub").c_str(), 0700));
  ASSERT_EQ(0, rename(folder.file("b.txt").c_str(), folder.file("sub/b.txt").c_str()));
  // a folder entry and one file
  pack(folder, {"7z", "a", "-bd", "folder.7z", "sub"});
  const std::string path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (std::string(STUB_PROGRAM_FOLDER) + ":" + path).c_str(), 1);
  struct Case
  {
    std::string archive;
    const char* rar_files;  // the files the stand-in unrar claims
    size_t points;
    std::string err;
  };
  const auto warning = [&folder](const std::string& name, int files) {
    return "WARNING: archive '" + folder.file(name) + "' holds " + std::to_string(files) +
           " files. they are read one after the other as one input\n";
  };
  // the header line of the second file, skipped in each pass and said once for the run
  const std::string second_header = "WARNING: cannot parse 'x y z intensity' with 'xyzi'. skipping ...\n";
  const Case cases[] = {
      {"two.zip", nullptr, 3000, warning("two.zip", 2) + second_header},
      {"two.7z", nullptr, 3000, warning("two.7z", 2) + second_header},
      {"one.rar", "3", 1500, warning("one.rar", 3)},
      {"one.rar", "1", 1500, ""},
      {"folder.7z", nullptr, 1500, ""},
      {"one.txt.gz", nullptr, 1500, ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.archive);
    if (c.rar_files) setenv("STUB_UNRAR_FILES", c.rar_files, 1);
    const ToolRun result =
        run({"-iparse", "xyzi", "-iskip", "1", "-quiet", "-i", folder.file(c.archive), "-o", folder.file("out.las")},
            folder);
    unsetenv("STUB_UNRAR_FILES");
    EXPECT_EQ(0, result.exit_code) << result.err;
    EXPECT_EQ(c.err, result.err);
    EXPECT_EQ(c.points, read_las(folder.file("out.las")).points.size());
    unlink(folder.file("out.las").c_str());
  }
  setenv("PATH", path.c_str(), 1);
}

// Archives hold text inputs only: a point file packed under an archive's name fails its input with one
// line that says so, before the LAS reader sees the archive's bytes; nothing is written.
TEST(SpecktrimArchives, ArchivedPointFileFailsWithTheLineThatArchivesHoldText)
{
  ScratchDirectory folder("specktrim_archives_");
  GeneratorOptions options;
  options.point_count = 300;
  ASSERT_TRUE(write_las(folder.file("a.las"), options, generate_point_cloud(options)));
  pack(folder, {"gzip", "-c", "a.las"}, folder.file("a.las.gz"));
  pack(folder, {"zip", "-q", "a.las.zip", "a.las"});
  for (const char* name : {"a.las.gz", "a.las.zip"})
  {
    SCOPED_TRACE(name);
    const std::string input = folder.file(name);
    const std::string output = folder.file("o.las");
    const ToolRun result = run({"-i", input, "-o", output}, folder);
    EXPECT_EQ(1, result.exit_code);
    EXPECT_EQ("ERROR: cannot read '" + input + "': archives hold text inputs only\n", result.err);
    EXPECT_EQ(std::string::npos, result.err.find("signature")) << result.err;
    EXPECT_FALSE(file_exists(output));
  }
}
