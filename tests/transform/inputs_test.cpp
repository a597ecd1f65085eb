// What a transform asks of an input before its points are read (the fields and attributes of its
// points, their grid, the label of their GPS time) and what it says of them at their end.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/LASfilter.hpp"
#include "pointlib/LASattributer.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "transform/LAStransform.hpp"

namespace {

// the minimum record length of each point type 0 to 10
const U16 RECORD_LENGTHS[] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};

// A header, a point read under it and a transform, as a reader holds them before the points of an
// input are read.
struct Input
{
  LASheader header;
  LASpoint point;
  LAStransform transform;

  // a LAS 1.`version_minor` header and a point of `point_type` with the attributes of `attributer`,
  // and the transform of `options`; false when one of them is refused
  bool open(U8 point_type, U8 version_minor, const char* options, const LASattributer* attributer = nullptr)
  {
    header.version_minor = version_minor;
    header.point_data_format = point_type;
    header.point_data_record_length =
        static_cast<U16>(RECORD_LENGTHS[point_type] + (attributer ? attributer->get_attributes_size() : 0));
    std::string text = options;
    return point.init(&header, point_type, header.point_data_record_length, attributer) && transform.parse(&text[0]);
  }
};

}  // namespace

TEST(TransformInput, RefusesFieldsAndAttributesThePointsDoNotHave)
{
  struct Case
  {
    const char* options;
    U8 point_type;
    const char* message;  // empty when the input is taken
  };
  const Case cases[] = {
      {"-copy_NIR_into_intensity", 7,
       "ERROR: '-copy_NIR_into_intensity' needs NIR, which point type 7 does not have\n"},
      {"-copy_NIR_into_intensity", 8, ""},
      {"-copy_R_into_intensity", 1, "ERROR: '-copy_R_into_intensity' needs RGB, which point type 1 does not have\n"},
      {"-copy_RGB_into_intensity", 1,
       "ERROR: '-copy_RGB_into_intensity' needs RGB, which point type 1 does not have\n"},
      {"-set_RGB 1 2 3", 1, "ERROR: '-set_RGB' needs RGB, which point type 1 does not have\n"},
      {"-scale_rgb_up", 0, "ERROR: '-scale_RGB_up' needs RGB, which point type 0 does not have\n"},
      {"-set_RGB 1 2 3", 3, ""},
      {"-copy_G_into_NIR", 5, "ERROR: '-copy_G_into_NIR' needs NIR, which point type 5 does not have\n"},
      {"-copy_scanner_channel_into_point_source", 5,
       "ERROR: '-copy_scanner_channel_into_point_source' needs a scanner channel, which point type 5 does not have\n"},
      {"-set_scanner_channel 2", 0,
       "ERROR: '-set_scanner_channel' needs a scanner channel, which point type 0 does not have\n"},
      {"-copy_scanner_channel_into_point_source", 6, ""},
      {"-set_extended_overlap_flag 1", 3,
       "ERROR: '-set_overlap_flag' needs an overlap flag, which point type 3 does not have\n"},
      {"-translate_gps_time 1", 2, "ERROR: '-translate_gps_time' needs GPS time, which point type 2 does not have\n"},
      {"-adjusted_to_week", 0, "ERROR: '-adjusted_to_week' needs GPS time, which point type 0 does not have\n"},
      {"-week_to_adjusted 1653", 1, ""},
      {"-flip_waveform_direction", 3,
       "ERROR: '-flip_waveform_direction' needs wave packets, which point type 3 does not have\n"},
      {"-flip_waveform_direction", 9, ""},
      {"-set_extended_return_number 9", 5,
       "ERROR: '-set_extended_return_number' needs extended returns, which point type 5 does not have\n"},
      {"-set_extended_number_of_returns 12", 6, ""},
      // the first operation the points cannot serve is named; the ones before it are taken
      {"-translate_x 1 -set_RGB 1 2 3 -copy_NIR_into_intensity", 3,
       "ERROR: '-copy_NIR_into_intensity' needs NIR, which point type 3 does not have\n"},
      // the points of these cases have two attributes
      {"-copy_attribute_into_z 1", 1, ""},
      {"-copy_attribute_into_z 2", 1,
       "ERROR: '-copy_attribute_into_z' needs attribute 2, but the points have 2 attributes\n"},
      {"-copy_attribute_into_user_data -1", 1,
       "ERROR: '-copy_attribute_into_user_data' needs attribute -1, but the points have 2 attributes\n"},
      // operations on fields every point type holds take every input
      {"-set_intensity 3 -set_withheld_flag 1 -set_user_data 2 -set_classification 40", 0, ""},
  };
  LASattributer attributer;
  ASSERT_EQ(attributer.add_attribute(LASattribute(LASattribute::U8_TYPE, "echo")), 0);
  ASSERT_EQ(attributer.add_attribute(LASattribute(LASattribute::I16_TYPE, "width")), 1);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.options) + " on point type " + std::to_string(c.point_type));
    Input input;
    ASSERT_TRUE(input.open(c.point_type, 4, c.options, &attributer));
    testing::internal::CaptureStderr();
    const bool taken = input.transform.prepare_input(input.header, input.point);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(taken, c.message[0] == '\0');
  }
  // points without attributes have none to give
  Input input;
  ASSERT_TRUE(input.open(1, 2, "-copy_attribute_into_z 0"));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(input.transform.prepare_input(input.header, input.point));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: '-copy_attribute_into_z' needs attribute 0, but the points have 0 attributes\n");
}

TEST(TransformInput, FieldsReadAreNeededInEverySourceAndFieldsSetWhereTheOperationChangesThePoints)
{
  // the delivered points have the field, the second source does not: an operation that reads the field
  // would read made-up values there; one that only sets it loses the value where it changes the
  // source's points in their own layout (as a merged file's), not where it changes them in the
  // delivered layout (as a neighbour's buffer points)
  struct Case
  {
    const char* options;
    U8 delivered;
    U8 source;
    const char* field;  // as the error line names it
    bool reads;
  };
  const Case cases[] = {
      {"-copy_RGB_into_intensity", 3, 1, "RGB", true},
      {"-copy_G_into_intensity", 3, 1, "RGB", true},
      {"-scale_RGB 2 2 2", 3, 1, "RGB", true},
      {"-scale_RGB_up", 3, 1, "RGB", true},
      {"-switch_R_B", 3, 1, "RGB", true},
      {"-set_RGB 1 2 3", 3, 1, "RGB", false},
      {"-set_RGB_of_class 2 1 2 3", 3, 1, "RGB", false},
      {"-copy_R_into_NIR", 8, 1, "RGB", true},
      {"-copy_B_into_NIR", 8, 7, "NIR", false},
      {"-copy_NIR_into_intensity", 8, 7, "NIR", true},
      {"-translate_gps_time 1", 1, 0, "GPS time", true},
      {"-adjusted_to_week", 1, 0, "GPS time", true},
      {"-week_to_adjusted 1653", 1, 0, "GPS time", true},
      {"-set_gps_time 5", 1, 0, "GPS time", false},
      {"-copy_scanner_channel_into_point_source", 6, 1, "a scanner channel", true},
      {"-merge_scanner_channel_into_point_source", 6, 1, "a scanner channel", true},
      {"-set_scanner_channel 2", 6, 1, "a scanner channel", false},
      {"-copy_user_data_into_scanner_channel", 6, 1, "a scanner channel", false},
      {"-split_scanner_channel_from_point_source", 6, 1, "a scanner channel", false},
      {"-set_overlap_flag 1", 6, 1, "an overlap flag", false},
      {"-flip_waveform_direction", 4, 1, "wave packets", true},
      {"-set_extended_return_number 9", 6, 1, "extended returns", false},
      {"-set_extended_number_of_returns 12", 6, 1, "extended returns", false},
  };
  for (const Case& c : cases)
  {
    for (const bool own_layout : {true, false})
    {
      SCOPED_TRACE(std::string(c.options) + (own_layout ? " on a merged file" : " on a neighbour"));
      Input input;
      ASSERT_TRUE(input.open(c.delivered, 4, c.options));
      LASpoint lacking;
      ASSERT_TRUE(lacking.init(nullptr, c.source, RECORD_LENGTHS[c.source]));
      std::vector<SourceFields> sources = {fields_of_points(input.point, c.delivered),
                                           fields_of_points(lacking, c.source)};
      if (!own_layout) sources[1].settable = sources[0].settable;
      const std::string option = std::string(c.options).substr(0, std::string(c.options).find(' '));
      const std::string message = c.reads || own_layout
                                      ? "ERROR: '" + option + "' needs " + c.field + ", which point type " +
                                            std::to_string(c.source) + " does not have\n"
                                      : "";
      testing::internal::CaptureStderr();
      const bool taken = input.transform.prepare_input(input.header, input.point, sources);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), message);
      EXPECT_EQ(taken, message.empty());
    }
  }
  // an attribute the delivered points have and a source does not give is never taken
  LASattributer attributer;
  ASSERT_EQ(attributer.add_attribute(LASattribute(LASattribute::U8_TYPE, "echo")), 0);
  Input input;
  ASSERT_TRUE(input.open(1, 2, "-copy_attribute_into_z 0", &attributer));
  std::vector<SourceFields> sources = {fields_of_points(input.point, 1), fields_of_points(input.point, 1)};
  sources[1].attribute_count = 0;
  sources[1].attributes.assign(1, false);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(input.transform.prepare_input(input.header, input.point, sources));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: '-copy_attribute_into_z' needs attribute 0, but the points have 0 attributes\n");
}

TEST(TransformInput, LabelsTheGpsTimeTheOperationsLeave)
{
  struct Case
  {
    const char* options;
    U8 version_minor;
    U16 encoding_before;
    U16 encoding_after;
  };
  const Case cases[] = {
      {"-adjusted_to_week", 2, 1, 0},
      {"-adjusted_to_week", 4, 17, 16},
      {"-week_to_adjusted 1653", 2, 0, 1},
      {"-week_to_adjusted 1653", 4, 16, 17},
      // the last conversion says what the points hold
      {"-adjusted_to_week -week_to_adjusted 1653", 3, 0, 1},
      {"-week_to_adjusted 1653 -adjusted_to_week", 3, 1, 0},
      // other operations on GPS time leave the label, and so does a header without the bit (LAS 1.0, 1.1)
      {"-translate_gps_time 3", 2, 1, 1},
      {"-week_to_adjusted 1653", 1, 0, 0},
      {"-adjusted_to_week", 0, 1, 1},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.options) + " in LAS 1." + std::to_string(c.version_minor));
    Input input;
    ASSERT_TRUE(input.open(1, c.version_minor, c.options));
    input.header.global_encoding = c.encoding_before;
    EXPECT_TRUE(input.transform.prepare_input(input.header, input.point));
    input.transform.label_header(&input.header);
    EXPECT_EQ(input.header.global_encoding, c.encoding_after);
  }
  // where a filter chooses the points converted, they hold both kinds of time: the label stays
  Input input;
  ASSERT_TRUE(input.open(1, 2, "-adjusted_to_week"));
  input.header.global_encoding = 1;
  input.transform.setFilter(new LASfilter());
  input.transform.label_header(&input.header);
  EXPECT_EQ(input.header.global_encoding, 1);
}

TEST(TransformInput, SwitchesExchangeTheCoordinatesOnTheGridOfTheOtherAxis)
{
  struct Case
  {
    const char* options;
    F64 offsets[3];
    F64 z_scale;
    F64 before[3];
    F64 after[3];
    const char* message;  // empty when the exchanged coordinates fit
  };
  const Case cases[] = {
      {"-switch_x_y", {500000, 4100000, 0}, 0.01, {500102.36, 4100056.83, 12.5}, {4100056.83, 500102.36, 12.5}, ""},
      {"-switch_x_z", {500000, 4100000, 0}, 0.01, {500102.36, 4100056.83, 12.5}, {12.5, 4100056.83, 500102.36}, ""},
      {"-switch_y_z", {500000, 4100000, 100}, 0.01, {500102.36, 4100056.83, 112.5}, {500102.36, 112.5, 4100056.83}, ""},
      // a grid that cannot hold the other axis's coordinate fails as any transform beyond the grid
      {"-switch_y_z",
       {500000, 4100000, 0},
       0.001,
       {500102.36, 4100056.83, 12.5},
       {500102.36, 12.5, 2147483.647},
       "ERROR: transformed z coordinate 4100056.83 does not fit into 32 bits with scale factor 0.001 and offset 0. use "
       "'-rescale' or '-reoffset' to make room for it\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.options);
    Input input;
    ASSERT_TRUE(input.open(0, 2, c.options));
    LASheader& header = input.header;
    LASpoint& point = input.point;
    header.x_offset = c.offsets[0];
    header.y_offset = c.offsets[1];
    header.z_offset = c.offsets[2];
    header.z_scale_factor = c.z_scale;
    point.set_x(c.before[0]);
    point.set_y(c.before[1]);
    point.set_z(c.before[2]);
    ASSERT_TRUE(input.transform.prepare_input(header, point));
    testing::internal::CaptureStderr();
    EXPECT_EQ(input.transform.transform(&point), c.message[0] == '\0');
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(point.get_x(), header.get_x(header.get_X(c.after[0])));
    EXPECT_EQ(point.get_y(), header.get_y(header.get_Y(c.after[1])));
    EXPECT_EQ(point.get_z(), header.get_z(header.get_Z(c.after[2])));
  }

  // on one grid the stored integers are exchanged, whether the input was looked at or not
  for (const bool prepared : {true, false})
  {
    Input input;
    ASSERT_TRUE(input.open(0, 2, "-switch_x_y -switch_y_z"));
    input.header.x_offset = input.header.y_offset = input.header.z_offset = 400000;
    LASpoint& point = input.point;
    point.X = 2147483647;
    point.Y = -2147483647 - 1;
    point.Z = 12345;
    if (prepared)
    {
      ASSERT_TRUE(input.transform.prepare_input(input.header, point));
    }
    EXPECT_TRUE(input.transform.transform(&point));
    EXPECT_EQ(point.X, -2147483647 - 1);
    EXPECT_EQ(point.Y, 12345);
    EXPECT_EQ(point.Z, 2147483647);
  }
}

TEST(TransformInput, ScanAngleRanksAreHeldToNinetyDegreesAndCountedOncePerInput)
{
  Input input;
  ASSERT_TRUE(input.open(1, 2, "-scale_scan_angle 2 -translate_scan_angle 0.4"));
  LASpoint& point = input.point;
  LAStransform& transform = input.transform;
  const I8 ranks[] = {90, -90, 45, -46, 12, 0};
  const I8 held[] = {90, -90, 90, -90, 24, 0};
  testing::internal::CaptureStderr();
  // a first input, the same read again, and a second input: the count is said once per input
  for (const bool again : {false, true, false})
  {
    transform.reset();
    if (again) transform.repeat_pass();
    for (size_t i = 0; i < sizeof(ranks); i++)
    {
      point.scan_angle_rank = ranks[i];
      EXPECT_TRUE(transform.transform(&point));
      EXPECT_EQ(point.scan_angle_rank, held[i]) << int(ranks[i]);
    }
    transform.end_of_points();
    transform.end_of_points();
  }
  const std::string once =
      "WARNING: '-scale_scan_angle' gave 3 scan angle ranks beyond -90 to 90 degrees. they were held at -90 or 90\n";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), once + once);
}

TEST(TransformInput, MergedScannerChannelBeyondSixteenBitsFailsThePoint)
{
  Input input;
  ASSERT_TRUE(input.open(6, 4, "-merge_scanner_channel_into_point_source"));
  LASpoint& point = input.point;
  LAStransform& transform = input.transform;
  ASSERT_TRUE(transform.prepare_input(input.header, point));
  struct Case
  {
    U16 point_source;
    U8 channel;
    U16 merged;  // the point source ID the point holds afterwards
    bool fits;
  };
  const Case cases[] = {{16383, 3, 65535, true}, {20000, 1, 20000, false}, {16384, 0, 16384, false}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.point_source);
    point.point_source_ID = c.point_source;
    point.extended_scanner_channel = c.channel;
    testing::internal::CaptureStderr();
    EXPECT_EQ(transform.transform(&point), c.fits);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(point.point_source_ID, c.merged);
    EXPECT_EQ(transform.has_error(), !c.fits);
    const std::string refusal = "ERROR: '-merge_scanner_channel_into_point_source' turns point source ID " +
                                std::to_string(c.point_source) + " into " +
                                std::to_string(c.point_source * 4 + c.channel) + ", which 16 bits cannot hold\n";
    EXPECT_EQ(message, c.fits ? "" : refusal);
    transform.reset();
  }
}

// A bin that the 16 bits of the point source ID cannot hold is held at 0 or 65535, never wrapped, and
// the count of the points held is said once at the end of each input.
TEST(TransformInput, BinsBeyondSixteenBitsAreHeldAndCountedOncePerInput)
{
  struct Case
  {
    const char* options;
    U8 point_type;
    std::vector<I32> values;  // stored Z, or scan angle ranks
    std::vector<U16> sources;
    const char* warning;
  };
  const Case cases[] = {
      {"-bin_Z_into_point_source 1",
       1,
       {-5, 0, 65535, 70000, 200, -1999999},
       {0, 0, 65535, 65535, 200, 0},
       "WARNING: '-bin_Z_into_point_source' gave 3 bins beyond 0 to 65535. they were held at 0 or 65535\n"},
      {"-bin_Z_into_point_source 200", 1, {-199, 199, 13107000, 13107199}, {0, 0, 65535, 65535}, ""},
      {"-bin_abs_scan_angle_into_point_source 0.001",
       1,
       {90, -30, 65, 0},
       {65535, 30000, 65000, 0},
       "WARNING: '-bin_abs_scan_angle_into_point_source' gave 1 bins beyond 0 to 65535. they were held at 0 or "
       "65535\n"},
      {"-bin_abs_scan_angle_into_point_source 2", 1, {90, -31}, {45, 15}, ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.options);
    Input input;
    ASSERT_TRUE(input.open(c.point_type, 2, c.options));
    const bool by_z = std::string(c.options).find("_Z_") != std::string::npos;
    testing::internal::CaptureStderr();
    // an input, and a second one: the count is said once for each
    for (int pass = 0; pass < 2; pass++)
    {
      input.transform.reset();
      for (size_t i = 0; i < c.values.size(); i++)
      {
        if (by_z)
          input.point.Z = c.values[i];
        else
          input.point.scan_angle_rank = static_cast<I8>(c.values[i]);
        EXPECT_TRUE(input.transform.transform(&input.point));
        EXPECT_EQ(input.point.point_source_ID, c.sources[i]) << c.values[i];
      }
      input.transform.end_of_points();
      input.transform.end_of_points();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(c.warning) + c.warning);
  }
}
