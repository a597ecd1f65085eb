// echocheck's return statistics: the order of the returns, the distances and their listing, the
// bend of the path beyond the position error, and the histogram mode run on a file.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/wkt_oracle_texts.hpp"
#include "tests/support/wkt_texts.hpp"
#include "tests/tools/echocheck_test_support.hpp"
#include "tools/echocheck/return_statistics.hpp"

namespace {

// a pulse of returns at stored coordinates, in reading order
struct Entry
{
  U8 r;
  I32 X, Y, Z;
};

// The statistics of one pulse of a type-1 layout with scale factors 0.01 (or those given) and offsets
// 0: the counters and what the mode prints for the pulse and its report.
struct Measured
{
  U32 angle_was_bigger, error_was_bigger, skipped;
  std::string err;
};

Measured measure(const EchocheckSettings& settings, const std::vector<Entry>& entries, U8 number_of_returns,
                 F64 scale = 0.01)
{
  LASheader header;
  header.point_data_format = 1;
  header.point_data_record_length = 28;
  header.x_scale_factor = header.y_scale_factor = header.z_scale_factor = scale;
  header.x_offset = header.y_offset = header.z_offset = 0.0;
  LASpoint point;
  EXPECT_TRUE(point.init(&header, 1, 28));
  PulseBuffer buffer(point.record_size);
  for (const Entry& e : entries)
  {
    point.X = e.X;
    point.Y = e.Y;
    point.Z = e.Z;
    point.return_number = e.r;
    point.number_of_returns = number_of_returns;
    point.intensity = 7;
    point.classification = 2;
    point.gps_time = 5.5;
    EXPECT_TRUE(buffer.append(point));
  }
  // a header without projection records: distances in metres
  ReturnStatistics statistics(settings, point, header, distance_unit_name(GeoConverter(), header));
  testing::internal::CaptureStderr();
  statistics.handle_pulse(buffer, buffer.count());
  report_input("in.las");
  statistics.report(0.0);
  Measured measured{statistics.angle_was_bigger, statistics.error_was_bigger, statistics.skipped,
                    echocheck_test::without_seconds(testing::internal::GetCapturedStderr())};
  return measured;
}

}  // namespace

TEST(EchocheckStatistics, SortReturnsOrdersByReturnNumberWithTheCoordinates)
{
  std::vector<I32> r = {3, 1, 2, 5, 4, 1};
  std::vector<std::array<I32, 3>> c = {{3, 3, 3}, {1, 1, 1}, {2, 2, 2}, {5, 5, 5}, {4, 4, 4}, {6, 6, 6}};
  sort_returns(r.data(), c.data(), 0, 5);
  EXPECT_EQ((std::vector<I32>{1, 1, 2, 3, 4, 5}), r);
  // the two returns numbered 1 end in the order the quicksort's swaps leave them
  const std::vector<std::array<I32, 3>> expected = {{1, 1, 1}, {6, 6, 6}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {5, 5, 5}};
  EXPECT_EQ(expected, c);
}

TEST(EchocheckStatistics, GeometryOfThePulses)
{
  EchocheckSettings distance;
  distance.distance_bin = 0.5;
  distance.len_report = 2.0;
  EchocheckSettings angle;
  angle.angle_bin = 1.0;
  EchocheckSettings exact = angle;
  exact.error = 0.0;
  EchocheckSettings skipping = distance;
  skipping.skip_incomplete = true;
  struct Case
  {
    std::string name;
    EchocheckSettings settings;
    std::vector<Entry> entries;
    U8 n;
    U32 angle_was_bigger, error_was_bigger, skipped;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"two returns 1 m apart, listed",
       distance,
       {{2, 0, 0, -100}, {1, 0, 0, 0}},
       2,
       0,
       0,
       0,
       "pulse with time stamp 5.500000 has return distance of only 1\n"
       " 0.00 0.00 -1.00 2 2 7 2\n"
       " 0.00 0.00 0.00 1 2 7 2\n"
       "processed returns of 'in.las'\n"
       "return distances [meter] histogram with bin size 0.5\n"
       "  bin [1,1.5) has 1\n"
       "  average return distances [meter] 1 for 1 element(s)\n"
       "checked returns of 1 multi and 0 single return pulses. took T secs\n"},
      // the listing names the shortest distance below the limit, not the last one
      {"three returns 0.5 m then 1.5 m apart, listed with the shortest",
       distance,
       {{1, 0, 0, 0}, {2, 0, 0, -50}, {3, 0, 0, -200}},
       3,
       0,
       0,
       0,
       "pulse with time stamp 5.500000 has return distance of only 0.5\n"
       " 0.00 0.00 0.00 1 3 7 2\n"
       " 0.00 0.00 -0.50 2 3 7 2\n"
       " 0.00 0.00 -2.00 3 3 7 2\n"
       "processed returns of 'in.las'\n"
       "return distances [meter] histogram with bin size 0.5\n"
       "  bin [0.5,1) has 1\n"
       "  bin [1.5,2) has 1\n"
       "  average return distances [meter] 1 for 2 element(s)\n"
       "checked returns of 1 multi and 0 single return pulses. took T secs\n"},
      {"an incomplete pulse is skipped",
       skipping,
       {{1, 0, 0, 0}, {2, 0, 0, -100}},
       3,
       0,
       0,
       1,
       "processed returns of 'in.las'\n"
       "return distances [meter] histogram with bin size 0.5\n"
       "skipped 1 incomplete pulses\n"
       "checked returns of 1 multi and 0 single return pulses. took T secs\n"},
      {"a right angle bends beyond the error",
       angle,
       {{1, 0, 0, 0}, {3, 100, 0, -100}, {2, 0, 0, -100}},
       3,
       1,
       0,
       0,
       "processed returns of 'in.las'\n"
       "angle bigger than error [degrees] histogram of averages with bin size 1\n"
       "  bin 88 has average 45 (of 1)\n"
       "  average angle bigger than error [degrees] 88.7846 for 1 element(s)\n"
       "angle_was_bigger: 1\n"
       "error_was_bigger: 0\n"
       "checked returns of 1 multi and 0 single return pulses. took T secs\n"},
      {"a straight line stays within the error",
       angle,
       {{1, 0, 0, 0}, {2, 10, 0, -100}, {3, 20, 0, -200}},
       3,
       0,
       1,
       0,
       "processed returns of 'in.las'\n"
       "angle bigger than error [degrees] histogram with bin size 1\n"
       "angle_was_bigger: 0\n"
       "error_was_bigger: 1\n"
       "checked returns of 1 multi and 0 single return pulses. took T secs\n"},
      // unit vectors along (1, 0, -39) give a dot product just above 1; without an error the bend
      // of 0 still belongs in the histogram
      {"a rounded straight line without error",
       exact,
       {{1, 0, 0, 0}, {2, 1, 0, -39}, {3, 2, 0, -78}},
       3,
       1,
       0,
       0,
       "processed returns of 'in.las'\n"
       "angle bigger than error [degrees] histogram of averages with bin size 1\n"
       "  bin 0 has average 1.4688 (of 1)\n"
       "  average angle bigger than error [degrees] 0 for 1 element(s)\n"
       "angle_was_bigger: 1\n"
       "error_was_bigger: 0\n"
       "checked returns of 1 multi and 0 single return pulses. took T secs\n"},
      {"a repeated position has no direction",
       angle,
       {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, -100}},
       3,
       0,
       1,
       0,
       "processed returns of 'in.las'\n"
       "angle bigger than error [degrees] histogram with bin size 1\n"
       "angle_was_bigger: 0\n"
       "error_was_bigger: 1\n"
       "checked returns of 1 multi and 0 single return pulses. took T secs\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const Measured m = measure(c.settings, c.entries, c.n);
    EXPECT_EQ(c.angle_was_bigger, m.angle_was_bigger);
    EXPECT_EQ(c.error_was_bigger, m.error_was_bigger);
    EXPECT_EQ(c.skipped, m.skipped);
    EXPECT_EQ(c.err, m.err);
  }
}

// The position error of the angle test counts steps of the stored coordinates: the same bend of
// 0.57 degrees over two metres lies within an error of 0.75 steps of 0.01 (7.5 mm) and beyond one of
// 0.75 steps of 0.001 (0.75 mm).
TEST(EchocheckStatistics, ThePositionErrorCountsGridSteps)
{
  EchocheckSettings angle;
  angle.angle_bin = 1.0;
  struct Case
  {
    F64 scale;
    std::vector<Entry> entries;
    U32 angle_was_bigger, error_was_bigger;
  };
  const Case cases[] = {
      {0.01, {{1, 0, 0, 0}, {2, 0, 0, -100}, {3, 1, 0, -200}}, 0, 1},
      {0.001, {{1, 0, 0, 0}, {2, 0, 0, -1000}, {3, 10, 0, -2000}}, 1, 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.scale);
    const Measured m = measure(angle, c.entries, 3, c.scale);
    EXPECT_EQ(c.angle_was_bigger, m.angle_was_bigger);
    EXPECT_EQ(c.error_was_bigger, m.error_was_bigger);
  }
}

// A distance exactly on a bin edge of the decimal bin size counts in the bin that starts there, as
// the labels say; a distance just below an edge stays in the bin below. The 32-bit quotient put
// each of these edges in the bin below.
TEST(EchocheckStatistics, DistancesOnABinEdgeCountInTheBinTheyStart)
{
  struct Case
  {
    F64 bin;
    std::vector<Entry> entries;
    std::string histogram;
    F64 min = -2e37;
    F64 max = 2e37;
  };
  const Case cases[] = {
      // 0.9, 1.8 and 3.3 m on the 0.01 grid, and 0.89 m
      {0.3,
       {{1, 0, 0, 0}, {2, 0, 0, -90}, {3, 0, 0, -270}, {4, 0, 0, -600}, {5, 0, 0, -689}},
       "return distances [meter] histogram with bin size 0.3\n"
       "  bin [0.6,0.9) has 1\n"
       "  bin [0.9,1.2) has 1\n"
       "  bin [1.8,2.1) has 1\n"
       "  bin [3.3,3.6) has 1\n"
       "  average return distances [meter] 1.7225 for 4 element(s)\n"},
      // 0.3 m across the grid (0.18 and 0.24), and 0.45 m
      {0.15,
       {{1, 0, 0, 0}, {2, 18, 24, 0}, {3, 18, 24, -45}},
       "return distances [meter] histogram with bin size 0.15\n"
       "  bin [0.3,0.45) has 1\n"
       "  bin [0.45,0.6) has 1\n"
       "  average return distances [meter] 0.375 for 2 element(s)\n"},
      {0.01,
       {{1, 0, 0, 0}, {2, 0, 0, -29}, {3, 0, 0, -57}},
       "return distances [meter] histogram with bin size 0.01\n"
       "  bin [0.28,0.29) has 1\n"
       "  bin [0.29,0.3) has 1\n"
       "  average return distances [meter] 0.285 for 2 element(s)\n"},
      // The range clamps on the same grid: a distance below a minimum of 0.7 counts in the bin that
      // starts at 0.7 (the 32-bit minimum, 0.69999999, put it in [0,0.7)), one above the maximum in the
      // bin that starts at the maximum, for 3.3 as for 1.2 (the 32-bit 3.3 put it in [3,3.3)).
      // 0.3, 0.5 and 1.0 m
      {0.7,
       {{1, 0, 0, 0}, {2, 0, 0, -30}, {3, 0, 0, -80}, {4, 0, 0, -180}},
       "return distances [meter] histogram with bin size 0.7\n"
       "  bin [0.7,1.4) has 3\n"
       "  average return distances [meter] 0.8 for 3 element(s)\n",
       0.7,
       4.9},
      // 5.0 and 0.9 m
      {0.3,
       {{1, 0, 0, 0}, {2, 0, 0, -500}, {3, 0, 0, -590}},
       "return distances [meter] histogram with bin size 0.3\n"
       "  bin [0.9,1.2) has 1\n"
       "  bin [3.3,3.6) has 1\n"
       "  average return distances [meter] 2.1 for 2 element(s)\n",
       0.0,
       3.3},
      // 2.0 and 0.3 m
      {0.3,
       {{1, 0, 0, 0}, {2, 0, 0, -200}, {3, 0, 0, -230}},
       "return distances [meter] histogram with bin size 0.3\n"
       "  bin [0.3,0.6) has 1\n"
       "  bin [1.2,1.5) has 1\n"
       "  average return distances [meter] 0.75 for 2 element(s)\n",
       0.0,
       1.2},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.bin);
    EchocheckSettings settings;
    settings.distance_bin = c.bin;
    settings.distance_min = c.min;
    settings.distance_max = c.max;
    const Measured m = measure(settings, c.entries, static_cast<U8>(c.entries.size()));
    EXPECT_EQ("processed returns of 'in.las'\n" + c.histogram +
                  "checked returns of 1 multi and 0 single return pulses. took T secs\n",
              m.err);
  }
}

// The heading of the distance histogram names the unit the coordinates of x, y and z share, from the
// command line or else from the input's GeoTIFF keys (metres where neither says), and no unit where
// they share none (degrees, or feet beside metres).
TEST(EchocheckStatistics, DistanceHeadingNamesTheUnitOfTheCoordinates)
{
  enum Units
  {
    NONE,
    METER,
    FEET,
    FEET_AND_ELEVATION_FEET,
    SURVEY_FEET_AND_ELEVATION_SURVEY_FEET,
    DEGREES
  };
  // the units as a converter holds them, from the command line or for the keys of a header
  auto set_units = [](GeoConverter* converter, Units units) {
    if (units == NONE) return;
    if (units == DEGREES)
      EXPECT_TRUE(converter->set_longlat_projection(nullptr));
    else
      EXPECT_TRUE(converter->set_utm_projection(32, true, nullptr));
    if (units == FEET || units == FEET_AND_ELEVATION_FEET) converter->set_coordinates_in_feet();
    if (units == FEET_AND_ELEVATION_FEET) converter->set_elevation_in_feet();
    if (units == SURVEY_FEET_AND_ELEVATION_SURVEY_FEET)
    {
      converter->set_coordinates_in_survey_feet();
      converter->set_elevation_in_survey_feet();
    }
  };
  struct Case
  {
    Units keys;
    Units command_line;
    const char* unit;  // null: none
  };
  const Case cases[] = {
      {NONE, NONE, "meter"},
      {METER, NONE, "meter"},
      {FEET, NONE, nullptr},
      {FEET_AND_ELEVATION_FEET, NONE, "feet"},
      {SURVEY_FEET_AND_ELEVATION_SURVEY_FEET, NONE, "surveyfeet"},
      {DEGREES, NONE, nullptr},
      {NONE, FEET_AND_ELEVATION_FEET, "feet"},
      {FEET_AND_ELEVATION_FEET, METER, "meter"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.keys) + " " + std::to_string(c.command_line));
    LASheader header;
    std::vector<LASvlr_key_entry> keys;
    if (c.keys != NONE)
    {
      GeoConverter projection;
      set_units(&projection, c.keys);
      std::vector<F64> doubles;
      ASSERT_TRUE(projection.get_geo_keys_from_projection(keys, doubles));
      header.set_geo_keys(static_cast<I32>(keys.size()), keys.data());
    }
    GeoConverter command_line;
    set_units(&command_line, c.command_line);
    const char* unit = distance_unit_name(command_line, header);
    EXPECT_EQ(std::string(c.unit ? c.unit : "(none)"), std::string(unit ? unit : "(none)"));
  }
  // ESRI compound text: its vertical system gives the unit of the elevations (NAD83 California zone 3 in
  // US survey feet or in metres, NAVD88 heights in US survey feet)
  const struct
  {
    const char* text;
    const char* unit;
  } esri[] = {{wkt_oracle::epsg2227_6360_wkt_esri(), "surveyfeet"}, {wkt_oracle::epsg26943_6360_wkt_esri(), nullptr}};
  for (const auto& c : esri)
  {
    SCOPED_TRACE(c.text);
    LASheader header;
    const size_t size = std::strlen(c.text) + 1;
    U8* payload = static_cast<U8*>(std::malloc(size));
    std::memcpy(payload, c.text, size);
    header.add_vlr("LASF_Projection", 2112, static_cast<U16>(size), payload);
    const char* unit = distance_unit_name(GeoConverter(), header);
    EXPECT_EQ(std::string(c.unit ? c.unit : "(none)"), std::string(unit ? unit : "(none)"));
  }
  // the heading without a unit
  EchocheckSettings settings;
  settings.distance_bin = 0.5f;
  LASheader header;
  header.x_scale_factor = header.y_scale_factor = header.z_scale_factor = 0.01;
  LASpoint point;
  ASSERT_TRUE(point.init(&header, 1, 28));
  ReturnStatistics statistics(settings, point, header, nullptr);
  testing::internal::CaptureStderr();
  statistics.report(0.0);
  EXPECT_EQ(
      "return distances histogram with bin size 0.5\n"
      "checked returns of 0 multi and 0 single return pulses. took T secs\n",
      echocheck_test::without_seconds(testing::internal::GetCapturedStderr()));
}

TEST(EchocheckStatistics, HistogramModeReportsEachInput)
{
  ScratchDirectory folder("echocheck_statistics_");
  const std::string in = folder.file("in.las");
  ASSERT_TRUE(echocheck_test::write_returns(in, {{1.0, 1, 2}, {1.0, 2, 2}, {2.0, 1, 1}}));
  tool_test::ToolRun run = echocheck_test::run({"-i", in}, folder);
  EXPECT_EQ(0, run.exit_code);
  EXPECT_EQ("processed returns of '" + in + "'\nchecked returns of 1 multi and 1 single return pulses. took T secs\n",
            echocheck_test::without_seconds(run.err));

  // the same time with another number of returns fails the input, which gets no report
  ASSERT_TRUE(echocheck_test::write_returns(in, {{1.0, 1, 2}, {1.0, 2, 3}}));
  run = echocheck_test::run({"-i", in, "-histo", "return_distance", "0.1"}, folder);
  EXPECT_EQ(1, run.exit_code);
  EXPECT_EQ("ERROR: at point count 2 different number_of_returns_of_given_pulse yet identical GPS time stamps\n",
            run.err);
}

// The heading's unit comes from the tables beside the program whatever the folder it runs in: a
// state-plane system in US survey feet by its GeoTIFF keys, and a LAS 1.4 file without keys by its
// well-known text (a code the tables resolve, or the units the text gives its parts).
TEST(EchocheckStatistics, DistanceHeadingFindsTheTablesFromAnyFolder)
{
  using namespace wkt_texts;
  ScratchDirectory folder("echocheck_units_");
  const std::string survey_foot = "UNIT[\"US survey foot\",0.3048006096012192,AUTHORITY[\"EPSG\",\"9003\"]]";
  const std::string navd88_feet =
      "VERT_CS[\"NAVD88 height (ftUS)\",VERT_DATUM[\"North American Vertical Datum 1988\","
      "2005,AUTHORITY[\"EPSG\",\"5103\"]]," +
      survey_foot + ",AUTHORITY[\"EPSG\",\"6360\"]]";
  struct Case
  {
    const char* what;
    U8 point_type;
    std::vector<LASvlr_key_entry> keys;
    std::string wkt;  // as a VLR of a LAS 1.4 file; none when empty
    std::string heading;
  };
  const Case cases[] = {
      {"keys in US survey feet",
       1,
       {{1024, 0, 1, 1}, {3072, 0, 1, 2227}, {4099, 0, 1, 9003}},
       "",
       "return distances [surveyfeet] histogram with bin size 0.5"},
      {"keys in metres",
       1,
       {{1024, 0, 1, 1}, {3072, 0, 1, 26910}},
       "",
       "return distances [meter] histogram with bin size 0.5"},
      {"text of a code in US survey feet",
       6,
       {},
       compound(tm_wkt1("NAD83 / California zone 3 (ftUS)", -120, 2227, survey_foot), navd88_feet),
       "return distances [surveyfeet] histogram with bin size 0.5"},
      {"user-defined text in US survey feet",
       6,
       {},
       compound(tm_wkt1("custom", -120, 0, survey_foot), navd88_feet),
       "return distances [surveyfeet] histogram with bin size 0.5"},
      {"text in feet beside elevations in metres",
       6,
       {},
       compound(tm_wkt1("custom", -120, 0, "UNIT[\"foot\",0.3048]"), navd88_wkt1()),
       "return distances histogram with bin size 0.5"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string in = folder.file("in.las");
    GeneratorOptions options;
    options.point_type = c.point_type;
    const auto georeference = [&](LASheader& header) {
      if (!c.keys.empty()) header.set_geo_keys(static_cast<I32>(c.keys.size()), c.keys.data());
      if (c.wkt.empty()) return;
      U8* text = static_cast<U8*>(std::malloc(c.wkt.size() + 1));
      std::memcpy(text, c.wkt.c_str(), c.wkt.size() + 1);
      header.add_vlr("LASF_Projection", 2112, static_cast<U16>(c.wkt.size() + 1), text);
      header.global_encoding |= 16;
      header.update_record_views();
    };
    ASSERT_TRUE(write_cloud(in, options, echocheck_test::returns_to_points({{1.0, 1, 2}, {1.0, 2, 2}}), georeference));
    // run in a folder of its own, beside no tables
    const tool_test::ToolRun run =
        tool_test::run_tool_in(echocheck_test::echocheck(), {"-i", in, "-histo", "return_distance", "0.5"}, folder);
    EXPECT_EQ(run.exit_code, 0);
    const std::vector<std::string> lines = tool_test::text_lines(run.err);
    ASSERT_GE(lines.size(), 2u) << run.err;
    EXPECT_EQ(lines[0], "processed returns of '" + in + "'\n");
    EXPECT_EQ(lines[1], c.heading + "\n");
    EXPECT_EQ(run.err.find("WARNING"), std::string::npos) << run.err;
  }
}

// The distance histogram needs no more bins than the distances met: two pulses 45 km apart with
// short distances are counted, as they were before their bounding box was judged. Distances farther
// apart than the histogram holds bins end the input with one error line and no partial histogram; a
// range or a wider bin holds them.
TEST(EchocheckStatistics, DistanceBinsAreJudgedOnTheDistancesMet)
{
  ScratchDirectory folder("echocheck_wide_");
  const std::string in = folder.file("far.las");
  // two pulses of two returns each: the second return `distance` metres north of the first
  const auto write_pulses = [&in](F64 second_x, F64 second_distance) {
    std::vector<GeneratedPoint> points;
    const F64 pulses[2][2] = {{630000.0, 1.5}, {second_x, second_distance}};
    for (int p = 0; p < 2; p++)
    {
      for (U8 r = 1; r <= 2; r++)
      {
        GeneratedPoint point;
        point.x = pulses[p][0];
        point.y = 4830000.0 + (r == 2 ? pulses[p][1] : 0.0);
        point.z = 100.0;
        point.return_number = r;
        point.number_of_returns = 2;
        point.gps_time = 1.0 + p;
        points.push_back(point);
      }
    }
    GeneratorOptions options;
    return write_cloud(in, options, points);
  };
  struct Case
  {
    const char* what;
    F64 second_x;
    F64 second_distance;
    std::vector<std::string> histo;
    int exit_code;
    std::string err;
  };
  const std::string named = "processed returns of '" + in + "'\n";
  const std::string checked = "checked returns of 2 multi and 0 single return pulses. took T secs\n";
  const Case cases[] = {
      {"short distances 45 km apart",
       675000.0,
       2.25,
       {"0.01"},
       0,
       named +
           "return distances [meter] histogram with bin size 0.01\n  bin [1.5,1.51) has 1\n  bin [2.25,2.26) has 1\n"
           "  average return distances [meter] 1.875 for 2 element(s)\n" +
           checked},
      {"distances more bins apart than held",
       630010.0,
       45000.0,
       {"0.01"},
       1,
       "ERROR: value 45000 lies 4499850 bins from the first bin 150, more than 4194304\n"},
      {"the same distances within a range",
       630010.0,
       45000.0,
       {"0.01", "0", "10"},
       0,
       named +
           "return distances [meter] histogram with bin size 0.01\n  bin [1.5,1.51) has 1\n  bin [10,10.01) has 1\n"
           "  average return distances [meter] 5.75 for 2 element(s)\n" +
           checked},
      {"the same distances in wider bins",
       630010.0,
       45000.0,
       {"1"},
       0,
       named +
           "return distances [meter] histogram with bin size 1\n  bin 1 has 1\n  bin 45000 has 1\n"
           "  average return distances [meter] 22500.8 for 2 element(s)\n" +
           checked},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(write_pulses(c.second_x, c.second_distance));
    std::vector<std::string> args = {"-i", in, "-histo", "return_distance"};
    args.insert(args.end(), c.histo.begin(), c.histo.end());
    const tool_test::ToolRun run = echocheck_test::run(args, folder);
    EXPECT_EQ(c.exit_code, run.exit_code);
    EXPECT_EQ(c.err, echocheck_test::without_seconds(run.err));
  }
}
