#ifndef POINTLIB_LASWAVEFORM13READER_HPP
#define POINTLIB_LASWAVEFORM13READER_HPP

#include <cstdio>
#include <memory>
#include <vector>

#include "pointlib/types.hpp"

class ArithmeticDecoder;
class ByteStreamIn;
class IntegerCompressor;
class LASpoint;
struct LASvlr_wave_packet_descr;

// Reads the sampled waveform of a point of type 4, 5, 9 or 10 from the waveform data record, either
// inside the LAS file or in the waveform file beside it, and hands out its samples, optionally with
// the 3D position of every sample along the pulse.
//
// Use: `open` once per LAS file with the header's wave packet descriptors, then per point
// `read_waveform`, `get_samples_xyz` and `has_samples_xyz` until it returns false; `close` at the
// end. Sizes from descriptors and packets are checked against the file before anything is allocated.
class LASwaveform13reader
{
public:
  U32 nbits = 0;                // bits per sample of the last waveform read (8 or 16)
  U32 nsamples = 0;             // samples of the last waveform read
  U32 spacing = 0;              // temporal sample spacing of its descriptor (picoseconds)
  F32 return_location = 0.0f;   // the point's wave packet location
  F32 direction[3] = {};        // the point's wave packet xt, yt, zt
  F64 return_position[3] = {};  // the point's coordinates
  F64 sample_position[3] = {};  // position of the sample handed out last by has_samples_xyz
  U32 sample_index = 0;         // next sample to hand out
  U32 sample_value = 0;         // value of the sample handed out last
  U32 lowest_sample = 0;
  U32 highest_sample = 0;

  LASwaveform13reader();
  ~LASwaveform13reader();
  LASwaveform13reader(const LASwaveform13reader&) = delete;
  LASwaveform13reader& operator=(const LASwaveform13reader&) = delete;

  bool is_compressed() const { return compressed; }

  // Opens the waveform data of the LAS file `file_name`: inside it from
  // start_of_waveform_data_packet_record when that is not 0, else in the waveform file beside it
  // (".wdz" when some descriptor is compressed, else ".wdp"; a name that already is such a file is
  // used as given). The descriptor table (256 entries, null where there is none) must outlive the
  // reader's use. False after one error line.
  bool open(const char* file_name, I64 start_of_waveform_data_packet_record,
            const LASvlr_wave_packet_descr* const* wave_packet_descr);
  // loads the samples of the point's waveform; false (silently) for a point without one (index 0)
  // and after one error line when the packet cannot be read
  bool read_waveform(const LASpoint* point);
  // prepare the iteration over the samples and find their range; false when there are none
  bool get_samples();
  bool get_samples_xyz();
  // hand out the next sample in sample_value (and its position in sample_position)
  bool has_samples();
  bool has_samples_xyz();
  void close();

private:
  // the steps of `open`, each false after its one message
  static bool any_descriptor_compressed(const LASvlr_wave_packet_descr* const* wave_packet_descr);
  bool open_waveform_file(const char* file_name, I64 start_of_waveform_data_packet_record);
  // the descriptor table that this library writes after the cross-check text, compared entry by
  // entry with the header's descriptors; data without the text are not checked
  bool check_descriptor_table();
  bool check_descriptor_entry(I32 d);
  void create_sample_coders();

  U32 sample(U32 index) const;

  std::vector<U8> samples;  // nsamples samples of 8 or 16 bits
  bool compressed = false;
  const LASvlr_wave_packet_descr* const* descriptors = nullptr;
  FILE* file = nullptr;
  std::unique_ptr<ByteStreamIn> stream;
  I64 record_start = 0;
  I64 data_start = 0;
  I64 file_size = 0;
  std::unique_ptr<ArithmeticDecoder> decoder;
  std::unique_ptr<IntegerCompressor> sample_coder_8;
  std::unique_ptr<IntegerCompressor> sample_coder_16;
};

#endif
