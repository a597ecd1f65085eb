// Header, add-VLR and raw layers: written and read back, direct and buffered, with and without
// ignored classes, and the bits of the raw value list.

#include <gtest/gtest.h>

#include "layers/LASreaderSTX.hpp"
#include "layers/strata.hpp"
#include "pointlib/ByteStreamInArray.hpp"
#include "pointlib/ByteStreamOutArray.hpp"
#include "pointlib/LASvlr.hpp"
#include "tests/layers/layers_test_support.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/las_fixture.hpp"
#include "tests/support/point_fields.hpp"
#include "tests/support/scratch_directory.hpp"

using namespace layers_test;

namespace {

// Below 255 the count fits in one byte with room for one more, which the test that raises a single
// byte of it relies on.
const U32 POINTS = 150;

// a point file whose header holds a GeoTIFF key directory with one key
std::string make_projected_file(const ScratchDirectory& folder)
{
  GeneratorOptions options;
  options.point_count = 20;
  const std::vector<GeneratedPoint> points = generate_point_cloud(options);
  LASheader header;
  LASpoint point;
  // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
  // value. The point is set up from the header, so the header has to be filled first.
  EXPECT_TRUE(fill_header(&header, options, points) && init_point(&point, &header));
  const LASvlr_key_entry key = {3072, 0, 1, 32632};
  // The key goes in before the writer opens, since the writer takes its records from this header.
  header.set_geo_keys(1, &key);
  const std::string name = folder.file("projected.las");
  LASwriterLAS writer;
  EXPECT_TRUE(writer.open(name.c_str(), &header));
  for (const GeneratedPoint& p : points)
  {
    fill_point(&point, p);
    writer.write_point(&point);
  }
  EXPECT_GT(writer.close(), 0);
  return name;
}

// writes one raw layer over every point of the file into its STX file, direct or buffered
template <class Layer>
void write_raw_layer(const std::string& name, Layer& layer, const std::function<void(StratumPoint&, I64)>& change)
{
  // Direct or buffered is read from the layer itself: one without a description is written
  // buffered. Callers choose the mode by passing or leaving out the description.
  LASreaderLAS reader;
  ASSERT_TRUE(reader.open(name.c_str()));
  LASheader header(reader.header);
  // The layers are made with a placeholder header, which is replaced here by a copy of the header
  // of the file they are written for.
  layer.header = &header;
  ByteStreamOutArrayLE out;
  ASSERT_TRUE(write_stx_header(&out, &header, 1));
  const bool buffered = layer.description_size == 0;
  // Without a stream the layer has to hold its data until done_write, which gets the stream in
  // both modes.
  ASSERT_TRUE(layer.init_write(buffered ? nullptr : &out));
  StratumPoint point;
  point.init(&reader.header, reader.point.num_items, reader.point.items, &reader.header);
  I64 index = 0;
  while (reader.read_point())
  {
    // The copy comes before the change, so `change` sees the file's values in `point` and can
    // still compare with the untouched input_point. The index counts from 0 in file order.
    copy_point(point, reader.point);
    point.input_point = &reader.point;
    change(point, index++);
    ASSERT_TRUE(layer.write(&point));
  }
  ASSERT_TRUE(layer.done_write(&out));
  write_bytes(name.substr(0, name.size() - 3) + "stx",
              std::vector<U8>(out.getBuffer(), out.getBuffer() + out.getLength()));
}

}  // namespace

TEST(HeaderLayers, ChangedHeaderFieldsComeBack)
{
  ScratchDirectory folder("header_raw_layers_");
  const std::string name = folder.file("cloud.las");
  ASSERT_TRUE(make_point_file(name, 1, POINTS));
  for (bool buffer_all : {false, true})
  {
    const Written written = write_layers(
        name,
        [](LASwriterSTX& w) {
          // The header is changed in a copy and handed back with update_header; this must succeed
          // before change_header stores the fields its mask selects. Fifteen bytes are the 14
          // characters and their terminator.
          LASheader changed(w.get_header());
          changed.file_source_ID = 4711;
          std::memcpy(changed.system_identifier, "changed system", 15);
          changed.file_creation_day = 99;
          changed.x_offset = 12.5;
          return w.update_header(&changed) && w.change_header(0x1 | 0x10 | 0x40 | 0x20000 | 0x4, "header change");
        },
        [](StratumPoint&, I64) {}, false, buffer_all);
    ASSERT_TRUE(written.ok);
    const Layered read = read_layered(name);
    ASSERT_TRUE(read.loaded);
    EXPECT_EQ(read.header->file_source_ID, 4711);
    EXPECT_STREQ(read.header->system_identifier, "changed system");
    EXPECT_EQ(read.header->file_creation_day, 99);
    EXPECT_EQ(read.header->x_offset, 12.5);
    // A layer that changes header fields alone must still let all points through.
    EXPECT_EQ(read.points.size(), POINTS);
  }
}

TEST(HeaderLayers, RecordCountsFollowTheRecordsHeld)
{
  ScratchDirectory folder("header_raw_layers_");
  const std::string name = folder.file("cloud.las");
  ASSERT_TRUE(make_point_file(name, 1, 10));
  const Written written = write_layers(
      name,
      [](LASwriterSTX& w) {
        // Neither number is true of the file. They describe where its records and points lie, so a
        // reader that took them over would have a header at odds with what it holds.
        LASheader changed(w.get_header());
        changed.number_of_variable_length_records = 9;
        changed.offset_to_point_data = 12345;
        return w.update_header(&changed) && w.change_header(0x300, "counts");
      },
      [](StratumPoint&, I64) {});
  ASSERT_TRUE(written.ok);
  // Opened without layers, this gives the numbers the layered reader is expected to keep.
  LASreaderLAS plain;
  ASSERT_TRUE(plain.open(name.c_str()));
  testing::internal::CaptureStderr();
  const Layered read = read_layered(name);
  const std::string err = testing::internal::GetCapturedStderr();
  // The whole of stderr is compared: the record count is reported, while the offset is put right
  // without a line of its own.
  EXPECT_EQ(err, "WARNING: layer sets number_of_variable_length_records to 9 but the header holds " +
                     std::to_string(plain.header.number_of_variable_length_records) + ". keeping " +
                     std::to_string(plain.header.number_of_variable_length_records) + "\n");
  EXPECT_EQ(read.header->number_of_variable_length_records, plain.header.number_of_variable_length_records);
  EXPECT_EQ(read.header->offset_to_point_data, plain.header.offset_to_point_data);
}

// A point file and an STX file written for it, under any name (as a finished file waits before it
// takes its own), are checked as a reader of the pair checks them before its first point: the STX
// header against the point file's, every layer, and the counts the layers set against the points.
TEST(HeaderLayers, APairIsCheckedAsItsReaderChecksItBeforeItsFirstPoint)
{
  ScratchDirectory folder("header_raw_layers_");
  const std::string name = folder.file("cloud.las");
  ASSERT_TRUE(make_point_file(name, 1, POINTS));
  // a header layer that sets the counts
  const Written written = write_layers(
      name, [](LASwriterSTX& w) { return w.change_header(0x1000 | 0x2000, "counts"); }, [](StratumPoint&, I64) {});
  ASSERT_TRUE(written.ok);
  const std::string stx = folder.file("cloud.stx");
  const std::vector<U8> bytes = file_bytes(stx);
  // With cloud.stx gone, the check can find the layers only under the name it is given.
  ASSERT_EQ(0, std::remove(stx.c_str()));
  const std::string finished = folder.file("finished");
  ASSERT_TRUE(write_bytes(finished, bytes));
  // the STX header's copy of the point count (at byte 156) one more
  std::vector<U8> recounted_bytes = bytes;
  // One byte is enough, as the count is stored with its low byte first and 150 becomes 151. At 255
  // the byte would wrap to 0 without a carry.
  recounted_bytes[156]++;
  const std::string recounted = folder.file("recounted");
  ASSERT_TRUE(write_bytes(recounted, recounted_bytes));
  // the layer's size one byte beyond the end of the file
  std::vector<U8> cut_bytes(bytes.begin(), bytes.end() - 1);
  const std::string cut = folder.file("cut");
  // The single layer begins at byte 276, behind the STX header, and runs to the end of the file.
  // One byte less leaves layer_size - 1, the upper limit in the expected message.
  const size_t layer_size = bytes.size() - 276;
  ASSERT_TRUE(write_bytes(cut, cut_bytes));
  const std::string count = std::to_string(POINTS);
  const std::string more = std::to_string(POINTS + 1);
  struct Case
  {
    const char* what;
    std::string stx;
    U64 points;
    bool passes;
    std::string err;
  };
  // The point count is an argument, so the second case fails with an intact pair: the layer sets
  // 150 and the caller reports 151. The third fails in the STX header before any layer is looked
  // at, the fourth while the layer is loaded.
  const Case cases[] = {
      {"the pair", finished, POINTS, true, ""},
      {"other points", finished, POINTS + 1, false,
       "ERROR: the layers of '" + finished + "' set number_of_point_records " + count + " but deliver " + more +
           " points\n"},
      {"another count in the copy", recounted, POINTS, false,
       "ERROR: mismatch in header number_of_point_records (STX " + more + " LAS " + count +
           ")\nERROR: reading and checking STX header\n"},
      {"a layer cut short", cut, POINTS, false,
       "ERROR: layer size " + std::to_string(layer_size) + " outside 44 to " + std::to_string(layer_size - 1) +
           "\nERROR: unknown layer of type 0 fields 0 compression 0\nERROR: loading Stratum 1 of 1\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.passes, pair_passes_reader_checks(name.c_str(), c.stx.c_str(), c.points));
    EXPECT_EQ(c.err, testing::internal::GetCapturedStderr());
  }

  // the point file waits under another name (a staged file) and is read as its own name chooses: a name
  // that chooses the reader of another format fails the pair
  const std::string staged = folder.file("staged");
  // The bytes are read from the staged path, and the first argument decides the format by its name
  // alone; no file cloud.bin is ever written.
  ASSERT_TRUE(write_bytes(staged, file_bytes(name)));
  const std::string text_name = folder.file("cloud.bin");
  // One capture spans both calls, so the comparison also shows that the passing call printed
  // nothing.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(pair_passes_reader_checks(name.c_str(), finished.c_str(), POINTS, staged.c_str()));
  EXPECT_FALSE(pair_passes_reader_checks(text_name.c_str(), finished.c_str(), POINTS, staged.c_str()));
  EXPECT_EQ("ERROR: '" + text_name + "' is not named as a LAS or pcz file and would not be read as one\n",
            testing::internal::GetCapturedStderr());
}

TEST(HeaderLayers, AddVlrReplacesAddsAndEmpties)
{
  ScratchDirectory folder("header_raw_layers_");
  const std::string name = make_projected_file(folder);
  LASreaderLAS plain;
  ASSERT_TRUE(plain.open(name.c_str()));
  // Taken without any layer, these are the base for all the expectations below, including those
  // after a second STX file has replaced the first.
  const U32 records = plain.header.number_of_variable_length_records;
  const U32 offset = plain.header.offset_to_point_data;
  // The result of find_vlr is used as an index straight away, which relies on the key directory
  // that make_projected_file puts in.
  const U16 old_length = plain.header.vlrs[plain.header.find_vlr("LASF_Projection", 34735)].record_length_after_header;
  // a key directory with two keys
  const U16 payload[12] = {1, 1, 0, 2, 1024, 0, 1, 1, 3072, 0, 1, 32633};
  struct Case
  {
    bool add_always;
    U16 length;
    U32 records;
    U32 offset;
  };
  // A record with the same user and record id is replaced, so the count stays and the offset moves
  // by the difference of the payloads. An old payload of 16 bytes would move it by 8.
  const Case cases[] = {
      {false, 24, records, offset - old_length + 24},
  };
  for (const Case& c : cases)
  {
    const Written written = write_layers(
        name,
        [&](LASwriterSTX& w) {
          // The numbers are passed as raw bytes in the machine's order, which matches the file's
          // on a little-endian machine.
          return w.add_vlr("LASF_Projection", 34735, c.length, reinterpret_cast<const U8*>(payload), c.add_always, 0,
                           "keys");
        },
        [](StratumPoint&, I64) {});
    ASSERT_TRUE(written.ok);
    const Layered read = read_layered(name);
    ASSERT_TRUE(read.loaded);
    EXPECT_EQ(read.header->number_of_variable_length_records, c.records);
    EXPECT_EQ(read.header->offset_to_point_data, c.offset);
    // the record views follow the new payload
    ASSERT_NE(read.header->vlr_geo_keys, nullptr);
    // The 2 comes from the new payload, as the file was made with one key.
    EXPECT_EQ(read.header->vlr_geo_keys->number_of_keys, 2);
    const LASvlr& last = read.header->vlrs[read.header->number_of_variable_length_records - 1];
    EXPECT_EQ(std::string(last.description), ADD_VLR_DESCRIPTION);
  }
  // with add always (which the file does not store) the layer adds a further record
  {
    // The layer is applied straight to a copy of the header, and the stream stays empty because
    // the layer already has its record. The offset grows by the 54 bytes of a record header and
    // the 24 of payload.
    LASheader header(plain.header);
    StratumAddVLR layer(&header, "LASF_Projection", 34735, 24, reinterpret_cast<const U8*>(payload), true, 0, nullptr);
    ByteStreamInArrayLE in;
    ASSERT_TRUE(layer.init_read(&in));
    EXPECT_EQ(header.number_of_variable_length_records, records + 1);
    EXPECT_EQ(header.offset_to_point_data, offset + 54 + 24);
  }
  // a new record without payload
  const Written written = write_layers(
      name, [](LASwriterSTX& w) { return w.add_vlr("someone", 7, 0, nullptr, false, 0, nullptr); },
      [](StratumPoint&, I64) {});
  ASSERT_TRUE(written.ok);
  const Layered read = read_layered(name);
  EXPECT_EQ(read.header->number_of_variable_length_records, records + 1);
  // An empty payload still costs the 54 bytes of the record header.
  EXPECT_EQ(read.header->offset_to_point_data, offset + 54);
}

TEST(RawLayers, ValueListBits)
{
  ByteStreamOutArrayLE out;
  StratumValueList writer(8);
  // The list starts empty and grows with each new value. A known value costs an index, a new one
  // the escape and its 8 bits, except the first, which needs no escape.
  for (U8 c : {2, 2, 5, 2, 6}) ASSERT_TRUE(writer.write(&out, c));
  ASSERT_TRUE(out.flushBitField());
  // Bits fill each byte from the lowest up. After 0x02, the 0, the escape 1 and the low bits of 5
  // give 0x16; the 30 bits end in a fourth byte with two padding bits.
  const std::vector<U8> bytes(out.getBuffer(), out.getBuffer() + out.getLength());
  // 2 in 8 bits; index 0 in 1; escape 1 and 5; index 0 in 2 bits; escape 2 and 6
  EXPECT_EQ(bytes, (std::vector<U8>{0x02, 0x16, 0xA0, 0x01}));
  ByteStreamInArrayLE in;
  in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  // The reader rebuilds the list from the values it meets, so it has to start empty and with the
  // same width as the writer.
  StratumValueList reader(8);
  for (U8 c : {2, 2, 5, 2, 6})
  {
    U8 value = 0;
    ASSERT_TRUE(reader.read(&in, &value));
    EXPECT_EQ(value, c);
  }
}

TEST(RawLayers, RoundTripDirectAndBufferedWithAndWithoutIgnoredClasses)
{
  ScratchDirectory folder("header_raw_layers_");
  const std::string name = folder.file("cloud.las");
  ASSERT_TRUE(make_point_file(name, 1, POINTS));
  LASheader placeholder;
  for (bool buffered : {false, true})
  {
    for (bool ignore_ground : {false, true})
    {
      const std::string what =
          std::string(buffered ? "buffered" : "direct") + (ignore_ground ? " ignoring ground" : "");
      // The null description is what makes write_raw_layer choose the buffered mode.
      const char* description = buffered ? nullptr : "direct";
      struct Raw
      {
        // Makes a new layer for each run, so nothing gathered in one run, such as a list of
        // values, carries over to the next. The caller owns it.
        std::function<Stratum*()> make;
        std::function<void(StratumPoint&, I64)> change;
      };
      const Raw raws[] = {
          {[&] { return new StratumReplaceClassificationRaw(&placeholder, 0, description); },
           [](StratumPoint& p, I64 i) {
             // The remainder gives seven classes, 0 to 6. The class also goes into the extended
             // field so that the two agree in the expected points.
             p.classification = static_cast<U8>(i % 7);
             p.extended_classification = p.classification;
           }},
          {[&] {
             StratumReplaceUserDataRaw* layer = new StratumReplaceUserDataRaw(&placeholder, 0, description);
             // The values run from 0 to 8, which 4 bits can hold.
             layer->set_range(1, 4);
             return layer;
           },
           [](StratumPoint& p, I64 i) { p.user_data = static_cast<U8>(i % 9); }},
          {[&] {
             StratumReplaceUserDataRaw* layer = new StratumReplaceUserDataRaw(&placeholder, 0, description);
             // The values run from 0 to 31 and fill 5 bits exactly.
             layer->set_range(0, 5);
             return layer;
           },
           [](StratumPoint& p, I64 i) { p.user_data = static_cast<U8>(i % 32); }},
          {[&] { return new StratumReplaceUserDataRaw(&placeholder, 0, description); },
           [](StratumPoint& p, I64 i) { p.user_data = static_cast<U8>(i * 7); }},
          {[&] { return new StratumReplaceZRaw(&placeholder, 0, description); },
           [](StratumPoint& p, I64 i) { p.Z = static_cast<I32>(i * 100000 - 3000000); }},
          {[&] {
             StratumReplaceZRaw* layer = new StratumReplaceZRaw(&placeholder, 0, description);
             // The points take 40000, -40000 and their index in turn. The first two lie outside
             // the 16-bit range and become 32767 and -32768 in `change` below.
             layer->max_value_bits = 16;
             return layer;
           },
           [](StratumPoint& p, I64 i) { p.Z = static_cast<I32>(i % 3 == 0 ? 40000 : (i % 3 == 1 ? -40000 : i)); }},
      };
      for (const Raw& raw : raws)
      {
        std::unique_ptr<Stratum> layer(raw.make());
        if (ignore_ground) layer->set_ignore_class(2);
        std::vector<PointFields> expected;
        auto change = [&](StratumPoint& p, I64 i) {
          // The class is taken from the input point, the one the file holds. An ignored point is
          // left unchanged, so the expected list holds its original values.
          if (!(ignore_ground && p.input_point->classification == 2))
          {
            raw.change(p, i);
            // what a reader of the file gets: Z stored in 16 bits is held in their range
            if (layer->fields == stratum_code::FIELDS_Z &&
                static_cast<StratumReplaceZRaw*>(layer.get())->max_value_bits == 16)
              p.Z = std::max(-32768, std::min(32767, p.Z));
          }
          // One entry for each point, ignored ones included, in file order, because the reader
          // delivers them all.
          expected.push_back(fields_of(p));
        };
        write_raw_layer(name, *layer, change);
        const Layered read = read_layered(name);
        ASSERT_TRUE(read.loaded) << what;
        // Loading tells nothing about the payload, which is decoded while the points are read.
        EXPECT_FALSE(read.error) << what;
        EXPECT_EQ(read.points, expected) << what << " fields " << layer->fields;
      }
    }
  }
}

// A raw colour layer that turns a point type without colour into the one with it (with the header
// change in the same layer): read through the layer, the points take the colour layout, so that a
// LAS file of the new type can be written from them and read back with every colour.
TEST(RawLayers, ColourLayerGivesThePointsTheColourLayout)
{
  struct Case
  {
    U8 from_type;
    U8 to_type;
    U16 to_length;
    bool buffered;
  };
  // Each change adds the 6 bytes of three 16-bit colours: 28 + 6 = 34 and 20 + 6 = 26.
  const Case cases[] = {{1, 3, 34, false}, {1, 3, 34, true}, {0, 2, 26, false}, {0, 2, 26, true}};
  ScratchDirectory folder("header_raw_layers_");
  for (const Case& c : cases)
  {
    const std::string what =
        std::to_string(c.from_type) + " to " + std::to_string(c.to_type) + (c.buffered ? " buffered" : " direct");
    const std::string name = folder.file("cloud.las");
    ASSERT_TRUE(make_point_file(name, c.from_type, POINTS));
    LASreaderLAS reader;
    ASSERT_TRUE(reader.open(name.c_str()));
    LASheader header(reader.header);
    ByteStreamOutArrayLE out;
    // The STX header is written before the new type is set, so that its copy still matches the
    // point file; the new type and length travel in the layer.
    ASSERT_TRUE(write_stx_header(&out, &header, 1));
    header.point_data_format = c.to_type;
    header.point_data_record_length = c.to_length;
    const U32 format_and_length =
        stratum_modification::POINT_DATA_FORMAT | stratum_modification::POINT_DATA_RECORD_LENGTH;
    StratumAddRGBRaw layer(&header, format_and_length, "colours");
    // The mode comes from the case here and not from the description, which both modes have.
    ASSERT_TRUE(layer.init_write(c.buffered ? nullptr : &out));
    StratumPoint point;
    // The point is set up with the file's own items, so it has the layout without colour while the
    // layer takes its rgb values.
    point.init(&reader.header, reader.point.num_items, reader.point.items, &reader.header);
    std::vector<PointFields> expected;
    for (I64 i = 0; reader.read_point(); i++)
    {
      copy_point(point, reader.point);
      point.input_point = &reader.point;
      // The three channels behave differently: red rises to 149 * 401 = 59749 without wrapping,
      // green falls from 65535, and blue is 0 except at each third point, where index 3 gives
      // 4099.
      point.rgb[0] = static_cast<U16>(i * 401);
      point.rgb[1] = static_cast<U16>(65535 - i);
      point.rgb[2] = static_cast<U16>(i % 3 ? 0 : 4096 + i);
      ASSERT_TRUE(layer.write(&point)) << what;
      expected.push_back(fields_of(point));
    }
    ASSERT_TRUE(layer.done_write(&out));
    // The point file is opened again below and written anew in the next case, so this reader lets
    // go of it first.
    reader.close();
    write_bytes(folder.file("cloud.stx"), std::vector<U8>(out.getBuffer(), out.getBuffer() + out.getLength()));

    // The inner reader is created with new and handed to the layered one; it is not deleted here.
    LASreaderLAS* inner = new LASreaderLAS();
    ASSERT_TRUE(inner->open(name.c_str()));
    LASreaderSTX layered;
    ASSERT_TRUE(layered.open(name.c_str(), inner)) << what;
    ASSERT_TRUE(layered.load_layers(INT_MAX)) << what;
    EXPECT_EQ(layered.header.point_data_format, c.to_type) << what;
    EXPECT_EQ(layered.point.record_size, c.to_length) << what;
    const std::string applied = folder.file("applied.las");
    LASwriterLAS writer;
    // The writer can be opened only after load_layers, because it takes the type and record length
    // the layer has put into the header.
    ASSERT_TRUE(writer.open(applied.c_str(), &layered.header)) << what;
    testing::internal::CaptureStderr();
    // Starts as true so that the loop runs at all, and ends it at the first point that cannot be
    // written.
    bool written = true;
    while (written && layered.read_point()) written = writer.write_point(&layered.point);
    EXPECT_TRUE(written) << what;
    EXPECT_GT(writer.close(), 0) << what;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << what;
    // read_point returns false both at the end and on a failure; this tells the two apart.
    EXPECT_FALSE(layered.has_error()) << what;
    const LasContent back = read_las(applied);
    ASSERT_TRUE(back.header) << what;
    EXPECT_EQ(back.header->point_data_format, c.to_type) << what;
    EXPECT_EQ(back.header->point_data_record_length, c.to_length) << what;
    // The points come from the rewritten file, read without layers, so the colours must have
    // passed through the layer and the new layout.
    EXPECT_EQ(back.points, expected) << what;
  }
}
