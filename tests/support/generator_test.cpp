/*
 * Checks a seeded point cloud generator, and the functions that turn its points into a LAS header
 * and LAS point records, entirely in memory. The tests of the first group look at the generated
 * points themselves: count, pulse numbering, times, noise, scene and the fields of each point
 * type. The GeneratorFill tests go on from there: fill_header describes the points, init_point
 * takes the record layout from that header, and fill_point then copies points into the one
 * LASpoint. That order matters, since a point has no layout until its header is filled. Expected
 * values stand in small case tables, and loops over types name the type in most failure messages.
 */
#include "tests/support/point_cloud_generator.hpp"

#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

// Sets just these four options; the others keep the defaults of GeneratorOptions. Tests that need
// another extent, strip count or noise setting change the returned copy.
GeneratorOptions options_for(U8 point_type, U32 count, U32 seed = 7, U16 extra_bytes = 0)
{
  GeneratorOptions options;
  options.point_type = point_type;
  options.point_count = count;
  options.seed = seed;
  options.extra_bytes = extra_bytes;
  return options;
}

// every field, so that a difference anywhere shows
bool same_point(const GeneratedPoint& a, const GeneratedPoint& b)
{
  // Floating point fields are compared with == on purpose: the same seed must repeat the values
  // exactly, not nearly. The memcmp covers the whole rgb array, so its fourth channel counts too.
  // A field added to GeneratedPoint has to be added here, or a difference in it goes unseen.
  return a.x == b.x && a.y == b.y && a.z == b.z && a.intensity == b.intensity && a.return_number == b.return_number &&
         a.number_of_returns == b.number_of_returns && a.classification == b.classification &&
         a.synthetic_flag == b.synthetic_flag && a.keypoint_flag == b.keypoint_flag &&
         a.withheld_flag == b.withheld_flag && a.overlap_flag == b.overlap_flag &&
         a.scanner_channel == b.scanner_channel && a.scan_direction_flag == b.scan_direction_flag &&
         a.edge_of_flight_line == b.edge_of_flight_line && a.scan_angle_rank == b.scan_angle_rank &&
         a.scan_angle == b.scan_angle && a.user_data == b.user_data && a.point_source_ID == b.point_source_ID &&
         a.gps_time == b.gps_time && std::memcmp(a.rgb, b.rgb, sizeof(a.rgb)) == 0 &&
         a.wave_packet_index == b.wave_packet_index && a.wave_offset == b.wave_offset && a.wave_size == b.wave_size &&
         a.wave_location == b.wave_location && a.wave_xt == b.wave_xt && a.wave_yt == b.wave_yt &&
         a.wave_zt == b.wave_zt && a.extra_bytes == b.extra_bytes && a.pulse == b.pulse &&
         a.planted_noise == b.planted_noise;
}

}  // namespace

TEST(Generator, SameSeedGivesSamePointsOtherSeedDiffers)
{
  // Type 1 has GPS time only, type 5 adds colour and wave packets, and type 10 adds near infrared
  // and the extended fields, so the three runs reach each optional field.
  for (U8 type : {U8(1), U8(5), U8(10)})
  {
    const GeneratorOptions options = options_for(type, 3000, 11, 4);
    const std::vector<GeneratedPoint> first = generate_point_cloud(options);
    const std::vector<GeneratedPoint> second = generate_point_cloud(options);
    // Must stop the test on a mismatch, because the loop below indexes both vectors with the size
    // of the first.
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); i++)
      ASSERT_TRUE(same_point(first[i], second[i])) << "type " << int(type) << " point " << i;

    GeneratorOptions other = options;
    other.seed = 12;
    const std::vector<GeneratedPoint> third = generate_point_cloud(other);
    size_t differing = 0;
    // The loop stays within the shorter cloud. Another seed must change more than half of the
    // points, at least 1501 of 3000, so a seed that reaches only a few fields or points is not
    // enough.
    for (size_t i = 0; i < first.size() && i < third.size(); i++) differing += same_point(first[i], third[i]) ? 0 : 1;
    EXPECT_GT(differing, first.size() / 2) << "type " << int(type);
  }
}

TEST(Generator, GivesExactlyTheRequestedCount)
{
  struct Case
  {
    U8 type;
    U32 count;
    F64 extent;
    size_t expected;
  };
  // An extent of 0.0 is the value most cases use; the cases with 500.0 and 20.0 show that a given
  // extent does not change the count. A count of zero and an unknown type both give an empty
  // vector.
  const Case cases[] = {
      {0, 1, 0.0, 1},         {1, 7, 0.0, 7},       {3, 99, 0.0, 99}, {4, 2500, 0.0, 2500}, {6, 12345, 0.0, 12345},
      {8, 4000, 500.0, 4000}, {10, 300, 20.0, 300}, {2, 0, 0.0, 0},   {11, 100, 0.0, 0},  // unknown point type: nothing
  };
  for (const Case& c : cases)
  {
    GeneratorOptions options = options_for(c.type, c.count);
    options.extent = c.extent;
    EXPECT_EQ(generate_point_cloud(options).size(), c.expected) << "type " << int(c.type) << " count " << c.count;
  }
}

// Walks the cloud pulse by pulse, which works only because the returns of a pulse lie next to each
// other, in order of their return number.
TEST(Generator, ReturnsOfAPulseAreNumberedConsistently)
{
  struct Case
  {
    U8 type;
    U8 max_returns;
  };
  const Case cases[] = {{1, 5}, {4, 5}, {6, 9}, {10, 9}};
  for (const Case& c : cases)
  {
    const std::vector<GeneratedPoint> points = generate_point_cloud(options_for(c.type, 30000));
    ASSERT_EQ(points.size(), 30000u);
    std::map<int, size_t> pulses_by_returns;
    size_t i = 0;
    // The inner loop alone advances i. A pulse of 3 returns that starts at index 10 is checked at
    // 10, 11 and 12, and leaves i at 13, the first return of the next pulse.
    while (i < points.size())
    {
      const GeneratedPoint& first = points[i];
      ASSERT_EQ(first.return_number, 1) << "point " << i;
      // Also keeps the outer loop finite: with zero returns the inner loop would not run and i
      // would stand still.
      ASSERT_GE(first.number_of_returns, 1);
      ASSERT_LE(first.number_of_returns, c.max_returns);
      // the last pulse may have been cut short to meet the count, with its numbering adjusted
      for (U8 r = 1; r <= first.number_of_returns; r++, i++)
      {
        // Has to come before the access to points[i]: a pulse that claims more returns than are
        // left would read past the end.
        ASSERT_LT(i, points.size()) << "pulse cut without adjusting its number of returns";
        const GeneratedPoint& p = points[i];
        ASSERT_EQ(p.pulse, first.pulse);
        ASSERT_EQ(p.return_number, r);
        ASSERT_EQ(p.number_of_returns, first.number_of_returns);
        ASSERT_EQ(p.gps_time, first.gps_time);
        ASSERT_EQ(p.point_source_ID, first.point_source_ID);
        ASSERT_EQ(p.scan_angle_rank, first.scan_angle_rank);
        if (r > 1)
        {
          // Strictly lower, so two returns of one pulse at the same height fail as well.
          ASSERT_LT(p.z, points[i - 1].z) << "returns of a pulse go downwards";
        }
      }
      pulses_by_returns[first.number_of_returns]++;
    }
    // vegetation gives pulses with many returns; LAS 1.4 types go beyond 7
    EXPECT_GT(pulses_by_returns[5], 0u) << "type " << int(c.type);
    // Either 8 or 9 returns will do. The map's operator[] gives 0 for a number that never
    // occurred, so a missing entry fails the check instead of throwing.
    if (c.max_returns > 5)
    {
      EXPECT_GT(pulses_by_returns[8] + pulses_by_returns[9], 0u) << "type " << int(c.type);
    }
  }
}

// Returns of one pulse share exactly one time, while both the pulse number and the time rise
// strictly from one pulse to the next, so equal times in neighbouring pulses fail too.
TEST(Generator, GpsTimeIncreasesFromPulseToPulse)
{
  for (U8 type : {U8(1), U8(3), U8(6), U8(9)})
  {
    const std::vector<GeneratedPoint> points = generate_point_cloud(options_for(type, 8000));
    ASSERT_FALSE(points.empty());
    EXPECT_GT(points[0].gps_time, 0.0);
    for (size_t i = 1; i < points.size(); i++)
    {
      if (points[i].pulse == points[i - 1].pulse)
      {
        ASSERT_EQ(points[i].gps_time, points[i - 1].gps_time) << "type " << int(type) << " point " << i;
      }
      else
      {
        ASSERT_GT(points[i].pulse, points[i - 1].pulse);
        ASSERT_GT(points[i].gps_time, points[i - 1].gps_time) << "type " << int(type) << " point " << i;
      }
    }
  }
}

TEST(Generator, PlantedNoiseIsAloneAndFarFromTheSurface)
{
  const std::vector<GeneratedPoint> points = generate_point_cloud(options_for(1, 40000, 3));
  std::vector<size_t> noise;
  for (size_t i = 0; i < points.size(); i++)
  {
    if (points[i].planted_noise) noise.push_back(i);
  }
  // With 40000 points and the default noise setting this is 2 + 8 = 10 noise points.
  EXPECT_EQ(noise.size(), 2u + 40000u / 5000u);
  size_t above = 0, below = 0;
  for (size_t n : noise)
  {
    const GeneratedPoint& p = points[n];
    EXPECT_EQ(p.number_of_returns, 1);
    EXPECT_EQ(p.classification, 1);
    // Distance to any other point, planted noise included. From a place in the middle cell of the
    // block no point of the block is more than 8 metres away on each axis, so at most 8 * sqrt(3),
    // about 13.9 metres. A distance above 15 therefore leaves the block empty.
    F64 nearest = 1e30;
    F64 nearest_below = 1e30;  // height over the closest return of the surface underneath
    for (size_t i = 0; i < points.size(); i++)
    {
      // The point itself lies at distance zero and would make every check fail.
      if (i == n) continue;
      const F64 dx = points[i].x - p.x, dy = points[i].y - p.y, dz = points[i].z - p.z;
      nearest = std::min(nearest, std::sqrt(dx * dx + dy * dy + dz * dz));
      // Looks at unplanted points within 10 metres horizontally (the square of 10 is 100) and
      // takes the height difference without its sign, so that noise under the surface is measured
      // the same way as noise over it.
      if (dx * dx + dy * dy < 100.0 && !points[i].planted_noise) nearest_below = std::min(nearest_below, std::fabs(dz));
    }
    // a 3 x 3 x 3 block of 4-metre cells around the noise point holds nothing else
    EXPECT_GT(nearest, 15.0) << "noise point " << n;
    EXPECT_GT(nearest_below, 15.0) << "noise point " << n;
    // The first unplanted point within 10 metres horizontally decides the side, so the search
    // stops there.
    bool is_above = false;
    for (size_t i = 0; i < points.size(); i++)
    {
      const F64 dx = points[i].x - p.x, dy = points[i].y - p.y;
      if (!points[i].planted_noise && dx * dx + dy * dy < 100.0)
      {
        is_above = points[i].z < p.z;
        break;
      }
    }
    (is_above ? above : below)++;
  }
  EXPECT_GT(above, 0u);
  EXPECT_GT(below, 0u);

  // The same type, count and seed, with planting turned off: not one point may carry the mark.
  GeneratorOptions quiet = options_for(1, 40000, 3);
  quiet.noise_points = 0;
  for (const GeneratedPoint& p : generate_point_cloud(quiet)) ASSERT_FALSE(p.planted_noise);
}

TEST(Generator, SceneHasTerrainBuildingsVegetationAndStrips)
{
  GeneratorOptions options = options_for(6, 60000, 5);
  // Each strip gives its points a source ID of its own, so five strips must yield exactly the IDs
  // 1 to 5.
  options.strips = 5;
  const std::vector<GeneratedPoint> points = generate_point_cloud(options);
  std::map<int, size_t> classes;
  std::set<U16> sources;
  F64 min_x = 1e30, max_x = -1e30, min_y = 1e30, max_y = -1e30;
  for (const GeneratedPoint& p : points)
  {
    classes[p.classification]++;
    sources.insert(p.point_source_ID);
    EXPECT_LE(std::abs(p.scan_angle_rank), 20);
    // The extended scan angle counts steps of 0.006 degrees, the rank whole degrees: an angle of
    // 2500 is 15 degrees and gives rank 15.
    EXPECT_EQ(p.scan_angle_rank, static_cast<int>(std::lround(p.scan_angle * 0.006)));
    // Planted noise still counts for the classes and strips above, but does not widen the bounds
    // measured here.
    if (p.planted_noise) continue;
    min_x = std::min(min_x, p.x), max_x = std::max(max_x, p.x);
    min_y = std::min(min_y, p.y), max_y = std::max(max_y, p.y);
  }
  // These are the standard LAS classes: 2 is ground, 3, 4 and 5 are low, medium and high
  // vegetation, 6 is building. Low and medium are added up, so one of them may be absent.
  EXPECT_GT(classes[2], points.size() / 2) << "most returns are ground";
  EXPECT_GT(classes[5], 0u);
  EXPECT_GT(classes[6], 0u);
  EXPECT_GT(classes[3] + classes[4], 0u);
  EXPECT_EQ(sources, (std::set<U16>{1, 2, 3, 4, 5}));
  // 60000 points at 4 per square metre cover a square of about 122 metres from the corner
  const F64 side = std::sqrt(60000 / 4.0);
  // In x the points may reach 15 metres past either edge. In y there is no such margin, and the
  // upper edge itself is excluded.
  EXPECT_GE(min_x, options.min_x - 15.0);
  EXPECT_GE(min_y, options.min_y);
  EXPECT_LE(max_x, options.min_x + side + 15.0);
  EXPECT_LT(max_y, options.min_y + side);
  // Guards against a cloud that fills only part of its square: with a side of about 122.5 metres,
  // y must span more than 116.3.
  EXPECT_GT(max_y - min_y, 0.95 * side);
}

TEST(Generator, PointTypesCarryOnlyTheirOwnFields)
{
  struct Case
  {
    U8 type;
    bool gps, rgb, nir, wave, extended;
  };
  // The last column stands for the fields that types 6 and up add: scanner channel, overlap flag
  // and the finer scan angle.
  const Case cases[] = {
      {0, false, false, false, false, false}, {1, true, false, false, false, false},
      {2, false, true, false, false, false},  {3, true, true, false, false, false},
      {4, true, false, false, true, false},   {5, true, true, false, true, false},
      {6, true, false, false, false, true},   {7, true, true, false, false, true},
      {8, true, true, true, false, true},     {9, true, false, false, true, true},
      {10, true, true, true, true, true},
  };
  for (const Case& c : cases)
  {
    const std::vector<GeneratedPoint> points = generate_point_cloud(options_for(c.type, 3000, 9, 6));
    ASSERT_EQ(points.size(), 3000u);
    // Each flag gathers over the whole cloud, so one check works both ways: where the type has the
    // field, a single non-zero value is enough; where it lacks it, every point must hold zero.
    bool any_gps = false, any_rgb = false, any_nir = false, any_wave = false, any_channel = false, any_overlap = false;
    for (const GeneratedPoint& p : points)
    {
      ASSERT_EQ(p.extra_bytes.size(), 6u);
      any_gps |= p.gps_time != 0.0;
      any_rgb |= (p.rgb[0] | p.rgb[1] | p.rgb[2]) != 0;
      // The fourth channel of rgb is near infrared, kept apart from the three colours because
      // types such as 7 have colour without it.
      any_nir |= p.rgb[3] != 0;
      any_wave |= p.wave_packet_index != 0 || p.wave_size != 0 || p.wave_location != 0.0f;
      any_channel |= p.scanner_channel != 0;
      any_overlap |= p.overlap_flag;
      if (!c.extended)
      {
        ASSERT_EQ(p.scan_angle, 0);
      }
    }
    EXPECT_EQ(any_gps, c.gps) << "type " << int(c.type);
    EXPECT_EQ(any_rgb, c.rgb) << "type " << int(c.type);
    EXPECT_EQ(any_nir, c.nir) << "type " << int(c.type);
    EXPECT_EQ(any_wave, c.wave) << "type " << int(c.type);
    EXPECT_EQ(any_channel, c.extended) << "type " << int(c.type);
    EXPECT_EQ(any_overlap, c.extended) << "type " << int(c.type);
  }
}

TEST(GeneratorFill, HeaderDescribesTheGeneratedPoints)
{
  struct Case
  {
    U8 type;
    U16 extra_bytes;
    U8 version_minor;
    U16 header_size;
    U16 record_length;
  };
  // The type sets the version: 1.2 up to type 3, 1.3 for types 4 and 5, 1.4 from type 6. The
  // record length is the standard size of the type plus the extra bytes, for example 63 + 2 = 65
  // for type 5 and 67 + 300 = 367 for type 10.
  const Case cases[] = {
      {0, 0, 2, 227, 20}, {1, 3, 2, 227, 31}, {3, 0, 2, 227, 34}, {4, 0, 3, 235, 57}, {5, 2, 3, 235, 65},
      {6, 0, 4, 375, 30}, {7, 1, 4, 375, 37}, {8, 0, 4, 375, 38}, {9, 0, 4, 375, 59}, {10, 300, 4, 375, 367},
  };
  for (const Case& c : cases)
  {
    const GeneratorOptions options = options_for(c.type, 2000, 4, c.extra_bytes);
    const std::vector<GeneratedPoint> points = generate_point_cloud(options);
    LASheader header;
    ASSERT_TRUE(fill_header(&header, options, points));
    EXPECT_EQ(header.version_major, 1);
    EXPECT_EQ(header.version_minor, c.version_minor) << "type " << int(c.type);
    EXPECT_EQ(header.header_size, c.header_size) << "type " << int(c.type);
    EXPECT_EQ(header.point_data_format, c.type);
    EXPECT_EQ(header.point_data_record_length, c.record_length) << "type " << int(c.type);
    EXPECT_EQ(header.x_scale_factor, 0.01);
    EXPECT_EQ(header.z_scale_factor, 0.01);
    EXPECT_EQ(header.get_point_count(), points.size());

    U64 by_return[15] = {0};
    F64 min_z = 1e30, max_z = -1e30;
    for (const GeneratedPoint& p : points)
    {
      // Return numbers start at 1 and slots at 0, so first returns are counted in slot 0.
      by_return[p.return_number - 1]++;
      min_z = std::min(min_z, p.z);
      max_z = std::max(max_z, p.z);
    }
    for (int r = 0; r < 15; r++)
    {
      // Types from 6 up are checked against the 15 extended counts, older types against the 5
      // counts their header has room for.
      if (c.type >= 6)
      {
        EXPECT_EQ(header.extended_number_of_points_by_return[r], by_return[r])
            << "type " << int(c.type) << " return " << r + 1;
      }
      else if (r < 5)
      {
        EXPECT_EQ(header.number_of_points_by_return[r], by_return[r]) << "type " << int(c.type) << " return " << r + 1;
      }
    }
    // The old 32-bit count stays zero for these types, so get_point_count, checked above, has to
    // take its value from the extended count.
    if (c.type >= 6)
    {
      EXPECT_EQ(header.number_of_point_records, 0u);
    }
    EXPECT_NEAR(header.min_z, min_z, 1e-9);
    EXPECT_NEAR(header.max_z, max_z, 1e-9);

    // the records keep offset_to_point_data in step with the header size
    U32 records = 0;
    // A variable length record has a head of 54 bytes (2 + 16 + 2 + 2 + 32) before its data.
    for (U32 v = 0; v < header.number_of_variable_length_records; v++)
      records += 54 + header.vlrs[v].record_length_after_header;
    EXPECT_EQ(header.offset_to_point_data, header.header_size + records);
    const bool wave = c.type == 4 || c.type == 5 || c.type == 9 || c.type == 10;
    // Record 100 of LASF_Spec is the first wave packet descriptor and record 4 describes the extra
    // bytes. find_vlr gives a negative index when there is no such record.
    EXPECT_EQ(header.find_vlr("LASF_Spec", 100) >= 0, wave) << "type " << int(c.type);
    EXPECT_EQ(header.find_vlr("LASF_Spec", 4) >= 0, c.extra_bytes > 0) << "type " << int(c.type);
    EXPECT_EQ(header.get_attributes_size(), c.extra_bytes);
  }

  LASheader header;
  // An unknown point type must be reported by the return value, even when there are no points to
  // describe.
  EXPECT_FALSE(fill_header(&header, options_for(11, 10), {}));
}

TEST(GeneratorFill, ExtraBytesAreDescribedByAttributes)
{
  const GeneratorOptions options = options_for(1, 500, 4, 5);
  LASheader header;
  ASSERT_TRUE(fill_header(&header, options, generate_point_cloud(options)));
  struct Case
  {
    const char* name;
    I32 start, size;
  };
  // The attributes follow each other without gaps: 2 bytes from 0, 1 byte from 2, and the last one
  // takes the remaining 5 - 3 = 2 bytes from 3.
  const Case cases[] = {{"height above ground", 0, 2}, {"echo width", 2, 1}, {"generator bytes", 3, 2}};
  ASSERT_EQ(header.attribute_count, 3);
  for (const Case& c : cases)
  {
    const I32 index = header.get_attribute_index(c.name);
    // A name that is not found gives a negative index, which must not reach the two calls below.
    ASSERT_GE(index, 0) << c.name;
    EXPECT_EQ(header.get_attribute_start(index), c.start) << c.name;
    EXPECT_EQ(header.get_attribute_size(index), c.size) << c.name;
  }
}

TEST(GeneratorFill, PointTakesEveryFieldOfItsType)
{
  for (U8 type = 0; type <= 10; type++)
  {
    const GeneratorOptions options = options_for(type, 4000, 21, 3);
    const std::vector<GeneratedPoint> points = generate_point_cloud(options);
    LASheader header;
    ASSERT_TRUE(fill_header(&header, options, points));
    LASpoint point;
    ASSERT_TRUE(init_point(&point, &header)) << "type " << int(type);
    ASSERT_EQ(point.record_size, header.point_data_record_length);
    const I32 height = header.get_attribute_index("height above ground");
    for (const GeneratedPoint& p : points)
    {
      // The same LASpoint is refilled for each point, so a field that fill_point failed to set
      // would show the value of the point before.
      fill_point(&point, p);
      // The record stores coordinates as whole steps of the header's scale, 0.01. The tight
      // tolerance thus also demands that generated coordinates lie on that grid: others would be
      // off by up to 0.005.
      ASSERT_NEAR(point.get_x(), p.x, 1e-6);
      ASSERT_NEAR(point.get_y(), p.y, 1e-6);
      ASSERT_NEAR(point.get_z(), p.z, 1e-6);
      ASSERT_EQ(point.intensity, p.intensity);
      ASSERT_EQ(point.point_source_ID, p.point_source_ID);
      ASSERT_EQ(point.scan_direction_flag, p.scan_direction_flag);
      ASSERT_EQ(point.edge_of_flight_line, p.edge_of_flight_line);
      ASSERT_EQ(point.keypoint_flag, p.keypoint_flag);
      ASSERT_EQ(point.scan_angle_rank, p.scan_angle_rank);
      ASSERT_EQ(point.user_data, p.user_data);
      if (type >= 6)
      {
        ASSERT_EQ(point.extended_return_number, p.return_number);
        ASSERT_EQ(point.extended_number_of_returns, p.number_of_returns);
        ASSERT_EQ(point.extended_classification, p.classification);
        ASSERT_EQ(point.extended_scan_angle, p.scan_angle);
        ASSERT_EQ(point.extended_scanner_channel, p.scanner_channel);
        // Overlap is bit 3 of the extended classification flags: a flags value of 8 gives 1 here.
        ASSERT_EQ((point.extended_classification_flags >> 3) & 1, p.overlap_flag ? 1 : 0);
      }
      else
      {
        ASSERT_EQ(point.return_number, p.return_number);
        ASSERT_EQ(point.number_of_returns, p.number_of_returns);
      }
      // Checked for every type, so for types from 6 up the old classification field must agree
      // with the extended one.
      ASSERT_EQ(point.classification, p.classification);
      if (point.has_gps_time)
      {
        ASSERT_EQ(point.gps_time, p.gps_time);
      }
      if (point.has_rgb)
      {
        // Channels are 2 bytes each: four of them with near infrared, otherwise three. Comparing 8
        // bytes for a type without it would test a channel its record does not hold.
        ASSERT_EQ(std::memcmp(point.rgb, p.rgb, (point.has_nir ? 8 : 6)), 0);
      }
      if (point.has_wavepacket)
      {
        // copied out first: the packed fields cannot be bound to references
        const U64 offset = point.wavepacket.offset;
        const F32 location = point.wavepacket.location;
        const F32 zt = point.wavepacket.zt;
        ASSERT_EQ(point.wavepacket.index, p.wave_packet_index);
        ASSERT_EQ(offset, p.wave_offset);
        ASSERT_EQ(location, p.wave_location);
        ASSERT_EQ(zt, p.wave_zt);
      }
      ASSERT_EQ(point.extra_byte_count, 3);
      ASSERT_EQ(std::memcmp(point.extra_bytes, p.extra_bytes.data(), 3), 0);
      if (p.classification == 2)
      {
        // Ground returns define the ground, so their height above it must be exactly zero. This
        // also reads the extra bytes back through the attribute the header describes.
        ASSERT_EQ(point.get_attribute_as_float(height), 0.0);
      }
    }
  }
}

TEST(GeneratorFill, ManyReturnsKeepTheLegacyFieldsAReaderDerives)
{
  struct Case
  {
    U8 r, n, legacy_r, legacy_n;
  };
  // The old fields have 3 bits each and stop at 7. Up to 7 returns both numbers stay as they are.
  // Beyond that the number of returns becomes 7, return 5 of 9 stays 5, return 7 of 9 becomes 6
  // because it is not the last, and only the last return, 9 of 9, becomes 7.
  const Case cases[] = {{3, 5, 3, 5}, {5, 9, 5, 7}, {7, 9, 6, 7}, {9, 9, 7, 7}, {8, 8, 7, 7}, {7, 7, 7, 7}};
  LASheader header;
  // A header for no points is valid here; it is needed only to give the point its layout.
  ASSERT_TRUE(fill_header(&header, options_for(6, 0), {}));
  LASpoint point;
  ASSERT_TRUE(init_point(&point, &header));
  for (const Case& c : cases)
  {
    GeneratedPoint p;
    p.return_number = c.r;
    p.number_of_returns = c.n;
    fill_point(&point, p);
    EXPECT_EQ(point.return_number, c.legacy_r) << int(c.r) << " of " << int(c.n);
    EXPECT_EQ(point.number_of_returns, c.legacy_n) << int(c.r) << " of " << int(c.n);
    EXPECT_EQ(point.extended_return_number, c.r);
    EXPECT_EQ(point.extended_number_of_returns, c.n);
  }
}
