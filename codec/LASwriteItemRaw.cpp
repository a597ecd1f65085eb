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

  std::memcpy(record + 0, &point->X, 4);
  std::memcpy(record + 4, &point->Y, 4);
  std::memcpy(record + 8, &point->Z, 4);
  std::memcpy(record + 12, &point->intensity, 2);
  U8 flags = static_cast<U8>((point->scan_direction_flag << 6) | (point->edge_of_flight_line << 7));
  flags |= static_cast<U8>(point->synthetic_flag | (point->keypoint_flag << 1) | (point->withheld_flag << 2));
  record[16] = point->classification;
  record[17] = point->user_data;
  std::memcpy(record + 20, &point->point_source_ID, 2);

  if (point->extended_layout)
  {
    // the extended fields are authoritative; only the overlap bit comes from the extended flags
    flags |= static_cast<U8>(point->extended_classification_flags & 0x08);
    flags |= static_cast<U8>((point->extended_scanner_channel & 3) << 4);
    if (point->extended_classification > 31) record[16] = point->extended_classification;
    record[14] = static_cast<U8>((point->extended_return_number & 0x0F) | (point->extended_number_of_returns << 4));
    I16 scan_angle = point->extended_scan_angle;
    std::memcpy(record + 18, &scan_angle, 2);
  }
  else
  {
    record[14] = static_cast<U8>((point->return_number & 7) | (point->number_of_returns << 4));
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
