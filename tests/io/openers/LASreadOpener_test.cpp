// The read opener's options: error texts, consumed and untouched arguments, the settings they make,
// the filter and transform it keeps, input names from "-i", list files and wildcards, format codes by
// name, and the option text written back for another run.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "filter/LASfilter.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "tests/support/command_line.hpp"
#include "tests/support/scratch_directory.hpp"
#include "transform/LAStransform.hpp"

namespace {

// Splits an option text into words the way a command line does: blanks separate words, double
// quotes keep blanks inside a word.
std::vector<std::string> split_command(const std::string& text)
{
  std::vector<std::string> words;
  std::string word;
  // Kept apart from the word's length so that a pair of quotes with nothing between them still
  // yields an empty word, while a run of blanks yields none.
  bool in_word = false;
  bool quoted = false;
  for (char c : text)
  {
    if (c == '"')
    {
      // The quote only switches the state and is not copied, so -temp_files "my temp/base" gives
      // two words, the second one my temp/base with its blank and without quotes.
      quoted = !quoted;
      in_word = true;
    }
    else if (c == ' ' && !quoted)
    {
      // A second blank in a row finds in_word already false and adds nothing. A text that ends in
      // a blank, as the option texts compared below do, has its last word closed here.
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    }
    else
    {
      word += c;
      in_word = true;
    }
  }
  // Closes a last word that no blank follows; without this step "a b" would give only "a".
  if (in_word) words.push_back(word);
  return words;
}

// writes the content as a file of the directory and gives the file's path
std::string write_text(const ScratchDirectory& dir, const std::string& name, const std::string& content = "")
{
  const std::string full = dir.file(name);
  // The stream is a temporary, so it is flushed and closed at the end of this statement and a
  // reader that opens the returned path finds the whole content. Binary mode keeps "\r\n" and lone
  // "\n" just as the test wrote them.
  std::ofstream(full, std::ios::binary) << content;
  return full;
}

// Copies the names into strings, so that a whole list can be compared by value and in order with
// one check.
std::vector<std::string> listed_names(const LASreadOpener& opener)
{
  std::vector<std::string> names;
  for (U32 i = 0; i < opener.get_file_name_number(); i++) names.push_back(opener.get_file_name(i));
  return names;
}

}  // namespace

// Each case must make parse return false and print one message and nothing else, because the
// captured text is compared as a whole. A stray warning before or after the error would fail the
// case too.
TEST(ReadOpenerOptions, MissingArgumentsPrintTheExactTextAndFail)
{
  struct Case
  {
    std::vector<std::string> arguments;
    const char* message;
  };
  // The rows are of several kinds: too few words after an option, an unknown word that begins with
  // "-inside", and settings that are wrong only in combination, such as neighbours without
  // "-buffered" or with two inputs. The list files that cannot be read end their message with the
  // system's own error text, so those rows depend on its wording.
  const Case cases[] = {
      {{"-i"}, "ERROR: '-i' needs at least 1 argument: file_name or wild_card\n"},
      {{"-inside_tile", "1", "2"}, "ERROR: '-inside_tile' needs 3 arguments: ll_x, ll_y, size\n"},
      {{"-inside_circle", "1", "2"}, "ERROR: '-inside_circle' needs 3 arguments: center_x, center_y, radius\n"},
      {{"-inside", "1", "2", "3"}, "ERROR: '-inside' needs 4 arguments: min_x, min_y, max_x, max_y\n"},
      {{"-inside_rectangle", "1"}, "ERROR: '-inside_rectangle' needs 4 arguments: min_x, min_y, max_x, max_y\n"},
      {{"-inside_polygon", "1", "2"}, "ERROR: unknown '-inside' option '-inside_polygon'\n"},
      {{"-lof"}, "ERROR: '-lof' needs 1 argument: list_of_files\n"},
      {{"-rescale", "0.01", "0.01"}, "ERROR: '-rescale' needs 3 arguments: rescale_x rescale_y rescale_z\n"},
      {{"-rescale_xy", "0.01"}, "ERROR: '-rescale_xy' needs 2 argument: rescale_x rescale_y\n"},
      {{"-rescale_z"}, "ERROR: '-rescale_z' needs 1 argument: scale\n"},
      {{"-reoffset", "1", "2"}, "ERROR: '-reoffset' needs 3 arguments: reoffset_x, reoffset_y, reoffset_z\n"},
      {{"-itranslate_intensity"}, "ERROR: '-itranslate_intensity' needs 1 argument: offset\n"},
      {{"-iscale_intensity"}, "ERROR: '-iscale_intensity' needs 1 argument: scale\n"},
      {{"-itranslate_scan_angle"}, "ERROR: '-itranslate_scan_angle' needs 1 argument: offset\n"},
      {{"-iscale_scan_angle"}, "ERROR: '-iscale_scan_angle' needs 1 argument: scale\n"},
      {{"-iadd_extra", "6", "name"}, "ERROR: '-iadd_extra' needs 3 arguments: data_type name description\n"},
      {{"-iadd_attribute"}, "ERROR: '-iadd_attribute' needs 3 arguments: data_type name description\n"},
      {{"-iparse"}, "ERROR: '-iparse' needs 1 argument: string\n"},
      {{"-iskip"}, "ERROR: '-iskip' needs 1 argument: number_of_lines\n"},
      {{"-buffered"}, "ERROR: '-buffered' needs 1 argument: size\n"},
      {{"-temp_files"}, "ERROR: '-temp_files' needs 1 argument: base name\n"},
      {{"-neighbors"}, "ERROR: '-neighbors' needs at least 1 argument: file_name or wild_card\n"},
      {{"-neighbors_lof"}, "ERROR: '-neighbors_lof' needs at least 1 argument: file_name\n"},
      {{"-io_ibuffer"}, "ERROR: '-io_ibuffer' needs 1 argument: size\n"},
      {{"-neighbors", "n.las"}, "ERROR: neighbors only make sense when used with '-buffered 50' or similar\n"},
      {{"-i", "a.las", "b.las", "-neighbors", "n.las", "-buffered", "10"},
       "ERROR: neighbors only supported for one buffered input file, not for 2\n"},
      {{"-lof", "/nonexistent/list.txt"},
       "ERROR: cannot load list of files '/nonexistent/list.txt': No such file or directory\n"},
      {{"-neighbors_lof", "/nonexistent/n.txt"},
       "ERROR: cannot open '/nonexistent/n.txt': No such file or directory\n"},
      {{"-lof", "/"}, "ERROR: cannot load list of files '/': Is a directory\n"},
      // a pattern that leaves no input says so instead of a WARNING
      {{"-i", "/nonexistent/*.xyz"}, "ERROR: no file matches '/nonexistent/*.xyz'\n"},
  };
  for (const Case& c : cases)
  {
    // A new opener for each case keeps names and settings of an earlier row from changing the
    // outcome of the next.
    LASreadOpener opener;
    Arguments arguments(c.arguments);
    testing::internal::CaptureStderr();
    // EXPECT and not ASSERT, since leaving the test here would skip GetCapturedStderr and leave
    // the capture open. GoogleTest allows one capture of stderr at a time.
    EXPECT_FALSE(opener.parse(arguments.argc(), arguments.argv())) << c.arguments[0];
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
}

// Here the options have enough words, but one of them cannot be used as a value. Three refusals
// are told apart by their text: not a number, a number that is not finite, and a scale factor that
// is not positive.
TEST(ReadOpenerOptions, ValueThatIsNoNumberEndsTheParse)
{
  struct Case
  {
    std::vector<std::string> arguments;
    const char* message;
  };
  // The numbers after the description fill scale, offset, pre-scale, pre-offset and no-data in
  // that order. In "1 2 3 4 .5.5" the first four are taken and ".5.5" stands in the no-data place,
  // where it is refused. "2019_tile.txt" begins like a number and is refused as well, with a hint
  // on how to name such a file.
  const Case cases[] = {
      {{"-inside_tile", "1", "2", "-i"}, "ERROR: '-inside_tile' needs a number, not '-i'\n"},
      {{"-inside_circle", "x", "2", "3"}, "ERROR: '-inside_circle' needs a number, not 'x'\n"},
      {{"-inside_rectangle", "1", "2", "3", ""}, "ERROR: '-inside_rectangle' needs a number, not ''\n"},
      {{"-rescale", "0.01", "0.01", "mm"}, "ERROR: '-rescale' needs a number, not 'mm'\n"},
      {{"-rescale_z", "-o"}, "ERROR: '-rescale_z' needs a number, not '-o'\n"},
      {{"-reoffset", "a", "b", "c"}, "ERROR: '-reoffset' needs a number, not 'a'\n"},
      {{"-itranslate_intensity", "up"}, "ERROR: '-itranslate_intensity' needs a number, not 'up'\n"},
      {{"-iscale_scan_angle", "-"}, "ERROR: '-iscale_scan_angle' needs a number, not '-'\n"},
      {{"-iadd_extra", "float", "name", "description"}, "ERROR: '-iadd_extra' needs a number, not 'float'\n"},
      {{"-iskip", "-merged"}, "ERROR: '-iskip' needs a number, not '-merged'\n"},
      {{"-buffered", "e"}, "ERROR: '-buffered' needs a number, not 'e'\n"},
      {{"-io_ibuffer", "big"}, "ERROR: '-io_ibuffer' needs a number, not 'big'\n"},
      {{"-rescale_z", "0.01abc"}, "ERROR: '-rescale_z' needs a number, not '0.01abc'\n"},
      {{"-inside", "1", "2", "3", "nan"}, "ERROR: '-inside' needs a number, not 'nan'\n"},
      {{"-iskip", "2x"}, "ERROR: '-iskip' needs a number, not '2x'\n"},
      {{"-iadd_extra", "6abc", "h", "d"}, "ERROR: '-iadd_extra' needs a number, not '6abc'\n"},
      // a scale, offset, pre-scale or pre-offset of a text attribute must also be finite
      {{"-iadd_extra", "6", "h", "d", "inf"}, "ERROR: '-iadd_extra' needs a finite number, not 'inf'\n"},
      {{"-iadd_attribute", "6", "h", "d", "1", "-inf"}, "ERROR: '-iadd_attribute' needs a finite number, not '-inf'\n"},
      {{"-iadd_extra", "6", "h", "d", "1", "0", "INF"}, "ERROR: '-iadd_extra' needs a finite number, not 'INF'\n"},
      {{"-iadd_extra", "6", "h", "d", "1", "0", "1", "1e999"},
       "ERROR: '-iadd_extra' needs a finite number, not '1e999'\n"},
      // in the place of an optional number, a word that looks like a number but is none is refused,
      // not taken as an input name
      {{"-iadd_attribute", "6", "a", "d", "1", "nan"}, "ERROR: '-iadd_attribute' needs a number, not 'nan'\n"},
      {{"-iadd_extra", "6", "a", "d", "2", "5abc"}, "ERROR: '-iadd_extra' needs a number, not '5abc'\n"},
      {{"-iadd_extra", "6", "a", "d", "0.5", "2019_tile.txt"},
       "ERROR: '-iadd_extra' needs a number, not '2019_tile.txt'. to name a file, write '-i 2019_tile.txt' or "
       "'./2019_tile.txt'\n"},
      {{"-iadd_extra", "6", "a", "d", "-NaN"}, "ERROR: '-iadd_extra' needs a number, not '-NaN'\n"},
      {{"-iadd_extra", "6", "a", "d", "1", "2", "3", "4", ".5.5"}, "ERROR: '-iadd_extra' needs a number, not '.5.5'\n"},
      // a scale factor of the rescale options is a positive finite number (or 0, which keeps its axis)
      {{"-rescale", "-0.01", "0.01", "0.01"}, "ERROR: '-rescale' needs a positive scale factor, not '-0.01'\n"},
      {{"-rescale_xy", "0.01", "inf"}, "ERROR: '-rescale_xy' needs a positive scale factor, not 'inf'\n"},
      {{"-rescale_z", "-1e-3"}, "ERROR: '-rescale_z' needs a positive scale factor, not '-1e-3'\n"},
  };
  for (const Case& c : cases)
  {
    // Several rows share an option, so the trace carries the expected message to show which row
    // failed.
    SCOPED_TRACE(c.message);
    LASreadOpener opener;
    Arguments arguments(c.arguments);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(opener.parse(arguments.argc(), arguments.argv()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    // A bad number after the data type, name and description must not leave a half-read attribute
    // in the list. For rows without "-iadd_extra" or "-iadd_attribute" the list is empty anyway.
    EXPECT_TRUE(opener.get_attributes().empty());
  }
}

// negative numbers, exponents and hexadecimal numbers read as numbers, for integers too, which are
// truncated toward zero
TEST(ReadOpenerOptions, NumbersReadAsNumbersForRealsAndIntegersAlike)
{
  LASreadOpener opener;
  // The words cover the accepted forms: "-5" is a value although it begins with a dash, "2.9" is
  // cut to 2 for the line count, "0x1000" is 4096, "-2E1" is -20 and "6.0" serves as data type 6.
  Arguments arguments({"-inside_tile", "-5", "1e2", "100.0", "-rescale_z", "1e-2", "-iskip", "2.9", "-io_ibuffer",
                       "0x1000", "-iscale_intensity", "-2E1", "-iadd_extra", "6.0", "h", "d", "5"});
  ASSERT_TRUE(opener.parse(arguments.argc(), arguments.argv()));
  EXPECT_EQ(arguments.untouched(), "");
  // The text holds the values and not the words that were given, so "1e2" comes back as 100 and
  // "0x1000" as 4096. The skip count, the intensity scale and the extra attribute do not appear in
  // it, which is why they are checked through their getters.
  EXPECT_EQ(opener.unparse(), "-inside_tile -5 100 100 -rescale_z 0.01 -io_ibuffer 4096 ");
  EXPECT_EQ(opener.get_skip_lines(), 2);
  EXPECT_EQ(opener.get_io_ibuffer_size(), 4096);
  EXPECT_FLOAT_EQ(opener.get_scale_intensity(), -20.0f);
  ASSERT_EQ(opener.get_attributes().size(), 1u);
  EXPECT_EQ(opener.get_attributes()[0].data_type, 6);
  EXPECT_EQ(opener.get_attributes()[0].scale, 5.0);
}

// The caller hands the same argument array to several parsers, so an opener may blank only the
// words it has used. The words left over are what the next parser will see.
TEST(ReadOpenerOptions, ConsumedArgumentsAreBlankedAndOthersLeftAlone)
{
  LASreadOpener opener;
  // "-cores" ends the list of names after "-i", so "4" does not become an input. "-keep_first" and
  // "-set_user_data 9" are consumed as well, the first as a filter criterion and the second as a
  // transform operation.
  Arguments arguments({"-i", "a.las", "-cores", "4", "-keep_first", "-merged", "-iadd_extra", "6", "name",
                       "description", "0", "5", "-olas", "-set_user_data", "9"});
  ASSERT_TRUE(opener.parse(arguments.argc(), arguments.argv()));
  // "-cores 4" and "-olas" belong to other parsers; the zero scale of "-iadd_extra" does not count,
  // so neither it nor the number after it is taken
  EXPECT_EQ(arguments.untouched(), "-cores 4 0 5 -olas ");
  EXPECT_EQ(listed_names(opener), std::vector<std::string>({"a.las"}));
  EXPECT_TRUE(opener.is_merged());
  ASSERT_NE(opener.get_filter(), nullptr);
  EXPECT_EQ(opener.get_filter()->get_criteria_count(), 1u);
  ASSERT_NE(opener.get_transform(), nullptr);
  EXPECT_EQ(opener.get_transform()->get_operation_count(), 1u);
}

// All these options go through one parse, so an option that takes one word too many or too few
// would shift the ones behind it. Values such as "-3" and the last "-5" must be read as numbers
// and not as the next option.
TEST(ReadOpenerOptions, SettingsTakeTheirValues)
{
  LASreadOpener opener;
  Arguments arguments({"-comma_not_point",
                       "-stdin",
                       "-auto_reoffset",
                       "-apply_file_source_ID",
                       "-itranslate_intensity",
                       "1024",
                       "-iscale_intensity",
                       "0.5",
                       "-itranslate_scan_angle",
                       "-3",
                       "-iscale_scan_angle",
                       "2.5",
                       "-iparse",
                       "xyzti",
                       "-iskip",
                       "2",
                       "-buffered",
                       "25.5",
                       "-temp_files",
                       "tmp/base",
                       "-pipe_on",
                       "-populate",
                       "-io_ibuffer",
                       "4096",
                       "-ipts",
                       "-inside_tile",
                       "630000.5",
                       "4834000",
                       "1000",
                       "-inside_circle",
                       "1",
                       "2",
                       "3",
                       "-inside",
                       "10",
                       "20",
                       "30",
                       "40",
                       "-rescale",
                       "0.01",
                       "0.02",
                       "0.001",
                       "-reoffset",
                       "600000",
                       "4000000",
                       "-5"});
  ASSERT_TRUE(opener.parse(arguments.argc(), arguments.argv()));
  EXPECT_EQ(arguments.untouched(), "");
  EXPECT_TRUE(opener.get_comma_not_point());
  EXPECT_TRUE(opener.get_use_stdin());
  // The opener is active although the arguments hold no file name.
  EXPECT_TRUE(opener.active());
  EXPECT_TRUE(opener.is_piped());
  EXPECT_TRUE(opener.get_auto_reoffset());
  EXPECT_TRUE(opener.get_apply_file_source_ID());
  EXPECT_FLOAT_EQ(opener.get_translate_intensity(), 1024.0f);
  EXPECT_FLOAT_EQ(opener.get_scale_intensity(), 0.5f);
  EXPECT_FLOAT_EQ(opener.get_translate_scan_angle(), -3.0f);
  EXPECT_FLOAT_EQ(opener.get_scale_scan_angle(), 2.5f);
  EXPECT_STREQ(opener.get_parse_string(), "xyzti");
  EXPECT_EQ(opener.get_skip_lines(), 2);
  EXPECT_FLOAT_EQ(opener.get_buffer_size(), 25.5f);
  EXPECT_FALSE(opener.is_buffered());  // one input, no neighbours
  EXPECT_STREQ(opener.get_temp_file_base(), "tmp/base");
  EXPECT_TRUE(opener.get_pipe_on());
  EXPECT_TRUE(opener.is_header_populated());
  EXPECT_EQ(opener.get_io_ibuffer_size(), 4096);
  // True although "-itxt" is not among the arguments. get_iptx() stays false until the second
  // parse below.
  EXPECT_TRUE(opener.get_itxt());
  EXPECT_TRUE(opener.get_ipts());
  EXPECT_FALSE(opener.get_iptx());
  EXPECT_TRUE(opener.is_inside());
  // Tile, circle and rectangle were given together, and each getter still returns its own values.
  // Only the written-back text settles on one of them, as the unparse test shows.
  ASSERT_NE(opener.get_inside_tile(), nullptr);
  // An exact comparison works here because 630000.5 has an exact single-precision form; floats of
  // that size lie 1/16 apart.
  EXPECT_EQ(opener.get_inside_tile()[0], 630000.5f);
  EXPECT_EQ(opener.get_inside_tile()[2], 1000.0f);
  ASSERT_NE(opener.get_inside_circle(), nullptr);
  EXPECT_EQ(opener.get_inside_circle()[2], 3.0);
  ASSERT_NE(opener.get_inside_rectangle(), nullptr);
  EXPECT_EQ(opener.get_inside_rectangle()[3], 40.0);
  ASSERT_NE(opener.get_scale_factor(), nullptr);
  EXPECT_EQ(opener.get_scale_factor()[1], 0.02);
  ASSERT_NE(opener.get_offset(), nullptr);
  EXPECT_EQ(opener.get_offset()[2], -5.0);
  // "-apply_file_source_ID" needs the point-source operation, set per file when it is opened
  ASSERT_NE(opener.get_transform(), nullptr);
  EXPECT_EQ(opener.get_transform()->get_operation_count(), 1u);

  // The same opener parses again: "-do_not_populate" must turn off the header setting that
  // "-populate" turned on in the first parse.
  Arguments more({"-do_not_populate", "-iptx"});
  ASSERT_TRUE(opener.parse(more.argc(), more.argv()));
  EXPECT_FALSE(opener.is_header_populated());
  EXPECT_TRUE(opener.get_iptx());
}

// Up to five optional numbers may follow the description. The test fixes which place each one
// fills, what a place holds when no number reaches it, and which words stay for other parsers.
TEST(ReadOpenerOptions, ExtraAttributeNumbersAreTakenInOrderWhileTheyCount)
{
  // The numbers are the words after the description, the five reals are the expected attribute,
  // and untouched is the text of the words that must be left over.
  struct Case
  {
    std::vector<std::string> numbers;
    F64 scale, offset, pre_scale, pre_offset, no_data;
    const char* untouched;
  };
  // A zero scale does not count, so "0 5" leaves both words and the values stay 1, 0, 1, 0 and
  // 2e307. A zero offset does count: "2 0.0 3 -1.5 0 7" fills all five places, with 0 as no-data,
  // and leaves the 7. "-0" passes the comparison with 0.0 because the two zeros compare equal.
  // "-merged" leaves nothing over because the opener consumes it as its own option.
  const Case cases[] = {
      {{"0.01", "0", "1"}, 0.01, 0.0, 1.0, 0.0, 2e307, ""},
      {{"0", "5"}, 1.0, 0.0, 1.0, 0.0, 2e307, "0 5 "},
      {{"2", "0.0", "3", "-1.5", "0", "7"}, 2.0, 0.0, 3.0, -1.5, 0.0, "7 "},
      // a number counts however it is written; a word that is no number ends the numbers
      {{"2", "0.00", "3"}, 2.0, 0.0, 3.0, 0.0, 2e307, ""},
      {{"2", "-0", "0x10", "0e0", "1e1"}, 2.0, 0.0, 16.0, 0.0, 10.0, ""},
      // a word that is neither a number nor looks like one ends the numbers
      {{"2", "tile.txt"}, 2.0, 0.0, 1.0, 0.0, 2e307, "tile.txt "},
      {{"2", "1", "3", "4", "info.txt"}, 2.0, 1.0, 3.0, 4.0, 2e307, "info.txt "},
      {{"0.5", "-merged"}, 0.5, 0.0, 1.0, 0.0, 2e307, ""},
  };
  for (const Case& c : cases)
  {
    // The description is a single argument with blanks in it, as a shell would pass a quoted text,
    // so the numbers start at the fifth word.
    std::vector<std::string> words = {"-iadd_extra", "6", "height", "height above ground"};
    words.insert(words.end(), c.numbers.begin(), c.numbers.end());
    LASreadOpener opener;
    Arguments arguments(words);
    ASSERT_TRUE(opener.parse(arguments.argc(), arguments.argv()));
    EXPECT_EQ(arguments.untouched(), c.untouched) << c.numbers[0];
    ASSERT_EQ(opener.get_attributes().size(), 1u);
    const LASreadOpener::TextAttribute& attribute = opener.get_attributes()[0];
    EXPECT_EQ(attribute.data_type, 6);
    // A missing name reads as an empty text here and fails the comparison, without access to an
    // empty optional.
    EXPECT_EQ(attribute.name.value_or(""), "height");
    EXPECT_EQ(attribute.description.value_or(""), "height above ground");
    EXPECT_EQ(attribute.scale, c.scale);
    EXPECT_EQ(attribute.offset, c.offset);
    EXPECT_EQ(attribute.pre_scale, c.pre_scale);
    EXPECT_EQ(attribute.pre_offset, c.pre_offset);
    EXPECT_EQ(attribute.no_data, c.no_data);
  }
  // "-merged" after the scale above does not count as an offset and stays for the opener itself
  LASreadOpener opener;
  Arguments arguments({"-iadd_extra", "6", "a", "b", "0.5", "-merged"});
  ASSERT_TRUE(opener.parse(arguments.argc(), arguments.argv()));
  EXPECT_TRUE(opener.is_merged());
}

// Twelve attributes in one command line must all be kept, in the order given.
TEST(ReadOpenerOptions, MoreThanTenExtraAttributesAreAllKept)
{
  std::vector<std::string> words;
  for (int i = 0; i < 12; i++)
  {
    // The data types run from 1 to 10 and then start again, so the last round, with i = 11, gives
    // type 11 % 10 + 1 = 2 and the name "a11". No numbers follow "d", because the next word is
    // already the next option.
    words.insert(words.end(), {"-iadd_attribute", std::to_string(i % 10 + 1), "a" + std::to_string(i), "d"});
  }
  LASreadOpener opener;
  Arguments arguments(words);
  ASSERT_TRUE(opener.parse(arguments.argc(), arguments.argv()));
  ASSERT_EQ(opener.get_attributes().size(), 12u);
  EXPECT_EQ(opener.get_attributes()[11].name.value_or(""), "a11");
  EXPECT_EQ(opener.get_attributes()[11].data_type, 2);
}

// The getters return null when no option asked for a filter or a transform, so a caller has to
// test the pointer before using it. Each block uses its own opener, and only the last one parses
// more than once.
TEST(ReadOpenerOptions, FilterAndTransformAreKeptOnlyWhenAskedFor)
{
  {
    LASreadOpener opener;
    Arguments arguments({"-i", "a.las"});
    ASSERT_TRUE(opener.parse(arguments.argc(), arguments.argv()));
    EXPECT_EQ(opener.get_filter(), nullptr);
    EXPECT_EQ(opener.get_transform(), nullptr);
  }
  {
    // a filtered transform takes the filter over: the filter chooses the points to change
    LASreadOpener opener;
    Arguments arguments({"-keep_class", "2", "-set_user_data", "7", "-filtered_transform"});
    ASSERT_TRUE(opener.parse(arguments.argc(), arguments.argv()));
    // Null here means that the criterion is not applied a second time to drop points; it is
    // reachable only through the transform.
    EXPECT_EQ(opener.get_filter(), nullptr);
    ASSERT_NE(opener.get_transform(), nullptr);
    ASSERT_NE(opener.get_transform()->get_filter(), nullptr);
    EXPECT_EQ(opener.get_transform()->get_filter()->get_criteria_count(), 1u);
  }
  {
    // "-faf" alone makes a transform holding the point-source operation
    LASreadOpener opener;
    Arguments arguments({"-faf"});
    ASSERT_TRUE(opener.parse(arguments.argc(), arguments.argv()));
    EXPECT_TRUE(opener.get_files_are_flightlines());
    ASSERT_NE(opener.get_transform(), nullptr);
    EXPECT_EQ(opener.get_transform()->get_operation_count(), 1u);
  }
  {
    // a failing filter leaves the opener without one; a second parse cleans and reuses it
    LASreadOpener opener;
    // "-filter_or" joins filters that came before it, and here there are none, so the filter's own
    // parse fails and the opener's parse fails with it.
    Arguments failing({"-filter_or"});
    testing::internal::CaptureStderr();
    EXPECT_FALSE(opener.parse(failing.argc(), failing.argv()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: '-filter_or' needs to be preceeded by at least two filters\n");
    EXPECT_EQ(opener.get_filter(), nullptr);
    Arguments first({"-keep_first", "-drop_withheld"});
    ASSERT_TRUE(opener.parse(first.argc(), first.argv()));
    Arguments second({"-keep_last"});
    ASSERT_TRUE(opener.parse(second.argc(), second.argv()));
    ASSERT_NE(opener.get_filter(), nullptr);
    // The first good parse made two criteria and the second one makes one. A count of 1 and not 3
    // shows that the old criteria were removed before the new one was added.
    EXPECT_EQ(opener.get_filter()->get_criteria_count(), 1u);
  }
}

// Help prints the usage of the filter, then of the transform, then of the opener itself, all to
// stderr.
TEST(ReadOpenerOptions, HelpPrintsTheThreeUsagesAndLeavesTheWord)
{
  testing::internal::CaptureStderr();
  // The first two usages are taken from the classes themselves, so a change in their texts does
  // not break this test. Only the opener's part is spelled out below.
  LASfilter().usage();
  LAStransform().usage();
  const std::string others = testing::internal::GetCapturedStderr();
  // Compared byte for byte, so a change to the opener's usage has to be repeated here, blanks and
  // line ends included.
  const std::string own =
      "Supported LAS Inputs\n"
      "  -i lidar.las\n"
      "  -i lidar.pcz\n"
      "  -i lidar1.las lidar2.las lidar3.las -merged\n"
      "  -i *.las - merged\n"
      "  -i flight0??.pcz flight1??.pcz\n"
      "  -i terrasolid.bin\n"
      "  -i esri.shp\n"
      "  -i nasa.qi\n"
      "  -i lidar.txt -iparse xyzti -iskip 2 (on-the-fly from ASCII)\n"
      "  -i lidar.txt -iparse xyzi -itranslate_intensity 1024\n"
      "  -i scan.pts (or -ipts for PTS under any name or from -stdin)\n"
      "  -i scan.ptx (or -iptx for PTX under any name or from -stdin)\n"
      "  -lof file_list.txt\n"
      "  -stdin (pipe from stdin)\n"
      "  -rescale 0.01 0.01 0.001\n"
      "  -rescale_xy 0.01 0.01\n"
      "  -rescale_z 0.01\n"
      "  -reoffset 600000 4000000 0\n"
      "Fast AOI Queries for LAS/PCZ with spatial indexing LAX files\n"
      "  -inside min_x min_y max_x max_y\n"
      "  -inside_tile ll_x ll_y size\n"
      "  -inside_circle center_x center_y radius\n";

  LASreadOpener opener;
  // "-merged" stands before "-h" and is still consumed; the two words after it show where the
  // parse stopped.
  Arguments arguments({"-merged", "-h", "-keep_first", "-stdin"});
  testing::internal::CaptureStderr();
  // Help counts as success, so the return value alone does not tell a caller that parsing stopped
  // early; the "-h" left among the arguments does.
  EXPECT_TRUE(opener.parse(arguments.argc(), arguments.argv()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), others + own);
  // parsing stops at "-h": nothing after it is taken and no filter is made
  EXPECT_EQ(arguments.untouched(), "-h -keep_first -stdin ");
  EXPECT_TRUE(opener.is_merged());
  EXPECT_EQ(opener.get_filter(), nullptr);
}

// Covers how far "-i" reaches: it takes its first word unseen and then goes on until a word that
// begins with a dash.
TEST(ReadOpenerNames, DashIListsNamesUpToTheNextOption)
{
  struct Case
  {
    std::vector<std::string> arguments;
    std::vector<std::string> names;
    const char* untouched;
  };
  // A repeated name is listed twice unless "-unique" is given; then it is listed once, at its
  // first place, even when the names come from separate "-i" options. "-10" ends a list although
  // it reads as a number, and since it is no option of the opener it stays untouched.
  const Case cases[] = {
      {{"-i", "a.las", "b.las", "-merged"}, {"a.las", "b.las"}, ""},
      // the first word after "-i" is a name whatever it looks like
      {{"-i", "-merged"}, {"-merged"}, ""},
      {{"-i", "a.las", "a.las"}, {"a.las", "a.las"}, ""},
      {{"-unique", "-i", "a.las", "b.las", "a.las", "-i", "b.las"}, {"a.las", "b.las"}, ""},
      {{"-i", "a.las", "-unique", "-i", "a.las"}, {"a.las"}, ""},
      {{"-i", "a.las", "-10", "-i", "c.las"}, {"a.las", "c.las"}, "-10 "},
  };
  for (const Case& c : cases)
  {
    LASreadOpener opener;
    Arguments arguments(c.arguments);
    ASSERT_TRUE(opener.parse(arguments.argc(), arguments.argv()));
    EXPECT_EQ(listed_names(opener), c.names);
    EXPECT_EQ(arguments.untouched(), c.untouched);
  }
}

TEST(ReadOpenerNames, ListFilesLoseLineEndsTrailingBlanksAndBlankLines)
{
  ScratchDirectory dir("readopener-");
  // 1504 characters in one line, which must come back whole, neither cut nor split into two names.
  const std::string long_name = std::string(1500, 'n') + ".las";
  const std::string list =
      write_text(dir, "list.txt", "a.las\r\n  b.las \t\r\n\r\n \t \nc d.pcz\n" + long_name + "\r\ne.las");
  LASreadOpener opener;
  Arguments arguments({"-lof", list});
  ASSERT_TRUE(opener.parse(arguments.argc(), arguments.argv()));
  EXPECT_EQ(listed_names(opener), std::vector<std::string>({"a.las", "  b.las", "c d.pcz", long_name, "e.las"}));

  // the same rules for neighbours; the input comes from "-i"
  LASreadOpener buffered;
  Arguments neighbors({"-i", "x.las", "-buffered", "20", "-neighbors_lof", list, "-neighbors", "y.las", "z.las"});
  ASSERT_TRUE(buffered.parse(neighbors.argc(), neighbors.argv()));
  // Five names from the list file and then y.las and z.las, so index 1 is the list's second name
  // and index 6 the last one from "-neighbors".
  ASSERT_EQ(buffered.get_neighbor_file_name_number(), 7u);
  EXPECT_STREQ(buffered.get_neighbor_file_name(1), "  b.las");
  EXPECT_STREQ(buffered.get_neighbor_file_name(6), "z.las");
  // True with a single input because neighbours are present; in the settings test above a buffer
  // size alone left it false.
  EXPECT_TRUE(buffered.is_buffered());
}

// Runs on real files in a scratch directory, because the patterns are matched against what the
// directory holds.
TEST(ReadOpenerNames, WildcardsAddTheMatchingFilesSorted)
{
  ScratchDirectory dir("readopener-");
  for (const char* name : {"c.las", "a.las", "b10.las", "b2.las", "notes.txt"}) write_text(dir, name);
  // A directory whose name fits "*.las" must not be listed as an input.
  std::filesystem::create_directory(dir.name() + "/d.las");

  LASreadOpener opener;
  Arguments arguments({"-i", dir.name() + "/*.las", dir.name() + "/?.txt", dir.name() + "/n*.txt"});
  testing::internal::CaptureStderr();
  ASSERT_TRUE(opener.parse(arguments.argc(), arguments.argv()));
  // Only a warning, and the parse succeeds, because the other patterns found files. A pattern that
  // leaves no input at all is an error, as the first test shows.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: no file matches '" + dir.name() + "/?.txt'\n");
  // The order is by characters and not by number, so b10.las comes before b2.las.
  EXPECT_EQ(listed_names(opener),
            std::vector<std::string>({dir.name() + "/a.las", dir.name() + "/b10.las", dir.name() + "/b2.las",
                                      dir.name() + "/c.las", dir.name() + "/notes.txt"}));
  // with "-unique" a second pattern adds only the names not yet listed
  EXPECT_TRUE(opener.add_file_name((dir.name() + "/[ab]*").c_str(), false));
  // "[ab]*" matches a.las, b10.las and b2.las, which are listed already. Without the unique flag
  // they are added again, so 5 + 3 = 8.
  EXPECT_EQ(opener.get_file_name_number(), 8u);
  // False here means that no name was added, not that the pattern matched nothing.
  EXPECT_FALSE(opener.add_file_name((dir.name() + "/[ab]*").c_str(), true));
  EXPECT_EQ(opener.get_file_name_number(), 8u);
  // a name without wildcards is listed as given, whether or not the file exists
  EXPECT_TRUE(opener.add_file_name("missing.las"));
  EXPECT_STREQ(opener.get_file_name(8), "missing.las");
}

TEST(ReadOpenerNames, FormatCodesFollowTheFirstKnownExtensionInTheName)
{
  struct Case
  {
    const char* name;
    U32 format;
  };
  // An extension is known in all lower or all upper case only, so "lidar.LaS" gets 6, the same
  // code as a name without an extension. The whole path is searched and not just its end, and las
  // wins over the others wherever it stands: "dir.las/points.bin" and "x.pcz.las" both give 1.
  const Case cases[] = {
      {"lidar.las", 1},          {"LIDAR.LAS", 1},  {"lidar.pcz", 2},  {"lidar.PCZ", 2}, {"terra.bin", 3},
      {"TERRA.BIN", 3},          {"esri.shp", 7},   {"nasa.qi", 4},    {"nasa.QI", 4},   {"grid.asc", 8},
      {"raster.bil", 9},         {"model.DTM", 11}, {"points.txt", 6}, {"lidar.LaS", 6}, {"noextension", 6},
      {"dir.las/points.bin", 1}, {"x.pcz.las", 1},
  };
  LASreadOpener opener;
  // None of these files has to exist, because a name without wildcards is listed as given. They
  // are added in table order, so the index of a name is also the index of its row.
  for (const Case& c : cases) ASSERT_TRUE(opener.add_file_name(c.name));
  for (U32 i = 0; i < sizeof(cases) / sizeof(cases[0]); i++)
  {
    EXPECT_EQ(opener.get_file_format(i), cases[i].format) << cases[i].name;
  }
  // An index past the end gives 0, a code that none of the names above receives.
  EXPECT_EQ(opener.get_file_format(100), 0u);
}

TEST(ReadOpenerNames, CurrentNameAndListEditing)
{
  LASreadOpener opener;
  // With an empty list there is no current name, and the result is null rather than an empty text.
  EXPECT_EQ(opener.get_file_name(), nullptr);
  EXPECT_FALSE(opener.active());
  EXPECT_FALSE(opener.is_piped());
  for (const char* name : {"dir/sub/a.las", "/b.las", "c.las"}) opener.add_file_name(name);
  // The first name added is the current one without a call to set_file_name_current().
  EXPECT_STREQ(opener.get_file_name(), "dir/sub/a.las");
  EXPECT_STREQ(opener.get_file_name_only(), "a.las");
  EXPECT_TRUE(opener.active());

  ASSERT_TRUE(opener.set_file_name_current(1));
  EXPECT_STREQ(opener.get_file_name(), "/b.las");
  // a separator in the first position does not count
  EXPECT_STREQ(opener.get_file_name_only(), "/b.las");
  EXPECT_EQ(opener.get_file_name_current(), 1u);
  // With three names the valid indexes are 0 to 2.
  EXPECT_FALSE(opener.set_file_name_current(3));

  opener.delete_file_name(0);
  // An index past the end is ignored; only the deletion of index 0 changes the list, and the names
  // behind it move up by one.
  opener.delete_file_name(7);
  EXPECT_EQ(listed_names(opener), std::vector<std::string>({"/b.las", "c.las"}));
  // reset() goes back to the first name but keeps the list. Index 0 is now "/b.las", since the
  // name before it was deleted.
  opener.reset();
  EXPECT_EQ(opener.get_file_name_current(), 0u);
  EXPECT_STREQ(opener.get_file_name(), "/b.las");

  EXPECT_TRUE(opener.set_point_type(10));
  // 10 is the highest point type accepted, and the refused 11 leaves the earlier choice in place.
  EXPECT_FALSE(opener.set_point_type(11));
  EXPECT_EQ(opener.get_point_type(), 10);
}

// Each case parses options, writes them back, and parses that text with a second opener, which
// must write the same text again.
TEST(ReadOpenerUnparse, WritesTheOptionsThatParseBackToTheSameSettings)
{
  struct Case
  {
    std::vector<std::string> arguments;
    const char* text;
  };
  // Of several areas only one is written, and in these rows it is the one given last; "-inside"
  // comes back as "-inside_rectangle". An explicit "-reoffset" replaces "-auto_reoffset". Inputs,
  // merging, buffering and the text-format options give no text. The last row shows that the order
  // of the text is fixed and does not follow the order of the arguments. Zeros in "-rescale" are
  // written too, since a 0 keeps its axis.
  const Case cases[] = {
      {{"-inside_tile", "630000", "4834000.5", "1000"}, "-inside_tile 630000 4834000.5 1000 "},
      {{"-inside_tile", "0.1", "-0.3", "1e-3"}, "-inside_tile 0.1 -0.3 0.001 "},
      {{"-inside_circle", "630250.125", "4834750", "100"}, "-inside_circle 630250.125 4834750 100 "},
      {{"-inside", "0.1", "1e-7", "123456789.123456789", "4"}, "-inside_rectangle 0.1 1e-07 123456789.12345679 4 "},
      {{"-inside_rectangle", "1", "2", "3", "4", "-inside_circle", "5", "6", "7"}, "-inside_circle 5 6 7 "},
      {{"-inside", "1", "2", "3", "4", "-inside_tile", "5", "6", "7"}, "-inside_tile 5 6 7 "},
      {{"-apply_file_source_ID"}, "-apply_file_source_ID "},
      {{"-rescale", "0.01", "0.01", "0.001"}, "-rescale 0.01 0.01 0.001 "},
      {{"-rescale_xy", "0.01", "0.02"}, "-rescale_xy 0.01 0.02 "},
      {{"-rescale_z", "0.001"}, "-rescale_z 0.001 "},
      {{"-rescale", "0.01", "0", "0"}, "-rescale 0.01 0 0 "},
      {{"-rescale", "0", "0", "0"}, "-rescale 0 0 0 "},
      {{"-reoffset", "600000", "4000000", "-0.5"}, "-reoffset 600000 4000000 -0.5 "},
      {{"-auto_reoffset", "-reoffset", "1", "2", "3"}, "-reoffset 1 2 3 "},
      {{"-auto_reoffset"}, "-auto_reoffset "},
      {{"-populate"}, "-populate "},
      {{"-io_ibuffer", "65536"}, "-io_ibuffer 65536 "},
      {{"-io_ibuffer", "262144"}, ""},
      {{"-temp_files", "my temp/base"}, "-temp_files \"my temp/base\" "},
      {{"-i", "a.las", "-merged", "-buffered", "10", "-stdin", "-faf", "-iparse", "xyz", "-ipts", "-comma_not_point"},
       ""},
      {{"-temp_files", "t", "-io_ibuffer", "1", "-populate", "-auto_reoffset", "-rescale_z", "2",
        "-apply_file_source_ID", "-inside_tile", "1", "2", "3"},
       "-inside_tile 1 2 3 -apply_file_source_ID -rescale_z 2 -auto_reoffset -populate -io_ibuffer 1 -temp_files "
       "\"t\" "},
  };
  for (const Case& c : cases)
  {
    LASreadOpener opener;
    Arguments arguments(c.arguments);
    ASSERT_TRUE(opener.parse(arguments.argc(), arguments.argv()));
    const std::string text = opener.unparse();
    EXPECT_EQ(text, c.text) << c.arguments[0];

    LASreadOpener again;
    // The text has to be split with its quotes respected, or the base name "my temp/base" would
    // arrive as two words.
    Arguments words(split_command(text));
    ASSERT_TRUE(again.parse(words.argc(), words.argv())) << text;
    // An option written in a form that parse does not take in full would leave words behind here.
    EXPECT_EQ(words.untouched(), "");
    EXPECT_EQ(again.unparse(), text);
    // every real is written in the shortest text that reads back as the same value, so equal texts
    // mean equal values
    EXPECT_EQ(again.get_apply_file_source_ID(), opener.get_apply_file_source_ID());
    // For 262144 the text is empty, so the second opener has parsed nothing; equal sizes then mean
    // that 262144 is what an opener starts with.
    EXPECT_EQ(again.get_io_ibuffer_size(), opener.get_io_ibuffer_size());
    // The base name is null when none was set, and a std::string must not be built from null. The
    // dash stands in for it, so two unset names compare as equal.
    EXPECT_EQ(std::string(again.get_temp_file_base() ? again.get_temp_file_base() : "-"),
              std::string(opener.get_temp_file_base() ? opener.get_temp_file_base() : "-"));
  }
}
