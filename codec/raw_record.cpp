#include "codec/raw_record.hpp"

namespace
{

// an item size of 0 in the lists below stands for the LAS 1.4 point, whose 30 bytes are converted
const U32 POINT14_CONVERTED = 0;
constexpr U32 record_bytes(U32 size) { return size == POINT14_CONVERTED ? 30 : size; }

template <U32 Size>
inline void part_to_point(const U8* bytes, U8* item)
{
  if constexpr (Size == POINT14_CONVERTED) point14_from_record(bytes, item);
  else std::memcpy(item, bytes, Size);
}

template <U32 Size>
inline void part_from_point(const U8* item, U8* bytes)
{
  if constexpr (Size == POINT14_CONVERTED) point14_to_record(item, bytes);
  else std::memcpy(bytes, item, Size);
}

}  // namespace

// The moves of whole records: one routine per item list of a LAS point type (its item sizes as
// template arguments, the extra bytes that may follow it at run time) and the item-by-item one for
// any other list.
struct RawRecordMoves
{
  template <U32... Sizes>
  static void to_point(const RawRecordLayout& layout, const U8* record, U8* const* point)
  {
    U32 offset = 0;
    U32 item = 0;
    ((part_to_point<Sizes>(record + offset, point[item]), offset += record_bytes(Sizes), item++), ...);
    if (layout.extra_size) std::memcpy(point[item], record + offset, layout.extra_size);
  }

  template <U32... Sizes>
  static void from_point(const RawRecordLayout& layout, const U8* const* point, U8* record)
  {
    U32 offset = 0;
    U32 item = 0;
    ((part_from_point<Sizes>(point[item], record + offset), offset += record_bytes(Sizes), item++), ...);
    if (layout.extra_size) std::memcpy(record + offset, point[item], layout.extra_size);
  }

  static void to_point_by_item(const RawRecordLayout& layout, const U8* record, U8* const* point)
  {
    for (const RawRecordLayout::Part& part : layout.parts)
    {
      const U8* bytes = record + part.offset;
      if (part.kind == RawRecordLayout::CONVERT_POINT14) point14_from_record(bytes, *point);
      else std::memcpy(*point, bytes, part.size);
      point++;
    }
  }

  static void from_point_by_item(const RawRecordLayout& layout, const U8* const* point, U8* record)
  {
    for (const RawRecordLayout::Part& part : layout.parts)
    {
      U8* bytes = record + part.offset;
      if (part.kind == RawRecordLayout::CONVERT_POINT14) point14_to_record(*point, bytes);
      else std::memcpy(bytes, *point, part.size);
      point++;
    }
  }

  // the item lists of the LAS point types 0 to 10 by their item sizes (extra bytes not counted)
  struct List
  {
    std::vector<U32> sizes;
    RawRecordLayout::ToPoint to_point;
    RawRecordLayout::FromPoint from_point;
  };

  static const std::vector<List>& lists()
  {
    static const std::vector<List> known = {
      {{20}, to_point<20>, from_point<20>},
      {{20, 8}, to_point<20, 8>, from_point<20, 8>},
      {{20, 6}, to_point<20, 6>, from_point<20, 6>},
      {{20, 8, 6}, to_point<20, 8, 6>, from_point<20, 8, 6>},
      {{20, 8, 29}, to_point<20, 8, 29>, from_point<20, 8, 29>},
      {{20, 8, 6, 29}, to_point<20, 8, 6, 29>, from_point<20, 8, 6, 29>},
      {{0}, to_point<0>, from_point<0>},
      {{0, 6}, to_point<0, 6>, from_point<0, 6>},
      {{0, 8}, to_point<0, 8>, from_point<0, 8>},
      {{0, 29}, to_point<0, 29>, from_point<0, 29>},
      {{0, 8, 29}, to_point<0, 8, 29>, from_point<0, 8, 29>},
    };
    return known;
  }

  // the routine for the layout's parts; `extra` tells that its last item holds extra bytes
  static void choose(RawRecordLayout& layout, bool extra)
  {
    layout.to_point_of_list = to_point_by_item;
    layout.from_point_of_list = from_point_by_item;
    layout.extra_size = 0;
    std::vector<U32> sizes;
    for (const RawRecordLayout::Part& part : layout.parts)
      sizes.push_back(part.kind == RawRecordLayout::CONVERT_POINT14 ? POINT14_CONVERTED : part.size);
    if (extra && !sizes.empty())
    {
      layout.extra_size = sizes.back();
      sizes.pop_back();
    }
    for (const List& list : lists())
    {
      if (list.sizes != sizes) continue;
      layout.to_point_of_list = list.to_point;
      layout.from_point_of_list = list.from_point;
      return;
    }
    layout.extra_size = 0;
  }
};

bool RawRecordLayout::setup(U32 num_items, const LASitem* items)
{
  parts.clear();
  record_size = 0;
  for (U32 i = 0; i < num_items; i++)
  {
    const I32 bytes = items[i].record_bytes();
    if (bytes < 0)
    {
      parts.clear();
      record_size = 0;
      RawRecordMoves::choose(*this, false);
      return false;
    }
    const Part part{record_size, static_cast<U32>(bytes), items[i].type == LASitem::POINT14 ? CONVERT_POINT14 : COPY};
    parts.push_back(part);
    record_size += part.size;
  }
  const bool extra = num_items > 1 && (items[num_items - 1].type == LASitem::BYTE || items[num_items - 1].type == LASitem::BYTE14);
  RawRecordMoves::choose(*this, extra);
  return true;
}
