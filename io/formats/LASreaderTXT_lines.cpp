#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "io/formats/LASreaderTXT.hpp"
#include "io/formats/LASreaderTXT_lines.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/error_mark.hpp"

// The lines of the text reader: the header lines (skipped lines, the PTS count line, the PTX header of
// each scan, kept as records of our own) and the search for the first point line.

namespace {

// the user id and record ids of the PTS and PTX records kept in the header
const char* const OWN_USER_ID = "Vantrell";
const U16 PTS_RECORD_ID = 2000;
const U16 PTX_RECORD_ID = 2001;
const U16 PTS_RECORD_SIZE = 32;
const U16 PTX_RECORD_SIZE = 272;
// the parse string stored in those records: at most 15 characters from byte 16
const size_t RECORD_PARSE_STRING_START = 16;
const size_t RECORD_PARSE_STRING_SIZE = 16;

void put_f32(U8* at, F32 value) { std::memcpy(at, &value, 4); }
void put_f64(U8* at, F64 value) { std::memcpy(at, &value, 8); }
void put_i64(U8* at, I64 value) { std::memcpy(at, &value, 8); }

}  // namespace

bool LASreaderTXT::first_point_line(const std::string& with, bool* no_point)
{
  lines_refused = 0;
  *no_point = false;
  const ErrorMark since;
  if (next_point_line(with)) return true;
  // text that ends before its first point without a line that does not parse (no line at all, or only
  // a PTS count line or a PTX header) holds no point: a tile that kept none is ordinary
  if (lines_refused == 0 && !failed && !lines.has_read_error() && !lines.gave_up())
  {
    *no_point = true;
    return true;
  }
  // an input given up as no text, or a header of a further scan that failed, said why
  if (!since.cause_printed()) report_error("ERROR: could not parse any lines with '%s'\n", with.c_str());
  return false;
}

bool LASreaderTXT::read_ptx_header(bool store, I64* points, bool* pts_lines, const std::string* first_line)
{
  static const char* const names[] = {"translation",          "rotation row 0",       "rotation row 1",
                                      "rotation row 2",       "transformation row 0", "transformation row 1",
                                      "transformation row 2", "transformation row 3"};
  std::string line;
  I64 counts[2];
  static const char* const count_names[] = {"number of cols", "number of rows"};
  for (int i = 0; i < 2; i++)
  {
    if (i == 0 && first_line)
    {
      line = *first_line;
    }
    else if (!lines.next(line))
    {
      if (i == 1 && first_line == nullptr && counts[0] == 0 && !lines.has_read_error())
      {
        // a count line of no point and nothing after it: a PTX output of no point without the pose of
        // a scan is written so
        *points = 0;
        *pts_lines = true;
        if (store) add_pts_record();
        return true;
      }
      report_error("ERROR: reading line with %s\n", count_names[i]);
      return false;
    }
    std::string token;
    TextColumns ahead(line);
    if (i == 1 && first_line == nullptr && ahead.next(token) && ahead.next(token))
    {
      // a point line after the first count: the file starts as a PTS file does (a PTX output without
      // the pose of a scan is written so), its count line followed by the points
      lines.give_back(line);
      *points = counts[0];
      *pts_lines = true;
      if (store) add_pts_record();
      return true;
    }
    TextColumns columns(line);
    F64 value;
    if (!columns.next(token) || !parse_real(token, &value) || value < 0 || value > 4294967295.0 ||
        value != std::floor(value))
    {
      report_error("ERROR: parsing %s\n", count_names[i]);
      return false;
    }
    counts[i] = static_cast<I64>(value);
  }
  // the points of every scan so far must stay countable
  const I64 before = first_line ? announced : 0;
  if (counts[1] != 0 && counts[0] > (INT64_MAX - before) / counts[1])
  {
    report_error("ERROR: a PTX scan of %" PRId64 " cols and %" PRId64
                 " rows announces more points than can be counted\n",
                 counts[0], counts[1]);
    return false;
  }
  F64 pose[28];
  int at = 0;
  for (int row = 0; row < 8; row++)
  {
    const int values = row < 4 ? 3 : 4;
    if (!lines.next(line))
    {
      report_error("ERROR: reading line with %s\n", names[row]);
      return false;
    }
    TextColumns columns(line);
    std::string token;
    for (int v = 0; v < values; v++)
    {
      if (!columns.next(token) || !parse_real(token, &pose[at + v]))
      {
        report_error("ERROR: parsing %s\n", names[row]);
        return false;
      }
    }
    at += values;
  }
  *points = counts[0] * counts[1];
  if (store) add_ptx_record(counts[0], counts[1], pose);
  return true;
}

bool LASreaderTXT::read_header_lines(bool store)
{
  std::string line;
  if (skip_lines > 0)
  {
    for (I32 i = 0; i < skip_lines; i++) lines.next(line);
    return true;
  }
  if (pts)
  {
    if (!lines.next(line))
    {
      report_error("ERROR: reading line with number of points\n");
      return false;
    }
    TextColumns columns(line);
    std::string token;
    F64 count;
    if (!columns.next(token) || !parse_real(token, &count) || count < 0 || count > 9.2e18 || count != std::floor(count))
    {
      report_error("ERROR: parsing number of points\n");
      return false;
    }
    announced = static_cast<I64>(count);
    if (store)
    {
      if (!populated)
      {
        store_counts(announced);
        point_total = announced;
      }
      add_pts_record();
    }
    return true;
  }
  if (ptx)
  {
    I64 points = 0;
    bool pts_lines = false;
    if (!read_ptx_header(store, &points, &pts_lines)) return false;
    announced = points;
    // the points of a file that starts as a PTS file are those of one count line, not of scans
    scan_points = scan_points_left = pts_lines ? 0 : points;
    if (store && !populated)
    {
      store_counts(points);
      point_total = points;
    }
  }
  return true;
}

void LASreaderTXT::store_counts(I64 count)
{
  if (count > 4294967295LL || header.point_data_format >= 6)
  {
    header.extended_number_of_point_records = static_cast<U64>(count);
    header.version_minor = 4;
    if (header.header_size < 375)
    {
      header.offset_to_point_data += 375 - header.header_size;
      header.header_size = 375;
    }
    header.number_of_point_records = 0;
  }
  else
  {
    header.number_of_point_records = static_cast<U32>(count);
  }
}

void LASreaderTXT::add_pts_record()
{
  U8* payload = static_cast<U8*>(std::calloc(PTS_RECORD_SIZE, 1));
  if (payload == nullptr) return;
  put_f32(payload + 0, translate_intensity);
  put_f32(payload + 4, scale_intensity);
  std::strncpy(reinterpret_cast<char*>(payload + RECORD_PARSE_STRING_START), letters.c_str(),
               RECORD_PARSE_STRING_SIZE - 1);
  header.add_vlr(OWN_USER_ID, PTS_RECORD_ID, PTS_RECORD_SIZE, payload);
}

void LASreaderTXT::add_ptx_record(I64 columns, I64 rows, const F64 pose[28])
{
  U8* payload = static_cast<U8*>(std::calloc(PTX_RECORD_SIZE, 1));
  if (payload == nullptr) return;
  put_f32(payload + 0, translate_intensity);
  put_f32(payload + 4, scale_intensity);
  std::strncpy(reinterpret_cast<char*>(payload + RECORD_PARSE_STRING_START), letters.c_str(),
               RECORD_PARSE_STRING_SIZE - 1);
  put_i64(payload + 32, columns);
  put_i64(payload + 40, rows);
  for (int i = 0; i < 28; i++) put_f64(payload + 48 + 8 * i, pose[i]);
  header.add_vlr(OWN_USER_ID, PTX_RECORD_ID, PTX_RECORD_SIZE, payload);
}

bool LASreaderTXT::next_point_line(const std::string& with)
{
  return next_taken_line(with, [&](const std::string& line) { return parse(line, with); });
}
