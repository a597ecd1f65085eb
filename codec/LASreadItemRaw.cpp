#include "codec/LASreadItemRaw.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "codec/LASitem.hpp"
#include "pointlib/LASpoint.hpp"

void LASitemReaderRawBytes::read(U8* item, U32& /*context*/)
{
  instream->getBytes(item, number);
}

namespace
{

// the legacy scan angle rank in whole degrees from the LAS 1.4 scan angle in steps of 0.006 degree,
// held to -128..127 and rounded half away from zero; without a branch on the sign, which varies from
// point to point
I8 scan_angle_rank_from(I16 scan_angle)
{
  const F32 degrees = std::min(std::max(static_cast<F32>(scan_angle) * 0.006f, -128.0f), 127.0f);
  return static_cast<I8>(static_cast<I32>(degrees + std::copysign(0.5f, degrees)));
}

// The legacy return byte (return number in bits 0-2, number of returns in bits 3-5) for each
// return byte of a LAS 1.4 record (return number in the low nibble, number of returns in the high).
// More than 7 returns become 7; a return number that no longer fits becomes 6 while returns follow
// it and 7 for the last.
struct LegacyReturns
{
  U8 of[256];

  constexpr LegacyReturns() : of()
  {
    for (U32 byte = 0; byte < 256; byte++)
    {
      const U32 return_number = byte & 0x0F;
      const U32 number_of_returns = byte >> 4;
      U32 legacy_return = return_number & 7;
      U32 legacy_number = number_of_returns;
      if (number_of_returns > 7)
      {
        legacy_number = 7;
        if (return_number <= 6) legacy_return = return_number;
        else if (return_number < number_of_returns) legacy_return = 6;
        else legacy_return = 7;
      }
      of[byte] = static_cast<U8>(legacy_return | (legacy_number << 3));
    }
  }
};

constexpr LegacyReturns legacy_returns;

}  // namespace

void LASitemReaderRawPOINT14::read(U8* item, U32& /*context*/)
{
  instream->getBytes(record, 30);
  point14_from_record(record, item);
}

void point14_from_record(const U8* record, U8* item)
{
  LASpoint* point = reinterpret_cast<LASpoint*>(item);

  // X, Y, Z and intensity lie as in the record
  std::memcpy(item, record, 14);

  // the legacy flag bytes are assembled whole: returns squeezed into 3 bits each with the scan
  // direction and edge bits (which sit where the record has them), then the class below 32 with
  // the synthetic, key-point and withheld bits
  const U8 flags = record[15];
  item[POINT_BYTE_RETURNS] = static_cast<U8>(legacy_returns.of[record[14]] | (flags & 0xC0));
  item[POINT_BYTE_CLASSIFICATION] = static_cast<U8>((record[16] < 32 ? record[16] : 0) | ((flags & 0x07) << 5));

  I16 scan_angle;
  std::memcpy(&scan_angle, record + 18, 2);
  point->scan_angle_rank = scan_angle_rank_from(scan_angle);
  point->user_data = record[17];
  std::memcpy(&point->point_source_ID, record + 20, 2);

  // the extended fields: scanner channel and the four classification flags beside the layout bits,
  // the class and both return nibbles as stored
  point->extended_scan_angle = scan_angle;
  item[POINT_BYTE_EXTENDED_FLAGS] =
    static_cast<U8>((item[POINT_BYTE_EXTENDED_FLAGS] & 0x03) | (((flags >> 4) & 0x03) << 2) | ((flags & 0x0F) << 4));
  point->extended_classification = record[16];
  item[POINT_BYTE_EXTENDED_RETURNS] = record[14];
  std::memcpy(&point->gps_time, record + 22, 8);
}

LASitemReaderRaw* create_raw_item_reader(const LASitem& item)
{
  switch (item.type)
  {
  case LASitem::POINT10: return new LASitemReaderRawPOINT10();
  case LASitem::GPSTIME11: return new LASitemReaderRawGPSTIME11();
  case LASitem::RGB12:
  case LASitem::RGB14: return new LASitemReaderRawRGB12();
  case LASitem::RGBNIR14: return new LASitemReaderRawRGBNIR14();
  case LASitem::WAVEPACKET13:
  case LASitem::WAVEPACKET14: return new LASitemReaderRawWAVEPACKET13();
  case LASitem::BYTE:
  case LASitem::BYTE14: return new LASitemReaderRawBYTE(item.size);
  case LASitem::POINT14: return new LASitemReaderRawPOINT14();
  default: return nullptr;
  }
}
