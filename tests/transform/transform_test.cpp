// The transform as a whole: parsing options, the option text, errors, usage, its filter, the point
// source operation and the reproducible random offsets.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/LASfilter.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/LASquantizer.hpp"
#include "transform/LAStransform.hpp"

namespace {

// A writable argument vector; slot 0 is the program name.
struct Arguments
{
  // The words are taken by value, so a test table can stay const while the parser writes into this
  // object's own copy.
  explicit Arguments(std::vector<std::string> words) : storage(std::move(words))
  {
    // The program name must go in before any pointer is taken. Inserting at the front moves the
    // other strings and may reallocate the vector, which would leave pointers taken earlier
    // dangling.
    storage.insert(storage.begin(), "program");
    // A std::string keeps a terminator behind its characters, so the address of its first
    // character serves as a writable C string, even for an empty word.
    for (std::string& word : storage) pointers.push_back(&word[0]);
  }
  int argc() const { return static_cast<int>(pointers.size()); }
  // This is the vector's own array, with no null pointer after the last word, so it must be passed
  // together with argc().
  char** argv() { return pointers.data(); }
  // Reads through the pointer rather than from storage, up to the first NUL. A word that the
  // parser has blanked therefore reads as "", whether it cut the characters or replaced the
  // pointer.
  std::string at(size_t i) const { return pointers[i]; }

  // Owns the characters that pointers refers to. It must not grow, shrink or be reassigned after
  // construction.
  std::vector<std::string> storage;
  std::vector<char*> pointers;
};

// A fresh point of type 8 with its 38-byte record, the LAS layout that has GPS time, RGB and NIR.
// Tests build a new one wherever a result must not depend on an earlier transform.
struct Fixture
{
  // Declared before the point, which is given its address, so that it is constructed first and
  // destroyed last.
  LASquantizer quantizer;
  LASpoint point;
  // A fatal ASSERT cannot be used in a constructor, so a failed init is recorded here and the test
  // goes on.
  Fixture() { EXPECT_TRUE(point.init(&quantizer, U8(8), U16(38))); }
};

}  // namespace

// Slots used by the transform must come back blank, and foreign words must keep both their text
// and their position, so that the next parser can run over the same argument vector.
TEST(Transform, ParseTakesItsOptionsAndLeavesTheOthers)
{
  Arguments arguments(
      {"-translate_x", "1", "-keep_class", "2", "-set_point_source_ID", "7", "-filtered_transform", "input.las"});
  LAStransform transform;
  ASSERT_TRUE(transform.parse(arguments.argc(), arguments.argv()));
  // Only the translation and the point source count as operations. -filtered_transform sets a
  // state and adds none.
  EXPECT_EQ(transform.get_operation_count(), 2u);
  EXPECT_TRUE(transform.is_filtered());
  // Slots 1 and 2 held -translate_x and its value, slots 5 to 7 the point source option, its value
  // and -filtered_transform. The filter option in slots 3 and 4 is not the transform's, so it
  // stays.
  const std::vector<std::string> left = {"program", "", "", "-keep_class", "2", "", "", "", "input.las"};
  for (size_t i = 0; i < left.size(); i++) EXPECT_EQ(arguments.at(i), left[i]) << "argument " << i;
  // The alias -set_point_source_ID is written under its main name. No -filtered_transform appears
  // although is_filtered() is true, because no filter has been handed over yet; the filtered test
  // below expects it once there is one.
  EXPECT_EQ(transform.unparse(), "-translate_x 1 -set_point_source 7 ");
}

// Help is not an error: parse returns true, keeps the one operation read before -help and leaves
// -help and the words behind it in place.
TEST(Transform, HelpPrintsUsageAndStopsParsing)
{
  Arguments arguments({"-translate_z", "1", "-help", "-translate_z", "2"});
  LAStransform transform;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(transform.parse(arguments.argc(), arguments.argv()));
  const std::string usage = testing::internal::GetCapturedStderr();
  // rfind with position 0 can match only at the start of the text, so this checks a prefix.
  EXPECT_EQ(usage.rfind("Transform coordinates.\n", 0), 0u);
  EXPECT_EQ(transform.get_operation_count(), 1u);
  EXPECT_EQ(arguments.at(3), "-help");
  EXPECT_EQ(arguments.at(4), "-translate_z");
}

// A refused option must fail the parse, print exactly one message and add no operation, while
// operations accepted before it remain.
TEST(Transform, OptionErrorsPrintTheirTextAndFail)
{
  struct Case
  {
    std::vector<std::string> words;
    const char* message;
    // How many operations were complete when the bad option was met. For -translate_x 1 -rotate_xy
    // 1 2 it is 1: the translation is in, the rotation lacks its third value.
    U32 operations_before;
  };
  // Messages are compared whole, down to the line end, so a change of wording in the parser has to
  // be repeated here. Numbers appear as typed, not as converted: 5e2 stays 5e2. The bin size 1e-50
  // is above 0 as a double but becomes 0 as a 32-bit float, and it is refused.
  const Case cases[] = {
      {{"-translate_x"}, "ERROR: '-translate_x' needs 1 argument: offset\n", 0},
      {{"-translate_x", "1", "-rotate_xy", "1", "2"}, "ERROR: '-rotate_xy' needs 3 arguments: angle, x, y\n", 1},
      {{"-translate_raw_xy_at_random", "2"},
       "ERROR: '-translate_raw_xy_at_random' needs 2 arguments: max_raw_offset_x max_raw_offset_y\n",
       0},
      {{"-classify_intensity_between_as", "1", "2"},
       "ERROR: '-classify_intensity_between_as' needs 3 arguments: min_intensity_value max_intensity_value "
       "classification_code\n",
       0},
      {{"-set_classification_now"}, "ERROR: '-set_classification_now' needs 1 argument: classification\n", 0},
      {{"-set_withheld_flag"}, "ERROR: '-set_withheld_flag' need 1 argument: value\n", 0},
      {{"-set_point_source_ID"}, "ERROR: '-set_point_source_ID' need 1 argument: psid\n", 0},
      {{"-scale_rgb", "1", "2"}, "ERROR: '-scale_rgb' needs 3 arguments: scale_R scale_G scale_B\n", 0},
      {{"-set_RGB_of_class", "300", "0", "0", "0"},
       "ERROR: '-set_RGB_of_class' needs class between 0 and 255 but got 300\n",
       0},
      {{"-set_RGB_of_class", "-1", "0", "0", "0"},
       "ERROR: '-set_RGB_of_class' needs class between 0 and 255 but got -1\n",
       0},
      // a value the field cannot hold is refused, not wrapped into it
      {{"-set_user_data", "300"}, "ERROR: '-set_user_data' needs a value between 0 and 255 but got 300\n", 0},
      {{"-change_user_data_from_to", "1", "-1"},
       "ERROR: '-change_user_data_from_to' needs a value between 0 and 255 but got -1\n",
       0},
      {{"-set_point_source", "70000"},
       "ERROR: '-set_point_source' needs a value between 0 and 65535 but got 70000\n",
       0},
      {{"-set_RGB", "0", "65536", "0"}, "ERROR: '-set_RGB' needs a value between 0 and 65535 but got 65536\n", 0},
      {{"-translate_x", "1", "-set_return_number", "8"},
       "ERROR: '-set_return_number' needs a value between 0 and 7 but got 8\n",
       1},
      {{"-set_extended_return_number", "16"},
       "ERROR: '-set_extended_return_number' needs a value between 0 and 15 but got 16\n",
       0},
      {{"-change_number_of_returns_from_to", "9", "1"},
       "ERROR: '-change_number_of_returns_from_to' needs a value between 0 and 7 but got 9\n",
       0},
      // class codes a byte cannot hold, values beyond 32 bits and fractions are refused and named as typed
      {{"-set_classification", "-1"}, "ERROR: '-set_classification' needs a value between 0 and 255 but got -1\n", 0},
      {{"-set_classification", "256"}, "ERROR: '-set_classification' needs a value between 0 and 255 but got 256\n", 0},
      {{"-set_extended_classification", "256"},
       "ERROR: '-set_extended_classification' needs a value between 0 and 255 but got 256\n",
       0},
      {{"-change_extended_classification_from_to", "40", "300"},
       "ERROR: '-change_extended_classification_from_to' needs a value between 0 and 255 but got 300\n",
       0},
      {{"-change_classification_from_to", "256", "2"},
       "ERROR: '-change_classification_from_to' needs a value between 0 and 255 but got 256\n",
       0},
      {{"-classify_intensity_above_as", "200", "265"},
       "ERROR: '-classify_intensity_above_as' needs a value between 0 and 255 but got 265\n",
       0},
      {{"-classify_z_between_as", "1", "2", "2.5"},
       "ERROR: '-classify_z_between_as' needs a value between 0 and 255 but got 2.5\n",
       0},
      {{"-set_user_data", "4294967296"},
       "ERROR: '-set_user_data' needs a value between 0 and 255 but got 4294967296\n",
       0},
      {{"-set_user_data", "1.5"}, "ERROR: '-set_user_data' needs a value between 0 and 255 but got 1.5\n", 0},
      {{"-set_point_source", "nan"}, "ERROR: '-set_point_source' needs a number, not 'nan'\n", 0},
      {{"-set_RGB_of_class", "2.5", "0", "0", "0"},
       "ERROR: '-set_RGB_of_class' needs class between 0 and 255 but got 2.5\n",
       0},
      // flags hold 0 or 1, the scanner channel 0 to 3
      {{"-set_withheld_flag", "2"}, "ERROR: '-set_withheld_flag' needs a value between 0 and 1 but got 2\n", 0},
      {{"-set_withheld_flag", "-1"}, "ERROR: '-set_withheld_flag' needs a value between 0 and 1 but got -1\n", 0},
      {{"-set_overlap_flag", "2"}, "ERROR: '-set_overlap_flag' needs a value between 0 and 1 but got 2\n", 0},
      {{"-set_synthetic_flag", "3"}, "ERROR: '-set_synthetic_flag' needs a value between 0 and 1 but got 3\n", 0},
      {{"-set_keypoint_flag", "1.5"}, "ERROR: '-set_keypoint_flag' needs a value between 0 and 1 but got 1.5\n", 0},
      {{"-set_scanner_channel", "4"}, "ERROR: '-set_scanner_channel' needs a value between 0 and 3 but got 4\n", 0},
      {{"-set_extended_scanner_channel", "258"},
       "ERROR: '-set_extended_scanner_channel' needs a value between 0 and 3 but got 258\n",
       0},
      {{"-bin_Z_into_point_source", "0"}, "ERROR: '-bin_Z_into_point_source' needs bin_size above 0 but got 0\n", 0},
      {{"-bin_abs_scan_angle_into_point_source", "0"},
       "ERROR: '-bin_abs_scan_angle_into_point_source' needs bin_size above 0 but got 0\n",
       0},
      {{"-bin_abs_scan_angle_into_point_source", "-2"},
       "ERROR: '-bin_abs_scan_angle_into_point_source' needs bin_size above 0 but got -2\n",
       0},
      {{"-bin_abs_scan_angle_into_point_source", "1e-50"},
       "ERROR: '-bin_abs_scan_angle_into_point_source' needs bin_size above 0 but got 1e-50\n",
       0},
      // a lower bound above its upper bound, named as typed
      {{"-clamp_intensity", "300", "200"},
       "ERROR: '-clamp_intensity' needs a lower bound not above the upper one but got 300 200\n",
       0},
      // also where both bounds lie beyond the field's range and are held to the same end
      {{"-clamp_intensity", "-5", "-10"},
       "ERROR: '-clamp_intensity' needs a lower bound not above the upper one but got -5 -10\n",
       0},
      {{"-clamp_intensity", "70001", "70000"},
       "ERROR: '-clamp_intensity' needs a lower bound not above the upper one but got 70001 70000\n",
       0},
      {{"-translate_x", "1", "-clamp_z", "5", "-5"},
       "ERROR: '-clamp_z' needs a lower bound not above the upper one but got 5 -5\n",
       1},
      {{"-clamp_raw_z", "800", "5e2"},
       "ERROR: '-clamp_raw_z' needs a lower bound not above the upper one but got 800 5e2\n",
       0},
      {{"-classify_z_between_as", "5", "-5", "3"},
       "ERROR: '-classify_z_between_as' needs a lower bound not above the upper one but got 5 -5\n",
       0},
      {{"-classify_intensity_between_as", "900", "500", "15"},
       "ERROR: '-classify_intensity_between_as' needs a lower bound not above the upper one but got 900 500\n",
       0},
      {{"-bin_abs_scan_angle_into_point_source"},
       "ERROR: '-bin_abs_scan_angle_into_point_source' needs 1 argument: bin_size\n",
       0},
  };
  for (const Case& c : cases)
  {
    Arguments arguments(c.words);
    LAStransform transform;
    // Capturing starts before the parse and ends when the text is fetched. Only one capture can be
    // active at a time, so each pass must fetch its text before the next begins.
    testing::internal::CaptureStderr();
    // Not an ASSERT: leaving here would skip the fetch below, keep stderr captured and drop the
    // remaining cases.
    EXPECT_FALSE(transform.parse(arguments.argc(), arguments.argv()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(transform.get_operation_count(), c.operations_before) << c.message;
  }
}

// Covers words that are not wholly a number, as opposed to numbers out of range. A following
// option such as -remove_noise is not swallowed as a value, and trailing characters spoil a word,
// even the single blank in '3 '. nan is refused, whereas inf is accepted in the next test.
TEST(Transform, ValueThatIsNoNumberEndsTheParse)
{
  struct Case
  {
    std::vector<std::string> words;
    const char* message;
  };
  const Case cases[] = {
      {{"-translate_z", "-remove_noise"}, "ERROR: '-translate_z' needs a number, not '-remove_noise'\n"},
      {{"-rotate_xy", "90", "x", "0"}, "ERROR: '-rotate_xy' needs a number, not 'x'\n"},
      {{"-set_classification", "ground"}, "ERROR: '-set_classification' needs a number, not 'ground'\n"},
      {{"-set_RGB_of_class", "abc", "0", "0", "0"}, "ERROR: '-set_RGB_of_class' needs a number, not 'abc'\n"},
      {{"-bin_Z_into_point_source", "e2"}, "ERROR: '-bin_Z_into_point_source' needs a number, not 'e2'\n"},
      {{"-scale_intensity", ""}, "ERROR: '-scale_intensity' needs a number, not ''\n"},
      {{"-set_intensity", "+"}, "ERROR: '-set_intensity' needs a number, not '+'\n"},
      {{"-set_classification", "2abc"}, "ERROR: '-set_classification' needs a number, not '2abc'\n"},
      {{"-set_user_data", "5abc"}, "ERROR: '-set_user_data' needs a number, not '5abc'\n"},
      {{"-translate_x", "nan"}, "ERROR: '-translate_x' needs a number, not 'nan'\n"},
      {{"-translate_raw_z", "3 "}, "ERROR: '-translate_raw_z' needs a number, not '3 '\n"},
  };
  for (const Case& c : cases)
  {
    // An argument vector is needed here: an empty word or one ending in a blank could not be
    // passed through the single-text form of parse, which splits at blanks.
    Arguments arguments(c.words);
    LAStransform transform;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(transform.parse(arguments.argc(), arguments.argv()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(transform.get_operation_count(), 0u) << c.message;
  }
}

// negative numbers, exponents and hexadecimal numbers read as numbers, for integers too, which are
// truncated toward zero; equal bounds are a range of one value
TEST(Transform, NumbersReadAsNumbersForRealsAndIntegersAlike)
{
  // One option text and what unparse must give for it. Each option written ends in a blank, the
  // last one too.
  struct Case
  {
    const char* options;
    const char* text;
  };
  // The conversion is seen through unparse: 0x10 gives 16, 2e1 gives 20, and the raw step -2.7 is
  // cut to -2, not rounded to -3. In the equal-bounds case 1e2 and 0x64 are both 100, which passes
  // the check that refuses a lower bound above the upper one.
  const Case cases[] = {
      {"-translate_z -2.5e1", "-translate_z -25 "},
      {"-set_classification 7.0", "-set_classification 7 "},
      {"-set_user_data 0x10", "-set_user_data 16 "},
      {"-set_classification 2e1", "-set_classification 20 "},
      {"-translate_raw_z -3", "-translate_raw_z -3 "},
      {"-scale_intensity 1E-1", "-scale_intensity 0.1 "},
      {"-translate_x inf", "-translate_x inf "},
      {"-translate_raw_z 1e1", "-translate_raw_z 10 "},
      {"-translate_raw_z -2.7", "-translate_raw_z -2 "},
      {"-clamp_intensity 1e2 0x64", "-clamp_intensity 100 100 "},
      {"-clamp_z -5 5", "-clamp_z -5 5 "},
  };
  for (const Case& c : cases)
  {
    // Names the case in any failure below, including the ASSERT, which has no message of its own.
    SCOPED_TRACE(c.options);
    // parse takes writable text, so it gets a copy instead of the literal.
    std::string text = c.options;
    LAStransform transform;
    ASSERT_TRUE(transform.parse(&text[0]));
    EXPECT_EQ(transform.unparse(), c.text);
  }
}

// Leading, repeated and trailing blanks must yield no extra words, and the number of words must
// not be held to a small fixed limit: the text has 204 of them.
TEST(Transform, SingleTextTakesAnyNumberOfBlankSeparatedWords)
{
  Fixture f;
  std::string text = "  -translate_raw_z 1   -translate_raw_z 2  ";
  for (int i = 0; i < 100; i++) text += "-translate_raw_z 1 ";
  LAStransform transform;
  ASSERT_TRUE(transform.parse(&text[0]));
  // The two options of the initial text plus the 100 appended.
  EXPECT_EQ(transform.get_operation_count(), 102u);
  transform.transform(&f.point);
  // The point starts at Z 0, and the steps add up: 1 + 2 + 100 times 1 gives 103.
  EXPECT_EQ(f.point.Z, 103);

  // a tab does not separate words: the option is not recognised
  std::string tabbed = "-translate_raw_z\t1";
  // The option, the tab and the 1 form one unknown word. As with foreign options elsewhere, that
  // is no error: parse succeeds and adds nothing.
  LAStransform untouched;
  ASSERT_TRUE(untouched.parse(&tabbed[0]));
  EXPECT_EQ(untouched.get_operation_count(), 0u);
}

// The text must give back the stored value, which may differ from the typed one through precision,
// clamping, truncation or an alias.
TEST(Transform, UnparseWritesRealsInTheShortestTextThatReadsBack)
{
  struct Case
  {
    const char* options;
    const char* text;
  };
  // Intensity scales have float precision, so 0.333333333 comes back as 0.33333334, the shortest
  // text for that float, while a translation keeps all 17 digits of a double. The intensity bounds
  // -5 and 70000 are held to 0 and 65535, and 12.9 is cut to 12.
  const Case cases[] = {
      {"", ""},
      {"-translate_x 0.123456789", "-translate_x 0.123456789 "},
      {"-translate_x 0.1", "-translate_x 0.1 "},
      {"-translate_x 0.33333333333333331", "-translate_x 0.33333333333333331 "},
      {"-translate_x 1e300", "-translate_x 1e+300 "},
      {"-scale_intensity 0.1", "-scale_intensity 0.1 "},
      {"-scale_intensity 0.333333333", "-scale_intensity 0.33333334 "},
      {"-clamp_intensity -5 70000", "-clamp_intensity 0 65535 "},
      {"-set_intensity 12.9", "-set_intensity 12 "},
      {"-set_withheld_flag 1.0", "-set_withheld_flag 1 "},
      {"-set_extended_overlap_flag 1 -scale_rgb_up", "-set_overlap_flag 1 -scale_RGB_up "},
      {"-translate_raw_x 7.9", "-translate_raw_x 7 "},
      // raw steps are taken as typed, beyond the 32-bit range too
      {"-translate_raw_x 99999999999", "-translate_raw_x 99999999999 "},
      {"-translate_raw_xyz 3e9 -3e9 1", "-translate_raw_xyz 3000000000 -3000000000 1 "},
  };
  for (const Case& c : cases)
  {
    std::string text = c.options;
    LAStransform transform;
    ASSERT_TRUE(transform.parse(&text[0]));
    EXPECT_EQ(transform.unparse(), c.text) << c.options;
  }
}

// Setting the point source repeatedly must not pile up operations.
TEST(Transform, SetPointSourceReplacesTheFirstOrAppends)
{
  std::string text = "-translate_x 1 -set_point_source 3 -translate_y 1 -set_point_source 4";
  LAStransform transform;
  ASSERT_TRUE(transform.parse(&text[0]));
  // The first call turns the 3 into 9 and the second turns that 9 into 10. The later
  // -set_point_source 4 and the order of the operations stay as they were.
  transform.setPointSource(9);
  transform.setPointSource(10);
  EXPECT_EQ(transform.unparse(), "-translate_x 1 -set_point_source 10 -translate_y 1 -set_point_source 4 ");

  // With no operation to replace, one has to be added; two calls still leave a single one, holding
  // the last value.
  LAStransform empty;
  empty.setPointSource(0);
  empty.setPointSource(12);
  EXPECT_EQ(empty.unparse(), "-set_point_source 12 ");
  Fixture f;
  empty.transform(&f.point);
  EXPECT_EQ(f.point.point_source_ID, 12);
}

TEST(Transform, FilteredTransformChangesOnlyThePointsTheFilterKeeps)
{
  // the read opener's order: the filter takes its options, the transform its own, then the
  // transform is handed the filter
  Arguments arguments({"-keep_class", "2", "-filtered_transform", "-set_classification", "9"});
  // A raw pointer from new is handed to setFilter further down, and this test does not delete it
  // afterwards.
  LASfilter* filter = new LASfilter;
  // The filter takes -keep_class 2 out of the shared arguments and leaves the transform's words
  // for the parse that follows.
  ASSERT_TRUE(filter->parse(arguments.argc(), arguments.argv()));
  LAStransform transform;
  ASSERT_TRUE(transform.parse(arguments.argc(), arguments.argv()));
  ASSERT_TRUE(transform.is_filtered());
  transform.setFilter(filter);

  // its text rebuilds the same selection, as a layer file does: the transform and the filter each
  // parse their options from the one text
  std::string written = transform.unparse();
  // Searched for rather than compared whole, because the text also carries the filter's own
  // options.
  EXPECT_NE(written.find("-filtered_transform -set_classification 9 "), std::string::npos) << written;
  // Each parse gets its own copy, since it may alter the text it reads and the other parser needs
  // it complete.
  std::string for_transform = written;
  std::string for_filter = written;
  LAStransform rebuilt;
  ASSERT_TRUE(rebuilt.parse(&for_transform[0]));
  // The rebuilt transform gets a filter object of its own instead of sharing the first one.
  LASfilter* rebuilt_filter = new LASfilter;
  ASSERT_TRUE(rebuilt_filter->parse(&for_filter[0]));
  rebuilt.setFilter(rebuilt_filter);

  // The original and the one rebuilt from text must behave alike: class 2 becomes 9, classes 1 and
  // 3 stay.
  for (LAStransform* t : {&transform, &rebuilt})
  {
    for (U8 c : {U8(1), U8(2), U8(3)})
    {
      Fixture f;
      // Both class fields are set to the same code, because a point of this type has a legacy and
      // an extended classification and the filter must see the same class in either.
      f.point.classification = c;
      f.point.extended_classification = c;
      t->transform(&f.point);
      // The cast makes the message show a number; a U8 would be printed as a character.
      EXPECT_EQ(f.point.classification, c == 2 ? 9 : c) << "class " << int(c);
    }
  }

  // Taking the filter away also ends the filtered state and removes its words from the text, while
  // the operation itself stays.
  transform.setFilter(nullptr);
  EXPECT_FALSE(transform.is_filtered());
  EXPECT_EQ(transform.unparse(), "-set_classification 9 ");
}

// Recomputes the offsets independently and compares them point by point, so a change of the
// generator, its shifts or its starting seed shows up here.
TEST(Transform, RandomOffsetsFollowTheGeneratorAndRepeatAfterReset)
{
  // max 300 in y: the offsets of (r >> 6) lie between -300 and 511 - 300
  std::string text = "-translate_raw_xy_at_random 2 300";
  LAStransform transform;
  ASSERT_TRUE(transform.parse(&text[0]));

  // the generator reseeded with its own last draw before every point, starting from 0
  std::vector<std::pair<I32, I32>> expected;
  // Unsigned on purpose: the product below can exceed 32 bits and must wrap, which is defined only
  // for unsigned numbers.
  U32 seed = 0;
  for (int i = 0; i < 50; i++)
  {
    // Each draw is 15 bits, 0 to 32767, and is itself the next seed. From 0 the first is 2531011
    // >> 16 = 38, and from 38 the next is 162.
    seed = ((seed * 214013u + 2531011u) >> 16) & 0x7FFF;
    // The moduli are 2 * max + 1, here 5 and 601, and subtracting max centres the range on 0. Draw
    // 38 gives 4 - 2 = 2 and 0 - 300 = -300; draw 162 gives -2 and -298. The casts come before the
    // subtraction, which would wrap in unsigned arithmetic.
    expected.emplace_back(I32((seed >> 3) % 5) - 2, I32((seed >> 6) % 601) - 300);
  }
  // The second pass matches the same list only if reset() puts the generator back to its start.
  for (int pass = 0; pass < 2; pass++)
  {
    for (const auto& offset : expected)
    {
      // A new point starts at X 0 and Y 0, so its coordinates afterwards are the offsets
      // themselves. The transform lives outside the loop and carries the generator from point to
      // point.
      Fixture f;
      transform.transform(&f.point);
      EXPECT_EQ(f.point.X, offset.first);
      EXPECT_EQ(f.point.Y, offset.second);
      EXPECT_GE(f.point.X, -2);
      EXPECT_LE(f.point.X, 2);
      EXPECT_GE(f.point.Y, -300);
      // 15 bits shifted right by 6 leave at most 511, below the modulus 601, so y never gets past
      // 511 - 300 = 211 although its maximum is given as 300.
      EXPECT_LE(f.point.Y, 211);
    }
    transform.reset();
  }
}

// Pins the order of the sections and the exact text at the start and the end; the lines between
// are checked only in samples.
TEST(Transform, UsageListsTheTwelveHeadingsInOrder)
{
  LAStransform transform;
  testing::internal::CaptureStderr();
  transform.usage();
  const std::string usage = testing::internal::GetCapturedStderr();
  const char* const headings[] = {
      "Transform coordinates.\n",
      "Transform raw xyz integers.\n",
      "Transform intensity.\n",
      "Transform scan_angle.\n",
      "Change the return number or return count of points.\n",
      "Modify the classification.\n",
      "Change the flags.\n",
      "Modify the extended scanner channel.\n",
      "Modify the user data.\n",
      "Modify the point source ID.\n",
      "Transform gps_time.\n",
      "Transform RGB/NIR colors.\n",
  };
  size_t position = 0;
  for (const char* heading : headings)
  {
    const size_t found = usage.find(heading, position);
    ASSERT_NE(found, std::string::npos) << heading;
    // The next search starts behind this heading, so a heading that occurs only earlier in the
    // text is not found and the order is checked too.
    position = found + 1;
  }
  EXPECT_EQ(usage.rfind("Transform coordinates.\n  -translate_x -2.5\n  -scale_z 0.3048\n", 0), 0u);
  // a line shared by several operations is printed once; aliases and unlisted options have none
  const std::string shared = "  -switch_x_y -switch_x_z -switch_y_z\n";
  EXPECT_NE(usage.find(shared), std::string::npos);
  // The first and the last occurrence are the same one, so the line is there exactly once.
  EXPECT_EQ(usage.find(shared), usage.rfind(shared));
  EXPECT_NE(usage.find("  -classify_intensity_below_as 30 11 \n"), std::string::npos);
  // The search is case-sensitive: it rules out the lower-case alias and says nothing about
  // scale_RGB.
  EXPECT_EQ(usage.find("scale_rgb"), std::string::npos);
  EXPECT_EQ(usage.find("flip_waveform_direction"), std::string::npos);
  // The leading line break makes sure that this is a whole line and not the tail of a longer one.
  const std::string last = "\n  -copy_B_into_NIR -copy_B_into_intensity\n";
  // Fatal, because with a shorter text the unsigned difference below would wrap and substr would
  // throw.
  ASSERT_GT(usage.size(), last.size());
  EXPECT_EQ(usage.substr(usage.size() - last.size()), last);
}
