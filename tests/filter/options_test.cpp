// The filter's option parsing: messages, consumed and untouched arguments, the masks gathered over a
// call, combinations, the single-text form, the option texts written back and the help text.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "filter/LASfilter.hpp"
#include "tests/support/command_line.hpp"

namespace {

// Cuts at whitespace, so it cannot yield an empty word or one with a blank inside.
// ValueThatIsNoNumberEndsTheParse needs both and builds its arguments as vectors instead.
std::vector<std::string> split(const std::string& text)
{
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The single-text form of parse() writes into the text it is given, so it gets a writable,
// NUL-terminated copy. The copy is gone when this returns, while the tests go on to question the
// filter: the filter must hold its own values and no pointers into the text.
bool parse_text(LASfilter& filter, const std::string& text)
{
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  return filter.parse(buffer.data());
}

}  // namespace

// Each row pins two things: parse() returns false, and stderr holds the message and nothing else,
// since the whole text is compared down to the line ends.
TEST(Options, RefusedOptionsPrintTheirExactMessage)
{
  struct Case
  {
    const char* arguments;
    const char* message;
  };
  // Values are checked before they are narrowed. 4294967298 is 2^32 + 2 and cut to 32 bits would
  // pass as class 2; -4294967295 would wrap to the mask 1. The spacing 1e-50 is above zero as an
  // F64 but rounds to 0 as an F32, and is refused like 0. The hint to the extended option comes
  // with 32 and 40, which that option can take, but not with 256.
  const Case cases[] = {
      {"-keep_z_above", "ERROR: '-keep_z_above' needs 1 argument: min_z\n"},
      {"-keep_xy 1 2 3", "ERROR: '-keep_xy' needs 4 arguments: min_x min_y max_x max_y\n"},
      {"-keep_tile 1 2", "ERROR: '-keep_tile' needs 3 arguments: llx lly size\n"},
      {"-keep_circle 1", "ERROR: '-keep_circle' needs 3 arguments: center_x center_y radius\n"},
      {"-keep_Z_below", "ERROR: '-keep_Z_below' needs 1 argument: max_Z\n"},
      {"-keep_class", "ERROR: '-keep_class' needs 1 at least argument: classification\n"},
      {"-drop_class", "ERROR: '-drop_class' needs at least 1 argument: classification\n"},
      {"-keep_return", "ERROR: '-keep_return' needs at least 1 argument: return_number\n"},
      {"-keep_number_of_returns", "ERROR: '-keep_number_of_returns' needs 1 argument: number of returns\n"},
      {"-drop_extended_classification_mask 1 2 3",
       "ERROR: '-drop_extended_classification_mask' needs 8 arguments: mask7 mask6 mask5 mask4 mask3 mask2 mask1 "
       "mask0\n"},
      {"-drop_scan_direction", "ERROR: '-drop_scan_direction' needs 1 argument: scan_direction\n"},
      {"-keep_scanner_channel", "ERROR: '-keep_scanner_channel' needs 1 argument: number\n"},
      {"-keep_intensity_above", "ERROR: '-keep_intensity_above' needs 1 argument: max\n"},
      {"-drop_user_data", "ERROR: '-drop_user_data' needs at least 1 argument: ID\n"},
      {"-drop_gpstime_below", "ERROR: '-drop_gpstime_below' needs 1 argument: min_gps_time\n"},
      {"-keep_wavepacket", "ERROR: '-keep_wavepacket' needs 1 argument: index\n"},
      {"-keep_every_nth", "ERROR: '-keep_every_nth' needs 1 argument: nth\n"},
      {"-thin_with_time", "ERROR: '-thin_with_time' needs 1 argument: time_spacing\n"},
      {"-keep_NDVI", "ERROR: '-keep_NDVI' needs 2 arguments: min max\n"},
      {"-drop_attribute_between 0 1", "ERROR: '-drop_attribute_between' needs 3 arguments: index below above\n"},
      {"-keep_class 32",
       "ERROR: cannot keep classification 32 because it is larger than 31\n"
       "  use '-keep_extended_class 32' for classes 32 to 255\n"},
      {"-drop_class 2 40",
       "ERROR: cannot drop classification 40 because it is larger than 31\n"
       "  use '-drop_extended_class 40' for classes 32 to 255\n"},
      {"-keep_classification 256", "ERROR: cannot keep classification 256 because it is larger than 31\n"},
      {"-keep_class 4294967298", "ERROR: cannot keep classification 4294967298 because it is larger than 31\n"},
      {"-drop_return 4294967297", "ERROR: cannot drop return number 4294967297 because it is larger than 15\n"},
      {"-drop_classification_mask 4294967296",
       "ERROR: '-drop_classification_mask' needs a mask of 32 bits, not '4294967296'\n"},
      {"-keep_return_mask -4294967295", "ERROR: '-keep_return_mask' needs a mask of 32 bits, not '-4294967295'\n"},
      {"-drop_extended_classification_mask 0 0 0 0 0 0 0 4294967296",
       "ERROR: '-drop_extended_classification_mask' needs a mask of 32 bits, not '4294967296'\n"},
      {"-keep_classification -1", "ERROR: cannot keep classification -1 because it is smaller than 0\n"},
      {"-keep_extended_class 256", "ERROR: cannot keep extended classification 256 because it is larger than 255\n"},
      {"-drop_extended_classification -3",
       "ERROR: cannot drop extended classification -3 because it is smaller than 0\n"},
      {"-keep_return 16", "ERROR: cannot keep return number 16 because it is larger than 15\n"},
      {"-drop_return 3 33", "ERROR: cannot drop return number 33 because it is larger than 15\n"},
      {"-keep_return -1", "ERROR: cannot keep return number -1 because it is smaller than 0\n"},
      {"-drop_return 1 -keep_return 2", "ERROR: cannot use '-drop_return' and '-keep_return' simultaneously\n"},
      {"-keep_class 2 -drop_classification_mask 4",
       "ERROR: cannot use '-drop_classification_mask' and '-keep_class' simultaneously\n"},
      {"-drop_classification_mask 0 -keep_class 3",
       "ERROR: cannot use '-drop_classification_mask' and '-keep_class' simultaneously\n"},
      {"-keep_classification 2 -drop_class 3 -drop_classification_mask 4",
       "ERROR: cannot use '-drop_class' and '-keep_classification' simultaneously\n"},
      {"-keep_return_mask 0 -drop_return 1",
       "ERROR: cannot use '-drop_return' and '-keep_return_mask' simultaneously\n"},
      {"-keep_extended_class 0 -drop_extended_classification_mask 0 0 0 0 0 0 0 0",
       "ERROR: cannot use '-drop_extended_classification_mask' and '-keep_extended_class' simultaneously\n"},
      {"-drop_extended_classification 5 -keep_extended_classification 6",
       "ERROR: cannot use '-drop_extended_classification' and '-keep_extended_classification' simultaneously\n"},
      {"-keep_extended_class 40 -drop_extended_class 41",
       "ERROR: cannot use '-drop_extended_class' and '-keep_extended_class' simultaneously\n"},
      {"-filter_or", "ERROR: '-filter_or' needs to be preceeded by at least two filters\n"},
      {"-keep_class 2 -keep_first -filter_and", "ERROR: '-filter_and' needs to be preceeded by at least two filters\n"},
      {"-thin_with_grid 0", "ERROR: '-thin_with_grid' needs a positive grid_spacing, not '0'\n"},
      {"-thin_with_grid -1", "ERROR: '-thin_with_grid' needs a positive grid_spacing, not '-1'\n"},
      {"-thin_with_grid nan", "ERROR: '-thin_with_grid' needs a number, not 'nan'\n"},
      {"-drop_abs_scan_angle_above -1", "ERROR: '-drop_abs_scan_angle_above' needs an angle of 0 or more, not '-1'\n"},
      {"-drop_abs_scan_angle_below -0.5",
       "ERROR: '-drop_abs_scan_angle_below' needs an angle of 0 or more, not '-0.5'\n"},
      {"-thin_with_grid 1e-50", "ERROR: '-thin_with_grid' needs a positive grid_spacing, not '1e-50'\n"},
      {"-thin_points_with_time 0", "ERROR: '-thin_points_with_time' needs a positive time_spacing, not '0'\n"},
      {"-thin_pulses_with_time inf", "ERROR: '-thin_pulses_with_time' needs a positive time_spacing, not 'inf'\n"},
      {"-clip_tile 1 2 3",
       "ERROR: '-clip_tile' is no longer recognized. check documentation with '-h'.\n"
       "  rename '-clip' to '-keep_xy'.\n"
       "  rename '-clip_box' to '-keep_xyz'.\n"
       "  rename '-clip_tile' to '-keep_tile'.\n"
       "  rename '-clip_z_below' to '-drop_z_below'.\n"
       "  rename '-clip_z_above' to '-drop_z_above'.\n"
       "  rename '-clip_z_between' to '-drop_z'.\n"
       "  etc ...\n"},
  };
  // The rows with opposed options show the rules for conflicts: the drop option is named first
  // whatever the typed order, names appear as typed, and a mask of 0 counts as a use, so
  // '-drop_classification_mask 0 -keep_class 3' is refused although that mask selects no class.
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.arguments);
    // A new filter for each row, so that no criterion of one row counts toward another. In
    // '-keep_class 2 -keep_first -filter_and' just one filter precedes the combination, because
    // the class mask becomes a criterion only when the call ends.
    LASfilter filter;
    Arguments arguments(split(c.arguments));
    // googletest allows one stderr capture at a time, so GetCapturedStderr() must end this one
    // before the next row. The check in between is an EXPECT, not an ASSERT, so that call is
    // reached even when parse() gives the wrong answer.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(filter.parse(arguments.argc(), arguments.argv()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
}

// An option takes its required values without asking whether they look like options. In '-keep_z
// 100 -remove_noise' the second value is forgotten, and the message names '-remove_noise' as no
// number; the message about missing arguments is for a command line that ends too early.
TEST(Options, ValueThatIsNoNumberEndsTheParse)
{
  struct Case
  {
    std::vector<std::string> arguments;
    const char* message;
  };
  // A number has to fill the whole word: '2abc' and ' 5' are refused, where strtod() would read 2
  // and 5, and so is 'nan', which strtod() accepts. Later words of a list are judged too: '3abc'
  // begins with a digit and is an error, while the 'x' after '-drop_user_data 1 2 3' in the next
  // table but one just ends the list.
  const Case cases[] = {
      {{"-keep_z", "100", "-remove_noise"}, "ERROR: '-keep_z' needs a number, not '-remove_noise'\n"},
      {{"-keep_xy", "0", "0", "100", "-repair_number_of_returns"},
       "ERROR: '-keep_xy' needs a number, not '-repair_number_of_returns'\n"},
      {{"-keep_class", "-drop_z_below", "5"}, "ERROR: '-keep_class' needs a number, not '-drop_z_below'\n"},
      {{"-drop_user_data", "x"}, "ERROR: '-drop_user_data' needs a number, not 'x'\n"},
      {{"-keep_intensity", "abc", "5"}, "ERROR: '-keep_intensity' needs a number, not 'abc'\n"},
      {{"-keep_gps_time", "1", "e5"}, "ERROR: '-keep_gps_time' needs a number, not 'e5'\n"},
      {{"-keep_RGB_red", "red", "5"}, "ERROR: '-keep_RGB_red' needs a number, not 'red'\n"},
      {{"-keep_attribute_between", "0", "1", "."}, "ERROR: '-keep_attribute_between' needs a number, not '.'\n"},
      {{"-thin_with_grid", "abc"}, "ERROR: '-thin_with_grid' needs a number, not 'abc'\n"},
      {{"-keep_every_nth", "in.las"}, "ERROR: '-keep_every_nth' needs a number, not 'in.las'\n"},
      {{"-keep_scanner_channel", "-"}, "ERROR: '-keep_scanner_channel' needs a number, not '-'\n"},
      {{"-drop_z_below", ""}, "ERROR: '-drop_z_below' needs a number, not ''\n"},
      {{"-keep_class", "2abc"}, "ERROR: '-keep_class' needs a number, not '2abc'\n"},
      {{"-keep_class", "2", "3abc"}, "ERROR: '-keep_class' needs a number, not '3abc'\n"},
      {{"-drop_user_data", "1", "2x"}, "ERROR: '-drop_user_data' needs a number, not '2x'\n"},
      {{"-drop_user_data_above", "5x"}, "ERROR: '-drop_user_data_above' needs a number, not '5x'\n"},
      {{"-keep_intensity", "100", "5abc"}, "ERROR: '-keep_intensity' needs a number, not '5abc'\n"},
      {{"-drop_scan_angle_above", "nan"}, "ERROR: '-drop_scan_angle_above' needs a number, not 'nan'\n"},
      {{"-keep_gps_time", "nan", "5"}, "ERROR: '-keep_gps_time' needs a number, not 'nan'\n"},
      {{"-keep_z", " 5", "6"}, "ERROR: '-keep_z' needs a number, not ' 5'\n"},
      {{"-keep_z", "5", "6 "}, "ERROR: '-keep_z' needs a number, not '6 '\n"},
      {{"-drop_classification_mask", "4abc"}, "ERROR: '-drop_classification_mask' needs a number, not '4abc'\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.message);
    LASfilter filter;
    Arguments arguments(c.arguments);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(filter.parse(arguments.argc(), arguments.argv()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
}

// negative numbers, exponents and hexadecimal numbers read as numbers, for integers too, which are
// truncated toward zero; lists end at the next option
TEST(Options, NumbersReadAsNumbersForRealsAndIntegersAlike)
{
  struct Case
  {
    const char* options;
    const char* text;
  };
  // Reals given for integers lose their fraction, -2.7 to -2, and are held to the 32-bit range,
  // 1e10 to 2147483647. Classes are gathered as bits, so '1e1 0x3' comes back ascending as '3 10'.
  // The mask is added when the call ends, which puts '-keep_class 1 2' behind '-drop_z_below 5'
  // although it was typed first.
  const Case cases[] = {
      {"-keep_z -5 1e2", "-keep_z -5 100 "},
      {"-drop_x_below -1.5E-1", "-drop_x_below -0.15 "},
      {"-keep_intensity 100.0 1e1", "-keep_intensity 100 10 "},
      {"-keep_user_data 0x10 -drop_user_data_above 2.5e1", "-keep_user_data 16 -drop_user_data_above 25 "},
      {"-keep_class 1 2 -drop_z_below 5", "-drop_z_below 5 -keep_class 1 2 "},
      {"-keep_class 1e1 0x3", "-keep_class 3 10 "},
      {"-keep_every_nth 3.9 -keep_scanner_channel 2.7", "-keep_every_nth 3 -keep_scanner_channel 2 "},
      {"-keep_scanner_channel -2.7 -drop_scanner_channel 1e10",
       "-keep_scanner_channel -2 -drop_scanner_channel 2147483647 "},
      {"-keep_gps_time -inf inf", "-keep_gps_time -inf inf "},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.options);
    LASfilter filter;
    ASSERT_TRUE(parse_text(filter, c.options));
    EXPECT_EQ(filter.unparse(), c.text);
  }
}

// Several parsers can share one command line this way: a word that no filter option claims is no
// error and stays readable, and words used up are blanked in place. '-keep_foo 3' is left whole,
// value included, though it begins like a filter option.
TEST(Options, ConsumedArgumentsAreBlankedAndOthersLeftForOtherParsers)
{
  struct Case
  {
    const char* arguments;
    const char* untouched;
    U32 criteria;
  };
  // Returns or classes gather in one mask and make one criterion, while '-drop_user_data 1 2 3'
  // makes one per value. Keeping all 256 extended classes, or a classification mask of 0, drops
  // nothing and makes none. A '-1' after the first value ends the list and is left over, whereas
  // '-keep_return -1' is refused. In the last row -filter_and turns two criteria into one and the
  // class mask joins at the end, giving 2.
  const Case cases[] = {
      {"-i in.las -keep_xy 1 2 3 4 -o out.las", "-i in.las -o out.las ", 1},
      {"-keep_return 1 2 -keep_first", "", 2},
      {"-keep_return 2 -1", "-1 ", 1},
      {"-keep_foo 3 -clip_to_bb -clip_to_bounding_box", "-keep_foo 3 -clip_to_bb -clip_to_bounding_box ", 0},
      {"-keep_RGB_alpha 1 2 -keep_NDVI_sideways 1 2 -thin_foo",
       "-keep_RGB_alpha 1 2 -keep_NDVI_sideways 1 2 -thin_foo ", 0},
      {"-drop_user_data 1 2 3 x", "x ", 3},
      {"-drop_point_source 5 -6", "-6 ", 1},
      {"-drop_return 0 1 2 3 4 5 6 7", "", 1},
      {"-drop_return 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15", "", 1},
      {"-keep_class 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31", "", 1},
      {"-keep_extended_class 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 "
       "32 33 34 35 36 37 38 39 40 41 42 43 44 45 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 62 63 64 65 66 67 68 "
       "69 70 71 72 73 74 75 76 77 78 79 80 81 82 83 84 85 86 87 88 89 90 91 92 93 94 95 96 97 98 99 100 101 102 103 "
       "104 105 106 107 108 109 110 111 112 113 114 115 116 117 118 119 120 121 122 123 124 125 126 127 128 129 130 "
       "131 "
       "132 133 134 135 136 137 138 139 140 141 142 143 144 145 146 147 148 149 150 151 152 153 154 155 156 157 158 "
       "159 "
       "160 161 162 163 164 165 166 167 168 169 170 171 172 173 174 175 176 177 178 179 180 181 182 183 184 185 186 "
       "187 "
       "188 189 190 191 192 193 194 195 196 197 198 199 200 201 202 203 204 205 206 207 208 209 210 211 212 213 214 "
       "215 "
       "216 217 218 219 220 221 222 223 224 225 226 227 228 229 230 231 232 233 234 235 236 237 238 239 240 241 242 "
       "243 "
       "244 245 246 247 248 249 250 251 252 253 254 255",
       "", 0},
      {"-drop_classification_mask 0", "", 0},
      {"-keep_class 2 -drop_withheld -keep_first -filter_and", "", 2},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.arguments);
    LASfilter filter;
    Arguments arguments(split(c.arguments));
    ASSERT_TRUE(filter.parse(arguments.argc(), arguments.argv()));
    EXPECT_EQ(arguments.untouched(), c.untouched);
    EXPECT_EQ(filter.get_criteria_count(), c.criteria);
  }
}

// What comes back is what the filter holds, not an echo of the words. '-keep_z_below 100' is
// written as the '-drop_z_above 100' it acts as, and a range typed high to low is written low
// first, '-keep_RGB_blue 9 2' as '2 9'.
TEST(Options, UnparseWritesTheOptionsAsTyped)
{
  struct Case
  {
    const char* options;
    // Masks are sums of 2^n. Returns 1, 2 and 3 give 2 + 4 + 8 = 14; dropping 3 and 4 keeps 65535
    // - 8 - 16 = 65511. Extended class 43 is bit 11 of word 1, as 43 = 32 + 11. Keeping it means
    // dropping the rest, so that word is 4294967295 - 2048 = 4294965247, seventh in the text
    // because mask7 is written first.
    const char* text;
  };
  // How a number comes back shows how it is held. The tile corner 4834000.3 returns as 4834000.5
  // because an F32 of that size moves in steps of 0.5, while 0.30000000000000004 needs the 17
  // digits of an F64. The wavepacket index is unsigned, so -1 wraps to 4294967295. User data 257
  // stays 257 and is not cut to its low byte, which would be 1.
  const Case cases[] = {
      {"-keep_xy 1 2 3 4 -keep_first", "-keep_xy 1 2 3 4 -keep_first "},
      {"-keep_z_below 100 -keep_Z_above 7 -clip_z_above 3", "-drop_z_above 100 -drop_Z_below 7 -drop_z_above 3 "},
      {"-keep_circle 630250.00 4834750.00 100", "-keep_circle 630250 4834750 100 "},
      {"-keep_x 0.1 0.30000000000000004", "-keep_x 0.1 0.30000000000000004 "},
      {"-keep_tile 631000 4834000.3 1000", "-keep_tile 631000 4834000.5 1000 "},
      {"-keep_class 2 9", "-keep_class 2 9 "},
      {"-drop_class 7", "-drop_class 7 "},
      {"-drop_classification_mask 4294967295", "-drop_classification_mask 4294967295 "},
      {"-keep_return 1 2 3", "-keep_return_mask 14 "},
      {"-drop_return 3 4", "-keep_return_mask 65511 "},
      {"-drop_class 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16", "-drop_classification_mask 131071 "},
      {"-keep_class 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16", "-keep_class 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 "},
      {"-keep_user_data 300 -drop_point_source_below 70000", "-keep_user_data 300 -drop_point_source_below 70000 "},
      {"-keep_extended_class 43",
       "-drop_extended_classification_mask 4294967295 4294967295 4294967295 4294967295 4294967295 4294967295 "
       "4294965247 4294967295 "},
      {"-keep_number_of_returns 2 -drop_number_of_returns 7", "-keep_double -drop_number_of_returns 7 "},
      {"-drop_abs_scan_angle_above 15", "-keep_scan_angle -15 15 "},
      {"-drop_abs_scan_angle_below 3", "-drop_abs_scan_angle_below 3 "},
      {"-drop_abs_scan_angle_above 0", "-keep_scan_angle 0 0 "},
      {"-keep_scan_angle -0 5 -drop_abs_scan_angle_above -0", "-keep_scan_angle 0 5 -keep_scan_angle 0 0 "},
      {"-keep_scan_angle 15.06 -15.06 -drop_scan_angle_above 0.5",
       "-keep_scan_angle -15.06 15.06 -drop_scan_angle_above 0.5 "},
      {"-drop_scan_angle_below -inf -drop_scan_angle_between -1e300 1e-3",
       "-drop_scan_angle_below -1000000 -drop_scan_angle_between -1000000 0.001 "},
      {"-drop_return 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15", "-keep_return_mask 0 "},
      {"-keep_class 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31",
       "-keep_class 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 "},
      {"-drop_user_data_above 4294967296 -keep_intensity -4294967296 1",
       "-drop_user_data_above 2147483647 -keep_intensity -2147483648 1 "},
      {"-drop_user_data 1 2 3", "-drop_user_data 1 -drop_user_data 2 -drop_user_data 3 "},
      {"-keep_user_data 257", "-keep_user_data 257 "},
      {"-keep_point_source 65537", "-keep_point_source 65537 "},
      {"-drop_gps_time_between 22 48", "-drop_gps_time_between 22.000000 48.000000 "},
      {"-keep_gpstime 1.5 123456789.1234567", "-keep_gps_time 1.500000 123456789.1234567 "},
      {"-keep_wavepacket -1", "-keep_wavepacket 4294967295 "},
      {"-keep_RGB_blue 9 2 -keep_RGB_nir 64 127", "-keep_RGB_blue 2 9 -keep_RGB_nir 64 127 "},
      {"-keep_NDVI 0.7 0.2 -keep_NDVI_blue_is_NIR -0.2 0.2", "-keep_NDVI 0.2 0.7 -keep_NDVI_blue_is_NIR -0.2 0.2 "},
      {"-keep_NDVI_from_CIR -0.1 0.5 -keep_NDVI_intensity_is_NIR 0.4 0.8",
       "-keep_NDVI_from_CIR -0.1 0.5 -keep_NDVI_intensity_is_NIR 0.4 0.8 "},
      {"-keep_attribute_above 0 5.0 -drop_attribute_between 1 1.5 2",
       "-keep_attribute_above 0 5 -drop_attribute_between 1 1.5 2 "},
      {"-keep_every_nth 2 -drop_every_nth 3 -keep_random_fraction 0.1",
       "-keep_every_nth 2 -drop_every_nth 3 -keep_random_fraction 0.1 "},
      {"-thin_with_time 0.0001 -thin_points_with_time 0.000001",
       "-thin_pulses_with_time 0.0001 -thin_points_with_time 1e-06 "},
      {"-keep_scan_direction_change -thin_with_grid 1.5", "-keep_scan_direction_change -thin_with_grid 1.5 "},
      {"-drop_withheld -keep_first -filter_or -keep_last -filter_and",
       "-drop_withheld -keep_first -filter_or -keep_last -filter_and "},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.options);
    LASfilter filter;
    ASSERT_TRUE(parse_text(filter, c.options));
    // For scan angles, dropping absolute values above 15 is held as keeping -15 to 15, -0 is
    // written as 0, and the lower bounds -inf and -1e300 are cut to -1000000.
    EXPECT_EQ(filter.unparse(), c.text);
  }
}

// The mask is the union of the fields the criteria look at, with both halves of a combination
// included. If a criterion did not name its field, it could judge a value that was not
// decompressed.
TEST(Options, DecompressSelectiveMaskNamesTheFieldsRead)
{
  struct Case
  {
    const char* options;
    U32 mask;
  };
  // The bits can be checked row against row. Red alone asks for 0x100 and
  // -keep_NDVI_intensity_is_NIR for 0x108, so intensity is 0x8; with -drop_withheld it makes 0xC,
  // which leaves 0x4 for the flag. The NIR channel brings the RGB bit along, 0x300 and not 0x200.
  // The options of the first row add no bit.
  const Case cases[] = {
      {"-keep_xy 0 0 1 1 -keep_first -keep_scanner_channel 1", 0x0},
      {"-keep_z 0 1 -keep_class 2", 0x3},
      {"-drop_withheld -keep_intensity 1 2 -filter_or", 0xC},
      {"-keep_scan_angle 1 2 -keep_user_data 3 -keep_point_source 4", 0x70},
      {"-thin_with_time 1", 0x80},
      {"-keep_RGB_red 1 2", 0x100},
      {"-keep_RGB_nir 1 2", 0x300},
      {"-keep_NDVI 0 1", 0x300},
      {"-keep_NDVI_intensity_is_NIR 0 1", 0x108},
      {"-drop_wavepacket 1", 0x400},
      {"-keep_attribute_below 0 1", 0xFFFF0000},
      {"-keep_scan_direction_change -keep_extended_class 3", 0x6},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.options);
    LASfilter filter;
    ASSERT_TRUE(parse_text(filter, c.options));
    EXPECT_EQ(filter.get_decompress_selective(), c.mask);
  }
}

// '-clip_z_below' is accepted with a warning and acts as '-drop_z_below', unlike '-clip_tile',
// which is refused in the first table. The warning must not change the outcome: parse() returns
// true and both words are used up.
TEST(Options, OldClipOptionsWarnAndStillWork)
{
  LASfilter filter;
  Arguments arguments({"-clip_z_below", "5"});
  testing::internal::CaptureStderr();
  ASSERT_TRUE(filter.parse(arguments.argc(), arguments.argv()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: '-clip_z_below' will not be supported in the future. check documentation with '-h'.\n"
            "  rename '-clip_z_below' to '-drop_z_below'.\n"
            "  rename '-clip_z_above' to '-drop_z_above'.\n"
            "  rename '-clip_z_between' to '-drop_z'.\n"
            "  rename '-clip' to '-keep_xy'.\n"
            "  rename '-clip_tile' to '-keep_tile'.\n");
  EXPECT_EQ(filter.unparse(), "-drop_z_below 5 ");
  EXPECT_EQ(arguments.untouched(), "");

  // The old option must still fail without its value. Only the error line is searched for, so
  // other text on stderr does not matter here.
  LASfilter missing;
  Arguments alone({"-clip_z_below"});
  testing::internal::CaptureStderr();
  EXPECT_FALSE(missing.parse(alone.argc(), alone.argv()));
  const std::string message = testing::internal::GetCapturedStderr();
  EXPECT_NE(message.find("ERROR: '-clip_z_below' needs 1 argument: max_z\n"), std::string::npos);
}

// '-h' ends the parse at once, with success. '-keep_class 2' before it is already used up, but the
// step that turns gathered classes into a criterion at the end of a call is not reached, so
// unparse() shows '-keep_first' alone. The words from '-h' on stay readable, so a caller can see
// that help was asked for.
TEST(Options, HelpPrintsTheUsageAndSkipsTheMasks)
{
  LASfilter filter;
  Arguments arguments({"-keep_first", "-keep_class", "2", "-h", "-keep_last"});
  testing::internal::CaptureStderr();
  EXPECT_TRUE(filter.parse(arguments.argc(), arguments.argv()));
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(filter.unparse(), "-keep_first ");
  EXPECT_EQ(arguments.untouched(), "-h -keep_last ");

  testing::internal::CaptureStderr();
  filter.usage();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), printed);

  std::vector<std::string> headers;
  std::istringstream lines(printed);
  // Option lines are indented by two blanks, so a line without them is taken for a header. An
  // empty line counts as one too, and a stray one would break the comparison below.
  for (std::string line; std::getline(lines, line);)
    if (line.compare(0, 2, "  ") != 0) headers.push_back(line);
  const std::vector<std::string> expected = {"Filter points based on their coordinates.",
                                             "Filter points based on their return numbering.",
                                             "Filter points based on the scanline flags.",
                                             "Filter points based on their intensity.",
                                             "Filter points based on classifications or flags.",
                                             "Filter points based on their user data.",
                                             "Filter points based on their point source ID.",
                                             "Filter points based on their scan angle.",
                                             "Filter points based on their gps time.",
                                             "Filter points based on their RGB/CIR/NIR channels.",
                                             "Filter points based on their wavepacket.",
                                             "Filter points based on extra attributes.",
                                             "Filter points with simple thinning.",
                                             "Boolean combination of filters."};
  EXPECT_EQ(headers, expected);
  EXPECT_NE(printed.find("\n  -keep_tile 631000 4834000 1000 (ll_x ll_y size)\n"), std::string::npos);
  EXPECT_NE(printed.find("\n  -keep_NDVI_intensity_is_NIR 0.4 0.8 -keep_NDVI_green_is_NIR -0.2 0.2\n"),
            std::string::npos);
  // 14 characters are two blanks, the 11 of '-filter_and' and the line end, so nothing may follow
  // this line in the help.
  EXPECT_EQ(printed.substr(printed.size() - 14), "  -filter_and\n");
}

TEST(Options, SingleTextIsSplitAtBlanksWithoutLimit)
{
  // An array and not a pointer to a literal, because parse() writes into it. '-keep_first' fills
  // positions 0 to 10, so the two blanks are at 11 and 12.
  char text[] = "-keep_first  -drop_withheld";
  LASfilter filter;
  ASSERT_TRUE(filter.parse(text));
  EXPECT_EQ(filter.unparse(), "-keep_first -drop_withheld ");
  // the first blank after each word became a NUL; consumed words are blanked
  EXPECT_EQ(text[11], '\0');
  EXPECT_EQ(text[12], ' ');

  std::string many;
  // Makes 200 words and 100 criteria. Each option is typed just as unparse() writes it, closing
  // blank included, so the input itself is the expected text.
  for (int i = 0; i < 100; i++) many += "-drop_point_source " + std::to_string(i) + " ";
  LASfilter large;
  ASSERT_TRUE(parse_text(large, many));
  EXPECT_EQ(large.get_criteria_count(), 100u);
  EXPECT_EQ(large.unparse(), many);
}

// A combination takes its two criteria from the filter, not from the call: -filter_or joins
// -keep_first of the first call with -drop_withheld of the second. That makes one criterion, and
// the class mask, added when the second call ends, is the other.
TEST(Options, CombinationTakesTheLastTwoCriteriaOfEarlierCallsToo)
{
  LASfilter filter;
  ASSERT_TRUE(parse_text(filter, "-keep_first"));
  ASSERT_TRUE(parse_text(filter, "-drop_withheld -filter_or -keep_class 3"));
  EXPECT_EQ(filter.get_criteria_count(), 2u);
  EXPECT_EQ(filter.unparse(), "-keep_first -drop_withheld -filter_or -keep_class 3 ");
}

// -keep_class and -drop_class exclude each other within a call, so the second parse uses the
// opposite option to show that clean() leaves nothing of the first behind.
TEST(Options, CleanedFilterParsesAgain)
{
  LASfilter filter;
  ASSERT_TRUE(parse_text(filter, "-keep_first -keep_class 2"));
  filter.clean();
  EXPECT_EQ(filter.get_criteria_count(), 0u);
  EXPECT_EQ(filter.unparse(), "");
  ASSERT_TRUE(parse_text(filter, "-drop_class 4"));
  EXPECT_EQ(filter.unparse(), "-drop_class 4 ");
}
