/*
 * Carries changes to the LAS header without touching points. An add-VLR layer stores user ID,
 * record ID and payload in its specialized header, and init_read hands them to the LAS header. The
 * reading and writing functions mirror each other field by field, so the order and sizes must
 * change together.
 */
#include "layers/strata_header.hpp"

#include <cstdlib>
#include <cstring>

#include "layers/stx_io.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/error_line.hpp"

const char* const ADD_VLR_DESCRIPTION = "added by Vantrell STX layer";

StratumHeader::StratumHeader(LASheader* header, U32 modification_mask, const char* description)
    : Stratum(header, modification_mask, description)
{
  type = stratum_code::TYPE_HEADER;
  fields = stratum_code::FIELDS_ALL;
  compression = stratum_code::COMPRESSION_NONE;
}

StratumAddVLR::StratumAddVLR(LASheader* header, const char* user_id, U16 record_id, U16 record_length_after_header,
                             const U8* data, bool add_always, U32 modification_mask, const char* description)
    : Stratum(header, modification_mask, description), record_id(record_id), add_always(add_always)
{
  type = stratum_code::TYPE_ADD_VLR;
  fields = stratum_code::FIELDS_ALL;
  compression = stratum_code::COMPRESSION_NONE;
  // the record's user ID fills its 16 bytes without a terminating zero when it is 16 characters long
  if (user_id) std::memcpy(this->user_id, user_id, strnlen(user_id, sizeof(this->user_id)));
  // Length and data are taken together or not at all, so the stored length agrees with the size of
  // the vector that write_specialized_header copies from.
  if (record_length_after_header && data)
  {
    this->record_length_after_header = record_length_after_header;
    this->data.assign(data, data + record_length_after_header);
  }
}

// A blank layer whose user ID, record ID and payload read_specialized_header fills in. add_always
// is not among the fields it reads and stays false.
StratumAddVLR::StratumAddVLR(LASheader* header) : StratumAddVLR(header, nullptr, 0, 0, nullptr, false, 0, nullptr) {}

bool StratumAddVLR::init_read(ByteStreamIn* stream)
{
  if (!Stratum::init_read(stream)) return false;
  if (added) return true;
  // the header owns the payload from here on; its record views are derived again by add_vlr
  U8* payload = nullptr;
  // An empty record passes a null payload. Between the allocation and add_vlr there must be no
  // early return, since nothing here would free the block.
  if (record_length_after_header)
  {
    payload = static_cast<U8*>(std::malloc(record_length_after_header));
    if (payload == nullptr)
    {
      print_error("ERROR: allocating %u bytes of add vlr data\n", record_length_after_header);
      return false;
    }
    std::memcpy(payload, data.data(), record_length_after_header);
  }
  // The seventeenth byte holds the terminator that a user ID of the full 16 characters lacks.
  char id[17];
  std::memcpy(id, user_id, 16);
  id[16] = '\0';
  header->add_vlr(id, record_id, record_length_after_header, payload, false, ADD_VLR_DESCRIPTION, add_always);
  added = true;
  return true;
}

bool StratumAddVLR::write_specialized_header(ByteStreamOut* stream)
{
  // The fixed part is 4 bytes for this offset, 16 for the user ID and 2 each for record ID and
  // length, 24 in all. A payload of 10 bytes gives 34.
  const U32 offset_to_data = 24 + record_length_after_header;
  if (!stx_io::put(stream, offset_to_data, "ERROR: writing layer add vlr specialized header offset_to_data\n"))
    return false;
  // Shorter IDs go out padded with zeros, because the array starts zeroed and the constructor
  // copies only the characters present.
  if (!stx_io::put_bytes(stream, user_id, 16, "ERROR: writing layer add vlr specialized header user_id\n"))
    return false;
  if (!stx_io::put(stream, record_id, "ERROR: writing layer add vlr specialized header record_id\n")) return false;
  if (!stx_io::put(stream, record_length_after_header,
                   "ERROR: writing layer add vlr specialized header record_length_after_header\n"))
    return false;
  if (record_length_after_header && !stx_io::put_bytes(stream, data.data(), record_length_after_header,
                                                       "ERROR: writing layer add vlr specialized header data\n"))
    return false;
  return true;
}

bool StratumAddVLR::read_specialized_header(ByteStreamIn* stream)
{
  I32 offset_to_data = 0;
  if (!stx_io::get(stream, offset_to_data, "ERROR: reading layer add vlr specialized header offset_to_data\n"))
    return false;
  // A smaller offset would end inside the fixed fields themselves.
  if (offset_to_data < 24)
  {
    print_error("ERROR: layer add vlr specialized header has offset_to_data %d < 24\n", offset_to_data);
    return false;
  }
  if (!stx_io::get_bytes(stream, user_id, 16, "ERROR: reading layer add vlr specialized header user_id\n"))
    return false;
  if (!stx_io::get(stream, record_id, "ERROR: reading layer add vlr specialized header record_id\n")) return false;
  if (!stx_io::get(stream, record_length_after_header,
                   "ERROR: reading layer add vlr specialized header record_length_after_header\n"))
    return false;
  // the payload comes from the layer's bounded view, so a length beyond the layer cannot be read
  data.assign(record_length_after_header, 0);
  if (record_length_after_header && !stx_io::get_bytes(stream, data.data(), record_length_after_header,
                                                       "ERROR: reading layer add vlr specialized header data\n"))
    return false;
  // Bytes counted by the offset beyond the known fields and the payload are passed over, to leave
  // the stream at the end of this header. An offset of 40 with a payload of 10 skips 6; a zero or
  // negative result skips nothing.
  const I64 extra = static_cast<I64>(offset_to_data) - 24 - record_length_after_header;
  if (extra > 0 && !stx_io::skip(stream, extra, "ERROR: reading layer add vlr specialized header extra bytes\n"))
    return false;
  return true;
}
