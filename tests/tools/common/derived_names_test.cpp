// Output names a run makes from its inputs: the names of the naming options replace the outputs of an
// earlier run; fallback names ("temp.las", the names of later inputs under one -o) never replace a
// file: they are checked before anything is written, and the output takes its name only while the
// name is still free, so that a file made meanwhile (by another run choosing the same name in the
// same folder) is kept. A WARNING names every file written under a name the user did not give, a cut
// that leaves no name is refused, a name that is a link is written where it leads, and -oforce lets
// an output replace its own input once it was read.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "io/LASwriter.hpp"
#include "io/openers/LASwriteOpener.hpp"
#include "pointlib/LASheader.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/point_fields.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/wait_until.hpp"
#include "tests/tools/echocheck_test_support.hpp"
#include "tests/tools/tool_test_support.hpp"
#include "tools/common/staged_output_file.hpp"

using echocheck_test::echocheck;
using specktrim_test::specktrim;
using strata_test::strata;
using tool_test::ToolProcess;
using tool_test::ToolRun;

namespace {

// the bytes a user's own file holds
const std::vector<U8> USER_BYTES(40, 7);

// The inputs every case finds, of different point counts so that each output shows its input, and
// the folders d1 and d2 (each with an x.las) and out.
void make_inputs(const ScratchDirectory& folder)
{
  for (const char* name : {"d1", "d2", "out"}) ASSERT_EQ(0, mkdir(folder.file(name).c_str(), 0755));
  ASSERT_TRUE(make_point_file(folder.file("g1.las"), 6, 30, 1));
  ASSERT_TRUE(make_point_file(folder.file("g2.las"), 6, 40, 2));
  ASSERT_TRUE(make_point_file(folder.file("abc.las"), 6, 20, 3));
  ASSERT_TRUE(make_point_file(folder.file("d1/x.las"), 6, 30, 4));
  ASSERT_TRUE(make_point_file(folder.file("d2/x.las"), 6, 40, 5));
}

// the words of a command line, for the trace of a case
std::string joined(const std::string& program, const std::vector<std::string>& args)
{
  std::string words = std::filesystem::path(program).filename().string();
  for (const std::string& word : args) words += " " + word;
  return words;
}

// The run in the folder with its standard output going to the file `out` and its standard error
// stream captured.
ToolRun run_with_output(const std::string& program, const std::vector<std::string>& args,
                        const ScratchDirectory& folder, const std::string& out)
{
  std::vector<std::string> words{std::filesystem::absolute(program).string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  const std::string err = folder.file("stderr.txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, folder.name().c_str());
  pid_t pid = -1;
  ToolRun run;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
  {
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  const std::vector<U8> bytes = file_bytes(err);
  run.err.assign(bytes.begin(), bytes.end());
  unlink(err.c_str());
  return run;
}

const std::string TEMP_RENAMED =
    "WARNING: generated output name 'd2/x.las'\n"
    "         identical to input name. changed to 'temp.las'.\n"
    "         you can override this safety measure with '-oforce'.\n";

}  // namespace

// The commit of an output: a derived name is taken only while it is free, whatever appeared under it
// after the output was opened (a file, a link that leads nowhere); the name the user gave replaces
// the file it names.
TEST(DerivedNames, CommitKeepsWhatAppearedUnderADerivedName)
{
  const struct Case
  {
    const char* label;
    ExistingFile existing;
    const char* meanwhile;  // "file", "link" or nothing
    bool committed;
    std::string err;
  } cases[] = {
      {"fallback, still free", ExistingFile::KEPT, nullptr, true, ""},
      {"fallback, a file made meanwhile", ExistingFile::KEPT, "file", false,
       "ERROR: output file '<F>/temp.las' already exists. no output written\n"},
      {"fallback, a dangling link made meanwhile", ExistingFile::KEPT, "link", false,
       "ERROR: output file '<F>/temp.las' already exists. no output written\n"},
      {"given, a file made meanwhile", ExistingFile::REPLACED, "file", true, ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.label);
    ScratchDirectory folder("derived_names_");
    const std::string name = folder.file("temp.las");
    LASwriteOpener write_opener;
    LASheader header;
    OutputFile output;
    testing::internal::CaptureStderr();
    std::unique_ptr<LASwriter> writer(output.open(&write_opener, &header, name, c.existing));
    ASSERT_NE(nullptr, writer);
    EXPECT_GT(close_writer(writer.get(), true), 0);
    writer.reset();
    const std::string meanwhile = c.meanwhile ? c.meanwhile : "";
    if (meanwhile == "file") write_bytes(name, USER_BYTES);
    if (meanwhile == "link")
    {
      EXPECT_EQ(0, symlink("nowhere.las", name.c_str()));
    }
    const std::map<std::string, std::string> before = folder_contents(folder.name());
    EXPECT_EQ(c.committed, output.commit());
    std::string err = testing::internal::GetCapturedStderr();
    if (err.find(folder.name()) != std::string::npos) err.replace(err.find(folder.name()), folder.name().size(), "<F>");
    EXPECT_EQ(c.err, err);
    if (c.committed)
    {
      EXPECT_EQ(std::vector<std::string>{"temp.las"}, folder.entries());
      EXPECT_EQ(0u, read_las(name).points.size());
    }
    else
    {
      // the file or link that appeared stays as it was, and no temporary file is left
      EXPECT_EQ(before.at("temp.las"), folder_contents(folder.name()).at("temp.las"));
      EXPECT_EQ(std::vector<std::string>{"temp.las"}, folder.entries());
    }
  }
}

// Runs in one folder, each on the files of make_inputs and the files the case adds: the exit code,
// every message, the outputs and their point counts, and every other file that was there before unchanged.
TEST(DerivedNames, OnlyFallbackNamesKeepWhatIsThere)
{
  const std::string later =
      "WARNING: 2 inputs but one output name 'o.las'. later inputs get output names of their "
      "own\n         'g2.las' is written to 'g2_1.las'\n";
  const std::string echo_reports =
      "processed returns of 'g1.las'\n"
      "checked returns of 1 multi and 28 single return pulses. took T secs\n"
      "missing: 0 duplicate: 0 too large: 0 zero: 0\n"
      "processed returns of 'g2.las'\n"
      "checked returns of 2 multi and 36 single return pulses. took T secs\n"
      "missing: 0 duplicate: 0 too large: 0 zero: 0\n";
  const struct Case
  {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> users;  // files of the user made before the run
    int exit_code;
    std::string err;
    std::map<std::string, size_t> outputs;  // the files the run makes, with their point counts (0: no point file)
  } cases[] = {
      // one name for several inputs: the later inputs get names of their own, each named in a WARNING
      {specktrim(),
       {"-i", "g1.las", "g2.las", "-quiet", "-o", "o.las"},
       {},
       0,
       later,
       {{"o.las", 30}, {"g2_1.las", 40}}},
      {specktrim(),
       {"-i", "g1.las", "g2.las", "-quiet", "-o", "o.las", "-cores", "2"},
       {},
       0,
       "WARNING: one output name for several inputs. ignoring '-cores 2' ...\n" + later,
       {{"o.las", 30}, {"g2_1.las", 40}}},
      {echocheck(),
       {"-i", "g1.las", "g2.las", "-check_return_numbering", "-o", "o.las"},
       {},
       0,
       later + echo_reports,
       {{"o.las", 30}, {"g2_1.las", 40}}},
      // ... and never replace a file of the user
      {specktrim(),
       {"-i", "g1.las", "g2.las", "-remove_noise", "-quiet", "-o", "o.las"},
       {"g2_1.las"},
       1,
       later + "ERROR: output file 'g2_1.las' already exists. no output written\n",
       {}},
      {echocheck(),
       {"-i", "g1.las", "g2.las", "-repair_number_of_returns", "-o", "o.las"},
       {"g2_1.las"},
       1,
       later + "ERROR: output file 'g2_1.las' already exists. no output written\n",
       {}},
      // names the naming options make from the input replace the outputs of an earlier run, beside the
      // input or in -odir, on one core or several
      {specktrim(), {"-i", "g1.las", "-quiet"}, {"g1_1.las"}, 0, "", {{"g1_1.las", 30}}},
      {specktrim(),
       {"-i", "g1.las", "g2.las", "-quiet", "-odir", "out", "-cores", "2"},
       {"out/g2.las"},
       0,
       "",
       {{"out/g1.las", 30}, {"out/g2.las", 40}}},
      {strata(),
       {"-i", "g1.las", "-detach", "-odir", "out"},
       {"out/g1.las"},
       0,
       tool_test::LAYER_PROTOTYPE_WARNING,
       {{"out/g1.las", 30}, {"out/g1.stx", 0}}},
      {echocheck(),
       {"-i", "g1.las", "-repair_number_of_returns", "-odix", "_r", "-o", "o.las"},
       {"o_r.las"},
       0,
       "",
       {{"o_r.las", 30}}},
      {echocheck(), {"-i", "g1.las", "-repair_number_of_returns", "-odix", "_r"}, {}, 0, "", {{"g1_r.las", 30}}},
      // an output name changed to temp.las because it was the input's own
      {specktrim(),
       {"-i", "d2/x.las", "-quiet", "-odir", "d2"},
       {"temp.las"},
       1,
       TEMP_RENAMED + "ERROR: output file 'temp.las' already exists. no output written\n",
       {}},
      // a cut that leaves no name, and a cut by a negative count
      {specktrim(),
       {"-i", "abc.las", "-quiet", "-ocut", "3"},
       {},
       1,
       "ERROR: '-ocut 3' cuts the whole name of 'abc.las'. no output written\n",
       {}},
      {echocheck(),
       {"-i", "abc.las", "g1.las", "-repair_number_of_returns", "-ocut", "2"},
       {},
       1,
       "ERROR: '-ocut 2' cuts the whole name of 'g1.las'. no output written\n",
       {}},
      {strata(),
       {"-i", "d1/x.las", "-detach", "-odir", "out", "-ocut", "1"},
       {},
       1,
       tool_test::LAYER_PROTOTYPE_WARNING + "ERROR: '-ocut 1' cuts the whole name of 'd1/x.las'. no output written\n",
       {}},
      {specktrim(),
       {"-i", "g1.las", "-quiet", "-o", "o.las", "-ocut", "1"},
       {},
       1,
       "ERROR: '-ocut 1' cuts the whole name of 'o.las'. no output written\n",
       {}},
      {specktrim(),
       {"-i", "abc.las", "-quiet", "-ocut", "-3"},
       {},
       1,
       "ERROR: '-ocut' needs 0 or a positive number of characters, not '-3'\n",
       {}},
      {specktrim(), {"-i", "abc.las", "-quiet", "-ocut", "2"}, {}, 0, "", {{"a.las", 20}}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(joined(c.program, c.args));
    ScratchDirectory folder("derived_names_");
    make_inputs(folder);
    for (const std::string& name : c.users) ASSERT_TRUE(write_bytes(folder.file(name), USER_BYTES));
    std::map<std::string, std::string> before = folder_contents(folder.name());
    const ToolRun result = tool_test::run_tool_in(c.program, c.args, folder);
    EXPECT_EQ(c.exit_code, result.exit_code);
    EXPECT_EQ(c.err, echocheck_test::without_seconds(result.err));
    std::map<std::string, std::string> after = folder_contents(folder.name());
    for (const auto& output : c.outputs)
    {
      ASSERT_EQ(1u, after.count(output.first)) << output.first;
      if (output.second)
      {
        EXPECT_EQ(output.second, read_las(folder.file(output.first)).points.size()) << output.first;
      }
      after.erase(output.first);
      before.erase(output.first);
    }
    EXPECT_EQ(before, after);
  }
}

// A file that appears under a fallback name while the run works, after its checks and after its
// output was opened, is kept; one under a name the naming options made is replaced. The run reads its
// input from a named pipe, which the test feeds only after it made the file.
TEST(DerivedNames, FileMadeUnderAFallbackNameWhileTheRunWorksIsKept)
{
  const struct Case
  {
    std::vector<std::string> args;
    std::string output;
    std::string warning;
    bool kept;
  } cases[] = {
      {{"-i", "p.las", "-repair_number_of_returns", "-odix", "_r"}, "p_r.las", "", false},
      {{"-i", "p.las", "-repair_number_of_returns", "-odir", "."},
       "temp.las",
       "WARNING: generated output name './p.las'\n"
       "         identical to input name. changed to 'temp.las'.\n"
       "         you can override this safety measure with '-oforce'.\n",
       true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.output);
    ScratchDirectory folder("derived_names_");
    ASSERT_TRUE(make_point_file(folder.file("g1.las"), 6, 3000, 1));
    const std::vector<U8> input = file_bytes(folder.file("g1.las"));
    ASSERT_EQ(0, mkfifo(folder.file("p.las").c_str(), 0600));
    ToolProcess run(std::filesystem::absolute(echocheck()).string(), c.args, folder.file("err.txt"), std::string(), -1,
                    folder.name());
    const int pipe = open(folder.file("p.las").c_str(), O_WRONLY);
    ASSERT_GE(pipe, 0);
    // the header and a part of the points: the run opens its output and waits for the rest
    const size_t part = input.size() / 2;
    EXPECT_EQ(static_cast<ssize_t>(part), write(pipe, input.data(), part));
    EXPECT_TRUE(wait_until([&] {
      for (const std::string& entry : folder.entries())
        if (entry.find(".temp_") != std::string::npos) return true;
      return false;
    }));
    write_bytes(folder.file(c.output), USER_BYTES);
    EXPECT_EQ(static_cast<ssize_t>(input.size() - part), write(pipe, input.data() + part, input.size() - part));
    close(pipe);
    const ToolRun result = run.wait();
    if (c.kept)
    {
      EXPECT_EQ(1, result.exit_code);
      EXPECT_EQ(c.warning + "ERROR: output file '" + c.output +
                    "' already exists. no output written\n"
                    "ERROR: could not write the output of 'p.las'. no output written\n",
                echocheck_test::without_seconds(result.err));
      EXPECT_EQ(USER_BYTES, file_bytes(folder.file(c.output)));
    }
    else
    {
      EXPECT_EQ(0, result.exit_code) << result.err;
      EXPECT_EQ(read_las(folder.file("g1.las")).points.size(), read_las(folder.file(c.output)).points.size());
    }
    std::vector<std::string> expected{c.output, "g1.las", "p.las"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, folder.entries());
  }
}

// Two runs started at once from one folder both derive ./temp.las: one of them writes it, the other
// one fails, and the file holds the points of the run that ended well.
TEST(DerivedNames, TwoRunsDerivingOneNameKeepOneOutput)
{
  const std::string refused = "ERROR: output file 'temp.las' already exists. no output written\n";
  for (int round = 0; round < 3; round++)
  {
    SCOPED_TRACE(round);
    ScratchDirectory folder("derived_names_");
    make_inputs(folder);
    const std::string program = std::filesystem::absolute(specktrim()).string();
    ToolProcess first(program, {"-i", "d1/x.las", "-quiet", "-odir", "d1"}, folder.file("err1.txt"), std::string(), -1,
                      folder.name());
    ToolProcess second(program, {"-i", "d2/x.las", "-quiet", "-odir", "d2"}, folder.file("err2.txt"), std::string(), -1,
                       folder.name());
    const ToolRun runs[2] = {first.wait(), second.wait()};
    const size_t counts[2] = {30, 40};
    ASSERT_NE(runs[0].exit_code, runs[1].exit_code) << runs[0].err << runs[1].err;
    const int kept = runs[0].exit_code == 0 ? 0 : 1;
    EXPECT_EQ(1, runs[1 - kept].exit_code);
    EXPECT_NE(std::string::npos, runs[1 - kept].err.find(refused)) << runs[1 - kept].err;
    EXPECT_EQ(counts[kept], read_las(folder.file("temp.las")).points.size());
  }
  // one after the other: the second run is refused before it writes anything
  ScratchDirectory folder("derived_names_");
  make_inputs(folder);
  ASSERT_EQ(0, tool_test::run_tool_in(specktrim(), {"-i", "d1/x.las", "-quiet", "-odir", "d1"}, folder).exit_code);
  const std::map<std::string, std::string> before = folder_contents(folder.name());
  const ToolRun second = tool_test::run_tool_in(specktrim(), {"-i", "d2/x.las", "-quiet", "-odir", "d2"}, folder);
  EXPECT_EQ(1, second.exit_code);
  EXPECT_EQ(TEMP_RENAMED + refused, second.err);
  EXPECT_EQ(before, folder_contents(folder.name()));
}

// Standard output takes the outputs of all inputs one after the other; no file is written, and a
// file of a name that could be derived stays as it is.
TEST(DerivedNames, StandardOutputTakesEveryInput)
{
  for (const std::string& program : {specktrim(), echocheck()})
  {
    SCOPED_TRACE(program);
    ScratchDirectory folder("derived_names_");
    make_inputs(folder);
    ASSERT_TRUE(write_bytes(folder.file("g2_1.las"), USER_BYTES));
    const std::map<std::string, std::string> before = folder_contents(folder.name());
    ScratchDirectory out_folder("derived_names_out_");
    const std::string out = out_folder.file("all.out");
    std::vector<std::string> args{"-i", "g1.las", "g2.las", "-stdout"};
    args.push_back(program == specktrim() ? "-quiet" : "-repair_number_of_returns");
    const ToolRun result = run_with_output(program, args, folder, out);
    EXPECT_EQ(0, result.exit_code);
    EXPECT_EQ("WARNING: 2 inputs but one output stream. their outputs follow one another on stdout\n",
              echocheck_test::without_seconds(result.err));
    EXPECT_EQ(before, folder_contents(folder.name()));
    // the two outputs as they came: the first one, then the second one from its own signature on
    const std::vector<U8> bytes = file_bytes(out);
    const std::string text(bytes.begin(), bytes.end());
    ASSERT_EQ(0u, text.find("LASF"));
    const size_t second_start = text.find("LASF", 4);
    ASSERT_NE(std::string::npos, second_start);
    const std::string first_name = out_folder.file("first.las");
    const std::string second_name = out_folder.file("second.las");
    ASSERT_TRUE(write_bytes(first_name, std::vector<U8>(bytes.begin(), bytes.begin() + second_start)));
    ASSERT_TRUE(write_bytes(second_name, std::vector<U8>(bytes.begin() + second_start, bytes.end())));
    EXPECT_EQ(30u, read_las(first_name).points.size());
    EXPECT_EQ(40u, read_las(second_name).points.size());
  }
}

// Names that are links which lead nowhere yet are written where they lead, and the links stay; with
// -oforce an output replaces its own input, never another input of the run.
TEST(DerivedNames, LinksAndForcedOutputs)
{
  const struct Case
  {
    std::string program;
    std::vector<std::string> args;
    int exit_code;
    std::string err;
    std::string written;  // the file that holds the output afterwards
  } cases[] = {
      {specktrim(), {"-i", "g1.las", "-quiet", "-o", "l.las"}, 0, "", "out/new.las"},
      {strata(), {"-i", "g1.las", "-add", "-set_user_data", "7"}, 0, tool_test::LAYER_PROTOTYPE_WARNING, "out/g1.stx"},
      {specktrim(), {"-i", "g1.las", "-quiet", "-odir", ".", "-oforce"}, 0, "", "g1.las"},
      {echocheck(), {"-i", "g1.las", "-repair_number_of_returns", "-o", "g1.las", "-oforce"}, 0, "", "g1.las"},
      {specktrim(),
       {"-i", "g1.las", "g2.las", "-quiet", "-o", "./g2.las", "-oforce"},
       1,
       "WARNING: 2 inputs but one output name './g2.las'. later inputs get output names of their own\n"
       "         'g2.las' is written to 'g2_1.las'\n"
       "ERROR: output file './g2.las' is the input file 'g2.las'. no output written\n",
       ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(joined(c.program, c.args));
    ScratchDirectory folder("derived_names_");
    make_inputs(folder);
    ASSERT_EQ(0, symlink("out/new.las", folder.file("l.las").c_str()));
    ASSERT_EQ(0, symlink("out/g1.stx", folder.file("g1.stx").c_str()));
    struct stat input_before;
    ASSERT_EQ(0, stat(folder.file("g1.las").c_str(), &input_before));
    const std::map<std::string, std::string> before = folder_contents(folder.name());
    const ToolRun result = tool_test::run_tool_in(c.program, c.args, folder);
    EXPECT_EQ(c.exit_code, result.exit_code);
    if (c.program == echocheck() && c.exit_code == 0)
    {
      EXPECT_EQ(std::string::npos, result.err.find("ERROR")) << result.err;
    }
    else
    {
      EXPECT_EQ(c.err, result.err);
    }
    // the links stay links
    struct stat info;
    EXPECT_EQ(0, lstat(folder.file("l.las").c_str(), &info));
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(0, lstat(folder.file("g1.stx").c_str(), &info));
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    if (c.written.empty())
    {
      EXPECT_EQ(before, folder_contents(folder.name()));
    }
    else if (c.written == "g1.las")
    {
      // the input was read to its end and then replaced by a file of its points
      EXPECT_EQ(0, stat(folder.file("g1.las").c_str(), &info));
      EXPECT_NE(input_before.st_ino, info.st_ino);
      EXPECT_EQ(30u, read_las(folder.file("g1.las")).points.size());
    }
    else
    {
      EXPECT_TRUE(file_exists(folder.file(c.written)));
    }
  }
}
