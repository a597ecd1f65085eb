/*
 * Writes a complete LAS file, plain or compressed, into memory and returns its bytes together with
 * the offsets tests need to find or alter parts of it. The parts go out in file order: header,
 * variable length records, the compressor's record, user data, points, extended records and
 * special records. Positions known only after the points are written are patched into the finished
 * bytes at the end. The make functions supply matching input: a cloud with its header, and a
 * Corvex set up from that header.
 */
#include "tests/support/las_fixture.hpp"

#include <cstdlib>
#include <cstring>

#include "codec/LASwritePoint.hpp"
#include "pointlib/ByteStreamOutArray.hpp"
#include "pointlib/Corvex.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "tests/support/fixed_text.hpp"

namespace {

// Copies the value's bytes as they lie in memory, so the width written is that of T. Constants
// need the type spelled out: put<U16>(out, 0) writes 2 bytes, while a plain 0 would be an int and
// shift everything after it.
template <typename T>
void put(ByteStreamOutArrayLE& out, const T& value)
{
  out.putBytes(reinterpret_cast<const U8*>(&value), sizeof(T));
}

// Cuts the text to the width or fills up with zeros: "by corvex" in a field of 32 gives 9 letters
// and 23 zeros. A text that fills the field has no closing zero.
void put_text(ByteStreamOutArrayLE& out, const std::string& text, U32 width)
{
  std::vector<U8> field(width, 0);
  std::memcpy(field.data(), text.data(), text.size() < width ? text.size() : width);
  out.putBytes(field.data(), width);
}

// Size of the standard fields for the version, which may be less than header.header_size; the
// bytes between the two are user data inside the header.
U32 fixed_header_size(const LASheader& header)
{
  if (header.version_minor >= 4) return 375;
  if (header.version_minor == 3) return 235;
  return 227;
}

// Writes the 60 bytes before an extended record's data: 2 + 16 + 2 + 8 + 32. It is 6 longer than
// the head of a plain record because the length takes 8 bytes, not 2. Exactly 16 bytes are read
// from user_id; description may be null, which leaves zeros.
void put_evlr_head(ByteStreamOutArrayLE& out, const char user_id[16], U16 record_id, U64 length,
                   const char* description)
{
  put<U16>(out, 0);
  out.putBytes(reinterpret_cast<const U8*>(user_id), 16);
  put(out, record_id);
  put(out, length);
  std::vector<U8> text(32, 0);
  if (description) std::memcpy(text.data(), description, strnlen(description, 32));
  out.putBytes(text.data(), 32);
}

}  // namespace

// Appends a record of `length` bytes, each set to `fill`. The array grows with realloc, so
// header.evlrs must be null or come from malloc, and earlier pointers into it may no longer hold
// afterwards.
void add_fixture_evlr(LASheader& header, const char* user_id, U16 record_id, U32 length, U8 fill)
{
  const U32 n = header.number_of_extended_variable_length_records;
  header.evlrs = static_cast<LASevlr*>(std::realloc(header.evlrs, sizeof(LASevlr) * (n + 1)));
  LASevlr& evlr = header.evlrs[n];
  std::memset(&evlr, 0, sizeof(evlr));
  put_fixed_text(evlr.user_id, user_id);
  evlr.record_id = record_id;
  evlr.record_length_after_header = length;
  // malloc(0) may return null, so an empty record still asks for one byte.
  evlr.data = static_cast<U8*>(std::malloc(length ? length : 1));
  std::memset(evlr.data, fill, length);
  header.number_of_extended_variable_length_records = n + 1;
}

// These overwrite bytes in place and check no range: the offset plus the width must lie inside the
// vector. memcpy allows offsets that are not aligned for the type.
void patch_u16(std::vector<U8>& bytes, U64 offset, U16 value) { std::memcpy(&bytes[offset], &value, 2); }
void patch_u32(std::vector<U8>& bytes, U64 offset, U32 value) { std::memcpy(&bytes[offset], &value, 4); }
void patch_u64(std::vector<U8>& bytes, U64 offset, U64 value) { std::memcpy(&bytes[offset], &value, 8); }

LasFixture write_las_file(const LASheader& header, const std::vector<GeneratedPoint>& points, const Corvex* corvex,
                          const std::vector<FixtureRecord>& special_records)
{
  LasFixture fixture;
  ByteStreamOutArrayLE out;
  const U32 fixed = fixed_header_size(header);
  // A Corvex without a compressor still gets its record written, but the point type is then not
  // marked as compressed.
  const bool compressing = corvex && corvex->compressor != Corvex::COMPRESSOR_NONE;
  std::vector<U8> corvex_payload;
  if (corvex) corvex->write_payload(corvex_payload);

  U32 vlr_count = header.number_of_variable_length_records + (corvex ? 1 : 0);
  // The offset is added up from what is really written, not taken from the header. For example a
  // header of 375 with one record of 100 bytes and no Corvex gives 375 + 54 + 100 = 529.
  U32 offset = header.header_size + header.user_data_after_header_size;
  for (U32 i = 0; i < header.number_of_variable_length_records; i++)
    offset += 54 + header.vlrs[i].record_length_after_header;
  if (corvex) offset += 54 + static_cast<U32>(corvex_payload.size());
  fixture.offset_to_point_data = offset;

  out.putBytes(reinterpret_cast<const U8*>(header.file_signature), 4);
  put(out, header.file_source_ID);
  put(out, header.global_encoding);
  put(out, header.project_ID_GUID_data_1);
  put(out, header.project_ID_GUID_data_2);
  put(out, header.project_ID_GUID_data_3);
  out.putBytes(header.project_ID_GUID_data_4, 8);
  put(out, header.version_major);
  put(out, header.version_minor);
  out.putBytes(reinterpret_cast<const U8*>(header.system_identifier), 32);
  out.putBytes(reinterpret_cast<const U8*>(header.generating_software), 32);
  put(out, header.file_creation_day);
  put(out, header.file_creation_year);
  put(out, header.header_size);
  put(out, offset);
  put(out, vlr_count);
  // The high bit marks compressed points: type 6 is written as 134.
  put<U8>(out, compressing ? static_cast<U8>(header.point_data_format | 0x80) : header.point_data_format);
  put(out, header.point_data_record_length);
  put(out, header.number_of_point_records);
  for (U32 count : header.number_of_points_by_return) put(out, count);
  // The LAS header stores the maximum before the minimum on each axis, so this order must stay.
  for (F64 value :
       {header.x_scale_factor, header.y_scale_factor, header.z_scale_factor, header.x_offset, header.y_offset,
        header.z_offset, header.max_x, header.min_x, header.max_y, header.min_y, header.max_z, header.min_z})
    put(out, value);
  if (fixed >= 235) put(out, header.start_of_waveform_data_packet_record);
  if (fixed >= 375)
  {
    put<U64>(out, 0);  // EVLR start, patched below
    put<U32>(out, header.evlrs ? header.number_of_extended_variable_length_records : 0);
    put(out, header.extended_number_of_point_records);
    for (U64 count : header.extended_number_of_points_by_return) put(out, count);
  }
  // user data inside the header: the header's bytes, zeros where it has none
  for (U32 i = fixed; i < header.header_size; i++)
  {
    const U32 k = i - fixed;
    put<U8>(out, header.user_data_in_header && k < header.user_data_in_header_size ? header.user_data_in_header[k] : 0);
  }

  for (U32 i = 0; i < header.number_of_variable_length_records; i++)
  {
    const LASvlr& vlr = header.vlrs[i];
    put(out, vlr.reserved);
    out.putBytes(reinterpret_cast<const U8*>(vlr.user_id), 16);
    put(out, vlr.record_id);
    put(out, vlr.record_length_after_header);
    out.putBytes(reinterpret_cast<const U8*>(vlr.description), 32);
    if (vlr.record_length_after_header) out.putBytes(vlr.data, vlr.record_length_after_header);
  }
  if (corvex)
  {
    put<U16>(out, 0);
    put_text(out, Corvex::USER_ID, 16);
    const U16 record_id = Corvex::RECORD_ID;  // a copy: the class constant has no storage of its own
    put(out, record_id);
    put<U16>(out, static_cast<U16>(corvex_payload.size()));
    put_text(out, "by corvex", 32);
    // Taken after the record's head, so that it points at the first payload byte, from which the
    // patches at the end count.
    fixture.corvex_payload = static_cast<U64>(out.tell());
    out.putBytes(corvex_payload.data(), static_cast<U32>(corvex_payload.size()));
  }
  if (header.user_data_after_header_size)
    out.putBytes(header.user_data_after_header, header.user_data_after_header_size);

  // the points through the point writer, which tables compressed chunks by file position
  LASheader layout(header);
  // The point works on a copy of the header, as the caller's is const. With a Corvex the items
  // come from it, so that the point's layout and the writer's agree; otherwise init_point derives
  // them from the header.
  LASpoint point;
  if (corvex)
    point.init(&layout, corvex->num_items, corvex->items, &layout);
  else
    init_point(&point, &layout);
  LASwritePoint writer;
  bool written =
      writer.setup(corvex ? corvex->num_items : point.num_items, corvex ? corvex->items : point.items, corvex) &&
      writer.init(&out);
  // Stops at the first point that cannot be written; the result is then an empty fixture rather
  // than a partial file.
  for (size_t i = 0; written && i < points.size(); i++)
  {
    fill_point(&point, points[i]);
    written = writer.write(point.point);
  }
  // a layout that the point writer cannot code gives no file
  if (!written || !writer.done()) return LasFixture();
  // Makes tell() give the end of the output, whatever position the writer left behind.
  out.seekEnd();
  fixture.point_data_end = static_cast<U64>(out.tell());

  if (fixed >= 375 && header.evlrs)
  {
    for (U32 i = 0; i < header.number_of_extended_variable_length_records; i++)
    {
      const LASevlr& evlr = header.evlrs[i];
      put_evlr_head(out, evlr.user_id, evlr.record_id, evlr.record_length_after_header, evlr.description);
      if (evlr.record_length_after_header) out.putBytes(evlr.data, static_cast<U32>(evlr.record_length_after_header));
    }
  }
  // Special records follow the ordinary extended ones and are not part of the count in the header;
  // only the compressor record's payload tells where they start.
  const U64 special_start = static_cast<U64>(out.tell());
  for (const FixtureRecord& record : special_records)
  {
    char user_id[16] = {};
    std::memcpy(user_id, record.user_id.data(), record.user_id.size() < 16 ? record.user_id.size() : 16);
    put_evlr_head(out, user_id, record.record_id, record.payload.size(), "special");
    if (!record.payload.empty()) out.putBytes(record.payload.data(), static_cast<U32>(record.payload.size()));
  }

  fixture.bytes.assign(out.getBuffer(), out.getBuffer() + out.getLength());
  // The extended records were written directly after the point data, so its end is their start.
  // Without any, the field keeps the zero written earlier.
  if (fixed >= 375 && header.evlrs)
    patch_u64(fixture.bytes, las_fixture_offsets::START_OF_FIRST_EVLR, fixture.point_data_end);
  if (corvex && !special_records.empty())
  {
    // number_of_special_evlrs and offset_to_special_evlrs of the compressor record's payload
    patch_u64(fixture.bytes, fixture.corvex_payload + 16, special_records.size());
    patch_u64(fixture.bytes, fixture.corvex_payload + 24, special_start);
  }
  return fixture;
}

std::unique_ptr<Corvex> make_fixture_corvex(const LASheader& header, U32 chunk_size)
{
  std::unique_ptr<Corvex> corvex(new Corvex());
  U16 count = 0;
  LASitem* items = nullptr;
  const bool las14 = header.point_data_format >= 6;
  const U16 compressor = las14 ? Corvex::COMPRESSOR_LAYERED : Corvex::COMPRESSOR_CHUNKED;
  // The first setup works out the items for the point type and record length and allocates the
  // array; the second sets up the Corvex from them. The array belongs to this function, hence the
  // delete[] after its last use.
  corvex->setup(&count, &items, header.point_data_format, header.point_data_record_length, compressor);
  corvex->setup(count, items, compressor);
  delete[] items;
  corvex->set_chunk_size(chunk_size);
  corvex->request_version(2);
  return corvex;
}

// Header and points come from the same options, so counts, bounds and record length match. Planted
// noise is turned off, which leaves just the scene's own points.
FixtureCloud make_fixture_cloud(U8 point_type, U32 count, U16 extra_bytes, U32 seed)
{
  FixtureCloud cloud;
  GeneratorOptions options;
  options.point_type = point_type;
  options.point_count = count;
  options.extra_bytes = extra_bytes;
  options.seed = seed;
  options.noise_points = 0;
  cloud.points = generate_point_cloud(options);
  cloud.header.reset(new LASheader());
  fill_header(cloud.header.get(), options, cloud.points);
  return cloud;
}
