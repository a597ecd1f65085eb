#ifndef CODEC_RAW_RECORD_RUN_HPP
#define CODEC_RAW_RECORD_RUN_HPP

#include "pointlib/types.hpp"

class RawRecordLayout;

// how a layout moves a record (or an image of one) into the item blocks of a point, and packs a
// point into a record (or an image of one)
typedef void (*RawRecordToPoint)(const RawRecordLayout& layout, const U8* bytes, U8* const* point);
typedef void (*RawRecordFromPoint)(const RawRecordLayout& layout, const U8* const* point, U8* bytes);

// Raw records already read, handed by the point reader to its caller as a run to move into points
// by itself: the first of them, how many are left, the bytes from one to the next (a record, or an
// image of one converted ahead), how one moves into a point, and whether they are the records as the
// file holds them (not images).
struct RawRecordRun
{
  const U8* at = nullptr;
  U32 left = 0;
  U32 step = 0;
  RawRecordToPoint mover = nullptr;
  const RawRecordLayout* layout = nullptr;
  bool records = false;
};

// Room for raw records in the block the point writer gathers, handed to its caller as a run to pack
// points into by itself: where the next record goes, how many more fit, the bytes of one, how a
// point packs into one, and whether the room takes records as they are written (not images; for a
// stream that keeps no bytes, records of no bytes).
struct RawRecordRoom
{
  U8* at = nullptr;
  U32 left = 0;
  U32 size = 0;
  RawRecordFromPoint packer = nullptr;
  const RawRecordLayout* layout = nullptr;
  bool records = false;
};

#endif
