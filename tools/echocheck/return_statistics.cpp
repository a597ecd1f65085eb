/*
 * Turns pulses, one at a time, into entries of up to three histograms plus counters. handle_pulse
 * copies return numbers and raw coordinates out of the buffer into two parallel arrays, and
 * process_pulse sorts those by return number before the distance and angle steps read neighbouring
 * entries. The arrays are members that grow and are not cut back, so every step works on the first
 * count entries rather than on the vector size. Distances are scaled to coordinate units, while
 * angles are taken from the unscaled integers. A distance the histogram refuses travels up as
 * false through process_pulse and handle_pulse.
 */
#include "tools/echocheck/return_statistics.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "pointlib/error_line.hpp"
#include "pointlib/real_text.hpp"
#include "tools/common/shown_input_name.hpp"

namespace {

const F64 RADIANS_TO_DEGREES = 57.29577951308232;
// the shortest listed distance before any is found
const F64 NONE_LISTED = -1.0;

// a vector of three doubles
struct Vec3
{
  F64 x, y, z;
  F64 length() const { return std::sqrt(x * x + y * y + z * z); }
  F64 dot(const Vec3& other) const { return x * other.x + y * other.y + z * other.z; }
  Vec3 divided(F64 d) const { return Vec3{x / d, y / d, z / d}; }
};

// the path from one entry to the next, in 64 bits so that no difference of 32-bit coordinates overflows
Vec3 path(const std::array<I32, 3>& from, const std::array<I32, 3>& to)
{
  return Vec3{static_cast<F64>(static_cast<I64>(to[0]) - from[0]), static_cast<F64>(static_cast<I64>(to[1]) - from[1]),
              static_cast<F64>(static_cast<I64>(to[2]) - from[2])};
}

// rounding can carry the dot product of two unit vectors just outside the range of acos
F64 clamp_cosine(F64 cosine) { return cosine > 1.0 ? 1.0 : (cosine < -1.0 ? -1.0 : cosine); }

}  // namespace

// Partitions around a pivot value, recurses into the left part and loops on the right part. Both
// scans stop at entries equal to the pivot, so equal return numbers can change places. The range
// must hold at least one entry, because the body runs before lo and hi are compared.
void sort_returns(I32* return_numbers, std::array<I32, 3>* coordinates, I32 lo, I32 hi)
{
  do
  {
    const I32 pivot = return_numbers[(lo + hi) / 2];
    I32 i = lo;
    I32 j = hi;
    do
    {
      while (return_numbers[i] < pivot) i++;
      while (return_numbers[j] > pivot) j--;
      if (i < j)
      {
        std::swap(return_numbers[i], return_numbers[j]);
        std::swap(coordinates[i], coordinates[j]);
      }
      // The indices move even when nothing was swapped: if they met on one entry, it equals the
      // pivot, is already in place and is left out of both parts.
      i++;
      j--;
    } while (i <= j);
    // The scans had already crossed by one and were then moved once more, so that step is taken
    // back. With 1 4 2 3 the pivot 4 swaps with 3, giving 1 3 2 4; i then stops at 3 and j at 2,
    // and they move on to 4 and 1. Without the correction the entry at index 2 would belong to
    // neither part and stay unsorted.
    if (i == j + 3)
    {
      i--;
      j++;
    }
    if (lo < j) sort_returns(return_numbers, coordinates, lo, j);
    lo = i;
  } while (lo < hi);
}

bool histogram_bins_hold(const char* attribute, F64 bin_size, F64 low, F64 high)
{
  // Counts the bins touched, both ends included: size 0.5 from 0 to 10 gives 20 - 0 + 1 = 21. The
  // count stays a double, so a huge range cannot overflow an integer before the comparison.
  const F64 bins = std::floor(high / bin_size) - std::floor(low / bin_size) + 1.0;
  if (bins <= static_cast<F64>(LASbin::MAX_ENTRIES)) return true;
  print_error("ERROR: histogram of '%s' with bin size %s spans %s bins from %s to %s, more than %lld\n", attribute,
              shortest_double_text(bin_size).c_str(), shortest_double_text(bins).c_str(),
              shortest_double_text(low).c_str(), shortest_double_text(high).c_str(),
              static_cast<long long>(LASbin::MAX_ENTRIES));
  return false;
}

const char* distance_unit_name(const GeoConverter& command_line, const LASheader& header, const char* file_name)
{
  // the GeoTIFF codes of the linear units: degrees 9000, metres 9001, feet 9002, US survey feet 9003;
  // the file's own from its keys, or from its well-known text where it has no keys
  GeoConverter keys;
  // A horizontal unit or a projection on the command line settles both axes, and the file's keys
  // are then not read. Elevation units alone replace just the vertical unit, which is compared
  // with the file's horizontal one.
  const bool units_given = command_line.has_coordinate_units(true) || command_line.has_projection(true);
  if (!units_given) keys.set_projection_from_header(header, nullptr, file_name);
  const GeoConverter& horizontal = units_given ? command_line : keys;
  const GeoConverter& vertical = units_given || command_line.has_elevation_units(true) ? command_line : keys;
  const U16 unit = horizontal.get_ProjLinearUnitsGeoKey(true);
  if (unit != vertical.get_VerticalUnitsGeoKey(true)) return nullptr;
  // coordinates without units are taken to be in metres, which the converter names "units"
  const U16 UNITS_METER = 9001;
  return unit == UNITS_METER ? "meter" : horizontal.get_coordinate_unit_name(false, true);
}

// The settings and the quantizer are kept as references, so both must outlive this object.
ReturnStatistics::ReturnStatistics(const EchocheckSettings& settings, const LASpoint& layout,
                                   const LASquantizer& quantizer, const char* distance_unit)
    : settings(settings), point(layout), quantizer(quantizer),
      distance_title(distance_unit ? std::string("return distances [") + distance_unit + "]" : "return distances")
{
  // a value on a bin edge counts in the bin that starts there, and the bins are labelled with their
  // decimal edges
  if (settings.distance_bin != 0.0)
  {
    distances.reset(new LASbin(nearest_single(settings.distance_bin), nearest_single(settings.distance_min),
                               nearest_single(settings.distance_max)));
    distances->bin_by_decimal_step(settings.distance_bin, settings.distance_min, settings.distance_max);
  }
  if (settings.angle_bin != 0.0)
  {
    // measure_angles works on unscaled integer coordinates, so unequal scale factors distort its
    // directions; the run continues after the warnings.
    if (quantizer.x_scale_factor != quantizer.y_scale_factor)
      fprintf(stderr, "WARNING: x_scale_factor != y_scale_factor\n");
    if (quantizer.x_scale_factor != quantizer.z_scale_factor)
      fprintf(stderr, "WARNING: x_scale_factor != z_scale_factor\n");
    if (quantizer.z_scale_factor != quantizer.y_scale_factor)
      fprintf(stderr, "WARNING: z_scale_factor != y_scale_factor\n");
    angles.reset(new LASbin(nearest_single(settings.angle_bin), -2e37f, 2e37f));
    angles->bin_by_decimal_step(settings.angle_bin, -2e37, 2e37);
    if (settings.detail_bin != 0.0)
    {
      detail.reset(new LASbin(nearest_single(settings.detail_bin), -2e37f, 2e37f));
      detail->bin_by_decimal_step(settings.detail_bin, -2e37, 2e37);
    }
  }
}

bool ReturnStatistics::admit(const LASpoint& candidate, bool joins_pulse, I64 point_count)
{
  U8 r, n;
  pulse_returns(candidate, &r, &n);
  if (!joins_pulse)
  {
    // The first point sets the number that later points are compared with, so it must be admitted,
    // with joins_pulse false, before the points that join it.
    pulse_number_of_returns = n;
    return true;
  }
  if (n == pulse_number_of_returns) return true;
  print_error("ERROR: at point count %lld different number_of_returns_of_given_pulse yet identical GPS time stamps\n",
              static_cast<long long>(point_count));
  return false;
}

bool ReturnStatistics::handle_pulse(const PulseBuffer& buffer, U32 count)
{
  if (return_numbers.size() < count)
  {
    return_numbers.resize(count);
    coordinates.resize(count);
  }
  for (U32 i = 0; i < count; i++)
  {
    return_numbers[i] = buffer.return_number(i);
    buffer.coordinates(i, coordinates[i].data());
  }
  // A pulse skipped as incomplete still returns true and is therefore counted below as well: three
  // points of a five-return pulse raise both skipped and multi. The count must be at least 1, as
  // entry 0 is read here.
  if (!process_pulse(buffer, count, buffer.number_of_returns(0))) return false;
  if (count > 1)
    multi++;
  else
    single++;
  return true;
}

bool ReturnStatistics::process_pulse(const PulseBuffer& buffer, U32 count, U8 number_of_returns)
{
  // Tested before the count of two, so a lone point of a three-return pulse is counted as skipped
  // too.
  if (number_of_returns != 1 && count < number_of_returns && settings.skip_incomplete)
  {
    skipped++;
    return true;
  }
  if (count < 2) return true;
  sort_returns(return_numbers.data(), coordinates.data(), 0, static_cast<I32>(count) - 1);
  if (distances && !measure_distances(buffer, count)) return false;
  if (angles) measure_angles(count);
  return true;
}

bool ReturnStatistics::measure_distances(const PulseBuffer& buffer, U32 count)
{
  F64 shortest = NONE_LISTED;
  for (U32 i = 0; i + 1 < count; i++)
  {
    // Each axis is scaled by its own factor before the length is taken: a step of 3, 4, 12 at
    // scale 0.01 measures 0.13.
    const Vec3 step = path(coordinates[i], coordinates[i + 1]);
    const Vec3 scaled{step.x * quantizer.x_scale_factor, step.y * quantizer.y_scale_factor,
                      step.z * quantizer.z_scale_factor};
    const F64 d = scaled.length();
    // NONE_LISTED is negative and so cannot be mistaken for a length; a distance of 0 is still
    // reported when len_report is above 0.
    if (d < settings.len_report && (shortest == NONE_LISTED || d < shortest)) shortest = d;
    if (!distances->add(d)) return false;
  }
  if (shortest == NONE_LISTED) return true;
  fprintf(stderr, "pulse with time stamp %lf has return distance of only %g\n", buffer.gps_time(0), shortest);
  // The x scale factor alone picks the decimals for all three coordinates.
  const char* format = quantizer.x_scale_factor == 0.01    ? " %.2f %.2f %.2f %d %d %d %d\n"
                       : quantizer.x_scale_factor == 0.001 ? " %.3f %.3f %.3f %d %d %d %d\n"
                                                           : " %lf %lf %lf %d %d %d %d\n";
  for (U32 i = 0; i < count; i++)
  {
    point.copy_from(buffer.record(i));
    fprintf(stderr, format, quantizer.get_x(point.X), quantizer.get_y(point.Y), quantizer.get_z(point.Z),
            static_cast<int>(buffer.return_number(i)), static_cast<int>(buffer.number_of_returns(i)),
            static_cast<int>(point.intensity), static_cast<int>(point.classification));
  }
  return true;
}

void ReturnStatistics::measure_angles(U32 count)
{
  // the scan angle of the pulse: the direction from its first to its last return, 0 straight down
  Vec3 direction = path(coordinates[0], coordinates[count - 1]);
  const F64 span = direction.length();
  if (span != 0.0) direction = direction.divided(span);
  // The negated z of the unit direction is the cosine to straight down: a path of 300, 0, -400
  // gives 0.8, about 36.9 degrees. If first and last return coincide, the direction stays zero and
  // the angle comes out as 90.
  const F64 scan_angle = std::acos(clamp_cosine(-direction.z)) * RADIANS_TO_DEGREES;
  if (count <= 2) return;

  const F64 e = settings.error;
  const Vec3 first = path(coordinates[0], coordinates[1]);
  F64 before_length = first.length();
  // A zero length yields no usable numbers here or in the loop; the test of both lengths keeps
  // such a direction out of the dot product.
  Vec3 before = first.divided(before_length);
  // Each inner return raises exactly one of the two counters, so five returns add three. A
  // zero-length segment between two inner returns puts both of them into error_was_bigger.
  for (U32 k = 1; k + 1 < count; k++)
  {
    const Vec3 segment = path(coordinates[k], coordinates[k + 1]);
    const F64 length = segment.length();
    const Vec3 after = segment.divided(length);
    // a segment of length 0 has no direction to compare
    if (before_length == 0.0 || length == 0.0)
    {
      error_was_bigger++;
    }
    else
    {
      const F64 dot = clamp_cosine(after.dot(before));
      // the smallest cosine that the position error explains: both segments tilted by e the other way
      Vec3 a{before_length, e, e};
      Vec3 b{length, -e, -e};
      if (a.length() != 0.0) a = a.divided(a.length());
      if (b.length() != 0.0) b = b.divided(b.length());
      // With both lengths 100 and e 5 this is (10000 - 50) / 10050, about 0.990, or 8.1 degrees; a
      // bend of 10 degrees then exceeds the error by about 1.9. The error is compared with
      // unscaled lengths, so it counts in coordinate steps.
      const F64 limit = clamp_cosine(a.dot(b));
      // A smaller cosine means a larger angle. Equality counts as well, so an error of 0 enters
      // even a straight path, with an excess of 0.
      if (limit >= dot)
      {
        angle_was_bigger++;
        const F64 excess = (std::acos(dot) - std::acos(limit)) * RADIANS_TO_DEGREES;
        angles->add(excess, scan_angle);
        if (detail && settings.detail_min <= excess && excess < settings.detail_max) detail->add(scan_angle);
        if (settings.very_verbose) fprintf(stderr, "angle - error = %g at scan angle %g\n", excess, scan_angle);
      }
      else
      {
        error_was_bigger++;
      }
    }
    before_length = length;
    before = after;
  }
}

void report_input(const std::string& input_name)
{
  fprintf(stderr, "processed returns of %s\n", shown_input_name(input_name).c_str());
}

void ReturnStatistics::report(F64 seconds) const
{
  if (distances) distances->report(stderr, distance_title.c_str(), nullptr);
  if (angles)
  {
    angles->report(stderr, "angle bigger than error [degrees]", nullptr);
    fprintf(stderr, "angle_was_bigger: %u\n", angle_was_bigger);
    fprintf(stderr, "error_was_bigger: %u\n", error_was_bigger);
  }
  if (detail) detail->report(stderr, "scan angle histogram [degrees] for chosen angle - error range", nullptr);
  if (skipped) fprintf(stderr, "skipped %u incomplete pulses\n", skipped);
  fprintf(stderr, "checked returns of %u multi and %u single return pulses. took %g secs\n", multi, single, seconds);
}
