#ifndef CODEC_LASWRITEITEMRAW_HPP
#define CODEC_LASWRITEITEMRAW_HPP

#include "codec/LASitemWriter.hpp"
#include "codec/point14_record.hpp"
#include "pointlib/ByteStreamOut.hpp"
#include "pointlib/types.hpp"

// Raw (uncompressed) item writers: the item's bytes go straight to the output stream.
// The result is the stream's.
class LASitemWriterRaw : public LASitemWriter
{
public:
  void bind(ByteStreamOut* stream) { outstream = stream; }

protected:
  ByteStreamOut* outstream = nullptr;
};

// Items whose file bytes and in-memory block are the same: POINT10, GPSTIME11, RGB12/RGB14,
// RGBNIR14, WAVEPACKET13/WAVEPACKET14, BYTE/BYTE14.
class LASitemWriterRawBytes : public LASitemWriterRaw
{
public:
  explicit LASitemWriterRawBytes(U32 number) : number(number) {}
  bool write(const U8* item, U32& context) override;

private:
  U32 number;
};

class LASitemWriterRawPOINT10 : public LASitemWriterRawBytes
{
public:
  LASitemWriterRawPOINT10() : LASitemWriterRawBytes(20) {}
};

class LASitemWriterRawGPSTIME11 : public LASitemWriterRawBytes
{
public:
  LASitemWriterRawGPSTIME11() : LASitemWriterRawBytes(8) {}
};

class LASitemWriterRawRGB12 : public LASitemWriterRawBytes
{
public:
  LASitemWriterRawRGB12() : LASitemWriterRawBytes(6) {}
};

class LASitemWriterRawRGBNIR14 : public LASitemWriterRawBytes
{
public:
  LASitemWriterRawRGBNIR14() : LASitemWriterRawBytes(8) {}
};

class LASitemWriterRawWAVEPACKET13 : public LASitemWriterRawBytes
{
public:
  LASitemWriterRawWAVEPACKET13() : LASitemWriterRawBytes(29) {}
};

class LASitemWriterRawBYTE : public LASitemWriterRawBytes
{
public:
  explicit LASitemWriterRawBYTE(U32 number) : LASitemWriterRawBytes(number) {}
};

// The legacy and extended fields of the LASpoint that `item` points at, converted into the
// 30-byte LAS 1.4 point record.
class LASitemWriterRawPOINT14 : public LASitemWriterRaw
{
public:
  bool write(const U8* item, U32& context) override;

private:
  U8 record[30];
};

struct LASitem;

// The raw writer for an item's type (RGB14 shares RGB12's, WAVEPACKET14 WAVEPACKET13's, BYTE14
// BYTE's), or null for an unknown type. The caller owns the result.
LASitemWriterRaw* create_raw_item_writer(const LASitem& item);

#endif
