// strata's comparison of an original header with the header of its modified copy: the lines it
// prints, the header change mask, the flags and the fields no layer can record.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "pointlib/LASheader.hpp"
#include "tests/support/las_test_file.hpp"
#include "tools/strata/header_comparison.hpp"

namespace {

// Runs `compare_headers` on pairs of `LASheader` objects and checks both of its outcomes: the text
// it prints to stderr and the `HeaderComparison` it returns. Each test builds a base header,
// copies it and edits the copy, so a reported difference comes from that edit alone. `compare`
// hands text and result back together in a `Compared`, and most checks match the whole text, so an
// extra, missing or reordered line fails as well.
struct Compared
{
  HeaderComparison result;
  std::string err;
};

// Catches what `compare_headers` writes to stderr while it runs. The capture has to end before the
// return: gtest allows one stderr capture at a time, and the tests call this repeatedly.
Compared compare(const LASheader& original, const LASheader& modified)
{
  Compared compared;
  testing::internal::CaptureStderr();
  compared.result = compare_headers(original, modified);
  compared.err = testing::internal::GetCapturedStderr();
  return compared;
}

}  // namespace

// Works through a table of edits, each applied to a fresh copy of the same base header, so cases
// cannot influence one another.
TEST(StrataHeaderComparison, EachFieldPrintsItsLineAndSetsItsBit)
{
  struct Case
  {
    const char* name;
    std::function<void(LASheader&)> change;
    std::string lines;  // between "headers are different" and the count
    // The exact mask expected, not just a bit that has to be present.
    U32 mask;
    // `scaled` is expected for a changed scale factor or offset, `formats_differ` for a changed
    // point format.
    bool scaled, formats_differ;
  };
  const Case cases[] = {
      {"source", [](LASheader& h) { h.file_source_ID = 7; }, "  different file_source_ID: 0 7\n", 0x1, false, false},
      {"encoding", [](LASheader& h) { h.global_encoding = 1; }, "  different reserved (global_encoding): 0 1\n", 0x2,
       false, false},
      {"version", [](LASheader& h) { h.version_minor = 3; }, "  different version: 1.2 1.3\n", 0x8, false, false},
      {"system", [](LASheader& h) { std::strcpy(h.system_identifier, "other"); },
       "  different system_identifier: '' 'other'\n", 0x10, false, false},
      {"software", [](LASheader& h) { std::strcpy(h.generating_software, "tool"); },
       "  different generating_software: '' 'tool'\n", 0x20, false, false},
      {"day", [](LASheader& h) { h.file_creation_day = 5; }, "  different file_creation day.year: 0.0 5.0\n", 0x40,
       false, false},
      {"points", [](LASheader& h) { h.number_of_point_records = 9; }, "  different number_of_point_records: 10 9\n",
       0x1000, false, false},
      {"returns", [](LASheader& h) { h.number_of_points_by_return[1] = 3; },
       "  different number_of_points_by_return: (10,0,0,0,0) (10,3,0,0,0)\n", 0x2000, false, false},
      {"x scale", [](LASheader& h) { h.x_scale_factor = 0.001; }, "  WARNING: different x_scale_factor: 0.01 0.001\n",
       0x4000, true, false},
      {"z offset", [](LASheader& h) { h.z_offset = 1.5; }, "  WARNING: different z_offset: 0 1.5\n", 0x80000, true,
       false},
      {"max x", [](LASheader& h) { h.max_x = 2.0; }, "  different max_x: 1.5 2\n", 0x100000, false, false},
      {"min z", [](LASheader& h) { h.min_z = -1.25; }, "  different min_z: 0 -1.25\n", 0x400000, false, false},
      {"format",
       [](LASheader& h) {
         // Format and record length change together, as format 3 adds 6 bytes of colour to the 28
         // of format 1. That gives two lines and two bits, 0x400 and 0x800, hence 0xC00.
         h.point_data_format = 3;
         h.point_data_record_length = 34;
       },
       "  different point_data_format: 1 3\n  different point_data_record_length: 28 34\n", 0xC00, false, true},
      {"extended count", [](LASheader& h) { h.extended_number_of_point_records = 10; },
       "  different extended_number_of_point_records: 0 10\n", 0x4000000, false, false},
      {"extended returns", [](LASheader& h) { h.extended_number_of_points_by_return[14] = 2; },
       "  different extended_number_of_points_by_return: (0,0,0,0,0,0,0,0,0,0,0,0,0,0,0) "
       "(0,0,0,0,0,0,0,0,0,0,0,0,0,0,2)\n",
       0x8000000, false, false},
  };
  // The nonzero values set here reappear as the left-hand values in the expected lines, for
  // example "10 9" for the point count and "1.5 2" for `max_x`. Changing one means changing those
  // strings too.
  LASheader original;
  original.point_data_format = 1;
  original.point_data_record_length = 28;
  original.number_of_point_records = 10;
  original.number_of_points_by_return[0] = 10;
  original.max_x = 1.5;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    LASheader modified(original);
    c.change(modified);
    const Compared compared = compare(original, modified);
    // Each expected line ends in a newline, so counting newlines gives the number of differences:
    // 1 for "source", 2 for "format".
    const U32 count = static_cast<U32>(std::count(c.lines.begin(), c.lines.end(), '\n'));
    EXPECT_EQ("headers are different\n" + c.lines + "headers have " + std::to_string(count) + " differences.\n",
              compared.err);
    EXPECT_EQ(c.mask, compared.result.header_change_mask);
    EXPECT_EQ(count, compared.result.differences);
    EXPECT_EQ(c.scaled, compared.result.scaled);
    EXPECT_EQ(c.formats_differ, compared.result.formats_differ);
    // Even the scale and offset cases, whose lines carry a WARNING, must not stop the comparison.
    EXPECT_FALSE(compared.result.fatal);
  }
}

TEST(StrataHeaderComparison, IdenticalHeadersSayOnlySo)
{
  LASheader original;
  original.number_of_point_records = 3;
  // The copy is a temporary that lives until `compare` returns, and `Compared` keeps no reference
  // to it.
  const Compared compared = compare(original, LASheader(original));
  EXPECT_EQ("headers are identical.\n", compared.err);
  EXPECT_EQ(0u, compared.result.header_change_mask);
  EXPECT_EQ(0u, compared.result.differences);
}

TEST(StrataHeaderComparison, DifferentSignaturesAreFatal)
{
  LASheader original;
  LASheader modified;
  // Copies just the four characters of the signature, without a terminating null.
  std::memcpy(modified.file_signature, "LASX", 4);
  const Compared compared = compare(original, modified);
  EXPECT_TRUE(compared.result.fatal);
  // The text ends at the fatal error: no further field is listed and no count of differences
  // follows.
  EXPECT_EQ("headers are different\n  different file_signature: 'LASF' 'LASX'\nERROR: fatal difference. skipping ...\n",
            compared.err);
}

// Each block starts from its own copy of `original`. The differences are still printed and
// counted, but a warning follows, and where the mask is checked it stays 0.
TEST(StrataHeaderComparison, WhatNoLayerRecordsIsWarnedAboutByNameAndLeftOutOfTheMask)
{
  LASheader original;
  original.point_data_format = 1;
  original.point_data_record_length = 28;
  {
    SCOPED_TRACE("project GUID");
    LASheader modified(original);
    // The difference line names the one part that changed, while the warning names the GUID as a
    // whole. The warning adds nothing to the count, which stays 1.
    modified.project_ID_GUID_data_2 = 4;
    const Compared compared = compare(original, modified);
    EXPECT_EQ(
        "headers are different\n  different project_ID_GUID_data_2: 0 4\n"
        "WARNING: layers cannot record the different project_ID_GUID\nheaders have 1 differences.\n",
        compared.err);
    EXPECT_EQ(0u, compared.result.header_change_mask);
  }
  {
    SCOPED_TRACE("point format 1 to 6");
    LASheader modified(original);
    // Unlike the step from format 1 to 3, which sets 0xC00, this one leaves the mask at 0. Both
    // lines are still counted, but only the format is named in the warning.
    modified.point_data_format = 6;
    modified.point_data_record_length = 30;
    const Compared compared = compare(original, modified);
    EXPECT_EQ(
        "headers are different\n  different point_data_format: 1 6\n"
        "  different point_data_record_length: 28 30\n"
        "WARNING: layers cannot record the different point_data_format\nheaders have 2 differences.\n",
        compared.err);
    EXPECT_EQ(0u, compared.result.header_change_mask);
  }
  {
    SCOPED_TRACE("one more record");
    LASheader modified(original);
    // The added record moves the points by its 54-byte header and 4 bytes of payload: 227 + 54 + 4
    // = 285. With 0 records against 1 there is no pairwise check, so the count of 2 comes from the
    // offset and the number of records.
    modified.add_vlr("other", 1, 4, record_payload("abcd"));
    const Compared compared = compare(original, modified);
    EXPECT_EQ(
        "headers are different\n  different offset_to_point_data: 227 285\n"
        "  different number_of_variable_length_records: 0 1\n"
        "skipping check of variable length records due to different number (0 != 1)\n"
        "WARNING: layers cannot record the different variable length records or user-defined data\n"
        "headers have 2 differences.\n",
        compared.err);
    EXPECT_EQ(0u, compared.result.header_change_mask);
    EXPECT_TRUE(compared.result.records_differ);
  }
  {
    SCOPED_TRACE("changed payload");
    LASheader first(original);
    first.add_vlr("other", 1, 4, record_payload("abcd"));
    LASheader second(original);
    // Payloads of equal length keep offset and record count the same, so no header field differs
    // and the "headers are different" line is absent. Byte 2, counted from 0, is 'c' (99) against
    // 'X' (88).
    second.add_vlr("other", 1, 4, record_payload("abXd"));
    const Compared compared = compare(first, second);
    EXPECT_EQ(
        "variable length record 0 data field is different at byte 2: 99 88\n"
        "WARNING: layers cannot record the different variable length records or user-defined data\n"
        "headers have 1 differences.\n",
        compared.err);
    EXPECT_TRUE(compared.result.records_differ);
  }
  {
    SCOPED_TRACE("changed description");
    LASheader first(original);
    first.add_vlr("other", 1, 4, record_payload("abcd"), false, "first");
    LASheader second(original);
    // The payloads match, so the description alone has to make the records count as different.
    second.add_vlr("other", 1, 4, record_payload("abcd"), false, "second");
    const Compared compared = compare(first, second);
    EXPECT_EQ(
        "variable length record 0 description field is different: 'first' 'second'\n"
        "WARNING: layers cannot record the different variable length records or user-defined data\n"
        "headers have 1 differences.\n",
        compared.err);
  }
  {
    SCOPED_TRACE("shorter payload");
    LASheader first(original);
    first.add_vlr("other", 1, 4, record_payload("abcd"));
    LASheader second(original);
    second.add_vlr("other", 1, 2, record_payload("ab"));
    const Compared compared = compare(first, second);
    // Only part of the text is matched, because the shorter payload also moves the start of the
    // points. At byte 2 the second payload has already ended, and the line shows 0 for it.
    EXPECT_NE(std::string::npos,
              compared.err.find("variable length record 0 record_length_after_header field is different: 4 2\n"
                                "variable length record 0 data field is different at byte 2: 99 0\n"));
  }
}

// A header whose EVLRs were announced but not read (behind the points of a pipe, or said to start
// beyond the end of its file) holds none of them: they cannot be told equal to any, and are compared
// as different without being read.
TEST(StrataHeaderComparison, EvlrsAnnouncedButNotReadAreDifferent)
{
  LASheader held;
  held.version_minor = 4;
  held.number_of_extended_variable_length_records = 1;
  // Allocated with `calloc` so that the fields not set below are zero and the array can be
  // released with `free`, as is done for the copy.
  held.evlrs = static_cast<LASevlr*>(calloc(1, sizeof(LASevlr)));
  held.evlrs[0].record_id = 7;
  held.evlrs[0].record_length_after_header = 4;
  held.evlrs[0].data = record_payload("evlr");
  // The copy needs an array and payload of its own, since `held` is still compared after these are
  // freed. Its announced count stays 1 while the pointer becomes null, which is the announced but
  // unread state.
  LASheader unread(held);
  free(unread.evlrs[0].data);
  free(unread.evlrs);
  unread.evlrs = nullptr;
  // Confirms the setup first; without it the cases below could pass or fail for another reason.
  ASSERT_TRUE(unread.evlrs_unread());
  ASSERT_EQ(unread.evlrs_held(), 0u);
  const char* const messages =
      "WARNING: layers cannot record the different extended variable length records\n"
      "WARNING: layers cannot record the different variable length records or user-defined "
      "data\nheaders have 1 differences.\n";
  struct Case
  {
    const char* name;
    // References avoid further header copies; `held` and `unread` outlive the table.
    const LASheader& original;
    const LASheader& modified;
  };
  // "both" passes the same object twice: even a header compared with itself must count as
  // different while its EVLRs are unread.
  const Case cases[] = {{"modified unread", held, unread}, {"original unread", unread, held}, {"both", unread, unread}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const Compared compared = compare(c.original, c.modified);
    EXPECT_EQ(compared.err, messages);
    EXPECT_TRUE(compared.result.records_differ);
    // Two warnings are printed, yet they stand for a single difference.
    EXPECT_EQ(compared.result.differences, 1u);
  }
}
