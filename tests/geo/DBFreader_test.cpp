/*
 * Opens small dBASE tables written into a scratch folder and checks the field list that DBFreader
 * takes from their headers. One test compares names and lengths with what ogrinfo reports for the
 * same file; the other drives a single reader through good, damaged, absent and misnamed inputs.
 * Both hand the reader the path of a .shp file, from which it finds the table beside it.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "geo/DBFreader.hpp"
#include "tests/io/formats/side_format_support.hpp"
#include "tests/support/dbf_table.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

TEST(DbfReader, FieldStructureMatchesOgrinfo)
{
  ScratchDirectory dir("dbf_ogr_");
  const std::vector<DbfFieldSpec> fields = {
      {"NAME", 'C', 20}, {"HEIGHT", 'N', 8}, {"CLASS", 'N', 3}, {"LONGFIELDNAM", 'C', 5}};
  write_text(dir.file("table.dbf"), dbf_table(fields));
  DBFreader reader;
  ASSERT_TRUE(reader.open(dir.file("table.shp").c_str()));
  ASSERT_EQ(reader.fields().size(), 4u);
  // The sum of the field lengths, 20 + 8 + 3 + 5, without the deletion flag byte that precedes
  // each dBASE record.
  EXPECT_EQ(reader.get_record_length(), 36);
  EXPECT_EQ(reader.fields()[3].name, "LONGFIELDN");  // ten characters at most

  const int code =
      run_oracle({"ogrinfo", "-ro", "-so", "-al", dir.file("table.dbf")}, dir.file("ogr.out"), dir.file("ogr.err"));
  ASSERT_EQ(code, 0) << "ogrinfo (Debian package gdal-bin) is needed: " << read_text(dir.file("ogr.err"));
  // ogrinfo lists each field as "NAME: Type (width.precision)"
  std::vector<std::pair<std::string, int>> ogr;
  std::istringstream lines(read_text(dir.file("ogr.out")));
  std::string line;
  while (std::getline(lines, line))
  {
    const size_t colon = line.find(": ");
    const size_t open = line.find(" (");
    // A field line such as "NAME: String (20.0)" has all three marks: colon is 4, open is 12, the
    // type is String, and stoi stops at the period and gives 20.
    if (colon == std::string::npos || open == std::string::npos || line.find(".", open) == std::string::npos) continue;
    const std::string type = line.substr(colon + 2, open - colon - 2);
    if (type != "String" && type != "Real" && type != "Integer" && type != "Integer64") continue;
    ogr.emplace_back(line.substr(0, colon), std::stoi(line.substr(open + 2)));
  }
  ASSERT_EQ(ogr.size(), reader.fields().size());
  for (size_t i = 0; i < ogr.size(); i++)
  {
    // ogrinfo shows the eleventh character of a name too; names here keep ten
    EXPECT_EQ(reader.fields()[i].name, ogr[i].first.substr(0, 10));
    EXPECT_EQ(reader.fields()[i].length, ogr[i].second);
  }
}

TEST(DbfReader, NamesAndDamagedTables)
{
  ScratchDirectory dir("dbf_damage_");
  write_text(dir.file("upper.DBF"), dbf_table({{"A", 'C', 4}}));
  write_text(dir.file("open.dbf"), dbf_table({{"A", 'C', 4}, {"B", 'N', 6}}, false));
  std::string short_table = dbf_table({{"A", 'C', 4}, {"B", 'N', 6}});
  // The cut falls inside the first field descriptor, since the 32 bytes of file header leave 18 of
  // its 32 bytes.
  write_text(dir.file("cut.dbf"), short_table.substr(0, 50));
  write_text(dir.file("none.dbf"), dbf_table({}));
  struct Case
  {
    std::string name;
    bool opens;
    size_t fields;
    std::string message;
  };
  // A table whose extension is in capitals is found as well, and one without fields still opens.
  const Case cases[] = {
      {dir.file("upper.shp"), true, 1, ""},
      {dir.file("open.shp"), false, 0, ""},
      {dir.file("cut.shp"), false, 0, ""},
      {dir.file("none.shp"), true, 0, ""},
      {dir.file("missing.shp"), false, 0, ""},
      {"a.b", false, 0, "ERROR: invalid file name 'a.b' for DBF file\n"},
      {"shp", false, 0, "ERROR: invalid file name 'shp' for DBF file\n"},
  };
  DBFreader reader;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    EXPECT_EQ(reader.open(c.name.c_str()), c.opens);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(reader.fields().size(), c.fields);  // every open starts clean
    EXPECT_EQ(reader.get_current_record(), c.opens ? 0 : -1);
  }
}

}  // namespace
