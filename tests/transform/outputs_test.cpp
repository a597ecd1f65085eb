// Every transform operation on every point type, written once raw and once compressed: the compressed
// file decodes to the records of the raw one, and a LAS 1.4 point leaves each operation holding in its
// legacy and extended fields what its record holds.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/point14_record.hpp"
#include "io/LASreaderLAS.hpp"
#include "io/LASwriterLAS.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "tests/support/point_cloud_generator.hpp"
#include "tests/support/scratch_directory.hpp"
#include "transform/LAStransform.hpp"
#include "transform/LAStransformOp.hpp"

namespace {

const U32 POINTS = 500;
const I32 CHUNK_SIZE = 50;

// The option text of every row of the three option tables: its usage example, or for a row without
// one the option with arguments of 3 (a class, a return, a channel and a bin size alike; 1 for a flag).
std::vector<std::string> every_operation()
{
  std::vector<std::string> texts;
  for (const TransformOptionTable& table :
       {coordinate_transform_options(), value_transform_options(), flag_transform_options()})
  {
    for (size_t i = 0; i < table.count; i++)
    {
      const TransformOption& row = table.rows[i];
      std::string text = row.word;
      if (row.usage && std::strncmp(row.usage, row.word, std::strlen(row.word)) == 0)
        text = row.usage;
      else
        for (U32 a = 0; a < row.argument_count; a++) text += row.kinds[a] == TransformArg::Flag ? " 1" : " 3";
      texts.push_back(text);
    }
  }
  return texts;
}

// The fields of a point up to its GPS time as a LAS 1.4 record gives them back: the point written
// into a record and read from it again.
std::vector<U8> as_its_record_gives(const LASpoint& point)
{
  const U8* bytes = reinterpret_cast<const U8*>(&point);
  std::vector<U8> settled(bytes, bytes + offsetof(LASpoint, gps_time) + 8);
  U8 record[30];
  point14_to_record(bytes, record);
  point14_from_record(record, settled.data());
  return settled;
}

std::vector<U8> fields_of(const LASpoint& point)
{
  const U8* bytes = reinterpret_cast<const U8*>(&point);
  return std::vector<U8>(bytes, bytes + offsetof(LASpoint, gps_time) + 8);
}

std::vector<U8> record_of(const LASpoint& point)
{
  std::vector<U8> record(point.record_size);
  point.copy_to(record.data());
  return record;
}

class TransformedOutputs : public testing::TestWithParam<int>
{};

TEST_P(TransformedOutputs, EveryOperationWritesTheSameRecordsRawAndCompressed)
{
  const U8 point_type = static_cast<U8>(GetParam());
  ScratchDirectory scratch("transformed_outputs_");
  GeneratorOptions options;
  options.point_type = point_type;
  options.point_count = POINTS;
  options.seed = 11 + point_type;
  const std::vector<GeneratedPoint> points = generate_point_cloud(options);
  LASheader header;
  ASSERT_TRUE(fill_header(&header, options, points));
  const std::string las_name = scratch.file("out.las");
  const std::string pcz_name = scratch.file("out.pcz");
  const U32 compressor = point_type >= 6 ? 3 : 2;

  for (const std::string& operation : every_operation())
  {
    SCOPED_TRACE(operation);
    LAStransform transform;
    std::vector<char> text(operation.begin(), operation.end());
    text.push_back('\0');
    ASSERT_TRUE(transform.parse(text.data()));

    LASpoint point;
    ASSERT_TRUE(init_point(&point, &header));
    LASwriterLAS las;
    LASwriterLAS pcz;
    ASSERT_TRUE(las.open(las_name.c_str(), &header));
    ASSERT_TRUE(pcz.open(pcz_name.c_str(), &header, compressor, 0, CHUNK_SIZE));
    U32 unsettled = 0;
    for (const GeneratedPoint& source : points)
    {
      fill_point(&point, source);
      const bool settled = point_type >= 6 && fields_of(point) == as_its_record_gives(point);
      transform.transform(&point);
      if (settled && fields_of(point) != as_its_record_gives(point)) unsettled++;
      ASSERT_TRUE(las.write_point(&point));
      ASSERT_TRUE(pcz.write_point(&point));
    }
    EXPECT_EQ(unsettled, 0u) << "points whose legacy and extended fields disagree";
    ASSERT_GT(las.close(), 0);
    ASSERT_GT(pcz.close(), 0);

    LASreaderLAS las_in;
    LASreaderLAS pcz_in;
    ASSERT_TRUE(las_in.open(las_name.c_str()));
    ASSERT_TRUE(pcz_in.open(pcz_name.c_str()));
    U32 differing = 0;
    for (U32 i = 0; i < points.size(); i++)
    {
      ASSERT_TRUE(las_in.read_point());
      ASSERT_TRUE(pcz_in.read_point()) << "point " << i;
      if (record_of(las_in.point) != record_of(pcz_in.point)) differing++;
    }
    EXPECT_FALSE(pcz_in.read_point());
    EXPECT_FALSE(pcz_in.has_error());
    EXPECT_EQ(differing, 0u) << "points that decode to other records";
    las_in.close();
    pcz_in.close();
  }
}

INSTANTIATE_TEST_SUITE_P(PointTypes, TransformedOutputs, testing::Range(0, 11));

}  // namespace
