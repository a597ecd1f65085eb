// Ordinary runs of the three programs do not change unannounced. Each row of the table below is a run
// of one or more command lines on small generated files (point types 0 to 10, pcz, text), in a folder of
// its own, with a digest of what it wrote (every new or changed file and the standard output, byte for
// byte, the creation date in LAS and STX headers left out) and a digest of what it said (the standard
// error stream and the exit code of each command line). A change of either digest fails the row until
// the row is updated in the commit that makes the change: the failure prints the run, the old and the
// new digests, the outputs and the messages, and the row as it would read with the new digests.
//
// A row's words are split at blanks; " ; " separates its command lines, and a word "<name" feeds the
// file to the standard input. The programs run in the row's folder and are named without a folder, so
// that nothing of this machine (paths, times) reaches the digests: the times of "took 0.15 sec." are
// left out, the lines of a run on several cores are sorted (its children end in any order), and the
// text inputs carry a fixed modification time, from which their readers stamp the creation date.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/file_contents.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/program_path.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/tool_test_support.hpp"

namespace {

struct Row
{
  const char* run;
  const char* outputs;   // digest of the files the run wrote and of its standard output
  const char* messages;  // digest of its messages and exit codes
};

// clang-format off
const Row rows[] = {
    // specktrim: defaults on every point type
    {"specktrim -i t0.las -o o.las", "e4ca8f338912f700", "0778da1495b64daa"},
    {"specktrim -i t1.las -o o.las", "575288a18bd4b52a", "11c778f19f7e9859"},
    {"specktrim -i t2.las -o o.las", "08b03d7ff2af19b3", "30cd319368344760"},
    {"specktrim -i t3.las -o o.las", "eaee23ca0c92c113", "017b922be9725807"},
    {"specktrim -i t4.las -o o.las", "f3784bb3d216112b", "d65020e437a4142e"},
    {"specktrim -i t5.las -o o.las", "0bc39bd212625f96", "87873b5451263b7d"},
    {"specktrim -i t6.las -o o.las", "dde63db1fb4fc66b", "af8a40614929aa24"},
    {"specktrim -i t7.las -o o.las", "20bda20fdaf235f0", "b41cdc08a6abb6ab"},
    {"specktrim -i t8.las -o o.las", "f76d5effbdecf5f7", "53a82592f7995d12"},
    {"specktrim -i t9.las -o o.las", "7e7c8488d488b6f5", "0c0e0ec7b34269e1"},
    {"specktrim -i t10.las -o o.las", "d095ce53d2031caa", "2f0831c03382820d"},
    // specktrim: common options, inputs and output formats
    {"specktrim -i e1.las -step 2 -isolated 3 -remove_noise -o o.pcz", "66f1d4639a08c6fc", "b9d53bdd0decd532"},
    {"specktrim -i p7.pcz -flag_as_withheld -o o.pcz", "7733467fc7109e7b", "ec3f34c663d3e158"},
    {"specktrim -i t6.las -classify_as 18 -step_xy 3 -step_z 2 -o o.las", "1ae0b2d3e4456c87", "01efba71e5f1bbdd"},
    {"specktrim -i t1.las -keep_class 1 2 -remove_noise -opcz -odix _d", "c5365a6cb85c4dd4", "e6281f6752f49c3b"},
    {"specktrim -i t1.las -otxt -oparse xyzc -o o.txt", "e6ee400827f63844", "da33409205ec4118"},
    {"specktrim -i t3.las -obin -o o.bin", "288e530c9c41f276", "ec4429b541f32b7c"},
    {"specktrim -i t1.las -oqi -o o.qi", "cbf29ce484222325", "5d0f6b1244485eee"},
    {"specktrim -i t2.las -owrl -o o.wrl", "a55b86262d3a1287", "aa8ef3fe08aab911"},
    {"specktrim -i s.txt -iparse xyzit -o o.las", "5095b622ae81ebb3", "1a6f29203f58ae96"},
    {"specktrim -i t1.las n1.las -merged -o m.las", "5e29f4ccaca3ded3", "fcce6e2fe0bcf60b"},
    {"specktrim -i t1.las -neighbors n1.las -buffered 10 -o o.las", "575288a18bd4b52a", "e24db43c002e76f4"},
    {"specktrim -i t1.las -ostx ; specktrim -i t1.las -istx -o o.las", "8eb930e4fdab68c9", "bd3e62012ae584ac"},
    {"specktrim -stdin -o o.las <t1.las", "cbf29ce484222325", "ed630a9bdaabd88d"},
    {"specktrim -i t1.las t3.las n1.las -odir out -cores 2", "c703e427ad7b3b15", "5d53fd69320ae769"},
    {"specktrim -i t1.las n1.las -buffered 10 -odir out -cores 2", "866a8f39d85fecc4", "dbfb7fb586417104"},
    // echocheck: the check on every point type
    {"echocheck -i t0.las -check_return_numbering", "cbf29ce484222325", "d45ed73e2b3454ec"},
    {"echocheck -i t1.las -check_return_numbering", "cbf29ce484222325", "d8f308bed36e2760"},
    {"echocheck -i t2.las -check_return_numbering", "cbf29ce484222325", "4854f56f666f7624"},
    {"echocheck -i t3.las -check_return_numbering", "cbf29ce484222325", "7f0a19d87d41c494"},
    {"echocheck -i t4.las -check_return_numbering", "cbf29ce484222325", "5a9cf5db443afb41"},
    {"echocheck -i t5.las -check_return_numbering", "cbf29ce484222325", "31be54198254d94a"},
    {"echocheck -i t6.las -check_return_numbering", "cbf29ce484222325", "2a6db713961169eb"},
    {"echocheck -i t7.las -check_return_numbering", "cbf29ce484222325", "94e07108c39a8470"},
    {"echocheck -i t8.las -check_return_numbering", "cbf29ce484222325", "4302f08696bbc833"},
    {"echocheck -i t9.las -check_return_numbering", "cbf29ce484222325", "330f062ce3256428"},
    {"echocheck -i t10.las -check_return_numbering", "cbf29ce484222325", "581aeb11f8c8df54"},
    // echocheck: repair, marks, statistics, inputs and output formats
    {"echocheck -i e1.las -repair_number_of_returns -o o.pcz", "4471de30b1057705", "49916da461265222"},
    {"echocheck -i t6.las -check_return_numbering -flag_as_withheld -o o.las", "34e74f80d147a3dc", "4d21b877e46251c2"},
    {"echocheck -i t3.las -histo return_distance 0.5 -histo angle_bigger_error 0.1",
     "cbf29ce484222325", "ba1bb597051654d1"},
    {"echocheck -i p7.pcz -repair_number_of_returns -otxt -oparse xyzrn -o o.txt",
     "cd221471a6850da5", "2df56f5087b90c3d"},
    {"echocheck -i t1.las -repair_number_of_returns -obin -o o.bin", "0fe42bd42c85d848", "50b16091fe075a8e"},
    {"echocheck -i t1.las -repair_number_of_returns -owrl -o o.wrl", "cb790a75be087377", "4801ffc962418172"},
    {"echocheck -i s.txt -iparse xyzit -repair_number_of_returns -o o.las", "13f46363706ec168", "f0eb4c0bc93faf63"},
    {"echocheck -i t1.las n1.las -merged -check_return_numbering -o m.las", "9e21a56635d34efc", "822a1bd50dcf2ae4"},
    {"echocheck -i t1.las -neighbors n1.las -buffered 10 -repair_number_of_returns -o o.las",
     "d06d2150f8026d85", "ea74f83669155630"},
    {"specktrim -i t1.las -ostx ; echocheck -i t1.las -istx -check_return_numbering -ostx ; "
     "echocheck -i t1.las -istx -repair_number_of_returns -o o.las", "4a503975496ef459", "52bdd1e2eee8a7e6"},
    {"echocheck -stdin -repair_number_of_returns -stdout -opcz <t1.las", "d1b0d08a80e748ab", "4d6b796b1b559089"},
    {"echocheck -i t1.las t3.las n1.las -repair_number_of_returns -odir out -cores 2",
     "a66bb81956d7a704", "d0e2e6ab828fd079"},
    // strata: a layer added, listed and applied on every point type
    {"strata -i t0.las -add -set_user_data 7 ; strata -i t0.las ; strata -i t0.las -istx -o o.las",
     "c3cbbcc69120c4d0", "8d1ebf40d8d12141"},
    {"strata -i t1.las -add -set_user_data 7 ; strata -i t1.las ; strata -i t1.las -istx -o o.las",
     "0b84dbd61060f855", "7e08749223b18460"},
    {"strata -i t2.las -add -set_user_data 7 ; strata -i t2.las ; strata -i t2.las -istx -o o.las",
     "cafcee7289a1d83d", "2be64f0eb0b1bb37"},
    {"strata -i t3.las -add -set_user_data 7 ; strata -i t3.las ; strata -i t3.las -istx -o o.las",
     "c05be2ed83a13c0a", "19ee38b25d4b6dd6"},
    {"strata -i t4.las -add -set_user_data 7 ; strata -i t4.las ; strata -i t4.las -istx -o o.las",
     "0b1b9483489c4d6d", "cfc70fe9ff43a3cd"},
    {"strata -i t5.las -add -set_user_data 7 ; strata -i t5.las ; strata -i t5.las -istx -o o.las",
     "07b6959637702d18", "069cfe8c6dda21d4"},
    {"strata -i t6.las -add -set_user_data 7 ; strata -i t6.las ; strata -i t6.las -istx -o o.las",
     "939f1f2d30c32029", "a18a9ffbac7be48f"},
    {"strata -i t7.las -add -set_user_data 7 ; strata -i t7.las ; strata -i t7.las -istx -o o.las",
     "411c82ccbb1c5b57", "70b49cf1eb0e38ea"},
    {"strata -i t8.las -add -set_user_data 7 ; strata -i t8.las ; strata -i t8.las -istx -o o.las",
     "1565a3460fa80d0a", "1b1f22b68b227b9d"},
    {"strata -i t9.las -add -set_user_data 7 ; strata -i t9.las ; strata -i t9.las -istx -o o.las",
     "bc9158b2d7db577e", "f7c8f3ab65bfa530"},
    {"strata -i t10.las -add -set_user_data 7 ; strata -i t10.las ; strata -i t10.las -istx -o o.las",
     "c75b128f83ec3b62", "7a0c726bb121601a"},
    // strata: differences, detach, pcz, several layers, the standard input and several cores
    {"strata -i t1.las -i m1.las -diff -ostx ; strata -i t1.las -istx -o back.las",
     "55e9be4dc26db517", "dced54d970901073"},
    {"strata -i t6.las -detach -o d.las", "dfb536343c83dafc", "7bc7a2bb25433904"},
    {"strata -i t9.las -detach -o d.pcz", "0384d93c251f06f6", "f29c183387d9d1fa"},
    {"strata -stdin -detach -o d.las <t7.las", "99535f3c31b5c1c5", "a4a0b7960bd56b28"},
    {"strata -i p7.pcz -add -translate_z 1 ; strata -i p7.pcz -istx -add -drop_class 7 ; "
     "strata -i p7.pcz -short ; strata -i p7.pcz -istx -o o.pcz", "72e36c14708b1f8d", "9df04ee49d31a03a"},
    {"specktrim -i t1.las t3.las -ostx -cores 2 ; strata -i t1.las t3.las -cores 2",
     "8c850c3b7ae162fa", "5e3a88307128b13f"},
    {"strata -i t1.las t3.las -add -set_classification 2 -cores 2 ; "
     "strata -i t1.las t3.las -istx -odir out -cores 2", "aeba0ccd5bba4ddb", "ab695e542fe9e04f"},
};
// clang-format on

// FNV-1a over bytes, 64 bits, as 16 hexadecimal digits
class Digest
{
public:
  void add(const std::string& bytes)
  {
    for (unsigned char c : bytes)
    {
      value ^= c;
      value *= 1099511628211ull;
    }
  }
  std::string text() const
  {
    char hex[17];
    snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(value));
    return hex;
  }

private:
  unsigned long long value = 14695981039346656037ull;
};

std::string digest_of(const std::string& bytes)
{
  Digest digest;
  digest.add(bytes);
  return digest.text();
}

// the file's bytes without the creation day and year of a LAS header or of the LAS header an STX
// file copies: those a run does not decide
std::string without_creation_date(std::string bytes)
{
  const auto blank = [&bytes](size_t at) {
    if (bytes.size() >= at + 4) bytes.replace(at, 4, 4, '\0');
  };
  if (bytes.compare(0, 4, "LASF") == 0) blank(90);
  if (bytes.compare(0, 4, "STXF") == 0) blank(142);
  return bytes;
}

// the messages with the times of "took <seconds>" left out and the folder's path made "."
std::string normal_messages(std::string text, const std::string& folder)
{
  for (size_t at = 0; (at = text.find(folder, at)) != std::string::npos;) text.replace(at, folder.size(), ".");
  std::string result;
  size_t at = 0;
  for (size_t took; (took = text.find("took ", at)) != std::string::npos;)
  {
    size_t end = took + 5;
    while (end < text.size() && std::string("0123456789.e+-").find(text[end]) != std::string::npos) end++;
    result += text.substr(at, took + 5 - at) + "T";
    at = end;
  }
  return result + text.substr(at);
}

std::string sorted_lines(const std::string& text)
{
  std::vector<std::string> lines = tool_test::text_lines(text);
  std::sort(lines.begin(), lines.end());
  std::string result;
  for (const std::string& line : lines) result += line;
  return result;
}

std::vector<std::string> split(const std::string& text, const std::string& separator)
{
  std::vector<std::string> parts;
  size_t at = 0;
  for (size_t end; (end = text.find(separator, at)) != std::string::npos; at = end + separator.size())
  {
    if (end > at) parts.push_back(text.substr(at, end - at));
  }
  if (at < text.size()) parts.push_back(text.substr(at));
  return parts;
}

// The inputs of every row: generated files of point types 0 to 10 and a neighbouring tile flown
// after them, a modified copy, a file with extra bytes, a pcz file and a text file.
class Inputs
{
public:
  explicit Inputs(const ScratchDirectory& folder) : root(folder.file("inputs"))
  {
    EXPECT_EQ(mkdir(root.c_str(), 0700), 0);
    for (U8 type = 0; type <= 10; type++) write("t" + std::to_string(type) + ".las", type, 7, 630000.0, 0);
    write("n1.las", 1, 8, 630020.0, 0, 1000.0);
    write("e1.las", 1, 9, 630000.0, 4);
    write("p7.pcz", 7, 10, 630000.0, 0);
    write_modified("m1.las");
    write_text_points("s.txt");
  }

  // copies every input into the folder, besides an empty folder "out"
  void copy_to(const std::string& folder) const
  {
    for (const auto& input : bytes)
    {
      write_bytes(folder + "/" + input.first, std::vector<U8>(input.second.begin(), input.second.end()));
      set_fixed_time(folder + "/" + input.first);
    }
    EXPECT_EQ(mkdir((folder + "/out").c_str(), 0700), 0);
  }

  // whether the file of that name is an input with these bytes
  bool unchanged(const std::string& name, const std::string& content) const
  {
    const auto input = bytes.find(name);
    return input != bytes.end() && input->second == content;
  }

  const std::map<std::string, std::string>& all() const { return bytes; }

private:
  std::string root;
  std::map<std::string, std::string> bytes;

  static GeneratorOptions options_of(U8 type, U32 seed, F64 min_x, U16 extra_bytes)
  {
    GeneratorOptions options;
    options.point_type = type;
    options.point_count = 300;
    options.seed = seed;
    options.extent = 20.0;
    options.min_x = min_x;
    options.extra_bytes = extra_bytes;
    return options;
  }

  void keep(const std::string& name)
  {
    const std::vector<U8> content = file_bytes(root + "/" + name);
    bytes[name] = std::string(content.begin(), content.end());
  }

  // a generated file; its GPS times `later` seconds after those the generator gives
  void write(const std::string& name, U8 type, U32 seed, F64 min_x, U16 extra_bytes, F64 later = 0.0)
  {
    const GeneratorOptions options = options_of(type, seed, min_x, extra_bytes);
    std::vector<GeneratedPoint> points = generate_point_cloud(options);
    for (GeneratedPoint& point : points) point.gps_time += later;
    EXPECT_TRUE(write_cloud(root + "/" + name, options, points)) << name;
    keep(name);
  }

  // t1.las with every tenth point of another class and user data, and its last ten points gone
  void write_modified(const std::string& name)
  {
    const GeneratorOptions options = options_of(1, 7, 630000.0, 0);
    std::vector<GeneratedPoint> points = generate_point_cloud(options);
    for (size_t i = 0; i < points.size(); i += 10)
    {
      points[i].classification = 6;
      points[i].user_data = 42;
    }
    points.resize(points.size() - 10);
    EXPECT_TRUE(write_cloud(root + "/" + name, options, points)) << name;
    keep(name);
  }

  // "x y z intensity gps_time" per point of a type 1 cloud
  void write_text_points(const std::string& name)
  {
    std::string text;
    char line[160];
    for (const GeneratedPoint& p : generate_point_cloud(options_of(1, 11, 630000.0, 0)))
    {
      snprintf(line, sizeof(line), "%.2f %.2f %.2f %u %.6f\n", p.x, p.y, p.z, static_cast<unsigned>(p.intensity),
               p.gps_time);
      text += line;
    }
    bytes[name] = text;
  }

  // a modification time of 2 January 2020, from which the text readers stamp the creation date
  static void set_fixed_time(const std::string& name)
  {
    const timespec times[2] = {{1577923200, 0}, {1577923200, 0}};
    EXPECT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0) << name;
  }
};

// what a row did: the digests, each output's digest and the messages
struct RowResult
{
  std::string outputs;
  std::string messages;
  std::string output_list;  // "<digest> <bytes> <name>" per output
  std::string message_text;
};

// Runs the command lines of the row one after the other in the folder `work`, and digests what they
// wrote there and what they said. `side` holds their captured streams.
RowResult run_row(const Row& row, const Inputs& inputs, const std::string& work, const std::string& side)
{
  Digest output_digest;
  Digest message_digest;
  RowResult result;
  const std::vector<std::string> commands = split(row.run, " ; ");
  std::map<std::string, std::string> standard_outputs;
  for (size_t step = 0; step < commands.size(); step++)
  {
    std::vector<std::string> words = split(commands[step], " ");
    std::string in_file;
    const auto feed = std::find_if(words.begin(), words.end(), [](const std::string& w) { return w[0] == '<'; });
    if (feed != words.end())
    {
      in_file = work + "/" + feed->substr(1);
      words.erase(feed);
    }
    const std::string program = words[0];
    words.erase(words.begin());
    const std::string out_name = side + "/stdout_" + std::to_string(step);
    const int out = open(out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(out, 0) << out_name;
    tool_test::ToolProcess process(program_path("tools/" + program + "/" + program), words,
                                   side + "/stderr_" + std::to_string(step), in_file, -1, work, out, program);
    const tool_test::ToolRun ran = process.wait_within(120);
    close(out);
    std::string said = normal_messages(ran.err, work);
    if (std::find(words.begin(), words.end(), "-cores") != words.end()) said = sorted_lines(said);
    const std::string told = "$ " + commands[step] + "\n" + said + "exit " + std::to_string(ran.exit_code) + "\n";
    message_digest.add(told);
    result.message_text += told;
    const std::vector<U8> written = file_bytes(out_name);
    if (!written.empty())
      standard_outputs["(stdout " + std::to_string(step + 1) + ")"].assign(written.begin(), written.end());
  }
  // every file the run made or changed, by name, then its standard outputs
  std::map<std::string, std::string> outputs;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(work))
  {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().string().substr(work.size() + 1);
    const std::string content = read_text(entry.path().string());
    if (!inputs.unchanged(name, content)) outputs[name] = without_creation_date(content);
  }
  for (const auto& input : inputs.all())
  {
    if (!file_exists(work + "/" + input.first)) outputs[input.first + " (gone)"] = "";
  }
  outputs.insert(standard_outputs.begin(), standard_outputs.end());
  for (const auto& output : outputs)
  {
    output_digest.add(output.first + "\n" + std::to_string(output.second.size()) + "\n" + output.second);
    result.output_list +=
        "  " + digest_of(output.second) + " " + std::to_string(output.second.size()) + " " + output.first + "\n";
  }
  result.outputs = output_digest.text();
  result.messages = message_digest.text();
  return result;
}

class OrdinaryRuns : public ::testing::TestWithParam<size_t>
{};

TEST_P(OrdinaryRuns, KeepTheirRecordedDigests)
{
  const Row& row = rows[GetParam()];
  ScratchDirectory folder("ordinary_runs_");
  const Inputs inputs(folder);
  const std::string work = folder.file("run");
  const std::string side = folder.file("streams");
  ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(side.c_str(), 0700), 0);
  inputs.copy_to(work);
  const RowResult result = run_row(row, inputs, work, side);
  EXPECT_TRUE(result.outputs == row.outputs && result.messages == row.messages)
      << "run:      " << row.run << "\n"
      << "outputs:  recorded '" << row.outputs << "', now '" << result.outputs << "'\n"
      << "messages: recorded '" << row.messages << "', now '" << result.messages << "'\n"
      << "outputs now (digest, bytes, name):\n"
      << result.output_list << "messages now:\n"
      << result.message_text << "the row with the digests of now:\n"
      << "    {\"" << row.run << "\", \"" << result.outputs << "\", \"" << result.messages << "\"},\n";
}

std::string row_name(const ::testing::TestParamInfo<size_t>& info)
{
  const std::string run = rows[info.param].run;
  char number[8];
  snprintf(number, sizeof(number), "%02zu", info.param);
  return std::string("row") + number + "_" + run.substr(0, run.find(' '));
}

INSTANTIATE_TEST_SUITE_P(Table, OrdinaryRuns, ::testing::Range<size_t>(0, sizeof(rows) / sizeof(rows[0])), row_name);

}  // namespace
