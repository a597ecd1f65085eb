#include "codec/LASreadItemRaw.hpp"

#include <cstring>

#include "codec/LASitem.hpp"
#include "pointlib/LASpoint.hpp"

void LASitemReaderRawBytes::read(U8* item, U32& /*context*/)
{
  instream->getBytes(item, number);
}

namespace
{

// the legacy scan angle rank in whole degrees from the LAS 1.4 scan angle in steps of 0.006 degree
I8 scan_angle_rank_from(I16 scan_angle)
{
  F32 degrees = static_cast<F32>(scan_angle) * 0.006f;
  if (degrees <= -128.0f) return -128;
  if (degrees >= 127.0f) return 127;
  I32 rounded = (degrees >= 0.0f) ? static_cast<I32>(degrees + 0.5f) : static_cast<I32>(degrees - 0.5f);
  if (rounded < -128) return -128;
  if (rounded > 127) return 127;
  return static_cast<I8>(rounded);
}

}  // namespace

void LASitemReaderRawPOINT14::read(U8* item, U32& /*context*/)
{
  instream->getBytes(record, 30);
  point14_from_record(record, item);
}

void point14_from_record(const U8* record, U8* item)
{
  LASpoint* point = reinterpret_cast<LASpoint*>(item);

  std::memcpy(&point->X, record + 0, 4);
  std::memcpy(&point->Y, record + 4, 4);
  std::memcpy(&point->Z, record + 8, 4);
  std::memcpy(&point->intensity, record + 12, 2);

  // returns: the extended pair as stored, the legacy pair squeezed into 3 bits each
  U8 return_number = record[14] & 0x0F;
  U8 number_of_returns = record[14] >> 4;
  point->extended_return_number = return_number;
  point->extended_number_of_returns = number_of_returns;
  if (number_of_returns > 7)
  {
    point->number_of_returns = 7;
    if (return_number <= 6) point->return_number = return_number;
    else if (return_number < number_of_returns) point->return_number = 6;
    else point->return_number = 7;
  }
  else
  {
    point->return_number = return_number & 7;
    point->number_of_returns = number_of_returns;
  }

  U8 flags = record[15];
  point->scan_direction_flag = (flags >> 6) & 1;
  point->edge_of_flight_line = (flags >> 7) & 1;
  point->synthetic_flag = flags & 1;
  point->keypoint_flag = (flags >> 1) & 1;
  point->withheld_flag = (flags >> 2) & 1;
  point->classification = (record[16] < 32) ? record[16] : 0;

  I16 scan_angle;
  std::memcpy(&scan_angle, record + 18, 2);
  point->scan_angle_rank = scan_angle_rank_from(scan_angle);
  point->user_data = record[17];
  std::memcpy(&point->point_source_ID, record + 20, 2);

  point->extended_scanner_channel = (flags >> 4) & 3;
  point->extended_classification_flags = flags & 0x0F;
  point->extended_classification = record[16];
  point->extended_scan_angle = scan_angle;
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
