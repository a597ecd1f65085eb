// START runs the command as assembled or edited, from the start directory, while the window goes on:
// the program gets exactly the words, its file list stays until it has ended, and how it ended is
// told (a WARNING and the window's outcome line); no child is left.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "gui/tool_panels.hpp"
#include "tests/gui/command_assembly_fixture.hpp"

namespace {

std::vector<std::string> recorded(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i < all.size(); i++)
    if (all[i] == '\0')
    {
      parts.push_back(all.substr(start, i - start));
      start = i + 1;
    }
  return parts;
}

std::string current_directory()
{
  char buffer[4096];
  return getcwd(buffer, sizeof(buffer)) ? buffer : "";
}

bool no_child_left()
{
  errno = 0;
  return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

TEST_F(Assembly, StartRunsExactlyTheAssembledWords)
{
  load({"-lead ing.las", "quo\"te.las", "back\\slash.las", "ünï cødé.las"});
  const std::string cwd = current_directory();
  NoisePanel panel;
  assembly.run.choose_scope(0);
  for (I32 i = 0; i < files.count(); i++)
  {
    files.selected_file = i;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(panel.run(&assembly, converter));
    // the program is swapped for the recorder in the START window's text
    std::string edited = assembly.start_window.command;
    edited.replace(0, std::string("specktrim").size(), "gui_argv_recorder");
    EXPECT_TRUE(assembly.start(edited));
    EXPECT_TRUE(assembly.finish_run());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("command was manually edited. new command:\n" + edited + "\n"), std::string::npos);
    const std::vector<std::string> record = recorded(directory.file("argv_record.bin"));
    const std::vector<std::string> expected = {
        directory.name(), "gui_argv_recorder", "-i", files.name(i), "-step_xy", "4", "-step_z", "1", "-opcz"};
    EXPECT_EQ(record, expected) << files.name(i);
    EXPECT_FALSE(assembly.start_window.open);
  }
  EXPECT_EQ(current_directory(), cwd);
  EXPECT_TRUE(no_child_left());
}

TEST_F(Assembly, TheListWrittenIsTheListDeleted)
{
  load({"a.las", "b.las", "c.las"});
  NoisePanel panel;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(panel.run(&assembly, converter));
  std::ifstream before(list_path());
  std::stringstream listed;
  listed << before.rdbuf();
  // RUN while START is open warns and leaves the list alone
  clip.active = true;
  clip.lower_left_x = 1000.0, clip.upper_right_x = 2000.0;
  EXPECT_FALSE(panel.run(&assembly, converter));
  const std::string warned = testing::internal::GetCapturedStderr();
  EXPECT_NE(warned.find("WARNING: start or cancel current START window first ...\n"), std::string::npos);
  std::ifstream after(list_path());
  std::stringstream still;
  still << after.rdbuf();
  EXPECT_EQ(still.str(), listed.str());
  EXPECT_EQ(listed.str().size(), directory.file("a.las").size() * 3 + 3);
  // the scope changes before START: the list of this window is deleted all the same
  assembly.run.choose_scope(0);
  std::string edited = assembly.start_window.command;
  edited.replace(0, std::string("specktrim").size(), "gui_argv_recorder");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(assembly.start(edited));
  // the list stays while the command that reads it runs, and no new command begins meanwhile
  EXPECT_TRUE(assembly.run_going());
  EXPECT_EQ(access(list_path().c_str(), F_OK), 0);
  EXPECT_TRUE(assembly.finish_run());
  testing::internal::GetCapturedStderr();
  const std::vector<std::string> record = recorded(directory.file("argv_record.bin"));
  ASSERT_GE(record.size(), 4u);
  EXPECT_EQ(record[2], "-lof");
  EXPECT_EQ(record[3], assembly.list_name());
  EXPECT_NE(access(list_path().c_str(), F_OK), 0);
  EXPECT_EQ(assembly.run_outcome(), "'gui_argv_recorder' is done");
  EXPECT_FALSE(assembly.run_failed());
  EXPECT_TRUE(no_child_left());
}

TEST_F(Assembly, StartFailures)
{
  load({"a.las"});
  struct Case
  {
    const char* what;
    std::string text;
    bool started;
    bool stays_open;
    std::string message;
    std::string outcome;  // the window's line after the end
  };
  const std::vector<Case> cases = {
      {"viewer not provided", "skylook -i x", false, false, "ERROR: cannot find 'skylook' in '" + program_dir + "'\n",
       ""},
      {"a path as program", "/bin/true -i x", false, false, "ERROR: cannot find '/bin/true' in '" + program_dir + "'\n",
       ""},
      // the program's own ERROR line is passed on, and named in the window with how it ended
      {"exit code", "gui_argv_recorder --exit 3", true, false,
       "ERROR: recorder ends with 3\nWARNING: '" + program_dir + "/gui_argv_recorder' ended with exit code 3\n",
       "'gui_argv_recorder' ended with exit code 3: ERROR: recorder ends with 3"},
      {"unbalanced quote", "gui_argv_recorder \"x", false, true,
       "WARNING: unbalanced quote in the command. nothing started\n", ""},
  };
  for (const Case& c : cases)
  {
    NoisePanel panel;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(panel.view(&assembly));
    testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    EXPECT_EQ(assembly.start(c.text), c.started) << c.what;
    EXPECT_FALSE(assembly.finish_run()) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "command was manually edited. new command:\n" + c.text + "\n" + c.message)
        << c.what;
    EXPECT_EQ(assembly.start_window.open, c.stays_open) << c.what;
    if (c.started)
    {
      EXPECT_EQ(assembly.run_outcome(), c.outcome) << c.what;
      EXPECT_TRUE(assembly.run_failed()) << c.what;
    }
    assembly.cancel();
  }
  // a command of one word opens no window
  testing::internal::CaptureStderr();
  EXPECT_FALSE(assembly.open_start_window("specktrim"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "specktrim\nWARNING: insufficient command options ...\n");
  EXPECT_TRUE(no_child_left());
}

}  // namespace
