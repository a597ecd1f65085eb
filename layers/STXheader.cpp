/*
 * Derives an STX file's name from that of its point file, writes the STX header, and reads it back
 * against the point file it should belong to. The header consists of the STX file's own fields and
 * a copy of the point file's LAS header. write_stx_header and read_stx_header go through the same
 * fields in the same order, so a change to one needs the same change in the other. Reading
 * compares the file's own fields first, then the point file's identity, then its layout, count and
 * bounds, and stops at the first mismatch that counts. The sampled records and the chain of layer
 * sizes have checks of their own, which read_stx_header does not call.
 */
#include "layers/STXheader.hpp"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "io/file_lock.hpp"
#include "layers/stx_io.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/printable_bytes.hpp"

using stx_io::get;
using stx_io::put;

// The last three characters are replaced whatever they are: "a/b.laz" gives "a/b.stx", and with
// the directory "out" it gives "out/b.stx". An empty result means failure, after an ERROR line, so
// callers must test for it before they use the name.
std::string stx_file_name(const char* point_file_name, const char* directory)
{
  const std::string name = point_file_name ? point_file_name : "";
  // the readers name the standard input with an empty name
  if (name.empty())
  {
    print_error("ERROR: the standard input ('-stdin') has no STX file. layers need a point file named with '-i'\n");
    return std::string();
  }
  // Four characters leave at least one in front of the new ending. With fewer than three, size() -
  // 3 would wrap around, as it is unsigned.
  if (name.size() < 4)
  {
    print_error("ERROR: file name '%s' is too short for the name of an STX file\n", name.c_str());
    return std::string();
  }
  std::string stx = name.substr(0, name.size() - 3) + "stx";
  // A null directory and an empty one both leave the STX file beside the point file. Otherwise
  // only the last part of the name is kept, and a slash is added where the directory lacks one.
  if (directory && directory[0])
  {
    const size_t slash = stx.rfind('/');
    const std::string base = (slash == std::string::npos) ? stx : stx.substr(slash + 1);
    std::string folder = directory;
    if (folder.back() != '/') folder += '/';
    stx = folder + base;
  }
  // A point file whose name already ends in "stx" maps to itself unless a directory moves the
  // result. Going on would put the layers in place of the points.
  if (stx == name)
  {
    print_error("ERROR: the STX file of '%s' would be that file itself\n", name.c_str());
    return std::string();
  }
  return stx;
}

// Gives the older point format that a record of formats 6 to 10 turns into, and by how many bytes
// the record gets shorter. Format 6 with 30 bytes becomes format 1 with 28, and format 8 with 38
// bytes becomes format 3 with 34. Any other format stands for itself with a shrink of 0.
DetachedFormat detached_format(U8 point_data_format)
{
  static const DetachedFormat of_extended[5] = {{1, 2}, {3, 2}, {3, 4}, {4, 2}, {5, 4}};  // formats 6 to 10
  // This test has to come before the table is indexed, since only formats 6 to 10 have an entry
  // there.
  if (point_data_format < 6 || point_data_format > 10) return {point_data_format, 0};
  return of_extended[point_data_format - 6];
}

// The fields that write_stx_header writes add up to 276 bytes. From minor version 4 on, a count
// and fifteen counts by return of 8 bytes each follow, 128 bytes more, which makes 404. Both
// functions must test the version in the same way, or the offset written would not point at the
// end of the header.
U32 stx_header_size(const LASheader* header)
{
  return header->version_minor >= 4 ? stx_layout::HEADER_SIZE_EXTENDED : stx_layout::HEADER_SIZE;
}

// Writes at the stream's current position and stops at the first field that fails, so a false
// leaves a partial header in the stream. The number of layers is taken as given and is not
// compared with anything.
bool write_stx_header(ByteStreamOut* stream, const LASheader* header, U32 num_layers,
                      const PointFileFingerprint& fingerprint)
{
  const U8 zero8 = 0;
  const U16 zero16 = 0;
  const U32 zero32 = 0;
  if (!stx_io::put_bytes(stream, "STXF", 4, "ERROR: writing file_signature\n")) return false;
  if (!stx_io::put_bytes(stream, "BIN\n", 4, "ERROR: writing file_encoding\n")) return false;
  if (!put(stream, zero8, "ERROR: writing version_major\n")) return false;
  if (!put(stream, zero8, "ERROR: writing version_minor\n")) return false;
  if (!put(stream, zero16, "ERROR: writing version_release\n")) return false;
  if (!put(stream, zero32, "ERROR: writing compression\n")) return false;
  if (!put(stream, num_layers, "ERROR: writing num_layers\n")) return false;
  // The layers are expected right behind this header, so the offset to them is the header's own
  // size.
  if (!put(stream, stx_header_size(header), "ERROR: writing offset_to_layers\n")) return false;
  const bool fingerprinted = fingerprint.known();
  // Without a known fingerprint all four words are written as zero, and the reader then has no
  // unknown reserved word to warn about.
  const I64 reserved[4] = {fingerprinted ? static_cast<I64>(fingerprint.fingerprint) : 0,
                           fingerprinted ? static_cast<I64>(fingerprint.sampled_records) : 0, 0, 0};
  for (int i = 0; i < 4; i++)
    if (!put(stream, reserved[i], "ERROR: writing reverved%d\n", i)) return false;

  const LASheader& h = *header;
  if (!put(stream, h.file_source_ID, "ERROR: writing header->file_source_ID\n")) return false;
  if (!put(stream, h.global_encoding, "ERROR: writing header->global_encoding\n")) return false;
  if (!put(stream, h.project_ID_GUID_data_1, "ERROR: writing header->project_ID_GUID_data_1\n")) return false;
  if (!put(stream, h.project_ID_GUID_data_2, "ERROR: writing header->project_ID_GUID_data_2\n")) return false;
  if (!put(stream, h.project_ID_GUID_data_3, "ERROR: writing header->project_ID_GUID_data_3\n")) return false;
  if (!stx_io::put_bytes(stream, h.project_ID_GUID_data_4, 8, "ERROR: writing header->project_ID_GUID_data_4\n"))
    return false;
  if (!put(stream, h.version_major, "ERROR: writing header->version_major\n")) return false;
  if (!put(stream, h.version_minor, "ERROR: writing header->version_minor\n")) return false;
  if (!stx_io::put_bytes(stream, h.system_identifier, 32, "ERROR: writing header->system_identifier\n")) return false;
  if (!stx_io::put_bytes(stream, h.generating_software, 32, "ERROR: writing header->generating_software\n"))
    return false;
  if (!put(stream, h.file_creation_day, "ERROR: writing header->file_creation_day\n")) return false;
  if (!put(stream, h.file_creation_year, "ERROR: writing header->file_creation_year\n")) return false;
  if (!put(stream, h.header_size, "ERROR: writing header->header_size\n")) return false;
  if (!put(stream, h.number_of_variable_length_records, "ERROR: writing header->number_of_variable_length_records\n"))
    return false;
  // The format byte stands twice in the copy and the reader takes both. Without the second one,
  // every later field would move by one byte.
  if (!put(stream, h.point_data_format, "ERROR: writing header->point_data_format\n")) return false;
  if (!put(stream, h.point_data_format, "ERROR: writing header->point_data_format\n")) return false;
  if (!put(stream, h.point_data_record_length, "ERROR: writing header->point_data_record_length\n")) return false;
  if (!put(stream, h.number_of_point_records, "ERROR: writing header->number_of_point_records\n")) return false;
  for (int i = 0; i < 5; i++)
    if (!put(stream, h.number_of_points_by_return[i], "ERROR: writing header->number_of_points_by_return[%d]\n", i))
      return false;
  // From here twelve reals follow in the order of COPIED_REALS: scale factors, offsets, then the
  // maximum before the minimum for each axis. The reader relies on that order, as it finds the
  // bounds by their position alone.
  if (!put(stream, h.x_scale_factor, "ERROR: writing header->x_scale_factor\n")) return false;
  if (!put(stream, h.y_scale_factor, "ERROR: writing header->y_scale_factor\n")) return false;
  if (!put(stream, h.z_scale_factor, "ERROR: writing header->z_scale_factor\n")) return false;
  if (!put(stream, h.x_offset, "ERROR: writing header->x_offset\n")) return false;
  if (!put(stream, h.y_offset, "ERROR: writing header->y_offset\n")) return false;
  if (!put(stream, h.z_offset, "ERROR: writing header->z_offset\n")) return false;
  if (!put(stream, h.max_x, "ERROR: writing header->max_x\n")) return false;
  if (!put(stream, h.min_x, "ERROR: writing header->min_x\n")) return false;
  if (!put(stream, h.max_y, "ERROR: writing header->max_y\n")) return false;
  if (!put(stream, h.min_y, "ERROR: writing header->min_y\n")) return false;
  if (!put(stream, h.max_z, "ERROR: writing header->max_z\n")) return false;
  if (!put(stream, h.min_z, "ERROR: writing header->min_z\n")) return false;
  // The reader decides by the point file's minor version whether these counts follow, and it has
  // compared that version with the copy's by then.
  if (h.version_minor >= 4)
  {
    if (!put(stream, h.extended_number_of_point_records, "ERROR: writing header->extended_number_of_point_records\n"))
      return false;
    for (int i = 0; i < 15; i++)
      if (!put(stream, h.extended_number_of_points_by_return[i],
               "ERROR: writing header->extended_number_of_points_by_return[%d]\n", i))
        return false;
  }
  return true;
}

namespace {

// prints a fixed-width text field of a file through a terminated copy
template <size_t N>
struct Text
{
  // One byte more than the field holds, because a field filled to its last character has no
  // terminating zero and printing it directly would run on into the bytes behind it.
  char text[N + 1];
  // Copies exactly N bytes, so the source must be at least that long, whatever its contents.
  explicit Text(const void* bytes)
  {
    std::memcpy(text, bytes, N);
    text[N] = '\0';
  }
};

// the real numbers of the copy, in their order
const char* const COPIED_REALS[12] = {"x_scale_factor", "y_scale_factor", "z_scale_factor", "x_offset",
                                      "y_offset",       "z_offset",       "max_x",          "min_x",
                                      "max_y",          "min_y",          "max_z",          "min_z"};
// where the six bounds stand among them
const int FIRST_BOUND = 6;

// What the copy of the LAS header says of the points: an STX file whose copy differs here belongs
// to another point file (or to this one before its points changed), and its layers do not fit.
struct PointsCopy
{
  U8 point_data_format = 0;
  U16 point_data_record_length = 0;
  U32 number_of_point_records = 0;
  // Stays 0 when the point file's header is older than minor version 4, since the copy then ends
  // before this field.
  U64 extended_number_of_point_records = 0;
  // In the order of COPIED_REALS. All twelve are read, but only the six bounds from FIRST_BOUND on
  // are compared; scale factors and offsets are not.
  F64 reals[12] = {};
};

bool detached_from(const PointsCopy& copy, bool extended, const LASheader& las)
{
  if (extended || copy.point_data_format < 6 || copy.point_data_format > 10) return false;
  const DetachedFormat detached = detached_format(copy.point_data_format);
  // Extra bytes stay in the sum on both sides. A copy of format 7 with 40 bytes, 4 of them extra,
  // fits a file of format 3 with 38 bytes, since 38 + 2 is 40; a file with 34 bytes does not fit.
  return las.point_data_format == detached.format &&
         las.point_data_record_length + detached.shrink == copy.point_data_record_length;
}

// Compares layout, number of points and bounds in that order and prints only the first mismatch,
// so a message about the bounds means that layout and count have passed or the count was not
// known.
bool copy_describes_points(const PointsCopy& copy, bool extended, const LASheader& las)
{
  const bool same_layout =
      copy.point_data_format == las.point_data_format && copy.point_data_record_length == las.point_data_record_length;
  if (!same_layout && !detached_from(copy, extended, las))
  {
    if (copy.point_data_format != las.point_data_format)
    {
      print_error("ERROR: mismatch in header point_data_format (STX %d LAS %d)\n", copy.point_data_format,
                  las.point_data_format);
    }
    else
    {
      print_error("ERROR: mismatch in header point_data_record_length (STX %d LAS %d)\n", copy.point_data_record_length,
                  las.point_data_record_length);
    }
    return false;
  }
  // the count of a LAS 1.4 point format that a detached copy held only in the extended fields is
  // not in the short copy
  const U64 count = copy.number_of_point_records ? copy.number_of_point_records : copy.extended_number_of_point_records;
  // A zero is compared only where it can be taken as a real count. A copy of format 6 with a count
  // of 0 and no extended fields says nothing, so the test is skipped; a copy of format 1 with a
  // count of 0 does say that there are no points, and a file with 100 points is refused.
  const bool count_known = count != 0 || extended || copy.point_data_format < 6;
  if (count_known && count != las.get_point_count())
  {
    print_error("ERROR: mismatch in header number_of_point_records (STX %llu LAS %llu)\n",
                static_cast<unsigned long long>(count), static_cast<unsigned long long>(las.get_point_count()));
    return false;
  }
  // The order must be that of COPIED_REALS from FIRST_BOUND on, because one index serves the
  // values and the names in the message. The comparison of bits also tells -0.0 from 0.0, so
  // bounds match only when they are carried over unchanged.
  const F64 bounds[6] = {las.max_x, las.min_x, las.max_y, las.min_y, las.max_z, las.min_z};
  for (int i = 0; i < 6; i++)
  {
    // compared bit for bit, so that a bound that is not a number matches itself
    if (std::memcmp(&copy.reals[FIRST_BOUND + i], &bounds[i], sizeof(F64)) != 0)
    {
      print_error("ERROR: mismatch in header %s (STX %.15g LAS %.15g)\n", COPIED_REALS[FIRST_BOUND + i],
                  copy.reals[FIRST_BOUND + i], bounds[i]);
      return false;
    }
  }
  return true;
}

// The STX file's own fields: signature, encoding, version, compression, layers and the reserved words;
// false after the message of the first that cannot be read or is not known.
bool read_stx_fields(ByteStreamIn* stream, bool appending, STXheader* stx)
{
  // The two spellings appear in messages only and have no effect on what is read.
  const char* reserved_word = appending ? "reverved" : "reserved";
  if (!stx_io::get_bytes(stream, stx->file_signature, 4, "ERROR: reading file signature\n")) return false;
  // The signature is four bytes without a terminating zero, so it is compared by length and turned
  // into a printable string for the message.
  if (std::memcmp(stx->file_signature, "STXF", 4) != 0)
  {
    print_error("ERROR: wrong file signature '%s'\n", printable_bytes(stx->file_signature, 4).c_str());
    return false;
  }
  if (!stx_io::get_bytes(stream, stx->file_encoding, 4, "ERROR: reading file encoding\n")) return false;
  if (std::memcmp(stx->file_encoding, "BIN\n", 4) != 0)
  {
    print_error("ERROR: unknown file encoding '%s'\n", printable_bytes(stx->file_encoding, 4).c_str());
    return false;
  }
  if (!get(stream, stx->version_major, "ERROR: reading STX version major\n")) return false;
  // Only version 0.0 release 0 is accepted, the one write_stx_header writes. With any other number
  // the layout of the fields that follow could not be relied on.
  if (stx->version_major != 0)
  {
    print_error("ERROR: unknown STX version major %d\n", stx->version_major);
    return false;
  }
  if (!get(stream, stx->version_minor, "ERROR: reading STX version minor\n")) return false;
  if (stx->version_minor != 0)
  {
    print_error("ERROR: unknown STX version minor %d\n", stx->version_minor);
    return false;
  }
  if (!get(stream, stx->version_release, "ERROR: reading STX version release\n")) return false;
  if (stx->version_release != 0)
  {
    print_error("ERROR: unknown STX version release %d\n", stx->version_release);
    return false;
  }
  if (!get(stream, stx->compression, "ERROR: reading compression\n")) return false;
  if (stx->compression != 0)
  {
    print_error("ERROR: unknown STX compression %d\n", stx->compression);
    return false;
  }
  if (!get(stream, stx->num_layers, "ERROR: reading num_layers\n")) return false;
  // A file without layers is reported but accepted. end_of_layers accepts it as well, provided the
  // file ends where its layers would start.
  if (stx->num_layers == 0)
    std::fprintf(stderr,
                 appending ? "WARNING: existing STX file has %u layers\n" : "WARNING: STX file with %u layers\n",
                 stx->num_layers);
  if (!get(stream, stx->offset_to_layers, "ERROR: reading offset_to_layers\n")) return false;
  // Only the shorter header size can be tested here, because the LAS version that tells whether
  // the extended counts follow comes later in the stream. An offset beyond the minimum is accepted
  // as it stands.
  if (stx->offset_to_layers < stx_layout::HEADER_SIZE)
  {
    print_error("ERROR: STX file offset to layers of %u smaller than minimum 276\n", stx->offset_to_layers);
    return false;
  }
  for (int i = 0; i < 4; i++)
  {
    char message[64];
    std::snprintf(message, sizeof(message), "ERROR: reading %s%d\n", reserved_word, i);
    if (!get(stream, stx->reserved[i]))
    {
      put_message(message);
      return false;
    }
  }
  // reserved0 and reserved1 are known when they hold a fingerprint of the point file's records
  const int first_unknown = stx->point_fingerprint().known() ? 2 : 0;
  for (int i = first_unknown; i < 4; i++)
  {
    if (stx->reserved[i] != 0)
      std::fprintf(stderr, "WARNING: unknown STX %s%d of %" PRId64 "\n", reserved_word, i, stx->reserved[i]);
  }

  return true;
}

// The copied identity of the point file (source ID, global encoding, project GUID, version and the two
// texts), compared with the point file's header; false after the message of a mismatch that counts.
bool read_point_file_identity(ByteStreamIn* stream, const LASheader& las, bool appending)
{
  U16 u16 = 0;
  U32 u32 = 0;
  U8 u8 = 0;
  if (!get(stream, u16, "ERROR: reading header_file_source_ID\n")) return false;
  if (u16 != las.file_source_ID)
  {
    print_error("ERROR: mismatch in header file_source_ID (STX %d LAS %d)\n", u16, las.file_source_ID);
    return false;
  }
  if (!get(stream, u16, "ERROR: reading header_global_encoding\n")) return false;
  if (u16 != las.global_encoding)
  {
    // Someone who only reads the layers gets a warning and goes on, while adding to the file is
    // refused before a new layer can join the old ones.
    if (appending)
      print_error("ERROR: mismatch in header global_encoding (STX %d LAS %d)\n", u16, las.global_encoding);
    else
      std::fprintf(stderr, "WARNING: mismatch in header global_encoding (STX %d LAS %d)\n", u16, las.global_encoding);
    if (appending) return false;
  }
  if (!get(stream, u32, "ERROR: reading header_project_ID_GUID_data_1\n")) return false;
  if (u32 != las.project_ID_GUID_data_1)
  {
    print_error("ERROR: mismatch in header project_ID_GUID_data_1 (STX %u LAS %u)\n", u32, las.project_ID_GUID_data_1);
    return false;
  }
  if (!get(stream, u16, "ERROR: reading header_project_ID_GUID_data_2\n")) return false;
  if (u16 != las.project_ID_GUID_data_2)
  {
    print_error("ERROR: mismatch in header project_ID_GUID_data_2 (STX %d LAS %d)\n", u16, las.project_ID_GUID_data_2);
    return false;
  }
  if (!get(stream, u16, "ERROR: reading header_project_ID_GUID_data_3\n")) return false;
  if (u16 != las.project_ID_GUID_data_3)
  {
    print_error("ERROR: mismatch in header project_ID_GUID_data_3 (STX %d LAS %d)\n", u16, las.project_ID_GUID_data_3);
    return false;
  }
  U8 guid4[8];
  if (!stx_io::get_bytes(stream, guid4, 8, "ERROR: reading header_project_ID_GUID_data_4\n")) return false;
  if (std::memcmp(guid4, las.project_ID_GUID_data_4, 8) != 0)
  {
    print_error("ERROR: mismatch in header project_ID_GUID_data_4 (STX '%s' LAS '%s')\n",
                printable_bytes(guid4, 8).c_str(), printable_bytes(las.project_ID_GUID_data_4, 8).c_str());
    return false;
  }
  if (!get(stream, u8, "ERROR: reading header_version_major\n")) return false;
  if (u8 != las.version_major)
  {
    print_error("ERROR: mismatch in header version_major (STX %d LAS %d)\n", u8, las.version_major);
    return false;
  }
  if (!get(stream, u8, "ERROR: reading header_version_minor\n")) return false;
  // This equality matters beyond identity: read_stx_header uses the point file's minor version to
  // decide whether the copy holds the extended counts, which is right only when both versions
  // agree.
  if (u8 != las.version_minor)
  {
    print_error("ERROR: mismatch in header version_minor (STX %d LAS %d)\n", u8, las.version_minor);
    return false;
  }
  char text[32];
  if (!stx_io::get_bytes(stream, text, 32, "ERROR: reading header_system_identifier\n")) return false;
  // A different text is only a warning, as it says nothing about the points. All 32 bytes are
  // compared, so a difference behind a terminating zero triggers the warning although both printed
  // texts look the same.
  if (std::memcmp(text, las.system_identifier, 32) != 0)
    std::fprintf(stderr, "WARNING: mismatch in header system_identifier (STX '%.32s' LAS '%.32s')\n",
                 Text<32>(text).text, Text<32>(las.system_identifier).text);
  if (!stx_io::get_bytes(stream, text, 32, "ERROR: reading header_generating_software\n")) return false;
  if (std::memcmp(text, las.generating_software, 32) != 0)
    std::fprintf(stderr, "WARNING: mismatch in header generating_software (STX '%.32s' LAS '%.32s')\n",
                 Text<32>(text).text, Text<32>(las.generating_software).text);

  return true;
}

}  // namespace

// The stream must stand at the start of the STX file. After a false, `stx` holds just the fields
// read up to that point. After a true, the stream stands behind the copy, which need not be where
// the layers start; offset_to_layers tells that. The fingerprint is taken in with the reserved
// words but not compared here.
bool read_stx_header(ByteStreamIn* stream, const LASheader* header, bool appending, STXheader* stx)
{
  if (!read_stx_fields(stream, appending, stx)) return false;
  const LASheader& las = *header;
  if (!read_point_file_identity(stream, las, appending)) return false;
  U16 u16 = 0;
  U32 u32 = 0;
  U8 u8 = 0;
  // the creation date, header size and record count are read and not compared: they change with
  // records and programs that leave the points alone
  if (!get(stream, u16, "ERROR: reading header_file_creation_day\n")) return false;
  if (!get(stream, u16, "ERROR: reading header_file_creation_year\n")) return false;
  if (!get(stream, u16, "ERROR: reading header_header_size\n")) return false;
  if (!get(stream, u32, "ERROR: reading number_of_variable_length_records\n")) return false;
  PointsCopy copy;
  if (!get(stream, copy.point_data_format)) return false;  // the point_data_format byte, twice
  if (!get(stream, u8)) return false;
  if (!get(stream, copy.point_data_record_length, "ERROR: reading header_point_data_record_length\n")) return false;
  if (!get(stream, copy.number_of_point_records, "ERROR: reading header_number_of_point_records\n")) return false;
  // The counts by return are not compared. They are read all the same because the fields behind
  // them are reached by reading on, not by seeking.
  for (int i = 0; i < 5; i++)
    if (!get(stream, u32, "ERROR: reading header_number_of_points_by_return[%d]\n", i)) return false;
  for (int i = 0; i < 12; i++)
  {
    if (!get(stream, copy.reals[i]))
    {
      print_error("ERROR: reading header_%s\n", COPIED_REALS[i]);
      return false;
    }
  }
  // The copy's minor version has already been found equal to this one, so it tells whether the
  // extended counts follow. Reading them from a shorter copy would take the first bytes of the
  // layers for counts.
  stx->extended = (las.version_minor >= 4);
  if (stx->extended)
  {
    U64 u64 = 0;
    if (!get(stream, copy.extended_number_of_point_records, "ERROR: reading header_extended_number_of_point_records\n"))
      return false;
    for (int i = 0; i < 15; i++)
      if (!get(stream, u64, "ERROR: reading header_extended_number_of_points_by_return[%d]\n", i)) return false;
  }
  return copy_describes_points(copy, stx->extended, las);
}

// Complements the header check, which cannot notice changed records as long as layout, count and
// bounds stay the same. The point file is opened again by its name, under the rules the caller
// gives.
bool same_point_records(const STXheader& stx, const char* point_file_name, const ReadAgainRules& rules)
{
  const PointFileFingerprint kept = stx.point_fingerprint();
  // An STX file that keeps no fingerprint passes, as there is nothing to compare with.
  if (!kept.known()) return true;
  PointFileFingerprint found;
  // The file is sampled with the number of records the kept fingerprint was made from, so that the
  // two values can be compared at all.
  if (!fingerprint_point_file_again(point_file_name, kept.sampled_records, rules, &found)) return false;
  // A point file that yields no samples is refused, because a kept fingerprint means that its
  // records could be sampled when the STX file was made.
  if (!found.known())
  {
    print_error("ERROR: cannot sample the point records of '%s'\n", point_file_name ? point_file_name : "");
    return false;
  }
  if (found.fingerprint != kept.fingerprint)
  {
    print_error("ERROR: mismatch in sampled point records (STX %016" PRIx64 " LAS %016" PRIx64 ")\n", kept.fingerprint,
                found.fingerprint);
    return false;
  }
  return true;
}

// Follows the layers by their sizes without reading their contents. A layer begins with its size
// as an I64, counted from that layer's own start, so two layers of 1000 and 500 bytes from byte
// 276 on lead to 1276 and then 1776, which must be the file's size. `start` is where layer `first`
// begins, and `count` is the number of all layers, not of those left to walk. Returns -1 after an
// ERROR line.
I64 end_of_layers(ByteStreamIn* stream, I64 file_size, I64 start, U32 first, U32 count, const char* name)
{
  I64 end = start;
  for (U32 i = first; i < count; i++)
  {
    I64 size = 0;
    // The order counts: seek, read, then judge the size. The lower bound refuses zero and negative
    // sizes, which would keep the walk in place or send it backwards. The upper bound is a
    // subtraction because end + size could overflow for a huge size read from the file.
    if (!stream->seek(end) || !get(stream, size) || size < static_cast<I64>(stx_layout::LAYER_RECORD_SIZE) ||
        size > file_size - end)
    {
      print_error("ERROR: layer %u of %u of '%s' has no valid size\n", i + 1, count, name);
      return -1;
    }
    end += size;
  }
  // Bytes left over behind the last layer are an error too, since a layer appended at the file's
  // end would then not be found by this walk.
  if (end != file_size)
  {
    print_error("ERROR: %u layers of '%s' end at byte %lld of %lld\n", count, name, static_cast<long long>(end),
                static_cast<long long>(file_size));
    return -1;
  }
  return end;
}

// Takes the number of layers from the old file through the lock's descriptor, so the warning
// speaks of the locked file even when its name already leads to another one.
void warn_replacing_stx(const FileLock& lock)
{
  U8 bytes[4];
  // pread leaves the descriptor's position alone. A lock without a file, or a file too short to
  // hold the count, gets the warning without a number.
  if (lock.holds_file() && pread(lock.read_descriptor(), bytes, 4, stx_layout::NUM_LAYERS_OFFSET) == 4)
  {
    // The count is stored with its lowest byte first and put together by hand, which works on any
    // byte order: the bytes 44, 1, 0, 0 give 44 + 256 = 300. The last byte is cast before the
    // shift because a shift by 24 could reach the sign bit of an int.
    const U32 layers = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<U32>(bytes[3]) << 24);
    std::fprintf(stderr, "WARNING: replacing '%s' that holds %u layer%s\n", lock.shown().c_str(), layers,
                 layers == 1 ? "" : "s");
  }
  else
  {
    std::fprintf(stderr, "WARNING: replacing '%s'\n", lock.shown().c_str());
  }
}
