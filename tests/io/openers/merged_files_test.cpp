// Files read as one, merged or as a main file with a neighbour: attributes kept under their own names
// or the files refused, coordinate systems that differ refused and missing ones warned about, fields a
// file lacks read as zero or no data, and criteria that need their fields in every file. Each case runs
// through both readers, which hold the files to the same rules.
#include "tests/io/openers/merged_files_support.hpp"

TEST(MergedFiles, AttributesAreKeptUnderTheirNamesOrTheFilesAreRefused)
{
  const std::vector<Attribute> amp_wid_arr = {
      {LASattribute::U16_TYPE, "amp"}, {LASattribute::F32_TYPE, "wid"}, {LASattribute::U8_TYPE, "arr"}};
  const std::vector<Attribute> height_flag_more = {
      {LASattribute::F32_TYPE, "height"}, {LASattribute::U8_TYPE, "flag"}, {LASattribute::U16_TYPE, "more"}};
  const std::vector<Attribute> amp_wid = {{LASattribute::U16_TYPE, "amp"}, {LASattribute::F32_TYPE, "wid"}};
  const std::vector<Attribute> signed_amp = {
      {LASattribute::I16_TYPE, "amp"}, {LASattribute::F32_TYPE, "wid"}, {LASattribute::U8_TYPE, "arr"}};
  struct Case
  {
    const char* what;
    FileSetup first, second;
    std::string message;  // 'A' and 'B' stand for the names of the two files
  };
  const Case cases[] = {
      {"the same attributes", {amp_wid_arr}, {amp_wid_arr}, ""},
      {"records of one size, other attributes",
       {amp_wid_arr},
       {height_flag_more},
       "ERROR: attribute 'height' of 'B' is not an attribute of 'A'. the files are not merged\n"},
      {"fewer attributes later", {amp_wid_arr}, {amp_wid}, "WARNING: files have different point sizes: 35 vs 34\n"},
      {"more attributes later",
       {amp_wid},
       {amp_wid_arr},
       "ERROR: attribute 'arr' of 'B' is not an attribute of 'A'. the files are not merged\n"},
      {"no attributes later", {amp_wid_arr}, {}, "WARNING: files have different point sizes: 35 vs 28\n"},
      {"attributes only later",
       {},
       {amp_wid_arr},
       "ERROR: attribute 'amp' of 'B' is not an attribute of 'A'. the files are not merged\n"},
      {"an attribute of another type",
       {amp_wid_arr},
       {signed_amp},
       "ERROR: attribute 'amp' of 'B' is not an attribute of 'A'. the files are not merged\n"},
      {"bytes without descriptor on attributes",
       {amp_wid_arr},
       {{}, 7},
       "ERROR: 7 extra bytes of 'B' have no place in the points of 'A'. the files are not merged\n"},
      {"bytes without descriptor beyond the record",
       {{}, 2},
       {{}, 7},
       "ERROR: 7 extra bytes of 'B' have no place in the points of 'A'. the files are not merged\n"},
      {"bytes without descriptor on such bytes",
       {amp_wid, 3},
       {amp_wid, 1},
       "WARNING: files have different point sizes: 37 vs 35\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    expect_as_one(c.first, c.second, c.message);
  }
}

TEST(MergedFiles, CoordinateSystemsThatDifferAreRefusedAndMissingOnesWarnedAbout)
{
  using namespace wkt_texts;
  // GeoTIFF keys of a projected system, with or without a linear units key and a vertical system; of
  // LAS 1.4 points beside files that give their system as text
  auto keys = [](U16 epsg, U16 units, U16 vertical = 0, U8 type = 1) {
    FileSetup setup;
    setup.epsg = epsg;
    setup.units = units;
    setup.vertical = vertical;
    setup.type = type;
    return setup;
  };
  // LAS 1.4 files that give their system as well-known text in an extended record
  auto text = [](const std::string& wkt) {
    FileSetup setup;
    setup.type = 6;
    setup.wkt = wkt;
    return setup;
  };
  // LAS 1.4 files whose text is their system beside keys of another; without the bit, the keys are
  auto text_over_keys = [](const std::string& wkt, U16 epsg, bool bit = true) {
    FileSetup setup;
    setup.type = 6;
    setup.wkt = wkt;
    setup.wkt_bit = bit;
    setup.epsg = epsg;
    return setup;
  };
  const std::string text_taken =
      "WARNING: the GeoTIFF keys of 'A' say EPSG 32610 in meter, its well-known text 'NAD83 / California zone 3 "
      "(ftUS)'. the text is the coordinate system of a LAS 1.4 file and is taken\n";
  const std::string keys_taken =
      "WARNING: the GeoTIFF keys of 'A' say EPSG 32610 in meter, its well-known text 'NAD83 / California zone 3 "
      "(ftUS)'. the keys are the coordinate system of a LAS 1.4 file without bit 4 of its global encoding and are "
      "taken\n";
  const std::string utm10 = "PROJCS[\"WGS 84 / UTM zone 10N\",AUTHORITY[\"EPSG\",\"32610\"]]";
  const std::string utm11 = "PROJCS[\"WGS 84 / UTM zone 11N\",AUTHORITY[\"EPSG\",\"32611\"]]";
  const std::string utm10_navd88 = compound(utm_north(10), navd88_wkt1());
  // systems without a code are named by the names their texts give them, and where the names are alike, by
  // what tells them apart
  const std::string user_defined_differ =
      "ERROR: coordinate system 'custom' with central meridian -117 of 'B' differs from 'custom' with central "
      "meridian -123 of 'A'. the files are not merged\n";
  auto elevations_in = [](U16 units) {
    FileSetup setup;
    setup.epsg = 2227;
    setup.vertical_units = units;
    return setup;
  };
  const std::string vertical_datums_differ =
      "ERROR: coordinate system 'WGS 84 / UTM zone 10N' with vertical system 'EGM2008 height' of 'B' differs from "
      "'WGS 84 / UTM zone 10N' with vertical system 'NAVD88 height' of 'A'. the files are not merged\n";
  struct Case
  {
    const char* what;
    FileSetup first, second;
    std::string message;  // 'A' and 'B' stand for the names of the two files
  };
  const Case cases[] = {
      {"one system", keys(32610, 0), keys(32610, 0), ""},
      {"no system", keys(0, 0), keys(0, 0), ""},
      {"units given once", keys(32610, 9001), keys(32610, 0), ""},
      {"another zone", keys(32610, 0), keys(32611, 0),
       "ERROR: coordinate system EPSG 32611 of 'B' differs from EPSG 32610 of 'A'. the files are not merged\n"},
      {"a state plane in feet", keys(32610, 0), keys(2225, 0),
       "ERROR: coordinate system EPSG 2225 of 'B' differs from EPSG 32610 of 'A'. the files are not merged\n"},
      {"other units", keys(32610, 9001), keys(32610, 9002),
       "ERROR: coordinate system EPSG 32610 with linear units 9002 of 'B' differs from EPSG 32610 with linear units "
       "9001 of 'A'. the files are not merged\n"},
      {"none later", keys(32610, 0), keys(0, 0), "WARNING: 'B' has no coordinate system while 'A' is in EPSG 32610\n"},
      {"none first", keys(0, 0), keys(32610, 0), "WARNING: 'A' has no coordinate system while 'B' is in EPSG 32610\n"},
      {"one text", text(utm10), text(utm10), ""},
      {"another text", text(utm10), text(utm11),
       "ERROR: coordinate system EPSG 32611 of 'B' differs from EPSG 32610 of 'A'. the files are not merged\n"},
      {"no text later", text(utm10), text(""), "WARNING: 'B' has no coordinate system while 'A' is in EPSG 32610\n"},
      // compound systems are compared by their horizontal and their vertical part
      {"compound text of another zone", text(utm10_navd88), text(compound(utm_north(11), navd88_wkt1())),
       "ERROR: coordinate system EPSG 32611 with vertical system 5703 of 'B' differs from EPSG 32610 with vertical "
       "system 5703 of 'A'. the files are not merged\n"},
      {"user-defined text of another meridian", text(tm_wkt1("custom", -123, 0)), text(tm_wkt1("custom", -117, 0)),
       user_defined_differ},
      {"user-defined WKT2 of another meridian", text(tm_wkt2("custom", -123, 0)), text(tm_wkt2("custom", -117, 0)),
       user_defined_differ},
      {"user-defined text of one meridian", text(tm_wkt1("one", -123, 0)), text(tm_wkt1("another", -123, 0)), ""},
      {"keys beside compound text", keys(32610, 0, 0, 6), text(utm10_navd88),
       "WARNING: 'A' has no vertical system while 'B' is in EPSG 32610 with vertical system 5703\n"},
      {"compound text beside keys", text(utm10_navd88), keys(32610, 0, 0, 6),
       "WARNING: 'B' has no vertical system while 'A' is in EPSG 32610 with vertical system 5703\n"},
      {"keys with the vertical system beside compound text", keys(32610, 0, 5703, 6), text(utm10_navd88), ""},
      {"state plane keys beside compound text", keys(2903, 9003, 0, 6),
       text(compound(
           tm_wkt1("NAD83(HARN) / New Mexico Central (ftUS)", -106, 2903, "UNIT[\"US survey foot\",0.304800609601219]"),
           navd88_wkt1())),
       "WARNING: 'A' has no vertical system while 'B' is in EPSG 2903 with vertical system 5703\n"},
      {"another vertical system", keys(32610, 0, 5703), keys(32610, 0, 5702),
       "ERROR: coordinate system EPSG 32610 with vertical system 5702 of 'B' differs from EPSG 32610 with vertical "
       "system 5703 of 'A'. the files are not merged\n"},
      // texts without a code are compared by their datums, method, parameters and units, whatever their
      // dialect: NAD83(HARN) beside NAD83 and NAVD88 beside EGM2008 are refused, one system in WKT1, WKT2
      // and ESRI text is merged
      {"ESRI text of another datum", text(wkt_oracle::epsg2258_wkt_esri()), text(wkt_oracle::epsg2903_wkt_esri()),
       "ERROR: coordinate system 'NAD_1983_HARN_StatePlane_New_Mexico_Central_FIPS_3002_Feet' of 'B' differs from "
       "'NAD_1983_StatePlane_New_Mexico_Central_FIPS_3002_Feet' of 'A'. the files are not merged\n"},
      {"WKT1 of another vertical datum", text(without_codes(wkt_oracle::epsg32610_5703_wkt1())),
       text(without_codes(wkt_oracle::epsg32610_3855_wkt1())), vertical_datums_differ},
      {"WKT2 of another vertical datum", text(without_codes(wkt_oracle::epsg32610_5703_wkt2())),
       text(without_codes(wkt_oracle::epsg32610_3855_wkt2())), vertical_datums_differ},
      {"one vertical datum in WKT1 and WKT2", text(without_codes(wkt_oracle::epsg32610_5703_wkt1())),
       text(without_codes(wkt_oracle::epsg32610_5703_wkt2())), ""},
      {"user-defined WKT1 beside WKT2", text(wkt_oracle::user_tm_wkt1()), text(wkt_oracle::user_tm_wkt2()), ""},
      {"user-defined ESRI text beside WKT1", text(wkt_oracle::user_tm_wkt_esri()), text(wkt_oracle::user_tm_wkt1()),
       ""},
      {"text with a code beside ESRI text of its system", text(wkt_oracle::epsg2258_wkt1()),
       text(wkt_oracle::epsg2258_wkt_esri()), ""},
      // the units each file is read in: its linear units key, else those of its code
      {"metres beside the feet of the code", keys(2227, 0), keys(2227, 9001),
       "ERROR: coordinate system EPSG 2227 with linear units 9001 of 'B' differs from EPSG 2227 of 'A'. the files are "
       "not merged\n"},
      {"the feet of the code given", keys(2227, 0), keys(2227, 9003), ""},
      // systems that read alike are told apart by what differs
      {"elevations in other feet", elevations_in(9002), elevations_in(9003),
       "ERROR: coordinate system EPSG 2227 with elevations in US survey feet of 'B' differs from EPSG 2227 with "
       "elevations in feet of 'A'. the files are not merged\n"},
      {"text in other feet", text(tm_wkt1("custom", -123, 0, "UNIT[\"US survey foot\",0.3048006096012192]")),
       text(tm_wkt1("custom", -123, 0, "UNIT[\"foot\",0.3048]")),
       "ERROR: coordinate system 'custom' in feet of 'B' differs from 'custom' in US survey feet of 'A'. the files "
       "are not merged\n"},
      {"text of another scale factor", text(tm_wkt1("custom", -123, 0)),
       text(replaced(tm_wkt1("custom", -123, 0), "0.9996", "0.9999")),
       "ERROR: coordinate system 'custom' with scale factor 0.9999 of 'B' differs from 'custom' with scale factor "
       "0.9996 of 'A'. the files are not merged\n"},
      {"metres of the code beside feet", keys(32610, 0), keys(32610, 9002),
       "ERROR: coordinate system EPSG 32610 with linear units 9002 of 'B' differs from EPSG 32610 of 'A'. the files "
       "are not merged\n"},
      {"US survey feet beside the metres of the code", keys(32104, 0), keys(32104, 9003),
       "ERROR: coordinate system EPSG 32104 with linear units 9003 of 'B' differs from EPSG 32104 of 'A'. the files "
       "are not merged\n"},
      // ESRI compound text, its horizontal and its vertical system
      {"ESRI compound text of another vertical datum", text(wkt_oracle::epsg32610_5703_wkt_esri()),
       text(wkt_oracle::epsg32610_3855_wkt_esri()),
       "ERROR: coordinate system 'WGS_1984_UTM_Zone_10N' with vertical system 'EGM2008_Geoid' of 'B' differs from "
       "'WGS_1984_UTM_Zone_10N' with vertical system 'NAVD_1988' of 'A'. the files are not merged\n"},
      {"ESRI text beside ESRI compound text", text(wkt_oracle::epsg32610_wkt_esri()),
       text(wkt_oracle::epsg32610_5703_wkt_esri()),
       "WARNING: 'A' has no vertical system while 'B' is in 'WGS_1984_UTM_Zone_10N' with vertical system "
       "'NAVD_1988'\n"},
      {"ESRI compound text beside WKT1", text(wkt_oracle::epsg32610_5703_wkt_esri()),
       text(without_codes(wkt_oracle::epsg32610_5703_wkt1())), ""},
      // a LAS 1.4 file whose text is its system, whatever its keys say, which a WARNING names
      {"text of the file beside its other keys", text_over_keys(wkt_oracle::epsg2227_6360_wkt1(), 32610),
       text(wkt_oracle::epsg2227_6360_wkt1()), text_taken},
      {"keys of a file whose text is its system", text_over_keys(wkt_oracle::epsg2227_6360_wkt1(), 32610),
       keys(32610, 0, 0, 6),
       text_taken +
           "ERROR: coordinate system EPSG 32610 of 'B' differs from EPSG 2227 with vertical system 6360 of 'A'. the "
           "files are not merged\n"},
      // without the bit its keys are its system, whole: the vertical system of the text is not theirs
      {"keys of the file beside its other text", text_over_keys(wkt_oracle::epsg2227_6360_wkt1(), 32610, false),
       keys(32610, 0, 5703, 6),
       keys_taken + "WARNING: 'A' has no vertical system while 'B' is in EPSG 32610 with vertical system 5703\n"},
      {"the text of a file whose keys are its system", text_over_keys(wkt_oracle::epsg2227_6360_wkt1(), 32610, false),
       text(wkt_oracle::epsg2227_6360_wkt1()),
       keys_taken +
           "ERROR: coordinate system EPSG 2227 with vertical system 6360 of 'B' differs from EPSG 32610 of 'A'. the "
           "files are not merged\n"},
      {"keys and text that agree", text_over_keys(utm10, 32610, false), keys(32610, 0, 0, 6), ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    expect_as_one(c.first, c.second, c.message);
  }
}

// A field a file lacks reads as 0, or as the no-data value its attribute declares, whatever the file
// before it gave that field: both readers read the points of the third file (after a second file that
// has the field) with the values of a file that has none.
TEST(MergedFiles, FieldsAFileLacksReadAsZeroOrTheNoDataValueWhateverTheFileBefore)
{
  const std::vector<Attribute> declared = {{LASattribute::U16_TYPE, "amp", true, 65535.0},
                                           {LASattribute::F32_TYPE, "wid", true, -1.5},
                                           {LASattribute::I8_TYPE, "off", true, -7.0},
                                           {LASattribute::U8_TYPE, "arr"}};
  auto typed = [](U8 type) {
    FileSetup setup;
    setup.type = type;
    return setup;
  };
  FileSetup with_attributes;
  with_attributes.attributes = declared;
  // the values of the fields a case looks at, as one list
  enum Field
  {
    GPS_TIME,
    COLOURS,
    NEAR_INFRARED,
    ATTRIBUTES
  };
  auto values = [](const LASpoint& p, Field field) -> std::vector<F64> {
    switch (field)
    {
    case GPS_TIME: return {p.gps_time};
    case COLOURS: return {F64(p.rgb[0]), F64(p.rgb[1]), F64(p.rgb[2])};
    case NEAR_INFRARED: return {F64(p.rgb[3])};
    default:
      return {p.get_attribute_as_float(0), p.get_attribute_as_float(1), p.get_attribute_as_float(2),
              p.get_attribute_as_float(3)};
    }
  };
  struct Case
  {
    const char* what;
    FileSetup first, second, third;
    Field field;
    std::vector<F64> lacking;  // the values of the field in the third file's points
  };
  const Case cases[] = {
      {"GPS time", typed(1), typed(1), typed(0), GPS_TIME, {0.0}},
      {"colours", typed(3), typed(3), typed(1), COLOURS, {0.0, 0.0, 0.0}},
      {"near infrared", typed(8), typed(8), typed(7), NEAR_INFRARED, {0.0}},
      {"colours beside near infrared", typed(8), typed(8), typed(6), COLOURS, {0.0, 0.0, 0.0}},
      {"attributes", with_attributes, with_attributes, FileSetup(), ATTRIBUTES, {65535.0, -1.5, -7.0, 0.0}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    for (bool buffered : {false, true})
    {
      SCOPED_TRACE(reader_name(buffered));
      ScratchDirectory dir("merged-files-");
      const std::string names[3] = {dir.file("a.las"), dir.file("b.las"), dir.file("c.las")};
      write_file(names[0], c.first, 1);
      write_file(names[1], c.second, 2);
      write_file(names[2], c.third, 3);
      std::unique_ptr<LASreader> reader;
      testing::internal::CaptureStderr();
      if (buffered)
      {
        std::unique_ptr<LASreaderBuffered> main(new LASreaderBuffered());
        main->set_buffer_size(1000000.0f);
        EXPECT_TRUE(main->set_file_name(names[0].c_str()));
        EXPECT_TRUE(main->add_neighbor_file_name(names[1].c_str()));
        EXPECT_TRUE(main->add_neighbor_file_name(names[2].c_str()));
        EXPECT_TRUE(main->open());
        reader = std::move(main);
      }
      else
      {
        std::unique_ptr<LASreaderMerged> merged(new LASreaderMerged());
        for (const std::string& name : names) EXPECT_TRUE(merged->add_file_name(name.c_str()));
        EXPECT_TRUE(merged->open());
        reader = std::move(merged);
      }
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(err.find("ERROR"), std::string::npos) << err;
      // 40 points of each file in file order; the second file's last point has values of its own
      std::vector<std::vector<F64>> read;
      while (reader->read_point()) read.push_back(values(reader->point, c.field));
      EXPECT_FALSE(reader->has_error());
      ASSERT_EQ(read.size(), 120u);
      EXPECT_NE(read[79], c.lacking);
      for (size_t i = 80; i < read.size(); i++) EXPECT_EQ(read[i], c.lacking) << "point " << i;
    }
  }
}

// A file of no points gives no point whose fields could be lost: both readers take it beside files of
// another point type, and say nothing of its type.
TEST(MergedFiles, AFileOfNoPointsIsTakenWhateverItsPointType)
{
  FileSetup empty;
  empty.type = 6;
  empty.count = 0;
  FileSetup type1;
  expect_as_one(type1, empty, "");
}

// A criterion needs its field and its attribute in the points of every file read as one: a later file of
// a point type without GPS time, or without an attribute of the first, refuses it; one whose points
// have them lets it through. Both readers hold their files to this, through the one check of the reader.
TEST(MergedFiles, CriteriaNeedTheirFieldsInEveryFileWithPoints)
{
  const std::vector<Attribute> amp_wid_arr = {
      {LASattribute::U16_TYPE, "amp"}, {LASattribute::F32_TYPE, "wid"}, {LASattribute::U8_TYPE, "arr"}};
  const std::vector<Attribute> amp_wid = {{LASattribute::U16_TYPE, "amp"}, {LASattribute::F32_TYPE, "wid"}};
  FileSetup first;
  first.attributes = amp_wid_arr;
  FileSetup second;
  second.attributes = amp_wid;
  second.type = 0;
  struct Case
  {
    const char* options;
    std::string refusal;  // empty: taken
  };
  const Case cases[] = {
      {"-keep_attribute_above 1 0", ""},
      {"-keep_attribute_above 2 0",
       "ERROR: '-keep_attribute_above' needs attribute 2, but the points have 2 attributes\n"},
      {"-keep_gps_time 0 10", "ERROR: '-keep_gps_time' needs GPS time, which point type 0 does not have\n"},
      {"-keep_intensity 0 10", ""},
  };
  for (bool buffered : {false, true})
  {
    SCOPED_TRACE(reader_name(buffered));
    ScratchDirectory dir("merged-files-");
    const std::string a = dir.file("a.las"), b = dir.file("b.las");
    write_file(a, first, 1);
    write_file(b, second, 2);
    for (const Case& c : cases)
    {
      SCOPED_TRACE(c.options);
      std::unique_ptr<LASreader> reader;
      testing::internal::CaptureStderr();
      if (buffered)
      {
        std::unique_ptr<LASreaderBuffered> main(new LASreaderBuffered());
        main->set_buffer_size(1000000.0f);
        EXPECT_TRUE(main->set_file_name(a.c_str()) && main->add_neighbor_file_name(b.c_str()) && main->open());
        reader = std::move(main);
      }
      else
      {
        std::unique_ptr<LASreaderMerged> merged(new LASreaderMerged());
        EXPECT_TRUE(merged->add_file_name(a.c_str()) && merged->add_file_name(b.c_str()) && merged->open());
        reader = std::move(merged);
      }
      static_cast<void>(testing::internal::GetCapturedStderr());
      ASSERT_EQ(reader->source_fields().size(), 2u);
      LASfilter filter;
      std::string text = c.options;
      ASSERT_TRUE(filter.parse(&text[0]));
      reader->set_filter(&filter);
      testing::internal::CaptureStderr();
      EXPECT_EQ(reader->prepare_filter_and_transform(), c.refusal.empty());
      EXPECT_EQ(testing::internal::GetCapturedStderr(), c.refusal);
      reader->set_filter(nullptr);
    }
  }
}
