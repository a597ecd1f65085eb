#ifndef POINTLIB_LASWAVEFORM13WRITER_HPP
#define POINTLIB_LASWAVEFORM13WRITER_HPP

#include <array>
#include <cstdio>
#include <memory>

#include "pointlib/types.hpp"

class ArithmeticEncoder;
class ByteStreamOutFileLE;
class IntegerCompressor;
class LASpoint;
struct LASvlr_wave_packet_descr;

// Writes the sampled waveforms of the points of a LAS output (types 4, 5, 9, 10) into the waveform
// file beside it (".wdp" raw, ".wdz" when some descriptor is compressed) and fills each point's
// wave packet offset and size, so that the point can be written afterwards.
//
// Use: `open` once per output with the header's wave packet descriptors, `write_waveform` for every
// point before the point is written, `close` after the last point (it patches the record length).
class LASwaveform13writer
{
public:
  LASwaveform13writer();
  ~LASwaveform13writer();
  LASwaveform13writer(const LASwaveform13writer&) = delete;
  LASwaveform13writer& operator=(const LASwaveform13writer&) = delete;

  // Creates the waveform file for the LAS file `file_name` and writes the record header and the
  // descriptor table. The descriptor table has 256 entries, null where there is none. False after
  // one error line.
  bool open(const char* file_name, const LASvlr_wave_packet_descr* const* wave_packet_descr);
  // Appends the samples of one point (as many as its descriptor says, 8 or 16 bits each, 16-bit
  // samples in host order) and sets the point's wave packet offset and size. False (silently) for a
  // point without a waveform (index 0 or an index without descriptor), after one error line otherwise.
  bool write_waveform(LASpoint* point, const U8* samples);
  // patches the record length, then closes the file
  void close();

private:
  // what a packet index says about its waveforms
  struct Descriptor
  {
    U8 compression = 0;
    U8 bits_per_sample = 0;
    U32 number_of_samples = 0;  // the descriptor's full count; the table in the file keeps 16 bits
  };

  std::array<std::unique_ptr<Descriptor>, 256> descriptors;
  FILE* file = nullptr;
  std::unique_ptr<ByteStreamOutFileLE> stream;
  std::unique_ptr<ArithmeticEncoder> encoder;
  std::unique_ptr<IntegerCompressor> sample_coder_8;
  std::unique_ptr<IntegerCompressor> sample_coder_16;
};

#endif
