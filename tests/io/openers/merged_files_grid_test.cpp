// The grid of files read as one: the points of every file kept on their own grid where one grid holds
// them all, else a warning of how far they move; the coarsest common decimal grid whatever the order of
// the files. Each case runs through both readers.
#include "tests/io/openers/merged_files_support.hpp"

namespace {

// The decimal of a double's shortest text in whole units of 10^-18 (the tests' scale factors and
// offsets have at most 18 places).
I128 units_of(F64 value)
{
  char text[48];
  for (int digits = 1; digits <= 17; digits++)
  {
    std::snprintf(text, sizeof(text), "%.*e", digits - 1, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  const char* c = text;
  const bool minus = *c == '-';
  if (minus) c++;
  I128 units = 0;
  int places = 0;
  for (bool after_point = false; *c && *c != 'e'; c++)
  {
    if (*c == '.')
    {
      after_point = true;
      continue;
    }
    units = units * 10 + (*c - '0');
    if (after_point) places++;
  }
  for (int power = std::atoi(c + 1) - places + 18; power > 0; power--) units *= 10;
  return minus ? -units : units;
}

// The largest move of the coordinates of one axis of a file's points from the file's grid onto the
// grid (scale, offset), each to its nearest place there, as a decimal text: the figure a WARNING gives.
std::string largest_move_text(const std::vector<Place>& places, int axis, F64 file_scale, F64 file_offset, F64 scale,
                              F64 offset)
{
  const I128 step = units_of(scale);
  const I128 from_scale = units_of(file_scale), shift = units_of(file_offset) - units_of(offset);
  I128 largest = 0;
  for (const Place& p : places)
  {
    const F64 value = axis == 0 ? p.x : axis == 1 ? p.y : p.z;
    const I128 stored = std::llround((value - file_offset) / file_scale);
    I128 off = (stored * from_scale + shift) % step;
    if (off < 0) off += step;
    largest = std::max(largest, std::min(off, step - off));
  }
  std::string digits;
  for (I128 rest = largest; rest > 0; rest /= 10) digits.insert(digits.begin(), static_cast<char>('0' + rest % 10));
  if (digits.size() < 19) digits.insert(0, 19 - digits.size(), '0');
  digits.insert(digits.size() - 18, ".");
  while (digits.back() == '0') digits.pop_back();
  if (digits.back() == '.') digits.pop_back();
  return digits;
}

}  // namespace

// Merged files keep their points on their own grid where one grid holds them all; a main file keeps its
// own grid beside its neighbours, whose buffer points move onto it. Where points move, a WARNING names
// the largest move once they have been read (where the points' places are not chosen, {x}, {y}, {z}:
// the largest move of the second file's points on that axis as largest_move_text reckons it), and a
// second pass says nothing again.
TEST(MergedFiles, PointsKeepTheirOwnGridWhereOneHoldsThemAllElseAWarningSaysHowFarTheyMove)
{
  struct Expected
  {
    F64 x_scale, y_scale;  // of the points read as one
    F64 largest_move;      // of any coordinate, at most
    std::string message;   // 'B' stands for the second file's name
  };
  struct Case
  {
    const char* what;
    FileSetup first, second;
    Expected merged, buffered;
  };
  FileSetup centimetre, tenth_millimetre, three_millimetre, half_step_off, far_tenth_millimetre, float_centimetre;
  tenth_millimetre.scale = 0.0001;
  float_centimetre.scale = static_cast<F64>(0.01f);
  // offsets of many decimals far from the origin: 4123456.78 is 41234567800 steps of 0.0001 exactly,
  // though its double over 0.0001 lies 4.6e-6 off a whole number
  FileSetup decimal_centimetre, decimal_tenth_millimetre;
  decimal_centimetre.x_offset = decimal_centimetre.min_x = decimal_tenth_millimetre.min_x = 512345.67;
  decimal_centimetre.y_offset = decimal_centimetre.min_y = decimal_tenth_millimetre.min_y = 4123456.78;
  decimal_tenth_millimetre.scale = 0.0001;
  decimal_tenth_millimetre.x_offset = 512000.0;
  decimal_tenth_millimetre.y_offset = 4123000.0;
  three_millimetre.scale = 0.003;
  half_step_off.x_offset = 630000.005;
  // an offset whose part of a step has more digits than six: every x moves by that part, shown whole
  FileSetup many_digits_off;
  many_digits_off.x_offset = 630000.0012345632;
  far_tenth_millimetre.scale = 0.0001;
  far_tenth_millimetre.min_x = 1130000.0;
  far_tenth_millimetre.x_offset = 1130000.0;
  // the finer files' points off whole centimetres: one of them by 0.0037 on every axis
  tenth_millimetre.nudge = decimal_tenth_millimetre.nudge = far_tenth_millimetre.nudge = 0.0037;
  const std::string moved = " moved onto the merged grid of scale factor 0.01, the largest move ";
  auto moves = [&moved](const std::string& axes, const std::string& figure) {
    std::string lines;
    for (char axis : axes) lines += std::string("WARNING: ") + axis + " coordinates of 'B'" + moved + figure + "\n";
    return lines;
  };
  const std::string xyz_moves = moves("xyz", "0.0037");
  // points quantized on a grid of no whole centimetres move as far as their places say
  const std::string reckoned_moves = "WARNING: x coordinates of 'B'" + moved + "{x}\nWARNING: y coordinates of 'B'" +
                                     moved + "{y}\nWARNING: z coordinates of 'B'" + moved + "{z}\n";
  const Case cases[] = {
      {"one grid", centimetre, centimetre, {0.01, 0.01, 0.0, ""}, {0.01, 0.01, 0.0, ""}},
      {"a finer grid later", centimetre, tenth_millimetre, {0.0001, 0.0001, 0.0, ""}, {0.01, 0.01, 0.005, xyz_moves}},
      {"a finer grid first", tenth_millimetre, centimetre, {0.0001, 0.0001, 0.0, ""}, {0.0001, 0.0001, 0.0, ""}},
      {"a grid neither holds, both on a finer one",
       centimetre,
       three_millimetre,
       {0.001, 0.001, 0.0, ""},
       {0.01, 0.01, 0.005, reckoned_moves}},
      {"an offset half a step off",
       centimetre,
       half_step_off,
       {0.01, 0.01, 0.005, moves("x", "0.005")},
       {0.01, 0.01, 0.005, moves("x", "0.005")}},
      {"an offset of many digits off",
       centimetre,
       many_digits_off,
       {0.01, 0.01, 0.0012345632, moves("x", "0.0012345632")},
       {0.01, 0.01, 0.0012345632, moves("x", "0.0012345632")}},
      {"decimal offsets, a finer grid later",
       decimal_centimetre,
       decimal_tenth_millimetre,
       {0.0001, 0.0001, 0.0, ""},
       {0.01, 0.01, 0.005, xyz_moves}},
      {"decimal offsets, a finer grid first",
       decimal_tenth_millimetre,
       decimal_centimetre,
       {0.0001, 0.0001, 0.0, ""},
       {0.0001, 0.0001, 0.0, ""}},
      {"a float's 0.01, whose common step with 0.01 no 32 bits hold",
       centimetre,
       float_centimetre,
       {0.01, 0.01, 0.005, reckoned_moves},
       {0.01, 0.01, 0.005, reckoned_moves}},
      {"a finer grid too far away in x",
       centimetre,
       far_tenth_millimetre,
       {0.01, 0.0001, 0.005, moves("x", "0.0037")},
       {0.01, 0.01, 0.005, xyz_moves}},
  };
  for (const Case& c : cases)
  {
    for (bool buffered : {false, true})
    {
      SCOPED_TRACE(std::string(c.what) + ", " + reader_name(buffered));
      const Expected& e = buffered ? c.buffered : c.merged;
      ScratchDirectory dir("merged-grids-");
      const std::string a = dir.file("a.las"), b = dir.file("b.las");
      std::vector<Place> expected = write_file(a, c.first, 1);
      const std::vector<Place> second = write_file(b, c.second, 2);
      expected.insert(expected.end(), second.begin(), second.end());
      const AsOne one = read_as_one(buffered, a, b);
      ASSERT_TRUE(one.opened) << one.messages;
      // the figures of the second file's moves onto the grid its points were read on
      const F64 file_offsets[3] = {c.second.x_offset, c.second.y_offset, 0.0};
      const F64 scales[3] = {one.grid.x_scale_factor, one.grid.y_scale_factor, one.grid.z_scale_factor};
      const F64 offsets[3] = {one.grid.x_offset, one.grid.y_offset, one.grid.z_offset};
      std::string message = with_names(e.message, a, b);
      for (int axis = 0; axis < 3; axis++)
      {
        const std::string mark = std::string("{") + "xyz"[axis] + "}";
        const size_t at = message.find(mark);
        if (at == std::string::npos) continue;
        message.replace(
            at, mark.size(),
            largest_move_text(second, axis, c.second.scale, file_offsets[axis], scales[axis], offsets[axis]));
      }
      EXPECT_EQ(one.messages, message);
      EXPECT_EQ(one.second_pass_messages, "");
      EXPECT_EQ(one.second_pass_points, expected.size());
      EXPECT_EQ(one.grid.x_scale_factor, e.x_scale);
      EXPECT_EQ(one.grid.y_scale_factor, e.y_scale);
      ASSERT_EQ(one.points.size(), expected.size());
      F64 largest = 0.0;
      for (size_t i = 0; i < expected.size(); i++)
      {
        largest = std::fmax(largest, std::fabs(one.points[i].x - expected[i].x));
        largest = std::fmax(largest, std::fabs(one.points[i].y - expected[i].y));
        largest = std::fmax(largest, std::fabs(one.points[i].z - expected[i].z));
      }
      EXPECT_LE(largest, e.largest_move + 1e-6);
      if (e.largest_move == 0.0)
      {
        EXPECT_LE(largest, 1e-6);
      }
    }
  }
}

// The grid of files read as one is the coarsest decimal grid that holds every file's grid, whatever
// the order of the files; where none holds them within 32 bits, the first file's grid is taken and the
// WARNING names the largest move the points made, which may be less than half a step, or says nothing
// where they happened to lie on it. Beside neighbours the main file keeps its grid.
TEST(MergedFiles, TheCoarsestCommonDecimalGridHoldsEveryFileWhateverTheirOrder)
{
  struct Grid
  {
    F64 scale;
    F64 x_offset;
    std::vector<Place> places;
  };
  struct Case
  {
    const char* what;
    Grid first, second;
    F64 merged_x_scale, merged_x_offset;
    std::string merged_message, buffered_message;  // 'B' stands for the second file's name
  };
  const std::string moved = " moved onto the merged grid of scale factor ";
  // y and z on every grid of the cases
  const F64 y = 4830003.0, z = 3.0;
  const Case cases[] = {
      {"0.3 and 0.2: 0.1",
       {0.3, 630000.0, {{630000.3, y, z}, {630000.9, y, z}}},
       {0.2, 630000.0, {{630000.2, y, z}, {630000.4, y, z}, {630000.8, y, z}}},
       0.1,
       630000.0,
       "",
       // every multiple of 0.2 lies 0 or 0.1 off the grid of 0.3, never half its step
       "WARNING: x coordinates of 'B'" + moved + "0.3, the largest move 0.1\n"},
      {"0.2 and 0.3: 0.1 too",
       {0.2, 630000.0, {{630000.2, y, z}, {630000.4, y, z}, {630000.8, y, z}}},
       {0.3, 630000.0, {{630000.3, y, z}, {630000.9, y, z}}},
       0.1,
       630000.0,
       "",
       "WARNING: x coordinates of 'B'" + moved + "0.2, the largest move 0.1\n"},
      {"0.01 and 0.0001: 0.0001",
       {0.01, 630000.0, {{630000.01, y, z}, {630000.5, y, z}}},
       {0.0001, 630000.0, {{630000.0037, y, z}, {630000.5, y, z}}},
       0.0001,
       630000.0,
       "",
       "WARNING: x coordinates of 'B'" + moved + "0.01, the largest move 0.0037\n"},
      {"0.25 and 0.1: 0.05",
       {0.25, 630000.0, {{630000.25, y, z}, {630000.5, y, z}}},
       {0.1, 630000.0, {{630000.1, y, z}, {630000.3, y, z}, {630000.5, y, z}}},
       0.05,
       630000.0,
       "",
       "WARNING: x coordinates of 'B'" + moved + "0.25, the largest move 0.1\n"},
      {"offsets that differ on the common grid",
       {0.02, 630000.01, {{630000.03, y, z}, {630000.51, y, z}}},
       {0.01, 630000.0, {{630000.03, y, z}, {630000.51, y, z}}},
       0.01,
       630000.01,
       "",
       ""},
      {"an offset off the common grid: the first file's grid",
       {0.01, 630000.0, {{630000.01, y, z}, {630000.5, y, z}}},
       {0.02, 630000.005, {{630000.025, y, z}, {630000.505, y, z}}},
       0.01,
       630000.0,
       "WARNING: x coordinates of 'B'" + moved + "0.01, the largest move 0.005\n",
       "WARNING: x coordinates of 'B'" + moved + "0.01, the largest move 0.005\n"},
      {"a common grid 32 bits do not hold: the first file's grid",
       {0.01, 630000.0, {{630000.01, y, z}, {630000.5, y, z}}},
       {0.0001, 1130000.0, {{1130000.0042, y, z}, {1130000.5, y, z}}},
       0.01,
       630000.0,
       "WARNING: x coordinates of 'B'" + moved + "0.01, the largest move 0.0042\n",
       "WARNING: x coordinates of 'B'" + moved + "0.01, the largest move 0.0042\n"},
      {"a common grid 32 bits do not hold, points that lie on the first file's",
       {0.01, 630000.0, {{630000.01, y, z}, {630000.5, y, z}}},
       {0.0001, 1130000.0, {{1130000.01, y, z}, {1130000.5, y, z}}},
       0.01,
       630000.0,
       "",
       ""},
  };
  for (const Case& c : cases)
  {
    for (bool buffered : {false, true})
    {
      SCOPED_TRACE(std::string(c.what) + ", " + reader_name(buffered));
      ScratchDirectory dir("merged-common-grid-");
      const std::string a = dir.file("a.las"), b = dir.file("b.las");
      std::vector<Place> expected;
      for (const auto& [name, grid] : {std::pair<std::string, Grid>{a, c.first}, {b, c.second}})
      {
        FileSetup setup;
        setup.scale = grid.scale;
        setup.x_offset = grid.x_offset;
        setup.min_x = grid.places.front().x;
        setup.places = grid.places;
        const std::vector<Place> stored = write_file(name, setup, 1);
        expected.insert(expected.end(), stored.begin(), stored.end());
      }
      const AsOne one = read_as_one(buffered, a, b);
      ASSERT_TRUE(one.opened) << one.messages;
      EXPECT_EQ(one.messages, with_names(buffered ? c.buffered_message : c.merged_message, a, b));
      EXPECT_EQ(one.second_pass_messages, "");
      // the merged grid; beside neighbours the main file's
      EXPECT_EQ(one.grid.x_scale_factor, buffered ? c.first.scale : c.merged_x_scale);
      EXPECT_EQ(one.grid.x_offset, buffered ? c.first.x_offset : c.merged_x_offset);
      ASSERT_EQ(one.points.size(), expected.size());
      if ((buffered ? c.buffered_message : c.merged_message).empty())
      {
        for (size_t i = 0; i < expected.size(); i++) EXPECT_NEAR(one.points[i].x, expected[i].x, 1e-9) << i;
      }
    }
  }
}
