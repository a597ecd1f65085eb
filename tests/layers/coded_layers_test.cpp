// The coded layers at the level of their coded symbols: the payload a layer writes is decoded here
// with the coder and the models the format prescribes, so that every bit, symbol and context the
// layer codes is pinned, and the layer's own reading is checked against the same points.

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "codec/ArithmeticDecoder.hpp"
#include "codec/IntegerCompressor.hpp"
#include "layers/strata.hpp"
#include "pointlib/ByteStreamInArray.hpp"
#include "pointlib/ByteStreamOutArray.hpp"
#include "pointlib/LASheader.hpp"

namespace {

// what a test point is before (input) and after the change
struct Change
{
  U8 input_class = 1;
  U8 number_of_returns = 1;
  U8 return_number = 1;
  std::function<void(LASpoint&)> change;
};

class CodedLayer
{
public:
  CodedLayer()
  {
    header.point_data_format = 3;
    header.point_data_record_length = 34;
    header.z_scale_factor = 0.01;
  }

  // writes the points through the layer in direct mode; false when a write fails. The payload
  // (after the layer's record and specialized header) is kept.
  bool write(Stratum& layer, const std::vector<Change>& changes)
  {
    layer.header = &header;
    out.reset(new ByteStreamOutArrayLE());
    if (!layer.init_write(out.get())) return false;
    payload_start = layer.start_position + static_cast<I64>(layer.header_size) + layer.get_modification_size() +
                    layer.get_ignore_size() + layer.description_size;
    inputs.clear();
    for (const Change& c : changes)
    {
      LASpoint input;
      input.init(&header, 3, 34, &header);
      input.classification = c.input_class;
      input.number_of_returns = c.number_of_returns;
      input.return_number = c.return_number;
      inputs.push_back(input);
      StratumPoint point;
      point.init(&header, 3, 34, &header);
      static_cast<LASpoint&>(point) = input;
      point.input_point = &inputs.back();
      if (c.change) c.change(point);
      if (!layer.write(&point)) return false;
    }
    return layer.done_write(out.get());
  }

  // a decoder on the payload; the specialized header of a base form layer is 2 bytes
  ArithmeticDecoder& decoder(I64 specialized_header_size)
  {
    bytes.assign(out->getBuffer(), out->getBuffer() + out->getLength());
    in.setBuffer(bytes.data() + payload_start + specialized_header_size,
                 static_cast<I64>(bytes.size()) - payload_start - specialized_header_size);
    dec.init(&in, true);
    return dec;
  }

  LASheader header;
  std::unique_ptr<ByteStreamOutArrayLE> out;
  I64 payload_start = 0;
  std::vector<U8> bytes;
  std::deque<LASpoint> inputs;
  ByteStreamInArrayLE in;
  ArithmeticDecoder dec;
};

std::function<void(LASpoint&)> to_class(U8 c)
{
  return [c](LASpoint& p) { p.classification = c; };
}

}  // namespace

TEST(CodedLayers, ClassificationWithTwoValuesUsesBitModels)
{
  CodedLayer coded;
  StratumReplaceClassification layer(&coded.header);
  const U32 list[] = {2, 6};
  ASSERT_TRUE(layer.set_classifications(2, list, false));
  ASSERT_TRUE(coded.write(layer, {{1, 1, 1, to_class(6)}, {1, 2, 1, to_class(2)}, {1, 2, 2, to_class(6)}}));
  // context = last bit + 2 x return position (single 0, first 1, last 2)
  ArithmeticDecoder& dec = coded.decoder(2 + 1 + 2 + 1);
  ArithmeticBitModel models[8];
  EXPECT_EQ(dec.getBit(&models[0 + 2 * 0]), 1u);
  EXPECT_EQ(dec.getBit(&models[1 + 2 * 1]), 0u);
  EXPECT_EQ(dec.getBit(&models[0 + 2 * 2]), 1u);
  // a class outside the list cannot be coded
  StratumReplaceClassification refusing(&coded.header);
  ASSERT_TRUE(refusing.set_classifications(2, list, false));
  EXPECT_FALSE(coded.write(refusing, {{1, 1, 1, to_class(9)}}));
}

TEST(CodedLayers, ClassificationWithOneValueAndKeepSymbol)
{
  CodedLayer coded;
  StratumReplaceClassification layer(&coded.header);
  const U32 list[] = {2};
  ASSERT_TRUE(layer.set_classifications(1, list, true));
  ASSERT_TRUE(coded.write(layer, {{1, 1, 1, to_class(2)}, {5, 1, 1, nullptr}, {7, 1, 1, to_class(2)}}));
  ArithmeticDecoder& dec = coded.decoder(2 + 1 + 1 + 1);
  ArithmeticBitModel models[8];
  EXPECT_EQ(dec.getBit(&models[0]), 0u);
  EXPECT_EQ(dec.getBit(&models[0]), 1u);
  EXPECT_EQ(dec.getBit(&models[1]), 0u);
  // the layer itself reads the kept class back unchanged
  StratumReplaceClassification reader(&coded.header);
  ByteStreamInArrayLE in;
  in.setBuffer(coded.bytes.data() + coded.payload_start, static_cast<I64>(coded.bytes.size()) - coded.payload_start);
  ASSERT_TRUE(reader.read_specialized_header(&in));
  ASSERT_TRUE(reader.init_read(&in));
  LASpoint point;
  point.init(&coded.header, 3, 34, &coded.header);
  for (U8 input : {1, 5, 7})
  {
    point.classification = input;
    ASSERT_TRUE(reader.read(&point));
    EXPECT_EQ(point.classification, input == 5 ? 5 : 2);
  }
  // a single value without the keep symbol cannot be coded at all
  StratumReplaceClassification single(&coded.header);
  ASSERT_TRUE(single.set_classifications(1, list, false));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(coded.write(single, {}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: replace classification layer needs at least 2 symbols but has 1\n");
}

TEST(CodedLayers, ClassificationSymbolsInSixteenContextsAndIgnoredGround)
{
  CodedLayer coded;
  StratumReplaceClassification layer(&coded.header);
  const U32 list[] = {1, 2, 6};
  ASSERT_TRUE(layer.set_classifications(3, list, true));
  layer.set_ignore_class(2);
  ASSERT_TRUE(coded.write(layer, {{1, 1, 1, to_class(6)},
                                  {2, 1, 1, to_class(1)},  // ground: passed over
                                  {3, 3, 2, to_class(2)},  // intermediate return after symbol 2
                                  {4, 3, 3, nullptr}}));   // last return, kept class 4 after symbol 1
  ArithmeticDecoder& dec = coded.decoder(2 + 1 + 3 + 1);
  std::vector<ArithmeticModel> models;
  for (int i = 0; i < 16; i++)
  {
    models.emplace_back(4, false);
    models.back().init();
  }
  EXPECT_EQ(dec.getSymbol(&models[0 + 4 * 0]), 2u);
  EXPECT_EQ(dec.getSymbol(&models[2 + 4 * 3]), 1u);
  EXPECT_EQ(dec.getSymbol(&models[1 + 4 * 2]), 3u);
}

TEST(CodedLayers, UserDataRange)
{
  CodedLayer coded;
  StratumReplaceUserData layer(&coded.header);
  ASSERT_TRUE(layer.set_range(10, 12));
  auto user = [](U8 v) { return [v](LASpoint& p) { p.user_data = v; }; };
  ASSERT_TRUE(coded.write(layer, {{1, 1, 1, user(10)}, {1, 1, 1, user(11)}, {1, 1, 1, user(12)}}));
  ArithmeticDecoder& dec = coded.decoder(4);
  std::vector<ArithmeticModel> models;
  for (int i = 0; i < 3; i++)
  {
    models.emplace_back(3, false);
    models.back().init();
  }
  EXPECT_EQ(dec.getSymbol(&models[0]), 0u);
  EXPECT_EQ(dec.getSymbol(&models[0]), 1u);
  EXPECT_EQ(dec.getSymbol(&models[1]), 2u);
  StratumReplaceUserData refusing(&coded.header);
  ASSERT_TRUE(refusing.set_range(10, 12));
  EXPECT_FALSE(coded.write(refusing, {{1, 1, 1, user(13)}}));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(refusing.set_range(12, 12));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: user data range 12 to 12 needs a maximum above its minimum\n");
}

TEST(CodedLayers, ZLayerBoundsAndDifferences)
{
  CodedLayer coded;
  StratumReplaceZ z_layer(&coded.header);
  auto z_to = [](I32 z) { return [z](LASpoint& p) { p.Z = z; }; };
  ASSERT_TRUE(coded.write(z_layer, {{1, 1, 1, z_to(100)}, {1, 1, 1, z_to(250)}}));
  EXPECT_EQ(coded.header.max_z, 2.5);
  EXPECT_EQ(coded.header.min_z, 1.0);

  // a Z difference layer codes every point in context 0, whatever its return position; a move
  // beyond 2^31 wraps
  StratumDiffZ diff(&coded.header);
  ASSERT_TRUE(coded.write(diff, {{1, 1, 1, z_to(2000000000)}, {1, 3, 2, z_to(-2000000000)}, {1, 2, 2, z_to(7)}}));
  ArithmeticDecoder& dec = coded.decoder(2);
  IntegerCompressor ic(&dec, 32, 4, 8, 0);
  ic.initDecompressor();
  const I32 first = ic.decompress(0, 0);
  const I32 second = ic.decompress(first, 0);
  const I32 third = ic.decompress(second, 0);
  EXPECT_EQ(first, 2000000000);
  EXPECT_EQ(second, -2000000000);
  EXPECT_EQ(third, 7);
  // an XY layer of +1 in X: every X difference 1, every Y difference 0
  StratumDiffXY xy(&coded.header);
  ASSERT_TRUE(coded.write(xy, {{1, 1, 1, [](LASpoint& p) { p.X += 1; }}, {1, 2, 1, [](LASpoint& p) { p.X += 1; }}}));
  ArithmeticDecoder& xy_dec = coded.decoder(2);
  IntegerCompressor xy_ic(&xy_dec, 32, 8, 8, 0);
  xy_ic.initDecompressor();
  EXPECT_EQ(xy_ic.decompress(0, 0), 1);
  EXPECT_EQ(xy_ic.decompress(0, 4), 0);
  EXPECT_EQ(xy_ic.decompress(0, 1), 1);
  EXPECT_EQ(xy_ic.decompress(0, 5), 0);
  // no point: the bounds stay
  coded.header.max_x = 77.0;
  StratumDiffXYZ none(&coded.header);
  ASSERT_TRUE(coded.write(none, {}));
  EXPECT_EQ(coded.header.max_x, 77.0);
}

TEST(CodedLayers, ColourSymbols)
{
  CodedLayer coded;
  StratumAddRGB layer(&coded.header);
  auto colour = [](U16 r, U16 g, U16 b) {
    return [r, g, b](LASpoint& p) {
      p.rgb[0] = r;
      p.rgb[1] = g;
      p.rgb[2] = b;
    };
  };
  ASSERT_TRUE(coded.write(layer, {{1, 1, 1, colour(0x1111, 0x1111, 0x2222)},
                                  {1, 1, 1, colour(0x1111, 0x1111, 0x2222)},
                                  {1, 1, 1, colour(0x1213, 0x1213, 0x1213)},
                                  {1, 1, 1, colour(0x1213, 0x1213, 0x1213)}}));
  ArithmeticDecoder& dec = coded.decoder(4);
  ArithmeticModel used(128, false), d0(256, false), d1(256, false), d2(256, false), d3(256, false), d4(256, false),
      d5(256, false);
  for (ArithmeticModel* m : {&used, &d0, &d1, &d2, &d3, &d4, &d5}) m->init();
  // first point: all six byte bits and "not grey"
  EXPECT_EQ(dec.getSymbol(&used), 127u);
  for (ArithmeticModel* m : {&d0, &d1, &d2, &d4, &d3, &d5}) dec.getSymbol(m);
  // unchanged, not grey: only bit 6
  EXPECT_EQ(dec.getSymbol(&used), 64u);
  // grey after a non-grey point: sym and the red differences only
  EXPECT_EQ(dec.getSymbol(&used), 0x3Fu);
  EXPECT_EQ(dec.getSymbol(&d0), 0x02u);
  EXPECT_EQ(dec.getSymbol(&d1), 0x01u);
  // unchanged grey: sym 0
  EXPECT_EQ(dec.getSymbol(&used), 0u);

  // one upper byte: a decoded 200 is the colour 51200
  StratumAddRGB upper(&coded.header);
  ASSERT_TRUE(upper.set_zero_bytes(true, false));
  EXPECT_FALSE(upper.set_zero_bytes(true, true));
  ASSERT_TRUE(upper.set_zero_bytes(true, false));
  ASSERT_TRUE(coded.write(upper, {{1, 1, 1, colour(51200, 51200, 51200)}}));
  StratumAddRGB reader(&coded.header);
  coded.decoder(4);  // takes the bytes written
  ByteStreamInArrayLE in;
  in.setBuffer(coded.bytes.data() + coded.payload_start, static_cast<I64>(coded.bytes.size()) - coded.payload_start);
  ASSERT_TRUE(reader.read_specialized_header(&in));
  EXPECT_EQ(reader.uses_both_bytes, 0);
  EXPECT_EQ(reader.uses_lower_byte, 0);
  ASSERT_TRUE(reader.init_read(&in));
  LASpoint point;
  point.init(&coded.header, 1, 28, &coded.header);
  const U32 size = point.record_size;
  ASSERT_TRUE(reader.update_point(&coded.header, &point));
  EXPECT_EQ(point.has_rgb, 1);
  EXPECT_EQ(point.record_size, size + 6);
  ASSERT_TRUE(reader.read(&point));
  EXPECT_EQ(point.rgb[0], 51200);
  EXPECT_EQ(point.rgb[2], 51200);
}
