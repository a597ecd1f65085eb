// The rules every run keeps, shown through specktrim: damaged inputs end in an ERROR line, exit code
// 1 and no output; no output may be a file the run reads or another output; outputs appear only
// complete; inputs that cannot be read twice are refused at once.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "io/LASreaderLAS.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/point_fields.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/wait_until.hpp"
#include "tests/tools/tool_test_support.hpp"

using specktrim_test::run;
using specktrim_test::specktrim;
using tool_test::ToolRun;

namespace {

GeneratorOptions cloud_options(U8 point_type, U32 count)
{
  GeneratorOptions options;
  options.point_type = point_type;
  options.point_count = count;
  options.seed = 11;
  return options;
}

// writes the points as LAS or, with a chunk size above 0, as pcz in chunks of that many points
bool write_cloud(const std::string& name, const GeneratorOptions& options, U32 chunk_size)
{
  const std::vector<GeneratedPoint> points = generate_point_cloud(options);
  LASheader header;
  LASpoint point;
  if (!fill_header(&header, options, points) || !init_point(&point, &header)) return false;
  LASwriterLAS writer;
  if (!writer.open(name.c_str(), &header, chunk_size ? 2 : 0, 2, chunk_size ? static_cast<I32>(chunk_size) : 50000))
    return false;
  for (const GeneratedPoint& p : points)
  {
    fill_point(&point, p);
    if (!writer.write_point(&point)) return false;
  }
  return writer.close() > 0;
}

// whether the process has ended; it stays to be collected
bool has_ended(pid_t pid)
{
  siginfo_t ended = {};
  return waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == pid;
}

// the bytes of the regular files under the names in the folder that begin with `prefix`, also in
// folders of such names; a file that goes away while they are counted counts nothing
uintmax_t bytes_under_names(const ScratchDirectory& folder, const std::string& prefix)
{
  namespace fs = std::filesystem;
  uintmax_t bytes = 0;
  const auto count = [&bytes](const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return;
    const uintmax_t size = fs::file_size(path, error);
    if (!error) bytes += size;
  };
  for (const std::string& name : folder.entries())
  {
    if (name.rfind(prefix, 0) != 0) continue;
    const fs::path path = folder.file(name);
    count(path);
    std::error_code error;
    for (fs::recursive_directory_iterator entry(path, error), end; !error && entry != end; entry.increment(error))
      count(entry->path());
  }
  return bytes;
}

void put32(std::vector<U8>& bytes, size_t at, U32 value) { std::memcpy(&bytes[at], &value, 4); }
void put64(std::vector<U8>& bytes, size_t at, U64 value) { std::memcpy(&bytes[at], &value, 8); }
U32 get32(const std::vector<U8>& bytes, size_t at)
{
  U32 value;
  std::memcpy(&value, &bytes[at], 4);
  return value;
}
U64 get64(const std::vector<U8>& bytes, size_t at)
{
  U64 value;
  std::memcpy(&value, &bytes[at], 8);
  return value;
}

// header fields by their byte offsets
const size_t OFFSET_TO_POINT_DATA = 96;
const size_t LEGACY_POINT_COUNT = 107;
const size_t START_OF_FIRST_EVLR = 235;
const size_t NUMBER_OF_EVLRS = 243;
const size_t EXTENDED_POINT_COUNT = 247;

// the LAS 1.4 file with one extended record of 40 bytes after its points
std::vector<U8> with_evlr(std::vector<U8> bytes)
{
  const U64 start = bytes.size();
  std::vector<U8> record(60 + 40, 'e');
  const U16 reserved = 0, record_id = 77;
  const U64 length = 40;
  std::memcpy(&record[0], &reserved, 2);
  std::memset(&record[2], 0, 16);
  std::memcpy(&record[2], "someone", 7);
  std::memcpy(&record[18], &record_id, 2);
  std::memcpy(&record[20], &length, 8);
  std::memset(&record[28], 0, 32);
  bytes.insert(bytes.end(), record.begin(), record.end());
  put64(bytes, START_OF_FIRST_EVLR, start);
  put32(bytes, NUMBER_OF_EVLRS, 1);
  return bytes;
}

}  // namespace

// Every damage of the table ends with an ERROR line and exit code 1, and leaves no output file.
TEST(SpecktrimTrust, DamagedInputsFailWithoutOutput)
{
  ScratchDirectory folder("specktrim_trust_");
  ASSERT_TRUE(write_cloud(folder.file("plain.las"), cloud_options(1, 2000), 0));
  ASSERT_TRUE(write_cloud(folder.file("packed.pcz"), cloud_options(1, 2000), 1000));
  ASSERT_TRUE(write_cloud(folder.file("modern.las"), cloud_options(6, 500), 0));
  const std::vector<U8> las = file_bytes(folder.file("plain.las"));
  const std::vector<U8> pcz = file_bytes(folder.file("packed.pcz"));
  const std::vector<U8> modern = with_evlr(file_bytes(folder.file("modern.las")));
  ASSERT_EQ(4, modern[25]) << "the type 6 fixture is LAS 1.4";
  const size_t las_points = get32(las, OFFSET_TO_POINT_DATA);
  const size_t pcz_points = get32(pcz, OFFSET_TO_POINT_DATA);

  struct Case
  {
    std::string label;
    std::vector<U8> bytes;
    const char* expected;  // a line the run prints
  };
  std::vector<Case> cases;
  for (size_t cut : {las_points + 1, las_points + 28 * 500 + 5, las_points + 28 * 1999, las.size() - 1})
  {
    cases.push_back({"las cut at " + std::to_string(cut), std::vector<U8>(las.begin(), las.begin() + cut),
                     "WARNING: end-of-file after"});
  }
  for (size_t k = 1; k < 8; k++)
  {
    const size_t cut = pcz_points + (pcz.size() - pcz_points) * k / 8;
    cases.push_back({"pcz cut at " + std::to_string(cut), std::vector<U8>(pcz.begin(), pcz.begin() + cut), "ERROR: '"});
  }
  for (size_t at :
       {pcz_points + 40, pcz_points + (pcz.size() - pcz_points) / 3, pcz_points + (pcz.size() - pcz_points) * 2 / 3})
  {
    std::vector<U8> flipped = pcz;
    flipped[at] ^= 0x10;
    cases.push_back({"pcz bit flipped at " + std::to_string(at), flipped, "ERROR: '"});
  }
  for (int delta : {+1, -1})
  {
    std::vector<U8> las_count = las;
    put32(las_count, LEGACY_POINT_COUNT, 2000 + delta);
    cases.push_back({"las count " + std::to_string(delta), las_count,
                     delta > 0 ? "WARNING: end-of-file after 2000 of 2001 points"
                               : "WARNING: point data holds more than the 1999 points announced"});
    std::vector<U8> pcz_count = pcz;
    put32(pcz_count, LEGACY_POINT_COUNT, 2000 + delta);
    cases.push_back({"pcz count " + std::to_string(delta), pcz_count,
                     delta > 0 ? "ERROR: 'end-of-file during chunk with index 2' after 2000 of 2001 points"
                               : "WARNING: point data holds more than the 1999 points announced"});
  }
  std::vector<U8> into_evlrs = modern;
  put64(into_evlrs, EXTENDED_POINT_COUNT, get64(modern, EXTENDED_POINT_COUNT) + 1);
  cases.push_back({"las 1.4 count into the EVLRs", into_evlrs,
                   "WARNING: point data ends at the first EVLR after 500 of 501 points"});

  for (const Case& c : cases)
  {
    const std::string input = folder.file("damaged" + std::string(c.label.find("pcz") == 0 ? ".pcz" : ".las"));
    write_bytes(input, c.bytes);
    const ToolRun result = run({"-i", input, "-o", folder.file("out.las")}, folder);
    EXPECT_EQ(1, result.exit_code) << c.label << "\n" << result.err;
    EXPECT_NE(std::string::npos, result.err.find(c.expected)) << c.label << "\n" << result.err;
    EXPECT_NE(std::string::npos, result.err.find("ERROR: reading '" + input + "' failed. no output written\n"))
        << c.label << "\n"
        << result.err;
    EXPECT_FALSE(file_exists(folder.file("out.las"))) << c.label;
    EXPECT_EQ(4u, folder.entries().size()) << c.label << ": no file is left behind";
    unlink(input.c_str());
  }
  // the undamaged files pass
  for (const char* name : {"plain.las", "packed.pcz"})
  {
    const ToolRun result = run({"-i", folder.file(name), "-o", folder.file("out.las")}, folder);
    EXPECT_EQ(0, result.exit_code) << name << "\n" << result.err;
    unlink(folder.file("out.las").c_str());
  }
  write_bytes(folder.file("evlr.las"), modern);
  const ToolRun with_records = run({"-i", folder.file("evlr.las"), "-o", folder.file("out.las")}, folder);
  EXPECT_EQ(0, with_records.exit_code) << with_records.err;
}

// Every output that is a file the run reads, or another output of the run, is refused before any
// file is touched: the files of the run keep their bytes and nothing new appears.
// A merged run over a damaged file names that file, wherever it stands in the list.
TEST(SpecktrimTrust, MergedInputsNameTheFileThatFailed)
{
  ScratchDirectory folder("specktrim_trust_");
  const std::string whole = folder.file("whole.las"), cut = folder.file("cut.las");
  ASSERT_TRUE(write_cloud(whole, cloud_options(1, 2000), 0));
  const std::vector<U8> las = file_bytes(whole);
  const size_t cut_at = get32(las, OFFSET_TO_POINT_DATA) + 28 * 500 + 5;
  write_bytes(cut, std::vector<U8>(las.begin(), las.begin() + cut_at));
  struct Case
  {
    const char* label;
    std::vector<std::string> inputs;
  };
  const Case cases[] = {{"damaged second", {whole, cut}}, {"damaged first", {cut, whole}}};
  for (const Case& c : cases)
  {
    std::vector<std::string> args{"-i"};
    args.insert(args.end(), c.inputs.begin(), c.inputs.end());
    args.insert(args.end(), {"-merged", "-o", folder.file("out.las")});
    const ToolRun result = run(args, folder);
    EXPECT_EQ(1, result.exit_code) << c.label << "\n" << result.err;
    EXPECT_NE(std::string::npos, result.err.find("ERROR: reading '" + cut + "' failed. no output written\n"))
        << c.label << "\n"
        << result.err;
    EXPECT_EQ(std::string::npos, result.err.find("ERROR: reading '" + whole + "'")) << c.label;
    EXPECT_FALSE(file_exists(folder.file("out.las"))) << c.label;
  }
}

TEST(SpecktrimTrust, OutputsThatClashWithFilesOfTheRunAreRefused)
{
  ScratchDirectory folder("specktrim_trust_");
  ASSERT_TRUE(write_cloud(folder.file("a.las"), cloud_options(1, 300), 0));
  ASSERT_TRUE(write_cloud(folder.file("b.las"), cloud_options(1, 300), 0));
  ASSERT_TRUE(write_cloud(folder.file("a_1.las"), cloud_options(1, 300), 0));
  ASSERT_EQ(0, symlink(folder.file("a.las").c_str(), folder.file("link.las").c_str()));
  ASSERT_EQ(0, link(folder.file("b.las").c_str(), folder.file("hard.las").c_str()));
  const std::string listed = folder.file("b.las") + "\n";
  write_bytes(folder.file("list.txt"), std::vector<U8>(listed.begin(), listed.end()));

  const std::string a = folder.file("a.las"), b = folder.file("b.las"), a_1 = folder.file("a_1.las");
  struct Case
  {
    const char* label;
    std::vector<std::string> args;
    std::string clash;  // the input the refused output is
  };
  const Case cases[] = {
      {"merged input", {"-i", a, b, "-merged", "-o", folder.name() + "//b.las"}, b},
      {"merged input through ./", {"-i", a, b, "-merged", "-o", folder.name() + "/./b.las"}, b},
      {"merged input through ..", {"-i", a, b, "-merged", "-o", folder.name() + "/sub/../a.las"}, a},
      {"symbolic link to an input", {"-i", a, b, "-merged", "-o", folder.file("link.las")}, a},
      {"hard link to an input", {"-i", a, b, "-merged", "-o", folder.file("hard.las")}, b},
      {"derived name of a later input", {"-i", a, a_1}, a_1},
      {"neighbour file", {"-i", a, "-neighbors", b, "-buffered", "10", "-o", b}, b},
      {"list file", {"-lof", folder.file("list.txt"), "-o", folder.file("list.txt")}, folder.file("list.txt")},
  };
  const std::vector<std::string> before_names = folder.entries();
  ASSERT_EQ(0, mkdir(folder.file("sub").c_str(), 0700));
  for (const Case& c : cases)
  {
    std::vector<std::vector<U8>> before;
    for (const std::string& name : before_names) before.push_back(file_bytes(folder.file(name)));
    const ToolRun result = run(c.args, folder);
    EXPECT_EQ(1, result.exit_code) << c.label << "\n" << result.err;
    EXPECT_NE(std::string::npos, result.err.find("' is the input file '" + c.clash + "'. no output written\n"))
        << c.label << "\n"
        << result.err;
    EXPECT_EQ(std::string::npos, result.err.find("done with")) << c.label;
    EXPECT_EQ(before_names.size() + 1, folder.entries().size()) << c.label << ": nothing new but the folder";
    for (size_t i = 0; i < before_names.size(); i++)
    {
      EXPECT_EQ(before[i], file_bytes(folder.file(before_names[i]))) << c.label << ": " << before_names[i];
    }
  }

  // two inputs whose derived names meet in one output folder
  ASSERT_EQ(0, mkdir(folder.file("other").c_str(), 0700));
  ASSERT_TRUE(write_cloud(folder.file("other/a.las"), cloud_options(1, 300), 0));
  const ToolRun twice = run({"-i", a, folder.file("other/a.las"), "-odir", folder.file("sub")}, folder);
  EXPECT_EQ(1, twice.exit_code);
  EXPECT_EQ("ERROR: output file '" + folder.file("sub/a.las") + "' of '" + folder.file("other/a.las") +
                "' is also the output file '" + folder.file("sub/a.las") + "' of '" + a + "'. no output written\n",
            twice.err);
  rmdir(folder.file("sub").c_str());
  unlink(folder.file("other/a.las").c_str());
  rmdir(folder.file("other").c_str());
}

// A run that fails keeps what the output name held: an old file, a symbolic link, a device.
TEST(SpecktrimTrust, FailedRunKeepsWhatTheOutputNameHeld)
{
  ScratchDirectory folder("specktrim_trust_");
  ASSERT_TRUE(write_cloud(folder.file("in.las"), cloud_options(1, 2000), 0));
  std::vector<U8> cut = file_bytes(folder.file("in.las"));
  cut.resize(cut.size() - 100);
  write_bytes(folder.file("cut.las"), cut);
  const std::vector<U8> old_bytes = {'o', 'l', 'd'};
  write_bytes(folder.file("old.las"), old_bytes);
  ASSERT_EQ(0, symlink(folder.file("old.las").c_str(), folder.file("link.las").c_str()));
  ASSERT_EQ(0, symlink("/dev/full", folder.file("full.las").c_str()));

  for (const char* output : {"old.las", "link.las"})
  {
    const ToolRun result = run({"-i", folder.file("cut.las"), "-o", folder.file(output)}, folder);
    EXPECT_EQ(1, result.exit_code) << output << "\n" << result.err;
    EXPECT_EQ(old_bytes, file_bytes(folder.file("old.las"))) << output;
    struct stat info;
    ASSERT_EQ(0, lstat(folder.file("link.las").c_str(), &info));
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(5u, folder.entries().size()) << output << ": no temporary file is left";
  }
  // a full disk: the device and the link to it stay
  const ToolRun full = run({"-i", folder.file("in.las"), "-o", folder.file("full.las")}, folder);
  EXPECT_EQ(1, full.exit_code) << full.err;
  struct stat info;
  ASSERT_EQ(0, lstat(folder.file("full.las").c_str(), &info));
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  ASSERT_EQ(0, stat("/dev/full", &info));
  EXPECT_TRUE(S_ISCHR(info.st_mode));

  // a run that succeeds writes through the link and keeps it
  const ToolRun through = run({"-i", folder.file("in.las"), "-o", folder.file("link.las")}, folder);
  EXPECT_EQ(0, through.exit_code) << through.err;
  ASSERT_EQ(0, lstat(folder.file("link.las").c_str(), &info));
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(2000u, read_las(folder.file("old.las")).points.size());
  // and a device output is written directly
  const ToolRun null = run({"-i", folder.file("in.las"), "-o", "/dev/null", "-olas"}, folder);
  EXPECT_EQ(0, null.exit_code) << null.err;
  ASSERT_EQ(0, stat("/dev/null", &info));
  EXPECT_TRUE(S_ISCHR(info.st_mode));
}

// The output takes over the permissions of the file it replaces, or gets those of a new file, and
// no temporary file or folder stays beside it.
TEST(SpecktrimTrust, OutputKeepsThePermissionsOfTheFileItReplaces)
{
  ScratchDirectory folder("specktrim_trust_");
  ASSERT_TRUE(write_cloud(folder.file("in.las"), cloud_options(1, 500), 0));
  write_bytes(folder.file("old.las"), {'o', 'l', 'd'});
  ASSERT_EQ(0, chmod(folder.file("old.las").c_str(), 0640));
  const mode_t mask = umask(0);
  umask(mask);
  struct Case
  {
    const char* output;
    mode_t mode;
  };
  const Case cases[] = {{"old.las", 0640}, {"new.las", 0666 & ~mask}};
  for (const Case& c : cases)
  {
    const ToolRun result = run({"-i", folder.file("in.las"), "-o", folder.file(c.output)}, folder);
    EXPECT_EQ(0, result.exit_code) << c.output << "\n" << result.err;
    struct stat info;
    ASSERT_EQ(0, stat(folder.file(c.output).c_str(), &info));
    EXPECT_EQ(c.mode, info.st_mode & 07777) << c.output;
    EXPECT_EQ(500u, read_las(folder.file(c.output)).points.size()) << c.output;
  }
  const std::vector<std::string> entries = folder.entries();
  EXPECT_EQ((std::set<std::string>{"in.las", "old.las", "new.las"}),
            std::set<std::string>(entries.begin(), entries.end()));
}

// A run killed while it writes leaves under the output name the old file or a complete output. It is
// killed once a first byte, half and nine tenths of the input's size are written beside the old file
// (or once it ended).
TEST(SpecktrimTrust, KilledRunLeavesTheOldFileOrACompleteOutput)
{
  ScratchDirectory folder("specktrim_trust_");
  ASSERT_TRUE(write_cloud(folder.file("in.las"), cloud_options(1, 60000), 0));
  const uintmax_t input_size = std::filesystem::file_size(folder.file("in.las"));
  const std::vector<U8> old_bytes = {'o', 'l', 'd'};
  for (uintmax_t written : {uintmax_t(1), input_size / 2, input_size / 10 * 9})
  {
    SCOPED_TRACE(written);
    write_bytes(folder.file("out.las"), old_bytes);
    tool_test::ToolProcess process(specktrim(), {"-i", folder.file("in.las"), "-o", folder.file("out.las")},
                                   folder.file("err.txt"));
    ASSERT_GT(process.process_id(), 0);
    EXPECT_TRUE(wait_until([&] {
      return has_ended(process.process_id()) || bytes_under_names(folder, "out.las") >= old_bytes.size() + written;
    }));
    process.kill();
    process.wait();
    const std::vector<U8> now = file_bytes(folder.file("out.las"));
    if (now != old_bytes)
    {
      LASreaderLAS reader;
      ASSERT_TRUE(reader.open(folder.file("out.las").c_str()));
      I64 count = 0;
      while (reader.read_point()) count++;
      EXPECT_FALSE(reader.has_error());
      EXPECT_EQ(60000, count);
    }
    // the temporary folder of a killed run may stay behind; it never has the output's name
    for (const std::string& name : folder.entries())
    {
      if (name != "in.las" && name != "out.las") std::filesystem::remove_all(folder.file(name));
    }
  }
}

// Neither a named pipe nor the standard input can be read twice: the run refuses them before it
// reads anything, with a LAS file waiting on its standard input.
TEST(SpecktrimTrust, InputsThatCannotBeReadTwiceAreRefusedAtOnce)
{
  ScratchDirectory folder("specktrim_trust_");
  const std::string pipe = folder.file("pipe.las");
  ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
  ASSERT_TRUE(write_cloud(folder.file("in.las"), cloud_options(1, 100), 0));
  const std::vector<U8> bytes = file_bytes(folder.file("in.las"));
  struct Case
  {
    std::vector<std::string> input;
    std::string err;
  };
  const Case cases[] = {
      {{"-i", pipe}, "ERROR: input '" + pipe + "' is not a regular file and cannot be read twice\n"},
      {{"-stdin"}, "ERROR: the standard input ('-stdin') cannot be read twice. name the input file with '-i'\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.input[0]);
    std::vector<std::string> args = c.input;
    args.insert(args.end(), {"-o", folder.file("out.las")});
    const ToolRun result = tool_test::run_tool_piped(specktrim(), args, folder, bytes);
    EXPECT_EQ(1, result.exit_code);
    EXPECT_EQ(c.err, result.err);
    EXPECT_FALSE(file_exists(folder.file("out.las")));
  }
}

namespace {

// the points of a file as a one-pass read with the given read options delivers them
std::vector<PointFields> read_with(const std::string& name, std::vector<std::string> options)
{
  std::vector<std::string> words = {"test", "-i", name};
  words.insert(words.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  LASreadOpener opener;
  std::vector<PointFields> points;
  if (!opener.parse(static_cast<int>(argv.size()), argv.data())) return points;
  std::unique_ptr<LASreader> reader(opener.open());
  if (!reader) return points;
  while (reader->read_point())
  {
    PointFields f = {};
    f.X = reader->point.X;
    f.Y = reader->point.Y;
    f.Z = reader->point.Z;
    points.push_back(f);
  }
  return points;
}

}  // namespace

// Extra-bytes attributes are read in both passes: a transform and a criterion that use them act
// on the real values, so the output holds the points and heights of a one-pass read.
TEST(SpecktrimTrust, AttributesAreReadInBothPasses)
{
  ScratchDirectory folder("specktrim_trust_");
  GeneratorOptions options = cloud_options(1, 2000);
  options.extra_bytes = 2;  // attribute 0: height above ground
  ASSERT_TRUE(write_cloud(folder.file("in.las"), options, 0));
  const std::vector<std::vector<std::string>> cases = {{"-copy_attribute_into_z", "0"},
                                                       {"-keep_attribute_above", "0", "1.0"}};
  for (const std::vector<std::string>& words : cases)
  {
    const std::vector<PointFields> expected = read_with(folder.file("in.las"), words);
    ASSERT_FALSE(expected.empty()) << words[0];
    std::vector<std::string> args = {"-i", folder.file("in.las"), "-o", folder.file("out.las")};
    args.insert(args.end(), words.begin(), words.end());
    const ToolRun result = run(args, folder);
    ASSERT_EQ(0, result.exit_code) << words[0] << "\n" << result.err;
    const LasContent output = read_las(folder.file("out.las"));
    ASSERT_EQ(expected.size(), output.points.size()) << words[0];
    for (size_t i = 0; i < expected.size(); i++)
    {
      const PointFields& p = output.points[i];
      EXPECT_TRUE(expected[i].X == p.X && expected[i].Y == p.Y && expected[i].Z == p.Z) << words[0] << " point " << i;
    }
    unlink(folder.file("out.las").c_str());
  }
}
