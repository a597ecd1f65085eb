// Sessions of the layer writer: deleting and appending together, the source reader's filter and
// transform as layers in front, the refusals of layers that could not be read back, and the texts
// a session stores, and the point file an existing STX file must belong to.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "filter/LASfilter.hpp"
#include "layers/point_file_fingerprint.hpp"
#include "layers/strata.hpp"
#include "pointlib/error_line.hpp"
#include "tests/layers/layers_test_support.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/scratch_directory.hpp"
#include "transform/LAStransform.hpp"

using namespace layers_test;

namespace {

// Divisible by four, so deleting every fourth point removes exactly 50 and leaves 150. Indices up
// to 199 also fit into the single byte of user_data without wrapping.
const U32 POINTS = 200;

// Returns all that run writes to stderr, so tests can compare whole texts, with an empty string
// standing for silence. GoogleTest allows one stderr capture at a time, so run must not start
// another. EXPECT failures inside run go to stdout and do not disturb the text.
std::string err_of(const std::function<void()>& run)
{
  testing::internal::CaptureStderr();
  run();
  return testing::internal::GetCapturedStderr();
}

}  // namespace

// Three layers of one session are replayed onto the untouched point file and compared with the
// points write_layers collected while writing. Types 1 and 6 cover a legacy and an extended point
// layout.
TEST(LayerSession, DeleteThenAppendRestoresEveryAppendedPoint)
{
  ScratchDirectory folder("layer_session_");
  for (U8 type : {1, 6})
  {
    SCOPED_TRACE(static_cast<int>(type));
    const std::string name = folder.file("cloud_" + std::to_string(type) + ".las");
    ASSERT_TRUE(make_point_file(name, type, POINTS));
    const U32 appended = 7;
    const Written written = write_layers(
        name,
        [](LASwriterSTX& w) {
          // The order matters below: loading two layers must give the moved and thinned cloud,
          // because the append comes last. The && stops at the first layer that is refused.
          return w.difference_field("XYZ", 0, "moved") && w.delete_points(0, "thinned") && w.append_points(0, "more");
        },
        [](StratumPoint& p, I64 i) {
          // write_layers goes on counting after the last point read, so indices 0 to 199 are
          // points of the file and 200 to 206 the seven appended ones.
          if (i < POINTS)
          {
            // moved far beyond the old bounds, every fourth point deleted
            p.X += 1000000;
            p.Z -= 5000;
            // Hits 0, 4, up to 196, which is 50 points. write_layers still passes them to the
            // writer but leaves them out of the expected points.
            p.deleted_flag = (i % 4 == 0);
            return;
          }
          // appended points: every field set anew, none inherited from the point before
          p.X = static_cast<I32>(-2000000 - i);
          // One point object serves the whole session, so at index 200 it still holds the values
          // of point 199. X runs from -2000200 down to -2000206.
          p.Y = static_cast<I32>(i * 3);
          p.Z = static_cast<I32>(i);
          p.intensity = static_cast<U16>(i);
          p.return_number = 1;
          p.number_of_returns = 1;
          p.classification = 5;
          p.synthetic_flag = p.keypoint_flag = p.withheld_flag = 0;
          p.scan_angle_rank = -3;
          p.user_data = 9;
          p.point_source_ID = 77;
          // For layouts with GPS time this gives 1200.5 for index 200 up to 1206.5 for index 206.
          p.gps_time = p.has_gps_time ? 1000.5 + i : 0.0;
          p.rgb[0] = p.rgb[1] = p.rgb[2] = 0;
          p.extended_classification = 5;
          p.extended_classification_flags = 0;
          p.extended_return_number = 1;
          p.extended_number_of_returns = 1;
          // write_layers adds appended points to the expected ones without looking at this flag,
          // so it has to be clear here.
          p.deleted_flag = 0;
        },
        false, false, nullptr, appended);
    ASSERT_TRUE(written.ok);
    const Layered read = read_layered(name);
    ASSERT_TRUE(read.loaded);
    EXPECT_FALSE(read.error);
    ASSERT_EQ(read.points.size(), written.expected.size());
    EXPECT_EQ(read.points, written.expected);
    // 200 - 50 + 7 = 157 points. This checks the count independently of what write_layers
    // collected.
    EXPECT_EQ(read.points.size(), POINTS - POINTS / 4 + appended);
    // counts and bounds of the moved, surviving and appended points
    EXPECT_EQ(read.header->get_point_count(), read.points.size());
    // Point types from 6 on belong to LAS 1.4, whose header holds a further, wider point count
    // that has to follow the layers too.
    if (type >= 6)
    {
      EXPECT_EQ(read.header->extended_number_of_point_records, read.points.size());
    }
    // The bounds are worked out afresh from the points read, starting from the first one. The size
    // check above has already ruled out an empty list.
    I32 min_X = read.points[0].X, max_X = read.points[0].X;
    for (const PointFields& p : read.points)
    {
      min_X = std::min(min_X, p.X);
      max_X = std::max(max_X, p.X);
    }
    // get_X turns the header's coordinate back into the stored integer, so the comparison is exact
    // and free of floating point rounding.
    EXPECT_EQ(read.header->get_X(read.header->min_x), min_X);
    EXPECT_EQ(read.header->get_X(read.header->max_x), max_X);
    // the first two layers alone: the moved survivors without the appended points
    const Layered two = read_layered(name, 2);
    EXPECT_EQ(two.points.size(), POINTS - POINTS / 4);
  }
}

// Pins the stored bytes of an append layer: two eight-byte counts, the points before and after the
// append, followed by the new points as raw records of 20 bytes each for point type 0.
TEST(LayerSession, AppendLayerPayloadBytes)
{
  ScratchDirectory folder("layer_session_");
  const std::string name = folder.file("ten.las");
  ASSERT_TRUE(make_point_file(name, 0, 10));
  // Both ways of buffering must give the same bytes. The second pass does not append, so it
  // replaces the STX file of the first and the expected size stays that of a single layer.
  for (bool buffer_all : {false, true})
  {
    const Written written = write_layers(
        name, [](LASwriterSTX& w) { return w.append_points(0, nullptr); },
        [](StratumPoint& p, I64 i) {
          // Only the three appended points change, getting X values 10, 11 and 12. Their other
          // fields keep what the last point read left in the shared point object.
          if (i >= 10) p.X = static_cast<I32>(i);
        },
        false, buffer_all, nullptr, 3);
    ASSERT_TRUE(written.ok);
    const std::vector<U8> bytes = file_bytes(folder.file("ten.stx"));
    // record (44), modifications of counts and bounds (4 + 20 + 48), base specialized header (2)
    const size_t payload = 276 + 44 + 72 + 2;
    // 394 + 16 + 60 = 470 bytes. A wrong size ends the test here, before the fixed offsets below
    // could reach past the end.
    ASSERT_EQ(bytes.size(), payload + 16 + 3 * 20);
    I64 input = 0, total = 0;
    // memcpy is needed because 394 is not a multiple of eight, so the counts are not aligned for a
    // direct read.
    std::memcpy(&input, &bytes[payload], 8);
    std::memcpy(&total, &bytes[payload + 8], 8);
    EXPECT_EQ(input, 10);
    EXPECT_EQ(total, 13);
    I32 x = 0;
    // Skips the two counts and two records to reach the third one at byte 450, whose first four
    // bytes are X. It was index 12, hence 12.
    std::memcpy(&x, &bytes[payload + 16 + 2 * 20], 4);
    EXPECT_EQ(x, 12);
  }
}

// A filter and a transform set on the source reader have to become layers of their own ahead of
// the session's layer. Otherwise a later reader of the plain point file would match the layers to
// points the session never saw.
TEST(LayerSession, SourceFilterAndTransformGoInFront)
{
  ScratchDirectory folder("layer_session_");
  const std::string name = folder.file("cloud.las");
  ASSERT_TRUE(make_point_file(name, 1, POINTS));
  LASfilter filter;
  char keep[] = "-keep_class 2 6";
  ASSERT_TRUE(filter.parse(keep));
  LAStransform transform;
  char change[] = "-keep_class 6 -filtered_transform -translate_z 10";
  ASSERT_TRUE(transform.parse(change));
  LASfilter transform_filter;
  char transform_keep[] = "-keep_class 6";
  ASSERT_TRUE(transform_filter.parse(transform_keep));
  LASreaderLAS source;
  ASSERT_TRUE(source.open(name.c_str()));
  // Both are set before write_layers opens its writer on this source. From then on read_point
  // delivers only points of classes 2 and 6.
  source.set_filter(&filter);
  source.set_transform(&transform);

  // The index counts the points that pass the filter, not the records of the file, so user_data
  // numbers the kept points without gaps.
  const Written written = write_layers(
      name, [](LASwriterSTX& w) { return w.replace_field("user_data", 0, "own layer"); },
      [](StratumPoint& p, I64 i) { p.user_data = static_cast<U8>(i); }, false, false, &source);
  ASSERT_TRUE(written.ok);
  // Allocated on the heap because the layered reader takes it over once open succeeds. The test
  // therefore does not delete it.
  LASreaderLAS* inner = new LASreaderLAS();
  ASSERT_TRUE(inner->open(name.c_str()));
  LASreaderSTX reader;
  ASSERT_TRUE(reader.open(name.c_str(), inner));
  ASSERT_TRUE(reader.load_layers(INT_MAX));
  // Two layers from the source and one from the setup function.
  ASSERT_EQ(reader.get_number_of_layers(), 3u);
  EXPECT_EQ(reader.get_layer_type(0), stratum_code::TYPE_FILTER);
  // 0x703000 is 7352320, the mask whose listing further down names the point counts and the
  // bounds. The transform layer's mask below is the same without bit 0x1000.
  EXPECT_EQ(reader.get_layer(0)->modification_mask, 0x703000u);
  // The stored text ends in a blank that the parsed text does not have, so the comparison includes
  // it.
  EXPECT_EQ(std::string(reader.get_layer(0)->get_description()), "-keep_class 2 6 ");
  EXPECT_EQ(reader.get_layer_type(1), stratum_code::TYPE_TRANSFORM);
  EXPECT_EQ(reader.get_layer(1)->modification_mask, 0x702000u);
  std::vector<PointFields> points;
  while (reader.read_point()) points.push_back(fields_of(reader.point));
  EXPECT_EQ(points, written.expected);
  for (const PointFields& p : points) EXPECT_TRUE(p.classification == 2 || p.classification == 6);
  // The header count must follow the filter layer and not stay at the 200 records of the point
  // file.
  EXPECT_EQ(reader.header.number_of_point_records, points.size());
}

// Each case must return false, print exactly its message and leave the writer without a layer. The
// adders check their arguments at once, so a default header is enough and no file is opened.
TEST(LayerSession, RefusedLayers)
{
  LASheader header;
  struct Refusal
  {
    const char* what;
    std::function<bool(LASwriterSTX&)> add;
    const char* message;
  };
  // The first number is the count of classes that follow: {1, 7} is a list of one class, class 7.
  const F64 one_class[] = {1, 7};
  // Minimum and maximum are both 20, so the range has no width.
  const F64 narrow[] = {20, 20};
  // The colour case expects an empty text because it is refused without a message. The filter text
  // has 65532 characters, just one above the limit its message states.
  const Refusal refusals[] = {
      {"extra-bytes attribute", [](LASwriterSTX& w) { return w.add_attribute("extra bytes attribute", 0, nullptr); },
       "ERROR: adding attribute 'extra bytes attribute' not supported.\n"},
      {"unknown field", [](LASwriterSTX& w) { return w.replace_field("intensity", 0, nullptr); },
       "ERROR: changing field 'intensity' not supported.\n"},
      {"user data range without width",
       [&](LASwriterSTX& w) { return w.replace_field("user_data", 0, nullptr, 2, narrow); },
       "ERROR: user data range 20 to 20 needs a maximum above its minimum\n"},
      {"colour with both bytes zero",
       [](LASwriterSTX& w) {
         const F64 both[] = {1, 1};
         return w.add_attribute("RGB", 0, nullptr, 2, both);
       },
       ""},
      {"filter text too long",
       [](LASwriterSTX& w) { return w.filter_points(std::string(65532, 'x').c_str(), 0, nullptr); },
       "ERROR: filter text of 65532 characters is longer than 65531\n"},
  };
  for (const Refusal& r : refusals)
  {
    // Each case gets a fresh writer, so a layer left behind by one cannot hide in the count of the
    // next.
    LASwriterSTX writer(&header);
    // Starts as true so that the false expected below can only come from the call.
    bool added = true;
    EXPECT_EQ(err_of([&] { added = r.add(writer); }), r.message) << r.what;
    EXPECT_FALSE(added) << r.what;
    EXPECT_EQ(writer.get_number_of_layers(), 0u) << r.what;
  }
  // a classification list of one class keeps every other class through the keep symbol
  LASwriterSTX writer(&header);
  ASSERT_TRUE(writer.replace_field("classification", 0, nullptr, 2, one_class));
}

// Each of the two layers is accepted on its own. Only open sees the whole sequence, so only there
// can the pair be refused: the delete layer picks the points it ignores by class, and the layer
// before it changes the classes.
TEST(LayerSession, IgnoredClassesAfterAClassChangeAreRefusedAtOpen)
{
  ScratchDirectory folder("layer_session_");
  const std::string name = folder.file("cloud.las");
  ASSERT_TRUE(make_point_file(name, 1, 20));
  LASreaderLAS source;
  ASSERT_TRUE(source.open(name.c_str()));
  LASwriterSTX writer(&source.header);
  const F64 classes[] = {3, 1, 2, 6, 1};
  const F64 ground[] = {1, 2};
  ASSERT_TRUE(writer.replace_field("classification", 0, nullptr, 5, classes));
  ASSERT_TRUE(writer.delete_points(0, nullptr, 2, ground));
  EXPECT_EQ(err_of([&] { EXPECT_FALSE(writer.open(name.c_str(), &source, false)); }),
            "ERROR: a layer with ignored classes cannot follow a layer that changes classifications\n");
  // The refusal must come before an output file exists under its final name.
  EXPECT_FALSE(file_exists(folder.file("cloud.stx")));
  // adders refuse once a writer is open
  LASwriterSTX open_writer(&source.header);
  // A writer with an acceptable layer is opened on the same source, which the refused open has
  // left usable.
  ASSERT_TRUE(open_writer.change_header(0, nullptr));
  ASSERT_TRUE(open_writer.open(name.c_str(), &source, false));
  EXPECT_EQ(err_of([&] { EXPECT_FALSE(open_writer.delete_points(0, nullptr)); }),
            "ERROR: cannot call delete_points() after open()\n");
  StratumPoint plain;
  // The cast passes the point as a plain LASpoint, a type that does not carry input_point. The
  // writer must refuse it instead of writing a layer without knowing the original point.
  EXPECT_EQ(err_of([&] { EXPECT_FALSE(open_writer.write_point(static_cast<const LASpoint*>(&plain))); }),
            "ERROR: the layer writer needs every point with its input_point\n");
}

TEST(LayerSession, CommandLineDescriptionIsCutAt4095)
{
  std::string long_word(5000, 'a');
  const char* words[] = {"specktrim", "-ostx", long_word.c_str()};
  std::string text;
  // The full line has 9 + 1 + 5 + 1 + 5000 = 5016 characters, blanks between the words included.
  EXPECT_EQ(err_of([&] { text = layer_description_from_command_line(3, words); }),
            "WARNING: command line of 5016 characters cut to 4095 for the layer description\n");
  // The cut drops the tail only: the first 16 characters are whole, followed by 4079 of the 5000
  // letters.
  EXPECT_EQ(text.size(), 4095u);
  EXPECT_EQ(text.substr(0, 16), "specktrim -ostx ");
  const char* short_words[] = {"specktrim", "-ostx", "-i", "a.las"};
  // Words are joined by single blanks with none at the end, and a short line passes without a
  // warning.
  EXPECT_EQ(layer_description_from_command_line(4, short_words), "specktrim -ostx -i a.las");
}

// The sessions build on each other: the first creates the file, the second replaces one layer, the
// third appends to make two, and the fourth replaces both. The order has to stay for the counts in
// the warnings to hold.
TEST(LayerSession, ReplacingAnStxWithoutAppendWarns)
{
  ScratchDirectory folder("layer_session_");
  const std::string name = folder.file("cloud.las");
  ASSERT_TRUE(make_point_file(name, 1, 20));
  auto setup = [](LASwriterSTX& w) { return w.change_header(0, "one"); };
  auto same = [](StratumPoint&, I64) {};
  ASSERT_TRUE(write_layers(name, setup, same).ok);
  // the count of the file replaced, one layer in the singular
  const std::string replacing = "WARNING: replacing '" + folder.file("cloud.stx") + "' that holds ";
  EXPECT_EQ(err_of([&] { EXPECT_TRUE(write_layers(name, setup, same).ok); }), replacing + "1 layer\n");
  ASSERT_TRUE(write_layers(name, setup, same, true).ok);
  std::string err = err_of([&] { EXPECT_TRUE(write_layers(name, setup, same).ok); });
  EXPECT_EQ(err, replacing + "2 layers\n");
  // Replacing drops the old layers, so only the one of the last session is left.
  EXPECT_EQ(read_layered(name).layers, 1u);
}

// A load that fails on its second layer must leave no trace of the first one. The caller's reader
// has to come back with its filter, area and header as they were and still be able to read points.
TEST(LayerSession, FailedLoadGivesTheInnerReaderBackWhole)
{
  ScratchDirectory folder("layer_session_");
  const std::string name = folder.file("cloud.las");
  ASSERT_TRUE(make_point_file(name, 1, 50));
  ASSERT_TRUE(write_layers(
                  name, [](LASwriterSTX& w) { return w.change_header(0, "one") && w.delete_points(0, "two"); },
                  [](StratumPoint&, I64) {})
                  .ok);
  // the second layer's type made unknown
  std::vector<U8> bytes = file_bytes(folder.file("cloud.stx"));
  // Each layer begins with its own size in eight bytes, and the first one starts at byte 276.
  // Adding that size gives the start of the second layer, whose type follows its own eight size
  // bytes.
  I64 first_size = 0;
  std::memcpy(&first_size, &bytes[276], 8);
  bytes[276 + first_size + 8] = 99;
  write_bytes(folder.file("cloud.stx"), bytes);

  LASfilter filter;
  char keep[] = "-keep_class 2";
  ASSERT_TRUE(filter.parse(keep));
  LASreaderLAS* inner = new LASreaderLAS();
  ASSERT_TRUE(inner->open(name.c_str()));
  // Set before the layered reader takes over, so the test can tell whether they are put back.
  inner->set_filter(&filter);
  inner->inside_rectangle(0, 0, 1e9, 1e9);
  // A copy taken before open, since inner's own header may be altered while the layers are being
  // loaded.
  const LASheader before(inner->header);
  {
    // The block ends the layered reader's life before the checks below, so they also show that
    // inner outlives it after a failed load.
    LASreaderSTX reader;
    ASSERT_TRUE(reader.open(name.c_str(), inner));
    // The filter is taken off inner while the layered reader holds it.
    EXPECT_EQ(inner->get_filter(), nullptr);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(reader.load_layers(INT_MAX));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: unknown layer of type 99 fields 0 compression 2\nERROR: loading Stratum 2 of 2\n");
  }
  // The same filter object must be back, not merely an equal one.
  EXPECT_EQ(inner->get_filter(), &filter);
  EXPECT_EQ(inner->get_area().kind, 3u);
  EXPECT_EQ(inner->header.number_of_variable_length_records, before.number_of_variable_length_records);
  EXPECT_EQ(inner->header.offset_to_point_data, before.offset_to_point_data);
  EXPECT_EQ(inner->header.max_x, before.max_x);
  while (inner->read_point()) EXPECT_EQ(inner->point.classification, 2);
  // After the failed load inner belongs to the caller again, unlike after a successful one.
  delete inner;
}

// A file of point type 1 has no room for the LAS 1.4 attributes, so the layers carry them, and
// reading must deliver points in the extended layout under a header of type 6.
TEST(LayerSession, ExtendedAttributesRestoreOntoALegacyFile)
{
  ScratchDirectory folder("layer_session_");
  const std::string name = folder.file("legacy.las");
  ASSERT_TRUE(make_point_file(name, 1, 40));
  const Written written = write_layers(
      name,
      [](LASwriterSTX& w) {
        // The changed header is a copy of the writer's own. It is handed back through
        // update_header before change_header adds the layer meant to record it.
        LASheader extended(w.get_header());
        extended.version_minor = 4;
        extended.header_size = 375;
        extended.point_data_format = 6;
        extended.point_data_record_length = 30;
        return w.update_header(&extended) && w.change_header(0x8 | 0x80 | 0x400 | 0x800, "back to LAS 1.4") &&
               w.replace_field("extended LAS 1.4 attributes", 0, "attributes");
      },
      [](StratumPoint& p, I64) {
        // These values do not fit the legacy fields: returns stop at 7 there and classes at 31, so
        // 9, 12 and 40 can only survive through the extended attributes.
        p.extended_return_number = 9;
        p.extended_number_of_returns = 12;
        p.extended_classification = 40;
        p.extended_scanner_channel = 3;
        // as a LAS 1.4 point it carries its legacy flags in the extended flags too, and the overlap flag
        p.extended_classification_flags =
            static_cast<U8>((p.synthetic_flag ? 1 : 0) | (p.keypoint_flag ? 2 : 0) | (p.withheld_flag ? 4 : 0) | 8);
      });
  ASSERT_TRUE(written.ok);
  LASreaderLAS* inner = new LASreaderLAS();
  ASSERT_TRUE(inner->open(name.c_str()));
  LASreaderSTX reader;
  ASSERT_TRUE(reader.open(name.c_str(), inner));
  ASSERT_TRUE(reader.load_layers(INT_MAX));
  EXPECT_EQ(reader.header.point_data_format, 6);
  EXPECT_EQ(reader.point.extended_layout, 1);
  size_t index = 0;
  while (reader.read_point())
  {
    // Stops before reading past the end of the expected points if too many arrive. The check after
    // the loop catches too few.
    ASSERT_LT(index, written.expected.size());
    EXPECT_EQ(fields_of(reader.point), written.expected[index++]);
    EXPECT_EQ(reader.point.extended_scanner_channel, 3);
  }
  EXPECT_EQ(index, written.expected.size());
}

// Covers how many layers a load takes for counts of either sign, the positions reported for them,
// and the exact text of the listing.
TEST(LayerSession, LoadingSomeLayersAndListingThem)
{
  ScratchDirectory folder("layer_session_");
  const std::string name = folder.file("cloud.las");
  ASSERT_TRUE(make_point_file(name, 1, 30));
  // The delete layer ignores class 2. The change function below therefore leaves points of that
  // class undeleted, as an ignored point cannot be marked.
  const F64 ground[] = {1, 2};
  ASSERT_TRUE(write_layers(
                  name,
                  [&](LASwriterSTX& w) {
                    return w.change_header(0x30, "first") && w.delete_points(0, "second", 2, ground) &&
                           w.replace_field("withheld_flag", 0, "third");
                  },
                  [](StratumPoint& p, I64 i) { p.deleted_flag = (i == 3 && p.classification != 2); })
                  .ok);
  struct Load
  {
    I32 n;
    U32 loaded;
  };
  // A negative number leaves out that many layers from the end: of three, -1 loads two and -3
  // none. A number above the total is cut to it, so 5 loads three.
  for (const Load& l : {Load{-1, 2}, Load{5, 3}, Load{-3, 0}, Load{0, 0}, Load{2, 2}})
    EXPECT_EQ(read_layered(name, l.n).layers, l.loaded) << l.n;

  LASreaderLAS* inner = new LASreaderLAS();
  ASSERT_TRUE(inner->open(name.c_str()));
  LASreaderSTX reader;
  ASSERT_TRUE(reader.open(name.c_str(), inner));
  ASSERT_TRUE(reader.load_layers(3));
  // Layers follow the fixed part of the file at byte 276, and the last one ends with the file. An
  // index past the last layer has the size -1.
  EXPECT_EQ(reader.get_layer_start(0), 276);
  EXPECT_EQ(reader.get_layer_end(2), static_cast<I64>(file_bytes(folder.file("cloud.stx")).size()));
  EXPECT_EQ(reader.get_layer_size(3), -1);
  EXPECT_EQ(reader.get_layer_type(1), stratum_code::TYPE_DELETE);
  const std::string listing = folder.file("listing.txt");
  FILE* file = std::fopen(listing.c_str(), "w");
  ASSERT_NE(file, nullptr);
  // The calls share one file, so their order fixes the text: details of the first two layers, then
  // the descriptions of all three since 0 sets no limit, then the line for the negative number.
  EXPECT_TRUE(reader.print_layers(file, 2, false));
  EXPECT_TRUE(reader.print_layers(file, 0, true));
  EXPECT_FALSE(reader.print_layers(file, -1, true));
  // Closing flushes the buffered text, which must happen before the file is read back.
  std::fclose(file);
  const std::vector<U8> bytes = file_bytes(listing);
  const std::string text(bytes.begin(), bytes.end());
  // Start and size depend on the lengths of stored data, so they come from the reader, padded to
  // nine places like the listing's other numbers.
  const I64 second = reader.get_layer_start(1);
  char start[64];
  std::snprintf(start, sizeof(start), "  start_position     %9lld\n", static_cast<long long>(second));
  char size[64];
  std::snprintf(size, sizeof(size), "  size               %9lld\n", static_cast<long long>(reader.get_layer_size(1)));
  // The description size 6 is the length of "second", and the modification size 72 is 4 + 20 + 48
  // bytes for the counts and bounds.
  const std::string expected_second = std::string("Stratum 2 of 3\n") + start + size +
                                      "  type                      16 (delete)\n"
                                      "  fields                     0 (all)\n"
                                      "  compression                2 (pointwise)\n"
                                      "  modification_mask    7352320 (number_of_point_records "
                                      "number_of_points_by_return max_x min_x max_y min_y max_z min_z)\n"
                                      "  ignore_mask                1 (classification 2)\n"
                                      "  header_size               44\n"
                                      "  modification size         72\n"
                                      "  ignore size                4\n"
                                      "  description size           6\n"
                                      "  description           second\n";
  EXPECT_EQ(text.substr(0, 15), "Stratum 1 of 3\n");
  EXPECT_NE(text.find(expected_second), std::string::npos) << text;
  // The detailed listing was limited to two layers, and the short one prints no such headings.
  EXPECT_EQ(text.find("Stratum 3 of 3"), std::string::npos);
  EXPECT_NE(text.find("first\nsecond\nthird\nnum = -1 < 0 not yet implemented\n"), std::string::npos) << text;
}

// A new STX file keeps the fingerprint of sampled records of its point file; layers are appended only
// to the STX file of the point file they were recorded on, and the appended file keeps its fingerprint.
TEST(LayerSession, AppendingFitsOnlyThePointFileTheLayersWereRecordedOn)
{
  ScratchDirectory folder("layer_session_");
  const std::string name = folder.file("cloud.las");
  const std::string other = folder.file("other.las");
  GeneratorOptions options;
  options.point_type = 1;
  options.point_count = POINTS;
  const std::vector<GeneratedPoint> points = generate_point_cloud(options);
  ASSERT_TRUE(write_las(name, options, points));
  // the same points in another order: the same header
  ASSERT_TRUE(write_las(other, options, std::vector<GeneratedPoint>(points.rbegin(), points.rend())));
  const layers_test::Setup user_data = [](LASwriterSTX& w) { return w.replace_field("user_data", 0, "user data"); };
  const layers_test::Change count = [](StratumPoint& p, I64 i) { p.user_data = static_cast<U8>(i); };
  ASSERT_TRUE(write_layers(name, user_data, count).ok);
  const std::vector<U8> recorded = file_bytes(folder.file("cloud.stx"));
  const PointFileFingerprint fingerprint = fingerprint_point_file(name.c_str());
  const PointFileFingerprint other_fingerprint = fingerprint_point_file(other.c_str());
  ASSERT_TRUE(fingerprint.known());
  // Makes sure that bytes 24 to 39 exist before they are copied: eight for the fingerprint, then
  // eight for the number of sampled records.
  ASSERT_GE(recorded.size(), 40u);
  U64 kept[2];
  std::memcpy(kept, &recorded[24], 16);
  EXPECT_EQ(fingerprint.fingerprint, kept[0]);
  EXPECT_EQ(stx_fingerprint::SAMPLED_RECORDS, kept[1]);

  // the layers handed to the other point file: appending to them is refused, the file stays
  {
    FILE* file = std::fopen(folder.file("other.stx").c_str(), "wb");
    ASSERT_NE(nullptr, file);
    ASSERT_EQ(recorded.size(), std::fwrite(recorded.data(), 1, recorded.size(), file));
    ASSERT_EQ(0, std::fclose(file));
  }
  LASreaderLAS source;
  ASSERT_TRUE(source.open(other.c_str()));
  LASwriterSTX writer(&source.header);
  ASSERT_TRUE(writer.change_header(0, "on top"));
  char mismatch[128];
  // Both fingerprints are printed as 16 hexadecimal digits with leading zeros, the STX file's
  // first.
  std::snprintf(mismatch, sizeof(mismatch),
                "ERROR: mismatch in sampled point records (STX %016" PRIx64 " LAS %016" PRIx64 ")\n",
                fingerprint.fingerprint, other_fingerprint.fingerprint);
  EXPECT_EQ(err_of([&] { EXPECT_FALSE(writer.open(other.c_str(), &source, true)); }),
            std::string(mismatch) + "ERROR: checking STX header(s)\n");
  EXPECT_EQ(recorded, file_bytes(folder.file("other.stx")));

  // appended to its own point file: the layers grow, the fingerprint stays
  ASSERT_TRUE(write_layers(name, user_data, count, true).ok);
  const std::vector<U8> appended = file_bytes(folder.file("cloud.stx"));
  ASSERT_GT(appended.size(), recorded.size());
  // Compares only the 16 bytes of the fingerprint and its sample count, as the rest of the file
  // may change when a layer is added.
  EXPECT_TRUE(std::equal(recorded.begin() + 24, recorded.begin() + 40, appended.begin() + 24));
  const Layered read = read_layered(name);
  EXPECT_TRUE(read.loaded);
  EXPECT_FALSE(read.error);
  EXPECT_EQ(2u, read.layers);
}

// The warning that an STX file is replaced comes once the new file has its name: a commit that fails
// (another program rewrote the file meanwhile) leaves that program's file without a word of replacing it.
TEST(LayerSession, AReplacementThatFailsSaysNothingOfReplacing)
{
  ScratchDirectory folder("layer_session_");
  const std::string name = folder.file("cloud.las");
  const std::string stx = folder.file("cloud.stx");
  ASSERT_TRUE(make_point_file(name, 1, 20));
  auto setup = [](LASwriterSTX& w) { return w.change_header(0, "one"); };
  ASSERT_TRUE(write_layers(name, setup, [](StratumPoint&, I64) {}).ok);
  const std::vector<U8> others = {'o', 't', 'h', 'e', 'r'};
  // write_layers calls this after the writer is open and before it is closed, so the file changes
  // between the two moments at which the writer looks at it. Once, at the first point, is enough.
  auto rewrite = [&](StratumPoint&, I64 index) {
    if (index == 0) write_bytes(stx, others);
  };
  EXPECT_EQ(err_of([&] { EXPECT_FALSE(write_layers(name, setup, rewrite).ok); }),
            "ERROR: '" + stx + "' was changed by another run meanwhile\nERROR: writing '" + stx +
                "' failed. it stays as it was\n");
  EXPECT_TRUE(file_bytes(stx) == others);
}

// The layered reader and the layer writer read the point file again by its name for its fingerprint,
// and only under the rules their caller passes: rules that refuse leave it unread and fail the open
// after their own line. Without rules a file that is not a regular one is refused before it is opened:
// a named pipe would wait for another writer.
TEST(LayerSession, ThePointFileIsReadAgainOnlyUnderTheCallersRules)
{
  ScratchDirectory folder("layer_session_");
  const std::string name = folder.file("cloud.las");
  const std::string pipe = folder.file("pipe.las");
  ASSERT_TRUE(make_point_file(name, 1, 50));
  ASSERT_TRUE(write_layers(
                  name, [](LASwriterSTX& w) { return w.change_header(0, "one"); }, [](StratumPoint&, I64) {})
                  .ok);
  ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
  // The pipe gets a valid STX file beside it, so the layered reader fails on the point file itself
  // and not on missing layers.
  ASSERT_TRUE(write_bytes(folder.file("pipe.stx"), file_bytes(folder.file("cloud.stx"))));
  const std::string not_twice = "ERROR: input '" + pipe + "' is not a regular file and cannot be read twice\n";
  bool read = false;
  // Never calls the function it is given, so the point file stays unread and the only line is its
  // own.
  const ReadAgainRules refusing = [](const std::function<bool()>&) {
    print_error("ERROR: refused\n");
    return false;
  };
  // Runs the reading and notes its result in read, which shows that the rules were really used.
  const ReadAgainRules reading = [&](const std::function<bool()>& again) { return read = again(); };
  struct Case
  {
    const char* what;
    std::string point_file;
    ReadAgainRules rules;
    bool opens;
    bool reads;
    std::string err;
  };
  const Case cases[] = {
      {"rules that read", name, reading, true, true, ""},
      {"rules that refuse", name, refusing, false, false, "ERROR: refused\n"},
      {"a named pipe without rules", pipe, ReadAgainRules(), false, false, not_twice},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    LASreaderLAS* inner = new LASreaderLAS();
    // Opens the regular file even in the pipe case. Only the name passed to open below is the
    // pipe, as opening the pipe here would block the test.
    ASSERT_TRUE(inner->open(name.c_str()));
    read = false;
    {
      LASreaderSTX reader;
      // Set before open, because it is open that reads the point file again.
      reader.read_point_file_again_under(c.rules);
      bool opened = false;
      // After a refusal the layered reader adds a line of its own. The writer further down prints
      // nothing beyond the refusal.
      EXPECT_EQ(err_of([&] { opened = reader.open(c.point_file.c_str(), inner); }),
                c.opens ? "" : c.err + "ERROR: reading and checking STX header\n");
      EXPECT_EQ(c.opens, opened);
      EXPECT_EQ(c.reads, read);
      // A successful open takes inner over, so the pointer is cleared and the delete below does
      // nothing. After a failed one inner still belongs to the test.
      if (opened) inner = nullptr;
    }
    delete inner;
    // The reader's half may have set this, so it is cleared to count only what the writer does.
    read = false;
    LASreaderLAS source;
    ASSERT_TRUE(source.open(name.c_str()));
    LASwriterSTX writer(&source.header);
    ASSERT_TRUE(writer.change_header(0, "on top"));
    writer.read_point_file_again_under(c.rules);
    bool opened = false;
    // An STX file already exists here, yet the case that opens expects no text: the warning about
    // replacing it is not given at open.
    EXPECT_EQ(err_of([&] { opened = writer.open(c.point_file.c_str(), &source, false); }), c.err);
    EXPECT_EQ(c.opens, opened);
    EXPECT_EQ(c.reads, read);
  }
}
