#ifndef CODEC_LASITEM_HPP
#define CODEC_LASITEM_HPP

#include "pointlib/types.hpp"

// One item of a point record's layout: which field block, how many bytes, which coder version (0 = raw).
struct LASitem
{
  // item type codes as stored in the compressor record (codes 1 to 5 name nothing)
  enum Type
  {
    BYTE = 0,
    POINT10 = 6,
    GPSTIME11 = 7,
    RGB12 = 8,
    WAVEPACKET13 = 9,
    POINT14 = 10,
    RGB14 = 11,
    RGBNIR14 = 12,
    WAVEPACKET14 = 13,
    BYTE14 = 14
  };

  I32 type = BYTE;
  U16 size = 0;
  U16 version = 0;

  // true when the item has this type and that type's size; BYTE and BYTE14 accept any non-zero size
  bool has_type(I32 t) const
  {
    if (type != t) return false;
    if (t == BYTE || t == BYTE14) return size != 0;
    return record_bytes() > 0 && size == record_bytes();
  }

  // bytes of the item in a point record: fixed by its type, its own size for extra bytes;
  // -1 for a type code that names no item
  I32 record_bytes() const
  {
    switch (type)
    {
    case POINT10: return 20;
    case GPSTIME11: return 8;
    case RGB12:
    case RGB14: return 6;
    case RGBNIR14: return 8;
    case WAVEPACKET13:
    case WAVEPACKET14: return 29;
    case POINT14: return 30;
    case BYTE:
    case BYTE14: return size;
    default: return -1;
    }
  }
};

#endif
