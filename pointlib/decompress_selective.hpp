#ifndef CODEC_DECOMPRESS_SELECTIVE_HPP
#define CODEC_DECOMPRESS_SELECTIVE_HPP

#include "pointlib/types.hpp"

// Bits of the decompress-selective mask: the point fields a reader must decode. X, Y, the return
// fields and the scanner channel are always decoded and have no bit; only the layered decoders of
// LAS 1.4 points skip anything.
enum : U32
{
  DECOMPRESS_SELECTIVE_Z = 0x1,
  DECOMPRESS_SELECTIVE_CLASSIFICATION = 0x2,
  DECOMPRESS_SELECTIVE_FLAGS = 0x4,
  DECOMPRESS_SELECTIVE_INTENSITY = 0x8,
  DECOMPRESS_SELECTIVE_SCAN_ANGLE = 0x10,
  DECOMPRESS_SELECTIVE_USER_DATA = 0x20,
  DECOMPRESS_SELECTIVE_POINT_SOURCE = 0x40,
  DECOMPRESS_SELECTIVE_GPS_TIME = 0x80,
  DECOMPRESS_SELECTIVE_RGB = 0x100,
  DECOMPRESS_SELECTIVE_NIR = 0x200,
  DECOMPRESS_SELECTIVE_WAVEPACKET = 0x400,
  DECOMPRESS_SELECTIVE_BYTE0 = 0x10000,  // extra byte i: this bit shifted left by i (i < 16)
  DECOMPRESS_SELECTIVE_EXTRA_BYTES = 0xFFFF0000,
  DECOMPRESS_SELECTIVE_ALL = 0xFFFFFFFF
};

#endif
