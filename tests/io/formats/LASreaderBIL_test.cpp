/*
 * Checks how LASreaderBIL reads a binary raster with the text header beside it. The tests build
 * the cells as a byte string with put, write it next to a matching .hdr file and in one test a
 * .blw world file, then read the points back. Results are compared with gdal_cells, with exact
 * integer arithmetic, or with tables of expected counts and messages. The header and raster of a
 * case share one stem and must both be written before open, because the header describes how the
 * bytes are laid out.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "io/formats/LASreaderBIL.hpp"
#include "tests/io/formats/side_format_support.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

// Appends the bytes of a value as they lie in memory, or mirrored when big is set. The mirrored
// form is big-endian only on a little-endian machine, which the raster cases rely on.
template <typename T>
void put(std::string& bytes, T value, bool big = false)
{
  char b[sizeof(T)];
  std::memcpy(b, &value, sizeof(T));
  if (big)
  {
    // Runs over half the bytes, because each swap settles two of them; going over all would put
    // the order back. For a four-byte value it swaps 0 with 3 and 1 with 2, and for a single byte
    // it does nothing.
    for (size_t i = 0; i < sizeof(T) / 2; i++) std::swap(b[i], b[sizeof(T) - 1 - i]);
  }
  bytes.append(b, sizeof(T));
}

TEST(BilReader, GivesTheCellsGdalGives)
{
  struct Case
  {
    const char* name;
    const char* keys;
    // This and the fields below tell the test how to write the bytes, while keys tells the reader
    // how to read them, so the two must agree: NBITS 16 goes with bits 16, BYTEORDER M with big.
    int bits;
    bool big;
    bool is_float;
    int bands;
    int skip;  // bytes before the first cell
  };
  const Case cases[] = {
      {"16-bit unsigned", "NBITS 16\nBYTEORDER I\n", 16, false, false, 1, 0},
      {"16-bit unsigned by name", "NBITS 16\nPIXELTYPE UNSIGNEDINT\nBYTEORDER I\n", 16, false, false, 1, 0},
      {"16-bit signed big-endian", "nbits 16\nbyteorder M\npixeltype SIGNEDINT\n", 16, true, false, 1, 0},
      {"32-bit float", "NBITS 32\nPIXELTYPE FLOAT\nBYTEORDER I\n", 32, false, true, 1, 0},
      {"32-bit float after skipped bytes", "NBITS 32\nPIXELTYPE FLOAT\nBYTEORDER I\nSKIPBYTES 4\n", 32, false, true, 1,
       4},
      {"8-bit three bands", "NBITS 8\nBYTEORDER I\nLAYOUT BIL\n", 8, false, false, 3, 0},
      {"8-bit three bands interleaved by pixel", "NBITS 8\nBYTEORDER I\nLAYOUT BIP\n", 8, false, false, 3, 0},
      {"8-bit three bands after skipped bytes", "NBITS 8\nLAYOUT BIL\nskipbytes 3\n", 8, false, false, 3, 3},
  };
  // Values of the first band by row and column. Further bands are filled with 7, so a reader that
  // mixes up the bands gives cells that do not match.
  const int values[2][3] = {{10, 20, 99}, {40, 50, 60}};  // 99 is no data
  ScratchDirectory dir("bil_gdal_");
  const std::string raster = dir.file("elev.bil");
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    write_text(dir.file("elev.hdr"), std::string("NCOLS 3\nNROWS 2\nNBANDS ") + std::to_string(c.bands) + "\n" +
                                         c.keys + "ULXMAP 100\nULYMAP 50\nXDIM 2\nYDIM 2\nNODATA 99\n");
    // The skipped bytes are not zero, so a reader that ignores SKIPBYTES starts on values that
    // differ from the first cells.
    std::string bytes(static_cast<size_t>(c.skip), '\x7f');
    // Floats get 0.25 added, so 10 is stored as 10.25 and a reader that drops the fraction is
    // noticed. The 99 stays exact, as it must equal the header's NODATA to count as no data.
    auto put_value = [&](int v) {
      if (c.bits == 8)
        put<U8>(bytes, static_cast<U8>(v));
      else if (c.bits == 16)
        put<I16>(bytes, static_cast<I16>(v), c.big);
      else
        put<float>(bytes, v == 99 ? 99.0f : static_cast<float>(v) + 0.25f, c.big);
    };
    // The layout is taken from the keys so that the bytes follow the header. With three bands the
    // first row is 10 7 7 20 7 7 99 7 7 by pixel, but 10 20 99 and then six 7s by line.
    const bool bip = std::strstr(c.keys, "BIP") != nullptr;
    for (int r = 0; r < 2; r++)
    {
      if (bip)
      {
        for (int col = 0; col < 3; col++)
          for (int b = 0; b < c.bands; b++) put_value(b == 0 ? values[r][col] : 7);
      }
      else
      {
        for (int b = 0; b < c.bands; b++)
          for (int col = 0; col < 3; col++) put_value(b == 0 ? values[r][col] : 7);
      }
    }
    write_text(raster, bytes);
    LASreaderBIL reader;
    // The capture begins before open and ends after the last read, so a complaint about a header
    // key is caught at whichever of the two steps it comes.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(raster.c_str()));
    std::vector<Cell> ours;
    while (reader.read_point()) ours.push_back({reader.point.get_x(), reader.point.get_y(), reader.point.get_z()});
    // every key is one the reader knows
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("not recognized"), std::string::npos);
    EXPECT_FALSE(reader.has_error());
    // Two rows of three cells, less the one that holds 99.
    ASSERT_EQ(ours.size(), 5u);
    // The extra arguments limit the reference to band 1, the only band whose cells the reader is
    // expected to deliver.
    expect_same_cells(ours, gdal_cells(dir, raster, 99, {"-b", "1"}));
    EXPECT_DOUBLE_EQ(ours[0].x, 100);  // ULXMAP and ULYMAP are the upper-left cell's centre
    EXPECT_DOUBLE_EQ(ours[0].y, 50);
  }
}

TEST(BilReader, TheWorldFileOrTheHeaderFilePlacesTheRasterAndTheRunSaysWhich)
{
  ScratchDirectory dir("bil_world_");
  const std::string stem = dir.file("w");
  const std::string bil = stem + ".bil";
  // The warning for an absent world file. It names both spellings of the extension and comes
  // before the message that says where the position was taken from.
  const std::string no_blw = "WARNING: cannot open files '" + stem + ".blw' or '" + stem + ".BLW'\n";
  struct Case
  {
    const char* name;
    const char* hdr_keys;
    const char* blw;  // null: no world file
    double first_x, first_y;
    std::string said;
  };
  // The six lines of a world file are the x step, two rotation terms, the y step, and the x and y
  // of the upper-left cell's centre, so the first cell lies at 200, 80. A file of two lines counts
  // as corrupt, and the position falls back to the header file. With neither source, both
  // coordinates become 1.
  const Case cases[] = {
      {"world file", "", "2\n0\n0\n-2\n200\n80\n", 200, 80, ""},
      {"world file over the header file", "XDIM 2\nYDIM 2\nULXMAP 100\nULYMAP 50\n", "2\n0\n0\n-2\n200\n80\n", 200, 80,
       ""},
      {"header file", "XDIM 2\nYDIM 2\nULXMAP 100\nULYMAP 50\n", nullptr, 100, 50,
       no_blw + "WARNING: the position of '" + bil + "' comes from its *.hdr file\n"},
      {"header file beside a corrupt world file", "XDIM 2\nYDIM 2\nULXMAP 100\nULYMAP 50\n", "2\n0\n", 100, 50,
       "WARNING: corrupt world file\nWARNING: the position of '" + bil + "' comes from its *.hdr file\n"},
      {"neither", "XDIM 2\nYDIM 2\n", nullptr, 1, 1,
       no_blw + "WARNING: the position of '" + bil +
           "' is given by neither a *.blw nor its *.hdr file\n"
           "WARNING: ulxcenter was not set. setting to 1\nWARNING: ulycenter was not set. setting to 1\n"},
  };
  // One raster of two cells serves all cases; only the files beside it change.
  std::string bytes;
  put<U16>(bytes, 5);
  put<U16>(bytes, 6);
  write_text(bil, bytes);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    write_text(stem + ".hdr", std::string("NCOLS 2\nNROWS 1\nNBANDS 1\nNBITS 16\n") + c.hdr_keys);
    // Removes the world file of the case before, which would otherwise still place the raster when
    // blw is null. The result is not checked, since the first case has nothing to remove.
    unlink((stem + ".blw").c_str());
    if (c.blw) write_text(stem + ".blw", c.blw);
    testing::internal::CaptureStderr();
    LASreaderBIL reader;
    ASSERT_TRUE(reader.open(bil.c_str()));
    // The capture ends before the first point is read, so the texts in the table are what open
    // alone prints.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
    ASSERT_TRUE(reader.read_point());
    EXPECT_DOUBLE_EQ(reader.point.get_x(), c.first_x);
    EXPECT_DOUBLE_EQ(reader.point.get_y(), c.first_y);
    ASSERT_TRUE(reader.read_point());
    // The step of 2 comes from XDIM, or from the first line of the world file when the header
    // gives no XDIM.
    EXPECT_DOUBLE_EQ(reader.point.get_x(), c.first_x + 2);
  }
}

// The cell centres of a 1/3 arc-second grid stored at 1e-7 degrees: each cell's x is its exact centre
// rounded to the grid, which a position computed in single precision misses by a unit in about one
// cell of ten.
TEST(BilReader, CellCentresOfAFineGridAreRoundedExactly)
{
  ScratchDirectory dir("bil_fine_");
  const I64 columns = 10812;
  const I64 per_degree = 10800;
  // ULXMAP is the first centre, -120 + 0.5 / 10800, and XDIM is 1 / 10800, both written out as
  // decimals with enough digits not to disturb the rounding.
  write_text(dir.file("fine.hdr"), "NCOLS " + std::to_string(columns) +
                                       "\nNROWS 1\nNBANDS 1\nNBITS 16\nULXMAP -119.99995370370370370\n"
                                       "ULYMAP 40.5\nXDIM 0.0000925925925925926\nYDIM 0.0000925925925925926\n");
  std::string bytes;
  for (I64 c = 0; c < columns; c++) put<U16>(bytes, 1);
  write_text(dir.file("fine.bil"), bytes);
  // Scale factor 1e-7 with offset 0 makes point.X the coordinate itself in units of 1e-7, which is
  // what the expected integers below are. Another offset would shift them all.
  LASreaderBILrescalereoffset reader(1e-7, 1e-7, 0.01, 0.0, 0.0, 0.0);
  // No world file is written, so open warns; the text is caught and dropped to keep the test's
  // output quiet.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(reader.open(dir.file("fine.bil").c_str()));
  testing::internal::GetCapturedStderr();
  I64 off = 0;
  for (I64 c = 0; c < columns; c++)
  {
    ASSERT_TRUE(reader.read_point());
    // x = -120 + (c + 0.5) / 10800 degrees, in units of 1e-7: (-120 * 21600 + 2c + 1) * 10^7 / 21600,
    // rounded half away from zero (no centre lies halfway)
    const I64 numerator = (-120 * 2 * per_degree + 2 * c + 1) * 10000000;
    const I64 denominator = 2 * per_degree;
    // Integer division cuts towards zero and the numerators are negative, so one is taken off to
    // get the floor. For c = 0 the quotient is -1199999537, the floor -1199999538 and the rest
    // 20800; twice that exceeds 21600, so the expected value is -1199999537.
    const I64 floor = numerator / denominator - (numerator % denominator < 0 ? 1 : 0);
    const I64 rest = numerator - floor * denominator;
    const I64 expected = 2 * rest >= denominator ? floor + 1 : floor;
    // Misses are counted rather than checked one by one, so a failure gives one number for the row
    // and not thousands of lines.
    if (reader.point.X != expected) off++;
  }
  EXPECT_EQ(off, 0);
}

TEST(BilReader, DamagedRastersAndNamesEndWithAnErrorLine)
{
  ScratchDirectory dir("bil_damage_");
  const std::string plain = "NCOLS 2\nNROWS 2\nNBANDS 1\nNBITS 16\nXDIM 1\nYDIM 1\nULXMAP 0\nULYMAP 10\n";
  std::string four;
  for (U16 v : {1, 2, 3, 4}) put<U16>(four, v);
  struct Case
  {
    const char* name;
    std::string bil_name;
    std::string hdr_name;
    std::string hdr;
    std::string data;
    bool opens;
    I64 points;
    bool error;
  };
  // Each case has its own stem, since files of earlier cases stay in the folder and a leftover
  // header could be picked up. The wide raster announces 4000000000 cells but holds four, which
  // are delivered before the error; the cut one keeps 6 of 8 bytes, which makes three cells.
  const Case cases[] = {
      {"short extension", "a.bi", "a.hdr", plain, four, true, 4, false},
      {"dot in the folder only", "dir.v2/elev", "dir.v2/elev.hdr", plain, four, false, 0, false},
      {"missing header", "none.bil", "other.hdr", plain, four, false, 0, false},
      {"incomplete header", "inc.bil", "inc.hdr", "NCOLS 2\nNROWS 2\n", four, false, 0, false},
      {"12 bits", "twelve.bil", "twelve.hdr", "NCOLS 2\nNROWS 2\nNBANDS 1\nNBITS 12\n", four, false, 0, false},
      {"two billion columns", "wide.bil", "wide.hdr",
       "NCOLS 2000000000\nNROWS 2\nNBANDS 1\nNBITS 16\nXDIM 0.001\nYDIM 0.001\nULXMAP 0\nULYMAP 0\n", four, true, 4,
       true},
      {"one value short", "cut.bil", "cut.hdr", plain, four.substr(0, 6), true, 3, true},
  };
  // The folder with a dot in its name has to exist before the loop writes into it.
  std::filesystem::create_directories(dir.file("dir.v2"));
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    write_text(dir.file(c.hdr_name), c.hdr);
    write_text(dir.file(c.bil_name), c.data);
    LASreaderBIL reader;
    testing::internal::CaptureStderr();
    const bool opened = reader.open(dir.file(c.bil_name).c_str());
    I64 count = 0;
    while (opened && reader.read_point()) count++;
    const std::string messages = testing::internal::GetCapturedStderr();
    ASSERT_EQ(opened, c.opens) << messages;
    // Only a refusal must print an error line; a raster that opens and then runs out of data is
    // judged by has_error.
    if (!opened)
    {
      EXPECT_NE(messages.find("ERROR: "), std::string::npos);
    }
    EXPECT_EQ(count, c.points);
    EXPECT_EQ(reader.has_error(), c.error);
  }
}

}  // namespace
