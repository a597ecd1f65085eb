// The LAS writer's layout: the header, its counts in every version, the records and the EVLRs where the
// layout puts them, and the header updated afterwards.
#include "tests/io/laswriter_test_support.hpp"

// Every expected offset comes from one sum: a 227-byte header grown to 229 by two user bytes, a
// record of 54 header bytes and 8 payload bytes, then 3 loose bytes, so the points start at 294.
// Ten records of 34 bytes follow, and close must return exactly that file size.
TEST(LASwriterLAS, WritesLegacyHeaderRecordsAndPointsWhereTheLayoutPutsThem)
{
  Sample sample(3, 10);
  LASheader& header = sample.header;
  // Bytes attached to the header enlarge header_size itself, so whatever follows moves along: the
  // first record starts at 229, not 227. Bytes set after the header move only the start of the
  // points.
  ASSERT_TRUE(header.set_user_data_in_header(reinterpret_cast<const U8*>("UD"), 2));
  header.add_vlr("test", 1, 8, payload(8, 0x5A), false, "eight bytes");
  ASSERT_TRUE(header.set_user_data_after_header(reinterpret_cast<const U8*>("abc"), 3));
  ASSERT_EQ(header.header_size, 229);
  ASSERT_EQ(header.offset_to_point_data, 229u + 54 + 8 + 3);

  std::vector<U8> bytes;
  StreamControl control;
  LASwriterLAS writer;
  ASSERT_TRUE(writer.open(new VectorStream(bytes, control), &header));
  sample.write(writer, 10);
  EXPECT_EQ(writer.close(), static_cast<I64>(294 + 10 * 34));

  ASSERT_EQ(bytes.size(), 294u + 10 * 34);
  EXPECT_EQ(text_at(bytes, 0, 4), "LASF");
  EXPECT_EQ(at<U8>(bytes, 24), 1);
  EXPECT_EQ(at<U8>(bytes, 25), 2);
  EXPECT_EQ(text_at(bytes, 26, 32), "pointsuite generator");
  EXPECT_EQ(at<U16>(bytes, 94), 229);
  EXPECT_EQ(at<U32>(bytes, 96), 294u);
  EXPECT_EQ(at<U32>(bytes, 100), 1u);
  EXPECT_EQ(at<U8>(bytes, 104), 3);
  EXPECT_EQ(at<U16>(bytes, 105), 34);
  EXPECT_EQ(at<U32>(bytes, 107), 10u);
  EXPECT_EQ(at<U32>(bytes, 111), header.number_of_points_by_return[0]);
  EXPECT_EQ(at<F64>(bytes, 131), 0.01);
  EXPECT_EQ(at<F64>(bytes, 155), header.x_offset);
  EXPECT_EQ(at<F64>(bytes, 179), header.max_x);
  // The box is stored per axis with the maximum first: max_x is at 179 and min_z is the last of
  // the six doubles. It ends at 227, where the two user bytes begin.
  EXPECT_EQ(at<F64>(bytes, 219), header.min_z);
  EXPECT_EQ(text_at(bytes, 227, 2), "UD");
  EXPECT_EQ(text_at(bytes, 229 + 2, 16), "test");
  EXPECT_EQ(at<U16>(bytes, 229 + 18), 1);
  EXPECT_EQ(at<U16>(bytes, 229 + 20), 8);
  EXPECT_EQ(text_at(bytes, 229 + 22, 32), "eight bytes");
  EXPECT_EQ(at<U8>(bytes, 229 + 54), 0x5A);
  EXPECT_EQ(text_at(bytes, 291, 3), "abc");
  // the last point's X and GPS time sit in the last record
  EXPECT_EQ(at<I32>(bytes, 294 + 9 * 34), sample.point.X);
  // In point type 3 the GPS time follows the first 20 bytes of a record. Record 9 starts at 294 +
  // 306 = 600, so its time is at 620. The sample's point object still holds the last point
  // written, which is why it can serve as the expected value.
  EXPECT_EQ(at<F64>(bytes, 294 + 9 * 34 + 20), sample.point.gps_time);
}

// Point type 6 brings a 375-byte header and 30-byte records, so the EVLRs start at 375 + 300 =
// 675. Each takes 60 header bytes plus its payload: 160 for the first and 65 for the second. The
// writer has to fill in their start itself, because the header is handed over with 0 there.
TEST(LASwriterLAS, WritesLas14CountsAndPatchesTheStartOfTheEvlrs)
{
  Sample sample(6, 10);
  LASheader& header = sample.header;
  add_evlr(header, "first", 7, 100, 0x11);
  add_evlr(header, "second", 8, 5, 0x22);
  // Cleared so that the value read back at offset 235 can come only from the writer's own
  // knowledge of where the points ended.
  header.start_of_first_extended_variable_length_record = 0;
  const U32 offset = header.offset_to_point_data;
  ASSERT_EQ(offset, 375u);

  std::vector<U8> bytes;
  StreamControl control;
  LASwriterLAS writer;
  ASSERT_TRUE(writer.open(new VectorStream(bytes, control), &header));
  sample.write(writer, 10);
  const size_t evlrs_start = offset + 10 * 30;
  EXPECT_EQ(writer.close(), static_cast<I64>(evlrs_start + 160 + 65));

  ASSERT_EQ(bytes.size(), evlrs_start + 160 + 65);
  EXPECT_EQ(at<U8>(bytes, 25), 4);
  EXPECT_EQ(at<U16>(bytes, 94), 375);
  EXPECT_EQ(at<U8>(bytes, 104), 6);
  EXPECT_EQ(at<U32>(bytes, 107), 0u);
  EXPECT_EQ(at<U64>(bytes, 227), 0u);
  EXPECT_EQ(at<U64>(bytes, 235), evlrs_start);
  EXPECT_EQ(at<U32>(bytes, 243), 2u);
  EXPECT_EQ(at<U64>(bytes, 247), 10u);
  EXPECT_EQ(at<U64>(bytes, 255), header.extended_number_of_points_by_return[0]);
  EXPECT_EQ(text_at(bytes, evlrs_start + 2, 16), "first");
  EXPECT_EQ(at<U16>(bytes, evlrs_start + 18), 7);
  EXPECT_EQ(at<U64>(bytes, evlrs_start + 20), 100u);
  EXPECT_EQ(text_at(bytes, evlrs_start + 28, 32), "test record");
  // The last payload byte of the first EVLR: 60 header bytes, then index 99 of 100. Checking the
  // end rather than the start shows that the whole payload was written before the second EVLR at
  // +160.
  EXPECT_EQ(at<U8>(bytes, evlrs_start + 60 + 99), 0x11);
  EXPECT_EQ(text_at(bytes, evlrs_start + 160 + 2, 16), "second");
  EXPECT_EQ(at<U8>(bytes, evlrs_start + 160 + 64), 0x22);
}

// The count announced at open is compared with the points written when the writer closes. An
// announced 0 means unknown and is corrected silently; another mismatch gives a warning. The patch
// argument decides whether the file is corrected, not whether the warning appears.
TEST(LASwriterLAS, CloseCorrectsTheAnnouncedPointCount)
{
  struct Case
  {
    U8 type;
    U32 announced;
    U32 written;
    bool patch;
    U32 legacy;    // in the file after close
    U64 extended;  // LAS 1.4 only
    // Compared with everything close prints, so an empty string demands silence.
    const char* messages;
  };
  const Case cases[] = {
      {1, 12, 10, true, 10, 0, "WARNING: written 10 points but expected 12 points\n"},
      {1, 12, 10, false, 12, 0, "WARNING: written 10 points but expected 12 points\n"},
      {1, 0, 10, true, 10, 0, ""},
      {1, 10, 10, true, 10, 0, ""},
      {6, 12, 10, true, 0, 10, "WARNING: written 10 points but expected 12 points\n"},
      {6, 0, 10, true, 0, 10, ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " announced " << c.announced << " patch " << c.patch);
    Sample sample(c.type, c.written);
    // Types below 6 announce their count in the 32-bit field and types from 6 on in the 64-bit
    // one. Setting the wrong field would leave the sample's own count in force and the mismatch
    // would not arise.
    if (c.type < 6)
      sample.header.number_of_point_records = c.announced;
    else
      sample.header.extended_number_of_point_records = c.announced;
    std::vector<U8> bytes;
    StreamControl control;
    LASwriterLAS writer;
    ASSERT_TRUE(writer.open(new VectorStream(bytes, control), &sample.header));
    // Until close, point_total is the announced number, even when that is 0 or wrong.
    EXPECT_EQ(writer.point_total, c.announced);
    sample.write(writer, c.written);
    testing::internal::CaptureStderr();
    const I64 size = writer.close(c.patch);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages);
    // The returned size must not grow through patching, since the corrected count overwrites bytes
    // inside the header.
    EXPECT_EQ(size, static_cast<I64>(bytes.size()));
    EXPECT_EQ(at<U32>(bytes, 107), c.legacy);
    if (c.type >= 6)
    {
      EXPECT_EQ(at<U64>(bytes, 247), c.extended);
    }
    // After close the total is the real count even if patch was false and the file still says 12.
    // The running counter is back at 0, ready for another open.
    EXPECT_EQ(writer.point_total, c.written);
    EXPECT_EQ(writer.points_written, 0);
  }
}

// A count that does not fit in 32 bits is capped at 4294967295 in LAS 1.2, which has no wider
// field. In LAS 1.4 the legacy field becomes 0 instead, for old point types as well, and the
// 64-bit field carries the full number.
TEST(LASwriterLAS, CountsBeyond32BitsFollowTheVersion)
{
  struct Case
  {
    U8 type;
    U8 minor;
    U32 legacy;
  };
  const Case cases[] = {{1, 2, 4294967295u}, {1, 4, 0u}, {6, 4, 0u}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " LAS 1." << int(c.minor));
    Sample sample(c.type, 3);
    LASheader& header = sample.header;
    // Type 1 samples come with the 227-byte header, so turning one into LAS 1.4 takes three
    // changes that belong together: the version, the header size, and the point offset moved by
    // the same 148 bytes. Leaving one out would make the header contradict its own layout.
    if (c.minor == 4 && header.version_minor != 4)
    {
      header.version_minor = 4;
      header.header_size = 375;
      header.offset_to_point_data += 375 - 227;
    }
    std::vector<U8> bytes;
    StreamControl control;
    LASwriterLAS writer;
    ASSERT_TRUE(writer.open(new VectorStream(bytes, control), &header));
    sample.write(writer, 3);
    // as if five billion points had gone through
    writer.points_written = 5000000000LL;
    // The real total differs from the announced one here, so close may print. The text is captured
    // only to keep the test output quiet and is not checked.
    testing::internal::CaptureStderr();
    writer.close();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(at<U32>(bytes, 107), c.legacy);
    if (c.minor == 4)
    {
      EXPECT_EQ(at<U64>(bytes, 247), 5000000000ull);
    }
  }
}

// A LAS 1.4 file of the point types 6 to 10 counts its points in the 64-bit fields alone: legacy counts
// in the header handed to the writer are written as 0, raw or compressed, on a stream that can seek or
// not. The legacy point types keep them in every version.
TEST(LASwriterLAS, NewPointTypesWriteNoLegacyCounts)
{
  struct Case
  {
    U8 type;
    U8 minor;
    bool legacy_kept;
  };
  const Case cases[] = {{6, 4, false},  {7, 4, false}, {8, 4, false}, {9, 4, false},
                        {10, 4, false}, {1, 4, true},  {1, 2, true},  {3, 2, true}};
  for (const Case& c : cases)
  {
    // Compressor 0 writes raw records and 3 compressed ones. Combined with both kinds of stream
    // this covers two moments of writing the counts: at open, which is all an unseekable stream
    // gets, and again at close.
    for (U32 compressor : {0u, 3u})
    {
      for (bool seekable : {true, false})
      {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " LAS 1." << int(c.minor) << " compressor "
                                        << compressor << (seekable ? "" : " unseekable"));
        Sample sample(c.type, 40);
        LASheader& header = sample.header;
        if (c.minor == 4 && header.version_minor != 4)
        {
          header.version_minor = 4;
          header.header_size = 375;
          header.offset_to_point_data += 375 - 227;
        }
        // legacy counts as a file of another maker may carry them
        header.number_of_point_records = 40;
        for (int i = 0; i < 5; i++) header.number_of_points_by_return[i] = 0;
        header.number_of_points_by_return[0] = 40;
        if (c.minor == 4)
        {
          // The 64-bit return counts are handed over as 0, yet offset 255 must read 40 below. That
          // is the number the legacy field for first returns holds, so the writer may not simply
          // drop the legacy counts: they must reach the wide fields before being written as 0.
          header.extended_number_of_point_records = 40;
          for (U64& by_return : header.extended_number_of_points_by_return) by_return = 0;
        }
        std::vector<U8> bytes;
        StreamControl control;
        control.seekable = seekable;
        LASwriterLAS writer;
        ASSERT_TRUE(writer.open(new VectorStream(bytes, control), &header, compressor));
        sample.write(writer, 40);
        EXPECT_GT(writer.close(), 0);
        const U32 legacy = c.legacy_kept ? 40u : 0u;
        EXPECT_EQ(at<U32>(bytes, 107), legacy);
        EXPECT_EQ(at<U32>(bytes, 111), legacy);
        // The remaining four legacy return counts lie at 115, 119, 123 and 127 and must stay 0 for
        // every type, kept or not, because the header gave all 40 points to the first return.
        for (int i = 1; i < 5; i++) EXPECT_EQ(at<U32>(bytes, 111 + 4 * i), 0u) << i;
        if (c.minor == 4)
        {
          EXPECT_EQ(at<U64>(bytes, 247), 40u);
          EXPECT_EQ(at<U64>(bytes, 255), 40u);
        }
      }
    }
  }
}

// The header has already left through the pipe when close learns that 10 points came instead of
// 12. Nothing can be corrected, so the file keeps 12 and two messages appear, one for the
// impossible update and one for the mismatch. The close still succeeds and returns the size.
TEST(LASwriterLAS, UnseekableStreamKeepsTheAnnouncedCountAndSaysSo)
{
  Sample sample(1, 10);
  sample.header.number_of_point_records = 12;
  std::vector<U8> bytes;
  StreamControl control;
  control.seekable = false;
  LASwriterLAS writer;
  ASSERT_TRUE(writer.open(new VectorStream(bytes, control), &sample.header));
  sample.write(writer, 10);
  testing::internal::CaptureStderr();
  const I64 size = writer.close();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: stream not seekable. cannot update header from 12 to 10 points.\n"
            "WARNING: written 10 points but expected 12 points\n");
  EXPECT_EQ(size, static_cast<I64>(bytes.size()));
  EXPECT_EQ(bytes.size(), 227u + 10 * 28);
  EXPECT_EQ(at<U32>(bytes, 107), 12u);
}

// On a stream that cannot seek, the start of the EVLRs is written before the points: it is predicted
// from the count of raw records announced, 0 included. An output that cannot hold them where its
// header says is refused, before its first byte where that is known then, and never passes for complete.
TEST(LASwriterLAS, EvlrsOnAnUnseekableStreamArePredictedOrRefused)
{
  struct Case
  {
    const char* name;
    // The prediction made at open is 375 + announced * 30, while the points really end at 375 +
    // written * 30. With 12 announced and 10 written that is 735 against 675, and close must
    // report it rather than write EVLRs at a place the header does not name.
    U32 announced;
    U32 written;
    U32 compressor;
    bool holds_evlrs;  // else the header announces an EVLR it does not hold (read from a pipe)
    const char* open_message;
    // A null pointer means that open itself must fail, so close is not reached. Text means that
    // open succeeds and close fails with that message.
    const char* close_message;  // after a successful open; empty: the EVLR is in the file
    U64 waveform_start = 0;     // not 0: bit 1 of global_encoding places waveform data there
  };
  const char* const NOT_READ =
      "ERROR: the header announces 1 EVLRs that were not read. they follow the points of an input that cannot "
      "seek: read it from a file to keep them\n";
  const Case cases[] = {
      {"count known", 10, 10, 0, true, "", ""},
      {"no point", 0, 0, 0, true, "", ""},
      {"points beyond a count of 0", 0, 10, 0, true, "",
       "ERROR: stream not seekable. 1 EVLRs would start at 675 instead of 375\n"},
      {"compressed", 10, 10, 3, true,
       "ERROR: stream not seekable and size of point data unknown. cannot write 1 EVLRs\n", nullptr},
      {"EVLR not held", 10, 10, 0, false, NOT_READ, nullptr},
      // the waveform data record, which no output carries over, is not that EVLR: it starts elsewhere
      {"EVLR not held beside waveform data elsewhere", 10, 10, 0, false, NOT_READ, nullptr, 700},
      {"fewer points than announced", 12, 10, 0, true, "",
       "ERROR: stream not seekable. 1 EVLRs would start at 675 instead of 735\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Sample sample(6, c.written);
    sample.header.extended_number_of_point_records = c.announced;
    add_evlr(sample.header, "after", 3, 40, 0x33);
    // The header claims the first EVLR at 675, where the points end, and waveform data at 700. As
    // the two differ, the missing EVLR cannot be taken for the waveform record, and open must
    // still refuse.
    if (c.waveform_start)
    {
      sample.header.global_encoding |= las_layout::GLOBAL_ENCODING_WAVEFORM_INTERNAL;
      sample.header.start_of_waveform_data_packet_record = c.waveform_start;
      sample.header.start_of_first_extended_variable_length_record = 375 + c.written * 30;
    }
    if (!c.holds_evlrs)
    {
      // Releases the payload and then the array, but leaves the count of EVLRs at 1. That is the
      // state under test: a header announcing a record it has no data for.
      std::free(sample.header.evlrs[0].data);
      std::free(sample.header.evlrs);
      sample.header.evlrs = nullptr;
    }
    std::vector<U8> bytes;
    StreamControl control;
    control.seekable = false;
    LASwriterLAS writer;
    testing::internal::CaptureStderr();
    const bool opened = writer.open(new VectorStream(bytes, control), &sample.header, c.compressor);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.open_message);
    if (c.close_message == nullptr)
    {
      EXPECT_FALSE(opened);
      // Refusing at open must come before the first byte, so that the receiver of the pipe does
      // not get the beginning of a file that cannot be finished.
      EXPECT_TRUE(bytes.empty());
      continue;
    }
    ASSERT_TRUE(opened);
    sample.write(writer, c.written);
    testing::internal::CaptureStderr();
    const I64 size = writer.close();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.close_message);
    if (*c.close_message != 0)
    {
      // By now the header and points are in the stream and cannot be taken back. The size of 0 and
      // the error flag are how the caller learns that the output is incomplete.
      EXPECT_EQ(size, 0);
      EXPECT_TRUE(writer.has_error());
      continue;
    }
    EXPECT_EQ(at<U64>(bytes, 235), 375u + c.written * 30);
    EXPECT_EQ(at<U32>(bytes, 243), 1u);
    const size_t points_end = 375 + c.written * 30;
    // One EVLR of 60 header bytes and 40 payload bytes follows directly after the last point.
    ASSERT_EQ(bytes.size(), points_end + 100);
    EXPECT_EQ(text_at(bytes, points_end + 2, 16), "after");
  }
}

// The tiling and original records are kept in the header as objects, not in its list of VLRs, and
// the writer must add both to the record count and the point offset. They take 54 + 28 = 82 and 54
// + 176 = 230 bytes, together 312.
TEST(LASwriterLAS, LibrarysOwnRecordsFollowTheHeadersRecords)
{
  struct Case
  {
    bool buffer;
    bool reversible;
    const char* description;
  };
  const Case cases[] = {{true, true, "tile with buffer , reversible"},
                        {false, false, "tile without buffer "},
                        {false, true, "tile without buffer , reversible"}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.description);
    Sample sample(1, 4);
    LASheader& header = sample.header;
    header.vlr_lastiling.reset(new LASvlr_lastiling());
    header.vlr_lastiling->level = 3;
    header.vlr_lastiling->level_index = 9;
    header.vlr_lastiling->implicit_levels = 5;
    header.vlr_lastiling->buffer = c.buffer;
    header.vlr_lastiling->reversible = c.reversible;
    header.vlr_lastiling->min_x = 1.5f;
    header.vlr_lastiling->max_y = 7.25f;
    header.set_lasoriginal();
    // Values that the four sample points could not produce, so finding them in the file shows that
    // the record was written from this object and not recounted.
    header.vlr_lasoriginal->number_of_point_records = 77;
    header.vlr_lasoriginal->number_of_points_by_return[14] = 5;

    std::vector<U8> bytes;
    StreamControl control;
    LASwriterLAS writer;
    ASSERT_TRUE(writer.open(new VectorStream(bytes, control), &header));
    sample.write(writer, 4);
    writer.close();

    EXPECT_EQ(at<U32>(bytes, 100), 2u);
    EXPECT_EQ(at<U32>(bytes, 96), 227u + 312);
    EXPECT_EQ(bytes.size(), 227u + 312 + 4 * 28);
    const size_t tiling = 227;
    EXPECT_EQ(at<U16>(bytes, tiling), 43707);
    EXPECT_EQ(text_at(bytes, tiling + 2, 16), "Vantrell");
    EXPECT_EQ(at<U16>(bytes, tiling + 18), 10);
    EXPECT_EQ(at<U16>(bytes, tiling + 20), 28);
    EXPECT_EQ(text_at(bytes, tiling + 22, 32), c.description);
    EXPECT_EQ(at<U32>(bytes, tiling + 54), 3u);
    EXPECT_EQ(at<U32>(bytes, tiling + 58), 9u);
    // Three settings share one 32-bit word: the implicit levels in the low bits, buffer in bit 30
    // and reversible in bit 31. With 5 levels and both flags set the word is 0xC0000005.
    EXPECT_EQ(at<U32>(bytes, tiling + 62), 5u | (c.buffer ? 1u << 30 : 0u) | (c.reversible ? 1u << 31 : 0u));
    EXPECT_EQ(at<F32>(bytes, tiling + 66), 1.5f);
    EXPECT_EQ(at<F32>(bytes, tiling + 78), 7.25f);
    const size_t original = tiling + 82;
    EXPECT_EQ(at<U16>(bytes, original + 18), 20);
    EXPECT_EQ(at<U16>(bytes, original + 20), 176);
    EXPECT_EQ(text_at(bytes, original + 22, 32), "counters and bbox of original");
    EXPECT_EQ(at<I64>(bytes, original + 54), 77);
    // The payload begins with the total and 15 return counts of 8 bytes each. Index 14 is
    // therefore the sixteenth number, at 8 * 15 = 120, and the box starts right after it at 128.
    EXPECT_EQ(at<I64>(bytes, original + 54 + 8 * 15), 5);
    // each minimum before its maximum
    EXPECT_EQ(at<F64>(bytes, original + 54 + 128), header.min_x);
    EXPECT_EQ(at<F64>(bytes, original + 54 + 136), header.max_x);
    EXPECT_EQ(at<F64>(bytes, original + 54 + 168), header.max_z);
  }
}

// The compressor's record goes after the records the header already has, exactly where the points
// would otherwise start. The point offset then grows by its 54 header bytes and its payload, and
// the number of records by one. Only the file changes in these checks: the expected values are
// built from the header's numbers saved before open.
TEST(LASwriterLAS, CompressorRecordCountsIntoRecordsOffsetAndFormat)
{
  struct Case
  {
    U8 type;
    U32 compressor;
    U16 items;
    U16 written_compressor;
  };
  // Asking for compressor 3 with point type 3 yields 2 in the file, while types 6 and 10 keep 3.
  // The stored value must be the one really used, since it is what a reader goes by.
  const Case cases[] = {{3, 2, 3, 2}, {3, 3, 3, 2}, {6, 3, 1, 3}, {10, 3, 3, 3}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " compressor " << c.compressor);
    Sample sample(c.type, 30);
    LASheader& header = sample.header;
    for (int i = 0; i < 3; i++) header.add_vlr("three", static_cast<U16>(i), 2, payload(2, 0), false, nullptr, true);
    const U32 vlrs = header.number_of_variable_length_records;
    const U32 offset = header.offset_to_point_data;
    std::vector<U8> bytes;
    StreamControl control;
    LASwriterLAS writer;
    ASSERT_TRUE(writer.open(new VectorStream(bytes, control), &header, c.compressor, 2, 50000));
    sample.write(writer, 30);
    EXPECT_GT(writer.close(), 0);
    // The payload has 34 fixed bytes, the last two being the item count, and 6 bytes per item: 40
    // bytes for the single item of type 6 and 52 for the three items of types 3 and 10.
    const U32 record_length = 34 + 6 * c.items;
    EXPECT_EQ(at<U32>(bytes, 100), vlrs + 1);
    EXPECT_EQ(at<U32>(bytes, 96), offset + 54 + record_length);
    // The point type keeps its low bits and gains bit 7 as the mark of compressed data: type 3 is
    // stored as 131.
    EXPECT_EQ(at<U8>(bytes, 104), c.type | 128);
    const size_t record = offset;
    EXPECT_EQ(text_at(bytes, record + 2, 16), "corvex encoded");
    EXPECT_EQ(at<U16>(bytes, record + 18), 22204);
    EXPECT_EQ(at<U16>(bytes, record + 20), record_length);
    EXPECT_EQ(at<U16>(bytes, record + 54), c.written_compressor);
    EXPECT_EQ(at<U16>(bytes, record + 54 + 32), c.items);
  }
}

// Writing a point and counting it in the inventory are separate calls. Ten points are written and
// seven counted, so an update from the inventory puts 7 in the header, and close then measures the
// ten written points against that 7.
TEST(LASwriterLAS, HeaderUpdatedFromTheInventoryCountsOnlyTheCountedPoints)
{
  struct Case
  {
    bool patch;
    U32 in_file;
    const char* messages;
  };
  const Case cases[] = {{false, 7, "WARNING: written 10 points but expected 7 points\n"},
                        {true, 10, "WARNING: written 10 points but expected 7 points\n"}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.patch);
    Sample sample(1, 10);
    std::vector<U8> bytes;
    StreamControl control;
    LASwriterLAS writer;
    ASSERT_TRUE(writer.open(new VectorStream(bytes, control), &sample.header));
    I32 min_x = 0;
    I32 max_x = 0;
    U32 first_returns = 0;
    for (size_t i = 0; i < 10; i++)
    {
      fill_point(&sample.point, sample.points[i]);
      writer.write_point(&sample.point);
      // The box and the first returns are gathered from the same seven points, so a writer that
      // also counted the last three could give different values below.
      if (i < 7)
      {
        EXPECT_TRUE(writer.update_inventory(&sample.point));
        if (i == 0 || sample.point.X < min_x) min_x = sample.point.X;
        if (i == 0 || sample.point.X > max_x) max_x = sample.point.X;
        if (sample.point.return_number == 1) first_returns++;
      }
    }
    EXPECT_TRUE(writer.update_header(&sample.header, true));
    EXPECT_EQ(writer.point_total, 7);
    EXPECT_EQ(at<U32>(bytes, 107), 7u);
    EXPECT_EQ(at<U32>(bytes, 111), first_returns);
    // The inventory keeps integer coordinates; the header needs them scaled and shifted. With the
    // sample's scale of 0.01 and an offset of 0, an X of 1250 would be stored as 12.5.
    EXPECT_EQ(at<F64>(bytes, 179), max_x * 0.01 + sample.header.x_offset);
    EXPECT_EQ(at<F64>(bytes, 187), min_x * 0.01 + sample.header.x_offset);
    testing::internal::CaptureStderr();
    writer.close(c.patch);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages);
    EXPECT_EQ(at<U32>(bytes, 107), c.in_file);
  }
}

// The version fixed at open decides which fields an update may touch, not the version of the
// header passed later. In LAS 1.2 the points begin at 227, the very place where LAS 1.4 has its
// extra fields, so filling those would overwrite the first point.
TEST(LASwriterLAS, InventoryBeyond32BitsFollowsTheWrittenVersion)
{
  struct Case
  {
    U8 minor;
    const char* messages;
    U32 legacy;
  };
  const Case cases[] = {{2, "WARNING: too many points in LAS 1.2 file. limit is 4294967295.\n", 4294967295u},
                        {4, "", 0u}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(int(c.minor));
    Sample sample(1, 1);
    if (c.minor == 4)
    {
      sample.header.version_minor = 4;
      sample.header.header_size = 375;
      sample.header.offset_to_point_data = 375;
    }
    std::vector<U8> bytes;
    StreamControl control;
    LASwriterLAS writer;
    ASSERT_TRUE(writer.open(new VectorStream(bytes, control), &sample.header));
    sample.write(writer, 1);
    writer.inventory.number_of_point_records = 5000000000LL;
    // The inventory is indexed by return number itself, so entry 1 is the first return and ends up
    // in the first legacy slot at offset 111.
    writer.inventory.number_of_points_by_return[1] = 5000000000LL;
    // the header handed over says LAS 1.4: the file written as 1.2 has no 64-bit fields to fill
    LASheader later(sample.header);
    later.version_minor = 4;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(writer.update_header(&later, true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages);
    EXPECT_EQ(at<U32>(bytes, 107), c.legacy);
    EXPECT_EQ(at<U32>(bytes, 111), c.legacy);
    if (c.minor == 4)
    {
      EXPECT_EQ(at<U64>(bytes, 247), 5000000000ull);
    }
    else
    {
      EXPECT_EQ(at<I32>(bytes, 227), sample.point.X);  // the point data is untouched
    }
    testing::internal::CaptureStderr();
    writer.close(false);
    testing::internal::GetCapturedStderr();
  }
}

// An update from a header takes over counts and bounds, but the EVLR fields stay with the writer,
// which has yet to write those records. The start of 99 and the count of 0 set here must therefore
// leave no trace in the file.
TEST(LASwriterLAS, HeaderUpdatedFromAHeaderKeepsTheEvlrsCloseWrites)
{
  Sample sample(6, 10);
  add_evlr(sample.header, "kept", 1, 20, 0x44);
  std::vector<U8> bytes;
  StreamControl control;
  LASwriterLAS writer;
  ASSERT_TRUE(writer.open(new VectorStream(bytes, control), &sample.header));
  sample.write(writer, 10);

  LASheader changed(sample.header);
  changed.extended_number_of_point_records = 10;
  changed.extended_number_of_points_by_return[0] = 6;
  changed.max_x = 1234.5;
  changed.start_of_first_extended_variable_length_record = 99;
  changed.number_of_extended_variable_length_records = 0;
  EXPECT_TRUE(writer.update_header(&changed));
  // The update is over, so this no longer affects the file. It gives the copied header back its
  // original count before it goes out of scope.
  changed.number_of_extended_variable_length_records = 1;
  EXPECT_EQ(at<F64>(bytes, 179), 1234.5);
  EXPECT_EQ(at<U64>(bytes, 247), 10u);
  EXPECT_EQ(at<U64>(bytes, 255), 6u);
  EXPECT_EQ(at<U32>(bytes, 243), 1u);
  // The update also replaces the number that close compares with. Ten points were written, so
  // close below has nothing to report.
  EXPECT_EQ(writer.point_total, 10);

  testing::internal::CaptureStderr();
  writer.close();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(at<U64>(bytes, 235), 375u + 10 * 30);
  EXPECT_EQ(text_at(bytes, 375 + 10 * 30 + 2, 16), "kept");
}

// Descriptors can be rewritten after the points only if their payload keeps its size, because the
// points lie behind them. The three updates go from the same size, which is rewritten, to a larger
// one, which is refused, to a missing record, which gives a warning but still counts as success.
TEST(LASwriterLAS, ExtraBytesDescriptorsAreRewrittenOnlyInPlace)
{
  Sample sample(1, 3, 3);
  LASheader& header = sample.header;
  ASSERT_GT(header.attribute_count, 0);
  const I32 index = header.find_vlr("LASF_Spec", 4);
  ASSERT_GE(index, 0);
  std::vector<U8> bytes;
  StreamControl control;
  LASwriterLAS writer;
  ASSERT_TRUE(writer.open(new VectorStream(bytes, control), &header));
  sample.write(writer, 3);
  // where the payload lies: after the header and the VLRs before it
  size_t payload_start = 227 + 54;
  for (I32 i = 0; i < index; i++) payload_start += 54 + header.vlrs[i].record_length_after_header;

  // A new maximum changes the contents of a descriptor but not its length, so the update fits over
  // the bytes already written.
  header.attributes[0].set_max(99.0);
  header.update_extra_bytes_vlr(true);
  EXPECT_TRUE(writer.update_header(&header, false, true));
  EXPECT_EQ(
      std::memcmp(bytes.data() + payload_start, header.vlrs[index].data, header.vlrs[index].record_length_after_header),
      0);

  // Each descriptor takes 192 bytes, so a third one raises the payload from 384 to 576 bytes, more
  // than the room reserved in the file.
  header.add_attribute(LASattribute(LASattribute::U8_TYPE, "one more"));
  header.update_extra_bytes_vlr(true);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(writer.update_header(&header, false, true));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: extra bytes VLR has 576 bytes of payload instead of the 384 bytes written. cannot update.\n");

  header.remove_vlr("LASF_Spec", 4);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(writer.update_header(&header, false, true));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: could not find extra bytes VLR for update\n");
  testing::internal::CaptureStderr();
  writer.close();
  testing::internal::GetCapturedStderr();
}

TEST(LASwriterLAS, UpdateHeaderNeedsAHeaderAndASeekableStream)
{
  Sample sample(1, 2);
  LASwriterLAS closed;
  testing::internal::CaptureStderr();
  // The header pointer is tested before the stream: this writer has neither, yet only the header
  // message appears. The next call passes a header and so reaches the stream check.
  EXPECT_FALSE(closed.update_header(nullptr));
  EXPECT_FALSE(closed.update_header(&sample.header));
  std::vector<U8> bytes;
  StreamControl control;
  control.seekable = false;
  LASwriterLAS piped;
  ASSERT_TRUE(piped.open(new VectorStream(bytes, control), &sample.header));
  EXPECT_FALSE(piped.update_header(&sample.header, true));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: header pointer is zero\nERROR: stream pointer is zero\n"
            "WARNING: stream not seekable. cannot update header.\n");
  sample.write(piped, 2);
}

// A writer opened without a stream only counts bytes, and its total must match a real file as long
// as nothing is patched. The real file here has 227 + 280 = 507 bytes. With 12 points announced,
// the corrected 4-byte count overwrites in the real file but is added by the counter, which gives
// 511.
TEST(LASwriterLAS, NullOutputCountsWhatTheFileWouldHold)
{
  struct Case
  {
    U32 announced;
    I64 patch_bytes;  // each header patch counts as if it were appended
  };
  const Case cases[] = {{10, 0}, {12, 4}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.announced);
    Sample sample(1, 10);
    sample.header.number_of_point_records = c.announced;
    std::vector<U8> bytes;
    StreamControl control;
    LASwriterLAS to_memory;
    LASwriterLAS to_nil;
    ASSERT_TRUE(to_memory.open(new VectorStream(bytes, control), &sample.header));
    ASSERT_TRUE(to_nil.open(&sample.header));
    for (size_t i = 0; i < 10; i++)
    {
      fill_point(&sample.point, sample.points[i]);
      to_memory.write_point(&sample.point);
      to_nil.write_point(&sample.point);
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(to_memory.close(), static_cast<I64>(bytes.size()));
    EXPECT_EQ(to_nil.close(), static_cast<I64>(bytes.size()) + c.patch_bytes);
    testing::internal::GetCapturedStderr();
  }
}

// The writer accepts only points with the items it was opened for: type 1 has 2 items in 28 bytes,
// type 3 has 3 in 34. Both writes must fail, but the message appears once, so a long run of wrong
// points does not flood the error output.
TEST(LASwriterLAS, PointOfAnotherLayoutIsRefusedOnce)
{
  Sample sample(1, 2);
  std::vector<U8> bytes;
  StreamControl control;
  LASwriterLAS writer;
  ASSERT_TRUE(writer.open(new VectorStream(bytes, control), &sample.header));
  LASpoint other;
  ASSERT_TRUE(other.init(&sample.header, 3, 34));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(writer.write_point(&other));
  EXPECT_FALSE(writer.write_point(&other));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: point with 3 items of 34 bytes does not match the 2 items of 28 bytes written\n");
  testing::internal::CaptureStderr();
  writer.close();
  testing::internal::GetCapturedStderr();
}
