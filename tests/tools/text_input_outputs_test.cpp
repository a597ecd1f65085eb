// Text inputs and the headers of the outputs the programs make of them. A regular-file output gets
// the header of the points it holds, also when the text comes from the standard input and its header
// is known only at the end; an output into a pipe whose header cannot be made true fails the run,
// one whose header is true (points counted in a first pass) does not. An endless input that is no
// text ends every program with an error instead of being read for ever.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "io/LASreaderLAS.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/point_cloud_generator.hpp"
#include "tests/support/point_fields.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/echocheck_test_support.hpp"
#include "tests/tools/tool_test_support.hpp"

using tool_test::GuardedRun;
using tool_test::run_tool;
using tool_test::run_tool_guarded;
using tool_test::ToolRun;

namespace {

// a program still running after this many seconds has read an endless input for ever
const int GUARD_SECONDS = 120;

const std::string PROTOTYPE = tool_test::LAYER_PROTOTYPE_WARNING;

// 2000 single returns in GPS time order, as "x y z t r n c" lines
const int POINTS = 2000;

struct Bounds
{
  double min_x = 1e300, max_x = -1e300, min_y = 1e300, max_y = -1e300, min_z = 1e300, max_z = -1e300;
};

// the height of point i
double z_of(int i) { return 100.0 + (i * 31 % 5000) / 100.0; }

std::string text_points(Bounds* bounds)
{
  std::string text;
  char line[128];
  for (int i = 0; i < POINTS; i++)
  {
    // coordinates in whole centimetres, spread so that the first point bounds none of them
    const double x = 630000.0 + (i * 7919 % 100000) / 100.0;
    const double y = 4830000.0 + (i * 104729 % 100000) / 100.0;
    const double z = z_of(i);
    std::snprintf(line, sizeof(line), "%.2f %.2f %.2f %.6f 1 1 2\n", x, y, z, 1000.0 + i * 0.001);
    text += line;
    bounds->min_x = std::min(bounds->min_x, x);
    bounds->max_x = std::max(bounds->max_x, x);
    bounds->min_y = std::min(bounds->min_y, y);
    bounds->max_y = std::max(bounds->max_y, y);
    bounds->min_z = std::min(bounds->min_z, z);
    bounds->max_z = std::max(bounds->max_z, z);
  }
  return text;
}

// the header and the points of a LAS file, as read back
struct ReadBack
{
  bool opened = false;
  I64 announced = -1;
  I64 points = 0;
  bool failed = false;
  Bounds header;
  Bounds of_points;
};

ReadBack read_back(const std::string& name)
{
  ReadBack back;
  LASreaderLAS reader;
  back.opened = reader.open(name.c_str());
  if (!back.opened) return back;
  back.announced = reader.point_total;
  const LASheader& h = reader.header;
  back.header = Bounds{h.min_x, h.max_x, h.min_y, h.max_y, h.min_z, h.max_z};
  Bounds& p = back.of_points;
  while (reader.read_point())
  {
    back.points++;
    p.min_x = std::min(p.min_x, reader.point.get_x());
    p.max_x = std::max(p.max_x, reader.point.get_x());
    p.min_y = std::min(p.min_y, reader.point.get_y());
    p.max_y = std::max(p.max_y, reader.point.get_y());
    p.min_z = std::min(p.min_z, reader.point.get_z());
    p.max_z = std::max(p.max_z, reader.point.get_z());
  }
  back.failed = reader.has_error();
  reader.close();
  return back;
}

// the file holds the points of the text, and its header counts and bounds them
void expect_all_points(const std::string& name, const Bounds& text)
{
  const ReadBack back = read_back(name);
  ASSERT_TRUE(back.opened);
  EXPECT_FALSE(back.failed);
  EXPECT_EQ(back.points, POINTS);
  EXPECT_EQ(back.announced, POINTS);
  const double fields[6][3] = {
      {back.header.min_x, back.of_points.min_x, text.min_x}, {back.header.max_x, back.of_points.max_x, text.max_x},
      {back.header.min_y, back.of_points.min_y, text.min_y}, {back.header.max_y, back.of_points.max_y, text.max_y},
      {back.header.min_z, back.of_points.min_z, text.min_z}, {back.header.max_z, back.of_points.max_z, text.max_z}};
  for (int i = 0; i < 6; i++)
  {
    EXPECT_NEAR(fields[i][0], fields[i][1], 1e-6) << "bound " << i;
    EXPECT_NEAR(fields[i][1], fields[i][2], 1e-6) << "bound " << i;
  }
}

std::string echocheck() { return echocheck_test::echocheck(); }
std::string specktrim() { return specktrim_test::specktrim(); }
std::string strata() { return strata_test::strata(); }

}  // namespace

TEST(TextInputOutputs, TextFromTheStandardInputGetsTheHeaderOfAllItsPointsInAFile)
{
  ScratchDirectory folder("text_stdin_file_");
  Bounds bounds;
  const std::string text = folder.file("q.txt");
  write_text(text, text_points(&bounds));
  for (const char* mode : {"-check_return_numbering", "-repair_number_of_returns"})
  {
    SCOPED_TRACE(mode);
    const std::string output = folder.file(std::string("d") + mode + ".las");
    const GuardedRun run = run_tool_guarded(
        echocheck(), {"-stdin", "-itxt", "-iparse", "xyztrnc", "-rescale", "0.01", "0.01", "0.01", mode, "-o", output},
        folder, text, GUARD_SECONDS);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    expect_all_points(output, bounds);
  }
}

// The header of an output into a pipe goes out before the points: where it must be made from them, a
// text file is read once more to count them first, and text from the standard input is refused.
TEST(TextInputOutputs, AnOutputIntoAPipeCountsItsPointsBeforeItsHeader)
{
  ScratchDirectory folder("text_pipe_");
  Bounds bounds;
  const std::string text = folder.file("q.txt");
  write_text(text, text_points(&bounds));
  const std::vector<std::string> text_options = {"-iparse", "xyztrnc"};
  // a layer of specktrim for the text file, which strata applies
  std::vector<std::string> layer = {"-i", text, "-ostx", "-classify_as", "7", "-quiet"};
  layer.insert(layer.end(), text_options.begin(), text_options.end());
  ASSERT_EQ(run_tool_guarded(specktrim(), layer, folder, "", GUARD_SECONDS).exit_code, 0);

  int kept = 0;
  for (int i = 0; i < POINTS; i++) kept += z_of(i) <= 124.99 ? 1 : 0;
  ASSERT_LT(kept, POINTS);
  struct Case
  {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    bool from_stdin;
    int exit_code;
    std::string err;  // with "took T secs"
    int points;       // the points of the output
  };
  const std::string checked =
      "checked returns of 0 multi and 2000 single return pulses. took T secs\n"
      "missing: 0 duplicate: 0 too large: 0 zero: 0\n";
  const Case cases[] = {
      // the text of the standard input can be read only once: refused before anything goes out
      {"echocheck, text from stdin",
       echocheck(),
       {"-stdin", "-itxt", "-check_return_numbering"},
       true,
       1,
       "ERROR: the header written to stdout must count and bound the points written, and the standard input "
       "('-stdin') cannot be read twice to count them first. name the input file with '-i' or the output file "
       "with '-o'\n",
       0},
      // a pass before the one that writes counts the points
      {"echocheck, a text file", echocheck(), {"-i", text, "-check_return_numbering"}, false, 0, checked, POINTS},
      // the reader's own first pass counted the points before the header was written
      {"echocheck, a text file read with -populate",
       echocheck(),
       {"-i", text, "-populate", "-check_return_numbering"},
       false,
       0,
       checked,
       POINTS},
      {"specktrim", specktrim(), {"-i", text, "-quiet"}, false, 0, "", POINTS},
      {"specktrim, dropping points",
       specktrim(),
       {"-i", text, "-drop_z_above", "124.99", "-quiet"},
       false,
       0,
       "",
       kept},
      {"strata -istx, text read with -populate",
       strata(),
       {"-i", text, "-populate", "-istx"},
       false,
       0,
       PROTOTYPE,
       POINTS},
      {"strata -istx, dropping points",
       strata(),
       {"-i", text, "-populate", "-istx", "-drop_z_above", "124.99"},
       false,
       0,
       PROTOTYPE,
       kept},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), text_options.begin(), text_options.end());
    args.push_back("-stdout");
    const GuardedRun run = run_tool_guarded(c.program, args, folder, c.from_stdin ? text : "", GUARD_SECONDS);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(echocheck_test::without_seconds(run.err), c.err);
    if (c.exit_code != 0)
    {
      EXPECT_TRUE(run.out.empty());
      continue;
    }
    // what went into the pipe is a whole LAS file, whose header counts and bounds its points
    const std::string piped = folder.file("piped.las");
    write_bytes(piped, run.out);
    if (c.points == POINTS)
    {
      expect_all_points(piped, bounds);
      continue;
    }
    const ReadBack back = read_back(piped);
    EXPECT_FALSE(back.failed);
    EXPECT_EQ(c.points, back.points);
    EXPECT_EQ(c.points, back.announced);
    EXPECT_EQ(back.of_points.max_z, back.header.max_z);
    EXPECT_LE(back.header.max_z, 124.99);
  }
}

TEST(TextInputOutputs, ScanExportsAndNamesInMixedCaseAreReadAsTheirNamesSay)
{
  ScratchDirectory folder("text_names_");
  // a PTX scan of 4 columns and 3 rows with its pose: 12 points, the pose lines none of them
  std::string ptx = "4\n3\n100 200 10\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n100 200 10 1\n";
  for (int i = 0; i < 12; i++) ptx += std::to_string(i) + ".5 2 3 0.5\n";
  write_text(folder.file("a.ptx"), ptx);
  const tool_test::ToolRun scan = specktrim_test::run(
      {"-i", folder.file("a.ptx"), "-iparse", "xyzi", "-o", folder.file("a.las"), "-quiet"}, folder);
  EXPECT_EQ(0, scan.exit_code) << scan.err;
  EXPECT_EQ("", scan.err);
  const LasContent points = read_las(folder.file("a.las"));
  ASSERT_EQ(12u, points.points.size());
  EXPECT_EQ(2048, points.points[0].intensity);

  // a LAS or pcz file under a name that chooses text (an extension in mixed case, or none of a point format)
  // is read as LAS by its first bytes, and the first line says so; text under such a name stays text
  const std::string las = tool_test::one_point_file(folder, "t.las");
  const tool_test::ToolRun compress = specktrim_test::run({"-i", las, "-o", folder.file("t.pcz"), "-quiet"}, folder);
  ASSERT_EQ(0, compress.exit_code) << compress.err;
  struct Case
  {
    std::string source, name, said;
  };
  const Case cases[] = {
      {las, "T.Las", "'.las' nor '.LAS'. it starts with \"LASF\" and is read as LAS"},
      {folder.file("t.pcz"), "T.Pcz", "'.pcz' nor '.PCZ'. it starts with \"LASF\" and is read as LAS"},
      {las, "t.txt", "'.las' nor '.LAS'. it starts with \"LASF\" and is read as LAS"},
      {folder.file("a.ptx"), "A.Ptx", "'.ptx' nor '.PTX'. it is read as ASCII text"}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(write_bytes(folder.file(c.name), file_bytes(c.source)));
    const tool_test::ToolRun mixed =
        specktrim_test::run({"-i", folder.file(c.name), "-o", folder.file("o.las")}, folder);
    const std::vector<std::string> lines = tool_test::text_lines(mixed.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "WARNING: the extension of '" + folder.file(c.name) + "' is neither " + c.said + "\n");
    if (c.name == "A.Ptx") continue;
    EXPECT_EQ(0, mixed.exit_code) << mixed.err;
    const LasContent read = read_las(folder.file("o.las"));
    ASSERT_EQ(1u, read.points.size());
    const PointFields source = read_las(las).points.at(0);
    EXPECT_EQ(std::vector<I32>({source.X, source.Y, source.Z}),
              std::vector<I32>({read.points[0].X, read.points[0].Y, read.points[0].Z}));
  }
}

TEST(TextInputOutputs, APtxOutputWithoutThePoseOfAScanIsReadBackByItsName)
{
  ScratchDirectory folder("text_ptx_back_");
  const std::string las = tool_test::one_point_file(folder, "g.las");
  const tool_test::ToolRun written = specktrim_test::run({"-i", las, "-optx", "-o", folder.file("e.ptx")}, folder);
  ASSERT_EQ(0, written.exit_code) << written.err;
  EXPECT_NE(written.err.find("WARNING: found no VLR with PTX info.\n         outputting PTS instead ...\n"),
            std::string::npos)
      << written.err;
  const tool_test::ToolRun back =
      specktrim_test::run({"-i", folder.file("e.ptx"), "-o", folder.file("back.las"), "-quiet"}, folder);
  ASSERT_EQ(0, back.exit_code) << back.err;
  EXPECT_EQ("", back.err);
  const LasContent read = read_las(folder.file("back.las"));
  ASSERT_EQ(1u, read.points.size());
  const LasContent source = read_las(las);
  EXPECT_EQ(source.header->get_x(source.points[0].X), read.header->get_x(read.points[0].X));
  EXPECT_EQ(source.header->get_y(source.points[0].Y), read.header->get_y(read.points[0].Y));
  EXPECT_EQ(source.header->get_z(source.points[0].Z), read.header->get_z(read.points[0].Z));
}

TEST(TextInputOutputs, PopulateWithTextFromTheStandardInputIsRefused)
{
  ScratchDirectory folder("text_populate_");
  Bounds bounds;
  const std::string text = folder.file("q.txt");
  write_text(text, text_points(&bounds));
  const std::string output = folder.file("d.las");
  const std::string refused =
      "ERROR: the standard input ('-stdin') cannot be read twice. name the input file with '-i'\n";
  struct Case
  {
    std::string program;
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {echocheck(), {"-check_return_numbering", "-o", output}, refused},
      {specktrim(), {"-o", output}, refused},
      {strata(), {"-istx", "-o", output}, PROTOTYPE + refused},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.program);
    std::vector<std::string> args = {"-stdin", "-itxt", "-iparse", "xyztrnc", "-populate"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const GuardedRun run = run_tool_guarded(c.program, args, folder, text, GUARD_SECONDS);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_FALSE(file_exists(output));
  }
}

TEST(TextInputOutputs, AnEndlessInputThatIsNoTextEndsEveryProgram)
{
  ScratchDirectory folder("text_endless_");
  const std::string output = folder.file("z.las");
  // the line that gives the input up is its one ERROR line; the standard input, which it does not name,
  // is named by the run's words that continue it
  const std::string bound = " parses with 'xyz' in 67108864 bytes. it is not read further\n";
  const std::string refused = "ERROR: input '/dev/zero' is not a regular file and cannot be read twice\n";
  struct Case
  {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    std::string in_file;
    std::string err_end;  // the end of what the program says (random bytes warn of random lines first)
  };
  const Case cases[] = {
      {"echocheck of /dev/zero",
       echocheck(),
       {"-i", "/dev/zero", "-repair_number_of_returns", "-o", output},
       "",
       "ERROR: no line of '/dev/zero'" + bound},
      {"echocheck of /dev/urandom",
       echocheck(),
       {"-i", "/dev/urandom", "-repair_number_of_returns", "-o", output},
       "",
       "ERROR: no line of '/dev/urandom'" + bound},
      {"echocheck of the standard input",
       echocheck(),
       {"-stdin", "-itxt", "-repair_number_of_returns", "-o", output},
       "/dev/zero",
       "ERROR: no line of 'stdin'" + bound + "         run ended at the standard input. no output written\n"},
      // reading or writing layers reads the point file again: a device is refused before it is read
      {"strata listing", strata(), {"-i", "/dev/zero"}, "", PROTOTYPE + refused},
      {"strata -istx", strata(), {"-i", "/dev/zero", "-istx", "-o", output}, "", PROTOTYPE + refused},
      {"strata -add", strata(), {"-i", "/dev/zero", "-add", "-set_classification", "2"}, "", PROTOTYPE + refused},
      {"specktrim", specktrim(), {"-i", "/dev/zero", "-o", output}, "", refused},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const GuardedRun run = run_tool_guarded(c.program, c.args, folder, c.in_file, GUARD_SECONDS);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 1);
    ASSERT_GE(run.err.size(), c.err_end.size()) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - c.err_end.size()), c.err_end);
    EXPECT_FALSE(file_exists(output));
  }
}

// A run whose filter keeps no point writes an empty text output, as it writes a LAS, binary or VRML
// output of no points: a text file of no points holds no bytes, which is no failed write.
TEST(TextInputOutputs, AnOutputOfNoPointsIsAnEmptyTextFile)
{
  ScratchDirectory folder("text_input_outputs_");
  GeneratorOptions options;
  options.point_count = 300;
  const std::string in = folder.file("src.las");
  ASSERT_TRUE(write_las(in, options, generate_point_cloud(options)));
  // the STX file strata applies: a layer that drops no point
  ASSERT_EQ(0, tool_test::run_tool(strata(), {"-i", in, "-drop_class", "30", "-add"}, folder).exit_code);
  const std::string out = folder.file("e.txt");
  // the generator gives no point class 31
  const std::vector<std::string> keep_none = {"-i", in, "-keep_class", "31", "-o", out};
  struct Case
  {
    std::string program;
    std::vector<std::string> options;
    std::string err;
  };
  const Case cases[] = {
      {echocheck_test::echocheck(), {"-repair_number_of_returns"}, ""},
      {strata(), {"-istx"}, PROTOTYPE},
      {specktrim(), {"-quiet"}, ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.program);
    std::vector<std::string> args = keep_none;
    args.insert(args.end(), c.options.begin(), c.options.end());
    const tool_test::ToolRun run = tool_test::run_tool(c.program, args, folder);
    EXPECT_EQ(0, run.exit_code) << run.err;
    EXPECT_EQ(c.err, run.err);
    ASSERT_TRUE(file_exists(out));
    EXPECT_TRUE(file_bytes(out).empty());
    ASSERT_EQ(0, std::remove(out.c_str()));
  }
}

// A LAS 1.4 file whose values need its type (classes above 31, returns above 7, scan angles with
// fractions) goes through the suite's own text and back: by name, as a gzip archive, with or without
// a first pass, the values come back in a type that holds them. A line that does not parse is no
// point of the first pass either.
TEST(TextInputOutputs, Las14ValuesComeBackThroughPlainAndArchivedText)
{
  ScratchDirectory folder("text_las14_");
  std::vector<GeneratedPoint> points(40);
  for (size_t k = 0; k < points.size(); k++)
  {
    GeneratedPoint& p = points[k];
    p.x = 630000.0 + 0.5 * static_cast<F64>(k);
    p.y = 4830000.0 + 0.25 * static_cast<F64>(k);
    p.z = 100.0;
    // a pulse of nine returns, then single ones
    p.gps_time = 1000.0 + static_cast<F64>(k < 9 ? 0 : k);
    p.number_of_returns = k < 9 ? 9 : 1;
    p.return_number = static_cast<U8>(k < 9 ? k + 1 : 1);
    p.classification = k % 3 == 0 ? 64 : 2;
    p.scan_angle = static_cast<I16>(k % 2 ? 6289 : -266);  // 37.734 and -1.596 degrees
  }
  GeneratorOptions options;
  options.point_type = 6;
  LASheader header;
  ASSERT_TRUE(fill_header(&header, options, points));
  const std::string las = folder.file("in.las");
  write_las_points(las, header, points);
  // the letters, and a line that does not parse with them that holds a value no point has
  const std::pair<const char*, const char*> texts[] = {{"xyzta", "1 2 3 NA 37.5\n"}, {"xyzcrnt", "1 2 3 64 9 9 NA\n"}};
  for (const auto& [letters, bad_line] : texts)
  {
    const std::string text = folder.file(std::string(letters) + ".txt");
    const ToolRun exported =
        run_tool(echocheck(), {"-i", las, "-check_return_numbering", "-o", text, "-oparse", letters}, folder);
    ASSERT_EQ(exported.exit_code, 0) << exported.err;
    ASSERT_EQ(run_program_in(folder.name(), {"gzip", "-k", text}), 0);
    write_text(folder.file(std::string(letters) + "_bad.txt"), bad_line + read_text(text));
    for (const std::string& input : {text, text + ".gz", folder.file(std::string(letters) + "_bad.txt")})
    {
      for (bool populate : {false, true})
      {
        SCOPED_TRACE(input + (populate ? " -populate" : ""));
        const std::string back = folder.file("back.las");
        std::vector<std::string> args = {"-i", input, "-iparse", letters, "-check_return_numbering", "-o", back};
        if (populate) args.push_back("-populate");
        const ToolRun run = run_tool(echocheck(), args, folder);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        LASreaderLAS reader;
        ASSERT_TRUE(reader.open(back.c_str()));
        EXPECT_EQ(reader.header.point_data_format, 6);
        EXPECT_EQ(reader.header.get_point_count(), points.size());
        size_t k = 0;
        for (; reader.read_point() && k < points.size(); k++)
        {
          const LASpoint& p = reader.point;
          if (letters[3] == 't')
          {
            EXPECT_EQ(p.extended_scan_angle, points[k].scan_angle);
            continue;
          }
          EXPECT_EQ(p.extended_classification, points[k].classification);
          EXPECT_EQ(p.extended_return_number, points[k].return_number);
          EXPECT_EQ(p.extended_number_of_returns, points[k].number_of_returns);
        }
        EXPECT_EQ(k, points.size());
        EXPECT_FALSE(reader.has_error());
        reader.close();
        unlink(back.c_str());
      }
    }
  }
}

// An output parse string with 's' would write an empty column, which a reader does not see as one:
// it is refused before anything is written.
TEST(TextInputOutputs, AnEmptyColumnInAnOutputParseStringIsRefused)
{
  ScratchDirectory folder("text_skip_column_");
  GeneratorOptions options;
  options.point_count = 20;
  const std::string las = folder.file("in.las");
  ASSERT_TRUE(write_las(las, options, generate_point_cloud(options)));
  const std::string error =
      "ERROR: 's' in an output parse string writes an empty column, which does not read back. leave it out\n";
  for (const char* output : {"o.txt", "o.pts"})
  {
    SCOPED_TRACE(output);
    const ToolRun run = run_tool(
        echocheck(), {"-i", las, "-check_return_numbering", "-oparse", "xyzsi", "-o", folder.file(output)}, folder);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err.find(error), 0u) << run.err;
    EXPECT_FALSE(file_exists(folder.file(output)));
  }
  // nor on the standard output, not even the count line of a PTS output
  const std::string out = folder.file("stdout.txt");
  EXPECT_EQ(run_program_in(folder.name(),
                           {std::filesystem::absolute(echocheck()).string(), "-i", las, "-check_return_numbering",
                            "-oparse", "xyzsi", "-opts", "-stdout"},
                           out),
            1);
  EXPECT_EQ(read_text(out), "");
}
