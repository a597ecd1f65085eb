/*
 * Describes how point records are compressed: a compressor, a coder, a chunk size and a list of
 * items whose sizes add up to the record. One setup derives such a list from a point type for the
 * caller, the other checks a list and installs a copy; chunk size and version can be chosen only
 * once a list is installed. The settings then travel as a little-endian byte payload, which
 * read_payload takes back without judging the values, so check has to follow it. Failures that
 * have a message leave it for get_error.
 */
#include "pointlib/Corvex.hpp"

#include <cstdio>
#include <cstring>

namespace {

// the library's own scheme version, appended to every error text
const int LIBRARY_VERSION_MAJOR = 3;
const int LIBRARY_VERSION_MINOR = 1;
const int LIBRARY_VERSION_REVISION = 0;

// Version 0 stands for an item stored without compression; request_version assigns the coded
// versions later.
LASitem make_item(I32 type, U16 size)
{
  LASitem item;
  item.type = type;
  item.size = size;
  item.version = 0;
  return item;
}

// Shifting puts the low byte first whatever the host's byte order: 0x0102 is stored as 02 01. The
// wider writers below work the same way.
void put16(std::vector<U8>& out, U16 value)
{
  out.push_back(static_cast<U8>(value));
  out.push_back(static_cast<U8>(value >> 8));
}

void put32(std::vector<U8>& out, U32 value)
{
  for (int i = 0; i < 4; i++) out.push_back(static_cast<U8>(value >> (8 * i)));
}

void put64(std::vector<U8>& out, U64 value)
{
  for (int i = 0; i < 8; i++) out.push_back(static_cast<U8>(value >> (8 * i)));
}

U16 get16(const U8* in) { return static_cast<U16>(in[0] | (in[1] << 8)); }

// Each byte is widened to U32 before its shift, because a byte of 0x80 or more shifted by 24 as an
// int would run into the sign bit.
U32 get32(const U8* in)
{
  return static_cast<U32>(in[0]) | (static_cast<U32>(in[1]) << 8) | (static_cast<U32>(in[2]) << 16) |
         (static_cast<U32>(in[3]) << 24);
}

U64 get64(const U8* in) { return static_cast<U64>(get32(in)) | (static_cast<U64>(get32(in + 4)) << 32); }

}  // namespace

// The item list starts out as null with a count of 0 and is then duplicated, never shared, since
// each object deletes its own array. A source without items leaves the copy in that empty state.
Corvex::Corvex(const Corvex& other)
    : compressor(other.compressor), coder(other.coder), version_major(other.version_major),
      version_minor(other.version_minor), version_revision(other.version_revision), options(other.options),
      chunk_size(other.chunk_size), number_of_special_evlrs(other.number_of_special_evlrs),
      offset_to_special_evlrs(other.offset_to_special_evlrs), num_items(0), items(nullptr), error_text(other.error_text)
{
  if (other.items && other.num_items)
  {
    items = new LASitem[other.num_items];
    std::memcpy(items, other.items, sizeof(LASitem) * other.num_items);
    num_items = other.num_items;
  }
}

Corvex& Corvex::operator=(const Corvex& other)
{
  if (this != &other)
  {
    // All allocation happens in this copy before any member changes, so an exception leaves the
    // target as it was. After the swaps the copy holds the old item array and releases it on
    // leaving the block.
    Corvex copy(other);
    std::swap(compressor, copy.compressor);
    std::swap(coder, copy.coder);
    std::swap(version_major, copy.version_major);
    std::swap(version_minor, copy.version_minor);
    std::swap(version_revision, copy.version_revision);
    std::swap(options, copy.options);
    std::swap(chunk_size, copy.chunk_size);
    std::swap(number_of_special_evlrs, copy.number_of_special_evlrs);
    std::swap(offset_to_special_evlrs, copy.offset_to_special_evlrs);
    std::swap(num_items, copy.num_items);
    std::swap(items, copy.items);
    std::swap(error_text, copy.error_text);
  }
  return *this;
}

Corvex::~Corvex() { delete[] items; }

// Null means that no error was recorded. The pointer refers to the object's own string and is good
// only until the next error replaces the text.
const char* Corvex::get_error() const { return error_text.empty() ? nullptr : error_text.c_str(); }

// Always returns false, so that a failing method can record its message and return in one
// statement. Text beyond 255 characters is cut off.
bool Corvex::set_error(const char* message)
{
  char text[256];
  std::snprintf(text, sizeof(text), "%s (Corvex v%d.%dr%d)", message, LIBRARY_VERSION_MAJOR, LIBRARY_VERSION_MINOR,
                LIBRARY_VERSION_REVISION);
  error_text = text;
  return false;
}

// Stops at the first failure, so the error text names that one only. A point_size of 0 skips the
// comparison with the sum of the item sizes.
bool Corvex::check(U16 point_size)
{
  if (!verify_compressor(compressor)) return false;
  if (!verify_coder(coder)) return false;
  return verify_items(num_items, items, point_size);
}

bool Corvex::verify_compressor(U16 code)
{
  // This is a range test: a compressor code above COMPRESSOR_LAYERED stays refused until this
  // bound is moved.
  if (code <= COMPRESSOR_LAYERED) return true;
  char message[64];
  std::snprintf(message, sizeof(message), "compressor %d not supported", code);
  return set_error(message);
}

bool Corvex::verify_coder(U16 code)
{
  if (code == CODER_ARITHMETIC) return true;
  char message[64];
  std::snprintf(message, sizeof(message), "coder %d not supported", code);
  return set_error(message);
}

bool Corvex::verify_item(const LASitem* item)
{
  // per type: the fixed size (0 = any size of at least 1), the messages, and which versions pass
  struct Rule
  {
    I32 type;
    U16 size;
    const char* size_message;
    const char* version_message;
    U32 accepted_versions;  // bit v set: version v accepted
  };
  // In the version masks 0x7 accepts 0 to 2, 0x3 accepts 0 and 1, 0xD (binary 1101) accepts 0, 2
  // and 3, and 0x9 accepts 0 and 3. A new item type needs a row here and a case in
  // request_version.
  static const Rule rules[] = {
      {LASitem::BYTE, 0, "BYTE has size < 1", "BYTE has version > 2", 0x7},
      {LASitem::POINT10, 20, "POINT10 has size != 20", "POINT10 has version > 2", 0x7},
      {LASitem::GPSTIME11, 8, "GPSTIME11 has size != 8", "GPSTIME11 has version > 2", 0x7},
      {LASitem::RGB12, 6, "RGB12 has size != 6", "RGB12 has version > 2", 0x7},
      {LASitem::WAVEPACKET13, 29, "WAVEPACKET13 has size != 29", "WAVEPACKET13 has version > 1", 0x3},
      {LASitem::POINT14, 30, "POINT14 has size != 30", "POINT14 has version != 0 and != 2 and != 3", 0xD},
      {LASitem::RGB14, 6, "RGB14 has size != 6", "RGB14 has version != 0 and != 2 and != 3", 0xD},
      {LASitem::RGBNIR14, 8, "RGBNIR14 has size != 8", "RGBNIR14 has version != 0 and != 2 and != 3", 0xD},
      {LASitem::WAVEPACKET14, 29, "WAVEPACKET14 has size != 29", "WAVEPACKET14 has version != 0 and != 3", 0x9},
      {LASitem::BYTE14, 0, "BYTE14 has size < 1", "BYTE14 has version != 0 and != 2 and != 3", 0xD},
  };
  for (const Rule& rule : rules)
  {
    if (rule.type != item->type) continue;
    bool size_ok = rule.size ? (item->size == rule.size) : (item->size >= 1);
    if (!size_ok) return set_error(rule.size_message);
    // The bound comes first because shifting a 32-bit value by 32 or more is undefined.
    bool version_ok = item->version < 32 && ((rule.accepted_versions >> item->version) & 1);
    if (!version_ok) return set_error(rule.version_message);
    return true;
  }
  char message[64];
  std::snprintf(message, sizeof(message), "item unknown (%d,%d,%d)", item->type, item->size, item->version);
  return set_error(message);
}

// The items must pass one by one before their sum is compared: POINT10 and GPSTIME11 give 20 + 8 =
// 28, so a point_size of 28 passes and 30 fails.
bool Corvex::verify_items(U16 n, const LASitem* list, U16 point_size)
{
  if (n == 0) return set_error("number of items cannot be zero");
  if (list == nullptr) return set_error("items pointer cannot be NULL");
  U16 size = 0;
  for (U16 i = 0; i < n; i++)
  {
    if (!verify_item(&list[i])) return false;
    size = static_cast<U16>(size + list[i].size);
  }
  if (point_size && point_size != size)
  {
    char message[96];
    std::snprintf(message, sizeof(message), "point has size of %d but items only add up to %d bytes", point_size, size);
    return set_error(message);
  }
  return true;
}

// Every refusal comes before the first assignment, so a rejected call leaves the previous settings
// and items in place. The size sum is not compared here, as the record length is not known.
bool Corvex::setup(U16 n, const LASitem* list, U16 requested_compressor)
{
  if (!verify_compressor(requested_compressor)) return false;
  if (!verify_items(n, list, 0)) return false;

  U16 chosen = requested_compressor;
  if (chosen != COMPRESSOR_NONE)
  {
    // The first item alone decides between the two families; verify_items has already made sure
    // that there is one.
    if (list[0].type == LASitem::POINT14)
    {
      // LAS 1.4 points are only ever coded in layers
      if (chosen != COMPRESSOR_LAYERED) return false;
    }
    else if (chosen == COMPRESSOR_LAYERED)
    {
      // legacy items are never layered
      chosen = COMPRESSOR_CHUNKED;
    }
  }
  compressor = chosen;
  // A chunk size that is already set, by set_chunk_size or a payload, is kept; only 0 is replaced
  // by the default.
  if ((compressor == COMPRESSOR_CHUNKED || compressor == COMPRESSOR_LAYERED) && chunk_size == 0)
  {
    chunk_size = CHUNK_SIZE_DEFAULT;
  }

  // The copy is made before the old array is deleted, so list may point into this object's own
  // items.
  LASitem* copy = new LASitem[n];
  std::memcpy(copy, list, sizeof(LASitem) * n);
  delete[] items;
  items = copy;
  num_items = n;
  return true;
}

// Builds the list for the caller, who owns the new[] array and releases it with delete[]. An
// unknown point type fails before n and list are written. The options must be set beforehand,
// since they decide whether the list is built in compatibility form.
bool Corvex::setup(U16* n, LASitem** list, U8 point_type, U16 point_size, U16 requested_compressor)
{
  // minimum record length of each standard point type
  static const I32 minimum_size[11] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};

  if (point_type > 10)
  {
    char message[64];
    std::snprintf(message, sizeof(message), "point type %d unknown", point_type);
    return set_error(message);
  }

  bool have_point14 = point_type >= 6;
  bool have_gps_time = (point_type == 1 || point_type == 3 || point_type == 4 || point_type == 5);
  bool have_rgb =
      (point_type == 2 || point_type == 3 || point_type == 5 || point_type == 7 || point_type == 8 || point_type == 10);
  bool have_nir = (point_type == 8 || point_type == 10);
  bool have_wavepacket = (point_type == 4 || point_type == 5 || point_type == 9 || point_type == 10);

  // What exceeds the standard record becomes extra bytes: type 3 with a size of 38 has 38 - 34 = 4
  // of them. A record that is too short is only warned about and treated as having the minimum
  // size.
  I32 extra_bytes = static_cast<I32>(point_size) - minimum_size[point_type];
  if (extra_bytes < 0)
  {
    std::fprintf(stderr, "WARNING: point size %d too small by %d bytes for point type %d. assuming point_size of %d\n",
                 point_size, -extra_bytes, point_type, minimum_size[point_type]);
    extra_bytes = 0;
  }

  // compatibility mode: a LAS 1.4 point travels as a legacy point with its extra fields in extra bytes
  if ((options & 1) && have_point14)
  {
    // Clearing this flag also steers the choices below to RGB12, WAVEPACKET13 and BYTE. A type 6
    // record of 30 bytes becomes POINT10 (20), GPSTIME11 (8) and 5 extra bytes, 33 in all.
    have_point14 = false;
    have_gps_time = true;
    extra_bytes += 5;
    if (have_nir)
    {
      // RGBNIR14 would take 8 bytes; RGB12 takes 6, and the remaining 2 for the near infrared move
      // to the extra bytes.
      have_nir = false;
      extra_bytes += 2;
    }
  }

  // Five places are enough: point, time, colour, wave packet and extra bytes occur at most once
  // each. They are added in that order because is_standard compares lists place by place.
  LASitem built[5];
  U16 count = 0;
  built[count++] = have_point14 ? make_item(LASitem::POINT14, 30) : make_item(LASitem::POINT10, 20);
  if (have_gps_time) built[count++] = make_item(LASitem::GPSTIME11, 8);
  if (have_rgb)
  {
    if (have_nir)
      built[count++] = make_item(LASitem::RGBNIR14, 8);
    else if (have_point14)
      built[count++] = make_item(LASitem::RGB14, 6);
    else
      built[count++] = make_item(LASitem::RGB12, 6);
  }
  if (have_wavepacket)
  {
    built[count++] = have_point14 ? make_item(LASitem::WAVEPACKET14, 29) : make_item(LASitem::WAVEPACKET13, 29);
  }
  if (extra_bytes > 0)
  {
    // One item carries all extra bytes, with their number as its size.
    built[count++] = make_item(have_point14 ? LASitem::BYTE14 : LASitem::BYTE, static_cast<U16>(extra_bytes));
  }

  *n = count;
  *list = new LASitem[count];
  std::memcpy(*list, built, sizeof(LASitem) * count);

  // the record's own item list, which this operation does not build, gets the coded version
  if (requested_compressor != COMPRESSOR_NONE) request_version(2);
  return true;
}

// Needs an installed item list, and a compressor that works in chunks or at least not pointwise.
// The value is not limited here.
bool Corvex::set_chunk_size(U32 value)
{
  if (num_items == 0) return set_error("call setup() before setting chunk size");
  if (compressor == COMPRESSOR_POINTWISE) return false;
  chunk_size = value;
  return true;
}

// The compressor must be settled first, because it decides which versions are allowed. The request
// binds only the legacy items: asking for 2 gives POINT10 version 2, WAVEPACKET13 version 1 and
// POINT14 version 3.
bool Corvex::request_version(U16 requested_version)
{
  if (num_items == 0) return set_error("call setup() before requesting version");
  if (compressor == COMPRESSOR_NONE)
  {
    if (requested_version != 0) return set_error("without compression version is always 0");
  }
  else
  {
    if (requested_version == 0) return set_error("with compression version is at least 1");
    if (requested_version > 2) return set_error("version larger than 2 not supported");
  }
  for (U16 i = 0; i < num_items; i++)
  {
    switch (items[i].type)
    {
    case LASitem::BYTE:
    case LASitem::POINT10:
    case LASitem::GPSTIME11:
    case LASitem::RGB12: items[i].version = requested_version; break;
    case LASitem::WAVEPACKET13:
      items[i].version = 1;  // this item has no version 2
      break;
    case LASitem::POINT14:
    case LASitem::RGB14:
    case LASitem::RGBNIR14:
    case LASitem::WAVEPACKET14:
    case LASitem::BYTE14:
      items[i].version = 3;  // LAS 1.4 items are coded in layers only
      break;
    // A list installed by setup holds known types only, so this is reached with items taken from a
    // payload. Items before the unknown one have already received their version.
    default: return set_error("item type not supported");
    }
  }
  return true;
}

bool Corvex::is_standard(U8* point_type, U16* record_length)
{
  return is_standard(num_items, items, point_type, record_length);
}

// Finds the standard point type whose layout the list follows. Both result pointers may be null.
// The record length is filled in even when no layout matches, while the point type then stays at
// 127.
bool Corvex::is_standard(U16 n, const LASitem* list, U8* point_type, U16* record_length)
{
  if (list == nullptr) return set_error("LASitem array is zero");

  if (point_type) *point_type = 127;
  if (record_length)
  {
    U16 sum = 0;
    for (U16 i = 0; i < n; i++) sum = static_cast<U16>(sum + list[i].size);
    *record_length = sum;
  }

  if (n == 0) return set_error("less than one LASitem entries");
  // The longest layout, that of type 5, has four items, and one extra-bytes item may follow.
  if (n > 5) return set_error("more than five LASitem entries");

  // the item lists of the standard point types, without their optional extra-bytes item
  struct Layout
  {
    U8 point_type;
    U16 count;
    I32 types[4];
    // Types 9 and 10 need this, as their wave packet may be given as WAVEPACKET13 or WAVEPACKET14.
    I32 alternative_last;  // another type accepted in the last place, or -1
  };
  static const Layout layouts[] = {
      {0, 1, {LASitem::POINT10}, -1},
      {1, 2, {LASitem::POINT10, LASitem::GPSTIME11}, -1},
      {2, 2, {LASitem::POINT10, LASitem::RGB12}, -1},
      {3, 3, {LASitem::POINT10, LASitem::GPSTIME11, LASitem::RGB12}, -1},
      {4, 3, {LASitem::POINT10, LASitem::GPSTIME11, LASitem::WAVEPACKET13}, -1},
      {5, 4, {LASitem::POINT10, LASitem::GPSTIME11, LASitem::RGB12, LASitem::WAVEPACKET13}, -1},
      {6, 1, {LASitem::POINT14}, -1},
      {7, 2, {LASitem::POINT14, LASitem::RGB14}, -1},
      {8, 2, {LASitem::POINT14, LASitem::RGBNIR14}, -1},
      {9, 2, {LASitem::POINT14, LASitem::WAVEPACKET13}, LASitem::WAVEPACKET14},
      {10, 3, {LASitem::POINT14, LASitem::RGBNIR14, LASitem::WAVEPACKET13}, LASitem::WAVEPACKET14},
  };

  if (!list[0].has_type(LASitem::POINT10) && !list[0].has_type(LASitem::POINT14))
  {
    return set_error("first LASitem is neither POINT10 nor POINT14");
  }

  for (const Layout& layout : layouts)
  {
    // Only a list of the layout's exact length, or one item longer for the extra bytes, can match.
    if (n != layout.count && n != layout.count + 1) continue;
    bool match = true;
    for (U16 i = 0; i < layout.count && match; i++)
    {
      bool last = (i + 1 == layout.count);
      match = list[i].has_type(layout.types[i]) ||
              (last && layout.alternative_last >= 0 && list[i].has_type(layout.alternative_last));
    }
    if (!match) continue;
    if (n == layout.count + 1)
    {
      const LASitem& extra = list[layout.count];
      bool legacy = layout.point_type <= 5;
      // A prefix match is not enough. POINT10 with GPSTIME11 first fits type 0 plus one item, but
      // GPSTIME11 is no extra-bytes item, so the search goes on and finds type 1. BYTE may follow
      // every layout, BYTE14 only those from type 6 on.
      if (!extra.has_type(LASitem::BYTE) && (legacy || !extra.has_type(LASitem::BYTE14))) continue;
    }
    if (point_type) *point_type = layout.point_type;
    return true;
  }
  return set_error("LASitem array does not match LAS specification 1.4");
}

// The constants have to agree with what write_payload emits: 34 bytes of fixed fields and 6 per
// item, so two items make 46 bytes.
U32 Corvex::payload_size() const { return PAYLOAD_HEADER_SIZE + PAYLOAD_ITEM_SIZE * num_items; }

// Replaces whatever the vector held. The order and widths of the fields are mirrored by the
// offsets in read_payload, so both must change together.
void Corvex::write_payload(std::vector<U8>& payload) const
{
  payload.clear();
  payload.reserve(payload_size());
  put16(payload, compressor);
  put16(payload, coder);
  payload.push_back(version_major);
  payload.push_back(version_minor);
  put16(payload, version_revision);
  put32(payload, options);
  put32(payload, chunk_size);
  // The cast keeps the bit pattern, so a negative value such as -1 is written as eight 0xFF bytes
  // and comes back as -1.
  put64(payload, static_cast<U64>(number_of_special_evlrs));
  put64(payload, static_cast<U64>(offset_to_special_evlrs));
  put16(payload, num_items);
  for (U16 i = 0; i < num_items; i++)
  {
    // The type is stored in 16 bits and read back as an unsigned number, so type codes have to lie
    // between 0 and 65535.
    put16(payload, static_cast<U16>(items[i].type));
    put16(payload, items[i].size);
    put16(payload, items[i].version);
  }
}

// Both length tests come before the first assignment, so a refused payload leaves the object
// unchanged.
bool Corvex::read_payload(const U8* payload, U32 length)
{
  if (payload == nullptr || length < PAYLOAD_HEADER_SIZE)
  {
    char message[96];
    std::snprintf(message, sizeof(message), "payload of %u bytes is shorter than %u bytes", payload ? length : 0u,
                  PAYLOAD_HEADER_SIZE);
    return set_error(message);
  }
  // The item count lies behind 32 bytes of other fields; the minimum length tested above makes it
  // readable.
  U16 n = get16(payload + 32);
  // The length must match exactly: with a count of 2, 46 bytes pass, while 45 or 47 are refused.
  if (length != PAYLOAD_HEADER_SIZE + PAYLOAD_ITEM_SIZE * n)
  {
    char message[96];
    std::snprintf(message, sizeof(message), "payload of %u bytes does not hold %d items", length, n);
    return set_error(message);
  }
  compressor = get16(payload + 0);
  coder = get16(payload + 2);
  version_major = payload[4];
  version_minor = payload[5];
  version_revision = get16(payload + 6);
  options = get32(payload + 8);
  chunk_size = get32(payload + 12);
  number_of_special_evlrs = static_cast<I64>(get64(payload + 16));
  offset_to_special_evlrs = static_cast<I64>(get64(payload + 24));
  delete[] items;
  // An empty list is held as null and is accepted here, but check will refuse it.
  items = n ? new LASitem[n] : nullptr;
  num_items = n;
  for (U16 i = 0; i < n; i++)
  {
    const U8* entry = payload + PAYLOAD_HEADER_SIZE + PAYLOAD_ITEM_SIZE * i;
    items[i].type = get16(entry);
    items[i].size = get16(entry + 2);
    items[i].version = get16(entry + 4);
  }
  return true;
}
