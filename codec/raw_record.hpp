#ifndef CODEC_RAW_RECORD_HPP
#define CODEC_RAW_RECORD_HPP

#include "codec/LASreadItemRaw.hpp"
#include "codec/LASwriteItemRaw.hpp"
#include "codec/raw_record_run.hpp"
#include "pointlib/LASitem.hpp"
#include "pointlib/types.hpp"

#include <cstring>
#include <vector>

// Where every item of an uncompressed point record lies, so that a whole record moves between a
// block of records in memory and a point's item blocks in one pass: plain copies for the items whose
// file bytes are their memory bytes, the conversion for the LAS 1.4 point. The point reader and
// writer use it to read and write raw records many at a time instead of item by item. The item
// lists of the LAS point types (with or without extra bytes at the end) each move by a routine of
// their own that copies every item with fixed sizes; any other list goes item by item.
class RawRecordLayout
{
public:
  // False for an item type that has no raw form.
  bool setup(U32 num_items, const LASitem* items);

  // bytes of one record
  U32 size() const { return record_size; }

  // record -> the item blocks of a point (one pointer per item)
  void to_point(const U8* record, U8* const* point) const { to_point_of_list(*this, record, point); }

  // the item blocks of a point -> record
  void from_point(const U8* const* point, U8* record) const { from_point_of_list(*this, point, record); }

  // to_point in two steps, the first of which may run on another thread: a record into an image of
  // what to_point writes into the point, then the image into the point. Only the LAS 1.4 point's
  // image differs from its record; the other items' images are their records.
  bool has_images() const { return image_differs; }
  // bytes of one image
  U32 image_size() const { return image_bytes; }
  // `count` records -> as many images
  void to_images(const U8* records, U32 count, U8* images) const
  {
    move_in_runs(to_images_of_list, records, record_size, count, images, image_bytes);
  }
  // image -> the item blocks of a point
  void image_to_point(const U8* image, U8* const* point) const { image_to_point_of_list(*this, image, point); }

  // a record or an image into a point, as the layout moves it
  typedef RawRecordToPoint ToPoint;
  ToPoint record_mover() const { return to_point_of_list; }
  ToPoint image_mover() const { return image_to_point_of_list; }
  // a point into a record, as the layout packs it
  typedef RawRecordFromPoint FromPoint;
  FromPoint record_packer() const { return from_point_of_list; }

  // from_point in two steps, the second of which may run on another thread: the point into an
  // image of what from_point reads of it (of the same size as the images above, but holding the
  // point's own bytes), then the images into records
  FromPoint image_packer() const { return point_to_image_of_list; }
  // `count` images -> as many records
  void images_to_records(const U8* images, U32 count, U8* records) const
  {
    move_in_runs(images_to_records_of_list, images, image_bytes, count, records, record_size);
  }

  // how an item moves: a plain copy of `size` bytes, or the LAS 1.4 point's conversion
  enum Kind : U8
  {
    COPY,
    CONVERT_POINT14
  };
  struct Part
  {
    U32 offset;
    U32 size;
    Kind kind;
  };

private:
  // `count` records or images of `from` -> as many images or records at `to`
  typedef void (*MoveMany)(const RawRecordLayout& layout, const U8* from, U32 count, U8* to);
  void move_in_runs(MoveMany move, const U8* from, U32 from_size, U32 count, U8* to, U32 to_size) const;

  friend struct RawRecordMoves;

  std::vector<Part> parts;
  U32 record_size = 0;
  U32 extra_size = 0;  // bytes of the extra-bytes item that ends a LAS point type's list, or 0
  ToPoint to_point_of_list = nullptr;
  FromPoint from_point_of_list = nullptr;
  ToPoint image_to_point_of_list = nullptr;
  MoveMany to_images_of_list = nullptr;
  FromPoint point_to_image_of_list = nullptr;
  MoveMany images_to_records_of_list = nullptr;
  U32 image_bytes = 0;
  bool image_differs = false;
};

#endif
