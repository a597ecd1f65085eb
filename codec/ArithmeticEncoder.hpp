#ifndef CODEC_ARITHMETICENCODER_HPP
#define CODEC_ARITHMETICENCODER_HPP

#include "codec/ArithmeticModel.hpp"
#include "pointlib/ByteStreamOut.hpp"
#include "pointlib/types.hpp"

#include <memory>

// 32-bit range encoder: narrows [base, base + length) by the probabilities of adaptive models
// and writes the settled top bytes of base. Produced bytes pass through a 2048-byte ring
// buffer flushed in halves, so that a carry can still reach the most recent 1024 bytes.
class ArithmeticEncoder
{
public:
  ArithmeticEncoder();
  ~ArithmeticEncoder();

  // Binds the stream and starts a new coded stream; false (and nothing changed) for none.
  bool init(ByteStreamOut* out);
  // Settles the interval, writes every pending byte and the tail, and detaches the stream.
  void done();

  ArithmeticBitModel* newBitModel();
  void resetBitModel(ArithmeticBitModel* model);
  void freeBitModel(ArithmeticBitModel* model);
  ArithmeticModel* newSymbolModel(U32 symbols);
  void resetSymbolModel(ArithmeticModel* model, const U32* initial_counts = nullptr);
  void freeSymbolModel(ArithmeticModel* model);

  void putBit(ArithmeticBitModel* model, U32 bit);
  void putSymbol(ArithmeticModel* model, U32 symbol);
  // 1 to 32 bits of uniform distribution; value must fit in that many bits
  void putRawBits(U32 bits, U32 value);
  void putRaw16(U32 value);
  void putRaw32(U32 value);
  void putRaw64(U64 value);

  // the stream bound by init, for coders that write next to the coded data
  ByteStreamOut* getByteStreamOut() const { return outstream; }

  ArithmeticEncoder(const ArithmeticEncoder&) = delete;
  ArithmeticEncoder& operator=(const ArithmeticEncoder&) = delete;

private:
  void propagate_carry();
  void renorm_enc_interval();
  void manage_outbuffer();

  ByteStreamOut* outstream = nullptr;
  std::unique_ptr<U8[]> outbuffer;
  U8* endbuffer = nullptr;
  U8* outbyte = nullptr;
  U8* endbyte = nullptr;
  U32 base = 0;
  U32 length = 0;
};

#endif
