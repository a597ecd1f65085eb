// Extra-bytes attributes of a LAS file whose descriptors store a scale of 0 and set no option bits,
// as other writers commonly leave them: the attribute criteria and the operations that copy an
// attribute see the stored values.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "filter/LASfilter.hpp"
#include "io/LASreaderLAS.hpp"
#include "io/LASwriterLAS.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "tests/support/command_line.hpp"
#include "tests/support/fixed_text.hpp"
#include "tests/support/scratch_directory.hpp"
#include "transform/LAStransform.hpp"

namespace {

// the stored values of the four attributes of one point, in descriptor order
struct Stored
{
  U8 u8;
  I16 i16;
  U32 u32;
  F64 f64;
};

const Stored STORED[] = {
    {0, -300, 99, -1.5},       {100, -1, 100, 0.0},     {150, 0, 150, 2.25},
    {200, 250, 200, 247000.5}, {201, 32767, 201, 1e10}, {255, -32768, 4000000000u, -1e10},
};
const size_t STORED_COUNT = sizeof(STORED) / sizeof(STORED[0]);
const U16 ATTRIBUTE_BYTES = 1 + 2 + 4 + 8;

// a descriptor as such writers leave it: data type and name, every other byte 0
LASattribute bare_descriptor(U8 data_type, const char* name)
{
  LASattribute attribute;
  attribute.data_type = data_type;
  put_fixed_text(attribute.name, name);
  return attribute;
}

// Writes the points of STORED as a LAS file of point type 0 with the four attributes U8, I16, U32
// and F64 in its extra bytes.
void write_attribute_file(const std::string& name)
{
  LASheader header;
  header.point_data_format = 0;
  header.point_data_record_length = 20 + ATTRIBUTE_BYTES;
  header.x_scale_factor = header.y_scale_factor = header.z_scale_factor = 0.01;
  const U8 data_types[] = {1, 4, 5, 10};
  const char* const names[] = {"echo", "height", "count", "time"};
  for (int i = 0; i < 4; i++) ASSERT_EQ(header.add_attribute(bare_descriptor(data_types[i], names[i])), i);
  header.update_extra_bytes_vlr();
  LASpoint point;
  ASSERT_TRUE(point.init(&header, header.point_data_format, header.point_data_record_length, &header));
  LASwriterLAS writer;
  ASSERT_TRUE(writer.open(name.c_str(), &header));
  for (const Stored& s : STORED)
  {
    std::memcpy(point.extra_bytes, &s.u8, 1);
    std::memcpy(point.extra_bytes + 1, &s.i16, 2);
    std::memcpy(point.extra_bytes + 3, &s.u32, 4);
    std::memcpy(point.extra_bytes + 7, &s.f64, 8);
    ASSERT_TRUE(writer.write_point(&point));
  }
  EXPECT_GT(writer.close(), 0);
}

// The file of STORED written once per test; each read sets up a filter or a transform from options.
class AttributeValues : public testing::Test
{
protected:
  void SetUp() override { write_attribute_file(name); }

  // reads the file with the filter or transform of the options and shows each delivered point
  template <class Options>
  void read_with(const std::vector<std::string>& words, const std::function<void(const LASpoint&)>& seen)
  {
    Options options;
    Arguments arguments(words);
    ASSERT_TRUE(options.parse(arguments.argc(), arguments.argv()));
    LASreaderLAS reader;
    ASSERT_TRUE(reader.open(name.c_str()));
    ASSERT_EQ(reader.header.attribute_count, 4);
    set_options(&reader, &options);
    while (reader.read_point()) seen(reader.point);
    reader.close();
  }

  ScratchDirectory dir{"attribute_values_"};
  const std::string name = dir.file("bare.las");

private:
  static void set_options(LASreader* reader, LASfilter* filter) { reader->set_filter(filter); }
  static void set_options(LASreader* reader, LAStransform* transform) { reader->set_transform(transform); }
};

}  // namespace

TEST_F(AttributeValues, CriteriaCompareTheStoredValuesWhenNoOptionBitIsSet)
{
  struct Case
  {
    std::vector<std::string> options;
    std::vector<int> kept;  // indices into STORED
  };
  const Case cases[] = {
      {{"-keep_attribute_between", "0", "100", "200"}, {1, 2, 3}},
      {{"-keep_attribute_between", "2", "100", "200"}, {1, 2, 3}},
      {{"-keep_attribute_above", "1", "0"}, {3, 4}},
      {{"-keep_attribute_below", "1", "0"}, {0, 1, 5}},
      {{"-keep_attribute_above", "2", "247000"}, {5}},
      {{"-drop_attribute_between", "2", "150", "4000000000"}, {0, 1}},
      {{"-drop_attribute_above", "3", "247000"}, {0, 1, 2, 5}},
      {{"-drop_attribute_below", "3", "0"}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.options[0] + " " + c.options[1]);
    std::vector<int> kept;
    read_with<LASfilter>(c.options, [&](const LASpoint& point) {
      // the U8 value tells which point of STORED this is
      for (size_t i = 0; i < STORED_COUNT; i++)
        if (STORED[i].u8 == point.extra_bytes[0]) kept.push_back(static_cast<int>(i));
    });
    EXPECT_EQ(kept, c.kept);
  }
}

TEST_F(AttributeValues, CopiesTakeTheStoredValuesWhenNoOptionBitIsSet)
{
  struct Case
  {
    std::vector<std::string> options;
    F64 (*expected)(const Stored&);
    F64 (*result)(const LASpoint&);
  };
  const Case cases[] = {
      {{"-copy_attribute_into_z", "0"},
       [](const Stored& s) { return F64(s.u8); },
       [](const LASpoint& p) { return p.get_z(); }},
      {{"-copy_attribute_into_z", "1"},
       [](const Stored& s) { return F64(s.i16); },
       [](const LASpoint& p) { return p.get_z(); }},
      {{"-copy_attribute_into_user_data", "0"},
       [](const Stored& s) { return F64(s.u8); },
       [](const LASpoint& p) { return F64(p.user_data); }},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.options[0] + " " + c.options[1]);
    size_t k = 0;
    read_with<LAStransform>(c.options, [&](const LASpoint& point) {
      ASSERT_LT(k, STORED_COUNT);
      EXPECT_DOUBLE_EQ(c.result(point), c.expected(STORED[k])) << "point " << k;
      k++;
    });
    EXPECT_EQ(k, STORED_COUNT);
  }
}
