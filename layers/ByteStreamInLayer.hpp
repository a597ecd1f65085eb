#ifndef LAYERS_BYTESTREAMINLAYER_HPP
#define LAYERS_BYTESTREAMINLAYER_HPP

#include <cstdio>
#include <memory>

#include "pointlib/ByteStreamInFile.hpp"

// The view of one layer on its STX file: a file handle of its own and a bound that the reads
// cannot pass. Until the layer's size is known the bound is the end of the file; afterwards it is
// the end of the layer, so a layer whose coded data runs long meets the end of its stream (the
// integer -1 thrown) instead of decoding the next layer's bytes.
class ByteStreamInLayer : public ByteStreamIn
{
public:
  // opens the file for reading, positioned at `start`; null after "ERROR: cannot open file '%s'"
  static std::unique_ptr<ByteStreamInLayer> open(const char* file_name, I64 start, U32 io_buffer_size = 0);
  ~ByteStreamInLayer() override;
  ByteStreamInLayer(const ByteStreamInLayer&) = delete;
  ByteStreamInLayer& operator=(const ByteStreamInLayer&) = delete;

  I64 get_file_size() const { return file_size; }
  I64 get_end() const { return end; }
  // narrows the bound; a bound beyond the file's end is the file's end
  void set_end(I64 end) { this->end = end < file_size ? end : file_size; }

  U32 getByte() override
  {
    if (stream->tell() >= end) throw(int) - 1;
    return stream->getByte();
  }
  void getBytes(U8* bytes, const U32 num_bytes) override
  {
    if (end - stream->tell() < (I64)num_bytes) throw(int) - 1;
    stream->getBytes(bytes, num_bytes);
  }
  void get16bitsLE(U8* bytes) override { getBytes(bytes, 2); }
  void get32bitsLE(U8* bytes) override { getBytes(bytes, 4); }
  void get64bitsLE(U8* bytes) override { getBytes(bytes, 8); }
  void get16bitsBE(U8* bytes) override { get_reversed(bytes, 2); }
  void get32bitsBE(U8* bytes) override { get_reversed(bytes, 4); }
  void get64bitsBE(U8* bytes) override { get_reversed(bytes, 8); }
  bool isSeekable() const override { return true; }
  I64 tell() const override { return stream->tell(); }
  bool seek(const I64 position) override { return position >= 0 && position <= end && stream->seek(position); }
  bool seekEnd(const I64 distance = 0) override { return distance >= 0 && distance <= end && seek(end - distance); }

private:
  ByteStreamInLayer(FILE* file, I64 file_size);
  void get_reversed(U8* bytes, const U32 num_bytes)
  {
    U8 swap[8];
    getBytes(swap, num_bytes);
    for (U32 i = 0; i < num_bytes; i++) bytes[i] = swap[num_bytes - 1 - i];
  }

  FILE* file;
  std::unique_ptr<ByteStreamInFileLE> stream;
  I64 file_size;
  I64 end;
};

#endif
