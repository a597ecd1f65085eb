#ifndef CODEC_ARITHMETICDECODER_HPP
#define CODEC_ARITHMETICDECODER_HPP

#include "codec/ArithmeticModel.hpp"
#include "pointlib/ByteStreamIn.hpp"
#include "pointlib/types.hpp"

// 32-bit range decoder, the mirror of ArithmeticEncoder. The end of the input stream throws
// the int -1 (from the stream); a value that cannot have been written throws the int 4711.
class ArithmeticDecoder
{
public:
  ArithmeticDecoder() = default;

  // Binds the stream; with read_start the first 4 bytes of the coded stream are read at once.
  // False (and nothing changed) for none.
  bool init(ByteStreamIn* in, bool read_start = true);
  // Detaches the stream; reads nothing.
  void done();

  ArithmeticBitModel* newBitModel();
  void resetBitModel(ArithmeticBitModel* model);
  void freeBitModel(ArithmeticBitModel* model);
  ArithmeticModel* newSymbolModel(U32 symbols);
  void resetSymbolModel(ArithmeticModel* model, const U32* initial_counts = nullptr);
  void freeSymbolModel(ArithmeticModel* model);

  U32 getBit(ArithmeticBitModel* model);
  U32 getSymbol(ArithmeticModel* model);
  U32 getRawBits(U32 bits);
  U32 getRaw16();
  U32 getRaw32();
  U64 getRaw64();

  // the stream bound by init, for coders that read next to the coded data
  ByteStreamIn* getByteStreamIn() const { return instream; }

  ArithmeticDecoder(const ArithmeticDecoder&) = delete;
  ArithmeticDecoder& operator=(const ArithmeticDecoder&) = delete;

private:
  void renorm_dec_interval();

  ByteStreamIn* instream = nullptr;
  U32 value = 0;
  U32 length = 0;
};

#endif
