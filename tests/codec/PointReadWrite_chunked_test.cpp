// Compressed point records in chunks: their table, seeks, unseekable streams, damaged or cut data, and
// chunks coded side by side.
#include "tests/codec/point_read_write_support.hpp"

// Writes each cloud to memory, checks the frame around the chunks, then reads every point back in
// order and compares it. A case that cannot set up its reader is left with continue, so the others
// still run.
TEST(PointReadWrite, ChunkedRecordsRoundTrip)
{
  struct Case
  {
    const char* name;
    U8 point_type;
    U16 extra_bytes;
    U32 count;
    U16 compressor;
    U32 chunk_size;
    // Indexes of points after which the writer closes a chunk; the point at the cut is the last
    // one of its chunk.
    std::vector<U32> cuts;
    U32 expected_chunks;
  };
  // The last chunk takes what is left: 2000 points in chunks of 999 give 999, 999 and 2. The cuts
  // 0, 9, 1000, 1001 and 2998 over 3000 points give chunks of 1, 9, 991, 1, 1997 and 1 points.
  const std::vector<Case> cases = {
      {"type 0, small chunks", 0, 0, 2500, 2, 1000, {}, 3},
      {"type 1 with extra bytes", 1, 3, 2000, 2, 999, {}, 3},
      {"type 2", 2, 0, 2000, 2, 2000, {}, 1},
      {"type 3 with extra bytes", 3, 7, 2001, 2, 1000, {}, 3},
      {"type 4", 4, 0, 1500, 2, 500, {}, 3},
      {"type 5 with extra bytes", 5, 2, 1500, 2, 1499, {}, 2},
      {"point-wise", 3, 1, 3000, 1, 0, {}, 0},
      {"variable chunks", 1, 0, 3000, 2, Corvex::CHUNK_SIZE_VARIABLE, {0, 9, 1000, 1001, 2998}, 6},
      {"one point", 1, 0, 1, 2, 1000, {}, 1},
      {"type 6 layered", 6, 0, 2500, 3, 1000, {}, 3},
      {"type 7 layered with extra bytes", 7, 4, 1200, 3, 500, {}, 3},
      {"type 8 layered", 8, 0, 1000, 3, 1000, {}, 1},
      {"type 9 layered with extra bytes", 9, 2, 1000, 3, 300, {}, 4},
      {"type 10 layered with extra bytes", 10, 20, 1000, 3, 400, {}, 3},
      {"layered variable chunks", 6, 0, 1000, 3, Corvex::CHUNK_SIZE_VARIABLE, {10, 500}, 3},
      {"layered one point", 8, 0, 1, 3, 1000, {}, 1},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Cloud> cloud = make_cloud(c.point_type, c.extra_bytes, c.count, c.count);
    std::unique_ptr<Corvex> record = make_record(*cloud, c.compressor, c.chunk_size);
    std::vector<U8> bytes = write_to_memory(*cloud, record.get(), c.cuts);
    // Data must shrink to less than half of the raw records. The one-point cases are left out, as
    // a raw first point plus the frame cannot be smaller than the record.
    if (c.count > 100)
    {
      EXPECT_LT(bytes.size(), concatenated_records(*cloud).size() / 2);
    }
    // Point-wise data is one stream without a chunk table, so its expected chunk count of 0 is not
    // looked at.
    if (c.compressor != Corvex::COMPRESSOR_POINTWISE)
    {
      ChunkTable table = decode_chunk_table(bytes, c.chunk_size == Corvex::CHUNK_SIZE_VARIABLE);
      EXPECT_EQ(table.field, table.offset);
      EXPECT_EQ(table.version, 0u);
      EXPECT_EQ(table.count, c.expected_chunks);
      // The 8 bytes are the table offset field in front of the first chunk. Adding the chunk
      // lengths must lead exactly to the table, with no gap or overlap.
      U64 sum = 8;
      for (U32 length : table.byte_lengths) sum += length;
      EXPECT_EQ(static_cast<I64>(sum), table.offset);
    }

    ByteStreamInArrayLE in;
    in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
    CloudReader reader(*cloud, record.get(), &in);
    EXPECT_TRUE(reader.set_up);
    if (!reader.set_up) continue;
    EXPECT_TRUE(read_range(reader, 0, c.count));
    EXPECT_TRUE(reader.reader.check_end());
    EXPECT_EQ(reader.reader.warning_text(), nullptr);
  }
}

TEST(PointReadWrite, ChunkedRecordsRoundTripOverAFile)
{
  // 120001 points after a 227-byte stand-in header: chunks of 50000, 50000 and 1 point
  std::unique_ptr<Cloud> cloud = make_cloud(1, 2, 120001);
  std::unique_ptr<Corvex> record = make_record(*cloud, Corvex::COMPRESSOR_CHUNKED, 50000);
  TempFile file;
  ASSERT_NE(file.file, nullptr);
  // Bytes in front of the point data make positions in the file differ from positions in the point
  // data, so an offset counted from the wrong start would show.
  std::vector<U8> header(227, 0xA5);
  {
    // the stream starts at the file's first byte, as a writer's does, so that it can patch the table offset
    ByteStreamOutFileLE out(file.file);
    ASSERT_TRUE(out.isSeekable());
    ASSERT_TRUE(out.putBytes(header.data(), static_cast<U32>(header.size())));
    ASSERT_TRUE(write_cloud(*cloud, record.get(), &out));
  }
  // Output must be flushed or the file repositioned before the same FILE is read.
  std::fflush(file.file);
  std::vector<U8> bytes;
  std::fseek(file.file, 227, SEEK_SET);
  // The result of fgetc stays an int until it has been compared, since a data byte of 0xFF would
  // otherwise look like EOF.
  for (int byte; (byte = std::fgetc(file.file)) != EOF;) bytes.push_back(static_cast<U8>(byte));
  // the table offset is a position in the file: make it one in the point data to decode the table
  put_i64(bytes, 0, get_i64(bytes, 0) - 227);
  ChunkTable table = decode_chunk_table(bytes, false);
  // 120001 points in chunks of 50000 make three chunks, the last with the remaining 20001. With a
  // fixed chunk size the table needs no point counts.
  EXPECT_EQ(table.count, 3u);
  EXPECT_TRUE(table.point_counts.empty());

  // The reader gets the file as written, with the offset still counted from the file's first byte,
  // and starts where the header ends.
  std::fseek(file.file, 227, SEEK_SET);
  ByteStreamInFileLE in(file.file);
  CloudReader reader(*cloud, record.get(), &in);
  ASSERT_TRUE(reader.set_up);
  ASSERT_TRUE(read_range(reader, 0, 120001));
  EXPECT_TRUE(reader.reader.check_end());
  EXPECT_EQ(reader.reader.warning_text(), nullptr);
}

// Cuts after points 9 and 24 of 40 give 0 to 9, 10 to 24 and 25 to 39, which are 10, 15 and 15
// points. done() closes the last one without a cut.
TEST(PointReadWrite, VariableChunksAreTabledWithTheirPointCounts)
{
  std::unique_ptr<Cloud> cloud = make_cloud(1, 0, 40);
  std::unique_ptr<Corvex> record = make_record(*cloud, Corvex::COMPRESSOR_CHUNKED, Corvex::CHUNK_SIZE_VARIABLE);
  std::vector<U8> bytes = write_to_memory(*cloud, record.get(), {9, 24});
  ChunkTable table = decode_chunk_table(bytes, true);
  EXPECT_EQ(table.point_counts, (std::vector<U32>{10, 15, 15}));
}

// chunk() must refuse in three situations: without a compressor, with a fixed chunk size, and when
// the open variable chunk has no points yet.
TEST(PointReadWrite, ChunkOnlyClosesAVariableChunkThatHoldsPoints)
{
  std::unique_ptr<Cloud> cloud = make_cloud(1, 0, 15);
  std::unique_ptr<Corvex> fixed = make_record(*cloud, Corvex::COMPRESSOR_CHUNKED, 100);
  std::unique_ptr<Corvex> variable = make_record(*cloud, Corvex::COMPRESSOR_CHUNKED, Corvex::CHUNK_SIZE_VARIABLE);
  LASwritePoint raw_writer;
  ASSERT_TRUE(raw_writer.setup(cloud->point.num_items, cloud->point.items, nullptr));
  EXPECT_FALSE(raw_writer.chunk());

  ByteStreamOutArrayLE fixed_out;
  LASwritePoint fixed_writer;
  ASSERT_TRUE(fixed_writer.setup(fixed->num_items, fixed->items, fixed.get()));
  ASSERT_TRUE(fixed_writer.init(&fixed_out));
  // cloud->point is one shared buffer that is filled again for each write.
  fill_point(&cloud->point, cloud->points[0]);
  ASSERT_TRUE(fixed_writer.write(cloud->point.point));
  EXPECT_FALSE(fixed_writer.chunk());

  ByteStreamOutArrayLE out;
  LASwritePoint writer;
  ASSERT_TRUE(writer.setup(variable->num_items, variable->items, variable.get()));
  ASSERT_TRUE(writer.init(&out));
  // Nothing has been written, so there is no chunk to close.
  EXPECT_FALSE(writer.chunk());
  for (U32 i = 0; i < 15; i++)
  {
    fill_point(&cloud->point, cloud->points[i]);
    ASSERT_TRUE(writer.write(cloud->point.point));
    // The tenth point completes a chunk. The second call finds the new chunk empty and must fail
    // without adding a chunk of 0 points, so the table ends up as 10 and 5.
    if (i == 9)
    {
      EXPECT_TRUE(writer.chunk());
      EXPECT_FALSE(writer.chunk());
    }
  }
  ASSERT_TRUE(writer.done());
  std::vector<U8> bytes(out.getBuffer(), out.getBuffer() + out.getLength());
  EXPECT_EQ(decode_chunk_table(bytes, true).point_counts, (std::vector<U32>{10, 5}));

  ByteStreamInArrayLE in;
  in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  CloudReader reader(*cloud, variable.get(), &in);
  ASSERT_TRUE(reader.set_up);
  EXPECT_TRUE(read_range(reader, 0, 15));
}

TEST(PointReadWrite, EmptyOutputsHoldOnlyTheirFrame)
{
  std::unique_ptr<Cloud> cloud = make_cloud(1, 0, 0);
  std::unique_ptr<Corvex> chunked = make_record(*cloud, Corvex::COMPRESSOR_CHUNKED, 50000);
  std::unique_ptr<Corvex> pointwise = make_record(*cloud, Corvex::COMPRESSOR_POINTWISE, 0);
  // The offset field holds 8, as the table follows it directly; then come version 0 and chunk
  // count 0, 4 bytes each. With no chunks there are no coded lengths, which makes 16 bytes in all.
  const std::vector<U8> empty_table = {8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(write_to_memory(*cloud, chunked.get()), empty_table);
  EXPECT_TRUE(write_to_memory(*cloud, pointwise.get()).empty());
  EXPECT_TRUE(write_to_memory(*cloud, nullptr).empty());
}

// The first point is stored raw in both layouts: at byte 0 for point-wise data, and at byte 8 for
// chunked data, behind the table offset field.
TEST(PointReadWrite, PointwiseDataStartsWithTheRawFirstPoint)
{
  std::unique_ptr<Cloud> cloud = make_cloud(3, 0, 50);
  std::unique_ptr<Corvex> record = make_record(*cloud, Corvex::COMPRESSOR_POINTWISE, 0);
  std::vector<U8> bytes = write_to_memory(*cloud, record.get());
  // A raw point of type 3 takes 34 bytes, so anything beyond that is coded data for the other 49
  // points.
  ASSERT_GT(bytes.size(), 34u);
  EXPECT_TRUE(std::equal(cloud->records[0].begin(), cloud->records[0].end(), bytes.begin()));

  std::unique_ptr<Corvex> chunked = make_record(*cloud, Corvex::COMPRESSOR_CHUNKED, 20);
  bytes = write_to_memory(*cloud, chunked.get());
  EXPECT_TRUE(std::equal(cloud->records[0].begin(), cloud->records[0].end(), bytes.begin() + 8));
}

// Seeks forwards and backwards within one reader and reads up to three points after each seek, so
// state left from an earlier chunk would spoil the comparison.
TEST(PointReadWrite, SeeksLandOnFirstBoundaryAndLastPoints)
{
  struct Case
  {
    const char* name;
    U8 point_type;
    U16 compressor;
    U32 chunk_size;
    std::vector<U32> cuts;
  };
  // The variable cuts make chunks that start at points 0, 1000, 1500, 1501 and 4000. The one at
  // 1500 holds a single point.
  const std::vector<Case> cases = {
      {"fixed chunks", 1, 2, 1000, {}},
      {"variable chunks", 1, 2, Corvex::CHUNK_SIZE_VARIABLE, {999, 1499, 1500, 3999}},
      {"point-wise", 1, 1, 0, {}},
      {"layered fixed chunks", 7, 3, 1000, {}},
      {"layered variable chunks", 9, 3, Corvex::CHUNK_SIZE_VARIABLE, {999, 1499, 1500, 3999}},
  };
  // Includes the first and last points, both sides of chunk boundaries and a repeat of 4000, which
  // has to go back because three points were read in between. Reading from 3999 crosses into the
  // next chunk.
  const std::vector<U32> targets = {0, 999, 1000, 5499, 2500, 0, 1500, 1501, 4000, 4000, 3999, 5000, 1};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Cloud> cloud = make_cloud(c.point_type, 0, 5500);
    std::unique_ptr<Corvex> record = make_record(*cloud, c.compressor, c.chunk_size);
    std::vector<U8> bytes = write_to_memory(*cloud, record.get(), c.cuts);
    ByteStreamInArrayLE in;
    in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
    CloudReader reader(*cloud, record.get(), &in);
    ASSERT_TRUE(reader.set_up);
    // The caller tells seek() where the reader stands, so this must follow the reads: the target
    // plus the number of points read after it.
    U32 current = 0;
    for (U32 target : targets)
    {
      SCOPED_TRACE(target);
      ASSERT_TRUE(reader.reader.seek(current, target));
      // Stops at the end of the cloud: for target 5499 only 1 point is left, not 3.
      U32 count = target + 3 <= 5500 ? 3 : 5500 - target;
      ASSERT_TRUE(read_range(reader, target, count));
      current = target + count;
    }
    // The last target leaves the reader near the front. Reading 503 points from 4997 reaches point
    // 5500 exactly, which check_end() needs.
    EXPECT_TRUE(reader.reader.seek(current, 4997));
    EXPECT_TRUE(read_range(reader, 4997, 503));
    EXPECT_TRUE(reader.reader.check_end());
  }
}

// No read has come before the seek, so the seek itself has to find the chunk. Point 2999 is the
// last of the third chunk, so nearly all of that chunk must also be decoded to reach it.
TEST(PointReadWrite, SeekBeforeTheFirstReadLoadsTheTable)
{
  std::unique_ptr<Cloud> cloud = make_cloud(1, 0, 3000);
  std::unique_ptr<Corvex> record = make_record(*cloud, Corvex::COMPRESSOR_CHUNKED, 1000);
  std::vector<U8> bytes = write_to_memory(*cloud, record.get());
  ByteStreamInArrayLE in;
  in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  CloudReader reader(*cloud, record.get(), &in);
  ASSERT_TRUE(reader.set_up);
  ASSERT_TRUE(reader.reader.seek(0, 2999));
  EXPECT_TRUE(reader.read_and_compare(2999));
}

// Without seeking, the writer cannot go back to fill in the field at the front. It stays -1, and
// the real offset comes after the table at the very end.
TEST(PointReadWrite, UnseekableOutputPutsTheTableOffsetLast)
{
  std::unique_ptr<Cloud> cloud = make_cloud(3, 0, 2500);
  std::unique_ptr<Corvex> record = make_record(*cloud, Corvex::COMPRESSOR_CHUNKED, 1000);
  UnseekableOut out;
  ASSERT_TRUE(write_cloud(*cloud, record.get(), &out));
  std::vector<U8> bytes(out.getBuffer(), out.getBuffer() + out.getLength());
  EXPECT_EQ(get_i64(bytes, 0), -1);
  ChunkTable table = decode_chunk_table(bytes, false);
  EXPECT_EQ(table.count, 3u);
  EXPECT_GT(table.offset, 8);

  // The input can seek, so the reader can look up the offset at the end when it meets the -1. This
  // is a regular layout and must raise no warning.
  ByteStreamInArrayLE in;
  in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  CloudReader reader(*cloud, record.get(), &in);
  ASSERT_TRUE(reader.set_up);
  ASSERT_TRUE(reader.reader.seek(0, 2100));
  EXPECT_TRUE(read_range(reader, 2100, 400));
  EXPECT_EQ(reader.reader.warning_text(), nullptr);
  EXPECT_TRUE(reader.reader.check_end());
}

// With a fixed chunk size the reader knows where a chunk ends by counting points, so it can do
// without the table at the back. Seeking still has to fail.
TEST(PointReadWrite, UnseekableInputIsReadFrontToBack)
{
  std::unique_ptr<Cloud> cloud = make_cloud(1, 0, 2500);
  std::unique_ptr<Corvex> fixed = make_record(*cloud, Corvex::COMPRESSOR_CHUNKED, 1000);
  std::vector<U8> bytes = write_to_memory(*cloud, fixed.get());
  UnseekableIn in;
  in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  CloudReader reader(*cloud, fixed.get(), &in);
  ASSERT_TRUE(reader.set_up);
  EXPECT_TRUE(read_range(reader, 0, 2500));
  EXPECT_FALSE(reader.reader.seek(2500, 10));

  // variable chunks cannot be told apart without the table
  std::unique_ptr<Corvex> variable = make_record(*cloud, Corvex::COMPRESSOR_CHUNKED, Corvex::CHUNK_SIZE_VARIABLE);
  bytes = write_to_memory(*cloud, variable.get(), {99});
  UnseekableIn variable_in;
  variable_in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  CloudReader variable_reader(*cloud, variable.get(), &variable_in);
  ASSERT_TRUE(variable_reader.set_up);
  EXPECT_FALSE(variable_reader.read());
  EXPECT_EQ(CloudReader::text(variable_reader.reader.error_text()), "cannot read chunk table");
}

// With fixed chunks the reader notes chunk starts as it goes, and both reading and seeking work.
// Variable chunks have no known point counts without a table, so they must fail.
TEST(PointReadWrite, DataWithoutATableIsReadAndTabledOnTheWay)
{
  // the writer stopped before the table: the I64 field still holds its own position
  std::unique_ptr<Cloud> cloud = make_cloud(1, 0, 5500);
  std::unique_ptr<Corvex> record = make_record(*cloud, Corvex::COMPRESSOR_CHUNKED, 1000);
  std::vector<U8> bytes = write_to_memory(*cloud, record.get());
  ChunkTable table = decode_chunk_table(bytes, false);
  // Drops the table and everything after it, leaving the field and the complete chunks.
  bytes.resize(static_cast<size_t>(table.offset));
  put_i64(bytes, 0, 0);

  ByteStreamInArrayLE in;
  in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  CloudReader sequential(*cloud, record.get(), &in);
  ASSERT_TRUE(sequential.set_up);
  EXPECT_TRUE(read_range(sequential, 0, 5500));
  EXPECT_EQ(sequential.reader.warning_text(), nullptr);

  ByteStreamInArrayLE seek_in;
  seek_in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  CloudReader seeking(*cloud, record.get(), &seek_in);
  ASSERT_TRUE(seeking.set_up);
  // Point 5200 lies in the last chunk, so a new reader must get past five chunks without a table.
  // The seek to 2500 then goes back into a chunk already passed.
  ASSERT_TRUE(seeking.reader.seek(0, 5200));
  EXPECT_TRUE(read_range(seeking, 5200, 10));
  ASSERT_TRUE(seeking.reader.seek(5210, 2500));
  EXPECT_TRUE(read_range(seeking, 2500, 10));
  ASSERT_TRUE(seeking.reader.seek(2510, 5499));
  EXPECT_TRUE(read_range(seeking, 5499, 1));

  std::unique_ptr<Corvex> variable = make_record(*cloud, Corvex::COMPRESSOR_CHUNKED, Corvex::CHUNK_SIZE_VARIABLE);
  bytes = write_to_memory(*cloud, variable.get(), {1000});
  table = decode_chunk_table(bytes, true);
  bytes.resize(static_cast<size_t>(table.offset));
  put_i64(bytes, 0, 0);
  ByteStreamInArrayLE variable_in;
  variable_in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  CloudReader variable_reader(*cloud, variable.get(), &variable_in);
  ASSERT_TRUE(variable_reader.set_up);
  // Repeated calls must go on failing with the same text, rather than returning points after the
  // first failure.
  for (int i = 0; i < 3; i++)
  {
    EXPECT_FALSE(variable_reader.read());
    EXPECT_EQ(CloudReader::text(variable_reader.reader.error_text()), "cannot read chunk table");
  }
  EXPECT_FALSE(variable_reader.reader.seek(0, 10));
}

// Here the offset field is filled in but the file ends where the table should begin. That counts
// as a damaged table, with a warning, unlike data whose field was never filled in.
TEST(PointReadWrite, FileCutAtTheTableReadsWithAWarning)
{
  std::unique_ptr<Cloud> cloud = make_cloud(3, 0, 5500);
  std::unique_ptr<Corvex> record = make_record(*cloud, Corvex::COMPRESSOR_CHUNKED, 1000);
  std::vector<U8> bytes = write_to_memory(*cloud, record.get());
  ChunkTable table = decode_chunk_table(bytes, false);
  TempFile file;
  ASSERT_NE(file.file, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, static_cast<size_t>(table.offset), file.file),
            static_cast<size_t>(table.offset));
  std::fflush(file.file);
  // Reading starts at the front again, where the offset field is.
  std::rewind(file.file);

  ByteStreamInFileLE in(file.file);
  CloudReader reader(*cloud, record.get(), &in);
  ASSERT_TRUE(reader.set_up);
  ASSERT_TRUE(reader.reader.seek(0, 4321));
  EXPECT_EQ(CloudReader::text(reader.reader.warning_text()), "corrupt chunk table");
  // 1179 points from 4321 on reach the end at 5500. The seek back to 0 then shows that the whole
  // file can still be read.
  EXPECT_TRUE(read_range(reader, 4321, 1179));
  ASSERT_TRUE(reader.reader.seek(5500, 0));
  EXPECT_TRUE(read_range(reader, 0, 5500));
}

// Each damage leaves the chunks themselves whole, so every point must still be readable, with a
// warning as the only trace.
TEST(PointReadWrite, DamagedTablesFallBackToSequentialReading)
{
  std::unique_ptr<Cloud> cloud = make_cloud(1, 0, 3500);
  std::unique_ptr<Corvex> record = make_record(*cloud, Corvex::COMPRESSOR_CHUNKED, 1000);
  const std::vector<U8> good = write_to_memory(*cloud, record.get());
  const ChunkTable table = decode_chunk_table(good, false);
  const size_t at = static_cast<size_t>(table.offset);

  struct Case
  {
    const char* name;
    // Receives the bytes and the position of the table: version at t, chunk count at t + 4, coded
    // lengths from t + 8.
    void (*damage)(std::vector<U8>&, size_t);
  };
  const std::vector<Case> cases = {
      {"version 1", [](std::vector<U8>& b, size_t t) { put_u32(b, t, 1); }},
      {"chunk count 0xFFFFFFFF", [](std::vector<U8>& b, size_t t) { put_u32(b, t + 4, 0xFFFFFFFFu); }},
      {"more chunks than the bytes hold", [](std::vector<U8>& b, size_t t) { put_u32(b, t + 4, 1000000); }},
      {"table cut short", [](std::vector<U8>& b, size_t t) { b.resize(t + 9); }},
      {"offset beyond the end", [](std::vector<U8>& b, size_t) { put_i64(b, 0, 1LL << 40); }},
      {"offset before the chunks", [](std::vector<U8>& b, size_t) { put_i64(b, 0, -5); }},
      {"lengths that do not end at the table",
       [](std::vector<U8>& b, size_t t) {
         // a complete table whose chunks are too short for this data
         ByteStreamOutArrayLE coded;
         ArithmeticEncoder enc;
         enc.init(&coded);
         IntegerCompressor ic(&enc, 32, 2, 8, 0);
         ic.initCompressor();
         // Codes four lengths of 30, each predicted from the one before and the first from 0. The
         // chunks would then end at 8 + 4 * 30 = 128, well before the table.
         for (U32 i = 0; i < 4; i++) ic.compress(i ? 30 : 0, 30, 1);
         enc.done();
         // Keeps the version and the count of 4, so the table decodes without error and only the
         // sum of its lengths gives it away.
         b.resize(t + 8);
         b.insert(b.end(), coded.getBuffer(), coded.getBuffer() + coded.getLength());
       }},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Every case starts from an undamaged copy.
    std::vector<U8> bytes = good;
    c.damage(bytes, at);
    ByteStreamInArrayLE in;
    in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
    CloudReader reader(*cloud, record.get(), &in);
    ASSERT_TRUE(reader.set_up);
    // The table is looked at on the first read. That read must succeed even though it sets the
    // warning.
    ASSERT_TRUE(reader.read_and_compare(0));
    EXPECT_EQ(CloudReader::text(reader.reader.warning_text()), "corrupt chunk table");
    EXPECT_TRUE(read_range(reader, 1, 3499));
    // Going back from the end to 1234 must work without a usable table.
    ASSERT_TRUE(reader.reader.seek(3500, 1234));
    EXPECT_TRUE(read_range(reader, 1234, 10));
  }
}

// The table is intact here and one chunk's data is not. The points before it and after it must
// come back exact.
TEST(PointReadWrite, DamagedChunkIsReportedAndReadingResumesAtTheNextChunk)
{
  std::unique_ptr<Cloud> cloud = make_cloud(1, 0, 5000);
  std::unique_ptr<Corvex> record = make_record(*cloud, Corvex::COMPRESSOR_CHUNKED, 1000);
  std::vector<U8> bytes = write_to_memory(*cloud, record.get());
  ChunkTable table = decode_chunk_table(bytes, false);
  ASSERT_EQ(table.count, 5u);
  // scramble the coded part of chunk 2 behind its raw first point
  size_t chunk2 = 8 + table.byte_lengths[0] + table.byte_lengths[1];
  for (size_t i = chunk2 + 28 + 100; i < chunk2 + table.byte_lengths[2] - 100; i++)
    bytes[i] = static_cast<U8>(bytes[i] * 13 + 7);

  ByteStreamInArrayLE in;
  in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  CloudReader reader(*cloud, record.get(), &in);
  ASSERT_TRUE(reader.set_up);
  ASSERT_TRUE(read_range(reader, 0, 2000));
  // Counts reads without comparing points, since some may decode to wrong values before the damage
  // is noticed. If the chunk's 1000 points and one more were read without an error, the index
  // would reach 3000 and fail the test.
  for (U32 index = 2000; reader.read(); index++) ASSERT_LT(index, 3000u);
  EXPECT_EQ(CloudReader::text(reader.reader.error_text()), "chunk with index 2 of 6 is corrupt");
  // The failed read moves on by itself: without a seek, the next point is the first one of chunk
  // 3.
  EXPECT_TRUE(read_range(reader, 3000, 2000));
  EXPECT_TRUE(reader.reader.check_end());
}

// Data that ends early must be reported as an end of file, with the chunk it happened in, and not
// as a corrupt chunk.
TEST(PointReadWrite, CutCodedDataEndsWithEndOfFileInItsChunk)
{
  std::unique_ptr<Cloud> cloud = make_cloud(1, 0, 500);
  std::unique_ptr<Corvex> record = make_record(*cloud, Corvex::COMPRESSOR_POINTWISE, 0);
  std::vector<U8> bytes = write_to_memory(*cloud, record.get());
  // One missing byte is enough. Point-wise data has no chunks, so it is reported under index 0.
  bytes.pop_back();
  ByteStreamInArrayLE in;
  in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  CloudReader reader(*cloud, record.get(), &in);
  ASSERT_TRUE(reader.set_up);
  U32 read = 0;
  while (read < 500 && reader.read()) read++;
  EXPECT_LT(read, 500u);
  EXPECT_EQ(CloudReader::text(reader.reader.error_text()), "end-of-file during chunk with index 0");

  // the same in the third chunk of chunked data that lost its table and its last bytes
  std::unique_ptr<Corvex> chunked = make_record(*cloud, Corvex::COMPRESSOR_CHUNKED, 200);
  bytes = write_to_memory(*cloud, chunked.get());
  // Cuts the table off and one byte more, which belongs to the third chunk. Chunks of 200 split
  // the 500 points into 200, 200 and 100.
  bytes.resize(static_cast<size_t>(decode_chunk_table(bytes, false).offset) - 1);
  put_i64(bytes, 0, 0);
  ByteStreamInArrayLE chunked_in;
  chunked_in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  CloudReader chunked_reader(*cloud, chunked.get(), &chunked_in);
  ASSERT_TRUE(chunked_reader.set_up);
  read = 0;
  while (read < 500 && chunked_reader.read()) read++;
  // The first two chunks are complete and must deliver their 400 points before the error.
  EXPECT_GE(read, 400u);
  EXPECT_LT(read, 500u);
  EXPECT_EQ(CloudReader::text(chunked_reader.reader.error_text()), "end-of-file during chunk with index 2");
}

// A stream that runs out of room at any stage must make the write as a whole fail.
TEST(PointReadWrite, CompressedWriteFailuresAreNotSuccess)
{
  std::unique_ptr<Cloud> cloud = make_cloud(1, 0, 3000);
  std::unique_ptr<Corvex> record = make_record(*cloud, Corvex::COMPRESSOR_CHUNKED, 1000);
  const size_t full_size = write_to_memory(*cloud, record.get()).size();
  // 4 bytes do not even hold the offset field, half the size ends among the chunks, and one byte
  // less than needed fails only at the very end.
  for (size_t room : {size_t(4), full_size / 2, full_size - 1})
  {
    SCOPED_TRACE(room);
    FullDiskOut out(static_cast<I64>(room));
    EXPECT_FALSE(write_cloud(*cloud, record.get(), &out));
  }
  // Exactly enough room must succeed, which shows that the failures above come from the limit
  // alone.
  FullDiskOut roomy(static_cast<I64>(full_size));
  EXPECT_TRUE(write_cloud(*cloud, record.get(), &roomy));
}

namespace {

// The caller passes the stream in, so that seekable and unseekable ones share this code. The
// number of workers is set before the write begins and stays in place until it is done.
std::vector<U8> write_with_threads(unsigned threads, Cloud& cloud, const Corvex* record, ByteStreamOutArrayLE* out,
                                   const std::vector<U32>& cuts)
{
  CoderThreads workers(threads);
  EXPECT_TRUE(write_cloud(cloud, record, out, cuts));
  return std::vector<U8>(out->getBuffer(), out->getBuffer() + out->getLength());
}

}  // namespace

// Takes the bytes written without workers as the reference; chunks handed to workers must give the
// same bytes in the same order, whatever order they are finished in.
TEST(PointReadWrite, ChunksCodedSideBySideGiveTheSameBytes)
{
  struct Case
  {
    const char* name;
    U8 point_type;
    U16 extra_bytes;
    U32 count;
    U16 compressor;
    U32 chunk_size;
    std::vector<U32> cuts;
    bool unseekable;
    unsigned threads;
  };
  const U32 variable = Corvex::CHUNK_SIZE_VARIABLE;
  // 6000 points in chunks of 100 make 60 chunks, run with 1, 2 and 31 workers. In the last case
  // the cuts at 200 and 99000 leave 98800 points in the second chunk, enough to pass the limit for
  // gathering, and 999 in a chunk after it.
  const std::vector<Case> cases = {
      {"type 0, partly filled last chunk", 0, 0, 2500, 2, 1000, {}, false, 3},
      {"type 1 with extra bytes", 1, 3, 2000, 2, 500, {}, false, 3},
      {"type 2, one full chunk", 2, 0, 2000, 2, 2000, {}, false, 3},
      {"type 3 with extra bytes", 3, 7, 2001, 2, 1000, {}, false, 3},
      {"type 4", 4, 0, 1500, 2, 500, {}, false, 3},
      {"type 5 with extra bytes", 5, 2, 1500, 2, 499, {}, false, 3},
      {"type 6 layered", 6, 0, 2500, 3, 1000, {}, false, 3},
      {"type 7 layered with extra bytes", 7, 4, 1200, 3, 500, {}, false, 3},
      {"type 8 layered", 8, 0, 1000, 3, 250, {}, false, 3},
      {"type 9 layered with extra bytes", 9, 2, 1000, 3, 300, {}, false, 3},
      {"type 10 layered with extra bytes", 10, 20, 1000, 3, 400, {}, false, 3},
      {"more chunks than are held at once", 1, 0, 6000, 2, 100, {}, false, 2},
      {"more layered chunks than are held at once", 7, 0, 6000, 3, 100, {}, false, 1},
      {"layered chunks on many workers", 7, 2, 6000, 3, 100, {}, false, 31},
      {"point-wise", 3, 1, 3000, 1, 0, {}, false, 3},
      {"variable chunks", 1, 0, 3000, 2, variable, {0, 9, 1000, 1001, 2998}, false, 3},
      {"layered variable chunks", 6, 2, 3000, 3, variable, {10, 500, 501, 2000}, false, 3},
      {"no points", 1, 0, 0, 2, 1000, {}, false, 3},
      {"one point", 8, 0, 1, 3, 1000, {}, false, 3},
      {"unseekable output", 3, 0, 2500, 2, 1000, {}, true, 3},
      {"unseekable layered variable output", 7, 0, 2500, 3, variable, {99, 1999}, true, 3},
      // with 15 workers a variable chunk of type 0 outgrows the memory for gathered points after
      // about 87 000 points, and the rest of it is coded on the calling thread
      {"variable chunk longer than the memory for gathering", 0, 0, 100000, 2, variable, {200, 99000}, false, 15},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Cloud> cloud = make_cloud(c.point_type, c.extra_bytes, c.count, c.count + 11);
    std::unique_ptr<Corvex> record = make_record(*cloud, c.compressor, c.chunk_size);
    // Both runs get their own stream of the same kind, since a seekable and an unseekable output
    // differ in where the table offset goes.
    std::unique_ptr<ByteStreamOutArrayLE> here(c.unseekable ? new UnseekableOut() : new ByteStreamOutArrayLE());
    std::unique_ptr<ByteStreamOutArrayLE> beside(c.unseekable ? new UnseekableOut() : new ByteStreamOutArrayLE());
    const std::vector<U8> expected = write_with_threads(0, *cloud, record.get(), here.get(), c.cuts);
    const std::vector<U8> bytes = write_with_threads(c.threads, *cloud, record.get(), beside.get(), c.cuts);
    // Two empty results would compare equal. Even the case without points writes its offset field
    // and table header.
    EXPECT_FALSE(expected.empty());
    // Finds the first byte that differs, or the shorter length if one result is the start of the
    // other, so a failure names a place.
    const size_t first_difference =
        std::mismatch(bytes.begin(), bytes.end(), expected.begin(), expected.end()).first - bytes.begin();
    EXPECT_TRUE(bytes == expected) << bytes.size() << " bytes against " << expected.size()
                                   << ", first difference at byte " << first_difference;
  }
}

// 7001 points in chunks of 1000 give seven full chunks and one with a single point.
TEST(PointReadWrite, ChunksCodedSideBySideLandAtTheSamePlacesOfAFile)
{
  // after a stand-in header, with a flush half way as before a header update: the table offset
  // patched in place and every chunk where the calling thread alone puts it
  std::unique_ptr<Cloud> cloud = make_cloud(6, 2, 7001);
  std::unique_ptr<Corvex> record = make_record(*cloud, Corvex::COMPRESSOR_LAYERED, 1000);
  std::vector<std::vector<U8>> files;
  for (unsigned threads : {0u, 3u, 7u})
  {
    CoderThreads workers(threads);
    TempFile file;
    ASSERT_NE(file.file, nullptr);
    std::vector<U8> header(227, 0x5A);
    // Written through the FILE directly, so the stream begins at position 227 and not at 0.
    ASSERT_EQ(std::fwrite(header.data(), 1, header.size(), file.file), header.size());
    {
      ByteStreamOutFileLE out(file.file);
      LASwritePoint writer;
      ASSERT_TRUE(writer.setup(record->num_items, record->items, record.get()));
      ASSERT_TRUE(writer.init(&out));
      for (U32 i = 0; i < cloud->points.size(); i++)
      {
        fill_point(&cloud->point, cloud->points[i]);
        ASSERT_TRUE(writer.write(cloud->point.point));
        // Point 3500 lies inside the fourth chunk, so the flush comes while that chunk is still
        // incomplete.
        if (i == 3500)
        {
          ASSERT_TRUE(writer.flush());
        }
      }
      ASSERT_TRUE(writer.done());
    }
    std::fflush(file.file);
    std::vector<U8> bytes;
    std::fseek(file.file, 0, SEEK_SET);
    for (int byte; (byte = std::fgetc(file.file)) != EOF;) bytes.push_back(static_cast<U8>(byte));
    files.push_back(bytes);
  }
  // Rules out a file that holds only the header, the offset field and an empty table.
  EXPECT_GT(files[0].size(), 227u + 16u);
  EXPECT_TRUE(files[0] == files[1]);
}

// A worker's chunk may reach the stream long after its points were accepted, so the failure may
// show up late. The write as a whole must still report it.
TEST(PointReadWrite, ChunksCodedSideBySideReportWriteFailures)
{
  CoderThreads workers(3);
  for (U16 compressor : {Corvex::COMPRESSOR_CHUNKED, Corvex::COMPRESSOR_LAYERED})
  {
    std::unique_ptr<Cloud> cloud = make_cloud(compressor == Corvex::COMPRESSOR_LAYERED ? 6 : 1, 0, 3000);
    std::unique_ptr<Corvex> record = make_record(*cloud, compressor, 100);
    const std::vector<U8> full = write_to_memory(*cloud, record.get());
    // 20 bytes leave room for the offset field and only 12 bytes of the first chunk, less than one
    // raw point.
    for (size_t room : {size_t(4), size_t(20), full.size() / 2, full.size() - 1})
    {
      SCOPED_TRACE(room);
      FullDiskOut out(static_cast<I64>(room));
      EXPECT_FALSE(write_cloud(*cloud, record.get(), &out));
      // what reached the stream is where it belongs
      ASSERT_LE(static_cast<size_t>(out.getLength()), room);
      // The first 8 bytes are skipped because a failed write may not have filled in the table
      // offset. What follows must match the start of the complete output.
      if (out.getLength() > 8)
      {
        EXPECT_TRUE(std::equal(out.getBuffer() + 8, out.getBuffer() + out.getLength(), full.begin() + 8));
      }
    }
    FullDiskOut roomy(static_cast<I64>(full.size()));
    EXPECT_TRUE(write_cloud(*cloud, record.get(), &roomy));
  }
}

// How many of the 50 chunks get out before the writer is destroyed depends on timing, so the test
// accepts any number of them, provided they are whole and in order.
TEST(PointReadWrite, AWriterLeftWithChunksBeingCodedWritesOnlyWholeChunksInOrder)
{
  std::unique_ptr<Cloud> cloud = make_cloud(1, 0, 5000);
  std::unique_ptr<Corvex> record = make_record(*cloud, Corvex::COMPRESSOR_CHUNKED, 100);
  const std::vector<U8> full = write_to_memory(*cloud, record.get());
  const ChunkTable table = decode_chunk_table(full, false);
  CoderThreads workers(3);
  // Declared outside the inner block, so the stream outlives the writer that still uses it.
  ByteStreamOutArrayLE out;
  {
    LASwritePoint writer;
    ASSERT_TRUE(writer.setup(record->num_items, record->items, record.get()));
    ASSERT_TRUE(writer.init(&out));
    for (const GeneratedPoint& source : cloud->points)
    {
      fill_point(&cloud->point, source);
      ASSERT_TRUE(writer.write(cloud->point.point));
    }
    // destroyed without done(): the workers are stopped and joined
  }
  std::vector<U8> bytes(out.getBuffer(), out.getBuffer() + out.getLength());
  // The offset field is there in any case, but without done() it does not hold the table's place,
  // so the comparison starts behind it.
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_TRUE(std::equal(bytes.begin() + 8, bytes.end(), full.begin() + 8));
  // Adds up chunk lengths from the complete output until they reach the bytes present. The sum
  // meets the size exactly only if the output stops at a chunk boundary; part of a chunk would
  // make it overshoot.
  I64 chunk_end = 8;
  size_t chunk = 0;
  while (chunk_end < static_cast<I64>(bytes.size()) && chunk < table.byte_lengths.size())
    chunk_end += table.byte_lengths[chunk++];
  EXPECT_EQ(chunk_end, static_cast<I64>(bytes.size()));
}
