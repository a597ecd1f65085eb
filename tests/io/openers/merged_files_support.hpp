#ifndef TESTS_IO_OPENERS_MERGED_FILES_SUPPORT_HPP
#define TESTS_IO_OPENERS_MERGED_FILES_SUPPORT_HPP

// What the tests of files read as one share: test files written with attributes, keys and a grid, both
// readers reading two files as one, and a case's messages with the names of its files.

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
inline std::vector<Place> write_file(const std::string& name, const FileSetup& setup, U32 seed)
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

inline AsOne read_as_one(bool buffered, const std::string& first, const std::string& second)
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
inline std::string with_names(std::string message, const std::string& a, const std::string& b)
{
  for (size_t at = message.find("'A'"); at != std::string::npos; at = message.find("'A'"))
    message.replace(at, 3, "'" + a + "'");
  for (size_t at = message.find("'B'"); at != std::string::npos; at = message.find("'B'"))
    message.replace(at, 3, "'" + b + "'");
  return message;
}

// `text` with its first `from` replaced by `to`
inline std::string replaced(std::string text, const std::string& from, const std::string& to)
{
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

inline const char* reader_name(bool buffered) { return buffered ? "buffered" : "merged"; }

// Writes the two files and reads them as one with each reader: the messages are the case's (with 'A'
// and 'B' for the names), and the reader opens unless they hold an ERROR, delivering every point.
inline void expect_as_one(const FileSetup& first, const FileSetup& second, const std::string& message)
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

#endif  // TESTS_IO_OPENERS_MERGED_FILES_SUPPORT_HPP
