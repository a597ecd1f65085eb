// Every output format the suite writes, read back by the output's own name and compared with the input
// of the run: the file is the format asked for (its first bytes, and for LAS its header's point type,
// version and scale factors), and its points come back on every field the format holds. One table of
// runs varies the input (point types, LAS versions, scale factors from 1e-7 to 1, coordinates far from
// the origin and negative, flags, fractional angles, extra bytes, text through -stdin or an archive, PTX
// scans, no point), the program, and the destination (a given name, names made by -odir and -odix, the
// standard output into a regular file, appended to one or behind other bytes).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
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
#include "tests/support/program_path.hpp"
#include "tests/support/run_program.hpp"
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
  int angle = 0;                // in units of 0.006 degrees for the extended layout, else whole degrees
  std::vector<F64> attributes;  // the values of the extra-bytes attributes
};

// The fields of a point as the reader delivers them: the extended returns, class and angle of a point
// type with extended fields.
Fields fields_of_point(const LASpoint& q, const LASheader& header)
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
  f.angle = q.extended_layout ? q.extended_scan_angle : q.scan_angle_rank;
  for (I32 k = 0; k < header.attribute_count && q.extra_bytes; k++)
  {
    const LASattribute& a = header.attributes[k];
    if (a.get_type() < 0) continue;
    f.attributes.push_back(a.get_value_as_float(q.extra_bytes + header.get_attribute_start(k)));
  }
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
  ANGLE = 512,
  ATTRIBUTES = 1024,
  EVERY_FIELD = 2047
};

// What a format gives back of a point: the fields it holds, the others as its reader sets them (0, and
// returns 1 of 1)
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
  f.angle = held & ANGLE ? w.angle : 0;
  if (held & ATTRIBUTES) f.attributes = w.attributes;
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

// a file read back by its name (or the input, read as the program reads it)
struct ReadBack
{
  bool opened = false;
  bool failed = false;
  I64 announced = -1;
  U8 type = 0;
  U8 version_minor = 0;
  F64 scale[3] = {0, 0, 0};
  std::vector<U8> ptx_record;
  std::vector<Fields> points;
};

ReadBack read_back(const std::string& name, const std::vector<std::string>& options)
{
  ReadBack back;
  std::vector<std::string> words = {"-i", name};
  words.insert(words.end(), options.begin(), options.end());
  Arguments arguments(words);
  LASreadOpener opener;
  testing::internal::CaptureStderr();
  const bool parsed = opener.parse(arguments.argc(), arguments.argv());
  std::unique_ptr<LASreader> reader(parsed ? opener.open() : nullptr);
  if (reader)
  {
    back.opened = true;
    const LASheader& h = reader->header;
    while (reader->read_point()) back.points.push_back(fields_of_point(reader->point, h));
    back.failed = reader->has_error();
    back.announced = static_cast<I64>(h.get_point_count());
    back.type = h.point_data_format;
    back.version_minor = h.version_minor;
    back.scale[0] = h.x_scale_factor;
    back.scale[1] = h.y_scale_factor;
    back.scale[2] = h.z_scale_factor;
    const I32 ptx = h.find_vlr("Vantrell", 2001);
    if (ptx >= 0) back.ptx_record.assign(h.vlrs[ptx].data, h.vlrs[ptx].data + h.vlrs[ptx].record_length_after_header);
    reader->close();
  }
  testing::internal::GetCapturedStderr();
  return back;
}

// How the input of a run is made.
struct Input
{
  explicit Input(U8 type = 1, F64 scale = 0.01, U16 extra_bytes = 0, U8 version_minor = 255, U32 count = 40)
      : type(type), version_minor(version_minor), scale(scale), count(count), extra_bytes(extra_bytes)
  {}
  U8 type;
  U8 version_minor;  // 255: the one the point type needs
  F64 scale;
  F64 min_x = 630000.0;  // the corner of the survey area
  F64 min_y = 4830000.0;
  U32 count;
  U16 extra_bytes;
  bool degrees = false;  // longitudes and latitudes
};

// The input file of a description (made once per test): generated points with GPS times from 1000 s on
// (the range BIN and QFIT records hold), some flags set, and for the LAS 1.4 point types classes above
// 31, returns above 7 and fractional scan angles.
std::string input_file(const ScratchDirectory& folder, const Input& in)
{
  static std::map<std::string, bool> made;
  char key[160];
  std::snprintf(key, sizeof(key), "in_%u_v%u_s%g_%.0f_%.0f_n%u_e%u%s.las", in.type, in.version_minor, in.scale,
                in.min_x, in.min_y, in.count, in.extra_bytes, in.degrees ? "_deg" : "");
  const std::string name = folder.file(key);
  if (made[name]) return name;
  GeneratorOptions options;
  options.point_type = in.type;
  options.point_count = in.count == 0 ? 1 : in.count;
  options.noise_points = 0;
  options.extra_bytes = in.extra_bytes;
  options.min_x = in.degrees ? -120.5 : in.min_x;
  options.min_y = in.degrees ? 45.25 : in.min_y;
  if (in.degrees)
  {
    options.extent = 0.5;
    options.base_elevation = 10.0;
  }
  std::vector<GeneratedPoint> points = generate_point_cloud(options);
  if (in.count == 0) points.clear();
  const F64 first = points.empty() ? 0.0 : points[0].gps_time;
  for (size_t k = 0; k < points.size(); k++)
  {
    GeneratedPoint& p = points[k];
    p.gps_time = p.gps_time - first + 1000.0;
    p.withheld_flag = k % 5 == 1;
    p.keypoint_flag = k % 7 == 2;
    p.synthetic_flag = k % 4 == 3;
    p.edge_of_flight_line = k % 6 == 4;
    p.scan_direction_flag = k % 2 == 1;
    if (in.type >= 6)
    {
      p.overlap_flag = k % 3 == 2;
      p.scan_angle = static_cast<I16>(-2500 + 123 * static_cast<int>(k));
      if (k % 3 == 0)
      {
        p.classification = static_cast<U8>(32 + k);
        p.number_of_returns = 10;
        p.return_number = static_cast<U8>(8 + k % 3);
      }
    }
  }
  const F64 scale = in.scale;
  const U8 version = in.version_minor;
  EXPECT_TRUE(write_cloud(name, options, points, [scale, version](LASheader& h) {
    h.x_scale_factor = h.y_scale_factor = h.z_scale_factor = scale;
    // offsets near the points: at 1e-7 the stored integers reach 214 m from them
    h.x_offset = std::floor(h.min_x / 100.0) * 100.0;
    h.y_offset = std::floor(h.min_y / 100.0) * 100.0;
    h.z_offset = std::floor(h.min_z / 100.0) * 100.0;
    if (version == 255) return;
    h.version_minor = version;
    h.header_size = version == 3 ? 235 : 227;
    h.offset_to_point_data = h.header_size;
  }));
  made[name] = true;
  return name;
}

// the scan lines of a PTX input: a grid of 3 columns and 2 rows at a pose that needs every digit
const char* const PTX_SCAN =
    "3\n2\n634567.891 4834567.891 150.789\n0.99999999999 -4.4e-06 0\n"
    "4.4e-06 0.99999999999 0\n0 0 1\n0.99999999999 -4.4e-06 0 0\n4.4e-06 0.99999999999 0 0\n"
    "0 0 1 0\n634567.891 4834567.891 150.789 1\n";
const char* const PTX_POINTS =
    "1.5 2.25 -3 0.5 10 20 30\n4 5 6 1 40 50 60\n-7.125 8 9 0 70 80 90\n"
    "1 1 1 0.25 1 2 3\n2 2 2 0.75 4 5 6\n3 3 3 0 7 8 9\n";

// Where the input comes from.
enum class Source
{
  LAS,         // the generated LAS file
  TEXT_GZ,     // its text "xyzti" in a gzip archive
  TEXT_STDIN,  // its text "xyzti" on the standard input
  PTX_ONE,     // one PTX scan
  PTX_TWO,     // two PTX scans in one file
};

// Where the output goes.
enum class Target
{
  NAME,      // -o <name>
  ODIR,      // a name made by -odir
  ODIX,      // a name made by -odix
  STDOUT,    // -stdout into a regular file
  APPENDED,  // -stdout appended to a file (">>")
  BEHIND,    // -stdout into a file behind bytes an earlier command wrote
};

// What the output file must be.
enum class Kind
{
  LAS,
  PCZ,
  TEXT,
  PTS,
  PTX,
  BIN,
  QFIT,
  VRML,
  NONE  // the run is refused and writes nothing
};

struct Case
{
  const char* name;
  Input input;
  Source source;
  const char* program;               // "specktrim" or "echocheck"
  std::vector<std::string> options;  // output options and filters
  Target target;
  const char* extension;  // of the output name, given or made
  Kind kind;
  std::vector<std::string> read;  // the options that read the output back
  int held;                       // the fields the output holds (Held)
  F64 time_step;                  // how closely a GPS time comes back
};

// specktrim copies the points without classifying any as noise when it leaves every class alone
std::vector<std::string> every_class_ignored()
{
  std::vector<std::string> words = {"-ignore_class"};
  for (int c = 0; c < 32; c++) words.push_back(std::to_string(c));
  return words;
}

const int TEXT_HELD = TIME | INTENSITY;  // what the text inputs "xyzti" hold

Input far_negative()
{
  Input in(6, 1e-7);
  in.min_x = -4512345.0;
  in.min_y = -3456789.0;
  return in;
}

// an input of no point
const Input NO_POINT(1, 0.01, 0, 255, 0);

Input in_degrees()
{
  Input in(1, 1e-7);
  in.degrees = true;
  return in;
}

// clang-format off
const Case CASES[] = {
    {"las", Input(1), Source::LAS, "specktrim", {}, Target::NAME, ".las", Kind::LAS, {}, EVERY_FIELD, 0},
    {"las of every extended field far from the origin", far_negative(), Source::LAS, "specktrim", {}, Target::NAME,
     ".las", Kind::LAS, {}, EVERY_FIELD, 0},
    {"pcz of colours and extra bytes", Input(8, 0.001, 3), Source::LAS, "specktrim", {}, Target::NAME, ".pcz",
     Kind::PCZ, {}, EVERY_FIELD, 0},
    {"pcz named by -odix", far_negative(), Source::LAS, "specktrim", {"-opcz"}, Target::ODIX, ".pcz", Kind::PCZ, {},
     EVERY_FIELD, 0},
    {"las 1.0", Input(0, 0.01, 0, 0), Source::LAS, "specktrim", {}, Target::NAME, ".las", Kind::LAS, {}, EVERY_FIELD,
     0},
    {"las 1.1 to pcz", Input(1, 0.01, 0, 1), Source::LAS, "specktrim", {}, Target::NAME, ".pcz", Kind::PCZ, {},
     EVERY_FIELD, 0},
    {"las 1.3", Input(3, 0.01, 0, 3), Source::LAS, "specktrim", {}, Target::NAME, ".las", Kind::LAS, {}, EVERY_FIELD,
     0},
    {"las of no point", NO_POINT, Source::LAS, "specktrim", {}, Target::NAME, ".las", Kind::LAS, {},
     EVERY_FIELD, 0},
    {"las into a regular file", Input(3), Source::LAS, "specktrim", {"-olas"}, Target::STDOUT, ".las", Kind::LAS, {},
     EVERY_FIELD, 0},
    {"las written by echocheck", Input(1), Source::LAS, "echocheck", {"-check_return_numbering"}, Target::NAME,
     ".las", Kind::LAS, {}, EVERY_FIELD, 0},
    {"text at scale 1", Input(0, 1.0), Source::LAS, "specktrim", {"-oparse", "xyz"}, Target::NAME, ".txt",
     Kind::TEXT, {"-iparse", "xyz"}, 0, 0},
    {"text at scale 1e-7 far from the origin", far_negative(), Source::LAS, "specktrim", {"-oparse", "xyz"},
     Target::NAME, ".txt", Kind::TEXT, {"-iparse", "xyz"}, 0, 0},
    {"text of returns, classes and whole angles", Input(1, 0.001), Source::LAS, "specktrim",
     {"-oparse", "xyztircnau"}, Target::NAME, ".txt", Kind::TEXT, {"-iparse", "xyztircnau"},
     TIME | INTENSITY | RETURNS | CLASS | ANGLE | USER_DATA, 1e-6},
    {"text of LAS 1.4 returns and classes", far_negative(), Source::LAS, "specktrim", {"-oparse", "xyztircn"},
     Target::NAME, ".txt", Kind::TEXT, {"-iparse", "xyztircn"}, TIME | INTENSITY | RETURNS | CLASS, 1e-6},
    {"text of colours, flags and extra bytes", Input(8, 0.01, 3), Source::LAS, "specktrim",
     {"-otxt", "-oparse", "xyzRGBiupedhkgol01", "-osep", "comma"}, Target::NAME, ".csv", Kind::TEXT,
     {"-iparse", "xyzRGBiupedhkgol01", "-iadd_attribute", "4", "height above ground", "d", "0.01",
      "-iadd_attribute", "1", "echo width", "d"},
     COLOURS | INTENSITY | USER_DATA | SOURCE | FLAGS | CHANNEL | ATTRIBUTES, 0},
    {"text into a regular file, behind other bytes", Input(1), Source::LAS, "echocheck",
     {"-check_return_numbering", "-otxt", "-oparse", "xyzti"}, Target::BEHIND, ".txt", Kind::TEXT,
     {"-iparse", "xyzti"}, TIME | INTENSITY, 1e-6},
    {"text of no point", NO_POINT, Source::LAS, "specktrim", {"-oparse", "xyz"}, Target::NAME, ".txt",
     Kind::TEXT, {"-iparse", "xyz"}, 0, 0},
    {"text of an archive", Input(1), Source::TEXT_GZ, "specktrim", {}, Target::NAME, ".las", Kind::LAS, {},
     TEXT_HELD, 1e-6},
    {"text of the standard input", Input(1), Source::TEXT_STDIN, "echocheck",
     {"-check_return_numbering", "-oparse", "xyzti"}, Target::NAME, ".txt", Kind::TEXT, {"-iparse", "xyzti"},
     TEXT_HELD, 1e-6},
    {"pts by name", Input(2), Source::LAS, "specktrim", {"-oparse", "xyziRGB"}, Target::NAME, ".pts", Kind::PTS,
     {"-iparse", "xyziRGB"}, INTENSITY | COLOURS, 0},
    {"pts named by -odir", Input(2), Source::LAS, "specktrim", {"-opts", "-oparse", "xyziRGB"}, Target::ODIR, ".pts",
     Kind::PTS, {"-iparse", "xyziRGB"}, INTENSITY | COLOURS, 0},
    {"pts of no point named by -odix", NO_POINT, Source::LAS, "specktrim", {"-otxt", "-opts"}, Target::ODIX,
     ".pts", Kind::PTS, {}, 0, 0},
    {"pts of a thinned input into a regular file", Input(1), Source::LAS, "specktrim",
     {"-opts", "-oparse", "xyzi", "-keep_every_nth", "2"}, Target::STDOUT, ".pts", Kind::PTS, {"-iparse", "xyzi"},
     INTENSITY, 0},
    {"pts of a thinned input appended", Input(1), Source::LAS, "specktrim",
     {"-opts", "-oparse", "xyzi", "-keep_every_nth", "2"}, Target::APPENDED, ".pts", Kind::PTS, {"-iparse", "xyzi"},
     INTENSITY, 0},
    {"pts of a thinned input behind other bytes", Input(1), Source::LAS, "specktrim",
     {"-opts", "-oparse", "xyzi", "-keep_every_nth", "2"}, Target::BEHIND, ".pts", Kind::PTS, {"-iparse", "xyzi"},
     INTENSITY, 0},
    {"ptx of a ptx scan", Input(1), Source::PTX_ONE, "specktrim", {"-oparse", "xyziRGB"}, Target::NAME, ".ptx",
     Kind::PTX, {"-iparse", "xyziRGB"}, INTENSITY | COLOURS, 0},
    {"ptx of a ptx scan named by -odir", Input(1), Source::PTX_ONE, "specktrim", {"-optx", "-oparse", "xyziRGB"},
     Target::ODIR, ".ptx", Kind::PTX, {"-iparse", "xyziRGB"}, INTENSITY | COLOURS, 0},
    {"ptx of two scans", Input(1), Source::PTX_TWO, "specktrim", {"-oparse", "xyziRGB"}, Target::NAME, ".ptx",
     Kind::NONE, {}, 0, 0},
    {"ptx of a thinned scan", Input(1), Source::PTX_ONE, "specktrim", {"-oparse", "xyziRGB", "-keep_every_nth", "2"},
     Target::NAME, ".ptx", Kind::NONE, {}, 0, 0},
    {"pts of two ptx scans", Input(1), Source::PTX_TWO, "specktrim", {"-oparse", "xyziRGB"}, Target::NAME, ".pts",
     Kind::PTS, {"-iparse", "xyziRGB"}, INTENSITY | COLOURS, 0},
    {"bin", Input(3), Source::LAS, "specktrim", {}, Target::NAME, ".bin", Kind::BIN, {},
     TIME | INTENSITY | RETURNS | CLASS | SOURCE | COLOURS, 0.0002},
    {"bin of LAS 1.4 points", far_negative(), Source::LAS, "specktrim", {"-obin"}, Target::ODIR, ".bin", Kind::BIN,
     {}, TIME | INTENSITY | RETURNS | CLASS | SOURCE | COLOURS, 0.0002},
    {"qfit", in_degrees(), Source::LAS, "specktrim", {}, Target::NAME, ".qi", Kind::QFIT, {}, TIME | INTENSITY, 0.001},
    {"vrml", Input(2), Source::LAS, "specktrim", {}, Target::NAME, ".wrl", Kind::VRML, {}, 0, 0},
};
// clang-format on

// Runs the program with its standard input read from `in_file` (none: nothing) and its standard output
// written into `out_file` where it ends now (`append`: opened for appending, as ">>" opens it).
tool_test::ToolRun run_into_file(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& in_file, const std::string& out_file, bool append,
                                 const ScratchDirectory& folder)
{
  const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : 0), 0600);
  if (out < 0 || lseek(out, 0, SEEK_END) < 0) return tool_test::ToolRun();
  tool_test::ToolProcess process(program, args, folder.file("stream_stderr.txt"), in_file, -1, std::string(), out);
  close(out);
  return process.wait();
}

// the first bytes of a file
std::string start_of(const std::string& name, size_t count) { return read_text(name).substr(0, count); }

// Checks that the output file is the kind asked for: LAS or pcz by its signature and compression bit,
// text by not being LAS, the scanner exports by their first lines, VRML by its first line.
void expect_kind(const std::string& output, Kind kind, I64 count)
{
  const std::vector<U8> bytes = file_bytes(output);
  const bool las = bytes.size() >= 4 && std::memcmp(bytes.data(), "LASF", 4) == 0;
  switch (kind)
  {
  case Kind::LAS:
  case Kind::PCZ:
    ASSERT_TRUE(las);
    ASSERT_GT(bytes.size(), 104u);
    EXPECT_EQ((bytes[104] & 0x80) != 0, kind == Kind::PCZ);
    break;
  case Kind::PTS: {
    const std::string line = std::to_string(count) + "       \n";
    EXPECT_EQ(start_of(output, line.size()), line);
    break;
  }
  case Kind::PTX: EXPECT_EQ(start_of(output, 14), "3     \n2     \n"); break;
  case Kind::VRML: EXPECT_EQ(start_of(output, 16), "#VRML V2.0 utf8\n"); break;
  default: EXPECT_FALSE(las); break;
  }
}

void expect_same(const Fields& a, const Fields& b, F64 time_step)
{
  EXPECT_NEAR(a.x, b.x, 1e-8);
  EXPECT_NEAR(a.y, b.y, 1e-8);
  EXPECT_NEAR(a.z, b.z, 1e-8);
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
  EXPECT_EQ(a.angle, b.angle);
  EXPECT_EQ(a.attributes, b.attributes);
}

// The program's input and the points it holds as the program reads them.
struct RunInput
{
  std::vector<std::string> words;  // the input options of the run
  std::string stdin_file;          // what the standard input reads
  ReadBack points;
};

RunInput run_input(const ScratchDirectory& folder, const Case& c, const std::vector<std::string>& filters)
{
  RunInput in;
  if (c.source == Source::PTX_ONE || c.source == Source::PTX_TWO)
  {
    const std::string name = folder.file(c.source == Source::PTX_ONE ? "scan.ptx" : "scans.ptx");
    write_text(name, std::string(PTX_SCAN) + PTX_POINTS + (c.source == Source::PTX_TWO ? PTX_SCAN : "") +
                         (c.source == Source::PTX_TWO ? PTX_POINTS : ""));
    in.words = {"-i", name, "-iparse", "xyziRGB"};
    std::vector<std::string> read = {"-iparse", "xyziRGB"};
    read.insert(read.end(), filters.begin(), filters.end());
    in.points = read_back(name, read);
    return in;
  }
  const std::string las = input_file(folder, c.input);
  if (c.source == Source::LAS)
  {
    in.words = {"-i", las};
    in.points = read_back(las, filters);
    return in;
  }
  // the input's text, written by the suite: what it holds is read from the plain text
  const std::string text = las.substr(0, las.size() - 4) + ".txt";
  const tool_test::ToolRun written =
      tool_test::run_tool(specktrim_test::specktrim(), {"-i", las, "-o", text, "-oparse", "xyzti"}, folder);
  EXPECT_EQ(written.exit_code, 0) << written.err;
  in.points = read_back(text, {"-iparse", "xyzti"});
  if (c.source == Source::TEXT_STDIN)
  {
    in.words = {"-stdin", "-itxt", "-iparse", "xyzti"};
    in.stdin_file = text;
  }
  else
  {
    EXPECT_EQ(run_program_in(folder.name(), {"gzip", "-c", text}, text + ".gz"), 0);
    in.words = {"-i", text + ".gz", "-iparse", "xyzti"};
  }
  return in;
}

// the filters among the options of a case: those the input is read with too
std::vector<std::string> filters_of(const Case& c)
{
  std::vector<std::string> filters;
  for (size_t k = 0; k + 1 < c.options.size(); k++)
  {
    if (c.options[k] == "-keep_every_nth") filters = {c.options[k], c.options[k + 1]};
  }
  return filters;
}

void expect_round_trip(const ScratchDirectory& folder, const Case& c, int number)
{
  SCOPED_TRACE(c.name);
  const std::vector<std::string> filters = filters_of(c);
  const RunInput input = run_input(folder, c, filters);
  ASSERT_TRUE(input.points.opened);
  const std::string program =
      std::string(c.program) == "echocheck" ? program_path("tools/echocheck/echocheck") : specktrim_test::specktrim();
  std::vector<std::string> args = input.words;
  if (std::string(c.program) == "specktrim")
  {
    args.push_back("-quiet");
    const std::vector<std::string> ignored = every_class_ignored();
    args.insert(args.end(), ignored.begin(), ignored.end());
  }
  args.insert(args.end(), c.options.begin(), c.options.end());

  const std::string tag = "out" + std::to_string(number);
  std::string output;
  std::string before;  // bytes of an earlier command in the file
  switch (c.target)
  {
  case Target::NAME:
    output = folder.file(tag + c.extension);
    args.insert(args.end(), {"-o", output});
    break;
  case Target::ODIR: {
    const std::string directory = folder.file(tag);
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    args.insert(args.end(), {"-odir", directory});
    const std::string& in = input.words[1];
    const std::string base = in.substr(in.rfind('/') + 1);
    output = directory + "/" + base.substr(0, base.rfind('.')) + c.extension;
    break;
  }
  case Target::ODIX: {
    args.insert(args.end(), {"-odix", "_" + tag});
    const std::string& in = input.words[1];
    output = in.substr(0, in.rfind('.')) + "_" + tag + c.extension;
    break;
  }
  default:
    output = folder.file(tag + c.extension);
    before = c.target == Target::STDOUT ? "" : "JUNK\n";
    write_text(output, before);
    args.push_back("-stdout");
    break;
  }

  if (c.target == Target::NAME || c.target == Target::ODIR || c.target == Target::ODIX)
  {
    const tool_test::ToolRun run =
        tool_test::run_tool(program, args, folder, input.stdin_file.empty() ? "" : read_text(input.stdin_file));
    if (c.kind == Kind::NONE)
    {
      EXPECT_EQ(run.exit_code, 1) << run.err;
      EXPECT_FALSE(file_exists(output));
      return;
    }
    ASSERT_EQ(run.exit_code, 0) << run.err;
  }
  else
  {
    const tool_test::ToolRun run =
        run_into_file(program, args, input.stdin_file, output, c.target == Target::APPENDED, folder);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    if (!before.empty())
    {
      // the earlier bytes stay, and the output follows them as it would go into a pipe
      const tool_test::GuardedRun piped = tool_test::run_tool_guarded(program, args, folder, input.stdin_file, 120);
      ASSERT_EQ(piped.exit_code, 0) << piped.err;
      EXPECT_EQ(read_text(output), before + std::string(piped.out.begin(), piped.out.end()));
      if (filters.empty())
      {
        // the output alone reads back
        write_text(output, std::string(piped.out.begin(), piped.out.end()));
      }
      else
      {
        return;
      }
    }
  }

  const I64 count = static_cast<I64>(input.points.points.size());
  expect_kind(output, c.kind, count);
  if (c.kind == Kind::VRML) return;
  const ReadBack back = read_back(output, c.read);
  ASSERT_TRUE(back.opened);
  EXPECT_FALSE(back.failed);
  EXPECT_EQ(back.announced, count);
  if (c.kind == Kind::LAS || c.kind == Kind::PCZ)
  {
    // a LAS input keeps its point type, version and scale factors; text gets those of its values
    EXPECT_EQ(back.type, input.points.type);
    EXPECT_EQ(back.version_minor, input.points.version_minor);
    for (int k = 0; k < 3; k++) EXPECT_EQ(back.scale[k], input.points.scale[k]);
  }
  if (c.kind == Kind::PTX)
  {
    EXPECT_EQ(back.ptx_record, input.points.ptx_record);
  }
  ASSERT_EQ(back.points.size(), input.points.points.size());
  for (size_t k = 0; k < back.points.size(); k++)
  {
    const Fields held = held_fields(input.points.points[k], c.held);
    // a reader may add attributes of its own (QFIT): only those of the input count
    Fields got = back.points[k];
    if (!(c.held & ATTRIBUTES)) got.attributes.clear();
    expect_same(got, c.kind == Kind::BIN ? in_bin_records(held) : held, c.time_step);
  }
}

TEST(OutputRoundTrip, EveryOutputReadsBackAsTheInputByItsName)
{
  ScratchDirectory folder("round_trip_");
  int number = 0;
  for (const Case& c : CASES) expect_round_trip(folder, c, number++);
}

}  // namespace
