#include "io/openers/LASwriterCompatible.hpp"

#include <cstdio>
#include <cstring>

#include "io/openers/LASwriteOpener.hpp"
#include "pointlib/ByteStreamInArray.hpp"
#include "pointlib/ByteStreamOutArray.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/las_layout.hpp"

namespace {

// the description of the attributes this writer adds
const char* const ATTRIBUTE_DESCRIPTION = "additional attributes";
// the scale of the scan-angle attribute: units of 0.006 degree
const F64 SCAN_ANGLE_SCALE = 0.006;
// the largest payload a VLR can hold
const U64 VLR_PAYLOAD_LIMIT = 65535;
// bytes the LAS 1.4 header fields take beyond those of LAS 1.2 and of LAS 1.3
const U16 HEADER_GROWTH_FROM_12 = las_layout::HEADER_SIZE_14 - las_layout::HEADER_SIZE_10;
const U16 HEADER_GROWTH_FROM_13 = las_layout::HEADER_SIZE_14 - las_layout::HEADER_SIZE_13;
// the bit of global_encoding that says the coordinate system is given as OGC WKT
const U16 GLOBAL_ENCODING_WKT = 16;
// the overlap bit of extended_classification_flags
const U8 OVERLAP_FLAG = 8;
// the records of "LASF_Projection" that are moved from EVLRs to VLRs
const U16 PROJECTION_RECORD_IDS[] = {las_layout::RECORD_ID_OGC_WKT_MATH, las_layout::RECORD_ID_OGC_WKT,
                                     las_layout::RECORD_ID_GEO_KEY_DIRECTORY, las_layout::RECORD_ID_GEO_DOUBLE_PARAMS,
                                     las_layout::RECORD_ID_GEO_ASCII_PARAMS};

bool same_user_id(const char* a, const char* b) { return std::strncmp(a, b, 16) == 0; }

// the legacy scan angle rank in units of 0.006 degree, computed in single precision and rounded half
// away from zero
I32 rank_in_scan_angle_units(I8 scan_angle_rank)
{
  const F32 angle = static_cast<F32>(scan_angle_rank) / 0.006f;
  return static_cast<I32>(angle >= 0.0f ? angle + 0.5f : angle - 0.5f);
}

// Little-endian values inside a point's extra bytes; a start of -1 (no such attribute) or one whose
// bytes lie beyond the extra bytes reads 0 and writes nothing.
U32 get_extra(const LASpoint* point, I32 start, I32 size)
{
  if (start < 0 || point->extra_bytes == nullptr || start + size > point->extra_byte_count) return 0;
  U32 value = 0;
  for (I32 i = size - 1; i >= 0; i--) value = (value << 8) | point->extra_bytes[start + i];
  return value;
}

void set_extra(LASpoint* point, I32 start, I32 size, U32 value)
{
  if (start < 0 || point->extra_bytes == nullptr || start + size > point->extra_byte_count) return;
  for (I32 i = 0; i < size; i++) point->extra_bytes[start + i] = static_cast<U8>(value >> (8 * i));
}

// Checks that the header's point records are at least as long as their type needs, that their
// extra bytes hold the header's attributes and that the record length plus `growth` still fits its
// field. One error line and false otherwise.
bool attributes_fit(const LASheader* header, I32 growth)
{
  const I32 minimum = las_layout::MINIMUM_RECORD_LENGTH[header->point_data_format];
  const I32 length = header->point_data_record_length;
  if (length < minimum || length + growth > 65535 || header->get_attributes_size() > length - minimum)
  {
    print_error("ERROR: point data record length %d of point type %d does not hold the %d bytes of its attributes\n",
                length, header->point_data_format, header->get_attributes_size());
    return false;
  }
  return true;
}

// Adds one of the compatibility attributes; the start of its value in the extra bytes, or -1 after an
// error line when the list is full.
I32 add_compatibility_attribute(LASheader* header, U32 type, const char* name, bool scaled)
{
  LASattribute attribute(type, name, ATTRIBUTE_DESCRIPTION);
  if (scaled) attribute.set_scale(SCAN_ANGLE_SCALE);
  const I32 index = header->add_attribute(attribute);
  if (index < 0)
  {
    print_error("ERROR: cannot add attribute \"%s\" to EXTRA_BYTES\n", name);
    return -1;
  }
  return header->get_attribute_start(index);
}

// Describes extra bytes that no attribute covers with attributes of undocumented bytes (data type
// 0, at most 255 bytes each), so that attributes appended later lie behind them.
bool cover_undocumented_extra_bytes(LASheader* header)
{
  const I32 minimum = las_layout::MINIMUM_RECORD_LENGTH[header->point_data_format];
  I32 uncovered = header->point_data_record_length - minimum - header->get_attributes_size();
  while (uncovered > 0)
  {
    LASattribute attribute;
    std::strncpy(attribute.name, "undocumented extra bytes", sizeof(attribute.name));
    attribute.options = static_cast<U8>(uncovered > 255 ? 255 : uncovered);
    if (header->add_attribute(attribute) < 0)
    {
      print_error("ERROR: cannot add attribute \"%s\" to EXTRA_BYTES\n", attribute.name);
      return false;
    }
    uncovered -= attribute.options;
  }
  return true;
}

// Moves the header's EVLRs that qualify into VLRs. A moved EVLR keeps its slot without payload; the
// header is written as LAS 1.2 or 1.3, so the EVLRs that stay are not written.
void move_evlrs(LASheader* header, bool move_all_evlrs)
{
  for (U32 i = 0; i < header->evlrs_held(); i++)
  {
    LASevlr& evlr = header->evlrs[i];
    if (evlr.record_length_after_header > VLR_PAYLOAD_LIMIT)
    {
      std::fprintf(stderr,
                   "large EVLR with user ID '%.16s' and record ID %d with payload size %lld not moved to VLRs.\n",
                   evlr.user_id, evlr.record_id, static_cast<long long>(evlr.record_length_after_header));
      continue;
    }
    if (!move_all_evlrs)
    {
      if (!same_user_id(evlr.user_id, las_layout::USER_ID_PROJECTION)) continue;
      bool known = false;
      for (const U16 id : PROJECTION_RECORD_IDS) known = known || evlr.record_id == id;
      if (!known)
      {
        std::fprintf(stderr, "unknown LASF_Projection EVLR with record ID %d not moved to VLRs.\n", evlr.record_id);
        continue;
      }
    }
    char user_id[17] = {};
    std::memcpy(user_id, evlr.user_id, 16);
    header->add_vlr(user_id, evlr.record_id, static_cast<U16>(evlr.record_length_after_header), evlr.data, false,
                    nullptr, false);
    evlr.data = nullptr;
    evlr.record_length_after_header = 0;
  }
}

// what the compatibility record keeps of the LAS 1.4 header
struct CompatibilityRecord
{
  U64 waveform_start = 0;
  U64 first_evlr = 0;
  U32 evlr_count = 0;
  U64 point_count = 0;
  U64 by_return[15] = {};
};

// reads the payload of the compatibility record, whose length the caller checked; false after its message
bool read_compatibility_record(const LASvlr& vlr, CompatibilityRecord* record)
{
  try
  {
    ByteStreamInArrayLE payload;
    payload.setBuffer(vlr.data, vlr.record_length_after_header);
    payload.skipBytes(2);
    U16 version;
    payload.get16bitsLE(reinterpret_cast<U8*>(&version));
    if (version != LASwriterCompatible::RECORD_VERSION)
    {
      print_error("ERROR: compatibility mode version %u not implemented\n", static_cast<U32>(version));
      return false;
    }
    U32 unused;
    payload.get32bitsLE(reinterpret_cast<U8*>(&unused));
    if (unused != 0) std::fprintf(stderr, "WARNING: unused is %u instead of 0\n", unused);
    payload.get64bitsLE(reinterpret_cast<U8*>(&record->waveform_start));
    payload.get64bitsLE(reinterpret_cast<U8*>(&record->first_evlr));
    payload.get32bitsLE(reinterpret_cast<U8*>(&record->evlr_count));
    payload.get64bitsLE(reinterpret_cast<U8*>(&record->point_count));
    for (U64& count : record->by_return) payload.get64bitsLE(reinterpret_cast<U8*>(&count));
  }
  catch (int)
  {
    // the length was checked; a record without payload ends here
    print_error("ERROR: compatibility VLR has %u instead of %u bytes in payload\n", 0u,
                las_layout::COMPATIBLE_RECORD_SIZE);
    return false;
  }
  return true;
}

// turns the header back into a LAS 1.4 header with the fields the compatibility record kept
void restore_las14_fields(LASheader* header, const CompatibilityRecord& original)
{
  const U16 growth = header->version_minor < 3 ? HEADER_GROWTH_FROM_12 : HEADER_GROWTH_FROM_13;
  header->header_size += growth;
  header->offset_to_point_data += growth;
  header->version_minor = 4;
  if (header->find_vlr(las_layout::USER_ID_PROJECTION, las_layout::RECORD_ID_OGC_WKT) >= 0)
  {
    header->global_encoding |= GLOBAL_ENCODING_WKT;
  }
  header->start_of_waveform_data_packet_record = original.waveform_start;
  // The EVLR fields describe the EVLRs the header holds: the record keeps no EVLRs, and a count taken
  // from it would let the writer look for records that are not there (or lose those that are).
  if (original.first_evlr != header->start_of_first_extended_variable_length_record ||
      original.evlr_count != header->number_of_extended_variable_length_records)
  {
    std::fprintf(stderr,
                 "WARNING: compatibility VLR lists %u EVLRs starting at %llu. keeping the %u EVLRs of the header.\n",
                 original.evlr_count, static_cast<unsigned long long>(original.first_evlr),
                 header->number_of_extended_variable_length_records);
  }
  header->extended_number_of_point_records = original.point_count;
  for (int i = 0; i < 15; i++) header->extended_number_of_points_by_return[i] = original.by_return[i];
}

// turns a LAS 1.4 header into a LAS 1.2 header (point types up to 8) or a LAS 1.3 header (types 9 and 10)
void lower_header_version(LASheader* header)
{
  if (header->point_data_format <= 8)
  {
    header->version_minor = 2;
    header->header_size -= HEADER_GROWTH_FROM_12;
    header->offset_to_point_data -= HEADER_GROWTH_FROM_12;
  }
  else
  {
    header->version_minor = 3;
    header->header_size -= HEADER_GROWTH_FROM_13;
    header->offset_to_point_data -= HEADER_GROWTH_FROM_13;
  }
  header->global_encoding &= ~GLOBAL_ENCODING_WKT;
}

// The compatibility record keeps the LAS 1.4 header fields the legacy header has no room for; the legacy
// point counts are filled from the extended ones. False when the record is not laid out in full.
bool add_compatibility_record(LASheader* header)
{
  ByteStreamOutArrayLE payload;
  const U16 reserved = LASwriterCompatible::RESERVED_VALUE;
  const U16 version = LASwriterCompatible::RECORD_VERSION;
  const U32 unused = 0;
  const U64 zero = 0;
  payload.put16bitsLE(reinterpret_cast<const U8*>(&reserved));
  payload.put16bitsLE(reinterpret_cast<const U8*>(&version));
  payload.put32bitsLE(reinterpret_cast<const U8*>(&unused));
  if (header->start_of_waveform_data_packet_record != 0)
  {
    std::fprintf(stderr, "WARNING: header->start_of_waveform_data_packet_record is %lld. writing 0 instead.\n",
                 static_cast<long long>(header->start_of_waveform_data_packet_record));
  }
  payload.put64bitsLE(reinterpret_cast<const U8*>(&zero));
  if (header->start_of_first_extended_variable_length_record != 0)
  {
    std::fprintf(stderr,
                 "WARNING: EVLRs not supported. header->start_of_first_extended_variable_length_record is %lld. "
                 "writing 0 instead.\n",
                 static_cast<long long>(header->start_of_first_extended_variable_length_record));
  }
  payload.put64bitsLE(reinterpret_cast<const U8*>(&zero));
  if (header->number_of_extended_variable_length_records != 0)
  {
    std::fprintf(
        stderr,
        "WARNING: EVLRs not supported. header->number_of_extended_variable_length_records is %u. writing 0 instead.\n",
        header->number_of_extended_variable_length_records);
  }
  payload.put32bitsLE(reinterpret_cast<const U8*>(&unused));
  U64 count = header->extended_number_of_point_records;
  if (header->number_of_point_records != 0)
  {
    std::fprintf(stderr, "WARNING: legacy number_of_point_records in header of LAS 1.4 file should be zero.\n");
    count = header->number_of_point_records;
  }
  else
  {
    header->number_of_point_records = static_cast<U32>(count);
  }
  payload.put64bitsLE(reinterpret_cast<const U8*>(&count));
  for (int i = 0; i < 15; i++)
  {
    U64 by_return = header->extended_number_of_points_by_return[i];
    if (i < 5)
    {
      if (header->number_of_points_by_return[i] != 0)
      {
        std::fprintf(stderr,
                     "WARNING: legacy number_of_points_by_return[%d] in header of LAS 1.4 file should be zero.\n", i);
        by_return = header->number_of_points_by_return[i];
      }
      else
      {
        // the legacy field is 32 bits wide; a larger count saturates there and is kept in the record
        header->number_of_points_by_return[i] = by_return > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<U32>(by_return);
      }
    }
    payload.put64bitsLE(reinterpret_cast<const U8*>(&by_return));
  }
  if (payload.getLength() != las_layout::COMPATIBLE_RECORD_SIZE) return false;
  header->add_vlr(las_layout::USER_ID_COMPATIBLE, las_layout::RECORD_ID_COMPATIBLE, las_layout::COMPATIBLE_RECORD_SIZE,
                  payload.detachBuffer(), false, nullptr, false);
  return true;
}

}  // namespace

LASwriterCompatible::~LASwriterCompatible() = default;

bool LASwriterCompatible::open_inner(LASheader* header, LASwriteOpener* opener)
{
  this->header = header;
  inner_writer.reset(opener->open(header));
  if (!inner_writer) return false;
  return compat_point.init(header, header->point_data_format, header->point_data_record_length, header);
}

bool LASwriterCompatible::write_point_default(const LASpoint* point)
{
  if (!inner_writer) return false;
  convert(point);
  points_written++;
  return inner_writer->write_point(&compat_point);
}

bool LASwriterCompatible::update_inventory(const LASpoint* point)
{
  LASwriter::update_inventory(point);
  if (!inner_writer) return false;
  convert(point);
  return inner_writer->update_inventory(&compat_point);
}

void LASwriterCompatible::count_points_written()
{
  LASwriter::count_points_written();
  if (inner_writer) inner_writer->count_points_written();
}

void LASwriterCompatible::complete_inventory()
{
  if (inner_writer) inner_writer->complete_inventory();
}

bool LASwriterCompatible::update_header(const LASheader* header, bool from_inventory, bool rewrite_extra_bytes)
{
  if (!inner_writer) return false;
  return inner_writer->update_header(header, from_inventory, rewrite_extra_bytes);
}

I64 LASwriterCompatible::close(bool patch_point_count)
{
  const I64 bytes = inner_writer ? inner_writer->close(patch_point_count) : 0;
  point_total = points_written;
  points_written = 0;
  return bytes;
}

I64 LASwriterCompatible::close_unkept()
{
  const I64 bytes = inner_writer ? inner_writer->close_unkept() : 0;
  point_total = points_written;
  points_written = 0;
  return bytes;
}

bool LASwriterCompatibleDown::open(LASheader* header, LASwriteOpener* opener, bool move_projection_evlrs,
                                   bool move_all_evlrs)
{
  if (header == nullptr || opener == nullptr) return false;
  if (header->version_minor < 4 || header->point_data_format < 6 || header->point_data_format > 10) return false;
  if (header->extended_number_of_point_records > 0xFFFFFFFFull) return false;

  const bool with_nir = header->point_data_format == 8 || header->point_data_format == 10;
  // the legacy record is 3 bytes longer than the LAS 1.4 one; the header stays as it is when the
  // attributes cannot be laid out
  if (!attributes_fit(header, 3)) return false;
  if (header->attribute_count + (with_nir ? 5 : 4) + 1 > LASattributer::MAX_ATTRIBUTE_COUNT)
  {
    print_error("ERROR: cannot add attribute \"%s\" to EXTRA_BYTES\n", SCAN_ANGLE_NAME);
    return false;
  }

  lower_header_version(header);
  if (!add_compatibility_record(header)) return false;

  // the LAS 1.4 fields that the legacy record cannot hold follow the existing attributes
  if (!cover_undocumented_extra_bytes(header)) return false;
  header->point_data_record_length += 3;
  scan_angle_start = add_compatibility_attribute(header, LASattribute::I16_TYPE, SCAN_ANGLE_NAME, true);
  returns_start = add_compatibility_attribute(header, LASattribute::U8_TYPE, RETURNS_NAME, false);
  classification_start = add_compatibility_attribute(header, LASattribute::U8_TYPE, CLASSIFICATION_NAME, false);
  flags_start = add_compatibility_attribute(header, LASattribute::U8_TYPE, FLAGS_NAME, false);
  if (with_nir) nir_start = add_compatibility_attribute(header, LASattribute::U16_TYPE, NIR_NAME, false);
  if (scan_angle_start < 0 || returns_start < 0 || classification_start < 0 || flags_start < 0 ||
      (with_nir && nir_start < 0))
    return false;
  header->update_extra_bytes_vlr(true);

  static const U8 LEGACY_TYPE[11] = {0, 0, 0, 0, 0, 0, 1, 3, 3, 4, 5};
  header->point_data_format = LEGACY_TYPE[header->point_data_format];

  if ((move_projection_evlrs || move_all_evlrs) && header->number_of_extended_variable_length_records)
  {
    move_evlrs(header, move_all_evlrs);
  }

  // the inner writer chooses its own compressor layout: a record from a compressed input would lay
  // out the points with the LAS 1.4 items
  header->corvex.reset();
  return open_inner(header, opener);
}

void LASwriterCompatibleDown::convert(const LASpoint* point)
{
  compat_point = *point;

  const I32 rank = rank_in_scan_angle_units(point->scan_angle_rank);
  set_extra(&compat_point, scan_angle_start, 2, static_cast<U16>(point->extended_scan_angle - rank));

  // legacy returns: at most 7; returns beyond the 7th keep their distance to the last return
  const U8 rn = point->extended_return_number;
  const U8 nr = point->extended_number_of_returns;
  if (nr <= 7)
  {
    compat_point.number_of_returns = nr;
    compat_point.return_number = rn >= 8 ? 7 : rn;
  }
  else
  {
    compat_point.number_of_returns = 7;
    if (rn <= 4)
    {
      compat_point.return_number = rn;
    }
    else
    {
      const I32 distance = nr - rn;
      compat_point.return_number = distance <= 0 ? 7 : distance == 1 ? 6 : distance == 2 ? 5 : 4;
    }
  }
  const U32 returns = (((rn - compat_point.return_number) & 15) << 4) | ((nr - compat_point.number_of_returns) & 15);
  set_extra(&compat_point, returns_start, 1, returns);

  if (point->extended_classification > 31)
  {
    compat_point.classification = 0;
    set_extra(&compat_point, classification_start, 1, point->extended_classification);
  }
  else
  {
    set_extra(&compat_point, classification_start, 1, 0);
  }

  const U32 overlap = (point->extended_classification_flags & OVERLAP_FLAG) ? 1 : 0;
  set_extra(&compat_point, flags_start, 1, overlap | (static_cast<U32>(point->extended_scanner_channel) << 1));

  set_extra(&compat_point, nir_start, 2, point->rgb[3]);
}

bool LASwriterCompatibleUp::open(LASheader* header, LASwriteOpener* opener)
{
  if (header == nullptr || opener == nullptr) return false;
  const U8 type = header->point_data_format;
  if (header->version_minor > 3 || (type != 1 && type != 3 && type != 4 && type != 5)) return false;

  // everything is checked before the header changes
  const I32 record = header->find_vlr(las_layout::USER_ID_COMPATIBLE, las_layout::RECORD_ID_COMPATIBLE);
  if (record < 0)
  {
    print_error("ERROR: no compatibility VLR in header\n");
    return false;
  }
  if (header->vlrs[record].record_length_after_header != las_layout::COMPATIBLE_RECORD_SIZE)
  {
    print_error("ERROR: compatibility VLR has %u instead of %u bytes in payload\n",
                static_cast<U32>(header->vlrs[record].record_length_after_header), las_layout::COMPATIBLE_RECORD_SIZE);
    return false;
  }
  const char* const required[3] = {SCAN_ANGLE_NAME, RETURNS_NAME, CLASSIFICATION_NAME};
  I32* const starts[3] = {&scan_angle_start, &returns_start, &classification_start};
  for (int i = 0; i < 3; i++)
  {
    const I32 index = header->get_attribute_index(required[i]);
    if (index < 0)
    {
      print_error("ERROR: attribute \"%s\" is not in EXTRA_BYTES\n", required[i]);
      return false;
    }
    *starts[i] = header->get_attribute_start(index);
  }
  // without the flags attribute the overlap bit and the scanner channel stay 0
  flags_start = header->get_attribute_start(header->get_attribute_index(FLAGS_NAME));
  const I32 nir_index = (type == 3 || type == 5) ? header->get_attribute_index(NIR_NAME) : -1;
  nir_start = header->get_attribute_start(nir_index);
  if (!attributes_fit(header, 0)) return false;

  // the attributes leave the extra bytes; the LAS 1.4 record takes the near infrared into its colours
  // and changes by the difference of the two types' fixed parts minus the attributes removed (3 bytes
  // shorter for every record this system writes)
  const char* const removed[5] = {FLAGS_NAME, CLASSIFICATION_NAME, RETURNS_NAME, SCAN_ANGLE_NAME, NIR_NAME};
  const I32 removed_count = nir_start >= 0 ? 5 : 4;
  I32 removed_bytes = 0;
  for (I32 i = 0; i < removed_count; i++)
  {
    const I32 index = header->get_attribute_index(removed[i]);
    if (index >= 0) removed_bytes += header->get_attribute_size(index);
  }
  const U8 new_type = type == 1 ? 6 : type == 3 ? (nir_start >= 0 ? 8 : 7) : type == 4 ? 9 : 10;
  const I32 new_length = header->point_data_record_length + las_layout::MINIMUM_RECORD_LENGTH[new_type] -
                         las_layout::MINIMUM_RECORD_LENGTH[type] - removed_bytes;
  if (new_length < las_layout::MINIMUM_RECORD_LENGTH[new_type] || new_length > 65535)
  {
    print_error("ERROR: point data record length %d of point type %d does not hold the %d bytes of its attributes\n",
                header->point_data_record_length, type, header->get_attributes_size());
    return false;
  }

  CompatibilityRecord original;
  if (!read_compatibility_record(header->vlrs[record], &original)) return false;
  restore_las14_fields(header, original);

  header->remove_vlr(las_layout::USER_ID_COMPATIBLE, las_layout::RECORD_ID_COMPATIBLE);
  header->number_of_point_records = 0;
  for (U32& count : header->number_of_points_by_return) count = 0;

  for (I32 i = 0; i < removed_count; i++) header->remove_attribute(header->get_attribute_index(removed[i]));
  header->update_extra_bytes_vlr(true);
  header->point_data_record_length = static_cast<U16>(new_length);
  header->point_data_format = new_type;

  header->corvex.reset();
  return open_inner(header, opener);
}

void LASwriterCompatibleUp::convert(const LASpoint* point)
{
  compat_point = *point;

  if (nir_start >= 0) compat_point.rgb[3] = static_cast<U16>(get_extra(point, nir_start, 2));

  const I32 rank = rank_in_scan_angle_units(point->scan_angle_rank);
  compat_point.extended_scan_angle = static_cast<I16>(static_cast<U16>(get_extra(point, scan_angle_start, 2) + rank));

  const U32 returns = get_extra(point, returns_start, 1);
  compat_point.extended_return_number = (point->return_number + (returns >> 4)) & 15;
  compat_point.extended_number_of_returns = (point->number_of_returns + (returns & 15)) & 15;

  compat_point.extended_classification =
      static_cast<U8>(point->classification + get_extra(point, classification_start, 1));

  // the compressed LAS 1.4 coders take the synthetic, keypoint and withheld bits from the extended
  // flags, so they are carried over from the legacy flags together with the overlap bit
  const U32 flags = get_extra(point, flags_start, 1);
  compat_point.extended_classification_flags = static_cast<U8>(point->synthetic_flag | (point->keypoint_flag << 1) |
                                                               (point->withheld_flag << 2) | ((flags & 1) << 3));
  compat_point.extended_scanner_channel = (flags >> 1) & 3;
}
