// The command a user assembles is the command that runs: the quoting rule, every append step, the
// tools' panels, the file list, and START running a recording program.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "geo/GeoConverter.hpp"
#include "gui/command_assembly.hpp"
#include "gui/command_words.hpp"
#include "gui/loaded_files.hpp"
#include "gui/tool_panels.hpp"
#include "gui/view_math.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "io/openers/LASwriteOpener.hpp"
#include "tests/gui/command_assembly_fixture.hpp"
#include "tests/gui/gui_test_files.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tools/echocheck/echocheck_options.hpp"
#include "tools/specktrim/specktrim_options.hpp"

namespace {

// Words that break naive quoting: blanks, a tab, quotes, the empty word and words ending in a
// backslash. Inside quotes a backslash before a quote makes that quote part of the word, so
// `trailing\` wrapped in bare quotes would swallow its own closing quote and leave the text
// unbalanced.
const std::vector<std::vector<std::string>> awkward_word_lists = {
    {"specktrim", "-i", "plain.las"},
    {"prog", "a b", "tab\there", "q\"uote", "back\\slash", "trailing\\", "\\\\server\\share\\", "\"", ""},
    {"prog", "-leading", "--", "ünï cødé ✓.las", "a\"b c\\\"d"},
};

// Round trip through both quoting functions: the words are joined by single blanks, split again
// and compared, so a rule changed in the quoting has to be changed in split_command too.
TEST(CommandWords, SplittingGivesBackTheWords)
{
  for (const auto& words : awkward_word_lists)
  {
    std::string text;
    // The blank goes in front of every word but the first, which is told by the text still being
    // empty. That holds because each list starts with a word that is not empty.
    for (const std::string& w : words) text += (text.empty() ? "" : " ") + command_word(w);
    std::vector<std::string> split;
    ASSERT_TRUE(split_command(text, &split)) << text;
    EXPECT_EQ(split, words) << text;
    // always quoted words split the same
    text.clear();
    for (const std::string& w : words) text += (text.empty() ? "" : " ") + quote_word(w);
    // split still holds the words of the first pass here, so the comparison below also demands
    // that split_command replaces the content of the vector instead of appending to it.
    ASSERT_TRUE(split_command(text, &split)) << text;
    EXPECT_EQ(split, words) << text;
  }
}

// The splitting rules for text typed by hand, which the quoting functions would not produce: runs
// of blanks and tabs, quotes inside a word, plain backslashes and quotes left open.
TEST(CommandWords, EditedTexts)
{
  struct Case
  {
    const char* text;
    bool balanced;
    std::vector<std::string> words;
  };
  // Quotes may open and close within a word: `a""b` gives ab, while `""` on its own gives an empty
  // word. A backslash is literal outside quotes, and inside them too unless a quote follows, so
  // `"in \q"` keeps it. In `"esc\"` the last quote counts as text, which leaves the word open and
  // the split fails. Blanks alone are balanced and give no words.
  const std::vector<Case> cases = {
      {"prog  -i \"x y\"\tz", true, {"prog", "-i", "x y", "z"}},
      {"a\"\"b \"\"", true, {"ab", ""}},
      {"path\\to x", true, {"path\\to", "x"}},
      {"\"in \\q\"", true, {"in \\q"}},
      {"prog \"open", false, {}},
      {"prog \"esc\\\"", false, {}},
      {"  ", true, {}},
  };
  for (const Case& c : cases)
  {
    std::vector<std::string> words;
    EXPECT_EQ(split_command(c.text, &words), c.balanced) << c.text;
    // After a failed split only the result is judged; what the vector then holds is left open.
    if (c.balanced)
    {
      EXPECT_EQ(words, c.words) << c.text;
    }
  }
}

// Compares whole command texts, so the order of the options counts as well as their values: input
// first, then feet, steps, isolated, class handling and output format.
TEST_F(Assembly, NoisePanelCommands)
{
  load({"a.las"});
  const std::string input = " -i " + quoted("a.las");
  struct Case
  {
    const char* what;
    void (*change)(NoisePanel&);
    std::string tool_part;
  };
  // Each case changes a new panel with a lambda that captures nothing, which is what lets it
  // convert to the plain function pointer. The equal-step cases show that steps are compared as
  // numbers: "4.0" against the starting 4 still shortens to a single `-step 4`. An isolated count
  // of 2147483648 goes out as 2147483647, the largest 32-bit signed value, and a class ignored
  // twice is written twice.
  const std::vector<Case> cases = {
      {"starting values", [](NoisePanel&) {}, " -step_xy 4 -step_z 1 -opcz"},
      {"equal steps", [](NoisePanel& p) { p.step_z = "4.0"; }, " -step 4 -opcz"},
      // steps go out as typed, in the shortest text that reads back as the same double
      {"typed steps", [](NoisePanel& p) { p.step_xy = "0.3", p.step_z = ".2"; }, " -step_xy 0.3 -step_z 0.2 -opcz"},
      {"equal typed steps", [](NoisePanel& p) { p.step_xy = p.step_z = "1.1"; }, " -step 1.1 -opcz"},
      {"many digits", [](NoisePanel& p) { p.step_xy = p.step_z = "0.1234567891"; }, " -step 0.1234567891 -opcz"},
      // what specktrim takes goes out unchanged, however small or large
      {"beyond the old limits", [](NoisePanel& p) { p.step_xy = "1e-7", p.step_z = "1000", p.isolated = "1000"; },
       " -step_xy 1e-07 -step_z 1000 -isolated 1000 -opcz"},
      {"isolated as specktrim reads it", [](NoisePanel& p) { p.isolated = "2147483648"; },
       " -step_xy 4 -step_z 1 -isolated 2147483647 -opcz"},
      {"classify as 31", [](NoisePanel& p) { p.mode = 2, p.classification_code = 31; },
       " -step_xy 4 -step_z 1 -classify_as 31 -opcz"},
      {"remove", [](NoisePanel& p) { p.mode = 0; }, " -step_xy 4 -step_z 1 -remove_noise -opcz"},
      {"ground ignored twice", [](NoisePanel& p) { p.ignored_class[0] = p.ignored_class[3] = 2; },
       " -step_xy 4 -step_z 1 -ignore_class 2 -ignore_class 2 -opcz"},
      {"feet, isolated, las",
       [](NoisePanel& p) { p.horizontal_feet = p.vertical_feet = true, p.isolated = "12", p.output_format = 0; },
       " -feet -elevation_feet -step_xy 4 -step_z 1 -isolated 12 -olas"},
  };
  for (const Case& c : cases)
  {
    NoisePanel panel;
    c.change(panel);
    // run() cancels the START window after reading its command. Without that the next case would
    // find a window open and be refused.
    EXPECT_EQ(run(panel), "specktrim" + input + c.tool_part) << c.what;
  }
  // what specktrim would refuse is refused in the window, with its reason, and runs nothing
  const std::vector<std::pair<void (*)(NoisePanel&), std::string>> refused = {
      {[](NoisePanel& p) { p.step_xy = "0.0"; }, "step_xy must be a number above 0, not '0.0'"},
      {[](NoisePanel& p) { p.step_xy = "-2"; }, "step_xy must be a number above 0, not '-2'"},
      {[](NoisePanel& p) { p.step_z = "2e-"; }, "step_z must be a number above 0, not '2e-'"},
      {[](NoisePanel& p) { p.step_z = ""; }, "step_z must be a number above 0, not ''"},
      {[](NoisePanel& p) { p.isolated = "0"; }, "isolated must be a whole number of 1 or more, not '0'"},
      {[](NoisePanel& p) { p.isolated = "-3"; }, "isolated must be a whole number of 1 or more, not '-3'"},
      {[](NoisePanel& p) { p.isolated = "5x"; }, "isolated must be a whole number of 1 or more, not '5x'"},
  };
  for (const auto& r : refused)
  {
    NoisePanel panel;
    r.first(panel);
    // clamp() comes before the checks to show that it leaves a refused text as typed: the reason
    // still quotes the user's own characters, such as '2e-', and is not hidden by a corrected
    // value.
    panel.clamp();
    EXPECT_EQ(panel.refusal(), r.second);
    EXPECT_EQ(run(panel), "") << r.second;
  }
  NoisePanel panel;
  EXPECT_EQ(panel.refusal(), "");
  EXPECT_EQ(view(panel), "skylook" + input);
  // The starting number of sample points adds no option, as the plain view command above shows; a
  // changed number adds `-points`. clamp() does correct this field, from 25000000 down to
  // 20000000, unlike the typed steps.
  panel.sample_points = 100000;
  EXPECT_EQ(view(panel), "skylook" + input + " -points 100000");
  panel.sample_points = 25000000;
  panel.clamp();
  EXPECT_EQ(panel.sample_points, 20000000);
  // Mode 2 is the one that sends `-classify_as`, so the class code can be edited there and not in
  // mode 1.
  panel.mode = 2;
  EXPECT_TRUE(panel.code_enabled());
  panel.mode = 1;
  EXPECT_FALSE(panel.code_enabled());
  EXPECT_STREQ(ignore_class_name(8), "keypoint(8)");
}

// The panel starts in its repair mode, which writes points and so sends an output format and the
// projection. Mode 1 makes a histogram: its commands below carry neither `-opcz` nor `-utm`,
// although the UTM zone chosen here stays set to the end of the test.
TEST_F(Assembly, EchocheckPanelCommands)
{
  load({"a.las"});
  const std::string input = " -i " + quoted("a.las");
  EchocheckPanel panel;
  EXPECT_EQ(run(panel), "echocheck" + input + " -repair_number_of_returns -opcz");
  assembly.projection.choose_type(1, converter, {});
  assembly.projection.zone = 32;
  EXPECT_EQ(run(panel), "echocheck" + input + " -repair_number_of_returns -opcz -utm 32north");
  // a bin size the repair does not use is not judged
  panel.bin_size = "0";
  EXPECT_EQ(panel.refusal(), "");
  panel.mode = 1;
  EXPECT_TRUE(panel.bin_size_enabled());
  // the bin size goes out as typed, in double precision
  for (const char* size : {"0.05", "0.123456789", "1234567.5"})
  {
    panel.bin_size = size;
    EXPECT_EQ(run(panel), "echocheck" + input + " -histo return_distance " + size);
  }
  // A text must be a number through to its end and above 0 as a double. "1e-400" looks positive
  // but lies below the smallest double and reads as 0, so it is refused like "0".
  for (const char* size : {"0", "-2", "0.", "1e-400", "abc"})
  {
    panel.bin_size = size;
    panel.clamp();
    EXPECT_EQ(panel.refusal(), std::string("bin size must be a number above 0, not '") + size + "'");
    EXPECT_EQ(run(panel), "") << size;
  }
  EXPECT_EQ(view(panel), "skylook" + input);
}

// Follows one panel through the ways of naming input: a single file with `-i`, several through a
// list file with `-lof`, and a list narrowed by the clip box. The steps build on each other, as
// files, jobs and clip values carry over.
TEST_F(Assembly, InputPartAndFileList)
{
  load({"one.las"});
  NoisePanel panel;
  // one file with "process all files": -i and no list
  EXPECT_EQ(run(panel), "specktrim -i " + quoted("one.las") + " -step_xy 4 -step_z 1 -opcz");
  EXPECT_NE(access(list_path().c_str(), F_OK), 0);

  // load() places files by the number already loaded, so these two lie at x = 100 to 150 and 200
  // to 250, beside one.las at 0 to 50. The clip values below rely on this.
  load({"two.las", "three.las"});
  assembly.run.choose_jobs(2);
  // The panel is run directly and not through run(), because run() cancels the window, and that
  // deletes the list before its content could be read.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(panel.run(&assembly, converter));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(assembly.start_window.command, "specktrim" + list_option() + " -cores 4 -step_xy 4 -step_z 1 -opcz");
  std::ifstream list(list_path());
  std::stringstream content;
  content << list.rdbuf();
  EXPECT_EQ(content.str(),
            directory.file("one.las") + "\n" + directory.file("two.las") + "\n" + directory.file("three.las") + "\n");
  EXPECT_EQ(assembly.start_window.listed_files.size(), 3u);
  assembly.cancel();
  EXPECT_NE(access(list_path().c_str(), F_OK), 0) << "CANCEL deletes the list";

  // Merging replaces the output format with one named file and drops `-cores`. The number of jobs
  // is not lost: once merging is off again, the later command has `-cores 4` back.
  assembly.run.choose_merge(true);
  EXPECT_EQ(run(panel), "specktrim" + list_option() + " -merged -step_xy 4 -step_z 1 -o \"merged.pcz\"");

  // the clip box lists the overlapping files only; none overlapping still opens the window
  assembly.run.choose_merge(false);
  clip.active = true;
  // x from 120 to 130 and y from 10 to 20 lies within two.las alone, which covers 100 to 150 and 0
  // to 50.
  clip.lower_left_x = 120.0, clip.lower_left_y = 10.0, clip.upper_right_x = 130.0, clip.upper_right_y = 20.0;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(panel.run(&assembly, converter));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(assembly.start_window.listed_files, std::vector<std::string>{directory.file("two.las")});
  assembly.cancel();
  // Only the x range moves, beyond the last file's end at 250. The y range of 10 to 20 stays from
  // the step before, which is why the command reads `-inside 1000 10 2000 20`.
  clip.lower_left_x = 1000.0, clip.upper_right_x = 2000.0;
  const std::string command = run(panel);
  EXPECT_EQ(command, "specktrim" + list_option() + " -cores 4 -inside 1000 10 2000 20 -step_xy 4 -step_z 1 -opcz");
  EXPECT_EQ(errors, "WARNING: no file overlaps the clip area\n" + command + "\n");
  clip.square_tile = true;
  // A square tile is given by its lower left corner and its size, so the upper right corner left
  // from the rectangle does not appear in the command.
  clip.lower_left_x = 5000.0, clip.lower_left_y = 7000.0, clip.tile_size = 1000.0;
  assembly.run.choose_scope(0);
  EXPECT_EQ(run(panel),
            "specktrim -i " + quoted("two.las") + " -inside_tile 5000 7000 1000 -step_xy 4 -step_z 1 -opcz");
  // rfind with position 0 can match only at the very start, so this checks that the warning comes
  // first, whatever follows it.
  EXPECT_EQ(errors.rfind("WARNING: selected file does not overlap the clip area\n", 0), 0u);
}

// The parse string and the number of lines to skip are kept by the opener, not by the panel, and
// follow the input name in the command.
TEST_F(Assembly, TextInputOptions)
{
  write_points_at(directory.file("a.las"), {{0, 0}});
  FILE* f = fopen(directory.file("p.txt").c_str(), "w");
  fprintf(f, "1 2 3\n");
  fclose(f);
  opener.add_file_name(directory.file("p.txt").c_str());
  testing::internal::CaptureStderr();
  files.load_files();
  testing::internal::GetCapturedStderr();
  if (files.count() == 0) GTEST_SKIP() << "text input is not readable in this build";
  // The blank in the parse string makes quotes necessary in the expected command; a plain "xyz"
  // goes out without them, as the text input case further down shows.
  opener.set_parse_string("xyz i");
  opener.set_skip_lines(2);
  NoisePanel panel;
  EXPECT_EQ(run(panel), "specktrim -i " + quoted("p.txt") + " -iparse \"xyz i\" -iskip 2 -step_xy 4 -step_z 1 -opcz");
}

// Checks append_output alone, without a panel or START window, by giving it an empty command to
// extend.
TEST_F(Assembly, OutputPart)
{
  load({"a.las", "b.las"});
  struct Case
  {
    I32 scope;
    bool merge;
    const char* file_name;
    const char* format;
    bool no_format;
    const char* dir;
    const char* appendix;
    std::string expected;
  };
  // A known ending is replaced by the chosen format, so merged.pcz becomes merged.bin, while an
  // unknown one counts as part of the name: a.b becomes a.b.pcz. With no format the name stays as
  // typed. When all files are processed without merging, the file name is ignored and folder,
  // appendix and format are sent instead.
  const std::vector<Case> cases = {
      {1, true, "merged.pcz", "pcz", false, "", "", " -o \"merged.pcz\""},
      {1, true, "merged.pcz", "bin", false, "", "", " -o \"merged.bin\""},
      {0, false, "a.b", "pcz", false, "", "", " -o \"a.b.pcz\""},
      {0, false, "x.y.las", nullptr, false, "", "", " -o \"x.y.las\""},
      {0, false, "", "pcz", true, "", "", ""},
      {1, false, "ignored.las", "las", false, "/out dir", "_d", " -odir \"/out dir\" -odix \"_d\" -olas"},
  };
  for (const Case& c : cases)
  {
    // The fields are set directly because choose_scope and choose_merge also fill in or clear the
    // file name, which would overwrite the one this case brings.
    assembly.run.scope = c.scope;
    assembly.run.merge = c.merge;
    assembly.run.file_name = c.file_name;
    assembly.run.output_dir = c.dir;
    assembly.run.appendix = c.appendix;
    std::string command;
    assembly.append_output(&command, c.format, false, c.no_format);
    EXPECT_EQ(command, c.expected) << c.file_name;
  }
}

// The parse of a command line as its program does it, in the current directory: the projection,
// reader and writer options, then the tool's own, each parser blanking the words it takes. The
// number of input names, or -1 when a parser refused a word.
int inputs_understood(const std::vector<std::string>& words)
{
  // The parsers blank the words they take, so they work on a copy and the caller's words stay
  // whole for its messages. argv points into the strings of this copy, so no string may be added
  // to it or removed from it once the pointers are taken.
  std::vector<std::string> kept = words;
  std::vector<char*> argv;
  for (std::string& w : kept) argv.push_back(&w[0]);
  const int argc = static_cast<int>(argv.size());
  GeoConverter geo;
  LASreadOpener read_opener;
  LASwriteOpener write_opener;
  if (!geo.parse(argc, argv.data()) || !read_opener.parse(argc, argv.data()) || !write_opener.parse(argc, argv.data()))
    return -1;
  ParseOutcome outcome;
  // Stays false for a program name that neither branch below knows, so such a command counts as
  // refused.
  outcome.go_on = false;
  if (words[0] == "specktrim")
  {
    SpecktrimSettings settings;
    outcome = parse_specktrim_options(argc, argv.data(), &settings, &read_opener);
  }
  else if (words[0] == "echocheck")
  {
    EchocheckSettings settings;
    outcome = parse_echocheck_options(argc, argv.data(), &settings, &read_opener);
  }
  return outcome.go_on ? static_cast<int>(read_opener.get_file_name_number()) : -1;
}

// Tries every choice the window offers against the real option parsers, so an option that the
// front-end spells differently from its program fails here. Nothing is started; the commands are
// only assembled, split and parsed.
TEST_F(Assembly, EveryOfferedWordIsUnderstood)
{
  load({"a.las", "b.las"});
  files.selected_file = 0;
  // Puts all shared choices back to their starting values so that one case can't leak into the
  // next. Loaded files, the selected file and the panels are not touched.
  const auto fresh = [this]() {
    assembly.items = ItemLists();
    assembly.projection = ProjectionChoice();
    assembly.run = RunChoices();
    clip = ClipBox();
  };
  // the command RUN assembles with the choices, parsed by its program in the start directory:
  // every input the command names, and no word refused or taken for an input name
  const auto check = [this](const char* what, const std::function<bool()>& run_panel) {
    testing::internal::CaptureStderr();
    const bool opened = run_panel();
    const std::string command = assembly.start_window.command;
    // Without a list file the command names one input by `-i`; with one, the parser has to find as
    // many names as were listed.
    const size_t listed = assembly.start_window.list_file.empty() ? 1 : assembly.start_window.listed_files.size();
    std::vector<std::string> words;
    const bool split = split_command(command, &words);
    char previous[4096];
    // Remains -1 if the window did not open, the text did not split or the directory could not be
    // entered, so each of these fails the comparison below instead of passing unnoticed.
    int inputs = -1;
    // The command names its list file relative to the start directory, so the parsers can read it
    // only from there. The old directory is restored straight afterwards, since it belongs to the
    // whole process.
    if (opened && split && getcwd(previous, sizeof(previous)) != nullptr && chdir(directory.name().c_str()) == 0)
    {
      inputs = inputs_understood(words);
      EXPECT_EQ(chdir(previous), 0);
    }
    const std::string messages = testing::internal::GetCapturedStderr();
    // The window must stay open until the parse is over, because cancelling deletes the list file
    // that the parsers read.
    assembly.cancel();
    EXPECT_EQ(inputs, static_cast<int>(listed)) << what << ": " << command << "\n" << messages;
    return command;
  };
  NoisePanel noise;
  EchocheckPanel echocheck;
  const auto check_both = [&](const char* what) {
    check(what, [&]() { return noise.run(&assembly, converter); });
    check(what, [&]() { return echocheck.run(&assembly, converter); });
  };

  // every filter and transform entry, one at a time
  struct EntryList
  {
    I32 boxes;
    const std::vector<const char*>& (*entries)(I32 box);
    void (ItemLists::*choose)(I32 box, I32 entry);
    F64 ItemLists::*value;
    bool (ItemLists::*add)();
  };
  // Member pointers let one loop drive both kinds of list: filters with three boxes and transforms
  // with two.
  const EntryList lists[] = {
      {3, filter_entries, &ItemLists::choose_filter, &ItemLists::filter_value, &ItemLists::add_filter},
      {2, transform_entries, &ItemLists::choose_transform, &ItemLists::transform_value, &ItemLists::add_transform},
  };
  for (const EntryList& list : lists)
  {
    for (I32 box = 0; box < list.boxes; box++)
    {
      // Choices count from 1, as 0 means a blank box; the name of a choice is therefore found at
      // entry - 1.
      for (size_t entry = 1; entry <= list.entries(box).size(); entry++)
      {
        fresh();
        (assembly.items.*list.choose)(box, static_cast<I32>(entry));
        // The value is set for every entry, also for those that take none; these ignore it.
        assembly.items.*list.value = 2.0;
        ASSERT_TRUE((assembly.items.*list.add)());
        check_both(list.entries(box)[entry - 1]);
      }
    }
  }

  // the input, clip, jobs, merge and output choices
  struct RunCase
  {
    const char* what;
    std::function<void()> change;
  };
  const std::vector<RunCase> run_cases = {
      {"selected file only, file name",
       [&]() {
         assembly.run.choose_scope(0);
         assembly.run.file_name = "out.las";
       }},
      {"verbose, jobs",
       [&]() {
         assembly.run.verbose = true;
         assembly.run.choose_jobs(2);
       }},
      {"merged", [&]() { assembly.run.choose_merge(true); }},
      {"folder and appendix",
       [&]() {
         assembly.run.output_dir = directory.name();
         assembly.run.appendix = "_x";
       }},
      {"clip rectangle",
       [&]() {
         clip.active = true;
         clip.upper_right_x = clip.upper_right_y = 1000.0;
       }},
      {"clip tile",
       [&]() {
         clip.active = clip.square_tile = true;
         clip.tile_size = 1000.0;
       }},
  };
  for (const RunCase& c : run_cases)
  {
    // The order matters: fresh() after the change would wipe out the very choice being tested.
    fresh();
    c.change();
    check_both(c.what);
  }

  // every projection type with every zone, datum and unit, every vertical datum and geoid
  const std::vector<std::pair<I32, std::string>> epsg_list = {{32632, "WGS 84 / UTM zone 32N"},
                                                              {2000, "Anguilla 1957 / British West Indies Grid"}};
  for (I32 type : {1, 2, 3, 4, 6, 7, 8, 9})
  {
    fresh();
    ProjectionChoice& p = assembly.projection;
    p.choose_type(type, converter, epsg_list);
    // the zone is the projection parser's alone, the same in both programs
    const std::vector<std::pair<I32, std::string>> zones = p.zones;
    for (const auto& zone : zones)
    {
      p.zone = zone.first;
      // The hemisphere flips with each zone, so neighbouring zones are tried north and south in
      // turn, not each zone in both.
      p.northern = !p.northern;
      check(zone.second.c_str(), [&]() { return noise.run(&assembly, converter); });
    }
    p.scale_factor = 0.9996;
    p.first_parallel = 30.0, p.second_parallel = 60.0;
    // Entry 0 means no datum, so the loop below starts at 1. For a type that offers no datum the
    // bound of 2 gives exactly one pass, in which p.datum is set to 0.
    const size_t datums = p.enabled.datum ? datum_names().size() : 2;
    // a UTM zone that the datum has an EPSG code for: the keys of a zone without one cannot be written
    const std::map<std::string, std::pair<I32, bool>> utm_zones = {
        {"wgs84", {32, true}},      {"nad83", {17, true}},      {"etrs89", {32, true}},
        {"nad83_2011", {17, true}}, {"nad83_harn", {11, true}}, {"nad83_csrs", {11, true}},
        {"gda94", {55, false}},     {"wgs72", {33, false}},     {"nad27", {17, true}}};
    // Both unit lists move together here, giving three pairs. All nine combinations are covered by
    // EveryUnitEntryReachesTheKeys.
    for (I32 units = 0; units < 3; units++)
    {
      p.units = units;
      p.elevation_units = units;
      for (size_t datum = 1; datum < datums; datum++)
      {
        p.datum = p.enabled.datum ? static_cast<I32>(datum) : 0;
        if (type == 1)
        {
          // at() throws for a name that is not in the table, so a datum added to datum_names()
          // needs an entry in utm_zones as well.
          p.zone = utm_zones.at(datum_names()[datum]).first;
          p.northern = utm_zones.at(datum_names()[datum]).second;
        }
        check_both(datum_names()[datum]);
      }
    }
  }
  for (I32 vertical : {1127, 5030, 5102, 5103, 5114, 5206, 5776, 5783, 5941})
  {
    fresh();
    assembly.projection.choose_type(1, converter, {});
    assembly.projection.choose_vertical_datum(vertical);
    check_both(std::to_string(vertical).c_str());
  }
  // There is no fresh() in this loop: the UTM projection of the last vertical case stays chosen.
  // The vertical datum is set to 5103 first because that choice is what enables the geoid list.
  for (I32 geoid : {965103, 995103, 1035103, 1065103, 1095103, 1125103, 1135103, 1145103})
  {
    assembly.projection.choose_vertical_datum(5103);
    assembly.projection.geoid = geoid;
    check_both(std::to_string(geoid).c_str());
  }

  // each tool's own options
  fresh();
  const std::vector<std::pair<const char*, std::function<void(NoisePanel&)>>> noise_cases = {
      {"feet, steps, isolated, class",
       [](NoisePanel& p) {
         p.horizontal_feet = p.vertical_feet = true;
         p.isolated = "12";
         p.mode = 2;
         p.ignored_class[0] = 2;
       }},
      {"equal steps, remove", [](NoisePanel& p) { p.step_z = p.step_xy, p.mode = 0; }},
      {"las", [](NoisePanel& p) { p.output_format = 0; }},
      {"bin", [](NoisePanel& p) { p.output_format = 2; }},
      {"txt", [](NoisePanel& p) { p.output_format = 3; }},
  };
  for (const auto& c : noise_cases)
  {
    NoisePanel panel;
    c.second(panel);
    check(c.first, [&]() { return panel.run(&assembly, converter); });
  }
  for (I32 mode = 0; mode < 2; mode++)
  {
    EchocheckPanel panel;
    panel.mode = mode;
    panel.output_format = 0;
    check("echocheck mode", [&]() { return panel.run(&assembly, converter); });
  }

  // the options of a text input
  FILE* text = fopen(directory.file("p.txt").c_str(), "w");
  ASSERT_NE(text, nullptr);
  // One line to skip and one point, matching the skip count of 1 set below.
  fprintf(text, "skipped\n1 2 3\n");
  fclose(text);
  opener.add_file_name(directory.file("p.txt").c_str());
  testing::internal::CaptureStderr();
  files.load_files();
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(files.count(), 3) << "the text input is loaded";
  // The text file was loaded third, so its index is 2. Together with the scope of the selected
  // file it becomes the only input, and the parse options have a text file to apply to.
  files.selected_file = 2;
  opener.set_parse_string("xyz");
  opener.set_skip_lines(1);
  fresh();
  assembly.run.choose_scope(0);
  EXPECT_NE(check("text input", [&]() { return noise.run(&assembly, converter); }).find(" -iparse xyz -iskip 1 "),
            std::string::npos);
  check("text input", [&]() { return echocheck.run(&assembly, converter); });
}

// The list boxes act as one choice: picking an entry in one box blanks the others, and ADD turns
// the choice into an item and blanks them all.
TEST(CommandChoices, FilterAndTransformItems)
{
  ItemLists items;
  items.choose_filter(2, 3);
  items.choose_filter(0, 6);
  EXPECT_EQ(items.filter_choice[2], 0);
  EXPECT_TRUE(items.filter_needs_value());
  // As a float this would become 4830123.5 and with six digits 4.83012e+06, so either loss would
  // show in the item. The value also survives ADD, which is why the classification filter added
  // later carries it too.
  items.filter_value = 4830123.7;
  EXPECT_TRUE(items.add_filter());
  items.choose_filter(1, 5);  // first_only: ADD alone
  EXPECT_FALSE(items.filter_needs_value());
  EXPECT_TRUE(items.filter_can_add());
  EXPECT_TRUE(items.add_filter());
  items.choose_filter(1, 2);
  EXPECT_TRUE(items.filter_needs_value());
  EXPECT_TRUE(items.add_filter());
  EXPECT_FALSE(items.add_filter()) << "all list boxes blank after ADD";
  // the value as typed, not rounded to a float or to six digits
  EXPECT_EQ(items.filter_items,
            (std::vector<std::string>{"drop_z_above 4830123.7", "first_only", "drop_classification 4830123.7"}));
  // the entries no filter option is named after add the option of their sense
  const std::vector<std::pair<I32, std::string>> renamed = {{5, "drop_scan_angle_below -12.5"},
                                                            {6, "drop_scan_angle_above -12.5"},
                                                            {17, "drop_gps_time_below -12.5"},
                                                            {18, "drop_gps_time_above -12.5"}};
  for (const auto& r : renamed)
  {
    ItemLists various;
    various.choose_filter(2, r.first);
    various.filter_value = -12.5;
    EXPECT_TRUE(various.add_filter());
    EXPECT_EQ(various.filter_items, std::vector<std::string>{r.second}) << filter_entries(2)[r.first - 1];
  }
  // A first click marks an item and a second click on the same item removes it. Here the mark goes
  // to item 1, moves to item 0, and the third click deletes item 0, the drop_z_above filter, and
  // clears the mark to -1.
  items.click_filter(1);
  items.click_filter(0);
  items.click_filter(0);
  EXPECT_EQ(items.filter_items, (std::vector<std::string>{"first_only", "drop_classification 4830123.7"}));
  EXPECT_EQ(items.filter_clicked, -1);

  items.choose_transform(1, 11);
  EXPECT_TRUE(items.add_transform());
  items.choose_transform(0, 1);
  items.transform_value = 2.5;
  EXPECT_TRUE(items.add_transform());
  EXPECT_EQ(items.transform_items, (std::vector<std::string>{"scale_rgb_up", "translate_x 2.5"}));
  // values at every precision a user types: GPS times, coordinates, tiny and huge numbers
  struct Typed
  {
    F64 value;
    const char* text;
  };
  const Typed typed[] = {{123456789.0, "123456789"},
                         {4830123.75, "4830123.75"},
                         {306543210.123456, "306543210.123456"},
                         {0.1, "0.1"},
                         {-0.001, "-0.001"},
                         {1e-20, "1e-20"},
                         {2.5e20, "2.5e+20"}};
  for (const Typed& t : typed)
  {
    ItemLists values;
    values.choose_transform(1, 7);  // translate_gps_time
    values.transform_value = t.value;
    EXPECT_TRUE(values.add_transform());
    EXPECT_EQ(values.transform_items, std::vector<std::string>{std::string("translate_gps_time ") + t.text});
  }
  // Two items are already in the list, so 70 more go past the limit. The results of add_transform
  // are ignored, since only the final size matters: it must stop at MAX_ITEMS.
  for (int i = 0; i < 70; i++)
  {
    items.choose_transform(0, 1);
    items.add_transform();
  }
  EXPECT_EQ(items.transform_items.size(), ItemLists::MAX_ITEMS);
}

// One ProjectionChoice goes through all types in turn, so this also tests what survives a change
// of type: the units chosen for one state plane are still set for the next, while a choice that
// the new type has no use for stays out of the text.
TEST(CommandChoices, Projection)
{
  GeoConverter converter;
  ProjectionChoice p;
  p.choose_type(1, converter, {});
  EXPECT_EQ(p.zones.size(), 60u);
  p.zone = 32;
  p.northern = false;
  p.elevation_units = 1;
  EXPECT_EQ(p.text(converter), " -utm 32south -elevation_feet");
  p.datum = 1;
  EXPECT_EQ(p.text(converter), " -wgs84 -utm 32south -elevation_feet");
  p.choose_type(2, converter, {});
  ASSERT_FALSE(p.zones.empty());
  // every choice the window shows goes into the command: the elevation units of both state planes
  EXPECT_EQ(p.text(converter), " -sp83 " + p.zones[0].second + " -elevation_feet");
  p.units = 2;
  p.elevation_units = 0;
  EXPECT_EQ(p.text(converter), " -sp83 " + p.zones[0].second + " -survey_feet");
  p.choose_type(3, converter, {});
  EXPECT_EQ(p.units, 2);
  p.elevation_units = 2;
  EXPECT_EQ(p.text(converter), " -sp27 " + p.zones[0].second + " -survey_feet -elevation_survey_feet");
  p.elevation_units = 1;
  p.choose_type(6, converter, {});
  EXPECT_EQ(p.datum, 2);
  p.units = 0;
  // The values come out in the order false easting, false northing, unit, origin latitude, central
  // meridian and the two parallels: 500000 0 meter 10 -120.5 30 60. The unit is written even for
  // metres, because it has its own place among the numbers.
  p.false_easting = 500000.0, p.center_long = -120.5, p.first_parallel = 30, p.second_parallel = 60, p.origin_lat = 10;
  EXPECT_EQ(p.text(converter), " -nad83 -lcc 500000 0 meter 10 -120.5 30 60 -elevation_feet");
  p.choose_type(8, converter, {{32632, "WGS 84 / UTM zone 32N"}});
  EXPECT_EQ(p.text(converter), " -epsg 32632");
  p.choose_type(9, converter, {});
  EXPECT_FALSE(p.enabled.vertical_datum);
  EXPECT_EQ(p.text(converter), " -wgs84 -ecef");
  p.datum = 9;
  EXPECT_EQ(p.text(converter), " -nad27 -ecef");
  p.datum = 1;
  p.choose_vertical_datum(5103);
  EXPECT_TRUE(p.enabled.geoid);
  p.geoid = 1145103;
  EXPECT_EQ(p.text(converter), " -wgs84 -ecef -vertical_navd88_geoid12b");
  // A geoid code that is not in the list adds no suffix, and the vertical datum is still written.
  p.geoid = 7;
  EXPECT_EQ(p.text(converter), " -wgs84 -ecef -vertical_navd88");
  p.choose_type(0, converter, {});
  EXPECT_EQ(p.text(converter), "");
}

TEST(CommandChoices, EveryUnitEntryReachesTheKeys)
{
  // every entry of both unit lists of every projection type that offers them: the assembled options
  // parse, and the keys they write name the units chosen (the tables lie beside this test)
  GeoConverter converter;
  for (I32 type : {1, 2, 3, 4, 6, 7})
  {
    ProjectionChoice p;
    p.choose_type(type, converter, {});
    ASSERT_TRUE(p.enabled.elevation_units) << type;
    p.scale_factor = 0.9996;
    p.first_parallel = 30.0, p.second_parallel = 60.0;
    // A type without a list of horizontal units gets one pass with entry 0, while the elevation
    // units still run through all three.
    for (I32 units = 0; units < (p.enabled.units ? 3 : 1); units++)
    {
      for (I32 elevation_units = 0; elevation_units < 3; elevation_units++)
      {
        p.units = units;
        p.elevation_units = elevation_units;
        const std::string text = p.text(converter);
        SCOPED_TRACE(text);
        std::vector<std::string> words;
        // The leading word stands in for the program name, since a command line's first word is
        // not an option. The check of leftover words below starts at 1 for the same reason.
        ASSERT_TRUE(split_command("prog" + text, &words));
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(&w[0]);
        GeoConverter geo;
        testing::internal::CaptureStderr();
        const bool parsed = geo.parse(static_cast<int>(argv.size()), argv.data());
        const std::string messages = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(parsed) << messages;
        // The parser blanks what it takes, so a word that still has text was not understood.
        for (size_t w = 1; w < words.size(); w++) EXPECT_STREQ(words[w].c_str(), "") << "left: " << words[w];
        std::vector<LASvlr_key_entry> keys;
        std::vector<F64> doubles;
        ASSERT_TRUE(geo.get_geo_keys_from_projection(keys, doubles, true));
        std::map<U16, U16> values;
        // Collected by key number; a key that was not written reads as 0 from the map and fails
        // the comparison. Entries 0, 1 and 2 of a unit list correspond to the codes 9001, 9002 and
        // 9003 for metre, foot and survey foot.
        for (const LASvlr_key_entry& key : keys) values[key.key_id] = key.value_offset;
        EXPECT_EQ(values[4099], 9001 + elevation_units);
        if (type != 4)
        {
          EXPECT_EQ(values[3076], 9001 + units);
        }
      }
    }
  }

  // the state planes name their units, but for metres on a NAD83 zone, whose code is in metres
  ProjectionChoice p;
  p.choose_type(3, converter, {});
  const std::string zone = p.zones[0].second;
  const std::pair<I32, std::string> nad27[] = {{0, " -meter"}, {1, " -feet"}, {2, " -survey_feet"}};
  for (const auto& entry : nad27)
  {
    p.units = entry.first;
    EXPECT_EQ(p.text(converter), " -sp27 " + zone + entry.second);
  }
  p.choose_type(2, converter, {});
  const std::pair<I32, std::string> nad83[] = {{0, ""}, {1, " -feet"}, {2, " -survey_feet"}};
  for (const auto& entry : nad83)
  {
    p.units = entry.first;
    EXPECT_EQ(p.text(converter), " -sp83 " + p.zones[0].second + entry.second);
  }
}

// The choices set each other's values and enabled states, so the calls form one sequence in which
// each step starts from the state left by the one before.
TEST(CommandChoices, JobsScopeAndMerge)
{
  RunChoices run;
  run.processors = 128;
  run.choose_jobs(6);
  EXPECT_EQ(run.job_count, 64) << "the runner's limit";
  // Entries up to 6 are powers of two, so 2 means 4 jobs and 6 means 64. Entry 7 takes the number
  // of processors, here 128, which is cut to 64; with one processor it gives 1.
  run.choose_jobs(7);
  EXPECT_EQ(run.job_count, 64);
  run.processors = 1;
  run.choose_jobs(7);
  EXPECT_EQ(run.job_count, 1);
  EXPECT_EQ(run.jobs_title(), "1 job on 1 core");
  run.processors = 8;
  // A fixed number of jobs is not limited by the processors: entry 5 gives 32 jobs on 8 cores.
  run.choose_jobs(5);
  EXPECT_EQ(run.jobs_title(), "32 jobs on 8 cores");

  run.choose_scope(1);
  run.choose_merge(true);
  EXPECT_EQ(run.file_name, "merged.pcz");
  EXPECT_FALSE(run.jobs_enabled);
  // Leaving the scope of all files clears the name that merging had suggested, but not one typed
  // by the user, as the steps with mine.las show.
  run.choose_scope(0);
  EXPECT_EQ(run.file_name, "");
  EXPECT_FALSE(run.merge_enabled);
  EXPECT_TRUE(run.file_name_enabled);
  run.file_name = "mine.las";
  run.choose_scope(1);
  EXPECT_EQ(run.file_name, "mine.las") << "a merged name of the user is kept";
  run.choose_merge(false);
  EXPECT_TRUE(run.jobs_enabled);
  EXPECT_FALSE(run.file_name_enabled);
}

}  // namespace
