/*
 * Checks the VRML text that LASwriterWRL produces from points built in memory. Most tests go
 * through one helper that sets up a header and a point, writes, closes and hands back the file's
 * text, which is then compared with literal fragments. The others pass a file to an external
 * converter, or write to a device that refuses all data.
 */
#include <gtest/gtest.h>

#include <string>

#include "io/formats/LASwriterWRL.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/las_layout.hpp"
#include "tests/io/formats/side_format_support.hpp"
#include "tests/support/error_stream_in_file.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

// Returns the whole file as text, read only after close() so that buffered output is in it. The
// expectations in here also run for zero points, so close() must return more than 0 even then.
std::string write_wrl(const std::string& name, U8 type, int points, const char* parse_text)
{
  LASheader header;
  header.point_data_format = type;
  header.point_data_record_length = las_layout::MINIMUM_RECORD_LENGTH[type];
  LASpoint point;
  EXPECT_TRUE(point.init(&header, header.point_data_format, header.point_data_record_length));
  LASwriterWRL writer;
  EXPECT_TRUE(writer.open(name.c_str(), &header, parse_text));
  for (int i = 0; i < points; i++)
  {
    // With the default header these come out in hundredths: 150, 200, -325 is written as 1.50 2.00
    // -3.25.
    point.X = 150 + i;
    point.Y = 200;
    point.Z = -325;
    // Only the low byte of a channel counts: 255 gives 1.00 while 256 wraps to 0.00.
    point.rgb[0] = 255;
    point.rgb[1] = 256;
    point.rgb[2] = static_cast<U16>(i);
    EXPECT_TRUE(writer.write_point(&point));
  }
  EXPECT_GT(writer.close(), 0);
  EXPECT_FALSE(writer.has_error());
  return read_text(name);
}

TEST(VrmlWriter, EmptyFileWithoutColours)
{
  ScratchDirectory dir("wrl_empty_");
  EXPECT_EQ(write_wrl(dir.file("e.wrl"), 0, 0, nullptr),
            "#VRML V2.0 utf8\nShape {\n\tappearance Appearance {\n\t\tmaterial Material {\n"
            "\t\t\temissiveColor .5 .2 .7\n\t\t}\n\t}\n\tgeometry PointSet {\n\t\tcoord Coordinate {\n"
            "\t\t\tpoint [\n\t\t\t]\n\t\t}\n\t}\n}\n");
}

TEST(VrmlWriter, ColoursFollowTheCoordinates)
{
  ScratchDirectory dir("wrl_colour_");
  const std::string text = write_wrl(dir.file("c.wrl"), 3, 1025, nullptr);
  EXPECT_NE(text.find("\t\t\tpoint [\n1.50 2.00 -3.25\n"), std::string::npos);
  EXPECT_NE(text.find("\t\t\tcolor [\n1.00 0.00 0.00\n"), std::string::npos);
  // The material block appears only in files without colours.
  EXPECT_EQ(text.find("appearance"), std::string::npos);
  // a parse text without RGB writes no colours
  EXPECT_EQ(write_wrl(dir.file("n.wrl"), 3, 2, "xyz").find("color"), std::string::npos);
}

// Every point type with colours keeps them, the LAS 1.4 types 7, 8 and 10 too, asked for by "RGB" or not;
// only the types without colours are said to have none.
TEST(VrmlWriter, EveryPointTypeWithColoursKeepsThem)
{
  ScratchDirectory dir("wrl_types_");
  for (U8 type = 0; type <= 10; type++)
  {
    SCOPED_TRACE("point type " + std::to_string(type));
    const bool coloured = type == 2 || type == 3 || type == 5 || type == 7 || type == 8 || type == 10;
    for (const char* parse_text : {static_cast<const char*>(nullptr), "xyzRGB"})
    {
      const std::string name = dir.file("t" + std::to_string(type) + (parse_text ? "rgb" : "") + ".wrl");
      ErrorStreamInFile err(dir.file("err" + std::to_string(type) + (parse_text ? "rgb" : "") + ".txt"));
      const std::string text = write_wrl(name, type, 2, parse_text);
      err.restore();
      // Blue is 0 for the first point and 1 for the second; 1/255 rounds to 0.00, so both lines
      // read the same.
      EXPECT_EQ(text.find("\t\t\tcolor [\n1.00 0.00 0.00\n1.00 0.00 0.00\n\t\t\t]\n") != std::string::npos, coloured);
      // Without a parse text, missing colours are left out silently; the warning needs an explicit
      // RGB request.
      EXPECT_EQ(err.text(), parse_text && !coloured ? "WARNING: points do not have RGB colors\n" : "");
    }
  }
}

TEST(VrmlWriter, ADebianVrmlReaderAcceptsTheFiles)
{
  ScratchDirectory dir("wrl_oracle_");
  for (U8 type : {0, 3})
  {
    const std::string name = dir.file(type ? "colour.wrl" : "plain.wrl");
    write_wrl(name, type, 20, nullptr);
    const std::string err = dir.file("err.txt");
    const int code = run_oracle({"tovrmlx3d", name}, dir.file("out.x3dv"), err);
    // A machine without the converter fails here; the test is not skipped.
    EXPECT_EQ(code, 0) << "tovrmlx3d (Debian package view3dscene) is needed: " << read_text(err);
    EXPECT_EQ(read_text(err), "");
    EXPECT_NE(read_text(dir.file("out.x3dv")).find("PointSet"), std::string::npos);
  }
}

TEST(VrmlWriter, AFullDiskIsAnError)
{
  LASheader header;
  LASwriterWRL writer;
  // On Linux this device opens normally but fails each write with "no space left".
  ASSERT_TRUE(writer.open("/dev/full", &header, nullptr));
  LASpoint point;
  ASSERT_TRUE(point.init(&header, 0, 20));
  // Buffering can hide the failure for many points, so the loop runs until a write is refused or
  // the limit is reached.
  for (int i = 0; i < 100000 && writer.write_point(&point); i++)
  {}
  EXPECT_EQ(writer.close(), 0);
  EXPECT_TRUE(writer.has_error());
}

}  // namespace
