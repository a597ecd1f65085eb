#ifndef CODEC_RAW_RECORD_HPP
#define CODEC_RAW_RECORD_HPP

#include "codec/LASitem.hpp"
#include "codec/LASreadItemRaw.hpp"
#include "codec/LASwriteItemRaw.hpp"
#include "pointlib/types.hpp"

#include <cstring>
#include <vector>

// Where every item of an uncompressed point record lies, so that a whole record moves between a
// block of records in memory and a point's item blocks in one pass: plain copies for the items whose
// file bytes are their memory bytes, the conversion for the LAS 1.4 point. The point reader and
// writer use it to read and write raw records many at a time instead of item by item.
class RawRecordLayout
{
public:
  // False for an item type that has no raw form.
  bool setup(U32 num_items, const LASitem* items);

  // bytes of one record
  U32 size() const { return record_size; }

  // record -> the item blocks of a point (one pointer per item)
  void to_point(const U8* record, U8* const* point) const
  {
    // local bounds: the stores below could alias the vector's own fields
    const Part* const end = parts.data() + parts.size();
    for (const Part* part = parts.data(); part != end; part++, point++)
    {
      const U8* bytes = record + part->offset;
      switch (part->kind)
      {
      case COPY_20: std::memcpy(*point, bytes, 20); break;
      case COPY_8: std::memcpy(*point, bytes, 8); break;
      case COPY_6: std::memcpy(*point, bytes, 6); break;
      case COPY_ANY: std::memcpy(*point, bytes, part->size); break;
      case CONVERT_POINT14: point14_from_record(bytes, *point); break;
      }
    }
  }

  // the item blocks of a point -> record
  void from_point(const U8* const* point, U8* record) const
  {
    const Part* const end = parts.data() + parts.size();
    for (const Part* part = parts.data(); part != end; part++, point++)
    {
      U8* bytes = record + part->offset;
      switch (part->kind)
      {
      case COPY_20: std::memcpy(bytes, *point, 20); break;
      case COPY_8: std::memcpy(bytes, *point, 8); break;
      case COPY_6: std::memcpy(bytes, *point, 6); break;
      case COPY_ANY: std::memcpy(bytes, *point, part->size); break;
      case CONVERT_POINT14: point14_to_record(*point, bytes); break;
      }
    }
  }

private:
  // how an item moves: a plain copy (the common sizes spelled out, so they compile to a few moves)
  // or the LAS 1.4 point's conversion
  enum Kind : U8
  {
    COPY_20,
    COPY_8,
    COPY_6,
    COPY_ANY,
    CONVERT_POINT14
  };
  struct Part
  {
    U32 offset;
    U32 size;
    Kind kind;
  };
  std::vector<Part> parts;
  U32 record_size = 0;
};

#endif
