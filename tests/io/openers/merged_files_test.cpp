// Files read as one, merged or as a main file with a neighbour: attributes kept under their own names
// or the files refused, coordinate systems that differ refused and missing ones warned about, and the
// points of every file kept on their own grid where one grid holds them all, else a warning of how far
// they move. Each case runs through both readers, which hold the files to the same rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "filter/LASfilter.hpp"
#include "io/openers/LASreaderBuffered.hpp"
#include "io/openers/LASreaderMerged.hpp"
#include "pointlib/LASattributer.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/LASvlr.hpp"
#include "pointlib/exact_decimal.hpp"
#include "tests/support/las_fixture.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/point_cloud_generator.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/wkt_oracle_texts.hpp"
#include "tests/support/wkt_texts.hpp"

namespace {

struct Attribute
{
  U32 type;  // LASattribute base type
  const char* name;
  bool has_no_data = false;
  F64 no_data = 0.0;
};

struct Place
{
  F64 x, y, z;
};

// what a test file holds beside its generated points
struct FileSetup
{
  std::vector<Attribute> attributes;
  U16 undescribed = 0;     // extra bytes without a descriptor after the attributes
  U16 epsg = 0;            // the projected system of its GeoTIFF keys, 0 for none
  U16 units = 0;           // its linear units key, 0 for none
  U16 vertical = 0;        // its vertical system key, 0 for none
  U16 vertical_units = 0;  // its vertical units key, 0 for none
  U8 type = 1;
  std::string wkt = std::string();  // the well-known text of an extended record, none when empty
  bool wkt_bit = false;             // global_encoding says the text is the coordinate system
  F64 scale = 0.01;
  F64 x_offset = 630000.0;
  F64 min_x = 630000.0;
  U32 count = 40;  // points
  F64 y_offset = 4830000.0;
  F64 min_y = 4830000.0;
  // where given, the points lie at these places (each on the file's grid), else where generated (on
  // whole centimetres) with the first point moved by `nudge` on every axis
  std::vector<Place> places = {};
  F64 nudge = 0.0;
};

// Writes generated points with the set-up's attributes, keys and grid; the points as stored.
std::vector<Place> write_file(const std::string& name, const FileSetup& setup, U32 seed)
{
  GeneratorOptions options;
  options.point_count = setup.places.empty() ? setup.count : static_cast<U32>(setup.places.size());
  options.seed = seed;
  options.extent = 20.0;
  options.min_x = setup.min_x;
  options.min_y = setup.min_y;
  options.noise_points = 0;
  options.point_type = setup.type;
  U16 extra = setup.undescribed;
  for (const Attribute& a : setup.attributes) extra += LASattribute::size_table[a.type];
  options.extra_bytes = extra;
  std::vector<GeneratedPoint> points = generate_point_cloud(options);
  if (!points.empty())
  {
    points[0].x += setup.nudge;
    points[0].y += setup.nudge;
    points[0].z += setup.nudge;
  }
  for (size_t i = 0; i < setup.places.size() && i < points.size(); i++)
  {
    points[i].x = setup.places[i].x;
    points[i].y = setup.places[i].y;
    points[i].z = setup.places[i].z;
  }
  LASheader header;
  EXPECT_TRUE(fill_header(&header, options, points));
  header.clean_attributes();
  for (const Attribute& a : setup.attributes)
  {
    LASattribute attribute(a.type, a.name);
    if (a.has_no_data) attribute.set_no_data(a.no_data);
    header.add_attribute(attribute);
  }
  header.update_extra_bytes_vlr();
  if (setup.epsg)
  {
    std::vector<LASvlr_key_entry> keys = {{1024, 0, 1, 1}, {3072, 0, 1, setup.epsg}};
    if (setup.units) keys.push_back({3076, 0, 1, setup.units});
    if (setup.vertical) keys.push_back({4096, 0, 1, setup.vertical});
    if (setup.vertical_units) keys.push_back({4099, 0, 1, setup.vertical_units});
    header.set_geo_keys(static_cast<I32>(keys.size()), keys.data());
  }
  if (!setup.wkt.empty())
  {
    add_fixture_evlr(header, "LASF_Projection", 2112, static_cast<U32>(setup.wkt.size()), 0);
    std::memcpy(header.evlrs[header.number_of_extended_variable_length_records - 1].data, setup.wkt.data(),
                setup.wkt.size());
    header.update_record_views();
    if (setup.wkt_bit) header.global_encoding |= 16;
  }
  header.x_scale_factor = header.y_scale_factor = header.z_scale_factor = setup.scale;
  header.x_offset = setup.x_offset;
  header.y_offset = setup.y_offset;
  std::vector<Place> stored;
  write_las_points(name, header, points, [&](const LASpoint& p) {
    stored.push_back({p.get_x(), p.get_y(), p.get_z()});
  });
  return stored;
}

// what reading two files as one gave
struct AsOne
{
  bool opened = false;
  std::string messages;  // of opening and reading, without the buffered reader's count of buffer points
  LASquantizer grid;
  std::vector<Place> points;
  std::string second_pass_messages;  // of reading the points again
  size_t second_pass_points = 0;
};

AsOne read_as_one(bool buffered, const std::string& first, const std::string& second)
{
  AsOne result;
  std::unique_ptr<LASreader> reader;
  std::function<bool()> reopen;
  testing::internal::CaptureStderr();
  if (buffered)
  {
    std::unique_ptr<LASreaderBuffered> main(new LASreaderBuffered());
    main->set_buffer_size(1000000.0f);
    EXPECT_TRUE(main->set_file_name(first.c_str()));
    EXPECT_TRUE(main->add_neighbor_file_name(second.c_str()));
    result.opened = main->open();
    reader = std::move(main);
    reopen = [&reader] { return static_cast<LASreaderBuffered*>(reader.get())->reopen(); };
  }
  else
  {
    std::unique_ptr<LASreaderMerged> merged(new LASreaderMerged());
    EXPECT_TRUE(merged->add_file_name(first.c_str()));
    EXPECT_TRUE(merged->add_file_name(second.c_str()));
    result.opened = merged->open();
    reader = std::move(merged);
    reopen = [&reader] { return static_cast<LASreaderMerged*>(reader.get())->reopen(); };
  }
  if (result.opened)
  {
    result.grid = reader->header;
    while (reader->read_point())
      result.points.push_back({reader->point.get_x(), reader->point.get_y(), reader->point.get_z()});
    EXPECT_FALSE(reader->has_error());
  }
  result.messages = testing::internal::GetCapturedStderr();
  const size_t at = result.messages.find("LASreaderBuffered: adding ");
  if (at != std::string::npos) result.messages.erase(at, result.messages.find('\n', at) + 1 - at);
  if (!result.opened) return result;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(reopen());
  while (reader->read_point()) result.second_pass_points++;
  result.second_pass_messages = testing::internal::GetCapturedStderr();
  return result;
}

// the message of a case with 'A' and 'B' replaced by the names of the first and the second file
std::string with_names(std::string message, const std::string& a, const std::string& b)
{
  for (size_t at = message.find("'A'"); at != std::string::npos; at = message.find("'A'"))
    message.replace(at, 3, "'" + a + "'");
  for (size_t at = message.find("'B'"); at != std::string::npos; at = message.find("'B'"))
    message.replace(at, 3, "'" + b + "'");
  return message;
}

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

// `text` with its first `from` replaced by `to`
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

const char* reader_name(bool buffered) { return buffered ? "buffered" : "merged"; }

// Writes the two files and reads them as one with each reader: the messages are the case's (with 'A'
// and 'B' for the names), and the reader opens unless they hold an ERROR, delivering every point.
void expect_as_one(const FileSetup& first, const FileSetup& second, const std::string& message)
{
  for (bool buffered : {false, true})
  {
    SCOPED_TRACE(reader_name(buffered));
    ScratchDirectory dir("merged-files-");
    const std::string a = dir.file("a.las"), b = dir.file("b.las");
    const size_t count = write_file(a, first, 1).size() + write_file(b, second, 2).size();
    const std::string expected = with_names(message, a, b);
    const AsOne one = read_as_one(buffered, a, b);
    EXPECT_EQ(one.messages, expected);
    EXPECT_EQ(one.opened, expected.find("ERROR") == std::string::npos);
    if (one.opened)
    {
      EXPECT_EQ(one.points.size(), count);
    }
  }
}

}  // namespace

TEST(MergedFiles, AttributesAreKeptUnderTheirNamesOrTheFilesAreRefused)
{
  const std::vector<Attribute> amp_wid_arr = {
      {LASattribute::U16_TYPE, "amp"}, {LASattribute::F32_TYPE, "wid"}, {LASattribute::U8_TYPE, "arr"}};
  const std::vector<Attribute> height_flag_more = {
      {LASattribute::F32_TYPE, "height"}, {LASattribute::U8_TYPE, "flag"}, {LASattribute::U16_TYPE, "more"}};
  const std::vector<Attribute> amp_wid = {{LASattribute::U16_TYPE, "amp"}, {LASattribute::F32_TYPE, "wid"}};
  const std::vector<Attribute> signed_amp = {
      {LASattribute::I16_TYPE, "amp"}, {LASattribute::F32_TYPE, "wid"}, {LASattribute::U8_TYPE, "arr"}};
  struct Case
  {
    const char* what;
    FileSetup first, second;
    std::string message;  // 'A' and 'B' stand for the names of the two files
  };
  const Case cases[] = {
      {"the same attributes", {amp_wid_arr}, {amp_wid_arr}, ""},
      {"records of one size, other attributes",
       {amp_wid_arr},
       {height_flag_more},
       "ERROR: attribute 'height' of 'B' is not an attribute of 'A'. the files are not merged\n"},
      {"fewer attributes later", {amp_wid_arr}, {amp_wid}, "WARNING: files have different point sizes: 35 vs 34\n"},
      {"more attributes later",
       {amp_wid},
       {amp_wid_arr},
       "ERROR: attribute 'arr' of 'B' is not an attribute of 'A'. the files are not merged\n"},
      {"no attributes later", {amp_wid_arr}, {}, "WARNING: files have different point sizes: 35 vs 28\n"},
      {"attributes only later",
       {},
       {amp_wid_arr},
       "ERROR: attribute 'amp' of 'B' is not an attribute of 'A'. the files are not merged\n"},
      {"an attribute of another type",
       {amp_wid_arr},
       {signed_amp},
       "ERROR: attribute 'amp' of 'B' is not an attribute of 'A'. the files are not merged\n"},
      {"bytes without descriptor on attributes",
       {amp_wid_arr},
       {{}, 7},
       "ERROR: 7 extra bytes of 'B' have no place in the points of 'A'. the files are not merged\n"},
      {"bytes without descriptor beyond the record",
       {{}, 2},
       {{}, 7},
       "ERROR: 7 extra bytes of 'B' have no place in the points of 'A'. the files are not merged\n"},
      {"bytes without descriptor on such bytes",
       {amp_wid, 3},
       {amp_wid, 1},
       "WARNING: files have different point sizes: 37 vs 35\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    expect_as_one(c.first, c.second, c.message);
  }
}

TEST(MergedFiles, CoordinateSystemsThatDifferAreRefusedAndMissingOnesWarnedAbout)
{
  using namespace wkt_texts;
  // GeoTIFF keys of a projected system, with or without a linear units key and a vertical system; of
  // LAS 1.4 points beside files that give their system as text
  auto keys = [](U16 epsg, U16 units, U16 vertical = 0, U8 type = 1) {
    FileSetup setup;
    setup.epsg = epsg;
    setup.units = units;
    setup.vertical = vertical;
    setup.type = type;
    return setup;
  };
  // LAS 1.4 files that give their system as well-known text in an extended record
  auto text = [](const std::string& wkt) {
    FileSetup setup;
    setup.type = 6;
    setup.wkt = wkt;
    return setup;
  };
  // LAS 1.4 files whose text is their system beside keys of another; without the bit, the keys are
  auto text_over_keys = [](const std::string& wkt, U16 epsg, bool bit = true) {
    FileSetup setup;
    setup.type = 6;
    setup.wkt = wkt;
    setup.wkt_bit = bit;
    setup.epsg = epsg;
    return setup;
  };
  const std::string text_taken =
      "WARNING: the GeoTIFF keys of 'A' say EPSG 32610 in meter, its well-known text 'NAD83 / California zone 3 "
      "(ftUS)'. the text is the coordinate system of a LAS 1.4 file and is taken\n";
  const std::string keys_taken =
      "WARNING: the GeoTIFF keys of 'A' say EPSG 32610 in meter, its well-known text 'NAD83 / California zone 3 "
      "(ftUS)'. the keys are the coordinate system of a LAS 1.4 file without bit 4 of its global encoding and are "
      "taken\n";
  const std::string utm10 = "PROJCS[\"WGS 84 / UTM zone 10N\",AUTHORITY[\"EPSG\",\"32610\"]]";
  const std::string utm11 = "PROJCS[\"WGS 84 / UTM zone 11N\",AUTHORITY[\"EPSG\",\"32611\"]]";
  const std::string utm10_navd88 = compound(utm_north(10), navd88_wkt1());
  // systems without a code are named by the names their texts give them, and where the names are alike, by
  // what tells them apart
  const std::string user_defined_differ =
      "ERROR: coordinate system 'custom' with central meridian -117 of 'B' differs from 'custom' with central "
      "meridian -123 of 'A'. the files are not merged\n";
  auto elevations_in = [](U16 units) {
    FileSetup setup;
    setup.epsg = 2227;
    setup.vertical_units = units;
    return setup;
  };
  const std::string vertical_datums_differ =
      "ERROR: coordinate system 'WGS 84 / UTM zone 10N' with vertical system 'EGM2008 height' of 'B' differs from "
      "'WGS 84 / UTM zone 10N' with vertical system 'NAVD88 height' of 'A'. the files are not merged\n";
  struct Case
  {
    const char* what;
    FileSetup first, second;
    std::string message;  // 'A' and 'B' stand for the names of the two files
  };
  const Case cases[] = {
      {"one system", keys(32610, 0), keys(32610, 0), ""},
      {"no system", keys(0, 0), keys(0, 0), ""},
      {"units given once", keys(32610, 9001), keys(32610, 0), ""},
      {"another zone", keys(32610, 0), keys(32611, 0),
       "ERROR: coordinate system EPSG 32611 of 'B' differs from EPSG 32610 of 'A'. the files are not merged\n"},
      {"a state plane in feet", keys(32610, 0), keys(2225, 0),
       "ERROR: coordinate system EPSG 2225 of 'B' differs from EPSG 32610 of 'A'. the files are not merged\n"},
      {"other units", keys(32610, 9001), keys(32610, 9002),
       "ERROR: coordinate system EPSG 32610 with linear units 9002 of 'B' differs from EPSG 32610 with linear units "
       "9001 of 'A'. the files are not merged\n"},
      {"none later", keys(32610, 0), keys(0, 0), "WARNING: 'B' has no coordinate system while 'A' is in EPSG 32610\n"},
      {"none first", keys(0, 0), keys(32610, 0), "WARNING: 'A' has no coordinate system while 'B' is in EPSG 32610\n"},
      {"one text", text(utm10), text(utm10), ""},
      {"another text", text(utm10), text(utm11),
       "ERROR: coordinate system EPSG 32611 of 'B' differs from EPSG 32610 of 'A'. the files are not merged\n"},
      {"no text later", text(utm10), text(""), "WARNING: 'B' has no coordinate system while 'A' is in EPSG 32610\n"},
      // compound systems are compared by their horizontal and their vertical part
      {"compound text of another zone", text(utm10_navd88), text(compound(utm_north(11), navd88_wkt1())),
       "ERROR: coordinate system EPSG 32611 with vertical system 5703 of 'B' differs from EPSG 32610 with vertical "
       "system 5703 of 'A'. the files are not merged\n"},
      {"user-defined text of another meridian", text(tm_wkt1("custom", -123, 0)), text(tm_wkt1("custom", -117, 0)),
       user_defined_differ},
      {"user-defined WKT2 of another meridian", text(tm_wkt2("custom", -123, 0)), text(tm_wkt2("custom", -117, 0)),
       user_defined_differ},
      {"user-defined text of one meridian", text(tm_wkt1("one", -123, 0)), text(tm_wkt1("another", -123, 0)), ""},
      {"keys beside compound text", keys(32610, 0, 0, 6), text(utm10_navd88),
       "WARNING: 'A' has no vertical system while 'B' is in EPSG 32610 with vertical system 5703\n"},
      {"compound text beside keys", text(utm10_navd88), keys(32610, 0, 0, 6),
       "WARNING: 'B' has no vertical system while 'A' is in EPSG 32610 with vertical system 5703\n"},
      {"keys with the vertical system beside compound text", keys(32610, 0, 5703, 6), text(utm10_navd88), ""},
      {"state plane keys beside compound text", keys(2903, 9003, 0, 6),
       text(compound(
           tm_wkt1("NAD83(HARN) / New Mexico Central (ftUS)", -106, 2903, "UNIT[\"US survey foot\",0.304800609601219]"),
           navd88_wkt1())),
       "WARNING: 'A' has no vertical system while 'B' is in EPSG 2903 with vertical system 5703\n"},
      {"another vertical system", keys(32610, 0, 5703), keys(32610, 0, 5702),
       "ERROR: coordinate system EPSG 32610 with vertical system 5702 of 'B' differs from EPSG 32610 with vertical "
       "system 5703 of 'A'. the files are not merged\n"},
      // texts without a code are compared by their datums, method, parameters and units, whatever their
      // dialect: NAD83(HARN) beside NAD83 and NAVD88 beside EGM2008 are refused, one system in WKT1, WKT2
      // and ESRI text is merged
      {"ESRI text of another datum", text(wkt_oracle::epsg2258_wkt_esri()), text(wkt_oracle::epsg2903_wkt_esri()),
       "ERROR: coordinate system 'NAD_1983_HARN_StatePlane_New_Mexico_Central_FIPS_3002_Feet' of 'B' differs from "
       "'NAD_1983_StatePlane_New_Mexico_Central_FIPS_3002_Feet' of 'A'. the files are not merged\n"},
      {"WKT1 of another vertical datum", text(without_codes(wkt_oracle::epsg32610_5703_wkt1())),
       text(without_codes(wkt_oracle::epsg32610_3855_wkt1())), vertical_datums_differ},
      {"WKT2 of another vertical datum", text(without_codes(wkt_oracle::epsg32610_5703_wkt2())),
       text(without_codes(wkt_oracle::epsg32610_3855_wkt2())), vertical_datums_differ},
      {"one vertical datum in WKT1 and WKT2", text(without_codes(wkt_oracle::epsg32610_5703_wkt1())),
       text(without_codes(wkt_oracle::epsg32610_5703_wkt2())), ""},
      {"user-defined WKT1 beside WKT2", text(wkt_oracle::user_tm_wkt1()), text(wkt_oracle::user_tm_wkt2()), ""},
      {"user-defined ESRI text beside WKT1", text(wkt_oracle::user_tm_wkt_esri()), text(wkt_oracle::user_tm_wkt1()),
       ""},
      {"text with a code beside ESRI text of its system", text(wkt_oracle::epsg2258_wkt1()),
       text(wkt_oracle::epsg2258_wkt_esri()), ""},
      // the units each file is read in: its linear units key, else those of its code
      {"metres beside the feet of the code", keys(2227, 0), keys(2227, 9001),
       "ERROR: coordinate system EPSG 2227 with linear units 9001 of 'B' differs from EPSG 2227 of 'A'. the files are "
       "not merged\n"},
      {"the feet of the code given", keys(2227, 0), keys(2227, 9003), ""},
      // systems that read alike are told apart by what differs
      {"elevations in other feet", elevations_in(9002), elevations_in(9003),
       "ERROR: coordinate system EPSG 2227 with elevations in US survey feet of 'B' differs from EPSG 2227 with "
       "elevations in feet of 'A'. the files are not merged\n"},
      {"text in other feet", text(tm_wkt1("custom", -123, 0, "UNIT[\"US survey foot\",0.3048006096012192]")),
       text(tm_wkt1("custom", -123, 0, "UNIT[\"foot\",0.3048]")),
       "ERROR: coordinate system 'custom' in feet of 'B' differs from 'custom' in US survey feet of 'A'. the files "
       "are not merged\n"},
      {"text of another scale factor", text(tm_wkt1("custom", -123, 0)),
       text(replaced(tm_wkt1("custom", -123, 0), "0.9996", "0.9999")),
       "ERROR: coordinate system 'custom' with scale factor 0.9999 of 'B' differs from 'custom' with scale factor "
       "0.9996 of 'A'. the files are not merged\n"},
      {"metres of the code beside feet", keys(32610, 0), keys(32610, 9002),
       "ERROR: coordinate system EPSG 32610 with linear units 9002 of 'B' differs from EPSG 32610 of 'A'. the files "
       "are not merged\n"},
      {"US survey feet beside the metres of the code", keys(32104, 0), keys(32104, 9003),
       "ERROR: coordinate system EPSG 32104 with linear units 9003 of 'B' differs from EPSG 32104 of 'A'. the files "
       "are not merged\n"},
      // ESRI compound text, its horizontal and its vertical system
      {"ESRI compound text of another vertical datum", text(wkt_oracle::epsg32610_5703_wkt_esri()),
       text(wkt_oracle::epsg32610_3855_wkt_esri()),
       "ERROR: coordinate system 'WGS_1984_UTM_Zone_10N' with vertical system 'EGM2008_Geoid' of 'B' differs from "
       "'WGS_1984_UTM_Zone_10N' with vertical system 'NAVD_1988' of 'A'. the files are not merged\n"},
      {"ESRI text beside ESRI compound text", text(wkt_oracle::epsg32610_wkt_esri()),
       text(wkt_oracle::epsg32610_5703_wkt_esri()),
       "WARNING: 'A' has no vertical system while 'B' is in 'WGS_1984_UTM_Zone_10N' with vertical system "
       "'NAVD_1988'\n"},
      {"ESRI compound text beside WKT1", text(wkt_oracle::epsg32610_5703_wkt_esri()),
       text(without_codes(wkt_oracle::epsg32610_5703_wkt1())), ""},
      // a LAS 1.4 file whose text is its system, whatever its keys say, which a WARNING names
      {"text of the file beside its other keys", text_over_keys(wkt_oracle::epsg2227_6360_wkt1(), 32610),
       text(wkt_oracle::epsg2227_6360_wkt1()), text_taken},
      {"keys of a file whose text is its system", text_over_keys(wkt_oracle::epsg2227_6360_wkt1(), 32610),
       keys(32610, 0, 0, 6),
       text_taken +
           "ERROR: coordinate system EPSG 32610 of 'B' differs from EPSG 2227 with vertical system 6360 of 'A'. the "
           "files are not merged\n"},
      // without the bit its keys are its system, whole: the vertical system of the text is not theirs
      {"keys of the file beside its other text", text_over_keys(wkt_oracle::epsg2227_6360_wkt1(), 32610, false),
       keys(32610, 0, 5703, 6),
       keys_taken + "WARNING: 'A' has no vertical system while 'B' is in EPSG 32610 with vertical system 5703\n"},
      {"the text of a file whose keys are its system", text_over_keys(wkt_oracle::epsg2227_6360_wkt1(), 32610, false),
       text(wkt_oracle::epsg2227_6360_wkt1()),
       keys_taken +
           "ERROR: coordinate system EPSG 2227 with vertical system 6360 of 'B' differs from EPSG 32610 of 'A'. the "
           "files are not merged\n"},
      {"keys and text that agree", text_over_keys(utm10, 32610, false), keys(32610, 0, 0, 6), ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    expect_as_one(c.first, c.second, c.message);
  }
}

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

// A field a file lacks reads as 0, or as the no-data value its attribute declares, whatever the file
// before it gave that field: both readers read the points of the third file (after a second file that
// has the field) with the values of a file that has none.
TEST(MergedFiles, FieldsAFileLacksReadAsZeroOrTheNoDataValueWhateverTheFileBefore)
{
  const std::vector<Attribute> declared = {{LASattribute::U16_TYPE, "amp", true, 65535.0},
                                           {LASattribute::F32_TYPE, "wid", true, -1.5},
                                           {LASattribute::I8_TYPE, "off", true, -7.0},
                                           {LASattribute::U8_TYPE, "arr"}};
  auto typed = [](U8 type) {
    FileSetup setup;
    setup.type = type;
    return setup;
  };
  FileSetup with_attributes;
  with_attributes.attributes = declared;
  // the values of the fields a case looks at, as one list
  enum Field
  {
    GPS_TIME,
    COLOURS,
    NEAR_INFRARED,
    ATTRIBUTES
  };
  auto values = [](const LASpoint& p, Field field) -> std::vector<F64> {
    switch (field)
    {
    case GPS_TIME: return {p.gps_time};
    case COLOURS: return {F64(p.rgb[0]), F64(p.rgb[1]), F64(p.rgb[2])};
    case NEAR_INFRARED: return {F64(p.rgb[3])};
    default:
      return {p.get_attribute_as_float(0), p.get_attribute_as_float(1), p.get_attribute_as_float(2),
              p.get_attribute_as_float(3)};
    }
  };
  struct Case
  {
    const char* what;
    FileSetup first, second, third;
    Field field;
    std::vector<F64> lacking;  // the values of the field in the third file's points
  };
  const Case cases[] = {
      {"GPS time", typed(1), typed(1), typed(0), GPS_TIME, {0.0}},
      {"colours", typed(3), typed(3), typed(1), COLOURS, {0.0, 0.0, 0.0}},
      {"near infrared", typed(8), typed(8), typed(7), NEAR_INFRARED, {0.0}},
      {"colours beside near infrared", typed(8), typed(8), typed(6), COLOURS, {0.0, 0.0, 0.0}},
      {"attributes", with_attributes, with_attributes, FileSetup(), ATTRIBUTES, {65535.0, -1.5, -7.0, 0.0}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    for (bool buffered : {false, true})
    {
      SCOPED_TRACE(reader_name(buffered));
      ScratchDirectory dir("merged-files-");
      const std::string names[3] = {dir.file("a.las"), dir.file("b.las"), dir.file("c.las")};
      write_file(names[0], c.first, 1);
      write_file(names[1], c.second, 2);
      write_file(names[2], c.third, 3);
      std::unique_ptr<LASreader> reader;
      testing::internal::CaptureStderr();
      if (buffered)
      {
        std::unique_ptr<LASreaderBuffered> main(new LASreaderBuffered());
        main->set_buffer_size(1000000.0f);
        EXPECT_TRUE(main->set_file_name(names[0].c_str()));
        EXPECT_TRUE(main->add_neighbor_file_name(names[1].c_str()));
        EXPECT_TRUE(main->add_neighbor_file_name(names[2].c_str()));
        EXPECT_TRUE(main->open());
        reader = std::move(main);
      }
      else
      {
        std::unique_ptr<LASreaderMerged> merged(new LASreaderMerged());
        for (const std::string& name : names) EXPECT_TRUE(merged->add_file_name(name.c_str()));
        EXPECT_TRUE(merged->open());
        reader = std::move(merged);
      }
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(err.find("ERROR"), std::string::npos) << err;
      // 40 points of each file in file order; the second file's last point has values of its own
      std::vector<std::vector<F64>> read;
      while (reader->read_point()) read.push_back(values(reader->point, c.field));
      EXPECT_FALSE(reader->has_error());
      ASSERT_EQ(read.size(), 120u);
      EXPECT_NE(read[79], c.lacking);
      for (size_t i = 80; i < read.size(); i++) EXPECT_EQ(read[i], c.lacking) << "point " << i;
    }
  }
}

// A file of no points gives no point whose fields could be lost: both readers take it beside files of
// another point type, and say nothing of its type.
TEST(MergedFiles, AFileOfNoPointsIsTakenWhateverItsPointType)
{
  FileSetup empty;
  empty.type = 6;
  empty.count = 0;
  FileSetup type1;
  expect_as_one(type1, empty, "");
}

// A criterion needs its field and its attribute in the points of every file read as one: a later file of
// a point type without GPS time, or without an attribute of the first, refuses it; one whose points
// have them lets it through. Both readers hold their files to this, through the one check of the reader.
TEST(MergedFiles, CriteriaNeedTheirFieldsInEveryFileWithPoints)
{
  const std::vector<Attribute> amp_wid_arr = {
      {LASattribute::U16_TYPE, "amp"}, {LASattribute::F32_TYPE, "wid"}, {LASattribute::U8_TYPE, "arr"}};
  const std::vector<Attribute> amp_wid = {{LASattribute::U16_TYPE, "amp"}, {LASattribute::F32_TYPE, "wid"}};
  FileSetup first;
  first.attributes = amp_wid_arr;
  FileSetup second;
  second.attributes = amp_wid;
  second.type = 0;
  struct Case
  {
    const char* options;
    std::string refusal;  // empty: taken
  };
  const Case cases[] = {
      {"-keep_attribute_above 1 0", ""},
      {"-keep_attribute_above 2 0",
       "ERROR: '-keep_attribute_above' needs attribute 2, but the points have 2 attributes\n"},
      {"-keep_gps_time 0 10", "ERROR: '-keep_gps_time' needs GPS time, which point type 0 does not have\n"},
      {"-keep_intensity 0 10", ""},
  };
  for (bool buffered : {false, true})
  {
    SCOPED_TRACE(reader_name(buffered));
    ScratchDirectory dir("merged-files-");
    const std::string a = dir.file("a.las"), b = dir.file("b.las");
    write_file(a, first, 1);
    write_file(b, second, 2);
    for (const Case& c : cases)
    {
      SCOPED_TRACE(c.options);
      std::unique_ptr<LASreader> reader;
      testing::internal::CaptureStderr();
      if (buffered)
      {
        std::unique_ptr<LASreaderBuffered> main(new LASreaderBuffered());
        main->set_buffer_size(1000000.0f);
        EXPECT_TRUE(main->set_file_name(a.c_str()) && main->add_neighbor_file_name(b.c_str()) && main->open());
        reader = std::move(main);
      }
      else
      {
        std::unique_ptr<LASreaderMerged> merged(new LASreaderMerged());
        EXPECT_TRUE(merged->add_file_name(a.c_str()) && merged->add_file_name(b.c_str()) && merged->open());
        reader = std::move(merged);
      }
      static_cast<void>(testing::internal::GetCapturedStderr());
      ASSERT_EQ(reader->source_fields().size(), 2u);
      LASfilter filter;
      std::string text = c.options;
      ASSERT_TRUE(filter.parse(&text[0]));
      reader->set_filter(&filter);
      testing::internal::CaptureStderr();
      EXPECT_EQ(reader->prepare_filter_and_transform(), c.refusal.empty());
      EXPECT_EQ(testing::internal::GetCapturedStderr(), c.refusal);
      reader->set_filter(nullptr);
    }
  }
}
