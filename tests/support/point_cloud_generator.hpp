#ifndef TESTS_SUPPORT_POINT_CLOUD_GENERATOR_HPP
#define TESTS_SUPPORT_POINT_CLOUD_GENERATOR_HPP

// A small deterministic generator of airborne laser-scanning point clouds for tests, the demo and the
// benchmarks. A seed fixes a scene (sloping terrain, buildings with flat or pitched roofs, stands of
// trees) and a survey over it (parallel flight strips flown by a zigzag scanner at a fixed pulse rate).
// Every pulse gives one or more returns; a few pulses are planted noise: one isolated return far above
// or below the surface, the kind of point the noise tool is meant to find.
//
// The generator first produces plain `GeneratedPoint` records (real coordinates, all fields) that any
// test can inspect; `fill_header` and `fill_point` turn them into the point library's header and point.

#include "pointlib/suite_random.hpp"
#include "pointlib/types.hpp"

#include <vector>

class LASheader;
class LASpoint;

// Our own linear congruential generator (multiplier 214013, increment 2531011, 15-bit results), so
// that a seed gives the same cloud on every platform and nothing depends on the C library's rand.
class GeneratorRandom
{
public:
  explicit GeneratorRandom(U32 seed) : state(seed) {}
  // next 15-bit value, 0 to 32767
  U32 next15() { return next_random15(&state); }
  // uniform in [0, 1) with 30 bits of resolution
  F64 uniform()
  {
    const U32 high = next15();
    const U32 low = next15();
    return (high * 32768.0 + low) / 1073741824.0;
  }
  F64 uniform(F64 low, F64 high) { return low + (high - low) * uniform(); }
  // uniform integer in [0, count)
  U32 below(U32 count) { return count ? static_cast<U32>(uniform() * count) : 0; }

private:
  U32 state;
};

struct GeneratorOptions
{
  U32 point_count = 10000;
  U32 seed = 1;
  U8 point_type = 1;     // LAS point type 0 to 10
  U16 extra_bytes = 0;   // extra bytes appended to every point record
  F64 density = 4.0;     // points per square metre; sets the side of the square survey area
  F64 extent = 0.0;      // side of the survey area in metres; when above 0 it overrides density
  F64 min_x = 630000.0;  // south-west corner of the survey area
  F64 min_y = 4830000.0;
  F64 base_elevation = 180.0;  // terrain height at the south-west corner
  U32 strips = 4;              // parallel flight strips (point source IDs 1 to strips)
  I32 noise_points = -1;       // planted noise returns; -1 chooses 2 + point_count / 5000 (none below 100 points)
};

// One return in real coordinates (centimetre steps) with every field of the point types. Fields that
// the chosen point type does not store are zero: GPS time for types 0 and 2, colours without RGB,
// near infrared without NIR, the wave packet for types other than 4, 5, 9, 10, and the scanner channel
// and overlap flag for the legacy types 0 to 5.
struct GeneratedPoint
{
  F64 x = 0.0, y = 0.0, z = 0.0;
  U16 intensity = 0;
  U8 return_number = 1;      // 1 to number_of_returns
  U8 number_of_returns = 1;  // at most 5 for types 0 to 5, at most 9 for types 6 to 10
  U8 classification = 1;     // ASPRS codes: 1 unclassified, 2 ground, 3/4/5 vegetation, 6 building
  bool synthetic_flag = false;
  bool keypoint_flag = false;
  bool withheld_flag = false;
  bool overlap_flag = false;
  U8 scanner_channel = 0;
  bool scan_direction_flag = false;
  bool edge_of_flight_line = false;
  I8 scan_angle_rank = 0;  // whole degrees
  I16 scan_angle = 0;      // units of 0.006 degree (LAS 1.4 point types)
  U8 user_data = 0;
  U16 point_source_ID = 0;
  F64 gps_time = 0.0;
  U16 rgb[4] = {0, 0, 0, 0};  // red, green, blue, near infrared
  U8 wave_packet_index = 0;
  U64 wave_offset = 0;
  U32 wave_size = 0;
  F32 wave_location = 0.0f;
  F32 wave_xt = 0.0f, wave_yt = 0.0f, wave_zt = 0.0f;
  std::vector<U8> extra_bytes;
  U32 pulse = 0;  // index of the laser pulse; returns of one pulse share it
  bool planted_noise = false;
};

// Generates options.point_count returns in acquisition order (GPS time never decreases). An unknown
// point type gives an empty cloud.
std::vector<GeneratedPoint> generate_point_cloud(const GeneratorOptions& options);

// The LAS version a point type needs: 1.2 for types 0 to 3, 1.3 for 4 and 5, 1.4 for 6 to 10.
U8 generator_version_minor(U8 point_type);

// The record length of a point type with extra bytes; 0 for an unknown type.
U16 generator_record_length(U8 point_type, U16 extra_bytes);

// Sets up a header for the generated points: version, point type and record length, scale factors
// 0.01, offsets, bounds, point counts by return, extra-bytes attributes and, for wave packet types,
// one wave packet descriptor. Returns false for an unknown point type.
bool fill_header(LASheader* header, const GeneratorOptions& options, const std::vector<GeneratedPoint>& points);

// Gives the point the layout of the header's point type and record length.
bool init_point(LASpoint* point, const LASheader* header);

// Copies a generated return into a point set up by init_point: coordinates through the header's
// quantizer, the legacy fields and, for LAS 1.4 point types, the extended fields.
void fill_point(LASpoint* point, const GeneratedPoint& source);

#endif
