/*
 * Fetches the waveform samples belonging to a LAS point, from a record inside the LAS file or from
 * a file beside it. Opening picks the file, measures it, compares its descriptor table with the
 * caller's descriptors and creates decoders if any descriptor is compressed. After that,
 * read_waveform loads one point's packet into a reusable buffer, and the sample methods walk that
 * buffer through a shared cursor. The descriptor array is kept by pointer, so it must stay alive
 * while packets are read.
 */
#include "io/LASwaveform13reader.hpp"

#include <cinttypes>
#include <cstring>
#include <string>

#include "codec/ArithmeticDecoder.hpp"
#include "codec/IntegerCompressor.hpp"
#include "io/LASwaveform13layout.hpp"
#include "pointlib/ByteStreamInFile.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/LASvlr.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/read_field.hpp"

namespace {

// A compressed packet is trusted to hold at most this many raw sample bytes per byte left in the
// file: far beyond what any waveform compresses to, yet it keeps a damaged descriptor from asking
// for gigabytes that a small file cannot have produced.
const U64 MAX_COMPRESSION_RATIO = 1024;
// what getBytes moves in one call
const U64 MAX_READ = 1u << 30;

bool ends_with_waveform_extension(const char* name, bool compressed)
{
  if (compressed) return std::strstr(name, ".wdz") || std::strstr(name, ".WDZ");
  return std::strstr(name, ".wdp") || std::strstr(name, ".WDP");
}

}  // namespace

LASwaveform13reader::LASwaveform13reader() = default;

LASwaveform13reader::~LASwaveform13reader() { close(); }

bool LASwaveform13reader::open(const char* file_name, I64 start_of_waveform_data_packet_record,
                               const LASvlr_wave_packet_descr* const* wave_packet_descr)
{
  if (!waveform_layout::open_arguments_given(file_name, wave_packet_descr)) return false;
  // Closing first lets one object be opened repeatedly without leaking the earlier file handle.
  close();

  // This must come before the file is opened, since it decides between the two waveform file
  // extensions.
  compressed = any_descriptor_compressed(wave_packet_descr);
  if (!open_waveform_file(file_name, start_of_waveform_data_packet_record)) return false;
  // The table check below looks entries up through this pointer, so it has to be set first.
  descriptors = wave_packet_descr;
  // This leaves the stream at the end of the file, which does no harm because the table check
  // seeks to an absolute position. A size of 0 leaves read_waveform with no bytes available.
  file_size = (stream->seekEnd(0)) ? stream->tell() : 0;
  if (!check_descriptor_table()) return false;
  data_start = stream->tell();
  create_sample_coders();
  return true;
}

// One compressed descriptor is enough to choose the compressed file and create the coders. Unused
// entries may be null, and each packet still follows its own descriptor when it is read.
bool LASwaveform13reader::any_descriptor_compressed(const LASvlr_wave_packet_descr* const* wave_packet_descr)
{
  for (U32 i = 0; i < waveform_layout::DESCRIPTOR_COUNT; i++)
  {
    if (wave_packet_descr[i] && wave_packet_descr[i]->compression_type != 0) return true;
  }
  return false;
}

bool LASwaveform13reader::open_waveform_file(const char* file_name, I64 start_of_waveform_data_packet_record)
{
  // the waveform data lie inside the LAS file, or in the waveform file beside it
  std::string name(file_name);
  // A start of 0 means the data are in a separate file, so tile.las becomes tile.wdz or tile.wdp;
  // a name that already has the waveform extension is used as it stands. With any other start the
  // named file itself is opened.
  if (start_of_waveform_data_packet_record == 0 && !ends_with_waveform_extension(file_name, compressed))
  {
    name = waveform_layout::waveform_file_name(file_name, compressed);
  }
  file = std::fopen(name.c_str(), "rb");
  if (file == nullptr)
  {
    print_error("ERROR: cannot open waveform file '%s'\n", file_name);
    return false;
  }
  stream = std::make_unique<ByteStreamInFileLE>(file);
  record_start = start_of_waveform_data_packet_record;
  return true;
}

// Reads the table in sequence: the 24-byte text sits 60 bytes into the record, so the stream then
// stands at the entry count. With 3 entries the table ends at byte 86 + 18 = 104 of the record.
bool LASwaveform13reader::check_descriptor_table()
{
  char cross_check[waveform_layout::CROSS_CHECK_SIZE];
  if (!stream->seek(record_start + waveform_layout::RECORD_HEADER_SIZE) ||
      !read_bytes(stream.get(), cross_check, sizeof(cross_check)))
  {
    print_error("ERROR: reading waveform descriptor cross-check\n");
    return false;
  }

  // only waveform data written by this library carry the descriptor table to check against
  if (std::strncmp(cross_check, waveform_layout::CROSS_CHECK_PREFIX, waveform_layout::CROSS_CHECK_PREFIX_SIZE) != 0)
    return true;
  U16 count;
  if (!read_field(stream.get(), &count, 2, "ERROR: reading number of waveform descriptors\n")) return false;
  for (I32 d = 0; d < count; d++)
  {
    if (!check_descriptor_entry(d)) return false;
  }
  return true;
}

// a field of a descriptor table entry cut short
static constexpr const char* ENTRY_FIELD_MESSAGE = "ERROR: reading %s of waveform descriptor %d\n";

bool LASwaveform13reader::check_descriptor_entry(I32 d)
{
  U16 index;
  if (!read_field(stream.get(), &index, 2, ENTRY_FIELD_MESSAGE, "index", d)) return false;
  // The index comes from the file, so it is checked before it is used to look into the 256-entry
  // descriptor array.
  if (index >= waveform_layout::DESCRIPTOR_COUNT)
  {
    print_error("ERROR: cross-check - index %d of waveform descriptor %d out-of-range\n", index, d);
    return false;
  }
  const LASvlr_wave_packet_descr* descriptor = descriptors[index];
  if (descriptor == nullptr)
  {
    std::fprintf(stderr, "WARNING: cross-check - waveform descriptor %d with index %d unknown\n", d, index);
    // The index took 2 of the 6 bytes; skipping the other 4 puts the stream at the next entry. An
    // unknown descriptor therefore only warns, while a differing one makes the open fail.
    if (!stream->skipBytes(waveform_layout::ENTRY_SIZE - 2))
    {
      print_error("ERROR: cross-check - reading rest of waveform descriptor %d\n", d);
      return false;
    }
    return true;
  }

  // the rest of the entry, field by field, against the descriptor of the same index
  struct Field
  {
    const char* name;
    U32 size;
    I32 expected;
  };
  const Field fields[3] = {{"compression", 1, descriptor->compression_type},
                           {"nbits", 1, descriptor->bits_per_sample},
                           {"nsamples", 2, static_cast<I32>(descriptor->number_of_samples)}};
  for (const Field& field : fields)
  {
    // Starting from 0 for each field keeps the high byte clear when only one byte is read, so the
    // comparison sees the plain value.
    U16 value = 0;  // a one-byte field fills the low byte
    if (!read_field(stream.get(), &value, field.size, ENTRY_FIELD_MESSAGE, field.name, d)) return false;
    if (value != field.expected)
    {
      print_error("ERROR: cross-check - %s %d %d of waveform descriptor %d with index %d is different\n", field.name,
                  static_cast<I32>(value), field.expected, d, index);
      return false;
    }
  }
  return true;
}

void LASwaveform13reader::create_sample_coders()
{
  // Existing coders are kept for later opens. Both widths are made together because descriptors in
  // one file may differ in bits per sample.
  if (!compressed || decoder) return;
  decoder = std::make_unique<ArithmeticDecoder>();
  sample_coder_8 = std::make_unique<IntegerCompressor>(decoder.get(), 8, 1, 8, 0);
  sample_coder_16 = std::make_unique<IntegerCompressor>(decoder.get(), 16, 1, 8, 0);
}

bool LASwaveform13reader::read_waveform(const LASpoint* point)
{
  const U8 index = point->wavepacket.index;
  // Index 0 marks a point without a waveform, so this is a silent false rather than an error.
  if (index == 0 || !stream) return false;
  const LASvlr_wave_packet_descr* descriptor = descriptors[index];
  if (descriptor == nullptr)
  {
    print_error("ERROR: wavepacket is indexing non-existant descriptor %u\n", static_cast<U32>(index));
    return false;
  }
  nbits = descriptor->bits_per_sample;
  if (nbits != 8 && nbits != 16)
  {
    print_error("ERROR: waveform with %d bits per samples not supported yet\n", static_cast<I32>(nbits));
    // With the count at 0 the sample methods have nothing to deliver from a packet that was
    // refused.
    nsamples = 0;
    return false;
  }
  nsamples = descriptor->number_of_samples;
  if (nsamples == 0)
  {
    print_error("ERROR: waveform has no samples\n");
    return false;
  }
  spacing = descriptor->temporal_spacing;
  return_location = point->wavepacket.location;
  direction[0] = point->wavepacket.xt;
  direction[1] = point->wavepacket.yt;
  direction[2] = point->wavepacket.zt;
  return_position[0] = point->get_x();
  return_position[1] = point->get_y();
  return_position[2] = point->get_z();

  // the samples must be in the file before room is made for them
  const U64 bytes = static_cast<U64>(nsamples) * nbits / 8;
  const U64 offset = point->wavepacket.offset;
  const U64 start = static_cast<U64>(record_start);
  // Comparing by subtraction keeps a huge offset from wrapping around in 64 bits. In a 1000-byte
  // file with the record at 100, offset 700 leaves 200 bytes, while offset 950 exceeds 900 and
  // leaves 0.
  const U64 available = (start <= static_cast<U64>(file_size) && offset <= static_cast<U64>(file_size) - start)
                            ? static_cast<U64>(file_size) - start - offset
                            : 0;
  const bool packet_compressed = descriptor->compression_type != 0;
  // A raw packet must be there in full. A compressed one claiming 1048576 sample bytes needs at
  // least 1024 bytes left in the file.
  const bool fits = packet_compressed ? bytes / MAX_COMPRESSION_RATIO <= available : bytes <= available;
  if (!fits || !stream->seek(static_cast<I64>(start + offset)))
  {
    print_error("ERROR: cannot read %" PRIu64 " bytes for waveform with %u samples of %u bits\n", bytes, nsamples,
                nbits);
    nsamples = 0;
    return false;
  }
  // The buffer only grows, so it can be larger than the current packet; nsamples is the limit to
  // go by, not the buffer size.
  if (samples.size() < bytes) samples.resize(bytes);

  try
  {
    if (packet_compressed)
    {
      // the first sample raw, the others coded against their predecessor
      IntegerCompressor* coder = nbits == 8 ? sample_coder_8.get() : sample_coder_16.get();
      // Joins the read and decoding failures in the handler below, which prints the error and
      // clears the count.
      if (coder == nullptr) throw -1;
      U32 previous;
      if (nbits == 8)
      {
        previous = stream->getByte();
        samples[0] = static_cast<U8>(previous);
      }
      else
      {
        // Samples are stored low byte first, so the bytes 0x34 0x12 give the predecessor 0x1234.
        stream->getBytes(samples.data(), 2);
        previous = samples[0] | (samples[1] << 8);
      }
      // The raw first sample must be consumed before this, because the coded data begin right
      // after it. Resetting the coder for each packet makes packets decodable in any order.
      decoder->init(stream.get());
      coder->initDecompressor();
      for (U32 i = 1; i < nsamples; i++)
      {
        const U32 value = static_cast<U32>(coder->decompress(static_cast<I32>(previous), 0));
        if (nbits == 8)
        {
          samples[i] = static_cast<U8>(value);
        }
        else
        {
          // The same byte order as in a raw packet, so sample() needs no distinction between the
          // two kinds.
          samples[2 * i] = static_cast<U8>(value);
          samples[2 * i + 1] = static_cast<U8>(value >> 8);
        }
        previous = value;
      }
      decoder->done();
    }
    else
    {
      // The byte count can exceed what one getBytes call takes, so large packets arrive in parts:
      // 2.5 x 2^30 bytes are read as 2^30, 2^30 and 2^29.
      for (U64 done = 0; done < bytes;)
      {
        const U64 part = bytes - done < MAX_READ ? bytes - done : MAX_READ;
        stream->getBytes(samples.data() + done, static_cast<U32>(part));
        done += part;
      }
    }
  }
  catch (int)
  {
    // a packet cut short, or coded data that cannot have been written
    if (decoder) decoder->done();
    print_error("ERROR: cannot read %" PRIu64 " bytes for waveform with %u samples of %u bits\n", bytes, nsamples,
                nbits);
    nsamples = 0;
    return false;
  }
  sample_index = 0;
  return true;
}

// The index is not checked; callers keep it below nsamples.
U32 LASwaveform13reader::sample(U32 index) const
{
  if (nbits == 8) return samples[index];
  return samples[2 * index] | (samples[2 * index + 1] << 8);
}

// Rewinds the cursor and finds the value range. Both extremes start at the first sample, so 5, 9,
// 2 gives lowest 2 and highest 9.
bool LASwaveform13reader::get_samples()
{
  sample_index = 0;
  if (nsamples == 0) return false;
  lowest_sample = highest_sample = sample(0);
  for (U32 i = 1; i < nsamples; i++)
  {
    const U32 value = sample(i);
    if (value < lowest_sample)
      lowest_sample = value;
    else if (value > highest_sample)
      highest_sample = value;
  }
  return true;
}

bool LASwaveform13reader::get_samples_xyz() { return get_samples(); }

// Delivers one sample per call in sample_value and moves the cursor on. Once it answers false it
// keeps doing so until get_samples or a successful read_waveform rewinds.
bool LASwaveform13reader::has_samples()
{
  if (sample_index >= nsamples) return false;
  sample_value = sample(sample_index);
  sample_index++;
  return true;
}

bool LASwaveform13reader::has_samples_xyz()
{
  if (sample_index >= nsamples) return false;
  // the sample lies `distance` along the pulse direction from the return, in single precision
  const F32 distance = return_location - static_cast<F32>(sample_index * spacing);
  // With location 10 and spacing 2, sample 3 has distance 4, so a direction of 0.5 shifts that
  // axis by 2.0. This has to precede has_samples, which advances the index used for the distance.
  for (int k = 0; k < 3; k++) sample_position[k] = return_position[k] + static_cast<F64>(distance * direction[k]);
  return has_samples();
}

void LASwaveform13reader::close()
{
  // The stream works on the file handle, so it is released before the handle is closed. Clearing
  // both makes a second close do nothing and read_waveform answer false.
  stream.reset();
  if (file) std::fclose(file);
  file = nullptr;
}
