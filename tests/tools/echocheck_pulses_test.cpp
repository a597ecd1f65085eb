// echocheck's pulse grouping, check, repair and store on crafted pulses: the counters and the report,
// the marking, the repaired numbers, the stored distances, and that every point arrives once.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/file_contents.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/point_fields.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/echocheck_test_support.hpp"

using echocheck_test::ReadFile;
using echocheck_test::Return;
using tool_test::ToolRun;

namespace {

// one pulse of each kind the check tells apart, in this order:
// 1/3 3/3 (2 missing) | 1/2 1/2 (1 duplicate, 2 missing) | 1/1 2/1 (too large) | 0/0 (zero)
// | 1/2 2/3 (different) | 1/2 2/2 (complete) | 2/2 (1 missing)
const std::vector<Return> CHECK_PULSES = {
    {1.0, 1, 3}, {1.0, 3, 3}, {2.0, 1, 2}, {2.0, 1, 2}, {3.0, 1, 1}, {3.0, 2, 1},
    {4.0, 0, 0}, {5.0, 1, 2}, {5.0, 2, 3}, {6.0, 1, 2}, {6.0, 2, 2}, {7.0, 2, 2},
};
// the points of the pulses with missing returns
const std::vector<bool> CHECK_MARKED = {true, true, true, true, false, false, false, false, false, false, false, true};

// The report for CHECK_PULSES. Multi and single go by the points found, not by the number of
// returns they claim: time 3.0 has two points, 1/1 and 2/1, and counts as multi, while time 7.0 is
// a lone 2/2 and counts as single. That gives 1.0, 2.0, 3.0, 5.0 and 6.0 against 4.0 and 7.0.
// Missing are return 2 of 3 at 1.0, return 2 of 2 at 2.0 and return 1 of 2 at 7.0. The pulse at
// 5.0, with differing numbers, adds only the warning. The T stands where the measured seconds
// were.
const std::string CHECK_REPORT =
    "checked returns of 5 multi and 2 single return pulses. took T secs\n"
    "missing: 3 duplicate: 1 too large: 1 zero: 1\n"
    "missing\n=======\n"
    "1 returns with n = 2 and r = 1 are missing\n"
    "1 returns with n = 2 and r = 2 are missing\n"
    "1 returns with n = 3 and r = 2 are missing\n"
    "duplicate\n========\n"
    "1 returns with n = 2 and r = 1 are duplicate\n"
    "WARNING: there are 1 GPS time stamps that have returns with different number of returns\n";

// every field of two points but those the test names as changed
void expect_same_but(const echocheck_test::ReadPoint& in, const echocheck_test::ReadPoint& out, bool numbers,
                     bool marks)
{
  // Works on copies: the fields a mode may change are overwritten in the output's copy with the
  // input's values, and then the whole records are compared. Any field not named below therefore
  // has to be unchanged.
  PointFields a = in.fields;
  PointFields b = out.fields;
  // Set for the repair. The return number is excused along with the number of returns, so the
  // caller has to check both as far as it needs them.
  if (numbers)
  {
    b.number_of_returns = a.number_of_returns;
    b.return_number = a.return_number;
  }
  // Set for the marking, which may show in the class or in a flag, each with its legacy and its
  // extended form. The caller then checks the values themselves.
  if (marks)
  {
    b.classification = a.classification;
    b.extended_classification = a.extended_classification;
    b.withheld = a.withheld;
    b.synthetic = a.synthetic;
    b.extended_flags = a.extended_flags;
  }
  EXPECT_EQ(a, b);
  EXPECT_EQ(in.extra_bytes, out.extra_bytes);
  // The extended number of returns is not part of PointFields and needs its own comparison,
  // skipped only where the repair may have changed it.
  if (!numbers)
  {
    EXPECT_EQ(in.extended_number_of_returns, out.extended_number_of_returns);
  }
}

}  // namespace

// First checks without an output, then writes one for each way of marking. Writing must not change
// the report, and marking must not change any other field.
TEST(EchocheckPulses, CheckCountsReportsAndMarks)
{
  ScratchDirectory folder("echocheck_pulses_");
  const std::string in = folder.file("pulses.las");
  ASSERT_TRUE(echocheck_test::write_returns(in, CHECK_PULSES));
  // The input is read back through the same reader as the output, so both sides went through the
  // same conversion and can be compared field by field.
  const ReadFile input = echocheck_test::read_file(in);
  ASSERT_EQ(CHECK_PULSES.size(), input.points.size());

  // without an output the check only reports
  ToolRun plain = echocheck_test::run({"-i", in, "-check_return_numbering"}, folder);
  EXPECT_EQ(0, plain.exit_code);
  EXPECT_EQ(CHECK_REPORT, echocheck_test::without_seconds(plain.err));
  // The folder still holds the input alone, so no output was created under a default name either.
  EXPECT_EQ(std::vector<std::string>{"pulses.las"}, folder.entries());

  struct Case
  {
    std::vector<std::string> options;
    U8 classification;  // of a marked point
    bool withheld;
    bool synthetic;
  };
  // The last marking option decides. After '-classify_as 9 -flag_as_withheld' the points are
  // flagged and keep class 1, although the settings still remember class 9; in the reverse order
  // they get class 9 and no flag.
  const Case cases[] = {
      {{}, 12, false, false},
      {{"-classify_as", "9"}, 9, false, false},
      {{"-flag_as_withheld"}, 1, true, false},
      {{"-flag_as_synthetic"}, 1, false, true},
      {{"-flag_as_withheld", "-classify_as", "9"}, 9, false, false},
      {{"-classify_as", "9", "-flag_as_withheld"}, 1, true, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.options.empty() ? "default" : c.options[0]);
    const std::string out = folder.file("marked.las");
    std::vector<std::string> args = {"-i", in, "-check_return_numbering", "-o", out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun marked = echocheck_test::run(args, folder);
    EXPECT_EQ(0, marked.exit_code);
    // The same text as without an output, except for the time taken.
    EXPECT_EQ(CHECK_REPORT, echocheck_test::without_seconds(marked.err));
    const ReadFile output = echocheck_test::read_file(out);
    // Must stop the test on a mismatch, because the loop uses one index for both lists and for
    // CHECK_MARKED.
    ASSERT_EQ(input.points.size(), output.points.size());
    for (size_t i = 0; i < output.points.size(); i++)
    {
      SCOPED_TRACE(i);
      expect_same_but(input.points[i], output.points[i], false, true);
      const PointFields& p = output.points[i].fields;
      // The whole pulse is marked, not only the faulty point: with return 2 of 3 missing at time
      // 1.0, both points that are there get the mark. The others keep class 1. Duplicate, too
      // large or zero return numbers bring no mark unless a return is missing as well.
      EXPECT_EQ(CHECK_MARKED[i] ? c.classification : 1, p.classification);
      EXPECT_EQ(CHECK_MARKED[i] && c.withheld, p.withheld);
      EXPECT_EQ(CHECK_MARKED[i] && c.synthetic, p.synthetic);
    }
    // Removed so that the next row cannot read this row's output if it fails to write its own.
    unlink(out.c_str());
  }
}

// The legacy point types store the class in five bits, which end at 31, while types 6 and up have
// a whole byte. Class 40 therefore fits only the latter. With the older types the run goes on with
// a warning and leaves the class alone, instead of storing 40 cut to its low bits, which would be
// 8.
TEST(EchocheckPulses, ClassesAbove31MarkOnlyExtendedPoints)
{
  ScratchDirectory folder("echocheck_pulses_");
  // Return 2 of 3 is missing at time 1.0, so the first two points are due for marking. The
  // complete pulse at 2.0 is the control.
  const std::vector<Return> pulse = {{1.0, 1, 3}, {1.0, 3, 3}, {2.0, 1, 1}};
  struct Case
  {
    U8 point_type;
    U8 marked_class;  // the extended class of a marked point
    std::string warning;
  };
  const Case cases[] = {
      {1, 1, "WARNING: point type 1 cannot store class 40. marked points keep their class\n"},
      {6, 40, ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(int(c.point_type));
    const std::string in = folder.file("in.las");
    const std::string out = folder.file("out.las");
    ASSERT_TRUE(echocheck_test::write_returns(in, pulse, c.point_type));
    const ToolRun run =
        echocheck_test::run({"-i", in, "-check_return_numbering", "-classify_as", "40", "-o", out}, folder);
    EXPECT_EQ(0, run.exit_code);
    // The warning has to open the output. For type 6 the expected text is empty, which is found at
    // 0 in any output, so that row depends on the classes below.
    EXPECT_EQ(0u, run.err.find(c.warning));
    const ReadFile output = echocheck_test::read_file(out);
    ASSERT_EQ(3u, output.points.size());
    // The class is read from the field that is authoritative for the point type: the extended one
    // from type 6 on, the legacy one before.
    EXPECT_EQ(c.point_type >= 6 ? c.marked_class : 1, c.point_type >= 6
                                                          ? output.points[0].fields.extended_classification
                                                          : output.points[0].fields.classification);
    EXPECT_EQ(c.point_type >= 6 ? c.marked_class : 1, c.point_type >= 6
                                                          ? output.points[1].fields.extended_classification
                                                          : output.points[1].fields.classification);
    EXPECT_EQ(1, output.points[2].fields.classification);
    unlink(out.c_str());
  }
}

// The repaired number is the highest return number found among the points of one GPS time,
// whatever number they claimed. It can rise, as when 1/1, 2/1 and 3/1 become 3, or fall, as when a
// lone 2/5 becomes 2.
TEST(EchocheckPulses, RepairSetsTheHighestReturnNumberAndKeepsEverythingElse)
{
  struct Case
  {
    std::string name;
    U8 point_type;
    U16 extra_bytes;
    std::vector<Return> returns;
    // Looked at only for point types from 6 on; the other types are judged by the legacy numbers
    // alone.
    std::vector<U8> repaired;  // the number of returns of each point in the output (extended for types 6 to 10)
    std::vector<U8> legacy;    // the legacy number of returns
  };
  std::vector<Return> seventeen;
  std::vector<U8> seventeen_repaired;
  // Seventeen points at time 5.0 whose return numbers run 1 to 7, again 1 to 7, then 1 to 3. The
  // highest is 7, so all seventeen must get 7, also the last three, which never come near it.
  for (U8 i = 0; i < 17; i++) seventeen.push_back(Return{5.0, static_cast<U8>(i % 7 + 1), 3});
  // A neighbour on each side, put in at the front and at the back to keep the times rising. They
  // show that the group ends exactly where the time changes: the first keeps 1 and the last keeps
  // 2.
  seventeen.insert(seventeen.begin(), Return{4.0, 1, 1});
  seventeen.push_back(Return{6.0, 2, 2});
  seventeen_repaired.push_back(1);
  for (int i = 0; i < 17; i++) seventeen_repaired.push_back(7);
  seventeen_repaired.push_back(2);
  std::vector<Return> fifteen;
  // Returns 1 to 15, each claiming to be the only one. The extended number becomes 15; the legacy
  // field has three bits and has to stop at 7.
  for (U8 r = 1; r <= 15; r++) fifteen.push_back(Return{2.0, r, 1});
  // The 90-byte records are the 28 bytes of point type 1 plus 62 extra bytes, which must travel
  // with their points while a large pulse is held back until its highest return is known.
  const std::vector<Case> cases = {
      {"legacy", 1, 0, {{1.0, 1, 1}, {1.0, 2, 1}, {1.0, 3, 1}, {2.0, 2, 5}}, {3, 3, 3, 2}, {3, 3, 3, 2}},
      {"extended", 6, 0, {{1.0, 1, 1}, {1.0, 2, 1}, {1.0, 3, 1}, {2.0, 2, 5}}, {3, 3, 3, 2}, {3, 3, 3, 2}},
      {"fifteen returns", 6, 0, fifteen, std::vector<U8>(15, 15), std::vector<U8>(15, 7)},
      {"17 points of one time in 90-byte records", 1, 62, seventeen, seventeen_repaired, seventeen_repaired},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so the fixed names in.las and out.las cannot carry anything
    // over.
    ScratchDirectory folder("echocheck_pulses_");
    const std::string in = folder.file("in.las");
    const std::string out = folder.file("out.las");
    ASSERT_TRUE(echocheck_test::write_returns(in, c.returns, c.point_type, c.extra_bytes));
    const ReadFile input = echocheck_test::read_file(in);
    ASSERT_EQ(c.returns.size(), input.points.size());
    const ToolRun run = echocheck_test::run({"-i", in, "-repair_number_of_returns", "-o", out}, folder);
    EXPECT_EQ(0, run.exit_code);
    // Without '-v' a successful repair prints nothing.
    EXPECT_EQ("", run.err);
    const ReadFile output = echocheck_test::read_file(out);
    ASSERT_EQ(input.points.size(), output.points.size());
    // The repair changes values inside the records and never their layout.
    EXPECT_EQ(input.header->point_data_record_length, output.header->point_data_record_length);
    for (size_t i = 0; i < output.points.size(); i++)
    {
      SCOPED_TRACE(i);
      expect_same_but(input.points[i], output.points[i], true, false);
      EXPECT_EQ(c.legacy[i], output.points[i].fields.number_of_returns);
      if (c.point_type >= 6)
      {
        EXPECT_EQ(c.repaired[i], output.points[i].extended_number_of_returns);
      }
      // no return number above the number of returns
      EXPECT_LE(output.points[i].fields.return_number, output.points[i].fields.number_of_returns);
    }
  }
}

// The extended point types count returns up to 15, twice as far as the legacy types with their 7,
// so the tables of the check must reach that far.
TEST(EchocheckPulses, ExtendedReturnsAreCheckedUpTo15)
{
  ScratchDirectory folder("echocheck_pulses_");
  const std::string in = folder.file("in.las");
  std::vector<Return> returns;
  // Twelve points that each claim 15 returns. Returns 13, 14 and 15 are missing, and each must get
  // a line of its own in the report.
  for (U8 r = 1; r <= 12; r++) returns.push_back(Return{1.0, r, 15});
  ASSERT_TRUE(echocheck_test::write_returns(in, returns, 6));
  const ToolRun run = echocheck_test::run({"-i", in, "-check_return_numbering"}, folder);
  EXPECT_EQ(0, run.exit_code);
  EXPECT_EQ(
      "checked returns of 1 multi and 0 single return pulses. took T secs\n"
      "missing: 3 duplicate: 0 too large: 0 zero: 0\n"
      "missing\n=======\n"
      "1 returns with n = 15 and r = 13 are missing\n"
      "1 returns with n = 15 and r = 14 are missing\n"
      "1 returns with n = 15 and r = 15 are missing\n",
      echocheck_test::without_seconds(run.err));
}

// The stored value is the distance from the return with the next lower number in the same pulse,
// in hundredths of a metre, and does not depend on the order of the points in the file. A first
// return and a single return store 0.
TEST(EchocheckPulses, StoreWritesTheDistanceFromThePreviousReturn)
{
  ScratchDirectory folder("echocheck_pulses_");
  const std::string in = folder.file("in.las");
  const std::string out = folder.file("out.las");
  // a pulse read in the order 2, 1, 3: 5 m from return 1 to 2, 12 m from 2 to 3; a single return;
  // a pulse whose second return is 400 m away, beyond what the attribute holds
  std::vector<GeneratedPoint> points =
      echocheck_test::returns_to_points({{1.0, 2, 3}, {1.0, 1, 3}, {1.0, 3, 3}, {2.0, 1, 1}, {3.0, 1, 2}, {3.0, 2, 2}});
  // Index 1 is return 1, because the pulse is listed in the order 2, 1, 3. From it to return 2 at
  // index 0 the steps are 3 and 4, which make 5 m.
  points[1].x = 630000.0, points[1].y = 4830000.0, points[1].z = 100.0;
  points[0].x = 630003.0, points[0].y = 4830004.0, points[0].z = 100.0;
  // Return 3 lies straight above return 2, 112 - 100 = 12 m away. Measured from the point before
  // it in the file, which is return 1, it would be 13 m.
  points[2].x = 630003.0, points[2].y = 4830004.0, points[2].z = 112.0;
  // 400 m would need 40000 hundredths, but the signed 16-bit attribute ends at 32767.
  points[5].z = points[4].z - 400.0;
  points[5].x = points[4].x;
  // the input has attributes around an old "return distance"
  GeneratorOptions options;
  options.point_type = 1;
  LASheader header;
  // The header is filled for plain points first; the attributes and their bytes are added on top,
  // so this call has to come before them.
  ASSERT_TRUE(fill_header(&header, options, points));
  header.add_attribute(LASattribute(LASattribute::U8_TYPE, "alpha", "first"));
  header.add_attribute(LASattribute(LASattribute::F32_TYPE, "return distance", "old"));
  header.add_attribute(LASattribute(LASattribute::U16_TYPE, "omega", "last"));
  // One byte for alpha, four for the old distance and two for omega. The record length has to grow
  // by exactly this sum, or the attributes would not match the bytes of the points.
  header.point_data_record_length = static_cast<U16>(header.point_data_record_length + 7);
  // Writes the attribute descriptions into the header's record. Without this step the file would
  // have the bytes but nothing that describes them.
  header.update_extra_bytes_vlr();
  for (size_t i = 0; i < points.size(); i++)
  {
    // Values that differ by point and by position, so that a byte moved to the wrong place or the
    // wrong point shows. The last two bytes together are omega.
    points[i].extra_bytes = {static_cast<U8>(10 + i), 0xAA, 0xBB, 0xCC, 0xDD, static_cast<U8>(20 + i),
                             static_cast<U8>(30 + i)};
  }
  write_las_points(in, header, points);

  const ToolRun run = echocheck_test::run({"-i", in, "-store_as_extra_bytes", "-o", out}, folder);
  EXPECT_EQ(0, run.exit_code);
  // Three distances, 5 m, 12 m and the clamped one, in the two pulses that have more than one
  // return. The single return counts in neither number.
  EXPECT_EQ("computed 3 return distances in 2 pulses for '" + in + "' (1 clamped to 327.67). took T secs\n",
            echocheck_test::without_seconds(run.err));
  const ReadFile output = echocheck_test::read_file(out);
  ASSERT_EQ(points.size(), output.points.size());
  const LASheader& h = *output.header;
  // The old attribute of the same name is removed and the new one is appended at the end, so omega
  // moves up into its place and the count stays 3.
  ASSERT_EQ(3, h.attribute_count);
  EXPECT_STREQ("alpha", h.attributes[0].name);
  EXPECT_STREQ("omega", h.attributes[1].name);
  EXPECT_STREQ("return distance", h.attributes[2].name);
  EXPECT_STREQ("between returns of same pulse", h.attributes[2].description);
  // Type 4 is the signed 16-bit integer of the LAS extra bytes.
  EXPECT_EQ(4, h.attributes[2].data_type);
  EXPECT_EQ(0.01, h.attributes[2].scale[0]);
  // The four bytes of the old float go and two bytes for the new integer come.
  EXPECT_EQ(header.point_data_record_length - 4 + 2, h.point_data_record_length);
  // In file order. Index 0 is return 2 with 5 m, index 1 is return 1 with nothing before it, index
  // 2 is return 3 with 12 m, and the last is the clamped value, 327.67 m.
  const I16 expected[] = {500, 0, 1200, 0, 0, 32767};
  for (size_t i = 0; i < points.size(); i++)
  {
    SCOPED_TRACE(i);
    const std::vector<U8>& bytes = output.points[i].extra_bytes;
    // One byte of alpha, two of omega and two of distance. Bytes 1 and 2 must hold what stood at 5
    // and 6 in the input, since omega closed the gap.
    ASSERT_EQ(5u, bytes.size());
    EXPECT_EQ(10 + i, bytes[0]);
    EXPECT_EQ(20 + i, bytes[1]);
    EXPECT_EQ(30 + i, bytes[2]);
    I16 distance;
    // Copied bytewise because the value starts at an odd offset and may not be aligned for a
    // 16-bit read.
    std::memcpy(&distance, &bytes[3], 2);
    EXPECT_EQ(expected[i], distance);
  }
}

// Covers an input that has no extra bytes at all, and then one whose extra bytes no attribute
// describes, which has to be refused before an output is made.
TEST(EchocheckPulses, StoreAddsTwoBytesAndRefusesUndescribedExtraBytes)
{
  ScratchDirectory folder("echocheck_pulses_");
  const std::string in = folder.file("in.las");
  const std::string out = folder.file("out.las");
  const std::vector<Return> returns = {{1.0, 1, 2}, {1.0, 2, 2}};
  ASSERT_TRUE(echocheck_test::write_returns(in, returns, 3));
  ToolRun run = echocheck_test::run({"-i", in, "-store_as_extra_bytes", "-o", out, "-v"}, folder);
  EXPECT_EQ(0, run.exit_code);
  EXPECT_EQ("computed 1 return distances in 1 pulses for '" + in + "'. took T secs\n",
            echocheck_test::without_seconds(run.err));
  const ReadFile output = echocheck_test::read_file(out);
  ASSERT_EQ(2u, output.points.size());
  // Point type 3 has 34 bytes, to which the distance adds two.
  EXPECT_EQ(34 + 2, output.header->point_data_record_length);
  EXPECT_EQ(1, output.header->attribute_count);
  // The refused run below uses the same name, and the check that it left no file needs the name to
  // be free.
  unlink(out.c_str());

  // extra bytes that no attribute describes would lose their place
  std::vector<GeneratedPoint> points = echocheck_test::returns_to_points(returns);
  GeneratorOptions options;
  options.point_type = 1;
  LASheader header;
  ASSERT_TRUE(fill_header(&header, options, points));
  // Four bytes are added to the record without adding an attribute, so the header claims more
  // bytes than its attributes explain.
  header.point_data_record_length = static_cast<U16>(header.point_data_record_length + 4);
  write_las_points(in, header, points);
  run = echocheck_test::run({"-i", in, "-store_as_extra_bytes", "-o", out}, folder);
  EXPECT_EQ(1, run.exit_code);
  EXPECT_EQ(
      "ERROR: points of '" + in + "' have 4 extra bytes but attributes describe 0. cannot add 'return distance'\n",
      run.err);
  EXPECT_FALSE(file_exists(out));
}

// The faults are in the points and not in the arguments, so they come up after reading has begun.
// Even so, no output may remain, not even the part that was in order. The wording depends on the
// mode and on whether the input has a name.
TEST(EchocheckPulses, FaultsOfTheInputEndWithCode1AndLeaveNoOutput)
{
  struct Case
  {
    std::string name;
    std::vector<Return> returns;
    std::vector<std::string> mode;
    std::string err;
    bool piped;  // the input comes through a pipe ("-stdin")
  };
  // One point more than the 65535 that one pulse may hold, so the fault is met at the last point.
  std::vector<Return> crowded(65536, Return{1.0, 1, 1});
  // 1.5 after 2.0 is the first step back, at the third point.
  const std::vector<Return> unordered = {{1.0, 1, 1}, {2.0, 1, 1}, {1.5, 1, 1}};
  // The %s stands for the input's path, which is not known until the folder of the case exists.
  const std::string out_of_order =
      "ERROR: at point count 3 no longer ordered with increasing GPS time stamps\n"
      "       in '%s'. echocheck needs its input ordered by GPS time\n";
  const std::vector<Case> cases = {
      {"order", unordered, {"-repair_number_of_returns"}, out_of_order, false},
      {"order in store mode",
       unordered,
       {"-store_as_extra_bytes"},
       "ERROR: file '%s' not ordered with increasing GPS time stamps at p_count 3\n",
       false},
      {"order in check mode", unordered, {"-check_return_numbering"}, out_of_order, false},
      // the statistics write no point file, which the named output is told
      {"order in histogram mode",
       unordered,
       {},
       "WARNING: reporting return statistics writes no point file. use '-check_return_numbering' or "
       "'-repair_number_of_returns' to write the points\n" +
           out_of_order,
       false},
      {"order on the standard input",
       unordered,
       {"-repair_number_of_returns"},
       "ERROR: at point count 3 no longer ordered with increasing GPS time stamps\n"
       "       in the standard input. echocheck needs its input ordered by GPS time\n",
       true},
      {"crowded pulse",
       crowded,
       {"-repair_number_of_returns"},
       "ERROR: more than 65535 points share GPS time 1.000000 at point 65536\n",
       false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    ScratchDirectory folder("echocheck_pulses_");
    const std::string in = folder.file("in.las");
    const std::string out = folder.file("out.las");
    ASSERT_TRUE(echocheck_test::write_returns(in, c.returns));
    // '-stdin' names no file, so the path is left out and the bytes of the file are fed to the
    // program instead.
    std::vector<std::string> args = {c.piped ? "-stdin" : "-i"};
    if (!c.piped) args.push_back(in);
    args.insert(args.end(), {"-o", out});
    args.insert(args.end(), c.mode.begin(), c.mode.end());
    const ToolRun run = c.piped ? tool_test::run_tool_piped(echocheck_test::echocheck(), args, folder, file_bytes(in))
                                : echocheck_test::run(args, folder);
    EXPECT_EQ(1, run.exit_code);
    std::string err = c.err;
    // The text for the standard input has no placeholder and is compared as it stands.
    const size_t at = err.find("%s");
    if (at != std::string::npos) err.replace(at, 2, in);
    // Only the beginning is compared, so further messages may follow the fault.
    EXPECT_EQ(err, run.err.substr(0, err.size()));
    EXPECT_FALSE(file_exists(out));
  }
}

// An input that fails midway is named before the messages of reading it, and its report (of the check,
// the statistics and the repair with -v) says that it counts only the points read; the inputs after it
// are reported as usual.
TEST(EchocheckPulses, AnInputThatFailsMidwayIsNamedFirstAndItsReportSaysSo)
{
  // Both inputs serve all the cases. They are only read, and the outputs get the suffix '_r'.
  ScratchDirectory folder("echocheck_pulses_");
  const std::string cut = folder.file("cut.las");
  const std::string whole = folder.file("whole.las");
  ASSERT_TRUE(echocheck_test::write_returns(whole, {{1.0, 1, 2}, {1.0, 2, 2}, {2.0, 1, 1}}));
  ASSERT_TRUE(echocheck_test::write_returns(cut, CHECK_PULSES));
  // the last five points go, the first of them but for its first 23 bytes: 7 points are read
  std::vector<U8> bytes = file_bytes(cut);
  // The records have 28 bytes. Taking off four of them and 5 bytes more leaves 7 whole records and
  // 23 bytes of the eighth, while the header still promises 12. This counts on the points being
  // the last thing in the file.
  bytes.resize(bytes.size() - 4 * 28 - 5);
  ASSERT_TRUE(write_bytes(cut, bytes));

  const std::string named_cut = "processed returns of '" + cut + "'\n";
  const std::string named_whole = "processed returns of '" + whole + "'\n";
  const std::string failed =
      "WARNING: end-of-file after 7 of 12 points\n"
      "ERROR: reading '" +
      cut + "' failed. no output written\n";
  const std::string partial = "WARNING: the report of '" + cut + "' covers only the points read before the error\n";
  // The seven points are the pulses at 1.0, 2.0, 3.0 and 4.0: three with two points and one with a
  // single point. The missing return at 7.0 and the warning about differing numbers at 5.0 belong
  // to the part that was cut off, so they must not appear.
  const std::string cut_check =
      "checked returns of 3 multi and 1 single return pulses. took T secs\n"
      "missing: 2 duplicate: 1 too large: 1 zero: 1\n"
      "missing\n=======\n"
      "1 returns with n = 2 and r = 2 are missing\n"
      "1 returns with n = 3 and r = 2 are missing\n"
      "duplicate\n========\n"
      "1 returns with n = 2 and r = 1 are duplicate\n";
  // The statistics end after this line; the check adds the line of counters, which is printed even
  // when all of them are 0.
  const std::string whole_statistics = "checked returns of 1 multi and 1 single return pulses. took T secs\n";
  const std::string whole_check = whole_statistics + "missing: 0 duplicate: 0 too large: 0 zero: 0\n";
  const std::string cut_statistics = "checked returns of 3 multi and 1 single return pulses. took T secs\n";
  // the repair counts every pulse it wrote
  const std::string cut_repair = "repaired returns of 3 multi and 1 single return pulses. took T secs\n";
  struct Case
  {
    std::string name;
    std::vector<std::string> args;
    std::string err;
  };
  // The place of the name depends on the run. With two inputs it comes before the messages of
  // reading, so that they can be told apart. With one input the check and the repair print no
  // name, and the statistics print it after the failure. The line saying that the report is
  // partial stands directly before the report in every case.
  const std::vector<Case> cases = {
      {"check of two inputs",
       {"-i", cut, whole, "-check_return_numbering"},
       named_cut + failed + partial + cut_check + named_whole + whole_check},
      {"statistics of two inputs",
       {"-i", cut, whole},
       named_cut + failed + partial + cut_statistics + named_whole + whole_statistics},
      {"repair of two inputs",
       {"-i", cut, whole, "-repair_number_of_returns", "-v", "-odix", "_r"},
       named_cut + failed + partial + cut_repair + named_whole +
           "repaired returns of 1 multi and 1 single return pulses. took T secs\n"},
      {"check of one input", {"-i", cut, "-check_return_numbering"}, failed + partial + cut_check},
      {"repair of one input",
       {"-i", cut, "-repair_number_of_returns", "-v", "-odix", "_r"},
       failed + partial + cut_repair},
      {"statistics of one input", {"-i", cut}, failed + named_cut + partial + cut_statistics},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const ToolRun run = echocheck_test::run(c.args, folder);
    // One failed input makes the whole run end with 1, even though the input after it was
    // processed completely.
    EXPECT_EQ(1, run.exit_code);
    // The complete output is compared, since the order of the lines is what this test is about.
    EXPECT_EQ(c.err, echocheck_test::without_seconds(run.err));
  }
}
