// The programs' archive opener: archived text comes through the external decompressors byte for
// byte, each archive through a pipe of its own, the decompressor's end is waited for and its failure
// reported, and the program's own standard streams stay untouched.

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "io/child_process.hpp"
#include "io/fopen_compressed.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tools/common/archive_opener.hpp"

namespace {

// lines of point text, long enough to fill several pipe buffers
std::string point_text(int lines)
{
  std::string text;
  for (int i = 0; i < lines; i++)
  {
    text += std::to_string(630000 + i * 0.25) + " " + std::to_string(4830000 - i * 0.5) + " " +
            std::to_string(100 + (i % 97) * 0.01) + " " + std::to_string(i % 255) + "\n";
  }
  return text;
}

// runs a packing program in the folder with its output going to `output` (or nowhere)
void run_packer(const std::string& folder, const std::vector<std::string>& arguments, const std::string& output)
{
  ASSERT_EQ(run_program_in(folder, arguments, output), 0) << arguments[0];
}

// everything a stream delivers, and whether it ended in a read error
struct StreamContent
{
  std::string text;
  bool error = false;
};

StreamContent read_stream(FILE* file)
{
  StreamContent content;
  char buffer[1000];
  size_t count;
  while ((count = fread(buffer, 1, sizeof(buffer), file)) > 0) content.text.append(buffer, count);
  content.error = ferror(file) != 0;
  return content;
}

bool no_child_left() { return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }

// the identity of a descriptor's open file
struct Identity
{
  dev_t device;
  ino_t inode;
  bool operator==(const Identity& other) const { return device == other.device && inode == other.inode; }
};

Identity identity(int fd)
{
  struct stat info;
  if (fstat(fd, &info) != 0) return Identity{0, 0};
  return Identity{info.st_dev, info.st_ino};
}

// the archive opener serves fopen_compressed for the test's time
class ArchiveInput : public testing::Test
{
protected:
  void SetUp() override
  {
    install_archive_opener();
    write_text(folder.file("points.txt"), text);
    run_packer(folder.name(), {"gzip", "-c", "points.txt"}, folder.file("points.txt.gz"));
    run_packer(folder.name(), {"zip", "-q", "points.txt.zip", "points.txt"}, "");
    run_packer(folder.name(), {"7z", "a", "-bd", "points.txt.7z", "points.txt"}, "");
  }
  void TearDown() override { set_archive_opener(nullptr); }

  ScratchDirectory folder{"archive-opener-"};
  const std::string text = point_text(20000);
};

}  // namespace

TEST_F(ArchiveInput, ArchivesGiveTheBytesOfThePlainFile)
{
  // the final extension decides, whatever its case
  ASSERT_EQ(rename(folder.file("points.txt.zip").c_str(), folder.file("points.txt.ZIP").c_str()), 0);
  for (const char* name : {"points.txt.gz", "points.txt.ZIP", "points.txt.7z"})
  {
    bool piped = false;
    FILE* file = fopen_compressed(folder.file(name).c_str(), "rb", &piped);
    ASSERT_NE(file, nullptr) << name;
    EXPECT_TRUE(piped);
    const StreamContent content = read_stream(file);
    EXPECT_FALSE(content.error) << name;
    EXPECT_TRUE(content.text == text) << name << ": " << content.text.size() << " bytes";
    EXPECT_EQ(fclose(file), 0);
  }
  EXPECT_TRUE(no_child_left());
}

TEST_F(ArchiveInput, TwoArchivesAtOnceAndASecondPassLeaveTheStandardStreamsAlone)
{
  const Identity input = identity(0);
  const Identity output = identity(1);
  const std::string gz = folder.file("points.txt.gz");
  FILE* first = fopen_compressed(gz.c_str(), "r", nullptr);
  FILE* second = fopen_compressed(folder.file("points.txt.7z").c_str(), "r", nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(identity(0) == input);
  EXPECT_TRUE(identity(1) == output);
  // the two pipes are read line by line in turn
  char a[200], b[200];
  std::string from_first, from_second;
  while (fgets(a, sizeof(a), first) && fgets(b, sizeof(b), second))
  {
    from_first += a;
    from_second += b;
  }
  EXPECT_TRUE(from_first == text);
  EXPECT_TRUE(from_second == text);
  EXPECT_EQ(fclose(first), 0);
  EXPECT_EQ(fclose(second), 0);

  // a second pass over the same archive, as the two-pass readers make
  FILE* again = fopen_compressed(gz.c_str(), "r", nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(read_stream(again).text == text);
  EXPECT_EQ(fclose(again), 0);
  EXPECT_TRUE(identity(0) == input);
  EXPECT_TRUE(identity(1) == output);
  EXPECT_NE(fcntl(0, F_GETFD), -1);
  EXPECT_NE(fcntl(1, F_GETFD), -1);
  EXPECT_TRUE(no_child_left());
}

TEST_F(ArchiveInput, ACutArchiveEndsInAReadErrorNamingTheDecompressor)
{
  struct Case
  {
    const char* archive;
    const char* program;
  };
  const Case cases[] = {{"points.txt.gz", "gzip"}, {"points.txt.7z", "7z"}, {"points.txt.zip", "unzip"}};
  for (const Case& c : cases)
  {
    const std::string whole = read_text(folder.file(c.archive));
    const std::string cut = folder.file(std::string("cut-") + c.archive);
    write_text(cut, whole.substr(0, whole.size() / 2));
    testing::internal::CaptureStderr();
    FILE* file = fopen_compressed(cut.c_str(), "r", nullptr);
    ASSERT_NE(file, nullptr);
    const StreamContent content = read_stream(file);
    EXPECT_EQ(fclose(file), EOF);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(content.error) << c.archive;
    EXPECT_LT(content.text.size(), text.size());
    // the decompressor's own complaint comes first; the opener's line is the last
    const std::string line = std::string("ERROR: decompressor '") + c.program + "' failed for '" + cut + "'\n";
    ASSERT_GE(err.size(), line.size()) << err;
    EXPECT_EQ(err.substr(err.size() - line.size()), line);
  }
  EXPECT_TRUE(no_child_left());
}

TEST_F(ArchiveInput, AZipOfSeveralFilesWarnsOnceAndGivesThemOneAfterTheOther)
{
  write_text(folder.file("more.txt"), "7 8 9\n");
  ASSERT_EQ(mkdir(folder.file("part").c_str(), 0700), 0);
  write_text(folder.file("part/points.txt"), text);
  struct Case
  {
    const char* archive;
    std::vector<std::string> packing;  // zip's options and the files packed
    std::string content;
    const char* files;  // in the warning; null for none
  };
  const Case cases[] = {
      {"one.zip", {"points.txt"}, text, nullptr},
      {"folder.zip", {"-r", "part"}, text, nullptr},  // a folder entry holds no bytes
      {"two.zip", {"points.txt", "more.txt"}, text + "7 8 9\n", "2"},
      {"two64.zip", {"-fz", "points.txt", "more.txt"}, text + "7 8 9\n", "2"},  // 64-bit directory records
      {"three.zip", {"more.txt", "points.txt", "-r", "part"}, "7 8 9\n" + text + text, "3"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.archive);
    std::vector<std::string> arguments{"zip", "-q", c.archive};
    arguments.insert(arguments.end(), c.packing.begin(), c.packing.end());
    run_packer(folder.name(), arguments, "");
    const std::string name = folder.file(c.archive);
    testing::internal::CaptureStderr();
    FILE* file = fopen_compressed(name.c_str(), "r", nullptr);
    ASSERT_NE(file, nullptr);
    const StreamContent content = read_stream(file);
    EXPECT_EQ(fclose(file), 0);
    const std::string expected = c.files ? "WARNING: archive '" + name + "' holds " + c.files +
                                               " files. they are read one after the other as one input\n"
                                         : "";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
    EXPECT_FALSE(content.error);
    EXPECT_TRUE(content.text == c.content) << content.text.size() << " bytes";
  }
  EXPECT_TRUE(no_child_left());
}

TEST_F(ArchiveInput, AnArchiveOfPointFilesIsRefusedInOneLineBeforeItIsRead)
{
  // point files by their extension in any case; their bytes do not matter, as they are never read
  write_text(folder.file("t1.las"), "LASF");
  write_text(folder.file("T2.PCZ"), "LASF");
  write_text(folder.file("data.last.txt"), "1 2 3\n");
  struct Case
  {
    std::vector<std::string> packing;  // the packing program's arguments
    const char* archive;
    const char* point_file;  // the one the refusal names, or null where the archive holds text only
  };
  const Case cases[] = {
      {{"zip", "-q", "las.zip", "t1.las"}, "las.zip", "t1.las"},
      {{"zip", "-q", "mixed.zip", "points.txt", "T2.PCZ"}, "mixed.zip", "T2.PCZ"},
      {{"7z", "a", "-bd", "las.7z", "points.txt", "t1.las"}, "las.7z", "t1.las"},
      {{"zip", "-q", "text.zip", "data.last.txt"}, "text.zip", nullptr},
      {{"7z", "a", "-bd", "text.7z", "data.last.txt"}, "text.7z", nullptr},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.archive);
    run_packer(folder.name(), c.packing, "");
    const std::string name = folder.file(c.archive);
    // refused at every opening, as a second pass opens it again
    for (int pass = 0; pass < 2; pass++)
    {
      testing::internal::CaptureStderr();
      bool piped = false;
      FILE* file = fopen_compressed(name.c_str(), "r", &piped);
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_TRUE(piped);
      if (c.point_file == nullptr)
      {
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(read_stream(file).text, "1 2 3\n");
        EXPECT_EQ(fclose(file), 0);
        EXPECT_EQ(err, "");
        continue;
      }
      EXPECT_EQ(file, nullptr);
      EXPECT_EQ(err, "ERROR: cannot read '" + name + "': it holds the point file '" + c.point_file +
                         "' and archives hold text inputs only\n");
    }
  }
  EXPECT_TRUE(no_child_left());
}

TEST_F(ArchiveInput, ClosingBeforeTheEndStopsTheDecompressorWithoutComplaint)
{
  testing::internal::CaptureStderr();
  FILE* file = fopen_compressed(folder.file("points.txt.gz").c_str(), "r", nullptr);
  ASSERT_NE(file, nullptr);
  char line[200];
  ASSERT_NE(fgets(line, sizeof(line), file), nullptr);
  EXPECT_EQ(fclose(file), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(no_child_left());
}

TEST_F(ArchiveInput, OpeningsThatGiveNoStream)
{
  const std::string gz = folder.file("points.txt.gz");
  struct Case
  {
    std::string name;
    const char* mode;
    bool piped;
  };
  const Case cases[] = {
      {gz, "w", true},  // archives are read only, without a message
      {gz, "a", true},
      {folder.file("missing.txt.gz"), "r", true},  // a missing archive says nothing of its own
      {folder.file("missing.txt.7z"), "r", true},
      {folder.file("missing.txt"), "r", false},
  };
  for (const Case& c : cases)
  {
    bool piped = !c.piped;
    testing::internal::CaptureStderr();
    EXPECT_EQ(fopen_compressed(c.name.c_str(), c.mode, &piped), nullptr) << c.name << " " << c.mode;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(piped, c.piped) << c.name;
  }
  EXPECT_TRUE(no_child_left());
}

TEST_F(ArchiveInput, NamesThatOnlyContainAnArchiveMarkOpenPlainly)
{
  ASSERT_EQ(mkdir(folder.file("backup.gz").c_str(), 0700), 0);
  const std::string inside = folder.file("backup.gz/points.txt");
  const std::string middle = folder.file("points.zip.txt");
  write_text(inside, "1 2 3\n");
  write_text(middle, "4 5 6\n");
  for (const std::string& name : {inside, middle})
  {
    bool piped = true;
    FILE* file = fopen_compressed(name.c_str(), "r", &piped);
    ASSERT_NE(file, nullptr) << name;
    EXPECT_FALSE(piped);
    EXPECT_EQ(read_stream(file).text, name == inside ? "1 2 3\n" : "4 5 6\n");
    fclose(file);
  }
}

TEST_F(ArchiveInput, AMissingDecompressorIsAClearError)
{
  const std::string empty = folder.file("no-programs");
  ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);
  const std::string path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", empty.c_str(), 1);
  const std::string gz = folder.file("points.txt.gz");
  testing::internal::CaptureStderr();
  bool piped = false;
  FILE* file = fopen_compressed(gz.c_str(), "r", &piped);
  const std::string err = testing::internal::GetCapturedStderr();
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(file, nullptr);
  EXPECT_TRUE(piped);
  EXPECT_EQ(err, "ERROR: cannot start 'gzip' for '" + gz + "': No such file or directory\n");
  EXPECT_TRUE(no_child_left());
}

TEST_F(ArchiveInput, RarArchivesGoToUnrarWithItsArguments)
{
  // the stand-in unrar writes the named file as it is and records its arguments
  const std::string record = folder.file("unrar-arguments.txt");
  const std::string path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (std::string(STUB_PROGRAM_FOLDER) + ":" + path).c_str(), 1);
  setenv("STUB_UNRAR_RECORD", record.c_str(), 1);
  write_text(folder.file("points.rar"), "1 2 3\n");
  write_text(folder.file("-points.rar"), "4 5 6\n");

  FILE* file = fopen_compressed(folder.file("points.rar").c_str(), "r", nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(read_stream(file).text, "1 2 3\n");
  EXPECT_EQ(fclose(file), 0);
  // a name beginning with '-' gets "./" in front, so that it is no option
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
  ASSERT_EQ(chdir(folder.name().c_str()), 0);
  file = fopen_compressed("-points.rar", "r", nullptr);
  ASSERT_EQ(chdir(previous), 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(read_stream(file).text, "4 5 6\n");
  EXPECT_EQ(fclose(file), 0);

  setenv("PATH", path.c_str(), 1);
  unsetenv("STUB_UNRAR_RECORD");
  // each archive is listed first, to count its files
  EXPECT_EQ(read_text(record), "lt\n" + folder.file("points.rar") + "\np\n-ierr\n" + folder.file("points.rar") +
                                   "\nlt\n./-points.rar\np\n-ierr\n./-points.rar\n");
  EXPECT_TRUE(no_child_left());
}

TEST(ArchiveOpenerHook, WithoutTheProgramsOpenerTheLibraryRefusesArchives)
{
  install_archive_opener();
  set_archive_opener(nullptr);
  bool piped = true;
  testing::internal::CaptureStderr();
  EXPECT_EQ(fopen_compressed("points.txt.gz", "r", &piped), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: no support for gzipped input\n");
  EXPECT_FALSE(piped);
}
