// Difference mode: compares an original point file with a modified copy and records the differences
// as layers of an STX file beside the original, so that reading the original through that file
// gives the modified file. The layers are then checked: the original read through them must give
// every point of the modified file, else no STX file is kept.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "io/LASreader.hpp"
#include "io/file_identity.hpp"
#include "io/file_system_steps.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "io/shown_file_name.hpp"
#include "layers/LASreaderSTX.hpp"
#include "layers/LASwriterSTX.hpp"
#include "layers/STXheader.hpp"
#include "layers/Stratum.hpp"
#include "layers/strata_points.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/error_mark.hpp"
#include "tools/common/layer_files.hpp"
#include "tools/strata/header_comparison.hpp"
#include "tools/strata/point_difference.hpp"
#include "tools/strata/strata_modes.hpp"

namespace {

const U32 STX_IO_BUFFER = 65536;
// messages about single points stop after this many
const U32 REPORT_LIMIT = 5;
// more deletions found by GPS time than this mean the files hold their points in another order
const U32 DELETION_LIMIT = 10000;

// the bits of the point fields that differ
namespace field_bits {
const U32 X = 0x1;
const U32 Y = 0x2;
const U32 Z = 0x4;
const U32 INTENSITY = 0x8;
const U32 RETURN_NUMBER = 0x10;
const U32 NUMBER_OF_RETURNS = 0x20;
const U32 SCAN_DIRECTION = 0x40;
const U32 EDGE_OF_FLIGHT_LINE = 0x80;
const U32 CLASSIFICATION = 0x100;
const U32 WITHHELD = 0x200;
const U32 SYNTHETIC = 0x400;
const U32 KEYPOINT = 0x800;
const U32 OVERLAP = 0x1000;
const U32 SCAN_ANGLE_RANK = 0x2000;
const U32 USER_DATA = 0x4000;
const U32 POINT_SOURCE_ID = 0x8000;
const U32 GPS_TIME = 0x10000;
const U32 RGB = 0x20000;
}  // namespace field_bits

// the header fields each layer may take with it (beside the ones of its own class)
const U32 DELETE_HEADER_FIELDS = 0x7030FD;
const U32 REPLACE_HEADER_FIELDS = 0xFD;
const U32 XY_HEADER_FIELDS = 0x36C0FD;
const U32 Z_HEADER_FIELDS = 0x4900FD;
const U32 RGB_HEADER_FIELDS = 0xCFD;
const U32 APPEND_HEADER_FIELDS = 0x7030FD;

// the bytes of the legacy record at the start of every point
const size_t LEGACY_RECORD = 20;

// What the first pass found.
struct Differences
{
  U32 deleted = 0;
  U32 trailing = 0;  // original points beyond the end of the modified file
  U32 appended = 0;
  bool paired_by_time = false;  // both files carry GPS time, which tells deleted points
  U32 time_decreases_original = 0;
  U32 time_decreases_modified = 0;
  U32 fields = 0;
  bool class_seen[32] = {};
  bool class_kept = false;
  std::set<std::string> unrecorded;  // point fields no layer records
  std::set<std::string> unappended;  // fields of appended points the append layer does not keep
};

class DifferenceMode
{
public:
  explicit DifferenceMode(StrataRun& run) : run(run) {}

  int run_mode();

private:
  StrataRun& run;
  std::unique_ptr<LASreader> original;
  std::unique_ptr<LASreader> modified;
  // the original once more, which looks ahead where two of its points share GPS time and return number
  std::unique_ptr<LASreader> scout;
  std::string original_name;
  std::string modified_name;
  // both inputs as found before the first pass; every later pass reads them again under their rules
  InputFiles inputs;
  HeaderComparison header;
  Differences found;
  U32 reported = 0;
  U32 coordinate_reports = 0;
  std::unique_ptr<LASpoint> kept_of_appended;  // an appended point as its layer gives it back

  bool open_inputs();
  bool first_pass();
  void compare_pair();
  void compare_coordinates(const LASpoint& a, const LASpoint& b, U32* bits);
  void compare_extended(const LASpoint& a, const LASpoint& b);
  void compare_appended(const LASpoint& b);
  void report_point_counts() const;
  void report_point_summary() const;
  void declare_layers(LASwriterSTX* writer);
  bool reopen(U32 index, LASreader* reader, const std::string& name);
  bool second_pass(LASwriterSTX* writer);
  bool layers_reproduce(const char* directory);
  bool write_layers(LASwriterSTX* writer);
  bool record_differences();
};

// The read option that changes the points or the files read, in the words of its refusal ("ERROR: <words>
// and '-diff' cannot currently be combined."): those no layer records (read_option_layers_cannot_record),
// and a filter, a transform or the points of neighbouring files, which would become part of the
// difference recorded, while the original read through its layers alone must give the modified file as
// it is. Null when none is given.
const char* read_option_changing_inputs(const LASreadOpener& read_opener)
{
  if (const char* unrecorded = read_option_layers_cannot_record(read_opener)) return unrecorded;
  if (read_opener.is_buffered()) return "on-the-fly buffering";
  if (read_opener.get_filter()) return "filtering";
  if (read_opener.get_transform()) return "transforming";
  return nullptr;
}

// Whether the headers of both inputs will hold their point counts. A text file is read without a
// first pass unless '-populate' asks for one, and its header then counts no points; the STX file
// keeps the count of the original, which reading the layers checks against the original's header.
bool point_counts_in_headers(const LASreadOpener& read_opener)
{
  if (read_opener.side_input_settings().populate_header) return true;
  for (U32 i = 0; i < read_opener.get_file_name_number(); i++)
  {
    if (read_opener.get_file_format(i) == LASreadOpener::FORMAT_TXT) return false;
  }
  return true;
}

bool DifferenceMode::open_inputs()
{
  // a reader that failed after the line of its cause gets no second line, only the name of the file
  // where that line did not say it
  const ErrorMark since;
  const auto not_opened = [&since](const char* name) {
    print_follow_up_line(since, quoted_file_name(name), "cannot open '%s'\n", name);
    return false;
  };
  original.reset(run.read_opener.open());
  if (!original) return not_opened(run.read_opener.get_file_name(0));
  original_name = run.read_opener.get_file_name();
  modified.reset(run.read_opener.open());
  if (!modified) return not_opened(run.read_opener.get_file_name(1));
  modified_name = run.read_opener.get_file_name();
  run.read_opener.set_file_name_current(0);
  scout.reset(run.read_opener.open());
  if (!scout) return not_opened(original_name.c_str());
  if (run.settings.verbose)
  {
    fprintf(stderr, "checking '%s' against '%s'\n", original_name.c_str(), modified_name.c_str());
  }
  return true;
}

// With changed scale factors or offsets the coordinates are also compared as real numbers; the
// stored integers decide which coordinate layers are needed.
void DifferenceMode::compare_coordinates(const LASpoint& a, const LASpoint& b, U32* bits)
{
  const bool report = reported < REPORT_LIMIT;
  const I32 integers[2][3] = {{a.X, a.Y, a.Z}, {b.X, b.Y, b.Z}};
  const char* names[3] = {"x", "y", "z"};
  const U32 masks[3] = {field_bits::X, field_bits::Y, field_bits::Z};
  for (int i = 0; i < 3; i++)
  {
    if (header.scaled)
    {
      const F64 first = i == 0 ? a.get_x() : (i == 1 ? a.get_y() : a.get_z());
      const F64 second = i == 0 ? b.get_x() : (i == 1 ? b.get_y() : b.get_z());
      if (first != second && coordinate_reports < REPORT_LIMIT)
      {
        fprintf(stderr, "  %s: %d %d scaled offset %s %g %g\n", names[i], integers[0][i], integers[1][i], names[i],
                first, second);
        coordinate_reports++;
      }
      if (integers[0][i] != integers[1][i]) *bits |= masks[i];
    }
    else if (integers[0][i] != integers[1][i])
    {
      if (report) fprintf(stderr, "  %s: %d %d\n", names[i], integers[0][i], integers[1][i]);
      *bits |= masks[i];
    }
  }
}

// The fields beside the legacy record that no layer of the difference records, by name, and whether
// the overlap flag differs (which a layer of its own records for points of the original).
bool unrecorded_differences(const LASpoint& a, const LASpoint& b, std::set<std::string>* names)
{
  bool overlap_differs = false;
  if (a.extended_layout || b.extended_layout)
  {
    // a class of the modified point above 31 has no layer; one of 31 or below is the classification
    // the classification layer records, also where the original's class was above 31
    if (a.extended_classification != b.extended_classification && b.extended_classification > 31)
    {
      names->insert("extended_classification");
    }
    if (a.extended_return_number != b.extended_return_number ||
        a.extended_number_of_returns != b.extended_number_of_returns)
    {
      names->insert("extended return numbers");
    }
    if (a.extended_scanner_channel != b.extended_scanner_channel) names->insert("scanner_channel");
    if (a.extended_scan_angle != b.extended_scan_angle) names->insert("extended_scan_angle");
    overlap_differs = ((a.extended_classification_flags ^ b.extended_classification_flags) & 0x8) != 0;
  }
  if (a.has_nir && b.has_nir && a.rgb[3] != b.rgb[3]) names->insert("NIR");
  if (a.extra_byte_count != b.extra_byte_count ||
      (a.extra_byte_count > 0 && std::memcmp(a.extra_bytes, b.extra_bytes, static_cast<size_t>(a.extra_byte_count))))
  {
    names->insert("extra bytes");
  }
  return overlap_differs;
}

void DifferenceMode::compare_extended(const LASpoint& a, const LASpoint& b)
{
  if (unrecorded_differences(a, b, &found.unrecorded)) found.fields |= field_bits::OVERLAP;
}

// The line that compares the numbers of points of the files, after points appended to or missing at the
// end of the modified one: by how many it holds more or fewer, none where deletions before the end make
// up for appended points.
void DifferenceMode::report_point_counts() const
{
  const U32 modified_count = static_cast<U32>(modified->points_read);
  const U32 original_count = static_cast<U32>(original->points_read);
  if (modified_count > original_count)
  {
    fprintf(stderr, "%s (%u) has %u more points than %s (%u)\n", modified_name.c_str(), modified_count,
            modified_count - original_count, original_name.c_str(), original_count);
  }
  else if (modified_count < original_count)
  {
    fprintf(stderr, "%s (%u) has %u fewer points than %s (%u)\n", modified_name.c_str(), modified_count,
            original_count - modified_count, original_name.c_str(), original_count);
  }
}

// An append layer keeps the legacy record and the GPS time of a point: what else the appended point
// holds is named.
void DifferenceMode::compare_appended(const LASpoint& b)
{
  if (!kept_of_appended) kept_of_appended.reset(new LASpoint(b));
  LASpoint& kept = *kept_of_appended;
  kept = b;
  keep_appended_fields(&kept);
  if (unrecorded_differences(kept, b, &found.unappended)) found.unappended.insert("overlap_flag");
  if (b.has_rgb && (b.rgb[0] != kept.rgb[0] || b.rgb[1] != kept.rgb[1] || b.rgb[2] != kept.rgb[2]))
  {
    found.unappended.insert("RGB");
  }
  if (b.has_wavepacket && std::memcmp(&b.wavepacket, &kept.wavepacket, sizeof(LASwavepacket)) != 0)
  {
    found.unappended.insert("wavepacket");
  }
}

void DifferenceMode::compare_pair()
{
  const LASpoint& a = original->point;
  const LASpoint& b = modified->point;
  const bool report = reported < REPORT_LIMIT;
  U32 bits = 0;
  if (a.classification == b.classification)
  {
    found.class_kept = true;
  }
  if (std::memcmp(&a, &b, LEGACY_RECORD) != 0)
  {
    compare_coordinates(a, b, &bits);
    struct Field
    {
      const char* format;
      int first, second;
      U32 bit;
    };
    const Field fields[] = {
        {"  intensity: %d %d\n", a.intensity, b.intensity, field_bits::INTENSITY},
        {"  return_number: %d %d\n", a.return_number, b.return_number, field_bits::RETURN_NUMBER},
        {"  number_of_returns: %d %d\n", a.number_of_returns, b.number_of_returns, field_bits::NUMBER_OF_RETURNS},
        {"  scan_direction_flag: %d %d\n", a.scan_direction_flag, b.scan_direction_flag, field_bits::SCAN_DIRECTION},
        {"  edge_of_flight_line: %d %d\n", a.edge_of_flight_line, b.edge_of_flight_line,
         field_bits::EDGE_OF_FLIGHT_LINE},
        {"  classification: %d %d\n", a.classification, b.classification, field_bits::CLASSIFICATION},
        {"  synthetic_flag: %d %d\n", a.synthetic_flag, b.synthetic_flag, field_bits::SYNTHETIC},
        {"  keypoint_flag: %d %d\n", a.keypoint_flag, b.keypoint_flag, field_bits::KEYPOINT},
        {"  withheld_flag: %d %d\n", a.withheld_flag, b.withheld_flag, field_bits::WITHHELD},
        {"  scan_angle_rank: %d %d\n", a.scan_angle_rank, b.scan_angle_rank, field_bits::SCAN_ANGLE_RANK},
        {"  user_data: %d %d\n", a.user_data, b.user_data, field_bits::USER_DATA},
        {"  point_source_ID: %d %d\n", a.point_source_ID, b.point_source_ID, field_bits::POINT_SOURCE_ID},
    };
    for (const Field& field : fields)
    {
      if (field.first == field.second) continue;
      if (report) fprintf(stderr, field.format, field.first, field.second);
      bits |= field.bit;
    }
    if (bits & field_bits::CLASSIFICATION) found.class_seen[b.classification] = true;
    if (bits && report)
    {
      fprintf(stderr, "point %u of %u is different\n", static_cast<U32>(original->points_read),
              static_cast<U32>(original->point_total));
    }
  }
  bool wave_packet_differs = false;
  if (a.has_gps_time && a.gps_time != b.gps_time)
  {
    if (report)
    {
      fprintf(stderr, "gps time of point %u of %u is different: %f != %f\n", static_cast<U32>(original->points_read),
              static_cast<U32>(original->point_total), a.gps_time, b.gps_time);
    }
    bits |= field_bits::GPS_TIME;
  }
  if (a.has_rgb && (a.rgb[0] != b.rgb[0] || a.rgb[1] != b.rgb[1] || a.rgb[2] != b.rgb[2]))
  {
    if (report)
    {
      fprintf(stderr, "rgb of point %u of %u is different: (%d %d %d) != (%d %d %d)\n",
              static_cast<U32>(original->points_read), static_cast<U32>(original->point_total), a.rgb[0], a.rgb[1],
              a.rgb[2], b.rgb[0], b.rgb[1], b.rgb[2]);
    }
    bits |= field_bits::RGB;
  }
  if (a.has_wavepacket && std::memcmp(&a.wavepacket, &b.wavepacket, sizeof(LASwavepacket)) != 0)
  {
    if (report)
    {
      const LASwavepacket& p = a.wavepacket;
      const LASwavepacket& q = b.wavepacket;
      fprintf(stderr, "wavepacket of point %u of %u is different: (%d %d %d %g %g %g %g) != (%d %d %d %g %g %g %g)\n",
              static_cast<U32>(original->points_read), static_cast<U32>(original->point_total), p.index,
              static_cast<I32>(p.offset), static_cast<I32>(p.size), p.location, p.xt, p.yt, p.zt, q.index,
              static_cast<I32>(q.offset), static_cast<I32>(q.size), q.location, q.xt, q.yt, q.zt);
    }
    found.unrecorded.insert("wavepacket");
    wave_packet_differs = true;
  }
  compare_extended(a, b);
  found.fields |= bits;
  if (bits || wave_packet_differs)
  {
    reported++;
    if (reported == REPORT_LIMIT) fprintf(stderr, "more than %d points are different ... shutting up.\n", REPORT_LIMIT);
  }
}

bool DifferenceMode::first_pass()
{
  PointWalk walk(original.get(), modified.get(), scout.get());
  found.paired_by_time = walk.compares_times();
  F64 last_original = -2e307;
  F64 last_modified = -2e307;
  for (PointWalk::Step step = walk.next(); step != PointWalk::Step::END; step = walk.next())
  {
    if (walk.compares_times() && step != PointWalk::Step::APPENDED && step != PointWalk::Step::TRAILING)
    {
      if (original->point.gps_time < last_original) found.time_decreases_original++;
      last_original = original->point.gps_time;
      if (walk.modified_point_is_new())
      {
        if (modified->point.gps_time < last_modified) found.time_decreases_modified++;
        last_modified = modified->point.gps_time;
      }
    }
    switch (step)
    {
    case PointWalk::Step::DELETED: {
      found.deleted++;
      if (found.deleted > DELETION_LIMIT)
      {
        print_error("ERROR: more than 10000 deleted points. files seem to have different point order. failing ...\n");
        return false;
      }
      const LASpoint& a = original->point;
      const LASpoint& b = modified->point;
      if (a.gps_time != b.gps_time)
      {
        if (found.deleted <= REPORT_LIMIT)
        {
          fprintf(stderr, "deleted point: gps_time1 %g (%u) != gps_time2 %g (%u)\n", a.gps_time,
                  static_cast<U32>(original->points_read), b.gps_time, static_cast<U32>(modified->points_read));
          if (found.deleted == REPORT_LIMIT)
          {
            fprintf(stderr, "more than %d deleted points ... shutting up.\n", REPORT_LIMIT);
          }
        }
      }
      else if (PointWalk::pairing_return_number(a, b) != PointWalk::pairing_return_number(b, a))
      {
        fprintf(stderr, "deleted point: gps_time1 %g (%u) == gps_time2 %g (%u)\n", a.gps_time,
                static_cast<U32>(original->points_read), b.gps_time, static_cast<U32>(modified->points_read));
        fprintf(stderr, "               get_return_number1() %d != %d get_return_number2()\n",
                PointWalk::pairing_return_number(a, b), PointWalk::pairing_return_number(b, a));
      }
      else if (found.deleted <= REPORT_LIMIT)
      {
        // the next original point shares time and return number, and is the modified point
        fprintf(stderr, "deleted point: gps_time1 %g (%u) and return number %d shared with the point after it\n",
                a.gps_time, static_cast<U32>(original->points_read), PointWalk::pairing_return_number(a, b));
      }
      break;
    }
    case PointWalk::Step::TRAILING: found.trailing++; break;
    case PointWalk::Step::APPENDED:
      found.appended++;
      compare_appended(modified->point);
      break;
    case PointWalk::Step::PAIRED: compare_pair(); break;
    case PointWalk::Step::END: break;
    }
  }
  if (original->has_error() || modified->has_error())
  {
    print_error("ERROR: reading '%s' or '%s' failed\n", original_name.c_str(), modified_name.c_str());
    return false;
  }
  if (found.appended || found.trailing) report_point_counts();
  // the points beyond the end of the modified file are gone as well
  found.deleted += found.trailing;
  // appended points keep the classification they bring with them
  if (found.appended) found.class_kept = true;
  return true;
}

void DifferenceMode::report_point_summary() const
{
  const U32 total = static_cast<U32>(original->points_read);
  if (found.deleted > 0 && found.deleted > total / 3)
  {
    fprintf(stderr, "WARNING: massive deletions. %u of %u points deleted.\n", found.deleted, total);
    const bool unsorted_original = found.time_decreases_original > total / 2;
    const bool unsorted_modified = found.time_decreases_modified > static_cast<U32>(modified->points_read) / 2;
    if (unsorted_original != unsorted_modified)
    {
      fprintf(stderr, "         seems points are sorted differently (%u %u)\n", found.time_decreases_original,
              found.time_decreases_modified);
    }
  }
  if (found.appended > 0) fprintf(stderr, "WARNING: %u points appended.\n", found.appended);
}

// Declares the layers that express the differences; each layer takes the header fields it can carry,
// and a last header layer takes the remaining ones. What no layer records is warned about; the
// check of the written layers then fails.
void DifferenceMode::declare_layers(LASwriterSTX* writer)
{
  const char* description = run.layer_description();
  U32 H = header.header_change_mask;
  // a layer that was added takes its header fields out of the ones still to record
  auto added = [&](bool ok) {
    if (ok) H &= ~writer->get_last_modification_mask();
  };
  if (found.deleted > 0)
  {
    const bool ok = writer->delete_points(H & DELETE_HEADER_FIELDS, description, 0, nullptr);
    if (!ok)
    {
      fprintf(stderr, "WARNING: cannot delete %u of %u points\n", found.deleted,
              static_cast<U32>(original->points_read));
    }
    added(ok);
  }
  if (found.fields & field_bits::CLASSIFICATION)
  {
    std::vector<F64> values(1, 0.0);
    for (U32 c = 0; c < 32; c++)
    {
      if (found.class_seen[c]) values.push_back(c);
    }
    values[0] = static_cast<F64>(values.size() - 1);
    if (found.class_kept) values.push_back(1.0);
    const bool ok = writer->replace_field("classification", H & REPLACE_HEADER_FIELDS, description,
                                          static_cast<U32>(values.size()), values.data());
    if (!ok) fprintf(stderr, "WARNING: cannot replace field classification\n");
    added(ok);
  }
  found.fields &= ~field_bits::CLASSIFICATION;
  if (found.fields & field_bits::USER_DATA)
  {
    const bool ok = writer->replace_field("user_data", H & REPLACE_HEADER_FIELDS, description, 0, nullptr);
    if (!ok) fprintf(stderr, "WARNING: cannot replace field user_data\n");
    added(ok);
  }
  found.fields &= ~field_bits::USER_DATA;
  // the flags of the classification byte and the overlap flag each have a layer of their own
  const struct
  {
    U32 bit;
    const char* field;
  } flags[] = {{field_bits::WITHHELD, "withheld_flag"},
               {field_bits::SYNTHETIC, "synthetic_flag"},
               {field_bits::KEYPOINT, "keypoint_flag"},
               {field_bits::OVERLAP, "overlap_flag"}};
  for (const auto& flag : flags)
  {
    if (!(found.fields & flag.bit)) continue;
    const bool ok = writer->replace_field(flag.field, H & REPLACE_HEADER_FIELDS, description, 0, nullptr);
    if (!ok) fprintf(stderr, "WARNING: cannot replace field %s\n", flag.field);
    added(ok);
    found.fields &= ~flag.bit;
  }
  if (found.fields & (field_bits::X | field_bits::Y))
  {
    const bool ok = writer->difference_field("XY", H & XY_HEADER_FIELDS, description);
    if (!ok) fprintf(stderr, "WARNING: cannot difference field XY\n");
    added(ok);
  }
  found.fields &= ~(field_bits::X | field_bits::Y);
  if (found.fields & field_bits::Z)
  {
    const bool ok = writer->difference_field("Z", H & Z_HEADER_FIELDS, description);
    if (!ok) fprintf(stderr, "WARNING: cannot difference field Z\n");
    added(ok);
  }
  found.fields &= ~field_bits::Z;
  if (header.formats_differ && original->header.point_data_format <= 1 &&
      (modified->header.point_data_format == 2 || modified->header.point_data_format == 3))
  {
    const F64 zero_bytes[2] = {0.0, 0.0};
    const bool ok = writer->add_attribute("RGB", H & RGB_HEADER_FIELDS, description, 2, zero_bytes);
    if (!ok) fprintf(stderr, "WARNING: cannot add RGB attribute\n");
    added(ok);
    // the colours the points gain come with the layer
    if (ok) found.fields &= ~field_bits::RGB;
  }
  if (found.appended > 0)
  {
    const bool ok = writer->append_points(H & APPEND_HEADER_FIELDS, description);
    if (!ok) fprintf(stderr, "WARNING: cannot append %u points\n", found.appended);
    added(ok);
  }
  if (H != 0) added(writer->change_header(H, description));
  if (found.fields) fprintf(stderr, "WARNING: fields %u not zero\n", found.fields);
  for (const std::string& name : found.unrecorded)
  {
    fprintf(stderr, "WARNING: layers cannot record the different %s\n", name.c_str());
  }
  for (const std::string& name : found.unappended)
  {
    fprintf(stderr, "WARNING: layers cannot record the %s of appended points\n", name.c_str());
  }
  // without GPS time the points are paired by their place in the files: a point deleted before the
  // end shifts every later one, and the differences then found are no deletions
  if (!found.paired_by_time && found.trailing > 0 && (found.fields || !found.unrecorded.empty()))
  {
    fprintf(stderr,
            "WARNING: points without GPS time are paired by their position: points deleted before the end of '%s' "
            "cannot be recorded\n",
            modified_name.c_str());
  }
}

// An input read again, as every program reads an input again: both inputs must be readable twice and
// the ones the first pass read.
bool DifferenceMode::reopen(U32 index, LASreader* reader, const std::string& name)
{
  return read_input_again(inputs, [&] {
           if (run.read_opener.set_file_name_current(index) && run.read_opener.reopen(reader)) return FileOutcome::DONE;
           print_error("ERROR: cannot reopen '%s'\n", name.c_str());
           return FileOutcome::INPUT_FAILED;
         }) == FileOutcome::DONE;
}

// One record per original point (flagged when deleted) and one per appended point.
bool DifferenceMode::second_pass(LASwriterSTX* writer)
{
  const LASheader& layout = modified->header;
  StratumPoint record;
  if (!record.init(&layout, layout.point_data_format, layout.point_data_record_length, &layout)) return false;
  PointWalk walk(original.get(), modified.get(), scout.get());
  for (PointWalk::Step step = walk.next(); step != PointWalk::Step::END; step = walk.next())
  {
    switch (step)
    {
    case PointWalk::Step::PAIRED:
      static_cast<LASpoint&>(record) = modified->point;
      record.input_point = &original->point;
      record.deleted_flag = 0;
      break;
    case PointWalk::Step::DELETED:
    case PointWalk::Step::TRAILING:
      static_cast<LASpoint&>(record) = original->point;
      record.input_point = &original->point;
      record.deleted_flag = 1;
      break;
    case PointWalk::Step::APPENDED:
      static_cast<LASpoint&>(record) = modified->point;
      record.input_point = &record;
      record.deleted_flag = 0;
      break;
    case PointWalk::Step::END: break;
    }
    record.reserved = 0;
    if (!writer->write_point(&record))
    {
      print_error("ERROR: cannot record point %u of '%s'\n", static_cast<U32>(original->points_read),
                  original_name.c_str());
      return false;
    }
  }
  return !original->has_error() && !modified->has_error();
}

// Reads the original through the new layers and compares every point with the modified file.
bool DifferenceMode::layers_reproduce(const char* directory)
{
  if (!reopen(1, modified.get(), modified_name)) return false;
  LASreader* inner = nullptr;
  const FileOutcome opened = read_input_again(inputs, [&] {
    run.read_opener.set_file_name_current(0);
    inner = run.read_opener.open();
    return inner ? FileOutcome::DONE : FileOutcome::INPUT_FAILED;
  });
  if (opened != FileOutcome::DONE)
  {
    delete inner;
    return false;
  }
  LASreaderSTX layered;
  layered.set_directory(directory);
  layered.read_point_file_again_under(read_again_rules(inputs));
  if (!layered.open(original_name.c_str(), inner, STX_IO_BUFFER))
  {
    delete inner;
    return false;
  }
  if (!layered.load_layers(StrataSettings::ALL_LAYERS))
  {
    delete inner;
    return false;
  }
  std::vector<U8> expected;
  std::vector<U8> got;
  for (;;)
  {
    const bool more_layered = layered.read_point();
    const bool more_modified = modified->read_point();
    if (more_layered != more_modified) return false;
    if (!more_layered) break;
    if (layered.point.record_size != modified->point.record_size) return false;
    expected.resize(modified->point.record_size);
    got.resize(layered.point.record_size);
    modified->point.copy_to(expected.data());
    layered.point.copy_to(got.data());
    if (expected != got) return false;
  }
  return !layered.has_error() && !modified->has_error();
}

// Writes the layers as the STX file's new version, which waits in the writer's staging folder until
// commit, and checks there that they reproduce the modified file. The messages name the final STX
// file, never the one in the folder.
bool DifferenceMode::write_layers(LASwriterSTX* writer)
{
  declare_layers(writer);
  writer->set_directory(run.settings.writer_directory());
  writer->read_point_file_again_under(read_again_rules(inputs));
  bool written = reopen(0, original.get(), original_name) && reopen(1, modified.get(), modified_name) &&
                 reopen(0, scout.get(), original_name);
  // a writer that cannot open has said why, and the last line of the run names the original
  if (written) written = writer->open(original_name.c_str(), original.get(), false, false, STX_IO_BUFFER);
  if (written) written = second_pass(writer);
  if (written) written = writer->update_header(&modified->header, false, false);
  const bool with_layers = writer->get_number_of_layers() > 0;
  if (written && writer->close(true) == 0 && with_layers) written = false;
  if (!written) return false;
  const std::string finished = writer->get_finished_file_name();
  const ShownFileName shown(finished.c_str(), writer->get_stx_file_name().c_str());
  if (!layers_reproduce(folder_of(finished).c_str()))
  {
    print_error("ERROR: layers do not reproduce '%s'\n", modified_name.c_str());
    return false;
  }
  return true;
}

int DifferenceMode::run_mode()
{
  if (run.read_opener.get_file_name_number() != 2)
  {
    print_error("ERROR: need to specify two input files original and\n");
    fprintf(stderr, "       modified version to produce diff STX file\n");
    return 1;
  }
  const ErrorMark since;
  bool recorded = false;
  // a file compared with itself records no difference, and its STX file would lose its layers
  if (same_file(run.read_opener.get_file_name(0), run.read_opener.get_file_name(1)))
    print_error("ERROR: original '%s' and modified '%s' are the same file\n", run.read_opener.get_file_name(0),
                run.read_opener.get_file_name(1));
  else if (const char* changing = read_option_changing_inputs(run.read_opener))
    print_error("ERROR: %s and '-diff' cannot currently be combined.\n", changing);
  else if (!point_counts_in_headers(run.read_opener))
    print_error("ERROR: text inputs need '-populate' with '-diff': the layers keep the point count of the original\n");
  else
  {
    // both inputs are read once to compare them and again to record and check the layers
    inputs = InputFiles({run.read_opener.get_file_name(0), run.read_opener.get_file_name(1)});
    recorded = inputs.readable_twice() && open_inputs() && record_differences();
  }
  if (recorded) return 0;
  // the last line names what the run did not write: the STX file of the original, also when the
  // original could not be opened; after the line of a cause said above, as its continuation
  print_outcome_line(since, "recording the differences failed. no STX file written for '%s'\n",
                     run.read_opener.get_file_name(0));
  return 1;
}

bool DifferenceMode::record_differences()
{
  header = compare_headers(original->header, modified->header);
  if (header.fatal) return false;
  // what no layer records is named above; the layers would give the original's instead
  if (header.unrecorded > 0)
  {
    print_error("ERROR: layers cannot record %u of the differences of the headers\n", header.unrecorded);
    return false;
  }
  if (!first_pass()) return false;
  report_point_summary();

  // the layers are written as a new version of the final STX file, checked, and only then take its
  // place; the writer holds the final file's name from its open to that commit, as every writer of
  // STX files holds it, and says that an existing file is replaced only when it is
  LASwriterSTX writer(&original->header);
  writer.hold_commit();
  return write_layers(&writer) && writer.commit();
}

}  // namespace

int run_difference(StrataRun& run)
{
  DifferenceMode mode(run);
  return mode.run_mode();
}
