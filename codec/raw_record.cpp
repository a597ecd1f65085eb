#include "codec/raw_record.hpp"

bool RawRecordLayout::setup(U32 num_items, const LASitem* items)
{
  parts.clear();
  record_size = 0;
  for (U32 i = 0; i < num_items; i++)
  {
    Part part{record_size, 0, COPY_ANY};
    switch (items[i].type)
    {
    case LASitem::POINT10: part = {record_size, 20, COPY_20}; break;
    case LASitem::GPSTIME11: part = {record_size, 8, COPY_8}; break;
    case LASitem::RGB12:
    case LASitem::RGB14: part = {record_size, 6, COPY_6}; break;
    case LASitem::RGBNIR14: part = {record_size, 8, COPY_8}; break;
    case LASitem::WAVEPACKET13:
    case LASitem::WAVEPACKET14: part.size = 29; break;
    case LASitem::BYTE:
    case LASitem::BYTE14: part.size = items[i].size; break;
    case LASitem::POINT14: part = {record_size, 30, CONVERT_POINT14}; break;
    default:
      parts.clear();
      record_size = 0;
      return false;
    }
    parts.push_back(part);
    record_size += part.size;
  }
  return true;
}
