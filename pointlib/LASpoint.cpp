/*
 * Gives a point its memory layout and moves its values between points and raw records. Both init()
 * forms end in place_items(), which aims one `point` entry per item at a field block of the object
 * or at the allocated extra bytes. copy_to() and copy_from() then walk the items in order, so they
 * need a layout placed beforehand and a buffer of record_size bytes. Legacy and extended fields
 * are kept side by side, and the conversions between them happen in operator= and copy_from().
 */
#include "pointlib/LASpoint.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pointlib/Corvex.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/point14_fields.hpp"

// Before C++17 a static constexpr member that is odr-used needs this definition outside its class,
// in exactly one source file.
constexpr point14_fields::ScanAngleRanks point14_fields::scan_angle_ranks;

LASpoint::LASpoint()
{
  // Zeroing the whole object also makes the owned pointers null, so a later clean() or the
  // destructor can delete them without a prior init().
  std::memset(static_cast<void*>(this), 0, sizeof(LASpoint));
  return_number = 1;
  number_of_returns = 1;
  extended_return_number = 1;
  extended_number_of_returns = 1;
}

// Delegating to the default constructor comes first because init() calls clean(), which deletes
// the owned arrays and so must find them null.
LASpoint::LASpoint(const LASpoint& other) : LASpoint()
{
  quantizer = other.quantizer;
  attributer = other.attributer;
  if (other.num_items) init(other.quantizer, other.num_items, other.items, other.attributer);
  // every value field lies between X and extra_bytes: an exact copy of the values
  std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), offsetof(LASpoint, extra_bytes));
  // The pointers, flags and counts from extra_bytes onward are not part of the bytewise copy; they
  // belong to this object's own layout. The extra bytes therefore need a copy of their own, into
  // this point's block.
  if (extra_bytes && other.extra_bytes)
  {
    std::memcpy(extra_bytes, other.extra_bytes,
                extra_byte_count < other.extra_byte_count ? extra_byte_count : other.extra_byte_count);
  }
}

LASpoint::~LASpoint()
{
  // The entries of `point` are not deleted one by one: they aim into this object or at
  // extra_bytes, which is freed here.
  delete[] extra_bytes;
  delete[] point;
  delete[] items;
}

// Leaves quantizer and attributer as they are. The owned pointers become null after their
// deletion, so calling this repeatedly is harmless.
void LASpoint::clean()
{
  X = Y = Z = 0;
  intensity = 0;
  return_number = 1;
  number_of_returns = 1;
  scan_direction_flag = 0;
  edge_of_flight_line = 0;
  classification = 0;
  synthetic_flag = 0;
  keypoint_flag = 0;
  withheld_flag = 0;
  scan_angle_rank = 0;
  user_data = 0;
  point_source_ID = 0;
  extended_scan_angle = 0;
  extended_scanner_channel = 0;
  extended_classification_flags = 0;
  extended_classification = 0;
  extended_return_number = 1;
  extended_number_of_returns = 1;
  deleted_flag = 0;
  gps_time = 0.0;
  std::memset(rgb, 0, sizeof(rgb));
  std::memset(static_cast<void*>(&wavepacket), 0, sizeof(wavepacket));
  delete[] extra_bytes;
  extra_bytes = nullptr;
  delete[] point;
  point = nullptr;
  delete[] items;
  items = nullptr;
  has_gps_time = 0;
  has_rgb = 0;
  has_nir = 0;
  has_wavepacket = 0;
  extra_byte_count = 0;
  record_size = 0;
  num_items = 0;
  extended_layout = 0;
}

// points every item at its field block and sets the flags; false for an unknown item, an item
// whose size is not that of its type, or a second extra-bytes item
bool LASpoint::place_items()
{
  // Sizes are added to record_size and a non-null extra_bytes means a block was already placed, so
  // this relies on the clean() that init() runs first.
  for (U32 i = 0; i < num_items; i++)
  {
    const LASitem& item = items[i];
    if (!item.has_type(item.type)) return false;
    record_size += item.size;
    switch (item.type)
    {
    case LASitem::POINT10: point[i] = reinterpret_cast<U8*>(&X); break;
    case LASitem::POINT14:
      // Only the start of the block is aimed at. The 30-byte record is not laid out like the
      // members behind X, which is why copy_to() and copy_from() treat this type field by field.
      point[i] = reinterpret_cast<U8*>(&X);
      has_gps_time = 1;
      extended_layout = 1;
      break;
    case LASitem::GPSTIME11:
      point[i] = reinterpret_cast<U8*>(&gps_time);
      has_gps_time = 1;
      break;
    case LASitem::RGB12:
    case LASitem::RGB14:
      point[i] = reinterpret_cast<U8*>(rgb);
      has_rgb = 1;
      break;
    case LASitem::RGBNIR14:
      point[i] = reinterpret_cast<U8*>(rgb);
      has_rgb = 1;
      has_nir = 1;
      break;
    case LASitem::WAVEPACKET13:
    case LASitem::WAVEPACKET14:
      point[i] = reinterpret_cast<U8*>(&wavepacket);
      has_wavepacket = 1;
      break;
    case LASitem::BYTE:
    case LASitem::BYTE14:
      // the layout has one extra-bytes block; a second one would leave an item pointing nowhere
      if (extra_bytes) return false;
      extra_byte_count = item.size;
      extra_bytes = new U8[item.size]();
      point[i] = extra_bytes;
      break;
    default: return false;
    }
  }
  return true;
}

// `items` must not be this point's own list, since clean() frees that before the copy is made. Any
// failure leaves the point without a layout and with its former quantizer and attributer.
bool LASpoint::init(const LASquantizer* quantizer, U32 num_items, const LASitem* items, const LASattributer* attributer)
{
  clean();
  // The count is stored in 16 bits. A null list is accepted only together with a count of 0, which
  // gives an empty layout.
  if (num_items > 0xFFFF || (num_items && items == nullptr)) return false;
  this->num_items = static_cast<U16>(num_items);
  this->items = new LASitem[num_items];
  std::copy(items, items + num_items, this->items);
  point = new U8*[num_items]();
  if (!place_items())
  {
    clean();
    return false;
  }
  this->quantizer = quantizer;
  this->attributer = attributer;
  return true;
}

// Lets the compressor record's setup() work out the items for an uncompressed record. The list
// belongs to this method and is deleted on both paths, as the other init() keeps its own copy.
bool LASpoint::init(const LASquantizer* quantizer, U8 point_type, U16 point_size, const LASattributer* attributer)
{
  clean();
  Corvex setup_record;
  U16 count = 0;
  LASitem* list = nullptr;
  if (!setup_record.setup(&count, &list, point_type, point_size, Corvex::COMPRESSOR_NONE))
  {
    delete[] list;
    print_error("ERROR: unknown point type %d with point size %d\n", point_type, point_size);
    return false;
  }
  const bool placed = init(quantizer, count, list, attributer);
  delete[] list;
  return placed;
}

LASpoint& LASpoint::operator=(const LASpoint& other)
{
  if (this == &other) return *this;
  // bytes 0..19: coordinates, intensity, the return and classification bytes, angle, user data, source
  std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), 20);
  deleted_flag = other.deleted_flag;
  // Values the source does not carry are left untouched, so this point keeps its earlier time,
  // colours or wave packet in that case.
  if (other.has_gps_time) gps_time = other.gps_time;
  if (other.has_rgb)
  {
    rgb[0] = other.rgb[0];
    rgb[1] = other.rgb[1];
    rgb[2] = other.rgb[2];
    if (other.has_nir) rgb[3] = other.rgb[3];
  }
  if (other.has_wavepacket) wavepacket = other.wavepacket;
  if (extra_bytes && other.extra_bytes)
  {
    std::memcpy(extra_bytes, other.extra_bytes,
                extra_byte_count < other.extra_byte_count ? extra_byte_count : other.extra_byte_count);
  }
  if (other.extended_layout)
  {
    extended_classification = other.extended_classification;
    extended_classification_flags = other.extended_classification_flags;
    extended_return_number = other.extended_return_number;
    extended_number_of_returns = other.extended_number_of_returns;
    extended_scan_angle = other.extended_scan_angle;
    extended_scanner_channel = other.extended_scanner_channel;
  }
  else if (extended_layout)
  {
    extended_classification = classification;
    // Clearing the flags loses no synthetic, key-point or withheld bit in a record: copy_to()
    // takes those three from the legacy flags and only overlap from here.
    extended_classification_flags = 0;
    extended_return_number = return_number;
    extended_number_of_returns = number_of_returns;
    // degrees to units of 0.006 degree, halves away from zero
    const F64 angle = static_cast<F64>(static_cast<F32>(scan_angle_rank)) / 0.006;
    // Rank 15 gives 2500 and rank -15 gives -2500. Even -128 gives only -21333, so the result fits
    // 16 bits.
    extended_scan_angle = static_cast<I16>(angle >= 0.0 ? angle + 0.5 : angle - 0.5);
    extended_scanner_channel = other.extended_scanner_channel;
  }
  return *this;
}

// For a POINT14 item the returns, class and scan angle come from the extended fields, so changing
// only their legacy counterparts does not alter the record.
void LASpoint::copy_to(U8* buffer) const
{
  U32 at = 0;
  for (U32 i = 0; i < num_items; i++)
  {
    if (items[i].type == LASitem::POINT14)
    {
      U8* record = buffer + at;
      std::memcpy(record, &X, 14);
      // Return 2 of 5 becomes 2 + 5 * 16 = 82.
      record[14] = static_cast<U8>(extended_return_number | (extended_number_of_returns << 4));
      // Bits 0 to 2 are the legacy flags, bit 3 is overlap, bits 4 and 5 the channel, then
      // direction and edge. A withheld point of channel 2 at the edge gives 4 + 32 + 128 = 164.
      record[15] = static_cast<U8>(synthetic_flag | (keypoint_flag << 1) | (withheld_flag << 2) |
                                   (extended_classification_flags & 8) | (extended_scanner_channel << 4) |
                                   (scan_direction_flag << 6) | (edge_of_flight_line << 7));
      record[16] = extended_classification;
      record[17] = user_data;
      std::memcpy(record + 18, &extended_scan_angle, 2);
      std::memcpy(record + 20, &point_source_ID, 2);
      std::memcpy(record + 22, &gps_time, 8);
    }
    else
    {
      std::memcpy(buffer + at, point[i], items[i].size);
    }
    at += items[i].size;
  }
}

void LASpoint::copy_from(const U8* buffer)
{
  U32 at = 0;
  for (U32 i = 0; i < num_items; i++)
  {
    if (items[i].type == LASitem::POINT14)
    {
      const U8* record = buffer + at;
      std::memcpy(&X, record, 14);
      const U8 r = record[14] & 15;
      const U8 n = record[14] >> 4;
      extended_return_number = r;
      extended_number_of_returns = n;
      // legacy returns as the raw LAS 1.4 reader derives them
      if (n > 7)
      {
        number_of_returns = 7;
        // Legacy return 7 is kept for the last return. With 10 returns, 3 stays 3, 8 becomes 6 and
        // 10 becomes 7.
        return_number = (r <= 6) ? r : (r < n ? 6 : 7);
      }
      else
      {
        return_number = r & 7;
        number_of_returns = n;
      }
      const U8 flags = record[15];
      extended_classification_flags = flags & 15;
      synthetic_flag = flags & 1;
      keypoint_flag = (flags >> 1) & 1;
      withheld_flag = (flags >> 2) & 1;
      extended_scanner_channel = (flags >> 4) & 3;
      scan_direction_flag = (flags >> 6) & 1;
      edge_of_flight_line = (flags >> 7) & 1;
      extended_classification = record[16];
      // The legacy class has five bits, so class 40 reads as 0 there and survives only in
      // extended_classification.
      classification = (record[16] < 32) ? record[16] : 0;
      user_data = record[17];
      std::memcpy(&extended_scan_angle, record + 18, 2);
      // legacy scan angle rank in whole degrees, halves away from zero, clamped to the I8 range
      const F32 degrees = static_cast<F32>(extended_scan_angle) * 0.006f;
      const I32 rank = (degrees >= 0.0f) ? static_cast<I32>(degrees + 0.5f) : static_cast<I32>(degrees - 0.5f);
      // A stored 30000 is 180 degrees and is clamped to 127, while 2500 gives 15.
      scan_angle_rank = static_cast<I8>(rank <= -128 ? -128 : (rank >= 127 ? 127 : rank));
      std::memcpy(&point_source_ID, record + 20, 2);
      std::memcpy(&gps_time, record + 22, 8);
    }
    else
    {
      std::memcpy(point[i], buffer + at, items[i].size);
    }
    at += items[i].size;
  }
}

F64 LASpoint::get_attribute_as_float(I32 index) const
{
  if (attributer == nullptr || index < 0 || index >= attributer->attribute_count) return 0.0;
  const LASattribute& attribute = attributer->attributes[index];
  const I32 start = attributer->attribute_positions[index];
  // The attribute list may describe more bytes than this point holds. A 4-byte value at position 6
  // of 8 extra bytes would end at 10 and is refused.
  if (extra_bytes == nullptr || start < 0 || start + attribute.get_value_size() > extra_byte_count) return 0.0;
  return attribute.get_value_as_float(extra_bytes + start);
}
