#include "codec/LASwriteItemRaw.hpp"

#include <cstring>

#include "codec/LASitem.hpp"
#include "pointlib/LASpoint.hpp"

bool LASitemWriterRawBytes::write(const U8* item, U32& /*context*/)
{
  return outstream->putBytes(item, number);
}

namespace
{

// the LAS 1.4 scan angle in steps of 0.006 degree from the legacy scan angle rank in whole degrees
I16 scan_angle_from(I8 scan_angle_rank)
{
  F32 steps = static_cast<F32>(scan_angle_rank) * 166.66667f;
  return (steps >= 0.0f) ? static_cast<I16>(steps + 0.5f) : static_cast<I16>(steps - 0.5f);
}

}  // namespace

bool LASitemWriterRawPOINT14::write(const U8* item, U32& /*context*/)
{
  point14_to_record(item, record);
  return outstream->putBytes(record, 30);
}

void point14_to_record(const U8* item, U8* record)
{
  const LASpoint* point = reinterpret_cast<const LASpoint*>(item);

  // X, Y, Z and intensity lie as in the record
  std::memcpy(record, item, 14);
  const U8 returns = item[POINT_BYTE_RETURNS];
  const U8 classification = item[POINT_BYTE_CLASSIFICATION];
  // scan direction and edge bits sit where the record has them; synthetic, key-point and withheld
  // move from the top of the class byte to the bottom of the flags
  U8 flags = static_cast<U8>((returns & 0xC0) | ((classification >> 5) & 0x07));
  record[16] = static_cast<U8>(classification & 0x1F);
  record[17] = point->user_data;
  std::memcpy(record + 20, &point->point_source_ID, 2);

  if (point->extended_layout)
  {
    // the extended fields are authoritative; only the overlap bit comes from the extended flags
    const U8 extended_flags = item[POINT_BYTE_EXTENDED_FLAGS];
    flags = static_cast<U8>(flags | ((extended_flags >> 4) & 0x08) | (((extended_flags >> 2) & 0x03) << 4));
    if (point->extended_classification > 31) record[16] = point->extended_classification;
    record[14] = item[POINT_BYTE_EXTENDED_RETURNS];
    std::memcpy(record + 18, &point->extended_scan_angle, 2);
  }
  else
  {
    record[14] = static_cast<U8>((returns & 0x07) | (((returns >> 3) & 0x07) << 4));
    I16 scan_angle = scan_angle_from(point->scan_angle_rank);
    std::memcpy(record + 18, &scan_angle, 2);
  }
  record[15] = flags;
  std::memcpy(record + 22, &point->gps_time, 8);
}

LASitemWriterRaw* create_raw_item_writer(const LASitem& item)
{
  switch (item.type)
  {
  case LASitem::POINT10: return new LASitemWriterRawPOINT10();
  case LASitem::GPSTIME11: return new LASitemWriterRawGPSTIME11();
  case LASitem::RGB12:
  case LASitem::RGB14: return new LASitemWriterRawRGB12();
  case LASitem::RGBNIR14: return new LASitemWriterRawRGBNIR14();
  case LASitem::WAVEPACKET13:
  case LASitem::WAVEPACKET14: return new LASitemWriterRawWAVEPACKET13();
  case LASitem::BYTE:
  case LASitem::BYTE14: return new LASitemWriterRawBYTE(item.size);
  case LASitem::POINT14: return new LASitemWriterRawPOINT14();
  default: return nullptr;
  }
}
