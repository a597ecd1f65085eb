/*
 * Writes a waveform file as one record: a header, a table of the descriptors in use, then the
 * samples of each point. Opening copies the descriptors, and every later write looks up its sample
 * size, count and compression in that copy by the point's packet index. A written waveform's
 * position and byte count go back into the point, so the point itself has to be written
 * afterwards. The record length is unknown until the end, so it starts as zero and closing patches
 * it.
 */
#include "io/LASwaveform13writer.hpp"

#include <cstring>
#include <string>

#include "codec/ArithmeticEncoder.hpp"
#include "codec/IntegerCompressor.hpp"
#include "io/LASwaveform13layout.hpp"
#include "pointlib/ByteStreamOutFile.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/LASvlr.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/las_layout.hpp"

namespace {

// what putBytes moves in one call
const U64 MAX_WRITE = 1u << 30;

// Prints the message only on failure, which lets the caller chain writes with || and stop at the
// first failure with a single message.
bool put(ByteStreamOutFileLE* stream, const void* data, U32 size, const char* message)
{
  if (stream->putBytes(static_cast<const U8*>(data), size)) return true;
  put_message(message);
  return false;
}

}  // namespace

LASwaveform13writer::LASwaveform13writer() = default;

LASwaveform13writer::~LASwaveform13writer() { close(); }

bool LASwaveform13writer::open(const char* file_name, const LASvlr_wave_packet_descr* const* wave_packet_descr)
{
  // Tested before the close below, so a call with missing arguments leaves an output that is still
  // open untouched.
  if (!waveform_layout::open_arguments_given(file_name, wave_packet_descr)) return false;
  close();

  // our own copy of the descriptors, refreshed for every output
  U16 entries = 0;
  bool compressed = false;
  for (U32 i = 0; i < waveform_layout::DESCRIPTOR_COUNT; i++)
  {
    const LASvlr_wave_packet_descr* source = wave_packet_descr[i];
    if (source == nullptr)
    {
      // Drops an entry left from an earlier output, so that a point using this index is refused.
      descriptors[i].reset();
      continue;
    }
    if (!descriptors[i]) descriptors[i] = std::make_unique<Descriptor>();
    descriptors[i]->compression = source->compression_type;
    descriptors[i]->bits_per_sample = source->bits_per_sample;
    descriptors[i]->number_of_samples = source->number_of_samples;
    if (source->compression_type != 0) compressed = true;
    entries++;
  }

  const std::string name = waveform_layout::waveform_file_name(file_name, compressed);
  file = std::fopen(name.c_str(), "wb");
  if (file == nullptr)
  {
    print_error("ERROR: cannot open waveform file '%s'\n", name.c_str());
    return false;
  }
  stream = std::make_unique<ByteStreamOutFileLE>(file);

  // the record header; its length is patched by close
  const U16 reserved = waveform_layout::RESERVED;
  char user_id[16] = {};
  // A name shorter than 16 characters is padded with zeros, and the field needs no terminator
  // because all 16 bytes are written.
  std::strncpy(user_id, waveform_layout::USER_ID, sizeof(user_id));
  const U16 record_id = waveform_layout::RECORD_ID;
  const U64 record_length = 0;
  char description[32] = {};
  std::snprintf(description, sizeof(description), waveform_layout::DESCRIPTION, compressed ? "compressed" : "created",
                las_layout::LIBRARY_VERSION);
  // The extra byte takes the terminator of snprintf and is not written to the file.
  char cross_check[waveform_layout::CROSS_CHECK_SIZE + 1] = {};
  std::snprintf(cross_check, sizeof(cross_check), waveform_layout::CROSS_CHECK, las_layout::LIBRARY_VERSION);
  if (!put(stream.get(), &reserved, 2, "ERROR: writing EVLR reserved\n") ||
      !put(stream.get(), user_id, 16, "ERROR: writing EVLR user_id\n") ||
      !put(stream.get(), &record_id, 2, "ERROR: writing EVLR record_id\n") ||
      !put(stream.get(), &record_length, 8, "ERROR: writing EVLR record_length_after_header\n") ||
      !put(stream.get(), description, 32, "ERROR: writing EVLR description\n") ||
      !put(stream.get(), cross_check, waveform_layout::CROSS_CHECK_SIZE,
           "ERROR: writing waveform descriptor cross-check\n") ||
      !put(stream.get(), &entries, 2, "ERROR: writing number of waveform descriptors\n"))
  {
    return false;
  }

  // the descriptor table that the reader checks against the header it is given
  for (U32 i = 0; i < waveform_layout::DESCRIPTOR_COUNT; i++)
  {
    // Gaps are skipped, which is why each table entry carries its own index.
    if (!descriptors[i]) continue;
    const U16 index = static_cast<U16>(i);
    const U16 samples16 = static_cast<U16>(descriptors[i]->number_of_samples);
    const char* failed = nullptr;
    if (!stream->putBytes(reinterpret_cast<const U8*>(&index), 2))
      failed = "ERROR: writing index of waveform descriptor %d\n";
    else if (!stream->putByte(descriptors[i]->compression))
      failed = "ERROR: writing compression of waveform descriptor %d\n";
    else if (!stream->putByte(descriptors[i]->bits_per_sample))
      failed = "ERROR: writing nbits of waveform descriptor %d\n";
    else if (!stream->putBytes(reinterpret_cast<const U8*>(&samples16), 2))
      failed = "ERROR: writing nsamples of waveform descriptor %d\n";
    if (failed)
    {
      print_message(failed, static_cast<int>(i));
      return false;
    }
  }

  // The coders keep a pointer to this encoder, so they are created together once and reused by
  // later outputs; the stream is handed over anew for each waveform.
  if (compressed && !encoder)
  {
    encoder = std::make_unique<ArithmeticEncoder>();
    sample_coder_8 = std::make_unique<IntegerCompressor>(encoder.get(), 8, 1, 8, 0);
    sample_coder_16 = std::make_unique<IntegerCompressor>(encoder.get(), 16, 1, 8, 0);
  }
  return true;
}

bool LASwaveform13writer::write_waveform(LASpoint* point, const U8* samples)
{
  const U8 index = point->wavepacket.index;
  // The descriptors outlive close, so the stream has to be tested as well.
  if (index == 0 || !descriptors[index] || !stream) return false;
  const Descriptor& descriptor = *descriptors[index];
  const U32 nbits = descriptor.bits_per_sample;
  if (nbits != 8 && nbits != 16)
  {
    print_error("ERROR: waveform with %d bits per samples not supported yet\n", static_cast<int>(nbits));
    return false;
  }
  const U32 nsamples = descriptor.number_of_samples;
  if (nsamples == 0)
  {
    print_error("ERROR: waveform has no samples\n");
    return false;
  }
  // Widened before multiplying, as 32 bits could overflow; 100 samples of 16 bits give 100 * 16 /
  // 8 = 200 bytes.
  const U64 bytes = static_cast<U64>(nsamples) * nbits / 8;
  const I64 offset = stream->tell();

  if (descriptor.compression != 0)
  {
    // the first sample raw, the others coded against their predecessor
    IntegerCompressor* coder = nbits == 8 ? sample_coder_8.get() : sample_coder_16.get();
    stream->putBytes(samples, nbits / 8);
    // Started afresh after the raw first sample, so each waveform can be decoded from its own
    // offset without the ones before it.
    encoder->init(stream.get());
    coder->initCompressor();
    for (U32 i = 1; i < nsamples; i++)
    {
      // Samples of 16 bits are joined low byte first: for i = 1 the previous value comes from
      // bytes 0 and 1, the current one from bytes 2 and 3.
      const I32 previous = nbits == 8 ? samples[i - 1] : samples[2 * i - 2] | (samples[2 * i - 1] << 8);
      const I32 value = nbits == 8 ? samples[i] : samples[2 * i] | (samples[2 * i + 1] << 8);
      coder->compress(previous, value, 0);
    }
    // Must come before the size is taken, because the encoder still holds bytes until it is
    // finished.
    encoder->done();
  }
  else if (bytes <= 0xFFFFFFFFull)
  {
    for (U64 done = 0; done < bytes;)
    {
      const U64 part = bytes - done < MAX_WRITE ? bytes - done : MAX_WRITE;
      if (!stream->putBytes(samples + done, static_cast<U32>(part))) break;
      done += part;
    }
  }
  const U64 size = static_cast<U64>(stream->tell() - offset);
  // Failures of the writes above are caught here together. A raw waveform too large for the 32-bit
  // packet size was not written at all and also ends here.
  if (stream->hasError() || size > 0xFFFFFFFFull || bytes > 0xFFFFFFFFull)
  {
    print_error("ERROR: cannot write %llu bytes for waveform with %u samples of %u bits\n",
                static_cast<unsigned long long>(bytes), nsamples, nbits);
    return false;
  }
  // Set only on success, so a failed write leaves the point's packet as it was.
  point->wavepacket.offset = static_cast<U64>(offset);
  point->wavepacket.size = static_cast<U32>(size);
  return true;
}

void LASwaveform13writer::close()
{
  if (stream)
  {
    // On a stream that cannot seek, the length stays zero.
    if (stream->isSeekable())
    {
      // Counts what follows the record header, so the descriptor table is included.
      const U64 length = static_cast<U64>(stream->tell() - waveform_layout::RECORD_HEADER_SIZE);
      if (!stream->seek(waveform_layout::RECORD_LENGTH_POSITION) ||
          !stream->put64bitsLE(reinterpret_cast<const U8*>(&length)))
      {
        print_error("ERROR: updating EVLR record_length_after_header\n");
      }
      stream->seekEnd();
    }
    // The stream goes before the file it writes to is closed.
    stream.reset();
  }
  if (file) std::fclose(file);
  file = nullptr;
}
