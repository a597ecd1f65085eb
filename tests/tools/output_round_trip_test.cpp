// Every output format the suite both writes and reads, read back by the output's own name: the points a
// program wrote come back on every field the format holds, for every point type, for no point, one point
// and many, written into a named file and into the standard output. The points the program wrote are
// those of its LAS output of the same input and options.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "io/LASreader.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "tests/support/command_line.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/point_cloud_generator.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/tool_test_support.hpp"

namespace {

// the fields of a point that one output format or another holds
struct Fields
{
  F64 x = 0, y = 0, z = 0, t = 0;
  int i = 0, r = 0, n = 0, c = 0, u = 0, p = 0;
  int R = 0, G = 0, B = 0;
  int flags = 0;  // withheld, keypoint, synthetic, overlap, edge, direction: one bit each
  int channel = 0;
};

// The fields of a point as the reader delivers them: the extended returns and class of a point type
// with extended fields.
Fields fields_of_point(const LASpoint& q)
{
  Fields f;
  f.x = q.get_x();
  f.y = q.get_y();
  f.z = q.get_z();
  f.t = q.has_gps_time ? q.gps_time : 0.0;
  f.i = q.intensity;
  f.r = q.extended_layout ? q.extended_return_number : q.return_number;
  f.n = q.extended_layout ? q.extended_number_of_returns : q.number_of_returns;
  f.c = q.extended_layout ? q.extended_classification : q.classification;
  f.u = q.user_data;
  f.p = q.point_source_ID;
  if (q.has_rgb)
  {
    f.R = q.rgb[0];
    f.G = q.rgb[1];
    f.B = q.rgb[2];
  }
  const int overlap = q.extended_layout ? (q.extended_classification_flags >> 3) & 1 : 0;
  f.flags = q.withheld_flag | q.keypoint_flag << 1 | q.synthetic_flag << 2 | overlap << 3 | q.edge_of_flight_line << 4 |
            q.scan_direction_flag << 5;
  f.channel = q.extended_layout ? q.extended_scanner_channel : 0;
  return f;
}

// The fields a format holds, one bit each; the coordinates always
enum Held
{
  TIME = 1,
  INTENSITY = 2,
  RETURNS = 4,
  CLASS = 8,
  USER_DATA = 16,
  SOURCE = 32,
  COLOURS = 64,
  FLAGS = 128,
  CHANNEL = 256,
  EVERY_FIELD = 511
};

// What a format gives back of a written point: the fields it holds, the others as its reader sets them
// (0, and returns 1 of 1)
Fields held_fields(const Fields& w, int held)
{
  Fields f;
  f.x = w.x;
  f.y = w.y;
  f.z = w.z;
  f.t = held & TIME ? w.t : 0.0;
  f.i = held & INTENSITY ? w.i : 0;
  f.r = held & RETURNS ? w.r : 1;
  f.n = held & RETURNS ? w.n : 1;
  f.c = held & CLASS ? w.c : 0;
  f.u = held & USER_DATA ? w.u : 0;
  f.p = held & SOURCE ? w.p : 0;
  f.R = held & COLOURS ? w.R : 0;
  f.G = held & COLOURS ? w.G : 0;
  f.B = held & COLOURS ? w.B : 0;
  f.flags = held & FLAGS ? w.flags : 0;
  f.channel = held & CHANNEL ? w.channel : 0;
  return f;
}

// BIN records besides: the classes 0 to 31, the returns as echo classes, intensity in 14 bits, the
// point source in 8, colours in their high bytes
Fields in_bin_records(Fields f)
{
  f.c = f.c < 32 ? f.c : 0;
  f.i &= 0x3FFF;
  f.p &= 0xFF;
  const int r = f.r, n = f.n;
  f.r = n <= 1 || r == 1 ? 1 : 2;
  f.n = n <= 1 ? 1 : (r == 1 ? 2 : (r >= n ? 2 : 3));
  f.R &= 0xFF00;
  f.G &= 0xFF00;
  f.B &= 0xFF00;
  return f;
}

// One output format: the options of a run into a named file (besides "-o <name>") and into the
// standard output (besides "-stdout"), the options that read the output back by its name, and what of
// a point comes back.
struct Format
{
  const char* name;
  const char* extension;
  std::vector<std::string> named;
  std::vector<std::string> piped;
  std::vector<std::string> read;
  int held;                        // the fields the format holds (Held)
  Fields (*records)(Fields held);  // what the format's records make of them, or null
  F64 time_step;                   // how closely a GPS time comes back
  bool degrees;                    // a format of longitudes and latitudes only
};

const Format FORMATS[] = {
    {"las", ".las", {}, {"-olas"}, {}, EVERY_FIELD, nullptr, 0.0, false},
    {"pcz", ".pcz", {}, {"-opcz"}, {}, EVERY_FIELD, nullptr, 0.0, false},
    {"text xyz", ".txt", {"-oparse", "xyz"}, {"-otxt", "-oparse", "xyz"}, {"-iparse", "xyz"}, 0, nullptr, 0.0, false},
    {"text returns and classes",
     ".txt",
     {"-oparse", "xyztircn"},
     {"-otxt", "-oparse", "xyztircn"},
     {"-iparse", "xyztircn"},
     TIME | INTENSITY | RETURNS | CLASS,
     nullptr,
     1e-6,
     false},
    {"text colours and flags",
     ".csv",
     {"-oparse", "xyzRGBiupedhkgol", "-osep", "comma"},
     {"-otxt", "-oparse", "xyzRGBiupedhkgol", "-osep", "comma"},
     {"-iparse", "xyzRGBiupedhkgol"},
     COLOURS | INTENSITY | USER_DATA | SOURCE | FLAGS | CHANNEL,
     nullptr,
     0.0,
     false},
    // the name alone chooses the PTS and PTX lines; on the standard output -opts and -optx do
    {"pts",
     ".pts",
     {"-oparse", "xyziRGB"},
     {"-opts", "-oparse", "xyziRGB"},
     {"-iparse", "xyziRGB"},
     INTENSITY | COLOURS,
     nullptr,
     0.0,
     false},
    {"ptx",
     ".ptx",
     {"-oparse", "xyzRGB"},
     {"-optx", "-oparse", "xyzRGB"},
     {"-iparse", "xyzRGB"},
     COLOURS,
     nullptr,
     0.0,
     false},
    {"bin",
     ".bin",
     {},
     {"-obin"},
     {},
     TIME | INTENSITY | RETURNS | CLASS | SOURCE | COLOURS,
     in_bin_records,
     0.0002,
     false},
    {"qfit", ".qi", {}, {"-oqi"}, {}, TIME | INTENSITY, nullptr, 0.001, true},
};

const U32 COUNTS[] = {0, 1, 60};

// the points and header of a file read back by its name, and whether reading it ended well
struct ReadBack
{
  bool opened = false;
  bool failed = false;
  I64 announced = -1;
  std::vector<Fields> points;
};

ReadBack read_back(const std::string& name, const std::vector<std::string>& options)
{
  ReadBack back;
  std::vector<std::string> words = {"-i", name};
  words.insert(words.end(), options.begin(), options.end());
  Arguments arguments(words);
  LASreadOpener opener;
  if (!opener.parse(arguments.argc(), arguments.argv())) return back;
  std::unique_ptr<LASreader> reader(opener.open());
  if (!reader) return back;
  back.opened = true;
  while (reader->read_point()) back.points.push_back(fields_of_point(reader->point));
  back.failed = reader->has_error();
  back.announced = static_cast<I64>(reader->header.get_point_count());
  reader->close();
  return back;
}

// The points given to the programs: generated for the point type, their GPS times from 1000 s on (the
// range that BIN and QFIT records hold), in degrees for a format of longitudes and latitudes; those of the
// LAS 1.4 point types hold LAS 1.4 values.
std::string input_file(const ScratchDirectory& folder, U8 type, U32 count, bool degrees)
{
  static std::map<std::string, bool> made;
  const std::string name =
      folder.file("in_" + std::to_string(type) + "_" + std::to_string(count) + (degrees ? "_deg" : "") + ".las");
  if (made[name]) return name;
  GeneratorOptions options;
  options.point_type = type;
  options.point_count = count == 0 ? 1 : count;
  options.noise_points = 0;
  if (degrees)
  {
    options.min_x = -120.5;
    options.min_y = 45.25;
    options.extent = 0.5;
    options.base_elevation = 10.0;
  }
  std::vector<GeneratedPoint> points = generate_point_cloud(options);
  const F64 first = points.empty() ? 0.0 : points[0].gps_time;
  for (size_t k = 0; k < points.size(); k++)
  {
    GeneratedPoint& p = points[k];
    p.gps_time = p.gps_time - first + 1000.0;
    // the point types with extended fields hold classes above 31 and returns above 7: some of each
    if (type >= 6 && k % 3 == 0)
    {
      p.classification = static_cast<U8>(32 + k);
      p.number_of_returns = 10;
      p.return_number = static_cast<U8>(8 + k % 3);
    }
  }
  EXPECT_TRUE(write_cloud(name, options, points));
  made[name] = true;
  return name;
}

void expect_same(const Fields& a, const Fields& b, F64 time_step)
{
  EXPECT_NEAR(a.x, b.x, 1e-7);
  EXPECT_NEAR(a.y, b.y, 1e-7);
  EXPECT_NEAR(a.z, b.z, 1e-7);
  EXPECT_NEAR(a.t, b.t, time_step / 2 + 1e-9);
  EXPECT_EQ(a.i, b.i);
  EXPECT_EQ(a.r, b.r);
  EXPECT_EQ(a.n, b.n);
  EXPECT_EQ(a.c, b.c);
  EXPECT_EQ(a.u, b.u);
  EXPECT_EQ(a.p, b.p);
  EXPECT_EQ(a.R, b.R);
  EXPECT_EQ(a.G, b.G);
  EXPECT_EQ(a.B, b.B);
  EXPECT_EQ(a.flags, b.flags);
  EXPECT_EQ(a.channel, b.channel);
}

// Every point type, count and destination of one format: the output read back by its name gives the
// points of the LAS output of the same run, as far as the format holds them, and a header that counts them.
void expect_round_trips(const char* format_name)
{
  const Format* format = nullptr;
  for (const Format& f : FORMATS)
    if (std::string(f.name) == format_name) format = &f;
  ASSERT_NE(format, nullptr);
  ScratchDirectory folder("round_trip_");
  const std::string specktrim = specktrim_test::specktrim();
  int made = 0;
  for (U8 type = 0; type <= 10; type++)
  {
    for (const U32 count : COUNTS)
    {
      const std::string input = input_file(folder, type, count, format->degrees);
      std::vector<std::string> run = {"-i", input, "-quiet"};
      // no point: a filter that keeps none
      if (count == 0) run.insert(run.end(), {"-drop_z_above", "-100000"});
      const std::string reference = folder.file("reference" + std::to_string(made++) + ".las");
      std::vector<std::string> to_las = run;
      to_las.insert(to_las.end(), {"-o", reference});
      const tool_test::ToolRun las_run = tool_test::run_tool(specktrim, to_las, folder);
      ASSERT_EQ(las_run.exit_code, 0) << las_run.err;
      const ReadBack written = read_back(reference, {});
      ASSERT_EQ(written.points.size(), count);

      for (const bool piped : {false, true})
      {
        SCOPED_TRACE(std::string(format->name) + ", point type " + std::to_string(type) + ", " + std::to_string(count) +
                     " points" + (piped ? ", through -stdout" : ", by name"));
        const std::string output = folder.file("out" + std::to_string(made++) + format->extension);
        std::vector<std::string> args = run;
        if (piped)
        {
          args.push_back("-stdout");
          args.insert(args.end(), format->piped.begin(), format->piped.end());
          const tool_test::GuardedRun out = tool_test::run_tool_guarded(specktrim, args, folder, "", 120);
          ASSERT_EQ(out.exit_code, 0) << out.err;
          ASSERT_TRUE(write_bytes(output, out.out));
        }
        else
        {
          args.insert(args.end(), {"-o", output});
          args.insert(args.end(), format->named.begin(), format->named.end());
          const tool_test::ToolRun out = tool_test::run_tool(specktrim, args, folder);
          ASSERT_EQ(out.exit_code, 0) << out.err;
        }
        const ReadBack back = read_back(output, format->read);
        ASSERT_TRUE(back.opened);
        EXPECT_FALSE(back.failed);
        EXPECT_EQ(back.announced, static_cast<I64>(count));
        ASSERT_EQ(back.points.size(), written.points.size());
        for (size_t k = 0; k < back.points.size(); k++)
        {
          const Fields held = held_fields(written.points[k], format->held);
          expect_same(back.points[k], format->records ? format->records(held) : held, format->time_step);
        }
      }
    }
  }
}

TEST(OutputRoundTrip, Las) { expect_round_trips("las"); }
TEST(OutputRoundTrip, Pcz) { expect_round_trips("pcz"); }
TEST(OutputRoundTrip, TextOfCoordinates) { expect_round_trips("text xyz"); }
TEST(OutputRoundTrip, TextOfReturnsAndClasses) { expect_round_trips("text returns and classes"); }
TEST(OutputRoundTrip, TextOfColoursAndFlags) { expect_round_trips("text colours and flags"); }
TEST(OutputRoundTrip, Pts) { expect_round_trips("pts"); }
TEST(OutputRoundTrip, Ptx) { expect_round_trips("ptx"); }
TEST(OutputRoundTrip, Bin) { expect_round_trips("bin"); }
TEST(OutputRoundTrip, Qfit) { expect_round_trips("qfit"); }

}  // namespace
