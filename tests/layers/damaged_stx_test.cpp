// Damaged and hostile STX files: every one ends in an ERROR or WARNING line and a refusal or a
// reading error, never in a crash, a hang or a large allocation.

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "layers/STXheader.hpp"
#include "layers/strata.hpp"
#include "pointlib/ByteStreamOutArray.hpp"
#include "tests/layers/layers_test_support.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/las_fixture.hpp"
#include "tests/support/scratch_directory.hpp"

using namespace layers_test;

namespace {

// The expected messages further down spell out 300 and 301, so another value needs those changed
// too. The truncation test reads the pair once for each byte of the image, and the image grows
// with the points.
const U32 POINTS = 300;

// an STX file image: the header of the point file, then layers written straight into it
class StxImage
{
public:
  // The STX header goes out here, before a test touches `header`, so the stored copy still agrees
  // with the point file; later changes to `header` reach the image only through a layer that
  // carries them. The layer count is written as 0 and set in bytes().
  explicit StxImage(const LASheader& las) : header(las) { write_stx_header(&out, &header, 0); }

  // a layer written in direct mode; `payload` writes its points (or raw bytes) into the stream
  void add(Stratum& layer, const std::function<void(Stratum&, ByteStreamOut&)>& payload)
  {
    // A failed ASSERT leaves only add(); the calling test runs on.
    ASSERT_TRUE(layer.init_write(&out));
    payload(layer, out);
    ASSERT_TRUE(layer.done_write(&out));
    // Layers follow each other without a gap, so starts[0] is also the end of the STX header and
    // starts[k] the end of the first k layers. The tests patch records relative to these offsets.
    starts.push_back(layer.start_position);
    layers++;
  }
  std::vector<U8> bytes() const
  {
    std::vector<U8> b(out.getBuffer(), out.getBuffer() + out.getLength());
    // The count goes into the copy and not into the stream, so more layers can follow and bytes()
    // can be called again.
    patch_u32(b, stx_layout::NUM_LAYERS_OFFSET, layers);
    return b;
  }

  LASheader header;
  ByteStreamOutArrayLE out;
  std::vector<I64> starts;
  U32 layers = 0;
};

// the classifications of the point file as a raw layer, class c becoming (c + 1) % 8
void raw_classes(const std::string& name, Stratum& layer, ByteStreamOut&)
{
  // The layer must be past init_write, which gave it the stream; that is why the stream parameter
  // has no name here.
  LASreaderLAS reader;
  ASSERT_TRUE(reader.open(name.c_str()));
  StratumPoint point;
  point.init(&reader.header, reader.point.num_items, reader.point.items, &reader.header);
  while (reader.read_point())
  {
    // This assignment copies the LASpoint part alone, so input_point is set separately. It refers
    // to the reader's own point, which the next read_point overwrites, so the layer has to write
    // this point before that.
    static_cast<LASpoint&>(point) = reader.point;
    point.input_point = &reader.point;
    // The remainder keeps the result within 0 to 7: class 2 becomes 3 and class 7 becomes 0.
    point.classification = static_cast<U8>((reader.point.classification + 1) % 8);
    ASSERT_TRUE(layer.write(&point));
  }
}

// A set `error` does not mean that `points` is 0, because a payload can fail after some points
// have been delivered.
struct Outcome
{
  bool opened = false;
  bool loaded = false;
  bool error = false;
  size_t points = 0;
  std::string err;
};

// Puts the image beside the point file, as cloud.stx for cloud.las, over the image before it, and
// reads the pair. Stderr is captured around opening, loading and reading together, so a caller
// must not have a capture of its own running.
Outcome read_image(const std::string& point_file, const std::vector<U8>& image)
{
  write_bytes(point_file.substr(0, point_file.size() - 3) + "stx", image);
  testing::internal::CaptureStderr();
  const Layered read = read_layered(point_file);
  Outcome outcome;
  outcome.err = testing::internal::GetCapturedStderr();
  outcome.opened = read.opened;
  outcome.loaded = read.loaded;
  outcome.error = read.error;
  outcome.points = read.points.size();
  return outcome;
}

// A failure at any stage counts; tests that care which stage it was look at `loaded` or `error`
// themselves.
bool refused(const Outcome& o) { return !o.opened || !o.loaded || o.error; }

}  // namespace

class DamagedStx : public testing::Test
{
protected:
  // A failed ASSERT in SetUp keeps the test body from running. `las` keeps the header after the
  // local reader is gone, as the start of each image.
  void SetUp() override
  {
    name = folder.file("cloud.las");
    ASSERT_TRUE(make_point_file(name, 1, POINTS));
    LASreaderLAS reader;
    ASSERT_TRUE(reader.open(name.c_str()));
    las = reader.header;
  }
  ScratchDirectory folder{"damaged_stx_"};
  std::string name;
  LASheader las;
};

TEST_F(DamagedStx, ValidImageReadsAndEveryTruncationIsRefused)
{
  StxImage image(las);
  StratumHeader header_layer(&image.header, 0x10, "system identifier");
  // Nineteen bytes are the 18 characters and their terminator. The text has to be in place before
  // add(), where the layer is written.
  std::memcpy(image.header.system_identifier, "changed by a layer", 19);
  image.add(header_layer, [](Stratum&, ByteStreamOut&) {});
  StratumReplaceClassificationRaw raw(&image.header, 0, "classes");
  image.add(raw, [this](Stratum& layer, ByteStreamOut& out) { raw_classes(name, layer, out); });
  const std::vector<U8> bytes = image.bytes();

  // The uncut image has to read first; otherwise the refusals below could have another cause than
  // the missing bytes.
  const Outcome whole = read_image(name, bytes);
  ASSERT_FALSE(refused(whole)) << whole.err;
  EXPECT_EQ(whole.points, POINTS);

  // Length 0 is an empty file, and the last length lacks a single payload byte. A cut exactly
  // between the two layers leaves one whole layer, but the header still declares two.
  for (size_t length = 0; length < bytes.size(); length++)
  {
    const Outcome cut = read_image(name, std::vector<U8>(bytes.begin(), bytes.begin() + length));
    EXPECT_TRUE(refused(cut)) << length;
    EXPECT_NE(cut.err.find("ERROR: "), std::string::npos) << length;
  }
}

TEST_F(DamagedStx, HostileNumbersAreRefused)
{
  StxImage image(las);
  StratumHeader header_layer(&image.header, 0, "first");
  image.add(header_layer, [](Stratum&, ByteStreamOut&) {});
  StratumReplaceClassificationRaw raw(&image.header, 0, "second");
  image.add(raw, [this](Stratum& layer, ByteStreamOut& out) { raw_classes(name, layer, out); });
  const std::vector<U8> good = image.bytes();
  const I64 first = image.starts[0];
  const I64 second = image.starts[1];
  // The specialized header follows the description directly, and the description follows the
  // 44-byte record, because this layer modifies no header field and ignores no class. A
  // description of another length would move it.
  const I64 second_special = second + 44 + 6;  // record and description "second"

  struct Damage
  {
    const char* what;
    std::function<void(std::vector<U8>&)> apply;
    const char* message;
  };
  // Counted from a layer's start, the size is at byte 0, the type at 8, the fields at 12 and
  // description_size at 28. A size of all ones is reported as -1, so sizes are signed. The layer
  // count 0xFFFFFFFF is held to 2147483647, and loading fails at the third layer because the image
  // has two. The raw layer's specialized header is 3 bytes: offset_to_data in two, then
  // max_value_bits.
  const Damage damages[] = {
      {"size 0", [&](std::vector<U8>& b) { patch_u64(b, first, 0); }, "ERROR: layer size 0 outside 44 to"},
      {"size 43", [&](std::vector<U8>& b) { patch_u64(b, second, 43); }, "ERROR: layer size 43 outside 44 to"},
      {"size -1", [&](std::vector<U8>& b) { patch_u64(b, first, ~0ull); }, "ERROR: layer size -1 outside 44 to"},
      {"size 2^62", [&](std::vector<U8>& b) { patch_u64(b, second, 1ull << 62); },
       "ERROR: layer size 4611686018427387904 outside"},
      {"num_layers 0xFFFFFFFF", [&](std::vector<U8>& b) { patch_u32(b, 16, 0xFFFFFFFFu); },
       "ERROR: loading Stratum 3 of 2147483647"},
      {"description_size 0xFFFFFFFF", [&](std::vector<U8>& b) { patch_u32(b, first + 28, 0xFFFFFFFFu); },
       "ERROR: description of size 4294967295 does not fit"},
      {"bad offset_to_data", [&](std::vector<U8>& b) { patch_u16(b, first + 44 + 5, 1); },
       "ERROR: offset_to_data 1 < 2"},
      {"raw offset_to_data", [&](std::vector<U8>& b) { patch_u16(b, second_special, 2); },
       "ERROR: layer replace classification raw specialized header has offset_to_data 2 < 3"},
      {"max_value_bits 0", [&](std::vector<U8>& b) { b[second_special + 2] = 0; },
       "has max_value_bits 0 outside 1 to 8"},
      {"max_value_bits 9", [&](std::vector<U8>& b) { b[second_special + 2] = 9; },
       "has max_value_bits 9 outside 1 to 8"},
      {"unknown class", [&](std::vector<U8>& b) { patch_u32(b, second + 12, 3); },
       "ERROR: unknown layer of type 1 fields 3 compression 1"},
      {"extra-bytes attribute",
       [&](std::vector<U8>& b) {
         // Type and fields are the two numbers the message reports as changed; the compression
         // keeps its 1.
         patch_u32(b, second + 8, 4);
         patch_u32(b, second + 12, 1048576);
       },
       "ERROR: unknown layer of type 4 fields 1048576 compression 1"},
  };
  for (const Damage& d : damages)
  {
    // Each damage starts from the good bytes, so a refusal belongs to that one change.
    std::vector<U8> bytes = good;
    d.apply(bytes);
    const Outcome o = read_image(name, bytes);
    EXPECT_TRUE(refused(o)) << d.what;
    // The message is searched for and not compared whole, since one bad number can lead to further
    // lines.
    EXPECT_NE(o.err.find(d.message), std::string::npos) << d.what << ": " << o.err;
  }
}

// A header layer that sets point counts the layers do not deliver (a count of other points, counts by
// return for more points than there are) ends the reading with an error after the last point, so
// that no output gets a header it cannot have.
TEST_F(DamagedStx, CountsSetByLayersMustFitTheDeliveredPoints)
{
  using namespace stratum_modification;
  // The path read_image derives from `name`, needed here because the messages quote it.
  const std::string stx = folder.file("cloud.stx");
  struct Case
  {
    const char* what;
    // The layer stores the fields named in this mask, whatever else `change` sets in the header.
    U32 modification_mask;
    std::function<void(LASheader&)> change;
    std::string message;  // empty: the points read without error
  };
  // Moving all 300 points to the first return keeps the sum at 300 and passes; one more in the
  // fourth makes 300 + 1 = 301 and fails. The last case sets the count to 7 under a mask that
  // leaves it out, so the 7 is not stored and the points read without error.
  const Case cases[] = {
      {"counts by return moved", NUMBER_OF_POINTS_BY_RETURN,
       [](LASheader& h) {
         for (U32& count : h.number_of_points_by_return) count = 0;
         h.number_of_points_by_return[0] = POINTS;
       },
       ""},
      {"counts by return of more points", NUMBER_OF_POINTS_BY_RETURN,
       [](LASheader& h) {
         for (U32& count : h.number_of_points_by_return) count = 0;
         h.number_of_points_by_return[0] = POINTS;
         h.number_of_points_by_return[3] = 1;
       },
       "ERROR: the layers of '" + stx + "' set number_of_points_by_return for 301 points but deliver 300 points\n"},
      {"a larger count", NUMBER_OF_POINT_RECORDS, [](LASheader& h) { h.number_of_point_records = POINTS + 1; },
       "ERROR: the layers of '" + stx + "' set number_of_point_records 301 but deliver 300 points\n"},
      {"a smaller count", NUMBER_OF_POINT_RECORDS, [](LASheader& h) { h.number_of_point_records = 7; },
       "ERROR: the layers of '" + stx + "' set number_of_point_records 7 but deliver 300 points\n"},
      {"other fields", SYSTEM_IDENTIFIER, [](LASheader& h) { h.number_of_point_records = 7; }, ""},
  };
  // The file's own counts by return must add up to its points; otherwise a case that leaves them
  // alone could fail for a reason it does not test.
  ASSERT_EQ(las.number_of_points_by_return[0] + las.number_of_points_by_return[1] + las.number_of_points_by_return[2] +
                las.number_of_points_by_return[3] + las.number_of_points_by_return[4],
            POINTS);
  for (const Case& c : cases)
  {
    StxImage image(las);
    // The STX header was written by the constructor, so it keeps the point file's counts. A
    // changed point count in that copy would fail the header check before any layer is loaded.
    c.change(image.header);
    StratumHeader header_layer(&image.header, c.modification_mask, "counts");
    image.add(header_layer, [](Stratum&, ByteStreamOut&) {});
    const Outcome o = read_image(name, image.bytes());
    EXPECT_TRUE(o.loaded) << c.what;
    // Even the failing cases deliver all their points, because the counts are compared after the
    // last one.
    EXPECT_EQ(o.points, POINTS) << c.what;
    EXPECT_EQ(o.error, !c.message.empty()) << c.what;
    EXPECT_EQ(o.err, c.message) << c.what;
  }
}

TEST_F(DamagedStx, CorruptRawPayloadsEndReadingWithAnError)
{
  // classification raw: value 5, escape and 6, then index 3 beyond a list of two
  {
    StxImage image(las);
    StratumReplaceClassificationRaw raw(&image.header, 0, nullptr);
    image.add(raw, [](Stratum&, ByteStreamOut& out) {
      // An index is just wide enough to hold the length of the list, which serves as the escape.
      // With one value that is 1 bit and escape 1; with two it is 2 bits and escape 2, so an index
      // of 3 can be written but has no meaning.
      out.putBitField(5, 8);
      out.putBitField(1, 1);
      out.putBitField(6, 8);
      out.putBitField(3, 2);
      // The four fields add up to 19 bits; the flush completes the last byte so that all of them
      // reach the stream.
      out.flushBitField();
    });
    const Outcome o = read_image(name, image.bytes());
    // Loading passes because the payload is decoded point by point: 5 and 6 arrive before the bad
    // index is met.
    EXPECT_TRUE(o.loaded);
    EXPECT_TRUE(o.error);
    EXPECT_EQ(o.points, 2u);
    EXPECT_NE(o.err.find("ERROR: corrupt data in layer 1 of 1"), std::string::npos) << o.err;
  }
  // 257 new values: the list holds 256 at most
  {
    StxImage image(las);
    StratumReplaceClassificationRaw raw(&image.header, 0, nullptr);
    image.add(raw, [](Stratum&, ByteStreamOut& out) {
      out.putBitField(0, 8);
      U32 index_bits = 1;
      for (U32 values = 1; values < 256; values++)
      {
        // `values` is the length of the list, therefore the escape, and also the next new value.
        // At 3 this writes escape 3 in 2 bits, then the value 3 in 8.
        out.putBitField(values, index_bits);
        out.putBitField(values, 8);
        // The list now holds values + 1 entries and the next escape is that number, which needs
        // one bit more when it reaches a power of two: after the second entry 2 bits, after the
        // fourth 3, after the 256th 9.
        if (values + 1 == (1u << index_bits)) index_bits++;
      }
      // Escape 256 announces a 257th entry. All 8-bit values are listed by now, so whatever
      // follows must be a repeat.
      out.putBitField(256, 9);
      out.putBitField(0, 8);
      out.flushBitField();
    });
    const Outcome o = read_image(name, image.bytes());
    EXPECT_TRUE(o.error);
    EXPECT_EQ(o.points, 256u);
  }
  // coded layers whose models would need a single symbol
  {
    StxImage image(las);
    StratumReplaceClassification coded(&image.header, 0, nullptr);
    const U32 list[] = {2, 6};
    ASSERT_TRUE(coded.set_classifications(2, list, false));
    // No point is written, as the refusal has to come while the layer is loaded.
    image.add(coded, [](Stratum&, ByteStreamOut&) {});
    std::vector<U8> bytes = image.bytes();
    bytes[image.starts[0] + 44 + 2] = 1;  // one class, and the next byte (6) is no allow_unchanged
    const Outcome o = read_image(name, bytes);
    EXPECT_FALSE(o.loaded);
    EXPECT_NE(o.err.find("ERROR: replace classification layer needs at least 2 symbols but has 1\n"), std::string::npos)
        << o.err;
  }
  {
    StxImage image(las);
    StratumReplaceUserData coded(&image.header, 0, nullptr);
    ASSERT_TRUE(coded.set_range(3, 9));
    image.add(coded, [](Stratum&, ByteStreamOut&) {});
    std::vector<U8> bytes = image.bytes();
    // With no description the specialized header starts at byte 44: offset_to_data in two bytes,
    // the minimum at 2, the maximum at 3. A maximum of 3 equals the minimum, which leaves a single
    // value.
    bytes[image.starts[0] + 44 + 3] = 3;
    const Outcome o = read_image(name, bytes);
    EXPECT_FALSE(o.loaded);
    EXPECT_NE(o.err.find("ERROR: user data range 3 to 3 needs a maximum above its minimum\n"), std::string::npos)
        << o.err;
  }
  // user data raw with 33-bit values and with 9-bit list values
  for (U8 few : {0, 1})
  {
    StxImage image(las);
    StratumReplaceUserDataRaw raw(&image.header, 0, nullptr);
    image.add(raw, [](Stratum&, ByteStreamOut&) {});
    std::vector<U8> bytes = image.bytes();
    // Byte 2 chooses between list values and plain ones, and byte 3 is their width. The limit is 8
    // bits for the list and 32 without it, so 9 and 33 are the first widths beyond it.
    bytes[image.starts[0] + 44 + 2] = few;
    bytes[image.starts[0] + 44 + 3] = few ? 9 : 33;
    const Outcome o = read_image(name, bytes);
    EXPECT_FALSE(o.loaded);
    EXPECT_NE(o.err.find(few ? "max_value_bits 9 outside 1 to 8" : "max_value_bits 33 outside 1 to 32"),
              std::string::npos)
        << o.err;
  }
  // a coded layer cut short: its decoder meets the end of the layer, not the next layer's bytes
  {
    StxImage image(las);
    StratumReplaceClassification coded(&image.header, 0, nullptr);
    image.add(coded, [this](Stratum& layer, ByteStreamOut& out) { raw_classes(name, layer, out); });
    StratumHeader after(&image.header, 0, "after");
    image.add(after, [](Stratum&, ByteStreamOut&) {});
    std::vector<U8> bytes = image.bytes();
    const I64 size = image.starts[1] - image.starts[0];
    // The declared size and the bytes shrink by the same 30, taken from the end of the payload.
    // The record of the layer after it then still begins where this one ends, and the layers still
    // fill the file.
    patch_u64(bytes, image.starts[0], static_cast<U64>(size - 30));
    bytes.erase(bytes.begin() + image.starts[0] + size - 30, bytes.begin() + image.starts[1]);
    const Outcome o = read_image(name, bytes);
    EXPECT_TRUE(refused(o)) << o.err;
    EXPECT_LT(o.points, POINTS);
  }
}

// A lowered layer count leaves layers the count no longer declares: the declared layers do not fill
// the file, which is as damaged as a cut one, also when only the first layers are asked for.
TEST_F(DamagedStx, LayersThatDoNotFillTheFileAreRefused)
{
  StxImage image(las);
  StratumHeader first(&image.header, 0x10, "first");
  std::memcpy(image.header.system_identifier, "changed by a layer", 19);
  image.add(first, [](Stratum&, ByteStreamOut&) {});
  StratumReplaceClassificationRaw second(&image.header, 0, "second");
  image.add(second, [this](Stratum& layer, ByteStreamOut& out) { raw_classes(name, layer, out); });
  StratumHeader third(&image.header, 0x10, "third");
  image.add(third, [](Stratum&, ByteStreamOut&) {});
  const std::vector<U8> good = image.bytes();
  const std::string stx = folder.file("cloud.stx");
  const long long size = static_cast<long long>(good.size());
  // Changing the count does not change the length, so `size` holds for every case. For two
  // declared layers the end is starts[2], where the third begins.
  const auto end_at = [&](U32 layers, I64 end) {
    return "ERROR: " + std::to_string(layers) + " layers of '" + stx + "' end at byte " + std::to_string(end) + " of " +
           std::to_string(size) + "\n";
  };

  struct Case
  {
    U32 declared;         // the layer count stored in the file
    I32 asked;            // the layers the reader loads
    std::string message;  // empty: the file reads
  };
  // Asking for one layer of three is fine, but one of two declared still fails, so the check
  // covers more than the layers asked for. With four declared, loading them all fails while
  // reading the fourth, whereas asking for three reports just that the fourth has no valid size.
  const Case cases[] = {
      {3, INT_MAX, ""},
      {3, 1, ""},
      {2, INT_MAX, end_at(2, image.starts[2])},
      {1, INT_MAX, end_at(1, image.starts[1])},
      {0, INT_MAX, "WARNING: STX file with 0 layers\n" + end_at(0, image.starts[0])},
      {2, 1, end_at(2, image.starts[2])},
      {4, INT_MAX,
       "ERROR: reading layer size\nERROR: unknown layer of type 0 fields 0 compression 0\nERROR: loading Stratum 4 of "
       "4\n"},
      {4, 3, "ERROR: layer 4 of 4 of '" + stx + "' has no valid size\n"},
  };
  for (const Case& c : cases)
  {
    std::vector<U8> bytes = good;
    patch_u32(bytes, stx_layout::NUM_LAYERS_OFFSET, c.declared);
    // Written here and not through read_image, which has no argument for the number of layers
    // asked for.
    write_bytes(stx, bytes);
    testing::internal::CaptureStderr();
    const Layered read = read_layered(name, c.asked);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string what = std::to_string(c.declared) + " declared, " + std::to_string(c.asked) + " asked";
    EXPECT_EQ(err, c.message) << what;
    EXPECT_EQ(read.loaded, c.message.empty()) << what;
    // The check comes before the first point, so a refused file delivers none.
    EXPECT_EQ(read.points.size(), c.message.empty() ? POINTS : 0u) << what;
  }
}
