// The georeference records of a program's point output when the command line sets a projection: the
// keys of the new system replace the old georeference, and no well-known text of the old system stays
// behind (a LAS 1.4 reader takes it before the keys), neither as a VLR nor as an EVLR, nor the global
// encoding bit that points at it. Records of other user ids pass byte for byte, and so does every
// record of a run without projection options.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "pointlib/LASheader.hpp"
#include "pointlib/LASvlr.hpp"
#include "tests/support/fixed_text.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/point_fields.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/stx_files.hpp"
#include "tests/tools/echocheck_test_support.hpp"
#include "tests/tools/tool_test_support.hpp"

using tool_test::ToolRun;

namespace {

const char* const PROJECTION = "LASF_Projection";
const U16 KEY_DIRECTORY = 34735;
const U16 WKT_MATH = 2111;
const U16 WKT = 2112;
const U16 GLOBAL_ENCODING_WKT = 16;

const std::string WKT_UTM_10N =
    "PROJCS[\"WGS 84 / UTM zone 10N\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,"
    "298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],PROJECTION["
    "\"Transverse_Mercator\"],PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",-123],"
    "PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",500000],PARAMETER[\"false_northing\",0],"
    "UNIT[\"metre\",1],AUTHORITY[\"EPSG\",\"32610\"]]";
const std::string WKT_MATH_TEXT = "PARAM_MT[\"Affine\",PARAMETER[\"elt_0_0\",1]]";

// one GeoTIFF key entry, or the head of a key directory
struct Key
{
  U16 id, location, count, value;
  bool operator==(const Key& other) const
  {
    return id == other.id && location == other.location && count == other.count && value == other.value;
  }
};

std::ostream& operator<<(std::ostream& out, const Key& key)
{
  return out << "{" << key.id << "," << key.location << "," << key.count << "," << key.value << "}";
}

std::string key_bytes(const std::vector<Key>& keys)
{
  std::string bytes(keys.size() * 8, '\0');
  if (!keys.empty()) std::memcpy(&bytes[0], keys.data(), bytes.size());
  return bytes;
}

// a record of a file: where it stands, its ids, its description and its payload
struct Record
{
  bool extended;
  std::string user_id;
  U16 record_id;
  std::string description;
  std::string payload;
  bool operator==(const Record& other) const
  {
    return extended == other.extended && user_id == other.user_id && record_id == other.record_id &&
           description == other.description && payload == other.payload;
  }
  bool operator<(const Record& other) const
  {
    return std::tie(extended, user_id, record_id, payload) <
           std::tie(other.extended, other.user_id, other.record_id, other.payload);
  }
};

std::ostream& operator<<(std::ostream& out, const Record& r)
{
  return out << (r.extended ? "EVLR " : "VLR ") << r.user_id << " " << r.record_id << " (" << r.payload.size()
             << " bytes)";
}

std::string text_of(const char* bytes, size_t size) { return std::string(bytes, strnlen(bytes, size)); }

// the VLRs in order, then the EVLRs in order
std::vector<Record> records_of(const LASheader& header)
{
  std::vector<Record> records;
  for (U32 i = 0; header.vlrs && i < header.number_of_variable_length_records; i++)
  {
    const LASvlr& v = header.vlrs[i];
    records.push_back({false, text_of(v.user_id, 16), v.record_id, text_of(v.description, 32),
                       std::string(reinterpret_cast<const char*>(v.data), v.record_length_after_header)});
  }
  for (U32 i = 0; header.evlrs && i < header.number_of_extended_variable_length_records; i++)
  {
    const LASevlr& e = header.evlrs[i];
    records.push_back({true, text_of(e.user_id, 16), e.record_id, text_of(e.description, 32),
                       std::string(reinterpret_cast<const char*>(e.data), e.record_length_after_header)});
  }
  return records;
}

bool is_wkt(const Record& r) { return r.user_id == PROJECTION && (r.record_id == WKT || r.record_id == WKT_MATH); }

// the records of other user ids, in an order that does not depend on removals before them
std::vector<Record> other_records(const std::vector<Record>& records)
{
  std::vector<Record> others;
  for (const Record& r : records)
    if (r.user_id != PROJECTION) others.push_back(r);
  std::sort(others.begin(), others.end());
  return others;
}

std::vector<Key> key_directory(const std::vector<Record>& records)
{
  std::vector<Key> keys;
  for (const Record& r : records)
  {
    if (r.extended || r.user_id != PROJECTION || r.record_id != KEY_DIRECTORY) continue;
    keys.resize(r.payload.size() / 8);
    std::memcpy(keys.data(), r.payload.data(), keys.size() * 8);
  }
  return keys;
}

void add_evlr(LASheader& header, const char* user_id, U16 record_id, const std::string& payload)
{
  const U32 n = header.number_of_extended_variable_length_records;
  header.evlrs = static_cast<LASevlr*>(std::realloc(header.evlrs, sizeof(LASevlr) * (n + 1)));
  LASevlr& evlr = header.evlrs[n];
  std::memset(&evlr, 0, sizeof(evlr));
  put_fixed_text(evlr.user_id, user_id);
  evlr.record_id = record_id;
  put_fixed_text(evlr.description, "made by the test");
  evlr.record_length_after_header = payload.size();
  evlr.data = static_cast<U8*>(std::malloc(payload.size()));
  std::memcpy(evlr.data, payload.data(), payload.size());
  header.number_of_extended_variable_length_records = n + 1;
}

// A LAS 1.4 file (point type 6, the well-known text bit set) with the records in the given order.
bool write_input(const std::string& name, const std::vector<Record>& records)
{
  GeneratorOptions options;
  options.point_type = 6;
  options.point_count = 300;
  options.seed = 7;
  const std::vector<GeneratedPoint> points = generate_point_cloud(options);
  const HeaderChange add_records = [&records](LASheader& header) {
    header.global_encoding |= GLOBAL_ENCODING_WKT;
    for (const Record& r : records)
    {
      if (r.extended)
      {
        add_evlr(header, r.user_id.c_str(), r.record_id, r.payload);
        continue;
      }
      U8* payload = static_cast<U8*>(std::malloc(r.payload.size()));
      std::memcpy(payload, r.payload.data(), r.payload.size());
      header.add_vlr(r.user_id.c_str(), r.record_id, static_cast<U16>(r.payload.size()), payload, false,
                     "made by the test");
    }
  };
  return write_points(name, options, points, add_records, false);
}

Record vlr(const char* user_id, U16 record_id, const std::string& payload)
{
  return {false, user_id, record_id, "made by the test", payload};
}

Record evlr(const char* user_id, U16 record_id, const std::string& payload)
{
  return {true, user_id, record_id, "made by the test", payload};
}

// the inputs: well-known text where a LAS 1.4 file may hold it, beside keys and records of others
struct Input
{
  const char* what;
  std::vector<Record> records;
};

std::vector<Input> inputs()
{
  const std::string keys_32610 = key_bytes({{1, 1, 0, 3}, {1024, 0, 1, 1}, {3072, 0, 1, 32610}, {3076, 0, 1, 9001}});
  return {
      {"text in a VLR", {vlr(PROJECTION, WKT, WKT_UTM_10N), vlr("OtherMaker", 7, "kept as it is")}},
      {"text in an EVLR",
       {vlr("OtherMaker", 7, "kept as it is"), evlr(PROJECTION, WKT, WKT_UTM_10N),
        evlr("OtherMaker", 8, "kept after the points")}},
      {"keys and text",
       {vlr(PROJECTION, KEY_DIRECTORY, keys_32610), vlr(PROJECTION, WKT, WKT_UTM_10N),
        vlr(PROJECTION, WKT_MATH, WKT_MATH_TEXT), vlr("OtherMaker", 7, "kept as it is")}},
      {"records of other user ids with the same ids",
       {vlr("OtherMaker", WKT, "not a projection"), vlr(PROJECTION, WKT, WKT_UTM_10N),
        evlr(PROJECTION, WKT_MATH, WKT_MATH_TEXT), evlr("OtherMaker", WKT_MATH, "nor this"),
        vlr("OtherMaker", 7, "kept as it is")}},
  };
}

// the options of a run and the key directory they write; no keys: the records stay as they are
struct Projection
{
  std::vector<std::string> options;
  std::vector<Key> keys;
};

const std::vector<Key> KEYS_32633 = {
    {1, 1, 0, 4}, {1024, 0, 1, 1}, {3072, 0, 1, 32633}, {3076, 0, 1, 9001}, {4099, 0, 1, 9001}};

std::vector<Projection> projections()
{
  return {
      {{"-epsg", "32633"}, KEYS_32633},
      {{"-utm", "33north"}, KEYS_32633},
      {{"-latlong"}, {{1, 1, 0, 3}, {1024, 0, 1, 2}, {2048, 0, 1, 4326}, {4099, 0, 1, 9001}}},
      {{}, {}},
      // no program reprojects: a target alone leaves the points and their georeference as they are
      {{"-target_epsg", "32633"}, {}},
      // the geographic system is the datum's, not the first one of its ellipsoid
      {{"-longlat", "-etrs89"}, {{1, 1, 0, 3}, {1024, 0, 1, 2}, {2048, 0, 1, 4258}, {4099, 0, 1, 9001}}},
      // the same system asked for twice is one system
      {{"-utm", "33north", "-utm", "33north"}, KEYS_32633},
  };
}

// Checks the output of one run against its input.
void check_output(const std::string& in, const std::string& out, const Projection& projection)
{
  const LasContent input = read_las(in);
  const LasContent output = read_las(out);
  ASSERT_TRUE(input.header);
  ASSERT_TRUE(output.header);
  EXPECT_EQ(input.points.size(), output.points.size());
  const std::vector<Record> before = records_of(*input.header);
  const std::vector<Record> after = records_of(*output.header);
  if (projection.keys.empty())
  {
    EXPECT_EQ(before, after);
    EXPECT_EQ(input.header->global_encoding, output.header->global_encoding);
    return;
  }
  EXPECT_EQ(projection.keys, key_directory(after));
  for (const Record& r : after) EXPECT_FALSE(is_wkt(r)) << r;
  EXPECT_EQ(0, output.header->global_encoding & GLOBAL_ENCODING_WKT);
  EXPECT_EQ(input.header->global_encoding & ~GLOBAL_ENCODING_WKT, output.header->global_encoding);
  EXPECT_EQ(other_records(before), other_records(after));
  // what a reader takes as the georeference: keys, and no text of another system
  EXPECT_EQ(nullptr, output.header->vlr_geo_ogc_wkt);
  EXPECT_EQ(nullptr, output.header->vlr_geo_ogc_wkt_math);
  ASSERT_NE(nullptr, output.header->vlr_geo_keys);
}

// runs `program` for every input and projection; `command` gives the arguments of one run
void check_program(const std::string& program, const std::vector<Projection>& cases,
                   const std::function<std::vector<std::string>(const std::string&, const std::string&,
                                                                const ScratchDirectory&)>& command)
{
  for (const Input& input : inputs())
  {
    ScratchDirectory folder("output_projection_records_");
    const std::string in = folder.file("in.las");
    ASSERT_TRUE(write_input(in, input.records)) << input.what;
    for (const Projection& projection : cases)
    {
      std::string shown = input.what;
      for (const std::string& word : projection.options) shown += " " + word;
      SCOPED_TRACE(program + ": " + shown);
      const std::string out = folder.file("out.las");
      std::vector<std::string> args = command(in, out, folder);
      args.insert(args.end(), projection.options.begin(), projection.options.end());
      const ToolRun result = tool_test::run_tool(program, args, folder);
      ASSERT_EQ(0, result.exit_code) << result.err;
      check_output(in, out, projection);
      unlink(out.c_str());
    }
  }
}

}  // namespace

TEST(OutputProjectionRecords, SpecktrimKeepsNoTextOfTheOldSystem)
{
  check_program(specktrim_test::specktrim(), projections(),
                [](const std::string& in, const std::string& out, const ScratchDirectory&) {
                  return std::vector<std::string>{"-i", in, "-o", out, "-quiet"};
                });
}

TEST(OutputProjectionRecords, EchocheckKeepsNoTextOfTheOldSystem)
{
  const std::vector<Projection> cases = {projections()[0], projections()[3], projections()[5], projections()[6]};
  check_program(echocheck_test::echocheck(), cases,
                [](const std::string& in, const std::string& out, const ScratchDirectory&) {
                  return std::vector<std::string>{"-i", in, "-repair_number_of_returns", "-o", out};
                });
}

TEST(OutputProjectionRecords, StrataApplyKeepsNoTextOfTheOldSystem)
{
  const std::vector<Projection> cases = {projections()[0], projections()[3], projections()[5], projections()[6]};
  check_program(strata_test::strata(), cases,
                [](const std::string& in, const std::string& out, const ScratchDirectory& folder) {
                  // a layer file without layers: the points and records pass as the point file holds them
                  const std::string stx = folder.file("in.stx");
                  if (!file_exists(stx)) write_stx_without_layers(in);
                  return std::vector<std::string>{"-i", in, "-istx", "-o", out};
                });
}

// A side asked for two systems is refused by every program before any option is applied: the refusal
// is the only line, and nothing is written; the same system asked for twice is taken (above).
TEST(OutputProjectionRecords, TwoSystemsAskedForAreRefusedBeforeAnythingIsSaid)
{
  ScratchDirectory folder("output_projection_records_");
  const std::string in = folder.file("in.las");
  ASSERT_TRUE(write_input(in, inputs()[0].records));
  const std::string out = folder.file("out.las");
  struct Case
  {
    std::vector<std::string> options;
    std::string err;
  };
  const Case cases[] = {
      {{"-utm", "10n", "-sp83", "CA_I"},
       "ERROR: '-utm 10n' and '-sp83 CA_I' ask for two coordinate systems at once. give one of them\n"},
      {{"-epsg", "32610", "-utm", "11n"},
       "ERROR: '-epsg 32610' and '-utm 11n' ask for two coordinate systems at once. give one of them\n"},
      {{"-utm", "10n", "-utm", "11n"},
       "ERROR: '-utm 10n' and '-utm 11n' ask for two coordinate systems at once. give one of them\n"},
  };
  const std::vector<std::pair<std::string, std::vector<std::string>>> programs = {
      {specktrim_test::specktrim(), {"-i", in, "-o", out}},
      {echocheck_test::echocheck(), {"-i", in, "-repair_number_of_returns", "-o", out}},
      {strata_test::strata(), {"-i", in, "-add", "-o", out}},
  };
  for (const auto& program : programs)
  {
    for (const Case& c : cases)
    {
      SCOPED_TRACE(program.first + " " + c.options[0] + " " + c.options[1] + " " + c.options[2]);
      std::vector<std::string> args = program.second;
      args.insert(args.end(), c.options.begin(), c.options.end());
      const ToolRun result = tool_test::run_tool(program.first, args, folder);
      EXPECT_EQ(1, result.exit_code);
      EXPECT_EQ(c.err, result.err);
      EXPECT_FALSE(file_exists(out));
    }
  }
}
