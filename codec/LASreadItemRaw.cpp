/*
 * Reads uncompressed items from the bound stream, either copied straight into the point's block or
 * converted from a 30-byte record, with a factory choosing the reader by item type.
 */
#include "codec/LASreadItemRaw.hpp"

#include <cstring>

#include "pointlib/LASitem.hpp"
#include "pointlib/LASpoint.hpp"

void LASitemReaderRawBytes::read(U8* item, U32& /*context*/) { instream->getBytes(item, number); }

void LASitemReaderRawPOINT14::read(U8* item, U32& /*context*/)
{
  instream->getBytes(record, 30);
  point14_from_record(record, item);
}

// The new reader has no stream yet, so bind must come before the first read.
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
  // The length of these items varies, so it comes from the item.
  case LASitem::BYTE:
  case LASitem::BYTE14: return new LASitemReaderRawBYTE(item.size);
  case LASitem::POINT14: return new LASitemReaderRawPOINT14();
  default: return nullptr;
  }
}
