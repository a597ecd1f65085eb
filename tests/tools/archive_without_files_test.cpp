// An archive that holds no file (an empty zip archive, or a zip or 7z archive of folder entries only)
// fails its input with one line that says so, in every program and on every path that opens an
// input (a plain input, merged inputs, the child of a run on several cores), where its decompressor
// would have given no byte and the run 0 points at exit 0. An archive of a folder that holds a text
// file beside it is read as before.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/file_contents.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/tool_test_support.hpp"

using tool_test::ToolRun;

namespace {

// runs a packing program in the folder; it must succeed
void pack(const ScratchDirectory& folder, const std::vector<std::string>& arguments)
{
  ASSERT_EQ(run_program_in(folder.name(), arguments, ""), 0) << arguments[0];
}

// the lines of the text that begin with "ERROR:"
std::vector<std::string> error_lines(const std::string& text)
{
  std::vector<std::string> errors;
  for (const std::string& line : tool_test::text_lines(text))
    if (line.compare(0, 6, "ERROR:") == 0) errors.push_back(line);
  return errors;
}

}  // namespace

TEST(ArchiveWithoutFiles, FailsItsInputOnEveryPathOfEveryProgram)
{
  ScratchDirectory folder("archive_without_files_");
  ASSERT_EQ(0, mkdir(folder.file("d").c_str(), 0700));
  ASSERT_EQ(0, mkdir(folder.file("e").c_str(), 0700));
  ASSERT_EQ(0, mkdir(folder.file("f").c_str(), 0700));
  // points in GPS time order, the second archive's after the first's, as echocheck needs them merged
  const std::string text = "1 2 3 5.5\n2 3 4 6.5\n";
  const std::string later = "3 4 5 7.5\n4 5 6 8.5\n";
  write_bytes(folder.file("d/p.txt"), std::vector<U8>(text.begin(), text.end()));
  write_bytes(folder.file("f/q.txt"), std::vector<U8>(later.begin(), later.end()));
  write_bytes(folder.file("gone.txt"), std::vector<U8>(text.begin(), text.end()));
  pack(folder, {"zip", "-q", "-r", "text.zip", "d"});
  pack(folder, {"7z", "a", "-bd", "more.7z", "f"});
  pack(folder, {"zip", "-q", "folder.zip", "e/"});
  pack(folder, {"7z", "a", "-bd", "folder.7z", "e"});
  // zip writes an archive of no entries when its last file is deleted from it
  pack(folder, {"zip", "-q", "empty.zip", "gone.txt"});
  pack(folder, {"zip", "-q", "-d", "empty.zip", "gone.txt"});

  struct Program
  {
    std::string path;
    std::vector<std::string> options;
    bool merges;  // strata refuses merged inputs in every mode
  };
  const Program programs[] = {
      {program_path("tools/specktrim/specktrim"), {"-iparse", "xyzt"}, true},
      {program_path("tools/echocheck/echocheck"), {"-iparse", "xyzt", "-repair_number_of_returns"}, true},
      {program_path("tools/strata/strata"), {"-iparse", "xyzt"}, false},
  };
  struct Path
  {
    const char* name;
    std::vector<std::string> inputs_after;  // the words after "-i <text archive> <archive>"
  };
  const Path paths[] = {{"plain", {}}, {"merged", {"-merged"}}, {"cores", {"-cores", "2"}}};
  for (const Program& program : programs)
  {
    for (const Path& path : paths)
    {
      if (!program.merges && std::string(path.name) == "merged") continue;
      for (const char* archive : {"more.7z", "folder.zip", "folder.7z", "empty.zip"})
      {
        SCOPED_TRACE(program.path + " " + path.name + " " + archive);
        const bool refused = std::string(archive) != "more.7z";
        const std::string name = folder.file(archive);
        const std::string out = folder.file(std::string("out_") + path.name);
        ASSERT_EQ(0, mkdir(out.c_str(), 0700));
        std::vector<std::string> args = program.options;
        // a plain run reads the archive alone; the others read it beside an archive that holds text
        if (std::string(path.name) == "plain")
          args.insert(args.end(), {"-i", name});
        else
          args.insert(args.end(), {"-i", folder.file("text.zip"), name});
        args.insert(args.end(), path.inputs_after.begin(), path.inputs_after.end());
        args.insert(args.end(), {"-odir", out});
        const ToolRun result = tool_test::run_tool(program.path, args, folder);
        const std::vector<std::string> errors = error_lines(result.err);
        const std::string stem = std::string(archive).substr(0, std::string(archive).find('.'));
        if (refused)
        {
          EXPECT_EQ(1, result.exit_code) << result.err;
          ASSERT_FALSE(errors.empty()) << result.err;
          EXPECT_EQ(errors[0], "ERROR: cannot read '" + name + "': it holds no file\n") << result.err;
          EXPECT_FALSE(file_exists(out + "/" + stem + ".las"));
        }
        else
        {
          EXPECT_EQ(0, result.exit_code) << result.err;
          EXPECT_TRUE(errors.empty()) << result.err;
        }
        std::filesystem::remove_all(out);
      }
    }
  }
}
