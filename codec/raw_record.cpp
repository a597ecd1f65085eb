/*
 * Moves LAS points between three forms: the packed record, the separate item buffers of a point,
 * and the image, in which the items follow one another as in the record but a LAS 1.4 point takes
 * its converted form. Setting up a layout works out the offset of each item and the sizes of
 * record and image, then stores in the layout one routine for each direction. Routines built for a
 * known item list are preferred, and routines that walk the items one by one serve the rest. The
 * routines only read the layout, so it has to be set up before they run and again when the items
 * change. Long runs of entries can go through a small local array on their way to the destination.
 */
#include "codec/raw_record.hpp"

#include <algorithm>

namespace {

// an item size of 0 in the lists below stands for the LAS 1.4 point, whose 30 bytes are converted
const U32 POINT14_CONVERTED = 0;
// Turns an entry of an item list into the bytes it takes in a record: 8 stays 8, while the marker
// 0 becomes 30. Offsets in records must be advanced by this and not by the entry itself, or the
// item after a LAS 1.4 point would overlap it.
constexpr U32 record_bytes(U32 size) { return size == POINT14_CONVERTED ? 30 : size; }

// Size is a template argument, so the choice between converting and copying is made at compile
// time and the copy has a constant length. The other part helpers work the same way.
template <U32 Size>
inline void part_to_point(const U8* bytes, U8* item)
{
  if constexpr (Size == POINT14_CONVERTED)
    point14_from_record(bytes, item);
  else
    std::memcpy(item, bytes, Size);
}

template <U32 Size>
inline void part_image_to_point(const U8* image, U8* item)
{
  if constexpr (Size == POINT14_CONVERTED)
    point14_from_image(image, item);
  else
    std::memcpy(item, image, Size);
}
// The counterpart of record_bytes for images. The two differ only for the marker 0, so offsets in
// a record and in an image have to be counted separately once a LAS 1.4 point is in the list.
constexpr U32 image_bytes_of(U32 size) { return size == POINT14_CONVERTED ? POINT14_CONVERTED_BYTES : size; }

template <U32 Size>
inline void part_to_image(const U8* bytes, U8* image)
{
  if constexpr (Size == POINT14_CONVERTED)
    point14_image_from_record(bytes, image);
  else
    std::memcpy(image, bytes, Size);
}

template <U32 Size>
inline void part_from_point(const U8* item, U8* bytes)
{
  if constexpr (Size == POINT14_CONVERTED)
    point14_to_record(item, bytes);
  else
    std::memcpy(bytes, item, Size);
}

template <U32 Size>
inline void part_point_to_image(const U8* item, U8* image)
{
  if constexpr (Size == POINT14_CONVERTED)
    point14_image_from_point(item, image);
  else
    std::memcpy(image, item, Size);
}

template <U32 Size>
inline void part_image_to_record(const U8* image, U8* bytes)
{
  if constexpr (Size == POINT14_CONVERTED)
    point14_record_from_image(image, bytes);
  else
    std::memcpy(bytes, image, Size);
}

}  // namespace

// The moves of whole records: one routine per item list of a LAS point type (its item sizes as
// template arguments, and whether extra bytes follow it, whose number is taken at run time) and the
// item-by-item one for any other list.
struct RawRecordMoves
{
  // The fold over the comma operator runs strictly from left to right, so each item sees the
  // offset and index left by the one before it. For the sizes 20 and 8 the items are read at 0 and
  // 20, and extra bytes then at 28 into the third buffer.
  template <bool Extra, U32... Sizes>
  static void to_point(const RawRecordLayout& layout, const U8* record, U8* const* point)
  {
    U32 offset = 0;
    U32 item = 0;
    ((part_to_point<Sizes>(record + offset, point[item]), offset += record_bytes(Sizes), item++), ...);
    // The fold has left offset just behind the listed items and item at the buffer after theirs,
    // which is where the extra bytes belong.
    if constexpr (Extra) std::memcpy(point[item], record + offset, layout.extra_size);
  }

  template <bool Extra, U32... Sizes>
  static void image_to_point(const RawRecordLayout& layout, const U8* image, U8* const* point)
  {
    U32 offset = 0;
    U32 item = 0;
    ((part_image_to_point<Sizes>(image + offset, point[item]), offset += image_bytes_of(Sizes), item++), ...);
    if constexpr (Extra) std::memcpy(point[item], image + offset, layout.extra_size);
  }

  // Source and destination need an offset each, as a LAS 1.4 point may take a different number of
  // bytes on either side. Both start again at 0 for each record, and the steps from the layout,
  // which include the extra bytes, lead to the next one.
  template <bool Extra, U32... Sizes>
  static void to_images(const RawRecordLayout& layout, const U8* records, U32 count, U8* images)
  {
    // the steps are taken once: the compiler cannot tell that the images written leave them alone
    const U32 record_size = layout.record_size, image_size = layout.image_bytes;
    for (U32 i = 0; i < count; i++)
    {
      U32 from = 0;
      U32 to = 0;
      ((part_to_image<Sizes>(records + from, images + to), from += record_bytes(Sizes), to += image_bytes_of(Sizes)),
       ...);
      if constexpr (Extra) std::memcpy(images + to, records + from, layout.extra_size);
      records += record_size;
      images += image_size;
    }
  }

  template <bool Extra, U32... Sizes>
  static void from_point(const RawRecordLayout& layout, const U8* const* point, U8* record)
  {
    U32 offset = 0;
    U32 item = 0;
    ((part_from_point<Sizes>(point[item], record + offset), offset += record_bytes(Sizes), item++), ...);
    if constexpr (Extra) std::memcpy(record + offset, point[item], layout.extra_size);
  }

  template <bool Extra, U32... Sizes>
  static void point_to_image(const RawRecordLayout& layout, const U8* const* point, U8* image)
  {
    U32 offset = 0;
    U32 item = 0;
    ((part_point_to_image<Sizes>(point[item], image + offset), offset += image_bytes_of(Sizes), item++), ...);
    if constexpr (Extra) std::memcpy(image + offset, point[item], layout.extra_size);
  }

  // The reverse of to_images: the offset in the image advances by image_bytes_of and the one in
  // the record by record_bytes. Swapping the two would go unnoticed for lists without a LAS 1.4
  // point and garble the others.
  template <bool Extra, U32... Sizes>
  static void images_to_records(const RawRecordLayout& layout, const U8* images, U32 count, U8* records)
  {
    const U32 image_size = layout.image_bytes, record_size = layout.record_size;
    for (U32 i = 0; i < count; i++)
    {
      U32 from = 0;
      U32 to = 0;
      ((part_image_to_record<Sizes>(images + from, records + to), from += image_bytes_of(Sizes),
        to += record_bytes(Sizes)),
       ...);
      if constexpr (Extra) std::memcpy(records + to, images + from, layout.extra_size);
      images += image_size;
      records += record_size;
    }
  }

  // Works for any item list, at the price of a test per item. The buffers in point must come in
  // the order of the layout's parts, as the pointer simply moves on by one for each part.
  static void to_point_by_item(const RawRecordLayout& layout, const U8* record, U8* const* point)
  {
    for (const RawRecordLayout::Part& part : layout.parts)
    {
      const U8* bytes = record + part.offset;
      if (part.kind == RawRecordLayout::CONVERT_POINT14)
        point14_from_record(bytes, *point);
      else
        std::memcpy(*point, bytes, part.size);
      point++;
    }
  }

  // A part stores its offset in the record only, so the place in the image is found by advancing
  // the pointer past each item as it is read.
  static void image_to_point_by_item(const RawRecordLayout& layout, const U8* image, U8* const* point)
  {
    for (const RawRecordLayout::Part& part : layout.parts)
    {
      if (part.kind == RawRecordLayout::CONVERT_POINT14)
      {
        point14_from_image(image, *point);
        image += POINT14_CONVERTED_BYTES;
      }
      else
      {
        std::memcpy(*point, image, part.size);
        image += part.size;
      }
      point++;
    }
  }

  // The image pointer runs on through all items of all records, so it needs no step per entry:
  // images lie back to back. The records are addressed by part offset and therefore need the step
  // at the end of the loop.
  static void to_images_by_item(const RawRecordLayout& layout, const U8* records, U32 count, U8* images)
  {
    for (U32 i = 0; i < count; i++)
    {
      for (const RawRecordLayout::Part& part : layout.parts)
      {
        if (part.kind == RawRecordLayout::CONVERT_POINT14)
        {
          point14_image_from_record(records + part.offset, images);
          images += POINT14_CONVERTED_BYTES;
        }
        else
        {
          std::memcpy(images, records + part.offset, part.size);
          images += part.size;
        }
      }
      records += layout.record_size;
    }
  }

  static void point_to_image_by_item(const RawRecordLayout& layout, const U8* const* point, U8* image)
  {
    for (const RawRecordLayout::Part& part : layout.parts)
    {
      if (part.kind == RawRecordLayout::CONVERT_POINT14)
      {
        point14_image_from_point(*point, image);
        image += POINT14_CONVERTED_BYTES;
      }
      else
      {
        std::memcpy(image, *point, part.size);
        image += part.size;
      }
      point++;
    }
  }

  // Here the images are the side read without a break, and the records are written at their part
  // offsets.
  static void images_to_records_by_item(const RawRecordLayout& layout, const U8* images, U32 count, U8* records)
  {
    for (U32 i = 0; i < count; i++)
    {
      for (const RawRecordLayout::Part& part : layout.parts)
      {
        if (part.kind == RawRecordLayout::CONVERT_POINT14)
        {
          point14_record_from_image(images, records + part.offset);
          images += POINT14_CONVERTED_BYTES;
        }
        else
        {
          std::memcpy(records + part.offset, images, part.size);
          images += part.size;
        }
      }
      records += layout.record_size;
    }
  }

  static void from_point_by_item(const RawRecordLayout& layout, const U8* const* point, U8* record)
  {
    for (const RawRecordLayout::Part& part : layout.parts)
    {
      U8* bytes = record + part.offset;
      if (part.kind == RawRecordLayout::CONVERT_POINT14)
        point14_to_record(*point, bytes);
      else
        std::memcpy(bytes, *point, part.size);
      point++;
    }
  }

  // the item lists of the LAS point types 0 to 10 by their item sizes (extra bytes not counted)
  struct Moves
  {
    // The members are filled by position in moves_of. Several share a type, such as to_point and
    // image_to_point, so a changed order would still compile and move the wrong form.
    RawRecordLayout::ToPoint to_point;
    RawRecordLayout::FromPoint from_point;
    RawRecordLayout::ToPoint image_to_point;
    RawRecordLayout::MoveMany to_images;
    RawRecordLayout::FromPoint point_to_image;
    RawRecordLayout::MoveMany images_to_records;
  };
  // the moves of a list without extra bytes and with them, as a run of them costs a test per record
  struct List
  {
    // The entries as choose builds them: the marker 0 for a LAS 1.4 point, otherwise the item's
    // size, without the extra bytes.
    std::vector<U32> sizes;
    // Index 0 holds the moves without extra bytes, index 1 those with them; list_of fills them in
    // this order and choose indexes with a bool.
    Moves with_extra[2];
  };

  template <bool Extra, U32... Sizes>
  static Moves moves_of()
  {
    return {to_point<Extra, Sizes...>,  from_point<Extra, Sizes...>,     image_to_point<Extra, Sizes...>,
            to_images<Extra, Sizes...>, point_to_image<Extra, Sizes...>, images_to_records<Extra, Sizes...>};
  }

  template <U32... Sizes>
  static List list_of()
  {
    return {{Sizes...}, {moves_of<false, Sizes...>(), moves_of<true, Sizes...>()}};
  }

  static const std::vector<List>& lists()
  {
    // Built once, on the first call. The order of the lists does not matter, as no two are equal
    // and choose looks for an exact match.
    static const std::vector<List> known = {list_of<20>(),       list_of<20, 8>(),     list_of<20, 6>(),
                                            list_of<20, 8, 6>(), list_of<20, 8, 29>(), list_of<20, 8, 6, 29>(),
                                            list_of<0>(),        list_of<0, 6>(),      list_of<0, 8>(),
                                            list_of<0, 29>(),    list_of<0, 8, 29>()};
    return known;
  }

  // the routine for the layout's parts; `extra` tells that its last item holds extra bytes
  static void choose(RawRecordLayout& layout, bool extra)
  {
    // The item-by-item routines are set first, so that a layout whose list is not found below
    // still has a complete set.
    layout.to_point_of_list = to_point_by_item;
    layout.from_point_of_list = from_point_by_item;
    layout.image_to_point_of_list = image_to_point_by_item;
    layout.to_images_of_list = to_images_by_item;
    layout.point_to_image_of_list = point_to_image_by_item;
    layout.images_to_records_of_list = images_to_records_by_item;
    layout.extra_size = 0;
    std::vector<U32> sizes;
    for (const RawRecordLayout::Part& part : layout.parts)
      sizes.push_back(part.kind == RawRecordLayout::CONVERT_POINT14 ? POINT14_CONVERTED : part.size);
    // The size of the extra bytes varies from file to file, so it is taken off before the lists
    // are compared. Items of 20, 8 and 4 bytes with extra set leave the sizes 20 and 8 to match,
    // and extra_size becomes 4.
    if (extra && !sizes.empty())
    {
      layout.extra_size = sizes.back();
      sizes.pop_back();
    }
    for (const List& list : lists())
    {
      if (list.sizes != sizes) continue;
      // An extra item of 0 bytes selects the moves without extra bytes, as there is nothing to
      // copy for it.
      const Moves& moves = list.with_extra[layout.extra_size != 0];
      layout.to_point_of_list = moves.to_point;
      layout.from_point_of_list = moves.from_point;
      layout.image_to_point_of_list = moves.image_to_point;
      layout.to_images_of_list = moves.to_images;
      layout.point_to_image_of_list = moves.point_to_image;
      layout.images_to_records_of_list = moves.images_to_records;
      return;
    }
    // No list matched, so the item-by-item routines stay. They treat the extra bytes as one more
    // part and take their size from there.
    layout.extra_size = 0;
  }
};

// The results of a run of `count` entries are made in an array of this thread's own and copied out
// at once: another thread read the lines of `to` last, and a store that first fetches its line back
// from there stalls the stores behind it.
void RawRecordLayout::move_in_runs(MoveMany move, const U8* from, U32 from_size, U32 count, U8* to, U32 to_size) const
{
  const U32 RUN_BYTES = 8192;
  U8 run[RUN_BYTES];
  // Such sizes go straight to the destination: 0 would divide by zero below, and an entry larger
  // than the array would make per_run 0, so that the loop never advanced.
  if (to_size == 0 || to_size > RUN_BYTES)
  {
    move(*this, from, count, to);
    return;
  }
  // Only whole entries go into a run. Entries of 30 bytes give 273 per run, so 600 of them are
  // moved as 273, 273 and 54.
  const U32 per_run = RUN_BYTES / to_size;
  for (U32 first = 0; first < count; first += per_run)
  {
    const U32 in_run = std::min(per_run, count - first);
    // from_size and to_size must be the steps that move itself takes per entry, or the runs would
    // not join up. The offsets are computed as size_t, since the product of two U32 values could
    // wrap in a long run.
    move(*this, from + static_cast<size_t>(first) * from_size, in_run, run);
    std::memcpy(to + static_cast<size_t>(first) * to_size, run, static_cast<size_t>(in_run) * to_size);
  }
}

bool RawRecordLayout::setup(U32 num_items, const LASitem* items)
{
  parts.clear();
  record_size = 0;
  image_bytes = 0;
  image_differs = false;
  for (U32 i = 0; i < num_items; i++)
  {
    const I32 bytes = items[i].record_bytes();
    // A negative size marks an item without a raw form. The layout is then emptied, including the
    // parts already added, and gets the item-by-item routines, which move nothing when there are
    // no parts.
    if (bytes < 0)
    {
      parts.clear();
      record_size = 0;
      image_bytes = 0;
      image_differs = false;
      RawRecordMoves::choose(*this, false);
      return false;
    }
    // The record size summed up so far is the offset of this item, so the part has to be made
    // before its size is added. Items of 30, 6 and 4 bytes get the offsets 0, 30 and 36 in a
    // record of 40.
    const Part part{record_size, static_cast<U32>(bytes), items[i].type == LASitem::POINT14 ? CONVERT_POINT14 : COPY};
    parts.push_back(part);
    record_size += part.size;
    image_bytes += part.kind == CONVERT_POINT14 ? POINT14_CONVERTED_BYTES : part.size;
    // Without a LAS 1.4 point the image is byte for byte the record, as every other item is copied
    // unchanged.
    if (part.kind == CONVERT_POINT14) image_differs = true;
  }
  // Only a last item behind at least one other counts as extra bytes; a lone byte item stays an
  // ordinary part. Testing the number first also keeps an empty list from indexing before its
  // start.
  const bool extra =
      num_items > 1 && (items[num_items - 1].type == LASitem::BYTE || items[num_items - 1].type == LASitem::BYTE14);
  RawRecordMoves::choose(*this, extra);
  return true;
}
