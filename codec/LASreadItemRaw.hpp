#ifndef CODEC_LASREADITEMRAW_HPP
#define CODEC_LASREADITEMRAW_HPP

#include "codec/LASitemReader.hpp"
#include "codec/point14_record.hpp"
#include "pointlib/ByteStreamIn.hpp"
#include "pointlib/types.hpp"

// Raw (uncompressed) item readers: the item's bytes come straight from the input stream.
// A stream that runs out of data throws the int -1, which the point reader catches.
class LASitemReaderRaw : public LASitemReader
{
public:
  void bind(ByteStreamIn* stream) { instream = stream; }

protected:
  ByteStreamIn* instream = nullptr;
};

// Items whose file bytes and in-memory block are the same: POINT10, GPSTIME11, RGB12/RGB14,
// RGBNIR14, WAVEPACKET13/WAVEPACKET14, BYTE/BYTE14.
class LASitemReaderRawBytes : public LASitemReaderRaw
{
public:
  explicit LASitemReaderRawBytes(U32 number) : number(number) {}
  void read(U8* item, U32& context) override;

private:
  U32 number;
};

class LASitemReaderRawPOINT10 : public LASitemReaderRawBytes
{
public:
  LASitemReaderRawPOINT10() : LASitemReaderRawBytes(20) {}
};

class LASitemReaderRawGPSTIME11 : public LASitemReaderRawBytes
{
public:
  LASitemReaderRawGPSTIME11() : LASitemReaderRawBytes(8) {}
};

class LASitemReaderRawRGB12 : public LASitemReaderRawBytes
{
public:
  LASitemReaderRawRGB12() : LASitemReaderRawBytes(6) {}
};

class LASitemReaderRawRGBNIR14 : public LASitemReaderRawBytes
{
public:
  LASitemReaderRawRGBNIR14() : LASitemReaderRawBytes(8) {}
};

class LASitemReaderRawWAVEPACKET13 : public LASitemReaderRawBytes
{
public:
  LASitemReaderRawWAVEPACKET13() : LASitemReaderRawBytes(29) {}
};

class LASitemReaderRawBYTE : public LASitemReaderRawBytes
{
public:
  explicit LASitemReaderRawBYTE(U32 number) : LASitemReaderRawBytes(number) {}
};

// The 30-byte LAS 1.4 point record, converted into the legacy and extended fields of the
// LASpoint that `item` points at.
class LASitemReaderRawPOINT14 : public LASitemReaderRaw
{
public:
  void read(U8* item, U32& context) override;

private:
  U8 record[30];
};

struct LASitem;

// The raw reader for an item's type (RGB14 shares RGB12's, WAVEPACKET14 WAVEPACKET13's, BYTE14
// BYTE's), or null for an unknown type. The caller owns the result.
LASitemReaderRaw* create_raw_item_reader(const LASitem& item);

#endif
