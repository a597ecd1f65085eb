/*
 * Writes and reads one layer of an STX file: a fixed 44-byte record, the header fields its
 * modification mask selects, the ignore words, the description, a specialized header and then the
 * layer's data. A writer calls init_write, puts its data and ends with done_write, which goes back
 * to fill in the size and the final header fields. A reader starts with load, which reads the
 * record, has the factory create the matching layer and hands it the stream. Each layer points to
 * a LASheader it shares with its caller, so reading a layer changes that header in place.
 */
#include "layers/Stratum.hpp"

#include <cinttypes>
#include <cmath>
#include <cstring>

#include "filter/LASinventory.hpp"
#include "layers/ByteStreamInLayer.hpp"
#include "layers/STXheader.hpp"
#include "layers/stratum_factory.hpp"
#include "layers/stx_io.hpp"
#include "pointlib/ByteStreamOutArray.hpp"
#include "pointlib/ByteStreamOutNil.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/las_layout.hpp"

namespace {

// return position by number of returns (row) and return number (column)
const U8 RETURN_POSITION[8][8] = {
    {0, 1, 2, 3, 3, 3, 3, 3}, {1, 0, 1, 1, 1, 1, 1, 1}, {2, 1, 2, 3, 3, 3, 3, 3}, {3, 1, 3, 2, 3, 3, 3, 3},
    {3, 1, 3, 3, 2, 3, 3, 3}, {3, 1, 3, 3, 3, 2, 3, 3}, {3, 1, 3, 3, 3, 3, 2, 3}, {3, 1, 3, 3, 3, 3, 3, 2},
};

// Writes the selected header fields, each failure named "ERROR: writing modified <field>".
class ModificationWriter
{
public:
  explicit ModificationWriter(ByteStreamOut* stream) : stream(stream) {}
  // The type of the header member decides how many bytes are stored, so changing a member's type
  // changes the file layout. A negative index marks a field that is not an array; with index 3 an
  // error names "number_of_points_by_return[3]".
  template <typename T>
  bool operator()(T& value, const char* name, int index = -1)
  {
    if (stx_io::put(stream, value)) return true;
    fail(name, index);
    return false;
  }
  // Always 32 bytes, whatever the length of the text inside, so value must point to at least that
  // many.
  bool text(char* value, const char* name)
  {
    if (stx_io::put_bytes(stream, value, 32)) return true;
    fail(name, -1);
    return false;
  }

private:
  static void fail(const char* name, int index)
  {
    if (index < 0)
      print_error("ERROR: writing modified %s\n", name);
    else
      print_error("ERROR: writing modified %s[%d]\n", name, index);
  }
  ByteStreamOut* stream;
};

// Reads the selected header fields into the header, each failure named "ERROR: reading modified <field>".
class ModificationReader
{
public:
  explicit ModificationReader(ByteStreamIn* stream) : stream(stream) {}
  template <typename T>
  bool operator()(T& value, const char* name, int index = -1)
  {
    // The value goes straight into the header member, so a failure further on leaves the fields
    // read before it already changed.
    if (stx_io::get(stream, value)) return true;
    fail(name, index);
    return false;
  }
  bool text(char* value, const char* name)
  {
    if (stx_io::get_bytes(stream, value, 32)) return true;
    fail(name, -1);
    return false;
  }

private:
  static void fail(const char* name, int index)
  {
    if (index < 0)
      print_error("ERROR: reading modified %s\n", name);
    else
      print_error("ERROR: reading modified %s[%d]\n", name, index);
  }
  ByteStreamIn* stream;
};

// The header fields a modification mask selects, in increasing bit order; bits without a field
// store nothing.
template <class IO>
bool code_modifications(IO& io, LASheader& h, U32 mask)
{
  using namespace stratum_modification;
  // Writer and reader both run through this one list, which keeps their order and widths the same.
  // Moving a line or changing a field's type makes existing layers unreadable, because nothing in
  // the file marks where a field begins. The first failure ends the walk.
  if ((mask & FILE_SOURCE_ID) && !io(h.file_source_ID, "file_source_ID")) return false;
  if ((mask & GLOBAL_ENCODING) && !io(h.global_encoding, "global_encoding")) return false;
  if ((mask & VERSION) && (!io(h.version_major, "version_major") || !io(h.version_minor, "version_minor")))
    return false;
  if ((mask & SYSTEM_IDENTIFIER) && !io.text(h.system_identifier, "system_identifier")) return false;
  if ((mask & GENERATING_SOFTWARE) && !io.text(h.generating_software, "generating_software")) return false;
  if ((mask & FILE_CREATION_DATE) &&
      (!io(h.file_creation_day, "file_creation_day") || !io(h.file_creation_year, "file_creation_year")))
    return false;
  if ((mask & HEADER_SIZE) && !io(h.header_size, "header_size")) return false;
  if ((mask & OFFSET_TO_POINT_DATA) && !io(h.offset_to_point_data, "offset_to_point_data")) return false;
  if ((mask & NUMBER_OF_VLRS) && !io(h.number_of_variable_length_records, "number_of_variable_length_records"))
    return false;
  if ((mask & POINT_DATA_FORMAT) && !io(h.point_data_format, "point_data_format")) return false;
  if ((mask & POINT_DATA_RECORD_LENGTH) && !io(h.point_data_record_length, "point_data_record_length")) return false;
  if ((mask & NUMBER_OF_POINT_RECORDS) && !io(h.number_of_point_records, "number_of_point_records")) return false;
  // One bit covers the whole array, so five counts are stored even if only one of them changed.
  if (mask & NUMBER_OF_POINTS_BY_RETURN)
    for (int i = 0; i < 5; i++)
      if (!io(h.number_of_points_by_return[i], "number_of_points_by_return", i)) return false;
  if ((mask & X_SCALE_FACTOR) && !io(h.x_scale_factor, "x_scale_factor")) return false;
  if ((mask & Y_SCALE_FACTOR) && !io(h.y_scale_factor, "y_scale_factor")) return false;
  if ((mask & Z_SCALE_FACTOR) && !io(h.z_scale_factor, "z_scale_factor")) return false;
  if ((mask & X_OFFSET) && !io(h.x_offset, "x_offset")) return false;
  if ((mask & Y_OFFSET) && !io(h.y_offset, "y_offset")) return false;
  if ((mask & Z_OFFSET) && !io(h.z_offset, "z_offset")) return false;
  // The maximum comes before the minimum, the order the LAS header itself uses for its bounds.
  if ((mask & BOUNDS_X) && (!io(h.max_x, "max_x") || !io(h.min_x, "min_x"))) return false;
  if ((mask & BOUNDS_Y) && (!io(h.max_y, "max_y") || !io(h.min_y, "min_y"))) return false;
  if ((mask & BOUNDS_Z) && (!io(h.max_z, "max_z") || !io(h.min_z, "min_z"))) return false;
  if ((mask & NUMBER_OF_EVLRS) &&
      !io(h.number_of_extended_variable_length_records, "number_of_extended_variable_length_records"))
    return false;
  if ((mask & EXTENDED_NUMBER_OF_POINT_RECORDS) &&
      !io(h.extended_number_of_point_records, "extended_number_of_point_records"))
    return false;
  if (mask & EXTENDED_NUMBER_OF_POINTS_BY_RETURN)
    for (int i = 0; i < 15; i++)
      if (!io(h.extended_number_of_points_by_return[i], "extended_number_of_points_by_return", i)) return false;
  return true;
}

// The memory stream of a buffered layer: once a put has failed every later put fails too, so the
// layer's end finds the failure even where a coder did not look at the answer of a put.
class StratumBuffer : public ByteStreamOutArrayLE
{
public:
  StratumBuffer() : ByteStreamOutArrayLE(1024) {}
  // After a failure the base class is no longer called, so the buffer does not grow past the point
  // where a byte was lost.
  bool putByte(U8 byte) override { return keep(!failed && ByteStreamOutArrayLE::putByte(byte)); }
  bool putBytes(const U8* bytes, U32 num_bytes) override
  {
    return keep(!failed && ByteStreamOutArrayLE::putBytes(bytes, num_bytes));
  }
  bool has_failed() const { return failed; }

private:
  // The flag is only ever raised here. A later put that could have succeeded must not hide an
  // earlier gap in the data.
  bool keep(bool ok)
  {
    if (!ok) failed = true;
    return ok;
  }
  bool failed = false;
};

// Minor versions 0 to 2 share one size, and every minor from 4 up is given the size of LAS 1.4.
U32 fixed_header_size(U8 version_minor)
{
  if (version_minor >= 4) return las_layout::HEADER_SIZE_14;
  if (version_minor == 3) return las_layout::HEADER_SIZE_13;
  return las_layout::HEADER_SIZE_10;
}

}  // namespace

// Gives 0 for a single return, 1 for the first of several, 2 for the last and 3 for one in
// between: with 3 returns, numbers 1, 2 and 3 give 1, 3 and 2. Both fields index the table
// unchecked and must be below 8.
U32 return_position(const LASpoint* point) { return RETURN_POSITION[point->number_of_returns][point->return_number]; }

// Fills the LAS 1.4 fields from the legacy ones of the same point, which must therefore be set
// first.
void derive_extended_fields(LASpoint* point)
{
  point->extended_classification = point->classification;
  point->extended_classification_flags = 0;
  point->extended_return_number = point->return_number;
  point->extended_number_of_returns = point->number_of_returns;
  // The extended angle counts in steps of 0.006 degrees, and 1 / 0.006 is 166.67. The result is
  // rounded half away from zero so that both signs behave alike: a rank of 1 gives 167, -1 gives
  // -167 and 15 gives 2500. Even a rank of 127 gives 21167, which fits an I16.
  const F64 angle = point->scan_angle_rank * 166.66666666666666;
  point->extended_scan_angle = static_cast<I16>(angle >= 0.0 ? std::floor(angle + 0.5) : std::ceil(angle - 0.5));
}

bool put_counts_into_header(const LASinventory& inventory, LASheader* header)
{
  if (!inventory.update_header(header)) return false;
  // LAS 1.4 wants the legacy counts to be zero for point formats 6 and up. This comes after the
  // inventory's update so that nothing it stored in them survives.
  if (header->version_minor >= 4 && header->point_data_format > 5)
  {
    header->number_of_point_records = 0;
    for (U32& count : header->number_of_points_by_return) count = 0;
  }
  return true;
}

Stratum::Stratum(LASheader* header, U32 modification_mask, const char* description)
    : modification_mask(modification_mask), header(header), description(description ? description : "")
{
  // The parameter hides the member of the same name, hence this->, which also avoids taking the
  // length of a null pointer. The size is stored in the layer record, so it has to be set again
  // whenever the description changes.
  description_size = static_cast<U32>(this->description.size());
}

Stratum::~Stratum() = default;

// The layer keeps ownership. The result is null before load has handed over a stream and again
// after done_read, which also ends the life of a pointer obtained earlier.
ByteStreamIn* Stratum::get_stream() const { return own_stream.get(); }

// Copies what read_header found, but neither the streams nor the buffer, which stay with the layer
// that owns them. A field added to the layer record must be added here too, or load loses it.
void Stratum::take_record(const Stratum& other)
{
  start_position = other.start_position;
  size = other.size;
  type = other.type;
  fields = other.fields;
  compression = other.compression;
  modification_mask = other.modification_mask;
  ignore_mask = other.ignore_mask;
  description_size = other.description_size;
  header_size = other.header_size;
  std::memcpy(ignore, other.ignore, sizeof(ignore));
  header = other.header;
  description = other.description;
}

void Stratum::set_ignore_class(U8 classification)
{
  // Eight words of 32 bits hold the 256 classes, and ignore_mask tells which words are in use.
  // Class 40 sets bit 8 of word 1 and bit 1 of the mask, while class 255 reaches the last bit of
  // word 7.
  ignore[classification / 32] |= (1u << (classification % 32));
  ignore_mask |= (1u << (classification / 32));
}

U32 Stratum::get_modification_size() const
{
  // Measured by a real write to a stream that only counts, so the result follows the field list by
  // itself. A mask of the two text fields gives 64.
  ByteStreamOutNil nil;
  write_modifications(&nil);
  return static_cast<U32>(nil.tell());
}

// Counts the words in use, not the classes: classes 2 and 5 share word 0 and take 4 bytes, classes
// 2 and 40 take 8.
U32 Stratum::get_ignore_size() const
{
  U32 count = 0;
  for (int i = 0; i < 8; i++)
    if (ignore_mask & (1u << i)) count++;
  return 4 * count;
}

// Stores what the shared header holds at the moment of the call. That is why done_write can call
// it a second time to replace early values with final ones.
bool Stratum::write_modifications(ByteStreamOut* stream) const
{
  ModificationWriter io(stream);
  return code_modifications(io, *header, modification_mask);
}

bool Stratum::read_modifications(ByteStreamIn* stream)
{
  LASheader& h = *header;
  // record counts follow the records the header really holds, and the header size follows the
  // version and the user data inside the header; a layer cannot make them disagree
  const U32 vlrs = h.number_of_variable_length_records;
  // Both counts are saved before the stream overwrites them, since afterwards the header no longer
  // tells how many records it holds.
  const U32 evlrs = h.number_of_extended_variable_length_records;
  ModificationReader io(stream);
  if (!code_modifications(io, h, modification_mask)) return false;
  if (h.number_of_variable_length_records != vlrs)
  {
    std::fprintf(stderr,
                 "WARNING: layer sets number_of_variable_length_records to %u but the header holds %u. keeping %u\n",
                 h.number_of_variable_length_records, vlrs, vlrs);
    h.number_of_variable_length_records = vlrs;
  }
  if (h.number_of_extended_variable_length_records != evlrs)
  {
    std::fprintf(
        stderr,
        "WARNING: layer sets number_of_extended_variable_length_records to %u but the header holds %u. keeping %u\n",
        h.number_of_extended_variable_length_records, evlrs, evlrs);
    h.number_of_extended_variable_length_records = evlrs;
  }
  if (modification_mask & stratum_modification::HEADER_SIZE)
  {
    // Checked after all fields are read, because the same layer may have changed the version. A
    // LAS 1.2 header of 227 bytes with 10 bytes of user data has to give 237.
    const U32 expected = fixed_header_size(h.version_minor) + h.user_data_in_header_size;
    if (h.header_size != expected)
    {
      std::fprintf(stderr, "WARNING: layer sets header_size to %u but LAS 1.%u needs %u. keeping %u\n", h.header_size,
                   h.version_minor, expected, expected);
      h.header_size = static_cast<U16>(expected);
    }
  }
  return true;
}

// The order of the puts is the file format and must match read_header. The size takes 8 bytes and
// the nine values after it 4 each, which makes the 44 bytes of the fixed record.
bool Stratum::write_header(ByteStreamOut* stream)
{
  using stx_io::put;
  // done_write seeks back to this position, so it has to be taken before the first byte is
  // written.
  start_position = stream->tell();
  const U32 zero = 0;
  const I64 no_size = 0;
  // Holds the place of the size, which is not known until the layer's data has been written.
  if (!put(stream, no_size, "ERROR: writing layer size\n")) return false;
  if (!put(stream, type, "ERROR: writing layer type\n")) return false;
  if (!put(stream, fields, "ERROR: writing layer fields\n")) return false;
  if (!put(stream, compression, "ERROR: writing layer compression\n")) return false;
  if (!put(stream, modification_mask, "ERROR: writing layer modification_mask\n")) return false;
  if (!put(stream, ignore_mask, "ERROR: writing layer ignore_mask\n")) return false;
  if (!put(stream, description_size, "ERROR: writing layer description_size\n")) return false;
  if (!put(stream, zero, "ERROR: writing layer reserved1\n")) return false;
  if (!put(stream, zero, "ERROR: writing layer reserved2\n")) return false;
  if (!put(stream, header_size, "ERROR: writing layer header_size\n")) return false;
  if (!write_modifications(stream))
  {
    print_error("ERROR: writing LAS header modifications\n");
    return false;
  }
  for (int i = 0; i < 8; i++)
  {
    // Words without a mask bit take no space, so the mask has to stand in the file before them.
    if (!(ignore_mask & (1u << i))) continue;
    if (!put(stream, ignore[i], "ERROR: writing ignore_classification_mask[%d]\n", i))
    {
      print_error("ERROR: writing LAS header modifications\n");
      return false;
    }
  }
  if (description_size &&
      !stx_io::put_bytes(stream, description.data(), description_size, "ERROR: writing description of size %u\n",
                         static_cast<int>(description_size)))
  {
    print_error("ERROR: writing layer description\n");
    return false;
  }
  if (!write_specialized_header(stream))
  {
    print_error("ERROR: writing specialized header\n");
    return false;
  }
  return true;
}

// Leaves the stream at the specialized header, which load reads later through the layer it
// creates; write_header, by contrast, writes that part itself. The shared header may already be
// changed when this returns false.
bool Stratum::read_header(ByteStreamIn* stream)
{
  using stx_io::get;
  start_position = stream->tell();
  U32 reserved = 0;
  if (!get(stream, size, "ERROR: reading layer size\n")) return false;
  // a layer lies wholly inside its file: the bounded view of a layer ends with it
  ByteStreamInLayer* bounded = dynamic_cast<ByteStreamInLayer*>(stream);
  // A stream of another kind has no known end here, so only the lower limit of the size applies to
  // it.
  const I64 available = bounded ? bounded->get_file_size() - start_position : INT64_MAX;
  if (size < static_cast<I64>(stx_layout::LAYER_RECORD_SIZE) || size > available)
  {
    print_error("ERROR: layer size %" PRId64 " outside %u to %" PRId64 "\n", size, stx_layout::LAYER_RECORD_SIZE,
                available);
    return false;
  }
  // From here on the stream's end is that of this layer, so the end has to be set before the
  // remaining fields are read.
  if (bounded) bounded->set_end(start_position + size);
  if (!get(stream, type, "ERROR: reading layer type\n")) return false;
  if (!get(stream, fields, "ERROR: reading layer fields\n")) return false;
  if (!get(stream, compression, "ERROR: reading layer compression\n")) return false;
  if (!get(stream, modification_mask, "ERROR: reading layer modification_mask\n")) return false;
  if (!get(stream, ignore_mask, "ERROR: reading layer ignore_mask\n")) return false;
  if (!get(stream, description_size, "ERROR: reading layer description_size\n")) return false;
  if (!get(stream, reserved, "ERROR: reading layer reserved1\n")) return false;
  if (!get(stream, reserved, "ERROR: reading layer reserved2\n")) return false;
  if (!get(stream, header_size, "ERROR: reading layer header_size\n")) return false;
  if (!read_modifications(stream))
  {
    print_error("ERROR: reading LAS header modifications\n");
    return false;
  }
  // set_ignore_class writes to ignore_mask, so the loop tests a copy of the mask as it was stored.
  const U32 stored_mask = ignore_mask;
  for (int i = 0; i < 8; i++)
  {
    if (!(stored_mask & (1u << i))) continue;
    if (!get(stream, ignore[i], "ERROR: reading ignore_classification_mask[%d]\n", i))
    {
      print_error("ERROR: reading LAS point ignores\n");
      return false;
    }
    // Word and bit are turned back into a class number: bit 8 of word 1 is 32 + 8 = 40.
    for (U32 bit = 0; bit < 32; bit++)
      if (ignore[i] & (1u << bit)) set_ignore_class(static_cast<U8>(32 * i + bit));
  }
  // the description must fit inside the layer before anything is allocated for it
  const I64 left = start_position + size - stream->tell();
  // Compared as signed 64-bit values, because left is negative if the fields before ran past the
  // layer's end; then even an empty description is refused. A layer of 100 bytes with one ignore
  // word and no modified fields has 100 - 44 - 4 = 52 bytes left.
  if (static_cast<I64>(description_size) > left)
  {
    print_error("ERROR: description of size %u does not fit into the %" PRId64 " bytes left of the layer\n",
                description_size, left < 0 ? 0 : left);
    print_error("ERROR: reading layer description\n");
    return false;
  }
  description.assign(description_size, '\0');
  if (description_size &&
      !stx_io::get_bytes(stream, &description[0], description_size, "ERROR: reading description of size %u\n",
                         static_cast<int>(description_size)))
  {
    print_error("ERROR: reading layer description\n");
    return false;
  }
  return true;
}

bool Stratum::write_specialized_header(ByteStreamOut* stream)
{
  // The offset counts from its own first byte, so 2 means that the data follows right after it.
  const U16 offset_to_data = 2;
  return stx_io::put(stream, offset_to_data, "ERROR: writing layer specialized header offset_to_data\n");
}

bool Stratum::read_specialized_header(ByteStreamIn* stream)
{
  U16 offset_to_data = 0;
  if (!stx_io::get(stream, offset_to_data, "ERROR: reading layer specialized offset_to_data\n")) return false;
  if (offset_to_data < 2)
  {
    print_error("ERROR: offset_to_data %d < 2\n", offset_to_data);
    return false;
  }
  // Bytes between the offset and the data are passed over unread: an offset of 10 skips 8 of them.
  // The check for less than 2 keeps this count from going negative.
  return stx_io::skip(stream, offset_to_data - 2, "ERROR: reading extra bytes\n");
}

bool Stratum::init_read(ByteStreamIn* stream)
{
  if (stream == nullptr)
  {
    print_error("ERROR: pointer to ByteStreamIn is zero\n");
    return false;
  }
  in = stream;
  return true;
}

// With a stream the record is written at once and the data follows directly. Without one the data
// collects in memory, and the record is written only when done_write receives a stream.
bool Stratum::init_write(ByteStreamOut* stream)
{
  if (stream)
  {
    out = stream;
    return write_header(stream);
  }
  buffer.reset(new StratumBuffer());
  if (buffer->getBuffer() == nullptr)
  {
    print_error("ERROR: allocating ByteStreamOutArray\n");
    buffer.reset();
    return false;
  }
  // A plain pointer into the buffer, so out must be cleared whenever the buffer is released for
  // good.
  out = buffer.get();
  return true;
}

// A layer kind that does not override write or read refuses points, whereas the default
// update_point accepts each point and leaves it unchanged.
bool Stratum::write(const StratumPoint*) { return false; }

bool Stratum::read(LASpoint*) { return false; }

bool Stratum::update_point(const LASheader*, LASpoint*) { return true; }

bool Stratum::done_read(ByteStreamIn*)
{
  in = nullptr;
  // Destroys the stream that load handed over, if there is one. The pointer in is cleared first,
  // as it may refer to that same stream.
  own_stream.reset();
  return true;
}

bool Stratum::done_write(ByteStreamOut* stream)
{
  if (buffer)
  {
    // Ending a buffered layer without a stream discards it, and that counts as success.
    if (stream == nullptr)
    {
      out = nullptr;
      buffer.reset();
      return true;
    }
    // Tested before the record is written, so a layer with lost bytes adds nothing to the file.
    // The cast relies on the buffer being the StratumBuffer that init_write created.
    if (static_cast<const StratumBuffer*>(buffer.get())->has_failed())
    {
      print_error("ERROR: writing %u bytes from ByteStreamOutArray to stream\n", static_cast<U32>(buffer->getLength()));
      return false;
    }
    // For a buffered layer this is where start_position gets its value in the real file.
    if (!write_header(stream)) return false;
    const U8* bytes = buffer->getBuffer();
    I64 left = buffer->getLength();
    while (left > 0)
    {
      // putBytes takes a U32 count while the length is 64-bit, so large buffers go out in pieces
      // of at most 1 GiB: 2.5 GiB takes three calls, the last one of 0.5 GiB.
      const U32 step = left > (1 << 30) ? (1u << 30) : static_cast<U32>(left);
      if (!stream->putBytes(bytes, step))
      {
        print_error("ERROR: writing %u bytes from ByteStreamOutArray to stream\n",
                    static_cast<U32>(buffer->getLength()));
        return false;
      }
      bytes += step;
      left -= step;
    }
    buffer.reset();
  }
  out = nullptr;
  if (stream == nullptr) return true;
  // The stream must still stand at the end of the layer's data here, because the size is the
  // distance from the layer's start.
  size = stream->tell() - start_position;
  if (!stream->seek(start_position) || !stx_io::put(stream, size))
  {
    print_error("ERROR: updating layer size\n");
    return false;
  }
  // header_size is the distance from the layer's start to the modified fields, so it must agree
  // with the length of the record that write_header puts before them.
  if (!stream->seek(start_position + header_size))
  {
    print_error("ERROR: updating layer size\n");
    return false;
  }
  // Has to run before the fields are written again, so that the values it sets reach the file.
  if (!update_header())
  {
    print_error("ERROR: updating LAS header\n");
    return false;
  }
  // The mask is the same as in the first write and every field has a fixed width, so the new
  // values cover the old ones exactly and the bytes after them stay intact.
  if (!write_modifications(stream))
  {
    print_error("ERROR: writing LAS header modifications\n");
    return false;
  }
  // Back to the end, so that whatever is written next does not land inside this layer.
  return stream->seekEnd();
}

// Returns null after any failure; otherwise the caller owns the layer and must delete it. The
// stream is consumed in both cases.
Stratum* Stratum::load(std::unique_ptr<ByteStreamInLayer> stream, LASheader* header)
{
  if (!stream) return nullptr;
  // The class to create depends on the type, fields and compression stored in the record, so a
  // plain Stratum reads them first. Its read_header already applies the modified fields to the
  // caller's header.
  Stratum record(header, 0, nullptr);
  const bool read = record.read_header(stream.get());
  Stratum* layer = read ? create_stratum(record.type, record.fields, record.compression, header) : nullptr;
  if (layer == nullptr)
  {
    print_error("ERROR: unknown layer of type %u fields %u compression %u\n", record.type, record.fields,
                record.compression);
    return nullptr;
  }
  layer->take_record(record);
  // Moved before the specialized header is read, because that call uses the layer's own stream.
  // Deleting the layer on failure then releases the stream as well.
  layer->own_stream = std::move(stream);
  if (!layer->read_specialized_header(layer->own_stream.get()))
  {
    print_error("ERROR: loading specialized header for Stratum\n");
    delete layer;
    return nullptr;
  }
  return layer;
}

const char* Stratum::type_name(U32 type)
{
  // Only exact values have a name; a combination of bits such as 3 is "unknown".
  switch (type)
  {
  case 1: return "replace";
  case 2: return "diff";
  case 4: return "add";
  case 8: return "header";
  case 16: return "delete";
  case 32: return "append";
  case 64: return "filter";
  case 128: return "transform";
  case 256: return "add VRL";
  default: return "unknown";
  }
}

const char* Stratum::fields_name(U32 fields)
{
  // Matches the whole mask, not single bits: 3 is "XY" and 4 is "Z", but 7 has no name.
  switch (fields)
  {
  case 0: return "all";
  case 3: return "XY";
  case 4: return "Z";
  case 0x100: return "classification";
  case 0x200: return "withheld_flag";
  case 0x400: return "synthetic_flag";
  case 0x800: return "keypoint_flag";
  case 0x1000: return "overlap_flag";
  case 0x4000: return "user_data";
  case 0x20000: return "RGB";
  case 0x1000000: return "extended LAS 1.4 attributes";
  default: return "unknown";
  }
}

const char* Stratum::compression_name(U32 compression)
{
  if (compression == 2) return "pointwise";
  if (compression == 1) return "none";
  return "unknown";
}

bool Stratum::print(FILE* file, bool brief) const
{
  if (brief)
  {
    std::fprintf(file, "%s\n", description.c_str());
    return true;
  }
  // The position in the table is the bit number, so the null at bit 2 has to stay to keep the
  // later names in place. A mask of 9 has bits 0 and 3 and prints "file_source_ID version".
  static const char* const modification_names[23] = {"file_source_ID ",
                                                     "global_encoding ",
                                                     nullptr,
                                                     "version ",
                                                     "system_identifier ",
                                                     "generating_software ",
                                                     "file_creation_date ",
                                                     "header_size ",
                                                     "offset_to_point_data ",
                                                     "number_of_vlrs ",
                                                     "point_data_format ",
                                                     "point_data_record_length ",
                                                     "number_of_point_records ",
                                                     "number_of_points_by_return ",
                                                     "x_scale_factor ",
                                                     "y_scale_factor ",
                                                     "z_scale_factor ",
                                                     "x_offset ",
                                                     "y_offset ",
                                                     "z_offset ",
                                                     "max_x min_x ",
                                                     "max_y min_y ",
                                                     "max_z min_z "};
  std::fprintf(file, "  start_position     %9" PRId64 "\n", start_position);
  std::fprintf(file, "  size               %9d\n", static_cast<I32>(static_cast<U32>(size)));
  std::fprintf(file, "  type               %9d (%s)\n", type, type_name(type));
  std::fprintf(file, "  fields             %9d (%s)\n", fields, fields_name(fields));
  std::fprintf(file, "  compression        %9d (%s)\n", compression, compression_name(compression));
  std::fprintf(file, "  modification_mask  %9d", modification_mask);
  if (modification_mask)
  {
    // the names of the fields, each followed by a blank but the last
    std::string names;
    for (int bit = 0; bit < 23; bit++)
      if ((modification_mask & (1u << bit)) && modification_names[bit]) names += modification_names[bit];
    // A mask with none but unnamed bits leaves the text empty, and pop_back on an empty string is
    // undefined.
    if (!names.empty()) names.pop_back();
    std::fprintf(file, " (%s)", names.c_str());
  }
  std::fputs("\n", file);
  std::fprintf(file, "  ignore_mask        %9d", ignore_mask);
  // Bit 2 of word 0, value 4, stands for class 2, the only ignored class that is printed by
  // number.
  if ((ignore_mask & 1) && (ignore[0] & 4)) std::fputs(" (classification 2)", file);
  std::fputs("\n", file);
  std::fprintf(file, "  header_size        %9d\n", header_size);
  std::fprintf(file, "  modification size  %9u\n", get_modification_size());
  std::fprintf(file, "  ignore size        %9u\n", get_ignore_size());
  std::fprintf(file, "  description size   %9u\n", description_size);
  std::fprintf(file, "  description           %s\n", description.c_str());
  return true;
}
