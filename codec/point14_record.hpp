#ifndef CODEC_POINT14_RECORD_HPP
#define CODEC_POINT14_RECORD_HPP

#include <cstddef>
#include <cstring>

#include "pointlib/LASpoint.hpp"
#include "pointlib/point14_fields.hpp"
#include "pointlib/types.hpp"

// The conversion between the 30 bytes of a LAS 1.4 point record and the legacy and extended fields
// of the LASpoint that an item block points at, by the rules of pointlib/point14_fields.hpp. It runs
// once per point of every raw LAS 1.4 file, so it is defined here, where the raw record moves can
// inline it.

// The 30 bytes of a LAS 1.4 point record into the legacy and extended fields of the LASpoint that
// `item` points at.
inline void point14_from_record(const U8* record, U8* item)
{
  LASpoint* point = reinterpret_cast<LASpoint*>(item);

  // X, Y, Z and intensity lie as in the record; copied as 12 and 2 bytes, so that X, Y and Z are
  // each read back from one store
  std::memcpy(item, record, 12);
  std::memcpy(item + 12, record + 12, 2);

  // the legacy flag bytes are assembled whole: returns squeezed into 3 bits each with the scan
  // direction and edge bits (which sit where the record has them), then the class below 32 with
  // the synthetic, key-point and withheld bits
  const U8 returns = record[14];
  const U8 flags = record[15];
  const U8 classification = record[16];
  item[POINT_BYTE_RETURNS] = static_cast<U8>(point14_fields::legacy_returns.of[returns] | (flags & 0xC0));
  item[POINT_BYTE_CLASSIFICATION] = static_cast<U8>((classification < 32 ? classification : 0) | ((flags & 0x07) << 5));

  I16 scan_angle;
  std::memcpy(&scan_angle, record + 18, 2);
  point->scan_angle_rank = point14_fields::scan_angle_rank_from(scan_angle);
  point->user_data = record[17];
  std::memcpy(&point->point_source_ID, record + 20, 2);

  // the extended fields: scanner channel and the four classification flags beside the layout bits,
  // the class and both return nibbles as stored
  point->extended_scan_angle = scan_angle;
  item[POINT_BYTE_EXTENDED_FLAGS] =
      static_cast<U8>((item[POINT_BYTE_EXTENDED_FLAGS] & 0x03) | (((flags >> 4) & 0x03) << 2) | ((flags & 0x0F) << 4));
  point->extended_classification = classification;
  item[POINT_BYTE_EXTENDED_RETURNS] = returns;
  std::memcpy(&point->gps_time, record + 22, 8);
}

// The same conversion in two steps, so that the first can run on another thread: the record into an
// image of the point's bytes that the conversion writes (the point's first 25 bytes, then its GPS
// time), and the image into the point. Only the layout bits of the extended flag byte are the
// point's own; the image holds that byte with those bits clear.
const U32 POINT14_CONVERTED_BYTES = 33;
const U32 POINT14_CONVERTED_GPS_TIME = 25;
static_assert(offsetof(LASpoint, extended_scan_angle) == 20 && offsetof(LASpoint, gps_time) == 32,
              "the image holds the point's bytes up to its extended returns, then its GPS time");

inline void point14_image_from_record(const U8* record, U8* image)
{
  std::memcpy(image, record, 14);
  const U8 returns = record[14];
  const U8 flags = record[15];
  const U8 classification = record[16];
  image[POINT_BYTE_RETURNS] = static_cast<U8>(point14_fields::legacy_returns.of[returns] | (flags & 0xC0));
  image[POINT_BYTE_CLASSIFICATION] =
      static_cast<U8>((classification < 32 ? classification : 0) | ((flags & 0x07) << 5));
  I16 scan_angle;
  std::memcpy(&scan_angle, record + 18, 2);
  image[16] = static_cast<U8>(point14_fields::scan_angle_rank_from(scan_angle));
  image[17] = record[17];
  std::memcpy(image + 18, record + 20, 2);
  std::memcpy(image + 20, record + 18, 2);
  image[POINT_BYTE_EXTENDED_FLAGS] = static_cast<U8>((((flags >> 4) & 0x03) << 2) | ((flags & 0x0F) << 4));
  image[POINT_BYTE_EXTENDED_FLAGS + 1] = classification;
  image[POINT_BYTE_EXTENDED_RETURNS] = returns;
  std::memcpy(image + POINT14_CONVERTED_GPS_TIME, record + 22, 8);
}

// Sixteen bytes of a point moved as one: written by one store, so that a later load of the same
// sixteen finds them there while the store still waits to be written (a load over several stores
// waits for all of them).
typedef U64 PointBytes16 __attribute__((vector_size(16)));
inline PointBytes16 point_bytes16_at(const U8* at)
{
  PointBytes16 bytes;
  std::memcpy(&bytes, at, 16);
  return bytes;
}
static_assert(POINT14_CONVERTED_BYTES >= 32, "an image is moved in pieces of 16 bytes from its 16th byte on");

inline void point14_from_image(const U8* image, U8* item)
{
  // The point's bytes in the three pieces that point14_image_from_point reads back: the first 16,
  // the next 16 and the GPS time. Of the second piece the point keeps its own layout bits of the
  // extended flag byte and its bytes after the extended returns, which the image does not hold.
  const PointBytes16 own = {U64(0x03) << (8 * (POINT_BYTE_EXTENDED_FLAGS - 16)),
                            ~U64(0) << (8 * (POINT_BYTE_EXTENDED_RETURNS + 1 - 24))};
  std::memcpy(item, image, 16);
  const PointBytes16 fields = (point_bytes16_at(image + 16) & ~own) | (point_bytes16_at(item + 16) & own);
  std::memcpy(item + 16, &fields, 16);
  std::memcpy(item + offsetof(LASpoint, gps_time), image + POINT14_CONVERTED_GPS_TIME, 8);
}

// The record bytes that a LAS 1.4 point holds in two forms, legacy and extended: the return byte
// (record byte 14), the flag byte (15), the class byte (16) and the scan angle (18 and 19). Taken from
// the bytes of a LASpoint up to its extended returns by the one rule that every writer of the point
// follows, raw or coded. Read byte by byte, as an image is not aligned.
struct Point14Shared
{
  U8 returns;
  U8 flags;
  U8 classification;
  I16 scan_angle;
};

inline Point14Shared point14_shared_from_bytes(const U8* bytes)
{
  Point14Shared shared;
  const U8 returns = bytes[POINT_BYTE_RETURNS];
  const U8 classification = bytes[POINT_BYTE_CLASSIFICATION];
  // scan direction and edge bits sit where the record has them; synthetic, key-point and withheld
  // move from the top of the class byte to the bottom of the flags
  shared.flags = static_cast<U8>((returns & 0xC0) | ((classification >> 5) & 0x07));
  shared.classification = static_cast<U8>(classification & 0x1F);

  // the extended layout bits are the lowest two of the extended flag byte
  const U8 extended_flags = bytes[POINT_BYTE_EXTENDED_FLAGS];
  if (extended_flags & 0x03)
  {
    // the extended fields are authoritative; only the overlap bit comes from the extended flags
    shared.flags =
        static_cast<U8>(shared.flags | ((extended_flags >> 4) & 0x08) | (((extended_flags >> 2) & 0x03) << 4));
    shared.classification =
        point14_fields::record_class(classification, bytes[offsetof(LASpoint, extended_classification)]);
    shared.returns = bytes[POINT_BYTE_EXTENDED_RETURNS];
    std::memcpy(&shared.scan_angle, bytes + offsetof(LASpoint, extended_scan_angle), 2);
  }
  else
  {
    shared.returns = static_cast<U8>((returns & 0x07) | (((returns >> 3) & 0x07) << 4));
    shared.scan_angle = point14_fields::scan_angle_from(static_cast<I8>(bytes[offsetof(LASpoint, scan_angle_rank)]));
  }
  return shared;
}

// The 30 bytes of a LAS 1.4 point record from the bytes of a LASpoint up to its extended returns,
// with its GPS time at `GpsAt`: the point itself, or an image of it made on one thread to be packed
// on another (its first 25 bytes, then its GPS time).
template <U32 GpsAt>
inline void point14_record_from_bytes(const U8* bytes, U8* record)
{
  // X, Y, Z and intensity lie as in the record (read as they were written, in 12 and 2 bytes)
  std::memcpy(record, bytes, 12);
  std::memcpy(record + 12, bytes + 12, 2);
  const Point14Shared shared = point14_shared_from_bytes(bytes);
  record[14] = shared.returns;
  record[15] = shared.flags;
  record[16] = shared.classification;
  record[17] = bytes[offsetof(LASpoint, user_data)];
  std::memcpy(record + 18, &shared.scan_angle, 2);
  std::memcpy(record + 20, bytes + offsetof(LASpoint, point_source_ID), 2);
  std::memcpy(record + 22, bytes + GpsAt, 8);
}

// The 30 bytes of a LAS 1.4 point record from the LASpoint that `item` points at.
inline void point14_to_record(const U8* item, U8* record)
{
  point14_record_from_bytes<offsetof(LASpoint, gps_time)>(item, record);
}

// The image of the LASpoint that `item` points at, as point14_record_from_image packs it.
inline void point14_image_from_point(const U8* item, U8* image)
{
  // in the pieces point14_from_image writes; the GPS time then takes the place of the bytes after the
  // extended returns
  std::memcpy(image, item, 16);
  std::memcpy(image + 16, item + 16, 16);
  std::memcpy(image + POINT14_CONVERTED_GPS_TIME, item + offsetof(LASpoint, gps_time), 8);
}

// The 30 bytes of a LAS 1.4 point record from an image of a point.
inline void point14_record_from_image(const U8* image, U8* record)
{
  point14_record_from_bytes<POINT14_CONVERTED_GPS_TIME>(image, record);
}

#endif
