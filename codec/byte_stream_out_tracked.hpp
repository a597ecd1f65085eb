#ifndef CODEC_BYTE_STREAM_OUT_TRACKED_HPP
#define CODEC_BYTE_STREAM_OUT_TRACKED_HPP

#include "pointlib/ByteStreamOut.hpp"

// Forwards every operation to the caller's stream and remembers whether any of them failed,
// so that a full disk or a closed pipe in the middle of the coded data is not reported as success.
class ByteStreamOutTracked : public ByteStreamOut
{
public:
  explicit ByteStreamOutTracked(ByteStreamOut* stream) : stream(stream) {}

  bool putByte(U8 byte) override { return track(stream->putByte(byte)); }
  bool putBytes(const U8* bytes, U32 num_bytes) override { return track(stream->putBytes(bytes, num_bytes)); }
  bool put16bitsLE(const U8* bytes) override { return track(stream->put16bitsLE(bytes)); }
  bool put32bitsLE(const U8* bytes) override { return track(stream->put32bitsLE(bytes)); }
  bool put64bitsLE(const U8* bytes) override { return track(stream->put64bitsLE(bytes)); }
  bool put16bitsBE(const U8* bytes) override { return track(stream->put16bitsBE(bytes)); }
  bool put32bitsBE(const U8* bytes) override { return track(stream->put32bitsBE(bytes)); }
  bool put64bitsBE(const U8* bytes) override { return track(stream->put64bitsBE(bytes)); }
  bool isSeekable() const override { return stream->isSeekable(); }
  I64 tell() const override { return stream->tell(); }
  bool seek(const I64 position) override { return track(stream->seek(position)); }
  bool seekEnd() override { return track(stream->seekEnd()); }

  bool has_failed() const { return failed; }
  // the caller's stream
  const ByteStreamOut* watched() const { return stream; }

private:
  bool track(bool ok)
  {
    if (!ok) failed = true;
    return ok;
  }

  ByteStreamOut* stream;
  bool failed = false;
};

#endif
