#ifndef CODEC_CORVEX_HPP
#define CODEC_CORVEX_HPP

#include <string>
#include <vector>

#include "pointlib/LASitem.hpp"
#include "pointlib/types.hpp"

// The compressor set-up record: how the point records of a file are laid out as items and how
// they are compressed. Its fields are the payload of the "corvex encoded" record (user id), record id 22204.
// Every operation reports failure by returning false and leaving a message in the error text.
class Corvex
{
public:
  // compressor codes as stored in the record
  enum Compressor : U16
  {
    COMPRESSOR_NONE = 0,       // point records are stored raw
    COMPRESSOR_POINTWISE = 1,  // all points in one coded stream, no chunk table
    COMPRESSOR_CHUNKED = 2,    // point-wise coding cut into chunks, with a chunk table
    COMPRESSOR_LAYERED = 3     // chunks whose items are coded in separate layers (LAS 1.4 items)
  };
  // the only entropy coder: the arithmetic coder
  static const U16 CODER_ARITHMETIC = 0;
  // chunk size that means "variable chunks, each closed on request"
  static const U32 CHUNK_SIZE_VARIABLE = 0xFFFFFFFFu;
  // chunk size used when a chunked compressor has none
  static const U32 CHUNK_SIZE_DEFAULT = 50000;
  // record id and user id of the compressor record
  static const U16 RECORD_ID = 22204;
  static constexpr const char* USER_ID = "corvex encoded";
  // payload bytes before the item list, and per item
  static const U32 PAYLOAD_HEADER_SIZE = 34;
  static const U32 PAYLOAD_ITEM_SIZE = 6;

  U16 compressor = COMPRESSOR_CHUNKED;
  U16 coder = CODER_ARITHMETIC;
  U8 version_major = 3;
  U8 version_minor = 1;
  U16 version_revision = 0;
  U32 options = 0;  // bit 0: compatibility mode for LAS 1.4 point types
  U32 chunk_size = CHUNK_SIZE_DEFAULT;
  I64 number_of_special_evlrs = -1;
  I64 offset_to_special_evlrs = -1;
  U16 num_items = 0;
  LASitem* items = nullptr;  // owned, allocated with new[]; num_items entries

  Corvex() = default;
  Corvex(const Corvex& other);
  Corvex& operator=(const Corvex& other);
  ~Corvex();

  // the last error message or null
  const char* get_error() const;

  // compressor, coder and item list (against point_size, 0 accepts any) must all be valid
  bool check(U16 point_size);

  // adopts a copy of an item list and a compressor
  bool setup(U16 num_items, const LASitem* items, U16 compressor);
  // builds a new item list (new[], owned by the caller) for a standard point type and record length
  bool setup(U16* num_items, LASitem** items, U8 point_type, U16 point_size, U16 compressor);

  bool set_chunk_size(U32 chunk_size);
  // sets the coder versions of the record's items
  bool request_version(U16 requested_version);

  // derives the standard point type and record length from the record's own item list
  bool is_standard(U8* point_type, U16* record_length);
  bool is_standard(U16 num_items, const LASitem* items, U8* point_type, U16* record_length);

  // payload of the compressor record: PAYLOAD_HEADER_SIZE + PAYLOAD_ITEM_SIZE * num_items bytes
  U32 payload_size() const;
  void write_payload(std::vector<U8>& payload) const;
  // fills the fields from a payload of `length` bytes (items replaced); false for a short or inconsistent payload
  bool read_payload(const U8* payload, U32 length);

  bool verify_compressor(U16 compressor);
  bool verify_coder(U16 coder);
  bool verify_item(const LASitem* item);
  bool verify_items(U16 num_items, const LASitem* items, U16 point_size);
  bool set_error(const char* message);

private:
  std::string error_text;
};

#endif
