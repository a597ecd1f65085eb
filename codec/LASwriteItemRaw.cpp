/*
 * Writes point items uncompressed: the factory picks a writer by item type, and bind must give it
 * a stream before the first write, since outstream starts null.
 */
#include "codec/LASwriteItemRaw.hpp"

#include <cstring>

#include "pointlib/LASitem.hpp"
#include "pointlib/LASpoint.hpp"

bool LASitemWriterRawBytes::write(const U8* item, U32& /*context*/) { return outstream->putBytes(item, number); }

bool LASitemWriterRawPOINT14::write(const U8* item, U32& /*context*/)
{
  // The item is an in-memory point, not file bytes, so it is converted first; each call overwrites
  // the member record.
  point14_to_record(item, record);
  return outstream->putBytes(record, 30);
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
  // Only here does item.size set the length; other writers fix theirs, such as 20 for POINT10.
  case LASitem::BYTE14: return new LASitemWriterRawBYTE(item.size);
  case LASitem::POINT14: return new LASitemWriterRawPOINT14();
  default: return nullptr;
  }
}
