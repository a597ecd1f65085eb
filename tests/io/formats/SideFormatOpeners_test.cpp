/*
 * Drives the read and write openers with command-line words, as a tool would, on small files made
 * in scratch directories. Input tests parse the words, open readers until the opener is no longer
 * active and compare the collected points, mostly with those of the same data read another way.
 * Refusal and warning tests capture the error stream around the open and compare its text. Output
 * tests open a writer for a header, write points, close it and only then read the file back as
 * text.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "io/LASreader.hpp"
#include "io/LASwriter.hpp"
#include "io/formats/LASreaderTXT.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "io/openers/LASwriteOpener.hpp"
#include "pointlib/LASheader.hpp"
#include "tests/io/formats/side_format_support.hpp"
#include "tests/support/command_line.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

// Gives the points of the whole input in the order delivered: file after file when the opener
// hands out one reader per input, or from a single reader with "-merged". Failures are recorded
// with EXPECT, so the caller still gets the points read so far and should check their number
// before comparing two results, since two empty lists are equal.
std::vector<ReadPoint> read_with(const std::vector<std::string>& words, LASheader* header = nullptr)
{
  Arguments args(words);
  LASreadOpener opener;
  EXPECT_TRUE(opener.parse(args.argc(), args.argv()));
  std::vector<ReadPoint> points;
  while (opener.active())
  {
    std::unique_ptr<LASreader> reader(opener.open());
    EXPECT_TRUE(reader);
    // Without a reader there is nothing to read, and the loop must not depend on the opener
    // becoming inactive after a failed open.
    if (!reader) break;
    for (const ReadPoint& p : read_all(reader.get())) points.push_back(p);
    EXPECT_FALSE(reader->has_error());
    // Taken after the last point, so the caller sees the header as it stands at the end of
    // reading. With several readers the last one's header remains.
    if (header) *header = reader->header;
  }
  return points;
}

// two text tiles and two grids side by side
struct Tiles
{
  // Must stay the first member: members are initialised in the order of declaration, and the names
  // below are built from it.
  ScratchDirectory dir{"side_tiles_"};
  std::string a = dir.file("a.txt");
  std::string b = dir.file("b.txt");
  std::string g = dir.file("g.asc");
  std::string h = dir.file("h.asc");
  Tiles()
  {
    // The columns are x, y, z, GPS time and intensity, to be read with "-iparse xyzti". Tile a
    // lies between x 0 and 10, tile b between 10 and 20.
    write_text(a, "0.5 0.5 1 10 2\n1.5 0.25 2 11 1\n9.75 9.5 3 12 1\n");
    write_text(b, "10.5 0.5 4 13 1\n19.5 9.5 5 14 2\n");
    write_text(g, "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 5\n1 2\n3 4\n");
    // The second grid continues the first at x 10. Its -9999 cell yields no point although the
    // grid declares no such value, so the two grids give 4 + 3 = 7 points.
    write_text(h, "ncols 2\nnrows 2\nxllcorner 10\nyllcorner 0\ncellsize 5\n5 -9999\n7 8\n");
  }
};

TEST(SideFormatOpeners, MergedTextAndGridsGiveThePointsOfTheFiles)
{
  Tiles tiles;
  for (bool populate : {false, true})
  {
    std::vector<std::string> text = {"-i", tiles.a, tiles.b, "-iparse", "xyzti"};
    if (populate) text.push_back("-populate");
    const std::vector<ReadPoint> one_by_one = read_with(text);
    // Guards the comparison below, which two empty results would pass.
    ASSERT_EQ(one_by_one.size(), 5u);
    text.push_back("-merged");
    LASheader header;
    EXPECT_EQ(read_with(text, &header), one_by_one);
    EXPECT_EQ(header.number_of_point_records, 5u);
    // The largest x comes from tile b and the smallest y from tile a, so the merged header has to
    // unite the bounds of both files.
    EXPECT_DOUBLE_EQ(header.max_x, 19.5);
    EXPECT_DOUBLE_EQ(header.min_y, 0.25);
  }
  const std::vector<ReadPoint> cells = read_with({"-i", tiles.g, tiles.h});
  ASSERT_EQ(cells.size(), 7u);
  EXPECT_EQ(read_with({"-i", tiles.g, tiles.h, "-merged"}), cells);
}

TEST(SideFormatOpeners, BufferedTextGetsTheNeighboursPoints)
{
  Tiles tiles;
  // The largest x of tile a is 9.75, so a buffer of 1 takes in the neighbour's point at 10.5 but
  // not the one at 19.5. The buffer point is delivered after the tile's own three.
  const std::vector<ReadPoint> points =
      read_with({"-i", tiles.a, "-neighbors", tiles.b, "-buffered", "1", "-iparse", "xyzti", "-populate"});
  ASSERT_EQ(points.size(), 4u);  // three own points and the neighbour's point at x 10.5
  EXPECT_DOUBLE_EQ(points[3].x, 10.5);
}

TEST(SideFormatOpeners, ReopenAndAreaWorkOnText)
{
  Tiles tiles;
  // The square from 0 0 to 5 5 keeps the points at 0.5 0.5 and 1.5 0.25 and drops the one at 9.75
  // 9.5.
  Arguments args({"-i", tiles.a, "-iparse", "xyzti", "-inside", "0", "0", "5", "5"});
  LASreadOpener opener;
  ASSERT_TRUE(opener.parse(args.argc(), args.argv()));
  std::unique_ptr<LASreader> reader(opener.open());
  ASSERT_TRUE(reader);
  EXPECT_EQ(read_all(reader.get()).size(), 2u);
  // The same reader is rewound after it was read to its end. Two points again show that the area
  // still applies; without it there would be three.
  ASSERT_TRUE(opener.reopen(reader.get()));
  EXPECT_EQ(read_all(reader.get()).size(), 2u);
}

// "-stdin -itxt" reads point text from the standard input like the same text from a file
TEST(SideFormatOpeners, StandardInputWithItxtReadsText)
{
  Tiles tiles;
  const std::vector<ReadPoint> from_file = read_with({"-i", tiles.a, "-iparse", "xyzti"});
  ASSERT_EQ(from_file.size(), 3u);
  // Points the stdin of the whole test process at the file, and it stays so after this test.
  ASSERT_TRUE(freopen(tiles.a.c_str(), "r", stdin));
  EXPECT_EQ(read_with({"-stdin", "-itxt", "-iparse", "xyzti"}), from_file);
}

TEST(SideFormatOpeners, ScanExportsAreReadByTheirNamesAsTheirOptionsRead)
{
  ScratchDirectory dir("side_exports_");
  // a PTX scan of 4 columns and 3 rows, placed by a pose of translation 100 200 10, and a PTS file
  std::string ptx = "4\n3\n100 200 10\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n100 200 10 1\n";
  // One line for each of the 4 x 3 = 12 grid positions, with x running from 0 to 11 and an
  // intensity of 0.5.
  for (int i = 0; i < 12; i++) ptx += std::to_string(i) + " 1 2 0.5\n";
  const std::string pts = "3\n1 2 3 -2048\n4 5 6 0\n7 8 9 2047\n";
  struct Case
  {
    const char* name;
    const std::string* text;
    const char* option;  // the option that reads any name so
    size_t points;
    // The intensity after the format's conversion: 0.5 in the PTX text is delivered as 2048, and
    // -2048 in the PTS text as 0.
    int first_intensity;
  };
  const Case cases[] = {
      {"scan.ptx", &ptx, "-iptx", 12, 2048},
      {"SCAN.PTX", &ptx, "-iptx", 12, 2048},
      {"scan.pts", &pts, "-ipts", 3, 0},
      {"SCAN.PTS", &pts, "-ipts", 3, 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string name = dir.file(c.name);
    // The same text under a name such as "plain--iptx.txt", whose extension says nothing of the
    // scan format, so that only the option can select it.
    const std::string plain = dir.file(std::string("plain-") + c.option + ".txt");
    write_text(plain, *c.text);
    write_text(name, *c.text);
    LASheader header;
    testing::internal::CaptureStderr();
    const std::vector<ReadPoint> by_name = read_with({"-i", name, "-iparse", "xyzi"}, &header);
    // Names entirely in lower or upper case are recognised, so no warning about the extension may
    // appear.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(by_name.size(), c.points);
    EXPECT_EQ(by_name[0].i, c.first_intensity);
    EXPECT_EQ(by_name, read_with({"-i", plain, c.option, "-iparse", "xyzi"}));
    // The number of points tells the formats apart here: 12 is the PTX scan, which leaves record
    // 2001 in the header, and 3 is the PTS file, which leaves record 2000.
    EXPECT_GE(header.find_vlr("Vantrell", c.points == 12 ? 2001 : 2000), 0);
  }
}

TEST(SideFormatOpeners, ANameInMixedCaseOfAPointFormatIsSaidToBeReadAsText)
{
  ScratchDirectory dir("side_mixed_");
  struct Case
  {
    const char* name;
    const char* said;  // the extensions the warning names, or none
  };
  const Case cases[] = {
      {"T.Las", "'.las' nor '.LAS'"},
      {"t.lAS", "'.las' nor '.LAS'"},
      {"t.Pcz", "'.pcz' nor '.PCZ'"},
      {"t.Bin", "'.bin' nor '.BIN'"},
      {"t.Pts", "'.pts' nor '.PTS'"},
      {"t.pTx", "'.ptx' nor '.PTX'"},
      {"t.Txt", nullptr},
      {"t.xyz", nullptr},
      {"t.Las.d/points", nullptr},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string name = dir.file(c.name);
    // In "t.Las.d/points" the mixed-case part belongs to the directory, which must exist before
    // the file can be written. The file itself has no extension, so no warning is expected.
    if (std::string(c.name).find('/') != std::string::npos)
    {
      ASSERT_EQ(mkdir(dir.file("t.Las.d").c_str(), 0700), 0);
    }
    write_text(name, "1 2 3\n");
    // One capture spans both passes, so a warning repeated by the second pass would break the
    // exact comparison below.
    testing::internal::CaptureStderr();
    // read twice, as a program's two passes: said once, before anything else of the input
    for (int pass = 0; pass < 2; pass++) EXPECT_EQ(read_with({"-i", name}).size(), 1u);
    const std::string said =
        c.said ? "WARNING: the extension of '" + name + "' is neither " + c.said + ". it is read as ASCII text\n" : "";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), said);
  }
}

TEST(SideFormatOpeners, InputsThatAreNoFileOfTheirFormatAreRefused)
{
  ScratchDirectory dir("side_refused_");
  // one ERROR line: the reader's own cause, or where it said none, the line that names the reader
  const struct
  {
    const char* file;
    std::string err;  // %s: the file's name
  } cases[] = {
      {"points.shp", "ERROR: cannot open lasreadershp with file name '%s'\n"},
      {"points.bin", "ERROR: reading terrasolid header\n"},
      {"points.qi", "ERROR: corrupt QFIT header.\n"},
      {"points.dtm", "ERROR: reading 21 byte signature for '%s'\n"},
      {"points.asc", "ERROR: was not able to find header\n"},
  };
  for (const auto& c : cases)
  {
    const char* file = c.file;
    SCOPED_TRACE(file);
    const std::string name = dir.file(file);
    // These 13 bytes are fewer than the 21 of the signature that the ".dtm" reader asks for, so
    // that read comes up short.
    write_text(name, "no point file");
    Arguments args({"-i", name});
    LASreadOpener opener;
    // Parsing accepts the name; the refusal comes only from open().
    ASSERT_TRUE(opener.parse(args.argc(), args.argv()));
    testing::internal::CaptureStderr();
    std::unique_ptr<LASreader> reader(opener.open());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(reader);
    std::string expected = c.err;
    const size_t at = expected.find("%s");
    // The scratch path is known only at run time. Messages without the placeholder are compared as
    // they stand.
    if (at != std::string::npos) expected.replace(at, 2, name);
    // The whole stream is compared, so a second message after the expected one would fail too.
    EXPECT_EQ(err, expected);
  }
}

// VRML, which the suite writes under ".wrl" and ".WRL", is not read back: read as text, its colour lines
// would be taken for points. It is refused as an input by name, alone or merged, with its cause; the
// text beside it is read as before.
TEST(SideFormatOpeners, VrmlTheSuiteWroteIsRefusedAsAnInput)
{
  ScratchDirectory dir("side_vrml_");
  LASheader header;
  // Point format 2 is the 20 bytes of format 0 plus three 16-bit colours, 26 in all, which gives
  // the writer colours to put into the VRML.
  header.point_data_format = 2;
  header.point_data_record_length = 26;
  LASpoint point;
  ASSERT_TRUE(point.init(&header, 2, 26));
  for (const char* file : {"o.wrl", "o.WRL"})
  {
    Arguments args({"-o", dir.file(file)});
    LASwriteOpener opener;
    ASSERT_TRUE(opener.parse(args.argc(), args.argv()));
    std::unique_ptr<LASwriter> writer(opener.open(&header));
    ASSERT_TRUE(writer);
    for (int i = 0; i < 3; i++)
    {
      point.X = i;
      point.rgb[0] = static_cast<U16>(100 * i);
      EXPECT_TRUE(writer->write_point(&point));
    }
    writer->close();
  }
  const std::string text = dir.file("a.txt");
  write_text(text, "1 2 3\n");
  struct Case
  {
    std::vector<std::string> words;
    const char* refused;  // the file named in the refusal, or null where the run reads its points
  };
  const Case cases[] = {
      {{"-i", dir.file("o.wrl")}, "o.wrl"},
      {{"-i", dir.file("o.WRL")}, "o.WRL"},
      {{"-i", text, dir.file("o.wrl"), "-merged"}, "o.wrl"},
      {{"-i", text}, nullptr},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.words.back());
    Arguments args(c.words);
    LASreadOpener opener;
    ASSERT_TRUE(opener.parse(args.argc(), args.argv()));
    testing::internal::CaptureStderr();
    std::unique_ptr<LASreader> reader(opener.open());
    // Stays 0 when open() gave no reader. In the merged case one VRML file is enough to refuse the
    // whole input, the text file included.
    I64 points = 0;
    while (reader && reader->read_point()) points++;
    const std::string err = testing::internal::GetCapturedStderr();
    if (!c.refused)
    {
      EXPECT_EQ(points, 1);
      EXPECT_EQ(err, "");
      continue;
    }
    EXPECT_FALSE(reader);
    const std::string refusal =
        "ERROR: '" + dir.file(c.refused) + "' is VRML, which the suite writes but does not read\n";
    // The refusal must come first, but only that much is compared, so further messages may follow
    // it.
    EXPECT_EQ(err.substr(0, refusal.size()), refusal) << err;
  }
}

TEST(SideFormatOpeners, WriteOpenerCreatesTextAndVrmlWriters)
{
  ScratchDirectory dir("side_write_");
  LASheader header;
  LASpoint point;
  ASSERT_TRUE(point.init(&header, 0, 20));
  // Written as 1.00 with the scale of the default header, which makes x distinguishable from the
  // zero y and z.
  point.X = 100;
  struct Case
  {
    std::vector<std::string> words;
    std::string file;
    std::string expected_start;
  };
  const Case cases[] = {
      {{"-o", dir.file("o.txt"), "-oparse", "xyz", "-osep", "semicolon"}, dir.file("o.txt"), "1.00;0.00;0.00\n"},
      // the name chooses the PTS or PTX lines, as it chooses the reader: the count line (PTX without the
      // pose of a scan falls back to it)
      {{"-o", dir.file("o.pts")}, dir.file("o.pts"), "1       \n1.00 0.00 0.00\n"},
      {{"-o", dir.file("o.ptx")}, dir.file("o.ptx"), "1       \n1.00 0.00 0.00\n"},
      {{"-o", dir.file("q.pts"), "-otxt"}, dir.file("q.pts"), "1       \n1.00 0.00 0.00\n"},
      {{"-o", dir.file("p.txt"), "-opts"}, dir.file("p.txt"), "1       \n"},
      {{"-o", dir.file("o.wrl")}, dir.file("o.wrl"), "#VRML V2.0 utf8\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.file);
    Arguments args(c.words);
    LASwriteOpener opener;
    ASSERT_TRUE(opener.parse(args.argc(), args.argv()));
    testing::internal::CaptureStderr();
    std::unique_ptr<LASwriter> writer(opener.open(&header));
    // Ends the capture and drops what opening said; this test judges only the file's contents.
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(writer);
    EXPECT_TRUE(writer->write_point(&point));
    // The file is checked only after closing, when the output is complete and the count line has
    // its final value.
    writer->close();
    EXPECT_FALSE(writer->has_error());
    const std::string text = read_text(c.file);
    EXPECT_EQ(text.substr(0, c.expected_start.size()), c.expected_start);
  }
}

TEST(SideFormatOpeners, PtsCountLineIsRewrittenWithThePointsWritten)
{
  ScratchDirectory dir("side_pts_");
  LASheader header;
  // Announces more points than the three written below, so a count line taken from the header
  // alone would still say 5.
  header.number_of_point_records = 5;
  LASpoint point;
  ASSERT_TRUE(point.init(&header, 0, 20));
  Arguments args({"-o", dir.file("c.txt"), "-opts", "-oparse", "xyz"});
  LASwriteOpener opener;
  ASSERT_TRUE(opener.parse(args.argc(), args.argv()));
  testing::internal::CaptureStderr();
  std::unique_ptr<LASwriter> writer(opener.open(&header));
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(writer);
  for (int i = 0; i < 3; i++) writer->write_point(&point);
  writer->close();
  // The digit, seven spaces and the line end make 9 characters. With the count padded to eight
  // columns, changing 5 to 3 leaves the length of the line, and so the place of the points after
  // it, unchanged.
  EXPECT_EQ(read_text(dir.file("c.txt")).substr(0, 9), "3       \n");
}

}  // namespace
