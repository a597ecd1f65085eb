/*
 * Turns generated points and their options into a LAS header and into the fields of a reusable
 * LASpoint. Filling the header comes first, since it sets the point format, record length, scales
 * and offsets that setting up the point then reads. After that the same point can be filled once
 * per generated point and handed to a writer. The extra byte attributes and the waveform
 * descriptor put in the header mirror the layout in which the generator stores those values, so
 * the two have to change together.
 */
#include "tests/support/point_cloud_generator.hpp"

#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// header sizes of LAS 1.2, 1.3 and 1.4
U16 header_size_of(U8 version_minor)
{
  if (version_minor >= 4) return 375;
  if (version_minor == 3) return 235;
  return 227;
}

// The field must have room for 32 bytes. Clearing all of them and copying at most 31 keeps a
// terminating zero even when the text is cut.
void copy_text(char* field, const char* text)
{
  std::memset(field, 0, 32);
  std::strncpy(field, text, 31);
}

// Describes the generated extra bytes as attributes: height above ground (I16, centimetres) in the
// first two bytes, an echo width (U8) in the third or only one, and the rest as undocumented bytes
// (at most 255 per descriptor, as its size lives in one byte).
void add_extra_bytes_attributes(LASheader* header, U16 extra_bytes)
{
  if (extra_bytes == 0) return;
  if (extra_bytes == 1)
  {
    header->add_attribute(LASattribute(LASattribute::U8_TYPE, "echo width", "pulse echo width in 0.1 ns"));
  }
  else
  {
    LASattribute height(LASattribute::I16_TYPE, "height above ground", "return height over terrain");
    // The generator stores metres times 100, so a stored 1234 reads back as 12.34.
    height.set_scale(0.01);
    header->add_attribute(height);
    if (extra_bytes >= 3)
    {
      header->add_attribute(LASattribute(LASattribute::U8_TYPE, "echo width", "pulse echo width in 0.1 ns"));
    }
  }
  // The first three bytes are described above, so with 300 extra bytes 297 are left, split into
  // descriptors of 255 and 42. With three or fewer the loop does not run.
  for (I32 left = static_cast<I32>(extra_bytes) - 3; left > 0; left -= 255)
  {
    LASattribute bytes;
    bytes.data_type = 0;
    bytes.options = static_cast<U8>(left > 255 ? 255 : left);
    std::strncpy(bytes.name, "generator bytes", sizeof(bytes.name));
    header->add_attribute(bytes);
  }
  header->update_extra_bytes_vlr();
}

// One wave packet descriptor (record 100, index 1): 256 samples of 8 bits, one per nanosecond.
void add_wave_packet_descriptor(LASheader* header)
{
  // The shape has to agree with the points, which carry packet index 1 and a packet size of 256
  // bytes. LAS numbers these records 99 plus the index, hence 100.
  LASvlr_wave_packet_descr descr;
  descr.bits_per_sample = 8;
  descr.compression_type = 0;
  descr.number_of_samples = 256;
  descr.temporal_spacing = 1000;
  descr.digitizer_gain = 1.0;
  descr.digitizer_offset = 0.0;
  // The header takes over the payload and releases it with free, so it must come from malloc.
  U8* payload = static_cast<U8*>(std::malloc(sizeof(descr)));
  std::memcpy(payload, &descr, sizeof(descr));
  header->add_vlr("LASF_Spec", 100, static_cast<U16>(sizeof(descr)), payload, false, "generated waveform shape");
}

// The legacy 3-bit return fields of a LAS 1.4 return, as a reader derives them.
void legacy_returns(U8 r, U8 n, U8* legacy_r, U8* legacy_n)
{
  // A pulse of more than 7 returns is squeezed into 7 while its last return stays last: of 9
  // returns, the fifth stays 5, the eighth becomes 6 and the ninth 7.
  if (n > 7)
  {
    *legacy_n = 7;
    *legacy_r = r <= 6 ? r : (r < n ? 6 : 7);
  }
  else
  {
    *legacy_n = n;
    *legacy_r = r & 7;
  }
}

}  // namespace

// Returns false, with the header untouched, when the point type is above 10 or the record would
// exceed 65535 bytes. Whatever the header held before is otherwise cleared.
bool fill_header(LASheader* header, const GeneratorOptions& options, const std::vector<GeneratedPoint>& points)
{
  const U16 record_length = generator_record_length(options.point_type, options.extra_bytes);
  if (record_length == 0) return false;
  header->clean();
  header->version_minor = generator_version_minor(options.point_type);
  header->header_size = header_size_of(header->version_minor);
  header->offset_to_point_data = header->header_size;
  header->point_data_format = options.point_type;
  header->point_data_record_length = record_length;
  // Matches the clock of the generator, which starts types 6 and up at an adjusted standard time
  // and the older types at seconds of the GPS week.
  header->global_encoding = options.point_type >= 6 ? 1 : 0;  // adjusted standard GPS time
  copy_text(header->system_identifier, "pointsuite generator");
  copy_text(header->generating_software, "point_cloud_generator");
  header->file_creation_day = 100;
  header->file_creation_year = 2026;
  header->x_scale_factor = header->y_scale_factor = header->z_scale_factor = 0.01;
  // Rounds down to a whole kilometre, also below zero: 512345.6 gives 512000 and -1 gives -1000.
  // Stored integers stay small this way.
  header->x_offset = std::floor(options.min_x / 1000.0) * 1000.0;
  header->y_offset = std::floor(options.min_y / 1000.0) * 1000.0;
  header->z_offset = 0.0;

  U64 by_return[15] = {0};
  for (size_t i = 0; i < points.size(); i++)
  {
    const GeneratedPoint& p = points[i];
    // A return number outside 1 to 15 has no slot; such a point still counts in the total.
    if (p.return_number >= 1 && p.return_number <= 15) by_return[p.return_number - 1]++;
    // bounds of the stored coordinates, as a reader computes them
    const F64 x = header->get_x(header->get_X(p.x));
    const F64 y = header->get_y(header->get_Y(p.y));
    const F64 z = header->get_z(header->get_Z(p.z));
    // The first point seeds all six bounds, so no earlier value can survive in them.
    if (i == 0 || x < header->min_x) header->min_x = x;
    if (i == 0 || x > header->max_x) header->max_x = x;
    if (i == 0 || y < header->min_y) header->min_y = y;
    if (i == 0 || y > header->max_y) header->max_y = y;
    if (i == 0 || z < header->min_z) header->min_z = z;
    if (i == 0 || z > header->max_z) header->max_z = z;
  }
  if (options.point_type >= 6)
  {
    // LAS 1.4 point types keep their counts in the extended fields only
    header->extended_number_of_point_records = points.size();
    for (int i = 0; i < 15; i++) header->extended_number_of_points_by_return[i] = by_return[i];
  }
  else
  {
    header->number_of_point_records = static_cast<U32>(points.size());
    // The legacy header has five slots, so returns 6 to 15 appear only in the total.
    for (int i = 0; i < 5; i++) header->number_of_points_by_return[i] = static_cast<U32>(by_return[i]);
  }
  add_extra_bytes_attributes(header, options.extra_bytes);
  const U8 type = options.point_type;
  // The same types for which the generator fills in wave packets.
  if (type == 4 || type == 5 || type == 9 || type == 10) add_wave_packet_descriptor(header);
  return true;
}

// The header must already hold its final format, record length, scales and offsets.
bool init_point(LASpoint* point, const LASheader* header)
{
  return point->init(header, header->point_data_format, header->point_data_record_length, header);
}

// Overwrites the fields that the point's layout has, so one initialised point can serve a whole
// cloud.
void fill_point(LASpoint* point, const GeneratedPoint& source)
{
  point->set_x(source.x);
  point->set_y(source.y);
  point->set_z(source.z);
  point->intensity = source.intensity;
  point->scan_direction_flag = source.scan_direction_flag;
  point->edge_of_flight_line = source.edge_of_flight_line;
  point->synthetic_flag = source.synthetic_flag;
  point->keypoint_flag = source.keypoint_flag;
  point->withheld_flag = source.withheld_flag;
  point->scan_angle_rank = source.scan_angle_rank;
  point->user_data = source.user_data;
  point->point_source_ID = source.point_source_ID;
  if (point->extended_layout)
  {
    U8 r, n;
    legacy_returns(source.return_number, source.number_of_returns, &r, &n);
    point->return_number = r;
    point->number_of_returns = n;
    // The legacy class has 5 bits, so classes from 32 up become 0 here and survive only in the
    // extended field.
    point->classification = source.classification < 32 ? source.classification : 0;
    point->extended_return_number = source.return_number;
    point->extended_number_of_returns = source.number_of_returns;
    point->extended_classification = source.classification;
    // A keypoint in an overlap gives 2 + 8 = 10. Overlap has no legacy flag, so it is kept only
    // here.
    point->extended_classification_flags = (source.synthetic_flag ? 1 : 0) | (source.keypoint_flag ? 2 : 0) |
                                           (source.withheld_flag ? 4 : 0) | (source.overlap_flag ? 8 : 0);
    point->extended_scanner_channel = source.scanner_channel;
    point->extended_scan_angle = source.scan_angle;
  }
  else
  {
    point->return_number = source.return_number;
    point->number_of_returns = source.number_of_returns;
    point->classification = source.classification;
  }
  if (point->has_gps_time) point->gps_time = source.gps_time;
  if (point->has_rgb)
  {
    for (int i = 0; i < 3; i++) point->rgb[i] = source.rgb[i];
    if (point->has_nir) point->rgb[3] = source.rgb[3];
  }
  if (point->has_wavepacket)
  {
    point->wavepacket.index = source.wave_packet_index;
    point->wavepacket.offset = source.wave_offset;
    point->wavepacket.size = source.wave_size;
    point->wavepacket.location = source.wave_location;
    point->wavepacket.xt = source.wave_xt;
    point->wavepacket.yt = source.wave_yt;
    point->wavepacket.zt = source.wave_zt;
  }
  if (point->extra_bytes != nullptr && point->extra_byte_count > 0)
  {
    // The shorter of the two lengths bounds the copy; any bytes of the point beyond it keep their
    // previous content.
    const size_t n = std::min(source.extra_bytes.size(), static_cast<size_t>(point->extra_byte_count));
    if (n > 0) std::memcpy(point->extra_bytes, source.extra_bytes.data(), n);
  }
}
