// The browsers' model: listing order and filter, extension texts, entering directories by absolute
// paths, and the readme and EPSG files beside the program.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gui/file_browser.hpp"
#include "gui/readme_epsg.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

// These tests build small directory trees and files in scratch directories, run the browser,
// filter, path, readme and EPSG functions on them, and compare the results with exact lists.
// Warnings are checked by capturing stderr, so each capture has to start before the call that may
// print. Within a test the steps depend on each other: a directory entered or created early
// changes what later listings hold. A failed assertion in touch() leaves only touch(), so the
// calling test goes on without the file.
void touch(const std::string& path, const std::string& content = "")
{
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  fwrite(content.data(), 1, content.size(), f);
  fclose(f);
}

TEST(FileBrowser, ListsDotsDirectoriesThenFilesSorted)
{
  ScratchDirectory directory("browser_");
  mkdir(directory.file("b").c_str(), 0755);
  mkdir(directory.file("A").c_str(), 0755);
  // A directory with a filtered extension, to show that entries are grouped by what they are, not
  // by name.
  mkdir(directory.file("a.las").c_str(), 0755);
  for (const char* name : {"z.las", "B.LAS", "scan.LaS", "x.txt", "m.pcz", "noext"}) touch(directory.file(name));
  FileBrowser browser(directory.name());
  browser.set_filter({".las", ".LAS", ".pcz"});
  ASSERT_TRUE(browser.refresh());
  // The filter applies to files only, so A and b stay. It compares case exactly: scan.LaS matches
  // neither .las nor .LAS and drops out with x.txt and noext.
  const std::vector<DirectoryEntry> expected = {{".", true}, {"..", true},     {"A", true},      {"a.las", true},
                                                {"b", true}, {"B.LAS", false}, {"m.pcz", false}, {"z.las", false}};
  EXPECT_EQ(browser.entries(), expected);

  std::string picked;
  // The number is an index into entries(). Entry 7 is the file z.las: its full path is handed out
  // and false says that no directory was entered. Entry 4 is the directory b, which is entered.
  // The listing is then that of b, where entry 1 is "..", leading back.
  EXPECT_FALSE(browser.choose(7, &picked));
  EXPECT_EQ(picked, directory.file("z.las"));
  EXPECT_TRUE(browser.choose(4, &picked));
  EXPECT_EQ(browser.directory(), directory.file("b"));
  EXPECT_TRUE(browser.choose(1, &picked));
  EXPECT_EQ(browser.directory(), directory.name());

  testing::internal::CaptureStderr();
  // A failed change leaves the browser where it was, and the warning gives the absolute path, not
  // the text passed in.
  EXPECT_FALSE(browser.go("missing"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: cannot change to directory '" + directory.file("missing") + "'\n");
  EXPECT_EQ(browser.directory(), directory.name());
  EXPECT_TRUE(browser.create("tiles"));
  EXPECT_TRUE(browser.go(directory.file("tiles")));
  // A new directory holds only "." and "..".
  EXPECT_EQ(browser.entries().size(), 2u);

  // a directory browser hides the files
  FileBrowser directories(directory.name());
  directories.set_directories_only(true);
  directories.refresh();
  // ".", "..", A, a.las, b and the tiles created above; without that step there would be five.
  EXPECT_EQ(directories.entries().size(), 6u);
}

// A symbolic link to nothing is named once, however often the listing is refreshed and however many
// browsers share the record, and the listing goes on past it; a link to a directory is a directory.
TEST(FileBrowser, LinksToNothingAreNamedOnce)
{
  ScratchDirectory directory("browser_");
  touch(directory.file("a.las"));
  touch(directory.file("z.las"));
  mkdir(directory.file("sub").c_str(), 0755);
  ASSERT_EQ(symlink(directory.file("gone.las").c_str(), directory.file("m.las").c_str()), 0);
  ASSERT_EQ(symlink(directory.file("sub").c_str(), directory.file("to_sub").c_str()), 0);
  // The capture starts before the browser is made because the constructor already lists the
  // directory and can print the warning.
  testing::internal::CaptureStderr();
  FileBrowser browser(directory.name());
  browser.set_filter({".las"});
  for (int refresh = 0; refresh < 3; refresh++) EXPECT_TRUE(browser.refresh());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: '" + directory.file("m.las") + "' is a symbolic link to nothing\n");
  // The dangling m.las stays in the list as a file, while to_sub is sorted among the directories.
  const std::vector<DirectoryEntry> expected = {{".", true},      {"..", true},     {"sub", true},   {"to_sub", true},
                                                {"a.las", false}, {"m.las", false}, {"z.las", false}};
  EXPECT_EQ(browser.entries(), expected);

  // the browsers of BROWSE windows share the main browser's record and name it no more; a browser
  // with a record of its own names it again
  testing::internal::CaptureStderr();
  for (int window = 0; window < 2; window++)
  {
    FileBrowser browse(directory.name(), browser);
    EXPECT_TRUE(browse.refresh());
    // No filter is set here, yet the count is the same seven, since all three files end in .las.
    EXPECT_EQ(browse.entries().size(), 7u);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  // No refresh() is needed for the warning: construction alone lists the directory.
  FileBrowser own(directory.name());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: '" + directory.file("m.las") + "' is a symbolic link to nothing\n");
}

TEST(FileBrowser, Filter)
{
  struct Case
  {
    const char* name;
    std::vector<std::string> filter;
    bool passes;
  };
  // The end of the name must equal one of the texts, case included. A name that is nothing but the
  // extension passes, .lasx does not count as .las, and an empty filter lets everything through.
  const std::vector<Case> cases = {
      {"scan.las", {".las", ".LAS"}, true},
      {"scan.LaS", {".las", ".LAS"}, false},
      {"a.json", {".json"}, true},
      {"a.b.las", {".las"}, true},
      {".las", {".las"}, true},
      {"noext", {".las"}, false},
      {"noext", {}, true},
      {"x.lasx", {".las"}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(passes_filter(c.name, c.filter), c.passes) << c.name;
}

TEST(FileBrowser, ExtensionTexts)
{
  struct Case
  {
    const char* text;
    std::vector<std::string> pieces;
  };
  // Each piece keeps its leading dot. A text that does not start with a dot gives no pieces at
  // all, not even the .xyz inside pts.xyz.
  const std::vector<Case> cases = {
      {".pts.xyz", {".pts", ".xyz"}}, {"pts.xyz", {}}, {".ab.cd", {".ab", ".cd"}},
      {".json", {".json"}},           {"", {}},        {".a.b.c.d.e", {".a", ".b", ".c", ".d", ".e"}}};
  for (const Case& c : cases) EXPECT_EQ(extension_pieces(c.text), c.pieces) << c.text;

  ExtensionChoices choices;
  EXPECT_EQ(choices.filter(), (std::vector<std::string>{".las", ".LAS", ".pcz", ".PCZ", ".bin", ".BIN"}));
  choices.asc = choices.bil = choices.dtm = choices.txt = choices.pts = choices.xyz = choices.custom = true;
  choices.custom_text = ".json.abc";
  const std::vector<std::string> all = choices.filter();
  // Nine built-in types in two spellings make 18, at indices 0 to 17; the two custom pieces follow
  // as typed, without an upper-case twin.
  ASSERT_EQ(all.size(), 20u) << "no slot limit";
  EXPECT_EQ(all[17], ".XYZ");
  EXPECT_EQ(all[18], ".json");
  EXPECT_EQ(all[19], ".abc");

  // Although .foo is switched on like .shp, it adds nothing; .shp comes in both spellings.
  EXPECT_EQ(browse_window_filter({".shp", ".foo", ".qi"}, {true, true, false}),
            (std::vector<std::string>{".shp", ".SHP"}));
}

TEST(FileBrowser, Paths)
{
  struct Case
  {
    const char* base;
    const char* path;
    const char* result;
  };
  // An absolute path ignores the base, and ".." at the root stays there. In the last case /a/b/c
  // goes up twice to /a, then down to /a/d.
  const std::vector<Case> cases = {{"/data", "x", "/data/x"},
                                   {"/data/", "../y", "/y"},
                                   {"/data", "/abs//z/.", "/abs/z"},
                                   {"/", "..", "/"},
                                   {"/a/b", "c/../../d", "/a/d"}};
  for (const Case& c : cases) EXPECT_EQ(normalize_path(c.base, c.path), c.result) << c.base << " " << c.path;
}

TEST(ReadmeWindow, EntriesKeepLineEndsAndSplitLongLines)
{
  ScratchDirectory directory("readme_");
  const std::string long_line(1500, 'x');
  touch(directory.file("specktrim_README.txt"), "first\n\n" + long_line + "\nlast");
  std::vector<std::string> entries;
  ASSERT_TRUE(read_readme_entries(directory.file(readme_file_name(124)), &entries));
  // The 1500 characters split into 1023 and 477, and only the final piece carries the line end. An
  // empty line remains an entry, and the last line gets no line end added.
  const std::vector<std::string> expected = {"first\n", "\n", std::string(1023, 'x'), std::string(477, 'x') + "\n",
                                             "last"};
  EXPECT_EQ(entries, expected);
  EXPECT_FALSE(read_readme_entries(directory.file("echocheck_README.txt"), &entries));
  EXPECT_EQ(readme_file_name(130), "echocheck_README.txt");
  // A number without a readme gives an empty name.
  EXPECT_EQ(readme_file_name(99), "");
}

TEST(UserEpsgList, UsefulLinesOnly)
{
  ScratchDirectory directory("epsg_");
  const std::string long_name(3000, 'n');
  // Rejected are the heading, codes not above 0, a code after a blank, and codes beyond
  // 2147483647, the largest 32-bit int. The carriage return is cut from the first name, and
  // neither a 3000-character name nor a missing final line end loses an entry.
  touch(directory.file("my_epsg.csv"),
        "code,name\n"
        "32632,WGS 84 / UTM zone 32N\r\n"
        "0,none\n"
        "-5,negative\n"
        " 7,blank\n"
        "12345678901234,comma at 14\n"
        "123456789012345,comma at 15\n"
        "2147483648,too large\n"
        "2147483647,largest\n"
        "\n"
        "4326," +
            long_name + "\n" + "25832,last line");
  const std::vector<EpsgEntry> expected = {
      {32632, "WGS 84 / UTM zone 32N"}, {2147483647, "largest"}, {4326, long_name}, {25832, "last line"}};
  EXPECT_EQ(read_user_epsg(directory.file("my_epsg.csv")), expected);
  // A file that cannot be opened gives an empty list.
  EXPECT_TRUE(read_user_epsg(directory.file("missing.csv")).empty());

  EXPECT_EQ(user_epsg_path("/opt/suite/specktrim"), "/opt/suite/serf/geo/my_epsg.csv");
  EXPECT_EQ(user_epsg_path("specktrim"), "./serf/geo/my_epsg.csv");
  // without a program path, beside the running program whatever the current folder
  char self[4096];
  // readlink() adds no terminating zero, so the string is built from the returned length, after
  // the check that it is not -1.
  const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
  ASSERT_GT(length, 0);
  const std::string program(self, static_cast<size_t>(length));
  EXPECT_EQ(user_epsg_path(""), program.substr(0, program.rfind('/')) + "/serf/geo/my_epsg.csv");
}

TEST(StartDirectory, TheSystemFolderGivesThePrograms)
{
  testing::internal::CaptureStderr();
  EXPECT_EQ(choose_start_directory("C:\\windows\\system32", "/opt/suite"), "/opt/suite");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: changing curr_directory from C:\\windows\\system32 to /opt/suite\n");
  testing::internal::CaptureStderr();
  // The comparison is exact in case, so this spelling is kept, without a warning.
  EXPECT_EQ(choose_start_directory("C:\\Windows\\System32", "/opt/suite"), "C:\\Windows\\System32");
  EXPECT_EQ(choose_start_directory("/home/survey", "/opt/suite"), "/home/survey");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
