// The outputs of a run are checked against the files it reads, end to end in all three programs:
// names are compared as the files they lead to through symbolic links, and a run on several cores
// checks the outputs of all its children together, before the first child starts, as one run would.
// The STX files that layers go into are outputs too, and an output name changed to temp.las never
// replaces a file the run did not make.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/file_contents.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/echocheck_test_support.hpp"
#include "tests/tools/tool_test_support.hpp"

using echocheck_test::echocheck;
using specktrim_test::specktrim;
using strata_test::strata;
using tool_test::ToolRun;

namespace {

// a LAS 1.4 file that every program (strata -detach too) takes
void write_input(const std::string& name, U32 seed)
{
  GeneratorOptions options;
  options.point_type = 6;
  options.point_count = 30;
  options.seed = seed;
  EXPECT_TRUE(write_cloud(name, options, generate_point_cloud(options))) << name;
}

// The warning of an output name derived from an input that is the input itself: said once, also by
// a run on several cores, which derives the names once to choose its children and once to check them.
std::string renamed_once(const std::string& name)
{
  return "WARNING: generated output name '" + name +
         "'\n         identical to input name. changed to 'temp.las'.\n"
         "         you can override this safety measure with '-oforce'.\n";
}

// the options with which each program writes point files
std::vector<std::string> writing_options(const std::string& program)
{
  if (program == echocheck()) return {"-repair_number_of_returns"};
  if (program == strata()) return {"-detach"};
  return {};
}

}  // namespace

// An output that reaches a companion of an input through a symbolic link (of the input, of a
// folder, of the output itself) is refused before anything is written.
TEST(RunFiles, LinksDoNotHideCompanionsOfInputs)
{
  const struct Case
  {
    std::string program;
    std::vector<std::string> options;                        // empty: the program's writing options
    std::vector<std::pair<std::string, std::string>> links;  // name, target
    std::string input;
    std::string output;     // the -o word
    std::string refused;    // the output file refused
    std::string companion;  // the companion it would be; in the real folder when it starts with '/'
    bool companion_exists;
  } cases[] = {
      // the index of the file a link leads to
      {specktrim(), {}, {{"link.las", "base.las"}}, "link.las", "base.lax", "base.lax", "/base.lax", true},
      {echocheck(), {}, {{"link.las", "base.las"}}, "link.las", "base.lax", "base.lax", "/base.lax", true},
      {strata(), {"-istx"}, {{"link.las", "base.las"}}, "link.las", "base.lax", "base.lax", "/base.lax", true},
      {strata(), {}, {{"link.las", "base.las"}}, "link.las", "base.pcz", "base.stx", "/base.stx", false},
      // the STX file of the input through a link to the folder
      {specktrim(), {}, {{"dl", "."}}, "base.las", "dl/base.stx", "dl/base.stx", "base.stx", false},
      {echocheck(), {}, {{"dl", "."}}, "base.las", "dl/base.stx", "dl/base.stx", "base.stx", false},
      {strata(), {"-istx"}, {{"dl", "."}}, "base.las", "dl/base.lax", "dl/base.lax", "base.lax", false},
      // an output that is a link to a companion that does not exist yet
      {strata(), {}, {{"o.stx", "base.stx"}}, "base.las", "o.las", "o.stx", "base.stx", false},
      {specktrim(), {}, {{"o.las", "base.stx"}}, "base.las", "o.las", "o.las", "base.stx", false},
      {echocheck(), {}, {{"o.las", "base.lax"}}, "base.las", "o.las", "o.las", "base.lax", false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.program + " " + c.input + " " + c.output);
    ScratchDirectory folder("run_files_");
    const std::string real = std::filesystem::canonical(folder.name()).string();
    write_input(folder.file("base.las"), 5);
    const std::string companion_name = c.companion[0] == '/' ? c.companion.substr(1) : c.companion;
    if (c.companion_exists) write_bytes(folder.file(companion_name), std::vector<U8>(40, 7));
    for (const auto& link : c.links) ASSERT_EQ(0, symlink(link.second.c_str(), folder.file(link.first).c_str()));
    const std::map<std::string, std::string> before = folder_contents(folder.name());

    std::vector<std::string> args{"-i", folder.file(c.input)};
    const std::vector<std::string> options = c.options.empty() ? writing_options(c.program) : c.options;
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-o", folder.file(c.output)});
    const ToolRun result = tool_test::run_tool(c.program, args, folder);
    EXPECT_EQ(1, result.exit_code);
    const std::string companion = c.companion[0] == '/' ? real + c.companion : folder.file(c.companion);
    const std::string error = "ERROR: output file '" + folder.file(c.refused) + "' is '" + companion +
                              "' of the input file '" + folder.file(c.input) + "'. no output written\n";
    const std::string before_error = c.program == strata() ? tool_test::LAYER_PROTOTYPE_WARNING : "";
    EXPECT_EQ(before_error + error, result.err);
    EXPECT_EQ(before, folder_contents(folder.name()));
  }
}

// A run on several cores refuses, before its first child starts, what one run over the same inputs
// refuses: an output of one child that is the input of another (or a companion of one), and outputs
// of two children that are one file.
TEST(RunFiles, SeveralCoresRefuseWhatOneRunRefuses)
{
  const struct Case
  {
    std::string program;
    std::vector<std::string> options;  // after the program's writing options
    std::vector<std::string> inputs;   // in the folder
    std::string error;                 // with <F> for the folder
  } cases[] = {
      // the output of a/x.las replaces the input b/x.las
      {specktrim(),
       {"-odir", "b", "-olas"},
       {"a/x.las", "b/x.las"},
       renamed_once("<F>/b/x.las") +
           "ERROR: output file '<F>/b/x.las' is the input file '<F>/b/x.las'. no output written\n"},
      {echocheck(),
       {"-odir", "b", "-olas"},
       {"a/x.las", "b/x.las"},
       renamed_once("<F>/b/x.las") +
           "ERROR: output file '<F>/b/x.las' is the input file '<F>/b/x.las'. no output written\n"},
      {strata(),
       {"-odir", "b", "-olas"},
       {"a/x.las", "b/x.las"},
       renamed_once("<F>/b/x.las") +
           "ERROR: output file '<F>/b/x.las' is the input file '<F>/b/x.las'. no output written\n"},
      {strata(),
       {"-istx", "-odir", "b", "-olas"},
       {"a/x.las", "b/x.las"},
       renamed_once("<F>/b/x.las") +
           "ERROR: output file '<F>/b/x.las' is the input file '<F>/b/x.las'. no output written\n"},
      // the layers detached from a/x.las (as a/x_1.las) replace the layers of the input b/x_1.las
      {strata(),
       {"-ostxdir", "b"},
       {"a/x.las", "b/x_1.las"},
       "ERROR: output file '<F>/b/x_1.stx' is '<F>/b/x_1.stx' of the input file '<F>/b/x_1.las'. no output "
       "written\n"},
      // two children would write one file
      {specktrim(),
       {"-odir", "b", "-olas"},
       {"a/x.las", "c/x.las"},
       "WARNING: several inputs have the output '<F>/b/x.las'. ignoring '-cores 2' ...\n"
       "ERROR: output file '<F>/b/x.las' of '<F>/c/x.las' is also the output file '<F>/b/x.las' of '<F>/a/x.las'. no "
       "output written\n"},
      {echocheck(),
       {"-odir", "b", "-olas"},
       {"a/x.las", "c/x.las"},
       "WARNING: several inputs have the output '<F>/b/x.las'. ignoring '-cores 2' ...\n"
       "ERROR: output file '<F>/b/x.las' of '<F>/c/x.las' is also the output file '<F>/b/x.las' of '<F>/a/x.las'. no "
       "output written\n"},
      {strata(),
       {"-odir", "b", "-olas"},
       {"a/x.las", "c/x.las"},
       "WARNING: several inputs have the output '<F>/b/x.las'. ignoring '-cores 2' ...\n" +
           tool_test::LAYER_PROTOTYPE_WARNING +
           "ERROR: output file '<F>/b/x.las' of '<F>/c/x.las' is also the output file '<F>/b/x.las' of '<F>/a/x.las'. "
           "no "
           "output written\n"},
      // the point files differ, their detached layers would be one file
      {strata(),
       {"-ostxdir", "b"},
       {"a/x.las", "c/x.las"},
       "ERROR: output file '<F>/b/x_1.stx' is also the output file '<F>/b/x_1.stx'. no output written\n"},
  };
  for (const Case& c : cases)
  {
    std::string options;
    for (const std::string& word : c.options) options += " " + word;
    SCOPED_TRACE(c.program + options + " " + c.inputs[0] + " " + c.inputs[1]);
    ScratchDirectory folder("run_files_");
    for (const char* name : {"a", "b", "c"}) ASSERT_EQ(0, mkdir(folder.file(name).c_str(), 0755));
    std::vector<std::string> args = writing_options(c.program);
    for (const std::string& word : c.options) args.push_back(word == "b" ? folder.file("b") : word);
    args.insert(args.end(), {"-cores", "2", "-i"});
    for (size_t i = 0; i < c.inputs.size(); i++)
    {
      write_input(folder.file(c.inputs[i]), static_cast<U32>(7 + i));
      args.push_back(folder.file(c.inputs[i]));
    }
    const std::map<std::string, std::string> before = folder_contents(folder.name());
    const ToolRun result = tool_test::run_tool_in(c.program, args, folder);
    EXPECT_EQ(1, result.exit_code);
    std::string error = c.error;
    for (size_t at = error.find("<F>"); at != std::string::npos; at = error.find("<F>", at))
      error.replace(at, 3, folder.name());
    // no child started: none said anything, wrote anything or left a file in the working folder
    EXPECT_EQ(error, result.err);
    EXPECT_EQ(before, folder_contents(folder.name()));
  }
}

namespace {

// Gives the point file in the folder an STX file of `count` layers, as specktrim records them.
void add_layers(const ScratchDirectory& folder, const std::string& name, int count)
{
  for (int i = 0; i < count; i++)
  {
    std::vector<std::string> args{"-i", name, "-ostx", "-quiet", "-classify_as", "9"};
    if (i > 0) args.push_back("-istx");
    const ToolRun made = tool_test::run_tool_in(specktrim(), args, folder);
    ASSERT_EQ(0, made.exit_code) << made.err;
  }
}

// A point file of the folder (in a, b or the folder itself), with the layers of its STX file. Files
// of larger seeds are flown later, so that merged files stay in the order of their GPS times; a
// reclassified file is the file of its seed with a class changed, as a user's edit would leave it.
struct FolderFile
{
  std::string name;
  U32 seed;
  int layers;
  bool reclassified = false;
};

void write_folder_file(const std::string& name, const FolderFile& file)
{
  GeneratorOptions options;
  options.point_type = 6;
  options.point_count = 30;
  options.seed = file.seed;
  std::vector<GeneratedPoint> points = generate_point_cloud(options);
  for (size_t i = 0; i < points.size(); i++)
  {
    points[i].gps_time += 1000.0 * file.seed;
    if (file.reclassified && i % 5 == 0) points[i].classification = 6;
  }
  EXPECT_TRUE(write_cloud(name, options, points)) << name;
}

// A run that is refused before it writes anything: its program, the files of its folder (with the
// subfolders a, b and s), its words and exactly the messages it ends with.
struct RefusedRun
{
  std::string program;
  std::vector<FolderFile> files;
  std::vector<std::string> args;
  std::string error;
};

// Each run must end with its messages and exit code 1, its folder holding what it held before.
void expect_refused(const std::vector<RefusedRun>& runs)
{
  for (const RefusedRun& run : runs)
  {
    std::string words;
    for (const std::string& word : run.args) words += " " + word;
    SCOPED_TRACE(run.program + words);
    ScratchDirectory folder("run_files_");
    for (const char* name : {"a", "b", "s"}) ASSERT_EQ(0, mkdir(folder.file(name).c_str(), 0755));
    for (const FolderFile& file : run.files)
    {
      if (file.name == "temp.las")
      {
        write_bytes(folder.file(file.name), std::vector<U8>(40, 7));
        continue;
      }
      write_folder_file(folder.file(file.name), file);
      add_layers(folder, file.name, file.layers);
    }
    const std::map<std::string, std::string> before = folder_contents(folder.name());
    const ToolRun result = tool_test::run_tool_in(run.program, run.args, folder);
    EXPECT_EQ(1, result.exit_code);
    EXPECT_EQ(run.error, result.err);
    EXPECT_EQ(before, folder_contents(folder.name()));
  }
}

}  // namespace

// Every STX file a run writes layers into is checked, on one core or several, before the first
// byte is written: no two inputs write one, none is the STX file of another input, and merged
// inputs write none. The STX file of the input itself stays the place of its new layers.
TEST(RunFiles, LayerOutputsAreCheckedLikePointOutputs)
{
  const std::string& warning = tool_test::LAYER_PROTOTYPE_WARNING;
  const std::string twice =
      "ERROR: output file 's/x.stx' of 'b/x.las' is also the output file 's/x.stx' of 'a/x.las'. no output written\n";
  const std::string merged = "ERROR: on-the-fly merging and '-ostx' cannot currently be combined.\n";
  expect_refused({
      // two inputs of one name write their layers into one folder
      {specktrim(),
       {{"a/x.las", 1, 0}, {"b/x.las", 2, 1}},
       {"-i", "a/x.las", "b/x.las", "-remove_noise", "-ostx", "-ostxdir", "s"},
       warning + twice},
      {specktrim(),
       {{"a/x.las", 1, 0}, {"b/x.las", 2, 1}},
       {"-i", "a/x.las", "b/x.las", "-remove_noise", "-ostx", "-ostxdir", "s", "-cores", "2"},
       warning + twice},
      {echocheck(),
       {{"a/x.las", 1, 0}, {"b/x.las", 2, 0}},
       {"-i", "a/x.las", "b/x.las", "-check_return_numbering", "-flag_as_withheld", "-ostx", "-ostxdir", "s"},
       warning + twice},
      {echocheck(),
       {{"a/x.las", 1, 0}, {"b/x.las", 2, 0}},
       {"-i", "a/x.las", "b/x.las", "-check_return_numbering", "-flag_as_withheld", "-ostx", "-ostxdir", "s", "-cores",
        "2"},
       warning + twice},
      {strata(),
       {{"a/x.las", 1, 0}, {"b/x.las", 2, 0}},
       {"-i", "a/x.las", "b/x.las", "-add", "-ostxdir", "s", "-epsg", "32633"},
       warning + twice},
      // the layer of one input would replace the layers of another
      {specktrim(),
       {{"a/x.las", 1, 0}, {"x.las", 2, 1}},
       {"-i", "a/x.las", "x.las", "-remove_noise", "-ostx", "-ostxdir", "."},
       warning + "ERROR: output file './x.stx' is 'x.stx' of the input file 'x.las'. no output written\n"},
      // merged points have no STX file of their own
      {specktrim(),
       {{"a.las", 1, 1}, {"b.las", 2, 0}},
       {"-i", "a.las", "b.las", "-merged", "-remove_noise", "-ostx"},
       warning + merged},
      {echocheck(),
       {{"a.las", 1, 1}, {"b.las", 2, 0}},
       {"-i", "a.las", "b.las", "-merged", "-check_return_numbering", "-flag_as_withheld", "-ostx"},
       warning + merged},
      {strata(),
       {{"a.las", 1, 1}, {"b.las", 2, 0}},
       {"-i", "a.las", "b.las", "-merged", "-add", "-drop_class", "9"},
       warning + "ERROR: on-the-fly merging and '-add' cannot currently be combined.\n"},
      // the differences to the original would replace the layers of the modified file
      {strata(),
       {{"a/g.las", 1, 0}, {"b/g.las", 1, 1, true}},
       {"-i", "a/g.las", "-i", "b/g.las", "-diff", "-ostx", "-ostxdir", "b"},
       warning + "ERROR: output file 'b/g.stx' is 'b/g.stx' of the input file 'b/g.las'. no output written\n"},
      {strata(),
       {{"a/g.las", 1, 0}, {"g.las", 1, 1, true}},
       {"-i", "a/g.las", "-i", "g.las", "-diff", "-ostx", "-ostxdir", "."},
       warning + "ERROR: output file './g.stx' is 'g.stx' of the input file 'g.las'. no output written\n"},
      // one input named twice would lose its layers twice
      {strata(),
       {{"g1.las", 1, 3}},
       {"-i", "g1.las", "-i", "./g1.las", "-del_last", "1"},
       warning + "ERROR: output file './g1.stx' of './g1.las' is also the output file 'g1.stx' of 'g1.las'. no output "
                 "written\n"},
      {strata(),
       {{"g1.las", 1, 3}},
       {"-i", "g1.las", "-i", "./g1.las", "-del_last", "1", "-cores", "2"},
       "ERROR: output file './g1.stx' of './g1.las' is also the output file 'g1.stx' of 'g1.las'. no output "
       "written\n"},
  });
}

// A read option that changes the points in a way no layer records is refused before any file is
// touched, by every program that records layers (-add, -ostx): an area of interest (whose layer would
// replace the STX file with one of no layers and the area's bounds), new scale factors and new offsets
// (which no layer would keep). Merged inputs, which are the points of no one STX file, are refused with
// layered input as they are with layer output.
TEST(RunFiles, ReadOptionsThatNoLayerRecordsAreRefusedBeforeAnyFileIsTouched)
{
  const std::string& warning = tool_test::LAYER_PROTOTYPE_WARNING;
  const auto refused = [&](const char* options, const char* mode) {
    return warning + "ERROR: " + options + " and " + mode + " cannot currently be combined.\n";
  };
  const std::vector<FolderFile> g = {{"g.las", 1, 1}};
  const std::vector<FolderFile> two = {{"a.las", 1, 1}, {"b.las", 2, 1}};
  expect_refused({
      {strata(), g, {"-i", "g.las", "-add", "-inside", "10", "10", "50", "50"}, refused("inside queries", "'-add'")},
      {strata(),
       g,
       {"-i", "g.las", "-istx", "-add", "-inside", "10", "10", "50", "50"},
       refused("inside queries", "'-add'")},
      {strata(), g, {"-i", "g.las", "-add", "-inside_tile", "0", "0", "100"}, refused("inside queries", "'-add'")},
      {strata(),
       g,
       {"-i", "g.las", "-istx", "-add", "-inside_circle", "5", "5", "10"},
       refused("inside queries", "'-add'")},
      {strata(), g, {"-i", "g.las", "-add", "-rescale_xy", "0.02", "0.02"}, refused("rescaling", "'-add'")},
      {strata(),
       g,
       {"-i", "g.las", "-istx", "-add", "-rescale", "0.02", "0.02", "0.02"},
       refused("rescaling", "'-add'")},
      {strata(), g, {"-i", "g.las", "-add", "-rescale_z", "0.1"}, refused("rescaling", "'-add'")},
      {strata(), g, {"-i", "g.las", "-add", "-reoffset", "0", "0", "0"}, refused("reoffsetting", "'-add'")},
      {strata(), g, {"-i", "g.las", "-add", "-auto_reoffset"}, refused("reoffsetting", "'-add'")},
      {specktrim(),
       g,
       {"-i", "g.las", "-remove_noise", "-ostx", "-rescale_xy", "0.02", "0.02"},
       refused("rescaling", "'-ostx'")},
      {specktrim(),
       g,
       {"-i", "g.las", "-istx", "-remove_noise", "-ostx", "-reoffset", "1", "1", "0"},
       refused("reoffsetting", "'-ostx'")},
      {echocheck(),
       g,
       {"-i", "g.las", "-check_return_numbering", "-flag_as_withheld", "-ostx", "-rescale_z", "0.1"},
       refused("rescaling", "'-ostx'")},
      {specktrim(),
       two,
       {"-i", "a.las", "b.las", "-istx", "-merged", "-remove_noise", "-o", "m.las"},
       refused("on-the-fly merging", "'-istx'")},
      {echocheck(),
       two,
       {"-i", "a.las", "b.las", "-istx", "-merged", "-check_return_numbering", "-o", "m.las"},
       refused("on-the-fly merging", "'-istx'")},
      {strata(),
       two,
       {"-i", "a.las", "b.las", "-istx", "-merged", "-o", "m.las"},
       refused("on-the-fly merging", "'-istx'")},
      {strata(), two, {"-i", "a.las", "b.las", "-merged", "-del", "1"}, refused("on-the-fly merging", "'-del'")},
      {strata(),
       two,
       {"-i", "a.las", "b.las", "-merged", "-del_last", "1"},
       refused("on-the-fly merging", "'-del_last'")},
      {strata(), two, {"-i", "a.las", "b.las", "-merged"}, refused("on-the-fly merging", "listing layers")},
  });
}

// An output name derived from an input that was the input itself is changed to temp.las, which
// never replaces a file of the user: the run is refused, on one core or several.
TEST(RunFiles, ChangedOutputNameNeverReplacesAFile)
{
  const std::string renamed =
      "WARNING: generated output name 'in.las'\n"
      "         identical to input name. changed to 'temp.las'.\n"
      "         you can override this safety measure with '-oforce'.\n";
  const std::string refused = "ERROR: output file 'temp.las' already exists. no output written\n";
  const std::vector<FolderFile> one{{"in.las", 1, 0}, {"temp.las", 0, 0}};
  const std::vector<FolderFile> layered{{"in.las", 1, 1}, {"temp.las", 0, 0}};
  const std::vector<FolderFile> two{{"in.las", 1, 0}, {"b.pcz", 2, 0}, {"temp.las", 0, 0}};
  expect_refused({
      {specktrim(), one, {"-i", "in.las", "-odix", "", "-olas"}, renamed + refused},
      {echocheck(), one, {"-i", "in.las", "-repair_number_of_returns", "-odix", "", "-olas"}, renamed + refused},
      {strata(),
       one,
       {"-i", "in.las", "-detach", "-odix", "", "-olas"},
       tool_test::LAYER_PROTOTYPE_WARNING + renamed + refused},
      {strata(),
       layered,
       {"-i", "in.las", "-istx", "-odix", "", "-olas"},
       tool_test::LAYER_PROTOTYPE_WARNING + renamed + refused},
      // the children are chosen with the names derived once, and checked with them derived again: the
      // change is said once
      {specktrim(), two, {"-i", "in.las", "b.pcz", "-odix", "", "-olas", "-cores", "2"}, renamed + refused},
      {echocheck(),
       two,
       {"-i", "in.las", "b.pcz", "-repair_number_of_returns", "-odix", "", "-olas", "-cores", "2"},
       renamed + refused},
      {strata(),
       two,
       {"-i", "in.las", "b.pcz", "-detach", "-ostxdir", "s", "-odix", "", "-olas", "-cores", "2"},
       renamed + refused},
  });
}

// Layer output writes no point file: a point output named all the same gets one WARNING, and no
// file of that name appears.
TEST(RunFiles, LayerOutputWarnsOfANamedPointOutput)
{
  const std::string warning = tool_test::LAYER_PROTOTYPE_WARNING +
                              "WARNING: recording a layer writes no point file. use 'strata -istx' to write the "
                              "points through their layers\n";
  const std::string checked =
      "checked returns of 2 multi and 26 single return pulses. took T secs\n"
      "missing: 0 duplicate: 0 too large: 0 zero: 0\n";
  const struct Case
  {
    std::string program;
    std::vector<std::string> args;
    std::string report;  // what the run says after the warning
  } cases[] = {
      {specktrim(), {"-i", "x.las", "-quiet", "-ostx", "-o", "o.las"}, ""},
      {specktrim(), {"-i", "x.las", "-quiet", "-ostx", "-stdout"}, ""},
      {echocheck(), {"-i", "x.las", "-check_return_numbering", "-flag_as_withheld", "-ostx", "-o", "o.las"}, checked},
      {echocheck(), {"-i", "x.las", "-check_return_numbering", "-ostx", "-stdout"}, checked},
  };
  for (const Case& c : cases)
  {
    std::string args;
    for (const std::string& word : c.args) args += " " + word;
    SCOPED_TRACE(c.program + args);
    ScratchDirectory folder("run_files_");
    write_input(folder.file("x.las"), 3);
    const ToolRun result = tool_test::run_tool_in(c.program, c.args, folder);
    EXPECT_EQ(0, result.exit_code);
    EXPECT_EQ(warning + c.report, echocheck_test::without_seconds(result.err));
    EXPECT_TRUE(std::filesystem::exists(folder.file("x.stx")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("o.las")));
  }
}
