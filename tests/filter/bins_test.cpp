// Bins of a fixed width that grow around the first value, their report texts and refusals, and the
// histograms over point fields chosen by "-histo" and "-histo_avg".
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "filter/LASbin.hpp"
#include "filter/LAShistogram.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/LASquantizer.hpp"

namespace {

// what a report prints into a file
std::string printed(const std::function<void(FILE*)>& print)
{
  // The report functions write to a FILE*, so their text is caught in a temporary file, which is
  // open for both writing and reading and disappears when closed. If none can be opened, the text
  // returned here matches no expected report, so the test fails with a readable reason instead of
  // writing through a null pointer.
  FILE* file = tmpfile();
  if (file == nullptr) return "no temporary file";
  print(file);
  // A stream open for both directions needs a flush or a repositioning between the last write and
  // the first read; the rewind then makes the reading start at the first character of the report.
  fflush(file);
  rewind(file);
  std::string text;
  // The character is held as an int because EOF lies outside the range of character values; stored
  // in a char, a byte of 0xFF could be mistaken for the end of the file.
  for (int c; (c = fgetc(file)) != EOF;) text += static_cast<char>(c);
  fclose(file);
  return text;
}

// With both names left null the report has no heading line and starts directly with its bins,
// which the tests below use when only the counts and the average matter.
std::string report(const LASbin& bin, const char* name = nullptr, const char* name_avg = nullptr)
{
  return printed([&](FILE* file) { bin.report(file, name, name_avg); });
}

std::string report(const LAShistogram& histogram)
{
  return printed([&](FILE* file) { histogram.report(file); });
}

// an argument vector that parsers may blank
class Arguments
{
public:
  // Each word gets a writable buffer of its own, since the literals it came from must not be
  // changed. The buffer "prog" takes the place of the program name, so the first real word is
  // argument 1.
  explicit Arguments(const std::vector<std::string>& words)
  {
    storage.push_back(std::vector<char>{'p', 'r', 'o', 'g', '\0'});
    for (const std::string& w : words)
    {
      storage.emplace_back(w.begin(), w.end());
      storage.back().push_back('\0');
    }
    // The pointers are collected in a second pass because adding the terminating zero may move a
    // word's buffer. From here on they refer into the storage, which must therefore not be altered
    // for as long as the argument vector is in use.
    for (std::vector<char>& s : storage) pointers.push_back(s.data());
  }
  int argc() { return static_cast<int>(pointers.size()); }
  char** argv() { return pointers.data(); }
  // The index counts words without the program name, so 0 is the first word given. The text is
  // read up to its first zero byte, so a word whose first character was blanked reads as an empty
  // string although its buffer keeps its length.
  std::string operator[](size_t i) const { return storage[i + 1].data(); }

private:
  std::vector<std::vector<char>> storage;
  std::vector<char*> pointers;
};

}  // namespace

TEST(Bins, ReportTexts)
{
  struct Case
  {
    const char* what;
    F32 step;
    std::function<void(LASbin&)> feed;
    const char* name;
    const char* name_avg;
    const char* expected;
  };
  // Each row pairs a way of feeding a bin with the complete text it must print, spaces and line
  // ends included. The last row adds nothing and expects the heading alone: without a value there
  // is no average line.
  const Case cases[] = {
      {"ranges without a name", 0.5f,
       [](LASbin& b) {
         // With step 0.5, 1.2 and 1.3 give quotients 2.4 and 2.6, both in bin 2, which is [1,1.5).
         // The quotient of -0.1 is -0.2 and is rounded down to bin -1, which is [-0.5,0), not
         // toward zero. The average is 2.4 / 3 = 0.8, taken from the values themselves and not
         // from their bins.
         b.add(1.2);
         b.add(1.3);
         b.add(-0.1);
       },
       nullptr, nullptr,
       "  bin [-0.5,0) has 1\n"
       "  bin [1,1.5) has 2\n"
       "  average 0.8 for 3 element(s)\n"},
      {"ranges with a name", 0.5f,
       [](LASbin& b) {
         // The same values as in the row before, so the differences come from the name alone: it
         // adds the heading and appears again in the average line.
         b.add(1.2);
         b.add(1.3);
         b.add(-0.1);
       },
       "z", nullptr,
       "z histogram with bin size 0.5\n"
       "  bin [-0.5,0) has 1\n"
       "  bin [1,1.5) has 2\n"
       "  average z 0.8 for 3 element(s)\n"},
      {"bin numbers for step 1", 1.0f,
       [](LASbin& b) {
         // 32-bit and 64-bit integers share the same counts: -2 arrives once as each and its bin
         // holds 2. The average is (7 - 2 + 7 - 2) / 4 = 2.5. With step 1 a bin is printed as a
         // single number instead of a range.
         b.add(I32(7));
         b.add(I32(-2));
         b.add(I32(7));
         b.add(I64(-2));
       },
       "intensity", nullptr,
       "intensity histogram with bin size 1\n"
       "  bin -2 has 2\n"
       "  bin 7 has 2\n"
       "  average intensity 2.5 for 4 element(s)\n"},
      {"averages for step 1", 1.0f,
       [](LASbin& b) {
         // The first argument chooses the bin and the second is averaged inside it: bin 2 gets (10
         // + 20) / 2 = 15. The closing line averages the first arguments instead: (2 + 2 - 1) / 3
         // = 1.
         b.add(I32(2), I32(10));
         b.add(I32(2), I32(20));
         b.add(I32(-1), I32(5));
       },
       "classification", "intensity",
       "classification histogram of intensity averages with bin size 1\n"
       "  bin -1 has average 5 (of 1)\n"
       "  bin 2 has average 15 (of 2)\n"
       "  average classification 1 for 3 element(s)\n"},
      {"averages as ranges, worded apart on the two sides", 0.1f,
       [](LASbin& b) {
         // The first value decides the sides: 0.25 fixes bin 2 as the first bin, which reads
         // "average has", while bin 0 of the later 0.05 lies below it and reads "has average".
         // Adding the two in the other order would change the wording. Without a second name the
         // heading says only "of averages".
         b.add(0.25, 4.0);
         b.add(0.05, 2.0);
       },
       "angle", nullptr,
       "angle histogram of averages with bin size 0.1\n"
       "  bin [0,0.1) has average 2 (of 1)\n"
       "  bin [0.2,0.3) average has 4 (of 1)\n"
       "  average angle 0.15 for 2 element(s)\n"},
      {"nothing added", 2.0f, [](LASbin&) {}, "x", nullptr, "x histogram with bin size 2\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    // The limits lie far beyond the values of the table, so clamping plays no part in these texts.
    LASbin bin(c.step, -2e37f, 2e37f);
    c.feed(bin);
    EXPECT_EQ(report(bin, c.name, c.name_avg), c.expected);
  }
}

TEST(Bins, SingleValuesAreClampedAveragedOnesAreNot)
{
  // The upper limit is not a whole number, so that integers, which are clamped to 7, can be told
  // from real values, which are clamped to 7.9.
  LASbin bin(1.0f, 0.0f, 7.9f);
  EXPECT_TRUE(bin.add(I32(-5)));  // to 0
  EXPECT_TRUE(bin.add(I32(50)));  // to 7.9 truncated: 7
  EXPECT_TRUE(bin.add(I64(9)));   // to 7
  EXPECT_TRUE(bin.add(9.0));      // to 7.9, in bin 7
  EXPECT_TRUE(bin.add(-0.5));     // to 0
  // The average is built from the clamped values: (0 + 7 + 7 + 7.9 + 0) / 5 = 4.38. Had the values
  // entered it as they were given, it would be (-5 + 50 + 9 + 9 - 0.5) / 5 = 12.5.
  EXPECT_EQ(report(bin),
            "  bin 0 has 2\n"
            "  bin 7 has 3\n"
            "  average 4.38 for 5 element(s)\n");

  // The same limits as before, but values that carry a second one to average keep their own bins
  // outside 0 to 7.9, and the average is (50 - 4) / 2 = 23.
  LASbin averaging(1.0f, 0.0f, 7.9f);
  EXPECT_TRUE(averaging.add(I32(50), I32(3)));
  EXPECT_TRUE(averaging.add(-4.0, 1.0));
  EXPECT_EQ(report(averaging),
            "  bin -4 has average 1 (of 1)\n"
            "  bin 50 has average 3 (of 1)\n"
            "  average 23 for 2 element(s)\n");
}

// Bins numbered from the decimal step put a value on an edge, computed on a grid of 0.01 with its
// rounding, in the bin that starts there, negative values and averaged ones included (0.3 / 0.1 and
// 0.29 / 0.01 give quotients just below 3 and 29); a value a hair below an edge stays below it.
// Numbered with the 32-bit step, as the point histograms are, such values fall in the bin below.
TEST(Bins, ValuesOnAnEdgeOfTheDecimalStepCountInTheBinTheyStart)
{
  // Each value is counted twice, once per way of numbering, and has an expected bin line for each.
  // Where both lines agree, the value lands in the same bin either way.
  struct Case
  {
    F32 step;
    F64 value;
    const char* decimal_bin;
    const char* single_bin;
  };
  // As a 32-bit number 0.3 is about 0.300000012, so 3.3 divided by it stays just below 11 and
  // falls in bin 10, [3,3.3). Numbered from the decimal step the same value reaches bin 11,
  // [3.3,3.6).
  const Case cases[] = {
      {0.3f, 330 * 0.01, "  bin [3.3,3.6) has 1\n", "  bin [3,3.3) has 1\n"},
      {0.3f, 90 * 0.01, "  bin [0.9,1.2) has 1\n", "  bin [0.6,0.9) has 1\n"},
      {0.3f, 0.8999999, "  bin [0.6,0.9) has 1\n", "  bin [0.6,0.9) has 1\n"},
      {0.3f, -60 * 0.01, "  bin [-0.6,-0.3) has 1\n", "  bin [-0.6,-0.3) has 1\n"},
      {0.1f, 30 * 0.01, "  bin [0.3,0.4) has 1\n", "  bin [0.3,0.4) has 1\n"},
      {0.01f, 29 * 0.01, "  bin [0.29,0.3) has 1\n", "  bin [0.28,0.29) has 1\n"},
      {0.01f, 0.2899999, "  bin [0.28,0.29) has 1\n", "  bin [0.28,0.29) has 1\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.value);
    LASbin decimal(c.step, -2e37f, 2e37f);
    // The step is passed in double precision and has to be the decimal one: merely widening 0.3f
    // would give 0.300000012 again and with it the lower bin. The numbering is chosen before the
    // first value is added.
    decimal.bin_by_decimal_step(shortest_decimal(c.step), -2e37, 2e37);
    LASbin single(c.step, -2e37f, 2e37f);
    EXPECT_TRUE(decimal.add(c.value));
    EXPECT_TRUE(single.add(c.value));
    // A single value is its own average, printed with six digits. The row with 0.2899999 therefore
    // reads "average 0.29" although its bin is [0.28,0.29), so the expected text is formatted from
    // the value instead of being derived from the bin.
    const std::string average =
        "  average " + printed([&](FILE* f) { fprintf(f, "%g", c.value); }) + " for 1 element(s)\n";
    EXPECT_EQ(report(decimal), c.decimal_bin + average);
    EXPECT_EQ(report(single), c.single_bin + average);
  }

  LASbin averaging(0.01f, -2e37f, 2e37f);
  averaging.bin_by_decimal_step(0.01, -2e37, 2e37);
  EXPECT_TRUE(averaging.add(29 * 0.01, 4.0));
  EXPECT_EQ(report(averaging),
            "  bin [0.29,0.3) average has 4 (of 1)\n"
            "  average 0.29 for 1 element(s)\n");
}

// A decimal step is held in double precision and its bins are labelled with their decimal edges,
// however many digits they take, where single-precision edges print alike.
TEST(Bins, DecimalStepsLabelTheirBinsWithTheirDecimalEdges)
{
  struct Case
  {
    F64 step;
    F64 value;
    const char* report;
  };
  // The steps are small against their values, so six digits would not tell the edges apart:
  // 3.1622785 / 1e-6 is 3162278.5, hence bin 3162278 with edges 3.162278 and 3.162279. For the
  // negative row -7 / 2.5 = -2.8 is rounded down to bin -3, which starts at -7.5.
  const Case cases[] = {
      {1e-6, 3.1622785, "histogram with bin size 1e-06\n  bin [3.162278,3.162279) has 1\n"},
      {1e-7, 0.30000004, "histogram with bin size 1e-07\n  bin [0.3,0.3000001) has 1\n"},
      {2.5, -7.0, "histogram with bin size 2.5\n  bin [-7.5,-5) has 1\n"},
      {0.3, 1e6, "histogram with bin size 0.3\n  bin [999999.9,1000000.2) has 1\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.value);
    LASbin bin(static_cast<F32>(c.step), -2e37f, 2e37f);
    bin.bin_by_decimal_step(c.step, -2e37, 2e37);
    EXPECT_TRUE(bin.add(c.value));
    // An empty name, unlike a null one, still produces the heading, which then begins with the
    // space that would follow the name.
    const std::string text = printed([&](FILE* f) { bin.report(f, "", nullptr); });
    // The cut starts at 1 to skip that space and is shortened by 1 to match, so it ends just
    // before the average line, whose rounded figure says nothing about the edges.
    EXPECT_EQ(text.substr(1, text.find("  average") - 1), c.report);
  }
}

TEST(Bins, GrowBothWaysAndStartAfreshAfterReset)
{
  // The first value fixes bin 0 as the starting point. The next two extend the bins downward and
  // upward, and -999 then falls into the range already opened by -1000. The average is (0 - 1000 +
  // 5000 - 999) / 4 = 750.25.
  LASbin bin(1.0f, -2e37f, 2e37f);
  EXPECT_TRUE(bin.add(I32(0)));
  EXPECT_TRUE(bin.add(I32(-1000)));
  EXPECT_TRUE(bin.add(I32(5000)));
  EXPECT_TRUE(bin.add(I32(-999)));
  EXPECT_EQ(report(bin),
            "  bin -1000 has 1\n"
            "  bin -999 has 1\n"
            "  bin 0 has 1\n"
            "  bin 5000 has 1\n"
            "  average 750.25 for 4 element(s)\n");

  // the next value fixes a new first bin: far beyond the old one's reach, it is still counted
  bin.reset();
  // Neither bins nor an average line are left, and since no name is passed the whole text is
  // empty.
  EXPECT_EQ(report(bin), "");
  // If bin 0 had survived as the first bin, this value would lie 50000000 bins away and be
  // refused, as the limit is 4194304. The following value is one lower and must get a bin of its
  // own; in single precision it would round to 50000000 and both would share one.
  EXPECT_TRUE(bin.add(50000000.0));
  EXPECT_TRUE(bin.add(49999999.0));
  EXPECT_EQ(report(bin),
            "  bin 49999999 has 1\n"
            "  bin 50000000 has 1\n"
            "  average 5e+07 for 2 element(s)\n");
}

TEST(Bins, ValuesThatCannotBeBinnedAreRefusedOnceWithAMessage)
{
  struct Case
  {
    const char* what;
    F32 step;
    std::function<bool(LASbin&)> refused_add;
    const char* message;
  };
  // The refusals have three causes: a value that is not finite, a quotient too large for a 32-bit
  // bin number, and a bin too far from the first one. For the second, 2000000000 / 1e-9 is 2e18,
  // so even an integer value can fail. Some rows use the add with a second value, which has to
  // refuse in the same way.
  const Case cases[] = {
      {"not a number", 1.0f, [](LASbin& b) { return b.add(std::nan("")); },
       "ERROR: cannot bin value nan with bin size 1\n"},
      {"infinite", 1.0f, [](LASbin& b) { return b.add(HUGE_VAL, 1.0); },
       "ERROR: cannot bin value inf with bin size 1\n"},
      {"bin beyond 32 bits", 0.5f, [](LASbin& b) { return b.add(1e30); },
       "ERROR: cannot bin value 1e+30 with bin size 0.5\n"},
      {"integer bin beyond 32 bits", 1e-9f, [](LASbin& b) { return b.add(I32(2000000000)); },
       "ERROR: cannot bin value 2e+09 with bin size 1e-09\n"},
      {"step of 0", 0.0f, [](LASbin& b) { return b.add(I64(1)); }, "ERROR: cannot bin value 1 with bin size 0\n"},
      {"far above the first value", 1.0f, [](LASbin& b) { return b.add(I32(5000000)); },
       "ERROR: value 5e+06 lies 5000000 bins from the first bin 0, more than 4194304\n"},
      {"far below the first value", 1.0f, [](LASbin& b) { return b.add(-5000000.0, 2.0); },
       "ERROR: value -5e+06 lies -5000000 bins from the first bin 0, more than 4194304\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    LASbin bin(c.step, -2e37f, 2e37f);
    // With a step of 0 no value can be binned, so that row does without the first value that the
    // others add.
    const bool step_works = c.step != 0.0f;
    if (step_works)
    {
      // The 0.0 fixes the first bin as 0, which the messages on distance name. Without it, 5000000
      // would itself become the first value and be accepted.
      ASSERT_TRUE(bin.add(0.0));
    }
    // The report taken here is compared again after the refusals: a refused value must leave the
    // counts and the average untouched.
    const std::string before = report(bin);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(c.refused_add(bin));
    // The second refusal returns false as well but prints nothing, so the captured text below
    // holds the message exactly once.
    EXPECT_FALSE(c.refused_add(bin));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(report(bin), before);
    // a reset arms the message again
    bin.reset();
    // The reset also gave up the first bin, so it has to be fixed again before the distance rows
    // can be refused a second time.
    if (step_works)
    {
      ASSERT_TRUE(bin.add(0.0));
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(c.refused_add(bin));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
}

TEST(Histograms, OptionsAreTakenAndBlanked)
{
  // An option of another parser stands between the histogram options and must survive. Only the
  // words that were understood, the option names together with their arguments, become empty
  // strings.
  Arguments args({"-histo", "x", "10", "-keep_class", "2", "-histo_avg", "return_map", "5", "intensity", "-histo",
                  "intensity", "8"});
  LAShistogram histogram;
  EXPECT_FALSE(histogram.in_use);
  ASSERT_TRUE(histogram.parse(args.argc(), args.argv()));
  EXPECT_TRUE(histogram.in_use);
  const std::vector<std::string> left = {"", "", "", "-keep_class", "2", "", "", "", "", "", "", ""};
  for (size_t i = 0; i < left.size(); i++) EXPECT_EQ(args[i], left[i]) << i;

  // "-h" ends the scan and leaves everything for the other parsers
  Arguments help({"-h", "-histo", "x", "10"});
  LAShistogram unused;
  // Ending the scan early counts as success: parse returns true although no histogram was chosen,
  // so callers have to look at in_use to learn whether there is one.
  EXPECT_TRUE(unused.parse(help.argc(), help.argv()));
  EXPECT_FALSE(unused.in_use);
  EXPECT_EQ(help[1], "-histo");
}

TEST(Histograms, UnparseWritesTheOptionsBackInShortestForm)
{
  LAShistogram histogram;
  ASSERT_TRUE(histogram.histo("intensity", 8.0f));
  ASSERT_TRUE(histogram.histo("x", 10.0f));
  char text[LAShistogram::UNPARSE_SIZE];
  // The length leaves out the terminating zero: "-histo x 10 " has 12 characters and "-histo
  // intensity 8 " has 19. The order is that of the kinds, not of the calls, since intensity was
  // chosen first but is written second.
  EXPECT_EQ(histogram.unparse(text), 31);
  EXPECT_STREQ(text, "-histo x 10 -histo intensity 8 ");

  struct Case
  {
    std::vector<std::string> options;
    const char* written;
  };
  // The written form can differ from the typed one: an extended name becomes the plain one,
  // "-histo" is written before "-histo_avg", a step keeps the digits single precision needs
  // (3.3333333), and the return map is written with step 1 whatever was typed.
  const Case cases[] = {
      {{"-histo", "gps_time", "0.1"}, "-histo gps_time 0.1 "},
      {{"-histo", "z", "1e-5"}, "-histo z 1e-05 "},
      {{"-histo", "Z", "100"}, "-histo Z 100 "},
      {{"-histo", "extended_return_number", "2.5"}, "-histo return_number 2.5 "},
      {{"-histo", "wavepacket_location", "3.3333333333"}, "-histo wavepacket_location 3.3333333 "},
      {{"-histo_avg", "scan_angle", "2", "z", "-histo", "y", "0.25"}, "-histo y 0.25 -histo_avg scan_angle 2 z "},
      {{"-histo_avg", "classification", "1", "my_scan_angle"}, "-histo_avg classification 1 scan_angle "},
      {{"-histo_avg", "return_map", "5", "intensity"}, "-histo_avg return_map 1 intensity "},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.written);
    Arguments args(c.options);
    LAShistogram first;
    ASSERT_TRUE(first.parse(args.argc(), args.argv()));
    char written[LAShistogram::UNPARSE_SIZE];
    const I32 length = first.unparse(written);
    EXPECT_STREQ(written, c.written);
    EXPECT_EQ(length, static_cast<I32>(std::string(c.written).size()));

    // the written text parses into the same histograms
    std::vector<std::string> words;
    std::string word;
    for (const char* t = written; *t; t++)
    {
      // A space ends a word, and runs of spaces yield no empty ones. The last word is pushed only
      // because the written text ends with a space.
      if (*t != ' ')
        word += *t;
      else if (!word.empty())
        words.push_back(word), word.clear();
    }
    // The words are copies, so blanking them during this second parse leaves the written text
    // intact for the comparison below.
    Arguments again(words);
    LAShistogram second;
    ASSERT_TRUE(second.parse(again.argc(), again.argv()));
    char rewritten[LAShistogram::UNPARSE_SIZE];
    second.unparse(rewritten);
    EXPECT_STREQ(rewritten, written);
  }
}

TEST(Histograms, BadOptionsAreRefusedWithTheirMessage)
{
  struct Case
  {
    std::vector<std::string> options;
    const char* message;
  };
  // Steps are checked after conversion to 32 bits: 1e39 overflows to infinity and 1e-45 becomes
  // the smallest denormal, printed as 1.4013e-45, and both are refused. A number with trailing
  // characters such as "2x" is not taken as 2. "intensity" works with "-histo" but not as the
  // binned field of "-histo_avg".
  const Case cases[] = {
      {{"-histo", "scan", "2"}, "ERROR: histogram of 'scan' not implemented\n"},
      {{"-histo", "x"}, "ERROR: '-histo' needs 2 arguments: name step\n"},
      {{"-histo_avg", "classification", "1"}, "ERROR: '-histo_avg' needs 3 arguments: name step name_avg\n"},
      {{"-histo_avg", "classification", "1", "gps_time"},
       "ERROR: histogram of 'classification' with 'gps_time' averages not implemented\n"},
      {{"-histo_avg", "intensity", "1", "z"}, "ERROR: histogram of 'intensity' not implemented\n"},
      {{"-histo_avg", "scan_angle_x", "1", "z"}, "ERROR: histogram of 'scan_angle_x' not implemented\n"},
      {{"-histo", "x", "0"}, "ERROR: histogram of 'x' cannot have bin size 0\n"},
      {{"-histo", "x", "step"}, "ERROR: '-histo' needs a number, not 'step'\n"},
      {{"-histo", "x", "2x"}, "ERROR: '-histo' needs a number, not '2x'\n"},
      {{"-histo_avg", "z", "1abc", "intensity"}, "ERROR: '-histo_avg' needs a number, not '1abc'\n"},
      {{"-histo", "x", "-2"}, "ERROR: histogram of 'x' cannot have bin size -2\n"},
      {{"-histo", "x", "nan"}, "ERROR: '-histo' needs a number, not 'nan'\n"},
      {{"-histo", "x", "1e39"}, "ERROR: histogram of 'x' cannot have bin size inf\n"},
      {{"-histo", "x", "1e-45"}, "ERROR: histogram of 'x' cannot have bin size 1.4013e-45\n"},
      {{"-histo_avg", "scan_angle", "0", "z"}, "ERROR: histogram of 'scan_angle' cannot have bin size 0\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.message);
    Arguments args(c.options);
    LAShistogram histogram;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(histogram.parse(args.argc(), args.argv()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    // A refused parse must leave no histogram half chosen.
    EXPECT_FALSE(histogram.in_use);
  }
}

TEST(Histograms, NamesChooseTheirKind)
{
  struct Case
  {
    const char* name;
    const char* title;
  };
  const Case cases[] = {
      {"x", "x coordinate"},
      {"Z", "raw integer Z coordinate"},
      {"scan_angle_rank", "scan angle"},
      {"extended_scan_angle", "extended scan angle"},
      {"extended_return_number", "return_number"},
      {"extended_number_of_returns", "number_of_returns"},
      {"point_source_ID", "point source id"},
      {"user_data", "user data"},
      {"extended_scanner_channel", "scanner channel"},
      {"I", "color I channel"},
      {"3", "attribute 3"},
      {"wavepacket_offset", "wavepacket_offset"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    LAShistogram histogram;
    ASSERT_TRUE(histogram.histo(c.name, 2.0f));
    // A chosen histogram prints its heading even without points, which is enough to recognise the
    // kind the name selected.
    EXPECT_EQ(report(histogram), std::string(c.title) + " histogram with bin size 2\n");
  }
}

TEST(Histograms, PointsAreCountedIntoEveryChosenKind)
{
  LASquantizer quantizer;
  LASpoint legacy;
  ASSERT_TRUE(legacy.init(&quantizer, 1, 28));
  LASpoint extended;
  ASSERT_TRUE(extended.init(&quantizer, 6, 30));

  // No attribute is defined for either point, so "attribute 0" reads 0 for each of them. The step
  // 5 of the return map is replaced by 1, as the expected heading shows.
  Arguments args({"-histo", "intensity", "8", "-histo", "0", "1", "-histo_avg", "return_map", "5", "intensity",
                  "-histo_avg", "scan_angle", "10", "number_of_returns"});
  LAShistogram histogram;
  ASSERT_TRUE(histogram.parse(args.argc(), args.argv()));

  // first of two and first of three returns (return map 1 and 3), scan angle rank 10
  legacy.intensity = 300;
  legacy.number_of_returns = 2;
  legacy.return_number = 1;
  legacy.scan_angle_rank = 10;
  histogram.add(&legacy);
  legacy.number_of_returns = 3;
  histogram.add(&legacy);
  // last of five returns (return map 14) with an extended angle of 6 degrees and 7 returns
  extended.intensity = 50;
  // The two counts differ on purpose: the return map is formed from 5 of 5, while the average of
  // number_of_returns in bin [0,10) shows the extended count of 7.
  extended.number_of_returns = 5;
  extended.return_number = 5;
  extended.extended_scan_angle = 1000;
  extended.extended_number_of_returns = 7;
  histogram.add(&extended);

  // Scan angle 10 came first and fixed bin [10,20), holding (2 + 3) / 2 = 2.5, so [0,10) below it
  // has the other wording. The closing lines average the binned values: (10 + 10 + 6) / 3 =
  // 8.66667 for the angle and (1 + 3 + 14) / 3 = 6 for the return map.
  EXPECT_EQ(report(histogram),
            "intensity histogram with bin size 8\n"
            "  bin [48,56) has 1\n"
            "  bin [296,304) has 2\n"
            "  average intensity 216.667 for 3 element(s)\n"
            "attribute 0 histogram with bin size 1\n"
            "  bin 0 has 3\n"
            "  average attribute 0 0 for 3 element(s)\n"
            "scan_angle histogram of number_of_returns averages with bin size 10\n"
            "  bin [0,10) has average 7 (of 1)\n"
            "  bin [10,20) average has 2.5 (of 2)\n"
            "  average scan_angle 8.66667 for 3 element(s)\n"
            "return map histogram of intensity averages with bin size 1\n"
            "  bin 1 has average 300 (of 1)\n"
            "  bin 3 has average 300 (of 1)\n"
            "  bin 14 has average 50 (of 1)\n"
            "  average return map 6 for 3 element(s)\n");

  // a reset keeps the chosen kinds and forgets the counts
  histogram.reset();
  EXPECT_TRUE(histogram.in_use);
  EXPECT_EQ(report(histogram),
            "intensity histogram with bin size 8\n"
            "attribute 0 histogram with bin size 1\n"
            "scan_angle histogram of number_of_returns averages with bin size 10\n"
            "return map histogram of intensity averages with bin size 1\n");
}
