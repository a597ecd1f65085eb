#ifndef LAYERS_BYTESTREAMINLAYER_HPP
#define LAYERS_BYTESTREAMINLAYER_HPP

#include <cstdio>
#include <memory>

#include "io/file_identity.hpp"
#include "pointlib/ByteStreamInFile.hpp"

// The view of one layer on its STX file: a file handle of its own and a bound that the reads
// cannot pass. Until the layer's size is known the bound is the end of the file; afterwards it is
// the end of the layer, so a layer whose coded data runs long meets the end of its stream (the
// integer -1 thrown) instead of decoding the next layer's bytes.
class ByteStreamInLayer : public ByteStreamInLittleEndian<ByteStreamIn>
{
public:
  // opens the file for reading, positioned at `start`; null after "ERROR: cannot open file '%s'"
  static std::unique_ptr<ByteStreamInLayer> open(const char* file_name, I64 start, U32 io_buffer_size = 0);
  ~ByteStreamInLayer() override;
  ByteStreamInLayer(const ByteStreamInLayer&) = delete;
  ByteStreamInLayer& operator=(const ByteStreamInLayer&) = delete;

  I64 get_file_size() const { return file_size; }
  // which file, in which state, the stream reads
  FileIdentity get_stamp() const { return identify_descriptor(fileno(file)); }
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
  bool isSeekable() const override { return true; }
  I64 tell() const override { return stream->tell(); }
  bool seek(const I64 position) override { return position >= 0 && position <= end && stream->seek(position); }
  bool seekEnd(const I64 distance = 0) override { return distance >= 0 && distance <= end && seek(end - distance); }

private:
  ByteStreamInLayer(FILE* file, I64 file_size);

  FILE* file;
  std::unique_ptr<ByteStreamInFileLE> stream;
  I64 file_size;
  I64 end;
};

#endif
