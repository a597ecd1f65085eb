#include "codec/chunk_table_reader.hpp"

#include <new>

#include "codec/ArithmeticDecoder.hpp"
#include "codec/IntegerCompressor.hpp"
#include "pointlib/ByteStreamIn.hpp"
#include "pointlib/read_field.hpp"

namespace {

// the start table grows by this many entries when reading meets chunks it does not know
const U32 CHUNK_TABLE_GROWTH = 256;

}  // namespace

void ChunkTableReader::reset(bool chunked)
{
  number_chunks = chunked ? NOT_LOOKED_FOR : 0;
  end_from_table = false;
  tabled_chunks = 0;
  table_unusable = false;
  table_offset_cut = false;
  chunk_starts.clear();
  chunk_totals.clear();
  end_of_chunks = -1;
}

void ChunkTableReader::make_unusable()
{
  table_unusable = true;
  number_chunks = 0;
  tabled_chunks = 0;
  chunk_starts.clear();
  chunk_totals.clear();
}

void ChunkTableReader::table_start(U32 chunk, I64 position)
{
  if (chunk >= chunk_starts.size()) chunk_starts.resize(chunk_starts.size() + CHUNK_TABLE_GROWTH);
  chunk_starts[chunk] = position;
  tabled_chunks++;
}

void ChunkTableReader::start_growing(I64 chunks_start)
{
  number_chunks = CHUNK_TABLE_GROWTH;
  chunk_starts.assign(CHUNK_TABLE_GROWTH + 1, 0);
  chunk_starts[0] = chunks_start;
  tabled_chunks = 1;
}

bool ChunkTableReader::load_chunk_table(ByteStreamIn* instream, ArithmeticDecoder* dec, bool variable, U32 point_size,
                                        std::string& warning)
{
  I64 table_offset = 0;
  if (!read_bytes(instream, &table_offset, 8))
  {
    // the data ends before its chunks: the table is lost with the end of the data
    table_offset_cut = true;
    warning = CORRUPT_WARNING;
    return false;
  }
  stored_offset = table_offset;
  const I64 chunks_start = instream->tell();

  if (table_offset == chunks_start - 8)
  {
    // the writer never came to write the table: build it while reading
    if (variable) return false;
    start_growing(chunks_start);
    return true;
  }

  if (!instream->isSeekable())
  {
    // read front to back, tabling the chunk starts on the way; the chunks end where the table begins (a
    // table said to start where the chunks start would leave no room for one: where it is then, only what
    // follows the chunks tells)
    if (variable) return false;
    if (table_offset > chunks_start) end_of_chunks = table_offset;
    number_chunks = 0;
    tabled_chunks = 0;
    return true;
  }

  const bool table_read = read_entries(instream, dec, variable, point_size, chunks_start, table_offset);
  dec->done();

  // a complete table leads from chunk to chunk and ends where the table itself begins
  const bool complete =
      table_read && sum_starts(table_offset) == tabled_chunks && chunk_starts[tabled_chunks - 1] == table_offset;
  if (variable && (!complete || !sum_totals()))
  {
    chunk_totals.clear();
    return false;
  }
  if (complete)
  {
    end_of_chunks = table_offset;
    end_from_table = true;
  }
  else
  {
    // none of a table that is not whole can be trusted: its first wrong entry may lie before the first
    // one that shows it wrong. The chunks are read one after the other, tabled as they are met, as a
    // stream that cannot seek reads them
    start_growing(chunks_start);
    warning = CORRUPT_WARNING;
  }
  return instream->seek(chunks_start);
}

bool ChunkTableReader::locate(ByteStreamIn* instream, I64 chunks_start, I64& table_offset) const
{
  if (table_offset == -1)
  {
    // a writer that could not seek back put the table's offset into the last 8 bytes
    if (!instream->seekEnd(8)) return false;
    instream->get64bitsLE(reinterpret_cast<U8*>(&table_offset));
  }
  // a table said to lie past the end of the data (a file cut short) is not looked for there: a
  // seek beyond the end would leave a standard stream unable to seek back to the chunks
  if (!instream->seekEnd(0)) return false;
  const I64 data_end = instream->tell();
  return table_offset >= chunks_start && table_offset <= data_end - 8 && instream->seek(table_offset);
}

bool ChunkTableReader::read_entries(ByteStreamIn* instream, ArithmeticDecoder* dec, bool variable, U32 point_size,
                                    I64 chunks_start, I64& table_offset)
{
  try
  {
    if (!locate(instream, chunks_start, table_offset)) return false;
    U32 version;
    instream->get32bitsLE(reinterpret_cast<U8*>(&version));
    if (version != CHUNK_TABLE_VERSION) return false;
    U32 count;
    instream->get32bitsLE(reinterpret_cast<U8*>(&count));
    // every chunk holds at least a raw point and 4 more bytes before the table
    if (count == NOT_LOOKED_FOR) return false;
    if (static_cast<U64>(count) * (point_size + 4u) > static_cast<U64>(table_offset - chunks_start)) return false;

    number_chunks = count;
    chunk_totals.clear();
    if (variable) chunk_totals.assign(static_cast<size_t>(count) + 1, 0);
    chunk_starts.assign(static_cast<size_t>(count) + 1, 0);
    chunk_starts[0] = chunks_start;
    tabled_chunks = 1;
    if (count == 0) return true;
    dec->init(instream);
    IntegerCompressor ic(dec, CHUNK_TABLE_BITS, CHUNK_TABLE_CONTEXTS, CHUNK_TABLE_BITS_HIGH, CHUNK_TABLE_RANGE);
    ic.initDecompressor();
    for (U32 i = 1; i <= count; i++)
    {
      if (variable)
        chunk_totals[i] = static_cast<U32>(ic.decompress(i > 1 ? static_cast<I32>(chunk_totals[i - 1]) : 0, 0));
      chunk_starts[i] = ic.decompress(i > 1 ? static_cast<I32>(chunk_starts[i - 1]) : 0, 1);
      tabled_chunks++;
    }
    dec->done();
    return true;
  }
  catch (int)
  {}
  catch (std::bad_alloc&)
  {}
  return false;
}

ChunkTableReader::StoredTable ChunkTableReader::pass_stored_table(ByteStreamIn* instream, ArithmeticDecoder* dec,
                                                                  U32 chunks) const
{
  const I64 table_position = instream->tell();
  // chunks were read, so their first start is known; the table of no chunk follows no chunk
  if (tabled_chunks == 0 && chunks > 0) return StoredTable::NOT_THE_TABLE;
  // the offset in front of the chunks says that the table starts here: whatever is here is the table
  const bool placed_here = stored_offset == table_position;
  try
  {
    U32 version;
    U32 count;
    instream->get32bitsLE(reinterpret_cast<U8*>(&version));
    instream->get32bitsLE(reinterpret_cast<U8*>(&count));
    if (version != CHUNK_TABLE_VERSION || count != chunks)
    {
      if (placed_here || (stored_offset == -1 && placed_by_offset_at_end(instream, table_position)))
        return StoredTable::DAMAGED;
      return StoredTable::NOT_THE_TABLE;
    }
    if (count > 0)
    {
      dec->init(instream);
      IntegerCompressor ic(dec, CHUNK_TABLE_BITS, CHUNK_TABLE_CONTEXTS, CHUNK_TABLE_BITS_HIGH, CHUNK_TABLE_RANGE);
      ic.initDecompressor();
      I32 points = 0;
      I32 length = 0;
      I64 start = chunk_starts[0];
      bool lengths_agree = true;
      for (U32 i = 1; i <= count && lengths_agree; i++)
      {
        if (!chunk_totals.empty()) points = ic.decompress(points, 0);
        length = ic.decompress(length, 1);
        start += static_cast<U32>(length);
        if (i == count)
          lengths_agree = (start == table_position);
        else if (i < tabled_chunks)
          lengths_agree = (start == chunk_starts[i]);
      }
      dec->done();
      if (!lengths_agree) return StoredTable::DAMAGED;
    }
    // the offset in front of the chunks must place the table here: one that does not is damaged, as it
    // is when a file's table is looked for where it points
    if (stored_offset != -1) return placed_here ? StoredTable::PASSED : StoredTable::DAMAGED;
    I64 offset;
    instream->get64bitsLE(reinterpret_cast<U8*>(&offset));
    return offset == table_position ? StoredTable::PASSED : StoredTable::DAMAGED;
  }
  catch (int)
  {}
  dec->done();
  return StoredTable::CUT;
}

bool ChunkTableReader::placed_by_offset_at_end(ByteStreamIn* instream, I64 table_position) const
{
  I64 offset = 0;
  if (instream->isSeekable())
  {
    if (!instream->seekEnd(8)) return false;
    instream->get64bitsLE(reinterpret_cast<U8*>(&offset));
    return offset == table_position;
  }
  // the last 8 bytes of the stream, shifted in byte by byte
  U64 last = 0;
  I64 read = 0;
  try
  {
    for (;; read++) last = (last >> 8) | (static_cast<U64>(instream->getByte()) << 56);
  }
  catch (int)
  {}
  offset = static_cast<I64>(last);
  return read >= 8 && offset == table_position;
}

U32 ChunkTableReader::sum_starts(I64 table_offset)
{
  U32 usable = tabled_chunks ? 1 : 0;
  while (usable < tabled_chunks)
  {
    const I64 start = chunk_starts[usable - 1] + chunk_starts[usable];
    if (start <= chunk_starts[usable - 1] || start > table_offset) break;
    chunk_starts[usable] = start;
    usable++;
  }
  return usable;
}

bool ChunkTableReader::sum_totals()
{
  // every chunk holds at least one point
  for (U32 i = 1; i < chunk_totals.size(); i++)
  {
    const U64 total = static_cast<U64>(chunk_totals[i - 1]) + chunk_totals[i];
    if (chunk_totals[i] == 0 || total > 0xFFFFFFFFu) return false;
    chunk_totals[i] = static_cast<U32>(total);
  }
  return true;
}

U32 ChunkTableReader::find_chunk(U32 target, U32 low, U32 high) const
{
  while (low + 1 < high)
  {
    const U32 mid = low + (high - low) / 2;
    if (target >= chunk_totals[mid])
      low = mid;
    else
      high = mid;
  }
  return low;
}
