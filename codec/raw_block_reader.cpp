#include "codec/raw_block_reader.hpp"

#include "codec/coder_threads.hpp"
#include "codec/raw_block_threads.hpp"
#include "pointlib/ByteStreamInFile.hpp"

namespace {

// the streams' end of data
const int END_OF_DATA = -1;

// raw records are read ahead in blocks of about this many bytes
const U32 RAW_BLOCK_BYTES = 1 << 17;

// a worker reads raw records ahead in blocks of about this many bytes, for runs of at least one such block
const U32 READ_AHEAD_BLOCK_BYTES = 1 << 20;

}  // namespace

RawBlockReader::RawBlockReader() = default;

RawBlockReader::~RawBlockReader() = default;

void RawBlockReader::reset()
{
  records_wanted = false;
  // records read ahead for the old layout are delivered no more
  stop_read_ahead();
  clear();
}

bool RawBlockReader::setup(U32 num_items, const LASitem* items)
{
  if (!raw_layout.setup(num_items, items)) return false;
  block.clear();
  clear();
  return true;
}

void RawBlockReader::init(ByteStreamIn* stream, U64 records, bool from_file)
{
  stop_read_ahead();
  instream = stream;
  clear();
  blocks_in_order = 0;
  records_announced = records;
  records_ahead = records;
  const U32 record_size = raw_layout.size();
  in_blocks = records > 1 && record_size > 0 && from_file;
  const size_t block_size = in_blocks ? std::max<U32>(1, RAW_BLOCK_BYTES / record_size) * record_size : record_size;
  // never empty, so that even a record of no bytes has a place
  if (block.size() < std::max<size_t>(1, block_size)) block.resize(std::max<size_t>(1, block_size));
}

void RawBlockReader::seek_to(U64 target)
{
  // the block read ahead holds other records now
  stop_read_ahead();
  blocks_in_order = 0;
  clear();
  records_ahead = records_announced > target ? records_announced - target : 0;
}

void RawBlockReader::fill_block()
{
  const U32 record_size = raw_layout.size();
  clear();
  if ((read_ahead && read_ahead->running()) || start_read_ahead())
  {
    if (take_block_read_ahead()) return;
  }
  take_records_at(block.data());
  const U32 capacity = in_blocks ? static_cast<U32>(block.size() / record_size) : 1;
  if (capacity < 2 || records_ahead < 2)
  {
    // one record; beyond the announced records, or when a short read would lose what it consumed
    instream->getBytes(block.data(), record_size);
    if (records_ahead) records_ahead--;
    block_records = 1;
    return;
  }
  const U32 wanted = static_cast<U32>(std::min<U64>(capacity, records_ahead));
  const I64 before = instream->tell();
  try
  {
    instream->getBytes(block.data(), wanted * record_size);
    records_ahead -= wanted;
    block_records = wanted;
    blocks_in_order++;
  }
  catch (int)
  {
    // the data ends inside the block: deliver its complete records; the record after them is
    // read on its own and meets the end
    const I64 arrived = instream->tell() - before;
    records_ahead = 0;
    block_records = arrived > 0 ? static_cast<U32>(arrived / record_size) : 0;
    if (block_records == 0) throw;
  }
}

// After one block read in order, the rest of a long run is read ahead by a worker, from a file
// that reads at explicit positions; the stream itself stays where the caller's reading stands.
bool RawBlockReader::start_read_ahead()
{
  if (!in_blocks || blocks_in_order == 0 || coder_threads() == 0) return false;
  const U32 record_size = raw_layout.size();
  if (records_ahead < 2 || records_ahead * record_size < READ_AHEAD_BLOCK_BYTES) return false;
  const int descriptor = static_cast<ByteStreamInFile*>(instream)->positioned_descriptor();
  if (descriptor < 0) return false;
  if (!read_ahead) read_ahead.reset(new RawReadAhead());
  read_ahead_end = instream->tell();
  const size_t block_bytes = static_cast<size_t>(std::max<U32>(1, READ_AHEAD_BLOCK_BYTES / record_size)) * record_size;
  // a count beyond any file is read in runs of at most a terabyte, each started like this one
  const U64 run_records = std::min<U64>(records_ahead, (U64(1) << 40) / record_size);
  if (!raw_layout.has_images() || coder_threads() < 2 || records_wanted)
    return read_ahead->start(descriptor, read_ahead_end, run_records * record_size, block_bytes);
  // a second worker converts the records into images of what they become in the point
  const RawRecordLayout layout = raw_layout;
  const size_t image_bytes = block_bytes / record_size * layout.image_size();
  return read_ahead->start(
      descriptor, read_ahead_end, run_records * record_size, block_bytes,
      [layout, record_size](const U8* bytes, size_t size, U8* images) {
        layout.to_images(bytes, static_cast<U32>(size / record_size), images);
      },
      image_bytes);
}

void RawBlockReader::take_records_at(const U8* records)
{
  records_at = records;
  mover = raw_layout.record_mover();
  step = raw_layout.size();
  are_records = true;
}

// The next block from the worker; the stream is moved behind it, as if it had read the block
// itself. A block cut short by the end of the file delivers its complete records, and the record
// after them is read from the stream on its own and meets the end there.
bool RawBlockReader::take_block_read_ahead()
{
  const U32 record_size = raw_layout.size();
  const U8* bytes = nullptr;
  size_t size = 0;
  const U8* images = nullptr;
  if (!read_ahead->next(bytes, size, &images))
  {
    read_ahead->stop();
    return false;
  }
  const U32 records = static_cast<U32>(size / record_size);
  read_ahead_end += static_cast<I64>(records) * record_size;
  if (!instream->seek(read_ahead_end))
  {
    read_ahead->stop();
    records_ahead = 0;
    throw END_OF_DATA;
  }
  if (records * static_cast<size_t>(record_size) != size)
  {
    // the file ended inside this block: nothing follows it
    read_ahead->stop();
    records_ahead = 0;
  }
  else
  {
    records_ahead -= records;
  }
  if (records == 0) return false;
  if (images)
  {
    records_at = images;
    mover = raw_layout.image_mover();
    step = raw_layout.image_size();
    are_records = false;
  }
  else
  {
    take_records_at(bytes);
  }
  block_records = records;
  return true;
}

void RawBlockReader::stop_read_ahead()
{
  if (read_ahead) read_ahead->stop();
}

void RawBlockReader::hand_out(std::vector<U8>& records, U32 count, U8* const* point)
{
  block.swap(records);
  take_records_at(block.data());
  block_records = count;
  block_next = 1;
  raw_layout.to_point(block.data(), point);
}
