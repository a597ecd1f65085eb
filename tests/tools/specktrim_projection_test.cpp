// specktrim and projections: the GeoTIFF records a projection option writes into the output header,
// the default steps that an input's keys in feet triple, the texts of refused projection options,
// and the reading options (transform, filter, compressed input) that act before the points are gridded.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pointlib/LASheader.hpp"
#include "pointlib/LASvlr.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/point_fields.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/wkt_oracle_texts.hpp"
#include "tests/support/wkt_texts.hpp"
#include "tests/tools/echocheck_test_support.hpp"
#include "tests/tools/tool_test_support.hpp"

using specktrim_test::run;
using tool_test::ToolRun;

namespace {

const U16 KEY_DIRECTORY = 34735;
const U16 DOUBLE_PARAMS = 34736;
const U16 ASCII_PARAMS = 34737;

// one GeoTIFF key entry as four numbers: key id, location, count, value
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

// the georeference records an input is written with; empty lists write no record
struct InputRecords
{
  std::vector<Key> keys;
  std::vector<F64> doubles;
  std::string ascii;
  std::string wkt = std::string();  // the well-known text of a record 2112; none when empty
  bool text_is_system = false;      // LAS 1.4 points whose global encoding says the text is the system
  bool extended_points = false;     // LAS 1.4 points, with or without that bit
};

U8* copy_payload(const void* bytes, size_t size)
{
  U8* payload = static_cast<U8*>(std::malloc(size));
  std::memcpy(payload, bytes, size);
  return payload;
}

// writes the points as a LAS file whose header carries the records and one record of another maker
bool write_las_with_records(const std::string& name, const std::vector<GeneratedPoint>& points,
                            const InputRecords& records)
{
  GeneratorOptions options;
  if (records.text_is_system || records.extended_points) options.point_type = 6;
  LASheader header;
  LASpoint point;
  if (!fill_header(&header, options, points) || !init_point(&point, &header)) return false;
  if (records.text_is_system) header.global_encoding |= 16;
  if (!records.keys.empty())
  {
    std::vector<LASvlr_key_entry> entries;
    for (const Key& k : records.keys) entries.push_back({k.id, k.location, k.count, k.value});
    header.set_geo_keys(static_cast<I32>(entries.size()), entries.data());
  }
  if (!records.doubles.empty())
  {
    header.set_geo_double_params(static_cast<I32>(records.doubles.size()), records.doubles.data());
  }
  if (!records.wkt.empty())
  {
    header.add_vlr("LASF_Projection", 2112, static_cast<U16>(records.wkt.size() + 1),
                   copy_payload(records.wkt.c_str(), records.wkt.size() + 1));
  }
  if (!records.ascii.empty())
  {
    header.add_vlr("LASF_Projection", ASCII_PARAMS, static_cast<U16>(records.ascii.size() + 1),
                   copy_payload(records.ascii.c_str(), records.ascii.size() + 1));
  }
  const char other[] = "kept as it is";
  header.add_vlr("OtherMaker", 7, sizeof(other), copy_payload(other, sizeof(other)));
  LASwriterLAS writer;
  if (!writer.open(name.c_str(), &header, 0)) return false;
  for (const GeneratedPoint& p : points)
  {
    fill_point(&point, p);
    if (!writer.write_point(&point)) return false;
  }
  return writer.close() > 0;
}

std::vector<GeneratedPoint> small_cloud()
{
  GeneratorOptions options;
  options.point_count = 300;
  options.seed = 7;
  return generate_point_cloud(options);
}

// the payload of the first record with this user id and record id, or nothing
std::vector<U8> record_payload(const LASheader& header, const char* user_id, U16 record_id)
{
  const I32 index = header.find_vlr(user_id, record_id);
  if (index < 0) return {};
  const LASvlr& vlr = header.vlrs[index];
  return std::vector<U8>(vlr.data, vlr.data + vlr.record_length_after_header);
}

bool has_record(const LASheader& header, const char* user_id, U16 record_id)
{
  return header.find_vlr(user_id, record_id) >= 0;
}

// the key directory as its head (version, revision, minor revision, count) and its entries
std::vector<Key> key_directory(const LASheader& header)
{
  const std::vector<U8> payload = record_payload(header, "LASF_Projection", KEY_DIRECTORY);
  std::vector<Key> keys;
  for (size_t at = 0; at + 8 <= payload.size(); at += 8)
  {
    Key key;
    std::memcpy(&key, payload.data() + at, 8);
    keys.push_back(key);
  }
  return keys;
}

std::vector<F64> double_params(const LASheader& header)
{
  const std::vector<U8> payload = record_payload(header, "LASF_Projection", DOUBLE_PARAMS);
  std::vector<F64> values(payload.size() / 8);
  if (!values.empty()) std::memcpy(values.data(), payload.data(), values.size() * 8);
  return values;
}

// a hand-made return at (x, y, z) metres
GeneratedPoint at(F64 x, F64 y, F64 z, U8 classification)
{
  GeneratedPoint p;
  p.x = x;
  p.y = y;
  p.z = z;
  p.classification = classification;
  p.intensity = 100;
  p.point_source_ID = 1;
  return p;
}

std::string done_line(const std::string& output, int noise_points)
{
  return "done with '" + output + "'. took T sec. found " + std::to_string(noise_points) + " noise points.\n";
}

}  // namespace

TEST(SpecktrimProjection, ProjectionOptionReplacesTheGeoreferenceRecords)
{
  ScratchDirectory folder("specktrim_projection_");
  const std::vector<GeneratedPoint> points = small_cloud();
  const std::string in = folder.file("in.las");
  // the input is georeferenced as a generic transverse Mercator with its parameters and a citation
  const InputRecords input = {{{1024, 0, 1, 1},
                               {3072, 0, 1, 32767},
                               {3075, 0, 1, 1},
                               {3088, 34736, 1, 0},
                               {3081, 34736, 1, 1},
                               {3092, 34736, 1, 2},
                               {3082, 34736, 1, 3},
                               {3083, 34736, 1, 4}},
                              {-93.0, 0.0, 0.9996, 500000.0, 0.0},
                              "generic TM citation|"};
  ASSERT_TRUE(write_las_with_records(in, points, input));

  const Key head_4 = {1, 1, 0, 4};
  const Key head_12 = {1, 1, 0, 12};
  const Key head_3 = {1, 1, 0, 3};
  const auto geographic = [&](U16 gcs) {
    return std::vector<Key>{head_3, {1024, 0, 1, 2}, {2048, 0, 1, gcs}, {4099, 0, 1, 9001}};
  };
  const auto projected = [&](U16 code, U16 units) {
    return std::vector<Key>{head_4, {1024, 0, 1, 1}, {3072, 0, 1, code}, {3076, 0, 1, units}, {4099, 0, 1, 9001}};
  };
  struct Case
  {
    std::vector<std::string> options;
    std::vector<Key> keys;     // the head of the directory, then the entries
    std::vector<F64> doubles;  // empty: no double parameters record
    bool ascii_kept;
  };
  const Case cases[] = {
      {{"-utm", "33north"},
       {head_4, {1024, 0, 1, 1}, {3072, 0, 1, 32633}, {3076, 0, 1, 9001}, {4099, 0, 1, 9001}},
       {},
       false},
      {{"-lcc", "1640416.666667", "0", "survey_feet", "47", "-120.833333", "47.5", "48.733333"},
       {head_12,
        {1024, 0, 1, 1},
        {3072, 0, 1, 32767},
        {3075, 0, 1, 8},
        {3076, 0, 1, 9003},
        {3078, 34736, 1, 0},
        {3079, 34736, 1, 1},
        {3088, 34736, 1, 2},
        {3081, 34736, 1, 3},
        {3082, 34736, 1, 4},
        {3083, 34736, 1, 5},
        {2048, 0, 1, 4326},
        {4099, 0, 1, 9001}},
       {47.5, 48.733333, -120.833333, 47.0, 1640416.666667, 0.0},
       false},
      {{"-latlong"}, {head_3, {1024, 0, 1, 2}, {2048, 0, 1, 4326}, {4099, 0, 1, 9001}}, {}, false},
      // the keys name the datum asked for, and a code with the datum and the units it is defined in
      {{"-longlat", "-etrs89"}, geographic(4258), {}, false},
      {{"-longlat", "-gda94"}, geographic(4283), {}, false},
      {{"-longlat", "-nad83_2011"}, geographic(6318), {}, false},
      {{"-longlat", "-nad83_harn"}, geographic(4152), {}, false},
      {{"-longlat", "-nad83_csrs"}, geographic(4617), {}, false},
      {{"-longlat", "-nad83"}, geographic(4269), {}, false},
      {{"-utm", "55s", "-gda94"}, projected(28355, 9001), {}, false},
      {{"-utm", "32n", "-etrs89"}, projected(25832, 9001), {}, false},
      {{"-sp83", "CA_I", "-nad83"}, projected(26941, 9001), {}, false},
      {{"-sp27", "CA_I", "-survey_feet"}, projected(26741, 9003), {}, false},
      {{"-epsg", "2263", "-survey_feet"}, projected(2263, 9003), {}, false},
      // Alaska zone 1, an oblique Mercator that no state-plane table holds, by its code (the one a DTM
      // raster of NAD83 state-plane zone 5001 gets)
      {{"-epsg", "26931"}, projected(26931, 9001), {}, false},
      // a UTM zone's code on the datum asked, from the table
      {{"-nad27", "-utm", "1n"}, projected(26701, 9001), {}, false},
      {{"-utm", "23n", "-nad83_csrs"}, projected(9709, 9001), {}, false},
      // a state-plane zone in the units asked: the zone's system in those units, else the zone's code
      {{"-sp83", "CA_I", "-survey_feet"}, projected(2225, 9003), {}, false},
      {{"-survey_feet", "-sp83", "CA_I"}, projected(2225, 9003), {}, false},
      {{"-sp83", "NY_LI", "-survey_feet", "-elevation_survey_feet"},
       {head_4, {1024, 0, 1, 1}, {3072, 0, 1, 2263}, {3076, 0, 1, 9003}, {4099, 0, 1, 9003}},
       {},
       false},
      {{"-sp83", "MT", "-feet"}, projected(2256, 9002), {}, false},
      {{"-sp83", "CA_I", "-feet"}, projected(26941, 9002), {}, false},
      {{"-sp27", "CA_I", "-meter"}, projected(26741, 9001), {}, false},
      {{"-feet", "-sp83", "CA_I"}, projected(26941, 9002), {}, false},
      // zones of 1927 under the codes EPSG gives them now, Hawaii's on its own datum
      {{"-sp27", "MI_N"}, projected(6966, 9003), {}, false},
      {{"-sp27", "CA_VII"}, projected(26799, 9003), {}, false},
      {{"-sp27", "NY_LI"}, projected(4456, 9003), {}, false},
      {{"-sp27", "PA_S"}, projected(4455, 9003), {}, false},
      {{"-sp27", "HI_1"}, projected(3561, 9003), {}, false},
      // a UTM zone on an ellipsoid asked for after its datum: the code of that ellipsoid's system
      {{"-ellipsoid", "14", "-utm", "32n"}, projected(23032, 9001), {}, false},
      {{"-nad83", "-ellipsoid", "23", "-utm", "10n"}, projected(32610, 9001), {}, false},
      // a geographic code writes the keys of -longlat with its datum
      {{"-epsg", "4269"}, geographic(4269), {}, false},
      {{"-epsg", "4267"}, geographic(4267), {}, false},
      // without a projection option the input's records pass unchanged
      {{},
       {{1, 1, 0, 8},
        {1024, 0, 1, 1},
        {3072, 0, 1, 32767},
        {3075, 0, 1, 1},
        {3088, 34736, 1, 0},
        {3081, 34736, 1, 1},
        {3092, 34736, 1, 2},
        {3082, 34736, 1, 3},
        {3083, 34736, 1, 4}},
       input.doubles,
       true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.options.empty() ? "no projection" : c.options[0] + " " + c.options.back());
    const std::string out = folder.file("out.las");
    std::vector<std::string> args = {"-i", in, "-o", out, "-quiet"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun result = run(args, folder);
    ASSERT_EQ(0, result.exit_code) << result.err;

    const LasContent content = read_las(out);
    ASSERT_TRUE(content.header);
    const LASheader& header = *content.header;
    EXPECT_EQ(c.keys, key_directory(header));
    const std::vector<F64> doubles = double_params(header);
    EXPECT_EQ(c.doubles.empty(), !has_record(header, "LASF_Projection", DOUBLE_PARAMS));
    ASSERT_EQ(c.doubles.size(), doubles.size());
    for (size_t i = 0; i < doubles.size(); i++) EXPECT_NEAR(c.doubles[i], doubles[i], 1e-6) << "double " << i;
    EXPECT_EQ(c.ascii_kept, has_record(header, "LASF_Projection", ASCII_PARAMS));
    const std::vector<U8> other = record_payload(header, "OtherMaker", 7);
    EXPECT_EQ(std::string("kept as it is") + '\0', std::string(other.begin(), other.end()));
    EXPECT_EQ(points.size(), content.points.size());
    unlink(out.c_str());
  }
}

// No program reprojects, so a target option leaves the georeference of the points as the source
// options alone write it: the datum of a target code does not relabel a source projection that takes
// its EPSG code from the datum.
TEST(SpecktrimProjection, TargetOptionsLeaveTheSourceRecordsAsTheyAre)
{
  ScratchDirectory folder("specktrim_projection_");
  const std::string in = folder.file("in.las");
  ASSERT_TRUE(write_las_with_records(in, small_cloud(), {}));
  struct Case
  {
    std::vector<std::string> source;
    std::vector<std::string> target;  // before the source options when `target_first`
    bool target_first;
    U16 projected_code;  // ProjectedCSTypeGeoKey
  };
  const Case cases[] = {
      {{"-utm", "32N"}, {"-target_epsg", "2994"}, false, 32632},
      {{"-utm", "33N"}, {"-target_epsg", "25832"}, false, 32633},
      {{"-utm", "33N"}, {"-target_epsg", "25832"}, true, 32633},
      {{"-utm", "14n"}, {"-target_sp83", "CO_S"}, false, 32614},
      {{"-nad83", "-utm", "14n"}, {"-target_epsg", "32633"}, false, 26914},
      {{"-epsg", "32632"}, {"-target_epsg", "2994"}, false, 32632},
      {{"-utm", "32N"}, {"-target_utm", "33N"}, false, 32632},
  };
  const std::string out = folder.file("out.las");
  auto written = [&](const std::vector<std::string>& options, std::vector<Key>& keys, std::vector<F64>& doubles) {
    std::vector<std::string> args = {"-i", in, "-o", out, "-quiet"};
    args.insert(args.end(), options.begin(), options.end());
    const ToolRun result = run(args, folder);
    ASSERT_EQ(0, result.exit_code) << result.err;
    const LasContent content = read_las(out);
    ASSERT_TRUE(content.header);
    keys = key_directory(*content.header);
    doubles = double_params(*content.header);
    unlink(out.c_str());
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.source.back() + " " + c.target.front() + " " + c.target.back());
    std::vector<Key> source_keys, keys;
    std::vector<F64> source_doubles, doubles;
    written(c.source, source_keys, source_doubles);
    std::vector<std::string> both = c.target_first ? c.target : c.source;
    const std::vector<std::string>& second = c.target_first ? c.source : c.target;
    both.insert(both.end(), second.begin(), second.end());
    written(both, keys, doubles);
    EXPECT_EQ(source_keys, keys);
    EXPECT_EQ(source_doubles, doubles);
    const auto projected = std::find_if(keys.begin(), keys.end(), [](const Key& k) { return k.id == 3072; });
    ASSERT_NE(projected, keys.end());
    EXPECT_EQ(c.projected_code, projected->value);
  }
}

TEST(SpecktrimProjection, KeysInFeetTripleTheDefaultSteps)
{
  ScratchDirectory folder("specktrim_projection_");
  const std::vector<GeneratedPoint> points = small_cloud();
  const std::string count = std::to_string(points.size());
  const std::string feet_xy = folder.file("feet_xy.las");
  const std::string feet_xyz = folder.file("feet_xyz.las");
  const std::string plain = folder.file("plain.las");
  ASSERT_TRUE(write_las_with_records(feet_xy, points, {{{3076, 0, 1, 9002}, {4099, 0, 1, 9001}}, {}, ""}));
  ASSERT_TRUE(write_las_with_records(feet_xyz, points, {{{3076, 0, 1, 9003}, {4099, 0, 1, 9003}}, {}, ""}));
  ASSERT_TRUE(write_las_with_records(plain, points, {}));
  // without keys, the units the well-known text gives its horizontal and vertical parts
  const std::string text_feet = folder.file("text_feet.las");
  const std::string survey_foot = "UNIT[\"US survey foot\",0.3048006096012192]";
  const std::string navd88_feet =
      "VERT_CS[\"NAVD88 height (ftUS)\",VERT_DATUM[\"North American Vertical Datum "
      "1988\",2005]," +
      survey_foot + ",AUTHORITY[\"EPSG\",\"6360\"]]";
  ASSERT_TRUE(write_las_with_records(
      text_feet, points,
      {{}, {}, "", wkt_texts::compound(wkt_texts::tm_wkt1("custom", -120, 0, survey_foot), navd88_feet)}));

  // ESRI compound text, whose vertical system gives the unit of the elevations
  const std::string esri_feet = folder.file("esri_feet.las");
  const std::string esri_metres = folder.file("esri_metres.las");
  ASSERT_TRUE(write_las_with_records(esri_feet, points, {{}, {}, "", wkt_oracle::epsg2227_6360_wkt_esri()}));
  ASSERT_TRUE(write_las_with_records(esri_metres, points, {{}, {}, "", wkt_oracle::epsg26943_6360_wkt_esri()}));
  // a LAS 1.4 file whose text is its system beside keys of UTM 10N in metres
  const std::string text_over_keys = folder.file("text_over_keys.las");
  ASSERT_TRUE(
      write_las_with_records(text_over_keys, points,
                             {{{1024, 0, 1, 1}, {3072, 0, 1, 32610}}, {}, "", wkt_oracle::epsg2227_6360_wkt1(), true}));
  const std::string tripled_xy = "projection VLR shows coordinates are feet. tripling default step_xy to 12\n";
  const std::string tripled_z = "projection VLR shows elevation is feet. tripling default step_z to 12\n";
  struct Case
  {
    std::string input;
    std::vector<std::string> options;
    std::string expected;  // the lines up to and with the gridding line
  };
  const Case cases[] = {
      {feet_xy, {}, tripled_xy + "gridding " + count + " points with step_xy 12 ft and step_z 4 m ...\n"},
      {feet_xyz,
       {},
       tripled_xy + tripled_z + "gridding " + count + " points with step_xy 12 sft and step_z 12 ft ...\n"},
      // units given on the command line: the file's keys are not read
      {feet_xyz, {"-meter"}, "gridding " + count + " points with step_xy 4 m and step_z 4 units ...\n"},
      // steps given on the command line are used as they are
      {feet_xyz, {"-step", "2"}, "gridding " + count + " points with step_xy 2 sft and step_z 2 ft ...\n"},
      {plain, {}, "gridding " + count + " points with step_xy 4 units and step_z 4 units ...\n"},
      {text_feet,
       {},
       tripled_xy + tripled_z + "gridding " + count + " points with step_xy 12 sft and step_z 12 ft ...\n"},
      {esri_feet,
       {},
       tripled_xy + tripled_z + "gridding " + count + " points with step_xy 12 sft and step_z 12 ft ...\n"},
      {esri_metres, {}, tripled_z + "gridding " + count + " points with step_xy 4 m and step_z 12 ft ...\n"},
      {text_over_keys,
       {},
       "WARNING: the GeoTIFF keys of '" + text_over_keys +
           "' say EPSG 32610 in meter, its well-known text 'NAD83 / California zone 3 (ftUS)'. the text is the "
           "coordinate system of a LAS 1.4 file and is taken\n" +
           tripled_xy + tripled_z + "gridding " + count + " points with step_xy 12 sft and step_z 12 ft ...\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.input + (c.options.empty() ? "" : " " + c.options[0]));
    std::vector<std::string> args = {"-i", c.input, "-o", folder.file("out.las"), "-vv"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun result = run(args, folder);
    EXPECT_EQ(0, result.exit_code);
    EXPECT_EQ(c.expected, result.err.substr(0, result.err.find(" ...\n") + 5));
  }

  // -v prints the tripling line before the summary; with -meter only the summary is left
  const std::string out = folder.file("out.las");
  const std::string done_prefix = "done with '" + out + "'. took T sec. found ";
  const ToolRun verbose = run({"-i", feet_xy, "-o", out, "-v"}, folder);
  EXPECT_EQ(0, verbose.exit_code);
  EXPECT_EQ(tripled_xy + done_prefix,
            tool_test::without_times(verbose.err).substr(0, tripled_xy.size() + done_prefix.size()));
  const ToolRun metre = run({"-i", feet_xy, "-o", out, "-v", "-meter"}, folder);
  EXPECT_EQ(0, metre.exit_code);
  EXPECT_EQ(done_prefix, tool_test::without_times(metre.err).substr(0, done_prefix.size()));
}

TEST(SpecktrimProjection, UnitsOfOneFileDoNotCarryOverToTheNext)
{
  ScratchDirectory folder("specktrim_projection_");
  const std::vector<GeneratedPoint> points = small_cloud();
  const std::string count = std::to_string(points.size());
  const std::string first = folder.file("first.las");
  const std::string second = folder.file("second.las");
  ASSERT_TRUE(write_las_with_records(first, points, {{{3076, 0, 1, 9002}, {4099, 0, 1, 9002}}, {}, ""}));
  ASSERT_TRUE(write_las_with_records(second, points, {}));
  const ToolRun result = run({"-i", first, "-i", second, "-vv"}, folder);
  EXPECT_EQ(0, result.exit_code);
  std::vector<std::string> gridding;
  for (size_t at = result.err.find("gridding "); at != std::string::npos; at = result.err.find("gridding ", at + 1))
  {
    gridding.push_back(result.err.substr(at, result.err.find('\n', at) - at));
  }
  // the second file has no keys: metres again (its elevation unit is taken as metres from now on)
  const std::vector<std::string> expected = {
      "gridding " + count + " points with step_xy 12 ft and step_z 12 ft ...",
      "gridding " + count + " points with step_xy 4 units and step_z 4 m ...",
  };
  EXPECT_EQ(expected, gridding);
}

TEST(SpecktrimProjection, RefusedProjectionOptionsPrintTheirTextAndEndWithCode1)
{
  ScratchDirectory folder("specktrim_projection_");
  const std::string in = folder.file("in.las");
  ASSERT_TRUE(write_las_with_records(in, small_cloud(), {}));
  const std::string ca_i = "using state plane 'CA_I' (NAD83 LCC) 'NAD83 / California zone 1'\n";
  struct Case
  {
    std::vector<std::string> options;
    std::string err;
  };
  const Case cases[] = {
      {{"-utm", "32"}, "ERROR: utm zone '32' is unknown. use '32north', '55south', '10n', '56s', '17U', or '49L'\n"},
      {{"-nad83_1999"}, "ERROR: unknown datum '-nad83_1999'.\n"},
      {{"-ellipsoid"}, "ERROR: '-ellipsoid' needs 1 argument: ellipsoid_id\n"},
      {{"-lcc", "609601.22", "0", "yards", "33.75", "-79", "34.33333", "36.16666"},
       "ERROR: wrong options for '-lcc'. use like shown in these examples:\n"
       "  -lcc 609601.22 0 meter 33.75 -79 34.33333 36.16666\n"
       "  -lcc 1640416.666667 0 survey_feet 47.000000 -120.833333 47.5 48.733333\n"
       "  -lcc 1500000 0 feet 47.000000 -120.833333 47.5 48.733333\n"},
      // a vertical word the converter does not know is left to the tool, which does not know it either
      {{"-vertical_unknown"}, "ERROR: cannot understand argument '-vertical_unknown'\n"},
      // a code beside a datum or a unit of another system, and a UTM zone without a code
      {{"-sp83", "CA_I", "-nad27"},
       ca_i + "using datum 'NAD27' with ellipsoid 'Clarke 1866'\n"
              "ERROR: '-nad27' asks for datum 'NAD27' but '-sp83 CA_I' is EPSG code 26941 on datum 'NAD83'\n"},
      {{"-epsg", "2263", "-meter"},
       "ERROR: '-meter' asks for coordinates in meter but '-epsg 2263' is EPSG code 2263 in survey feet\n"},
      {{"-epsg", "2225", "-meter"},
       "ERROR: '-meter' asks for coordinates in meter but '-epsg 2225' is EPSG code 2225 in survey feet\n"},
      {{"-utm", "10n", "-etrs89"},
       "using projection UTM 'WGS 84 / UTM zone 10N'\n"
       "using datum 'ETRS89' with ellipsoid 'GRS 1980'\n"
       "ERROR: no EPSG code is known for UTM zone 10 north on datum 'ETRS89'. its projection keys cannot be written\n"},
      {{"-utm", "10s", "-gda94"},
       "using projection UTM 'WGS 84 / UTM zone 10S'\n"
       "using datum 'GDA94' with ellipsoid 'GRS 1980'\n"
       "ERROR: no EPSG code is known for UTM zone 10 south on datum 'GDA94'. its projection keys cannot be written\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.options[0] + " " + c.options.back());
    std::vector<std::string> args = {"-i", in, "-o", folder.file("out.las")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun result = run(args, folder);
    EXPECT_EQ(1, result.exit_code);
    EXPECT_EQ(c.err, result.err);
    EXPECT_FALSE(file_exists(folder.file("out.las")));
  }
}

TEST(SpecktrimProjection, TransformAndFilterActBeforeTheGridding)
{
  ScratchDirectory folder("specktrim_projection_");
  // a dense patch of ground at 200 m, one return 30 m above it and one far off to the east
  std::vector<GeneratedPoint> points;
  for (int i = 0; i < 20; i++) points.push_back(at(630001.0 + 0.1 * i, 4830001.0, 200.0 + 0.05 * i, 2));
  points.push_back(at(630001.5, 4830001.0, 230.0, 2));
  points.push_back(at(630101.0, 4830001.0, 200.0, 1));
  const std::string in = folder.file("in.las");
  ASSERT_TRUE(write_las(in, GeneratorOptions(), points));
  const LasContent input = read_las(in);
  ASSERT_EQ(points.size(), input.points.size());

  struct Case
  {
    std::vector<std::string> options;
    int noise_points;
    size_t written;
    F64 z_factor;  // the output's Z against the input's
  };
  const Case cases[] = {
      {{}, 2, 22, 1.0},
      // scaled down the high return lies in the patch's neighbour slice and is no longer isolated
      {{"-scale_z", "0.1"}, 1, 22, 0.1},
      // the far return is not read at all
      {{"-keep_class", "2"}, 1, 21, 1.0},
      {{"-translate_z", "50", "-keep_class", "2"}, 1, 21, 1.0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.options.empty() ? "plain" : c.options[0]);
    const std::string out = folder.file("out.las");
    std::vector<std::string> args = {"-i", in, "-o", out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun result = run(args, folder);
    EXPECT_EQ(0, result.exit_code);
    EXPECT_NE(std::string::npos, tool_test::without_times(result.err).find(done_line(out, c.noise_points)))
        << result.err;

    const LasContent output = read_las(out);
    ASSERT_TRUE(output.header);
    ASSERT_EQ(c.written, output.points.size());
    EXPECT_EQ(c.written, output.header->get_point_count());
    const bool translated = c.options.size() > 1 && c.options[0] == "-translate_z";
    for (size_t i = 0; i < output.points.size(); i++)
    {
      const F64 in_z = input.points[i].Z * input.header->z_scale_factor + input.header->z_offset;
      const F64 out_z = output.points[i].Z * output.header->z_scale_factor + output.header->z_offset;
      EXPECT_NEAR(in_z * c.z_factor + (translated ? 50.0 : 0.0), out_z, 0.006) << "point " << i;
    }
    // the header's bounds are those of the points written
    F64 max_x = -1e300, max_z = -1e300, min_z = 1e300;
    for (const auto& p : output.points)
    {
      const F64 z = p.Z * output.header->z_scale_factor + output.header->z_offset;
      max_x = std::max(max_x, p.X * output.header->x_scale_factor + output.header->x_offset);
      max_z = std::max(max_z, z);
      min_z = std::min(min_z, z);
    }
    EXPECT_NEAR(max_x, output.header->max_x, 0.006);
    EXPECT_NEAR(max_z, output.header->max_z, 0.006);
    EXPECT_NEAR(min_z, output.header->min_z, 0.006);
    unlink(out.c_str());
  }
}

TEST(SpecktrimProjection, CompressedInputGivesTheSamePointsAsLas)
{
  ScratchDirectory folder("specktrim_projection_");
  GeneratorOptions options;
  options.point_type = 3;
  options.point_count = 4000;
  options.seed = 11;
  const std::vector<GeneratedPoint> points = generate_point_cloud(options);
  ASSERT_TRUE(write_las(folder.file("in.las"), options, points));
  ASSERT_TRUE(write_las(folder.file("in.pcz"), options, points));

  // the output names are made from the input names
  const ToolRun las = run({"-i", folder.file("in.las"), "-quiet"}, folder);
  const ToolRun pcz = run({"-i", folder.file("in.pcz"), "-opcz", "-quiet"}, folder);
  EXPECT_EQ(0, las.exit_code) << las.err;
  EXPECT_EQ(0, pcz.exit_code) << pcz.err;
  const LasContent from_las = read_las(folder.file("in_1.las"));
  const LasContent from_pcz = read_las(folder.file("in_1.pcz"));
  ASSERT_TRUE(from_las.header);
  ASSERT_TRUE(from_pcz.header);
  ASSERT_EQ(points.size(), from_las.points.size());
  EXPECT_EQ(from_las.points, from_pcz.points);
  // planted noise is among them, so the comparison covers changed points too
  size_t noise = 0;
  for (const auto& p : from_pcz.points) noise += p.classification == 7;
  EXPECT_GT(noise, 0u);
}

// The record that is a file's coordinate system is the same on every path that reads it: its GeoTIFF
// keys, whole, unless it is a LAS 1.4 file whose global encoding says its text is (bit 4); the text of a
// file without keys. Where keys and text disagree, one WARNING names both and which is taken, once
// whichever paths read the file: specktrim's grid units, echocheck's distance heading, files merged and
// neighbours held against their main file.
TEST(SpecktrimProjection, KeysOrTextAreTheSystemOfAFileOnEveryPath)
{
  ScratchDirectory folder("specktrim_projection_");
  const std::vector<GeneratedPoint> points = small_cloud();
  const std::string count = std::to_string(points.size());
  const std::vector<Key> utm10 = {{1024, 0, 1, 1}, {3072, 0, 1, 32610}};
  const std::string ca3_navd88 = wkt_oracle::epsg2227_6360_wkt1();
  const std::string utm10_text = "PROJCS[\"WGS 84 / UTM zone 10N\",AUTHORITY[\"EPSG\",\"32610\"]]";
  // keys of UTM 10N with the vertical system NAVD88, which every file is held against
  const std::string with_vertical = folder.file("with_vertical.las");
  ASSERT_TRUE(write_las_with_records(with_vertical, points,
                                     {{{1024, 0, 1, 1}, {3072, 0, 1, 32610}, {4096, 0, 1, 5703}}, {}, ""}));
  const std::string no_vertical =
      "WARNING: 'F' has no vertical system while '" + with_vertical + "' is in EPSG 32610 with vertical system 5703\n";
  const std::string refused = "ERROR: coordinate system EPSG 32610 with vertical system 5703 of '" + with_vertical +
                              "' differs from EPSG 2227 with vertical system 6360 of 'F'. the files are not merged\n";
  // LAS 1.4 points beside LAS 1.2 points
  const std::string types_differ =
      "WARNING: files have different point types: 6 vs 1\nWARNING: files have different point sizes: 30 vs 28\n";
  const std::string keys_say =
      "WARNING: the GeoTIFF keys of 'F' say EPSG 32610 in meter, its well-known text 'NAD83 / California zone 3 "
      "(ftUS)'. ";
  const std::string metres = "gridding " + count + " points with step_xy 4 units and step_z 4 units ...\n";
  const std::string feet =
      "projection VLR shows coordinates are feet. tripling default step_xy to 12\n"
      "projection VLR shows elevation is feet. tripling default step_z to 12\n"
      "gridding " +
      count + " points with step_xy 12 sft and step_z 12 ft ...\n";
  struct Case
  {
    const char* what;
    InputRecords records;
    std::string warning;  // of its keys and text, 'F' for the file's name
    std::string gridding;
    const char* distances;  // echocheck's heading
    std::string beside;     // beside the file with the vertical system, merged and as its neighbour
  };
  const Case cases[] = {
      {"keys beside other text, LAS 1.2",
       {utm10, {}, "", ca3_navd88},
       keys_say + "the keys are the coordinate system of a LAS 1.2 file and are taken\n",
       metres,
       "return distances [meter]",
       no_vertical},
      {"keys beside other text, LAS 1.4 without the bit",
       {utm10, {}, "", ca3_navd88, false, true},
       keys_say + "the keys are the coordinate system of a LAS 1.4 file without bit 4 of its global encoding and are "
                  "taken\n",
       metres,
       "return distances [meter]",
       no_vertical + types_differ},
      {"text over other keys, LAS 1.4 with the bit",
       {utm10, {}, "", ca3_navd88, true},
       keys_say + "the text is the coordinate system of a LAS 1.4 file and is taken\n",
       feet,
       "return distances [surveyfeet]",
       refused},
      {"text alone, LAS 1.2", {{}, {}, "", ca3_navd88}, "", feet, "return distances [surveyfeet]", refused},
      {"keys and text that agree", {utm10, {}, "", utm10_text}, "", metres, "return distances [meter]", no_vertical},
  };
  int file = 0;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    // a file of its own for every run, so that each run is the first to read it
    auto fresh = [&]() {
      const std::string name = folder.file("f" + std::to_string(file++) + ".las");
      EXPECT_TRUE(write_las_with_records(name, points, c.records));
      return name;
    };
    auto named = [](std::string text, const std::string& name) {
      for (size_t at = text.find("'F'"); at != std::string::npos; at = text.find("'F'"))
        text.replace(at, 3, "'" + name + "'");
      return text;
    };
    const std::string out = folder.file("out.las");
    // specktrim's grid units
    std::string f = fresh();
    ToolRun result = run({"-i", f, "-o", out, "-vv"}, folder);
    EXPECT_EQ(0, result.exit_code);
    EXPECT_EQ(named(c.warning + c.gridding, f), result.err.substr(0, result.err.find(" ...\n") + 5));
    // echocheck's heading of the return distances
    f = fresh();
    result = tool_test::run_tool(echocheck_test::echocheck(), {"-i", f, "-histo", "return_distance", "1"}, folder);
    EXPECT_EQ(0, result.exit_code);
    const std::string warning = named(c.warning, f);
    EXPECT_EQ(warning, result.err.substr(0, warning.size()));
    EXPECT_EQ(result.err.find("WARNING: the GeoTIFF keys"), warning.empty() ? std::string::npos : 0);
    EXPECT_NE(std::string::npos, result.err.find(std::string("\n") + c.distances + " histogram")) << result.err;
    // files merged, and a neighbour held against its main file
    const bool taken = c.beside.find("ERROR") == std::string::npos;
    for (bool buffered : {false, true})
    {
      SCOPED_TRACE(buffered ? "buffered" : "merged");
      f = fresh();
      std::vector<std::string> args = {"-i", f, with_vertical, "-merged", "-o", out};
      if (buffered) args = {"-i", f, "-neighbors", with_vertical, "-buffered", "10", "-o", out};
      result = run(args, folder);
      EXPECT_EQ(taken ? 0 : 1, result.exit_code);
      std::string said = result.err.substr(0, result.err.find("done with "));
      const size_t buffer = said.find("LASreaderBuffered: adding ");
      if (buffer != std::string::npos) said.erase(buffer, said.find('\n', buffer) + 1 - buffer);
      EXPECT_EQ(named(c.warning + c.beside, f), said);
      unlink(out.c_str());
    }
  }
}
