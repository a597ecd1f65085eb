#ifndef CODEC_CHUNK_TABLE_READER_HPP
#define CODEC_CHUNK_TABLE_READER_HPP

#include <string>
#include <vector>

#include "pointlib/types.hpp"

class ArithmeticDecoder;
class ByteStreamIn;

// Where the chunks of compressed point data start, and with variable chunk sizes how many points
// lie before each chunk. The table is loaded from the end of the point data at the first chunk
// start; a missing, cut or damaged table with fixed chunk sizes leaves only the first chunk's start
// known, and the point reader tables further chunks as it meets them.
//
// The stored table: U32 version 0, U32 number of chunks, then one coded stream of each chunk's point
// count (context 0, variable chunks only) and byte length (context 1), each predicted by the chunk
// before. A writer that could not seek back appends the table's offset as the last 8 bytes.
//
// Used by one thread at a time: the point reader that owns it.
class ChunkTableReader
{
public:
  // the integer compressor that codes the stored table
  static const U32 CHUNK_TABLE_VERSION = 0;
  static const U32 CHUNK_TABLE_BITS = 32;
  static const U32 CHUNK_TABLE_CONTEXTS = 2;
  static const U32 CHUNK_TABLE_BITS_HIGH = 8;
  static const U32 CHUNK_TABLE_RANGE = 0;
  // the warning of a table that is there but cannot be read whole
  static constexpr const char* CORRUPT_WARNING = "corrupt chunk table";

  // before the table was looked for; `chunked` false: a single chunk that no table describes
  void reset(bool chunked);
  bool looked_for() const { return number_chunks != NOT_LOOKED_FOR; }
  // the table could not be loaded: no chunk can start
  bool unusable() const { return table_unusable; }
  // Reads the I64 table offset at the stream's position and the table it points to, and leaves the
  // stream where the chunks start. `variable`: the chunk sizes come from the table, without which the
  // chunks cannot be read (false). A table that is there but unreadable sets `warning`.
  bool load_chunk_table(ByteStreamIn* instream, ArithmeticDecoder* dec, bool variable, U32 point_size,
                        std::string& warning);
  // after a failed load: no chunk can start
  void make_unusable();
  // what the bytes after the last chunk read turned out to be
  enum class StoredTable : U8
  {
    PASSED,        // the table of the chunks read (and its offset where one follows it)
    CUT,           // the stream ended inside them, or inside the table's offset in front of the chunks: a
                   // damaged table, after which nothing follows
    DAMAGED,       // the table of the chunks read, as the offset in front of the chunks places it there or its
                   // version and count show, whose lengths do not lead from chunk to chunk start as tabled
                   // and from the last chunk to the table, or whose offset after it is not its own
    NOT_THE_TABLE  // bytes that are not the table: another version or count where no offset placed it
  };
  // Reads past the stored table of `chunks` chunks at the stream's position, and past the table's
  // offset that a writer which could not seek back put after it.
  StoredTable pass_stored_table(ByteStreamIn* instream, ArithmeticDecoder* dec, U32 chunks) const;
  // the data ended inside the table's offset in front of the chunks, so that no table could be looked for
  bool offset_cut() const { return table_offset_cut; }

  // chunks whose start is known
  U32 tabled() const { return tabled_chunks; }
  I64 start(U32 chunk) const { return chunk_starts[chunk]; }
  // a chunk met while reading that the table did not know
  void table_start(U32 chunk, I64 position);
  // where the chunks end (the table's offset), -1 while unknown
  I64 chunks_end() const { return end_of_chunks; }
  // the chunks end where a whole table read from there says (not only where the offset in front of the
  // chunks, which a stream cannot check before it gets there, places the table)
  bool chunks_end_checked() const { return end_from_table; }
  // the end that only the offset in front of the chunks gave lies inside them: it is no end
  void forget_unchecked_end()
  {
    if (!end_from_table) end_of_chunks = -1;
  }

  // variable chunk sizes: the point counts are known
  bool has_totals() const { return !chunk_totals.empty(); }
  // chunks whose point count is known (variable chunk sizes)
  U32 counted() const { return number_chunks; }
  // a chunk beyond the counted ones holds no points
  bool counted_chunk(U32 chunk) const { return chunk + 1 < chunk_totals.size(); }
  U32 points_before(U32 chunk) const { return chunk_totals[chunk]; }
  U32 points_in(U32 chunk) const { return chunk_totals[chunk + 1] - chunk_totals[chunk]; }
  // the chunk among low .. high - 1 that holds point `target`
  U32 find_chunk(U32 target, U32 low, U32 high) const;

private:
  // the number of chunks while the table was not looked for
  static const U32 NOT_LOOKED_FOR = 0xFFFFFFFFu;

  // a table of starts that grows while reading, of which only the first chunk's start is known
  void start_growing(I64 chunks_start);
  // seeks to the stored table, checked against the data; false when it cannot be there
  bool locate(ByteStreamIn* instream, I64 chunks_start, I64& table_offset) const;
  // the version, count and coded entries, with the byte lengths and point counts as stored; false
  // when any of it cannot be read. `table_offset` becomes the one found at the end of the data when
  // it was -1
  // Where the stored table's header at `table_position` is not that of the chunks read: whether the
  // offset that a writer which could not seek back put into the last 8 bytes places the table there all
  // the same, so that it is the table, damaged. A stream is read to its end for it.
  bool placed_by_offset_at_end(ByteStreamIn* instream, I64 table_position) const;
  bool read_entries(ByteStreamIn* instream, ArithmeticDecoder* dec, bool variable, U32 point_size, I64 chunks_start,
                    I64& table_offset);
  // turns the byte lengths into starts: the chunks that lie after their predecessor and before
  // the table
  U32 sum_starts(I64 table_offset);
  // turns the point counts into totals; false when a chunk holds no point or the total overflows
  bool sum_totals();

  U32 number_chunks = NOT_LOOKED_FOR;  // chunks the table holds room for
  U32 tabled_chunks = 0;               // valid entries of chunk_starts
  bool table_unusable = false;
  bool table_offset_cut = false;
  std::vector<I64> chunk_starts;
  std::vector<U32> chunk_totals;  // variable chunks: points before each chunk
  I64 end_of_chunks = -1;
  bool end_from_table = false;  // end_of_chunks is where a whole table was read
  I64 stored_offset = 0;        // the I64 in front of the chunks as stored: -1 when the offset follows the table
};

#endif
