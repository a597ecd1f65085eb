/*
 * Checks how typed descriptors of extra bytes are built, listed and applied to point data. The
 * first tests work on a single descriptor: its byte size, its constructor and its setters. The
 * next ones put descriptors into a list that derives each start from the sizes before it, and then
 * remove, replace and look up entries. The last ones place known little-endian bytes in a point or
 * a plain buffer and read them back as floating-point values, with scale and offset applied only
 * when the descriptor's option bits ask for it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "pointlib/LASattributer.hpp"
#include "pointlib/LASpoint.hpp"

namespace {

// Data type 0 has no element size of its own; its size is taken from options, so here options
// holds a byte count and not flag bits.
LASattribute raw_bytes_attribute(U8 size)
{
  LASattribute attribute;
  attribute.data_type = 0;
  attribute.options = size;
  std::strcpy(attribute.name, "raw");
  return attribute;
}

}  // namespace

// Types 1 to 10 are single values, 11 to 20 pairs and 21 to 30 triples of the same ten element
// types. Type 13 is thus a pair of type 3, 2 * 2 = 4 bytes, and type 30 a triple of type 10, 3 * 8
// = 24. Options counts only for type 0, and numbers above 30 give size 0.
TEST(LASattribute, SizeFollowsTheDataType)
{
  struct Case
  {
    U8 data_type;
    U8 options;
    I32 size;
  };
  const Case cases[] = {
      {0, 0, 0}, {0, 3, 3}, {1, 0, 1},  {2, 0, 1},  {3, 0, 2},   {4, 0, 2},  {5, 0, 4},   {6, 0, 4},  {7, 0, 8},
      {8, 0, 8}, {9, 0, 4}, {10, 0, 8}, {13, 0, 4}, {20, 0, 16}, {21, 0, 3}, {30, 0, 24}, {31, 0, 0}, {255, 0, 0},
  };
  for (const Case& c : cases)
  {
    // The cast makes a failure show the type as a number; a U8 would be streamed as a character.
    SCOPED_TRACE(int(c.data_type));
    LASattribute attribute;
    attribute.data_type = c.data_type;
    attribute.options = c.options;
    EXPECT_EQ(attribute.get_size(), c.size);
  }
}

// The constructor folds the element type and the dimension into one number: the zero-based
// U16_TYPE gives 3 for a single value, and the second dimension adds 10, hence 13.
TEST(LASattribute, ConstructionSetsTypeScalesAndTexts)
{
  const LASattribute attribute(LASattribute::U16_TYPE, "a name that is longer than thirty-two bytes",
                               "height above ground", 2);
  EXPECT_EQ(attribute.data_type, 13);
  EXPECT_EQ(attribute.options, 0);
  EXPECT_EQ(attribute.get_size(), 4);
  EXPECT_EQ(attribute.get_dim(), 2);
  // The name fills all 32 bytes and leaves no room for a terminator, so it has to be compared by
  // length; a string comparison would run on into the next field.
  EXPECT_EQ(std::memcmp(attribute.name, "a name that is longer than thirt", 32), 0);
  EXPECT_STREQ(attribute.description, "height above ground");
  for (int i = 0; i < 3; i++)
  {
    EXPECT_EQ(attribute.scale[i], 1.0);
    EXPECT_EQ(attribute.offset[i], 0.0);
    EXPECT_EQ(attribute.no_data[i].u64, 0u);
  }
  // Or-ing the bytes together gives 0 only if each of them is 0.
  EXPECT_EQ(attribute.reserved[0] | attribute.reserved[1] | attribute.unused[0], 0);
}

TEST(LASattribute, ConstructionRefusesInvalidDeclarations)
{
  struct Case
  {
    U32 type;
    const char* name;
    U32 dim;
  };
  // Each row breaks one rule while its other arguments stay valid: the type must lie in 0 to 9,
  // the dimension in 1 to 3, and the name must not be null.
  const Case cases[] = {{10, "beyond F64", 1}, {0, "no values", 0}, {0, "four values", 4}, {0, nullptr, 1}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name ? c.name : "no name");
    EXPECT_THROW(LASattribute(c.type, c.name, nullptr, c.dim), std::invalid_argument);
  }
}

// A setter converts its F64 argument to the widest type of the attribute's kind, unsigned, signed
// or floating, and raises the matching option bit. The tests therefore read the union member of
// that kind.
TEST(LASattribute, SettersStoreTypedValuesAndTheirOptionBits)
{
  LASattribute unsigned_attribute(LASattribute::U32_TYPE, "count");
  unsigned_attribute.set_no_data(4294967295.0);
  // An unsigned attribute cannot hold -5, so the stored minimum is clamped to 0 instead of
  // wrapping to a huge number.
  unsigned_attribute.set_min(-5.0);
  EXPECT_EQ(unsigned_attribute.no_data[0].u64, 4294967295u);
  EXPECT_EQ(unsigned_attribute.min[0].u64, 0u);
  // Comparing the whole option byte also proves that no other bit was raised.
  EXPECT_EQ(unsigned_attribute.options, LASattribute::OPTION_NO_DATA | LASattribute::OPTION_MIN);

  LASattribute signed_attribute(LASattribute::I16_TYPE, "angle", nullptr, 3);
  signed_attribute.set_max(-7.0, 2);
  signed_attribute.set_scale(0.006, 1);
  signed_attribute.set_offset(-3.0);
  signed_attribute.set_scale(9.0, 3);  // no fourth value: ignored
  EXPECT_EQ(signed_attribute.max[2].i64, -7);
  EXPECT_EQ(signed_attribute.scale[1], 0.006);
  // Setting the scale of element 1 leaves element 2 at its default of 1.0, although one option bit
  // covers all the elements.
  EXPECT_EQ(signed_attribute.scale[2], 1.0);
  EXPECT_EQ(signed_attribute.offset[0], -3.0);
  EXPECT_EQ(signed_attribute.options,
            LASattribute::OPTION_MAX | LASattribute::OPTION_SCALE | LASattribute::OPTION_OFFSET);
  EXPECT_TRUE(signed_attribute.has_scale());
  EXPECT_FALSE(signed_attribute.has_no_data());

  LASattribute float_attribute(LASattribute::F32_TYPE, "reflectance");
  float_attribute.set_no_data(-0.25);
  // An F32 attribute keeps its no-data value as F64, and -0.25 is exact in both, so plain equality
  // works.
  EXPECT_EQ(float_attribute.no_data[0].f64, -0.25);
}

// Each start is the sum of the sizes before it: 0, then 0 + 4 = 4, then 4 + 3 = 7, and the total
// is 7 + 8 = 15. No alignment padding is inserted, so the F64 begins at byte 7.
TEST(LASattributer, AddPlacesAttributesBackToBack)
{
  LASattributer attributer;
  // A descriptor of size 0 is refused with -1 and leaves the list as it was; the next accepted one
  // still gets index 0.
  EXPECT_EQ(attributer.add_attribute(raw_bytes_attribute(0)), -1);
  EXPECT_EQ(attributer.attribute_count, 0);
  EXPECT_EQ(attributer.add_attribute(LASattribute(LASattribute::U16_TYPE, "pair", nullptr, 2)), 0);
  EXPECT_EQ(attributer.add_attribute(raw_bytes_attribute(3)), 1);
  EXPECT_EQ(attributer.add_attribute(LASattribute(LASattribute::F64_TYPE, "height")), 2);
  EXPECT_EQ(attributer.attribute_count, 3);
  const I32 starts[] = {0, 4, 7};
  const I32 sizes[] = {4, 3, 8};
  for (I32 i = 0; i < 3; i++)
  {
    EXPECT_EQ(attributer.get_attribute_start(i), starts[i]);
    EXPECT_EQ(attributer.get_attribute_size(i), sizes[i]);
  }
  EXPECT_EQ(attributer.get_attributes_size(), 15);
  // These are the nearest indexes on either side of the valid range 0 to 2.
  for (I32 outside : {-1, 3})
  {
    EXPECT_EQ(attributer.get_attribute_start(outside), -1);
    EXPECT_EQ(attributer.get_attribute_size(outside), -1);
  }
}

// Before the removal the starts are 0, 1 and 3. Without the leading U8 the I16 moves to 0 and the
// F32 to 2, so indexes and starts obtained earlier no longer hold.
TEST(LASattributer, RemoveMovesTheLaterAttributesUp)
{
  LASattributer attributer;
  attributer.add_attribute(LASattribute(LASattribute::U8_TYPE, "one"));
  attributer.add_attribute(LASattribute(LASattribute::I16_TYPE, "two"));
  attributer.add_attribute(LASattribute(LASattribute::F32_TYPE, "four"));
  EXPECT_FALSE(attributer.remove_attribute(3));
  EXPECT_FALSE(attributer.remove_attribute(-1));
  ASSERT_TRUE(attributer.remove_attribute(0));
  ASSERT_EQ(attributer.attribute_count, 2);
  EXPECT_STREQ(attributer.attributes[0].name, "two");
  EXPECT_EQ(attributer.get_attribute_start(0), 0);
  EXPECT_EQ(attributer.get_attribute_start(1), 2);
  EXPECT_EQ(attributer.get_attribute_size(1), 4);
  // Going from the back keeps index 0 valid for the second call.
  ASSERT_TRUE(attributer.remove_attribute(1));
  ASSERT_TRUE(attributer.remove_attribute(0));
  EXPECT_EQ(attributer.attribute_count, 0);
  EXPECT_TRUE(attributer.attributes.empty());
}

// One descriptor takes 192 bytes and the record's length field has 16 bits: 341 * 192 = 65472
// still fits into 65535, while 342 * 192 = 65664 does not.
TEST(LASattributer, RefusesMoreDescriptorsThanTheRecordLengthHolds)
{
  LASattributer attributer;
  const LASattribute attribute(LASattribute::U8_TYPE, "flag");
  for (int i = 0; i < 341; i++) ASSERT_EQ(attributer.add_attribute(attribute), i);
  EXPECT_EQ(attributer.add_attribute(attribute), -1);
  EXPECT_EQ(attributer.attribute_count, 341);

  const std::vector<LASattribute> many(342, attribute);
  LASattributer other;
  // Taking over a whole array obeys the same limit as adding one by one, and a refused call takes
  // over nothing, not even the first 341.
  EXPECT_FALSE(other.init_attributes(342, many.data()));
  EXPECT_EQ(other.attribute_count, 0);
  EXPECT_TRUE(other.init_attributes(341, many.data()));
  // Each attribute is one byte wide, so the last one starts at byte 340.
  EXPECT_EQ(other.get_attribute_start(340), 340);
}

TEST(LASattributer, InitCopiesDescriptorsAndComputesStarts)
{
  std::vector<LASattribute> record = {LASattribute(LASattribute::I32_TYPE, "a"), raw_bytes_attribute(5),
                                      LASattribute(LASattribute::U8_TYPE, "c", nullptr, 3)};
  LASattributer attributer;
  // This entry must be gone after the call below, which replaces the list instead of extending it.
  attributer.add_attribute(LASattribute(LASattribute::F64_TYPE, "old"));
  ASSERT_TRUE(attributer.init_attributes(3, record.data()));
  // Changing the source after the call shows that the list holds copies and does not refer to the
  // caller's array.
  record[0].name[0] = 'z';
  EXPECT_EQ(attributer.attribute_count, 3);
  EXPECT_STREQ(attributer.attributes[0].name, "a");
  // The I32 takes 4 bytes and the raw bytes 5, so the third attribute starts at 9.
  EXPECT_EQ(attributer.get_attribute_start(2), 9);
  EXPECT_EQ(attributer.get_attribute_size(2), 3);
  EXPECT_EQ(attributer.get_attribute_index("raw"), 1);
  EXPECT_EQ(attributer.get_attribute_index("old"), -1);
}

// Duplicate names are allowed in the list, and a lookup returns the first match. A prefix does not
// match, nor does a 33-character name whose first 32 characters equal a stored one.
TEST(LASattributer, FindsAttributesByTheirWholeName)
{
  LASattributer attributer;
  attributer.add_attribute(LASattribute(LASattribute::U8_TYPE, "LAS 1.4 classification"));
  // Exactly 32 characters, so the stored name has no terminator and the lookup must stop at the
  // end of the field.
  attributer.add_attribute(LASattribute(LASattribute::U8_TYPE, "0123456789abcdef0123456789ABCDEF"));
  attributer.add_attribute(LASattribute(LASattribute::U8_TYPE, "LAS 1.4 classification"));
  EXPECT_EQ(attributer.get_attribute_index("LAS 1.4 classification"), 0);
  EXPECT_EQ(attributer.get_attribute_index("LAS 1.4"), -1);
  EXPECT_EQ(attributer.get_attribute_index("0123456789abcdef0123456789ABCDEF"), 1);
  EXPECT_EQ(attributer.get_attribute_index("0123456789abcdef0123456789ABCDEF!"), -1);
  EXPECT_EQ(attributer.get_attribute_index(nullptr), -1);
}

// Each row gives the stored bytes, lowest first, and the value expected after scaling. FE FF is
// the I16 -2, and -2 * 0.1 + 5.0 = 4.8; 00 00 C0 3F is the F32 1.5, and 1.5 * 1.0 + 1.0 = 2.5.
TEST(LASattribute, PointValuesAsFloat)
{
  struct Case
  {
    const char* what;
    LASattribute attribute;
    std::vector<U8> bytes;
    F64 scale;
    F64 offset;
    F64 expected;
  };
  const Case cases[] = {
      {"I16 -2 with scale and offset", LASattribute(LASattribute::I16_TYPE, "a"), {0xFE, 0xFF}, 0.1, 5.0, 4.8},
      {"U8", LASattribute(LASattribute::U8_TYPE, "a"), {200}, 1.0, 0.0, 200.0},
      {"I8", LASattribute(LASattribute::I8_TYPE, "a"), {0x80}, 1.0, 0.0, -128.0},
      {"U16", LASattribute(LASattribute::U16_TYPE, "a"), {0xFF, 0xFF}, 1.0, 0.0, 65535.0},
      {"U32", LASattribute(LASattribute::U32_TYPE, "a"), {0, 0, 0, 0x80}, 1.0, 0.0, 2147483648.0},
      {"I32", LASattribute(LASattribute::I32_TYPE, "a"), {0xFF, 0xFF, 0xFF, 0xFF}, 2.0, 0.0, -2.0},
      {"U64 above the signed range",
       LASattribute(LASattribute::U64_TYPE, "a"),
       {0, 0, 0, 0, 0, 0, 0, 0x80},
       1.0,
       0.0,
       9223372036854775808.0},
      {"I64",
       LASattribute(LASattribute::I64_TYPE, "a"),
       {0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       1.0,
       0.0,
       -3.0},
      {"F32", LASattribute(LASattribute::F32_TYPE, "a"), {0x00, 0x00, 0xC0, 0x3F}, 1.0, 1.0, 2.5},
      {"F64", LASattribute(LASattribute::F64_TYPE, "a"), {0, 0, 0, 0, 0, 0, 0x24, 0xC0}, 1.0, 0.0, -10.0},
      {"first element of a U16 pair",
       LASattribute(LASattribute::U16_TYPE, "a", nullptr, 2),
       {7, 0, 9, 0},
       1.0,
       0.0,
       7.0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    LASattributer attributer;
    LASattribute attribute = c.attribute;
    // The setter also raises the option bit, without which the scale would be ignored on reading.
    attribute.set_scale(c.scale);
    attribute.set_offset(c.offset);
    // a leading U8 puts the value at an odd position inside the extra bytes
    ASSERT_EQ(attributer.add_attribute(LASattribute(LASattribute::U8_TYPE, "lead")), 0);
    ASSERT_EQ(attributer.add_attribute(attribute), 1);
    LASpoint point;
    const LASquantizer quantizer;
    // Point type 0 takes 20 bytes. What the record length adds to that becomes the extra bytes:
    // one for the leading U8 and the rest for the value.
    ASSERT_TRUE(point.init(&quantizer, 0, static_cast<U16>(20 + 1 + c.bytes.size()), &attributer));
    // The value starts right after the one-byte lead attribute.
    std::memcpy(point.extra_bytes + 1, c.bytes.data(), c.bytes.size());
    EXPECT_NEAR(point.get_attribute_as_float(1), c.expected, 1e-9);
  }
}

// The point has 4 extra bytes, as type 1 itself takes 28 of the 32. The U8 occupies byte 0, but
// the F64 would need bytes 1 to 8 and therefore reads as 0.
TEST(LASattribute, PointValuesOutsideTheListOrTheExtraBytesAreZero)
{
  LASattributer attributer;
  attributer.add_attribute(LASattribute(LASattribute::U8_TYPE, "fits"));
  attributer.add_attribute(LASattribute(LASattribute::F64_TYPE, "reaches past"));
  // The offset of 1.0 tells a real reading from the fallback: 41 stored gives 42, whereas an
  // attribute that cannot be read gives plain 0.0 without the offset added.
  attributer.attributes[0].set_offset(1.0);
  LASquantizer quantizer;
  LASpoint point;
  ASSERT_TRUE(point.init(&quantizer, 1, 28 + 4, &attributer));
  point.extra_bytes[0] = 41;
  EXPECT_EQ(point.get_attribute_as_float(0), 42.0);
  EXPECT_EQ(point.get_attribute_as_float(1), 0.0);
  EXPECT_EQ(point.get_attribute_as_float(2), 0.0);
  EXPECT_EQ(point.get_attribute_as_float(-1), 0.0);

  LASpoint without_attributer;
  ASSERT_TRUE(without_attributer.init(&quantizer, 1, 28 + 4, nullptr));
  EXPECT_EQ(without_attributer.get_attribute_as_float(0), 0.0);

  LASpoint without_extra_bytes;
  // The record length leaves no extra bytes, so even the one-byte attribute lies outside.
  ASSERT_TRUE(without_extra_bytes.init(&quantizer, 1, 28, &attributer));
  EXPECT_EQ(without_extra_bytes.get_attribute_as_float(0), 0.0);
}

TEST(LASattribute, ScaleAndOffsetApplyOnlyWithTheirOptionBits)
{
  // an I16 holding -2; the stored scale and offset count only when their option bit says so
  // (writers that leave the bits clear often store a scale of 0)
  struct Case
  {
    const char* what;
    U8 options;
    F64 scale, offset;
    F64 expected;
  };
  const U8 scale_bit = LASattribute::OPTION_SCALE, offset_bit = LASattribute::OPTION_OFFSET;
  // With both bits set, -2 * 0.1 + 5.0 = 4.8; with the offset bit alone, -2 + 5.0 = 3.0, where
  // using the stored scale of 0 would have given 5.0.
  const Case cases[] = {
      {"no bits, scale 0 stored", 0, 0.0, 0.0, -2.0},
      {"no bits, scale and offset stored", 0, 0.1, 5.0, -2.0},
      {"scale bit only", scale_bit, 0.1, 5.0, -0.2},
      {"offset bit only, scale 0 stored", offset_bit, 0.0, 5.0, 3.0},
      {"both bits", static_cast<U8>(scale_bit | offset_bit), 0.1, 5.0, 4.8},
      {"min and max bits only", LASattribute::OPTION_MIN | LASattribute::OPTION_MAX, 0.0, 7.0, -2.0},
  };
  const U8 bytes[2] = {0xFE, 0xFF};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    LASattribute attribute(LASattribute::I16_TYPE, "a");
    // The fields are written directly because the setters would raise the very bits that some rows
    // need clear.
    attribute.options = c.options;
    attribute.scale[0] = c.scale;
    attribute.offset[0] = c.offset;
    EXPECT_NEAR(attribute.get_value_as_float(bytes), c.expected, 1e-12);
    // the number to store for a value gives the stored integer back
    EXPECT_NEAR(attribute.unscaled(attribute.get_value_as_float(bytes)), -2.0, 1e-12);
  }
}
