// The read opener as a reader factory: LAS and pcz files opened one after the other, file numbers as
// point source IDs, the filter, transform and area attached to every reader, reopening for a second
// pass, the standard input, damaged and missing files, and the inputs this version cannot read yet.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "io/LASreader.hpp"
#include "io/LASwriterLAS.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "tests/support/command_line.hpp"
#include "tests/support/point_cloud_generator.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

// The fields of a delivered point that the tests compare.
struct Delivered
{
  I32 X, Y, Z;
  F64 x, y;
  U16 intensity;
  U8 classification;
  U8 user_data;
  U16 point_source_ID;
  F64 gps_time;
  bool operator==(const Delivered& o) const
  {
    return X == o.X && Y == o.Y && Z == o.Z && intensity == o.intensity && classification == o.classification &&
           user_data == o.user_data && point_source_ID == o.point_source_ID && gps_time == o.gps_time;
  }
};

GeneratorOptions cloud_options(U32 count, U32 seed)
{
  GeneratorOptions options;
  options.point_count = count;
  options.seed = seed;
  options.point_type = 1;
  options.extent = 30.0;
  options.noise_points = 0;
  return options;
}

// Writes a generated cloud as a LAS file with raw point records (compressor 0) or as a compressed
// pcz file (compressor 2) and returns the points as they are stored.
std::vector<Delivered> write_cloud(const std::string& file_name, const GeneratorOptions& options, U32 compressor,
                                   U16 file_source_ID = 0)
{
  const std::vector<GeneratedPoint> points = generate_point_cloud(options);
  LASheader header;
  EXPECT_TRUE(fill_header(&header, options, points));
  header.file_source_ID = file_source_ID;
  LASpoint point;
  EXPECT_TRUE(init_point(&point, &header));
  LASwriterLAS writer;
  EXPECT_TRUE(writer.open(file_name.c_str(), &header, compressor));
  std::vector<Delivered> stored;
  for (const GeneratedPoint& source : points)
  {
    fill_point(&point, source);
    EXPECT_TRUE(writer.write_point(&point));
    stored.push_back({point.X, point.Y, point.Z, point.get_x(), point.get_y(), point.intensity, point.classification,
                      point.user_data, point.point_source_ID, point.gps_time});
  }
  EXPECT_GT(writer.close(), 0);
  return stored;
}

std::vector<Delivered> read_all(LASreader* reader)
{
  std::vector<Delivered> points;
  while (reader->read_point())
  {
    const LASpoint& p = reader->point;
    points.push_back({p.X, p.Y, p.Z, p.get_x(), p.get_y(), p.intensity, p.classification, p.user_data,
                      p.point_source_ID, p.gps_time});
  }
  return points;
}

// Opens the next input of an opener that parsed the given words.
std::unique_ptr<LASreader> open_with(LASreadOpener& opener, std::vector<std::string> words)
{
  Arguments arguments(std::move(words));
  EXPECT_TRUE(opener.parse(arguments.argc(), arguments.argv()));
  return std::unique_ptr<LASreader>(opener.open());
}

bool ends_with(const std::string& text, const std::string& end)
{
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Puts a file (or /dev/null) on the standard input for the life of the object.
class StandardInputFrom
{
public:
  explicit StandardInputFrom(const std::string& file_name)
  {
    saved = dup(0);
    const int fd = ::open(file_name.c_str(), O_RDONLY);
    dup2(fd, 0);
    close(fd);
    clearerr(stdin);
  }
  ~StandardInputFrom()
  {
    dup2(saved, 0);
    close(saved);
    clearerr(stdin);
  }

private:
  int saved;
};

}  // namespace

TEST(ReaderFactory, ListedLasAndPczFilesOpenOneAfterTheOther)
{
  ScratchDirectory dir("readerfactory-");
  const std::vector<Delivered> first = write_cloud(dir.file("a.las"), cloud_options(300, 3), 0);
  const std::vector<Delivered> second = write_cloud(dir.file("b.pcz"), cloud_options(200, 4), 2);

  LASreadOpener opener;
  Arguments arguments({"-i", dir.file("a.las"), dir.file("b.pcz")});
  ASSERT_TRUE(opener.parse(arguments.argc(), arguments.argv()));

  std::unique_ptr<LASreader> reader(opener.open());
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->get_format(), 1);
  EXPECT_EQ(reader->point_total, 300);
  EXPECT_EQ(read_all(reader.get()), first);
  EXPECT_STREQ(opener.get_file_name(), dir.file("a.las").c_str());
  EXPECT_TRUE(opener.active());

  reader.reset(opener.open());
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->get_format(), 2);
  EXPECT_EQ(read_all(reader.get()), second);
  EXPECT_STREQ(opener.get_file_name(), dir.file("b.pcz").c_str());
  EXPECT_FALSE(opener.active());

  // the list is done: null without a message
  testing::internal::CaptureStderr();
  EXPECT_EQ(opener.open(), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // a named open with reset starts the list over after it
  reader.reset(opener.open(dir.file("b.pcz").c_str(), true));
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->point_total, 200);
  reader.reset(opener.open());
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->point_total, 300);
}

TEST(ReaderFactory, FileNumbersAndFileSourceIdsBecomePointSourceIds)
{
  ScratchDirectory dir("readerfactory-");
  write_cloud(dir.file("a.las"), cloud_options(50, 5), 0, 31);
  write_cloud(dir.file("b.pcz"), cloud_options(40, 6), 2, 32);
  struct Case
  {
    const char* option;
    U16 first, second;  // point source ID of every point and file source ID of the header
  };
  const Case cases[] = {{"-files_are_flightlines", 1, 2}, {"-faf", 1, 2}, {"-apply_file_source_ID", 31, 32}};
  for (const Case& c : cases)
  {
    LASreadOpener opener;
    Arguments arguments({c.option, "-i", dir.file("a.las"), dir.file("b.pcz")});
    ASSERT_TRUE(opener.parse(arguments.argc(), arguments.argv()));
    for (U16 expected : {c.first, c.second})
    {
      std::unique_ptr<LASreader> reader(opener.open());
      ASSERT_NE(reader, nullptr);
      EXPECT_EQ(reader->header.file_source_ID, expected) << c.option;
      const std::vector<Delivered> points = read_all(reader.get());
      ASSERT_FALSE(points.empty());
      for (const Delivered& p : points) ASSERT_EQ(p.point_source_ID, expected) << c.option;
    }
  }
}

TEST(ReaderFactory, FilterTransformAndAreaAreAttachedToEveryReader)
{
  ScratchDirectory dir("readerfactory-");
  const std::string name = dir.file("area.pcz");
  const std::vector<Delivered> stored = write_cloud(name, cloud_options(2000, 8), 2);
  const F64 min_x = 630005.0, min_y = 4830010.0, max_x = 630020.0, max_y = 4830025.0;
  const F64 cx = 630015.0, cy = 4830015.0, r = 8.0;

  struct Case
  {
    std::vector<std::string> options;
    U32 area_kind;
    std::function<bool(const Delivered&)> kept;
  };
  auto in_rectangle = [=](const Delivered& p) { return min_x <= p.x && p.x < max_x && min_y <= p.y && p.y < max_y; };
  auto in_tile = [=](const Delivered& p) {
    return 630010.0 <= p.x && p.x < 630020.0 && 4830010.0 <= p.y && p.y < 4830020.0;
  };
  auto in_circle = [=](const Delivered& p) { return (p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy) < r * r; };
  const std::string x0 = "630005", y0 = "4830010", x1 = "630020", y1 = "4830025";
  const Case cases[] = {
      {{"-inside", x0, y0, x1, y1}, 3, in_rectangle},
      {{"-inside_tile", "630010", "4830010", "10"}, 1, in_tile},
      {{"-inside_circle", "630015", "4830015", "8"}, 2, in_circle},
      // a LAS reader gets one area only: the rectangle wins over the tile and the circle
      {{"-inside_tile", "630010", "4830010", "10", "-inside_circle", "630015", "4830015", "8", "-inside_rectangle", x0,
        y0, x1, y1},
       3,
       in_rectangle},
      {{"-inside_circle", "630015", "4830015", "8", "-inside_tile", "630010", "4830010", "10"}, 1, in_tile},
      {{"-keep_class", "2"}, 0, [](const Delivered& p) { return p.classification == 2; }},
      {{"-keep_class", "2", "-inside", x0, y0, x1, y1},
       3,
       [=](const Delivered& p) { return p.classification == 2 && in_rectangle(p); }},
  };
  for (const Case& c : cases)
  {
    std::vector<Delivered> expected;
    for (const Delivered& p : stored)
      if (c.kept(p)) expected.push_back(p);
    ASSERT_FALSE(expected.empty()) << c.options[0];
    ASSERT_LT(expected.size(), stored.size()) << c.options[0];

    // the transform changes every delivered point
    for (Delivered& p : expected) p.user_data = 77;
    std::vector<std::string> words = {"-i", name, "-set_user_data", "77"};
    words.insert(words.end(), c.options.begin(), c.options.end());
    LASreadOpener opener;
    std::unique_ptr<LASreader> reader = open_with(opener, words);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->get_area_kind(), c.area_kind) << c.options[0];
    EXPECT_EQ(reader->get_filter(), opener.get_filter());
    EXPECT_EQ(reader->get_transform(), opener.get_transform());
    EXPECT_EQ(read_all(reader.get()), expected) << c.options[0];

    // a second pass delivers the same points, with the same area, filter and transform
    ASSERT_TRUE(opener.reopen(reader.get()));
    EXPECT_EQ(reader->get_area_kind(), c.area_kind);
    EXPECT_EQ(read_all(reader.get()), expected) << c.options[0];
    EXPECT_FALSE(opener.active());
  }
}

TEST(ReaderFactory, MissingAndDamagedFilesFailAndTheNextNameIsTaken)
{
  ScratchDirectory dir("readerfactory-");
  const std::string good = dir.file("good.las");
  const std::vector<Delivered> stored = write_cloud(good, cloud_options(100, 9), 0);
  std::vector<char> bytes(static_cast<size_t>(std::filesystem::file_size(good)));
  std::ifstream(good, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // cut inside the header, and a header whose signature is damaged
  const std::string cut = dir.file("cut.las");
  std::ofstream(cut, std::ios::binary).write(bytes.data(), 100);
  const std::string damaged = dir.file("damaged.las");
  bytes[0] = 'X';
  std::ofstream(damaged, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const std::string missing = dir.file("missing.las");

  LASreadOpener opener;
  Arguments arguments({"-i", missing, cut, damaged, good});
  ASSERT_TRUE(opener.parse(arguments.argc(), arguments.argv()));
  // each gets one ERROR line with its cause: a missing file is named, a file the reader fails inside
  // gets the reader's line and no second one
  const std::pair<std::string, std::string> refused[] = {
      {missing, "ERROR: file '" + missing + "' cannot be opened: No such file or directory\n"},
      {cut, "ERROR: reading header.number_of_variable_length_records\n"},
      {damaged, "ERROR: wrong file signature 'XASF'\n"},
  };
  for (const auto& [name, err] : refused)
  {
    testing::internal::CaptureStderr();
    EXPECT_EQ(opener.open(), nullptr) << name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), err) << name;
  }
  std::unique_ptr<LASreader> reader(opener.open());
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(read_all(reader.get()), stored);
}

TEST(ReaderFactory, FilterAndTransformLookAtEveryInputBeforeItsPointsAreRead)
{
  ScratchDirectory dir("readerfactory-");
  const std::string a = dir.file("a.las");
  const std::string b = dir.file("b.pcz");
  const std::vector<Delivered> stored = write_cloud(a, cloud_options(60, 13), 0);
  write_cloud(b, cloud_options(40, 14), 2);

  // a field the points of type 1 do not have, or an attribute beyond their list (none), to a transform
  // or a filter criterion: no reader, alone or merged, and the next name is taken
  struct Case
  {
    std::vector<std::string> options;
    std::string message;
  };
  const Case cases[] = {
      {{"-set_RGB", "1", "2", "3"}, "ERROR: '-set_RGB' needs RGB, which point type 1 does not have\n"},
      {{"-keep_attribute_above", "0", "0"},
       "ERROR: '-keep_attribute_above' needs attribute 0, but the points have 0 "
       "attributes\n"},
      {{"-drop_attribute_between", "1", "0", "5", "-keep_first", "-filter_or"},
       "ERROR: '-drop_attribute_between' needs attribute 1, but the points have 0 attributes\n"},
  };
  for (const Case& c : cases)
  {
    for (const bool merged : {false, true})
    {
      SCOPED_TRACE(c.options[0] + (merged ? " merged" : ""));
      LASreadOpener opener;
      std::vector<std::string> words = {"-i", a, b};
      words.insert(words.end(), c.options.begin(), c.options.end());
      if (merged) words.push_back("-merged");
      Arguments arguments(words);
      ASSERT_TRUE(opener.parse(arguments.argc(), arguments.argv()));
      testing::internal::CaptureStderr();
      EXPECT_EQ(opener.open(), nullptr);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
      EXPECT_EQ(opener.active(), !merged);
    }
  }

  // the header says what kind of GPS time the points hold after the conversion, also after a reopen
  for (const bool labels : {true, false})
  {
    LASreadOpener opener;
    opener.set_transform_labels_header(labels);
    std::unique_ptr<LASreader> reader = open_with(opener, {"-i", a, "-week_to_adjusted", "1653"});
    ASSERT_NE(reader, nullptr);
    const U16 adjusted = labels ? 1 : 0;
    EXPECT_EQ(reader->header.global_encoding & 1, adjusted);
    std::vector<Delivered> expected = stored;
    for (Delivered& p : expected) p.gps_time += 1653.0 * 604800.0 - 1000000000.0;
    EXPECT_EQ(read_all(reader.get()), expected);
    ASSERT_TRUE(opener.reopen(reader.get()));
    EXPECT_EQ(reader->header.global_encoding & 1, adjusted);
  }
}

TEST(ReaderFactory, InputsWithoutAReaderYetFailWithAClearError)
{
  ScratchDirectory dir("readerfactory-");
  const std::string a = dir.file("a.las");
  write_cloud(a, cloud_options(20, 10), 0);
  const std::string empty = dir.file("empty.las");
  std::ofstream(empty, std::ios::binary).close();
  const std::string folder = dir.file("folder.las");
  std::filesystem::create_directory(folder);
  const std::string archived = dir.file("a.las.gz");
  std::filesystem::copy_file(a, archived);
  struct Case
  {
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      // what no LAS reader can read is said in one line with its cause
      {{"-i", empty}, "ERROR: cannot read '" + empty + "': the file is empty\n"},
      {{"-i", folder}, "ERROR: file '" + folder + "' cannot be opened: Is a directory\n"},
      {{"-i", archived}, "ERROR: cannot read '" + archived + "': archives hold text inputs only\n"},
      {{"-i", "terra.bin"}, "ERROR: file 'terra.bin' cannot be opened: No such file or directory\n"},
      {{"-i", "esri.shp"}, "ERROR: file 'esri.shp' cannot be opened: No such file or directory\n"},
      {{"-i", "nasa.qi"}, "ERROR: file 'nasa.qi' cannot be opened: No such file or directory\n"},
      {{"-i", "grid.asc"}, "ERROR: file 'grid.asc' cannot be opened: No such file or directory\n"},
      {{"-i", "raster.bil"}, "ERROR: file 'raster.bil' cannot be opened: No such file or directory\n"},
      {{"-i", "model.dtm"}, "ERROR: file 'model.dtm' cannot be opened: No such file or directory\n"},
      {{"-i", "lidar.txt", "-iparse", "xyz"}, "ERROR: file 'lidar.txt' cannot be opened: No such file or directory\n"},
  };
  for (const Case& c : cases)
  {
    LASreadOpener opener;
    Arguments arguments(c.arguments);
    ASSERT_TRUE(opener.parse(arguments.argc(), arguments.argv()));
    testing::internal::CaptureStderr();
    EXPECT_EQ(opener.open(), nullptr) << c.arguments[1];
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }

  // "-merged" with a single listed name reads that file as usual
  LASreadOpener opener;
  std::unique_ptr<LASreader> reader = open_with(opener, {"-i", a, "-merged"});
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->point_total, 20);
}

TEST(ReaderFactory, StandardInputIsReadOnce)
{
  ScratchDirectory dir("readerfactory-");
  const std::string name = dir.file("piped.pcz");
  const std::vector<Delivered> stored = write_cloud(name, cloud_options(150, 12), 2);
  {
    StandardInputFrom input("/dev/null");
    LASreadOpener opener;
    Arguments arguments({"-stdin"});
    ASSERT_TRUE(opener.parse(arguments.argc(), arguments.argv()));
    EXPECT_TRUE(opener.is_piped());
    testing::internal::CaptureStderr();
    EXPECT_EQ(opener.open(), nullptr);
    // the reader's cause is the one line: the run names the standard input
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: reading header.file_signature\n");
    EXPECT_FALSE(opener.active());
    testing::internal::CaptureStderr();
    EXPECT_EQ(opener.open(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  {
    StandardInputFrom input(name);
    LASreadOpener opener;
    Arguments arguments({"-stdin", "-keep_class", "2"});
    ASSERT_TRUE(opener.parse(arguments.argc(), arguments.argv()));
    std::unique_ptr<LASreader> reader(opener.open());
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(opener.is_header_populated());
    std::vector<Delivered> expected;
    for (const Delivered& p : stored)
      if (p.classification == 2) expected.push_back(p);
    EXPECT_EQ(read_all(reader.get()), expected);
    EXPECT_FALSE(opener.active());

    // the standard input cannot be read a second time
    testing::internal::CaptureStderr();
    EXPECT_FALSE(opener.reopen(reader.get()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: no lasreader input specified\n");
  }
}

TEST(ReaderFactory, ReopenRefusesWhatItCannotReopen)
{
  LASreadOpener opener;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(opener.reopen(nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: pointer to LASreader is NULL\n");

  // a file that vanished between the passes
  ScratchDirectory dir("readerfactory-");
  const std::string name = dir.file("gone.las");
  write_cloud(name, cloud_options(30, 13), 0);
  std::unique_ptr<LASreader> reader = open_with(opener, {"-i", name});
  ASSERT_NE(reader, nullptr);
  std::filesystem::remove(name);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(opener.reopen(reader.get()));
  const std::string message = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ends_with(message, "ERROR: cannot reopen lasreaderlas with file name '" + name + "'\n")) << message;
}
