#include "io/formats/input_formats.hpp"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/formats/LASreaderASC.hpp"
#include "io/formats/LASreaderBIL.hpp"
#include "io/formats/LASreaderBIN.hpp"
#include "io/formats/LASreaderDTM.hpp"
#include "io/formats/LASreaderQFIT.hpp"
#include "io/formats/LASreaderSHP.hpp"
#include "io/formats/LASreaderTXT.hpp"
#include "io/formats/scan_export.hpp"
#include "io/input_warnings.hpp"
#include "pointlib/error_line.hpp"

namespace {

// The reader of a side format for the requested scale factors and offsets (each three values or
// null): the plain reader, or its rescale, reoffset or rescalereoffset form.
template <template <class> class Form, class Reader>
LASreader* create_side_reader(const F64* s, const F64* o, const SideInputSettings&)
{
  if (s && o) return new LASreaderRescaleReoffset<Form<Reader>>(s[0], s[1], s[2], o[0], o[1], o[2]);
  if (s) return new LASreaderRescale<Form<Reader>>(s[0], s[1], s[2]);
  if (o) return new LASreaderReoffset<Form<Reader>>(o[0], o[1], o[2]);
  return new Reader();
}

// Opens a reader whose format takes nothing but the name.
template <class Reader>
bool open_by_name(LASreader* reader, const char* file_name, const SideInputSettings&)
{
  return static_cast<Reader*>(reader)->open(file_name);
}

// The same file at its first point again.
template <class Reader>
bool reopen_side_reader(LASreader* reader, const char* file_name)
{
  return static_cast<Reader*>(reader)->reopen(file_name);
}

// reopening a BIN file opens it again (its form's scale factors and offsets included)
bool reopen_bin(LASreader* reader, const char* file_name)
{
  return static_cast<LASreaderBIN*>(reader)->open(file_name);
}

// --- text

LASreader* create_txt(const F64* scale_factor, const F64* offset, const SideInputSettings& settings)
{
  LASreaderTXT* reader = new LASreaderTXT();
  reader->set_scale_factor(scale_factor);
  reader->set_offset(offset);
  for (const TextAttribute& a : settings.attributes) reader->add_attribute(a);
  return reader;
}

// PTS or PTX by the options, else by the name; then the value mappings the options change. The PTS
// and PTX presets stay unless an option changes them.
void set_text_kind(LASreaderTXT* reader, const char* file_name, const SideInputSettings& settings)
{
  if (settings.ipts)
    reader->set_pts(true);
  else if (settings.iptx)
    reader->set_ptx(true);
  else if (scan_export_named(file_name) == ScanExport::PTS)
    reader->set_pts(true);
  else if (scan_export_named(file_name) == ScanExport::PTX)
    reader->set_ptx(true);
  if (settings.translate_intensity != 0.0f) reader->set_translate_intensity(settings.translate_intensity);
  if (settings.scale_intensity != 1.0f) reader->set_scale_intensity(settings.scale_intensity);
  if (settings.translate_scan_angle != 0.0f) reader->set_translate_scan_angle(settings.translate_scan_angle);
  if (settings.scale_scan_angle != 1.0f) reader->set_scale_scan_angle(settings.scale_scan_angle);
}

const char* parse_string_of(const SideInputSettings& settings)
{
  return settings.parse_string ? settings.parse_string->c_str() : nullptr;
}

// Whether the name is one the suite writes VRML under (".wrl", ".WRL"), which it does not read back: read
// as text, every colour line of the file would be taken for a point.
bool named_as_vrml(const char* file_name)
{
  const char* dot = file_name ? std::strrchr(file_name, '.') : nullptr;
  return dot && !std::strchr(dot, '/') && (std::strcmp(dot, ".wrl") == 0 || std::strcmp(dot, ".WRL") == 0);
}

bool open_txt(LASreader* reader, const char* file_name, const SideInputSettings& settings)
{
  if (named_as_vrml(file_name))
  {
    print_error("ERROR: '%s' is VRML, which the suite writes but does not read\n", file_name);
    return false;
  }
  warn_if_read_as_text(file_name);
  LASreaderTXT* text = static_cast<LASreaderTXT*>(reader);
  set_text_kind(text, file_name, settings);
  return text->open(file_name, settings.point_type, parse_string_of(settings), settings.skip_lines,
                    settings.populate_header);
}

bool open_txt_stream(LASreader* reader, FILE* stream, const SideInputSettings& settings)
{
  LASreaderTXT* text = static_cast<LASreaderTXT*>(reader);
  set_text_kind(text, nullptr, settings);
  return text->open(stream, nullptr, settings.point_type, parse_string_of(settings), settings.skip_lines, false);
}

// --- ESRI ASCII grid

bool open_asc(LASreader* reader, const char* file_name, const SideInputSettings& settings)
{
  return static_cast<LASreaderASC*>(reader)->open(file_name, settings.comma_not_point);
}

// in the order the names are tested; the last row takes every other name
const InputFormat formats[] = {
    {1, "LAS", "lasreaderlas", ".las", ".LAS", true, nullptr, nullptr, nullptr, nullptr},
    {2, "LAS", "lasreaderlas", ".pcz", ".PCZ", true, nullptr, nullptr, nullptr, nullptr},
    {3, "BIN", "lasreaderbin", ".bin", ".BIN", true, create_side_reader<RequantizedReader, LASreaderBIN>,
     open_by_name<LASreaderBIN>, reopen_bin, nullptr},
    {7, "SHP", "lasreadershp", ".shp", ".SHP", false, create_side_reader<RequantizedReader, LASreaderSHP>,
     open_by_name<LASreaderSHP>, reopen_side_reader<LASreaderSHP>, nullptr},
    {4, "QFIT", "lasreaderqfit", ".qi", ".QI", true, create_side_reader<RequantizedReader, LASreaderQFIT>,
     open_by_name<LASreaderQFIT>, reopen_side_reader<LASreaderQFIT>, nullptr},
    {8, "ASC", "lasreaderasc", ".asc", ".ASC", false, create_side_reader<RequestedGridReader, LASreaderASC>, open_asc,
     reopen_side_reader<LASreaderASC>, nullptr},
    {9, "BIL", "lasreaderbil", ".bil", ".BIL", true, create_side_reader<RequestedGridReader, LASreaderBIL>,
     open_by_name<LASreaderBIL>, reopen_side_reader<LASreaderBIL>, nullptr},
    {11, "DTM", "lasreaderdtm", ".dtm", ".DTM", true, create_side_reader<RequestedGridReader, LASreaderDTM>,
     open_by_name<LASreaderDTM>, reopen_side_reader<LASreaderDTM>, nullptr},
    {6, "TXT", "lasreadertxt", nullptr, nullptr, false, create_txt, open_txt, reopen_side_reader<LASreaderTXT>,
     open_txt_stream},
};

}  // namespace

const InputFormat& input_format_of(const char* file_name)
{
  const size_t count = sizeof(formats) / sizeof(formats[0]);
  if (file_name)
  {
    for (size_t i = 0; i + 1 < count; i++)
    {
      if (std::strstr(file_name, formats[i].lower) || std::strstr(file_name, formats[i].upper)) return formats[i];
    }
  }
  return formats[count - 1];
}

bool name_reads_back(const char* file_name, U32 written)
{
  const U32 read = input_format_of(file_name).code;
  if (written == 5) return true;
  if (written <= 2) return read <= 2 || read == 6;
  return read == written;
}

namespace {

// The extension of a name that chooses its reader (or, for the scan exports, the header lines of the
// text) in lower or upper case, spelt otherwise ("T.Las"): its row's two spellings, else false.
bool spelt_otherwise(const char* file_name, const char** lower, const char** upper)
{
  const char* dot = file_name ? std::strrchr(file_name, '.') : nullptr;
  if (dot == nullptr || std::strchr(dot, '/')) return false;
  *lower = nullptr;
  auto check = [&](const char* in_lower, const char* in_upper) {
    if (*lower || in_lower == nullptr || strcasecmp(dot, in_lower) != 0) return;
    if (std::strcmp(dot, in_lower) == 0 || std::strcmp(dot, in_upper) == 0) return;
    *lower = in_lower;
    *upper = in_upper;
  };
  for (const InputFormat& format : formats) check(format.lower, format.upper);
  check(".pts", ".PTS");
  check(".ptx", ".PTX");
  return *lower != nullptr;
}

// the first bytes of every LAS file, compressed (pcz) or not
const char LAS_FILE_SIGNATURE[4] = {'L', 'A', 'S', 'F'};

// Whether the named regular file starts with the LAS file signature. Other files (pipes, devices) are
// not looked into: their first bytes would be gone for the reader.
bool starts_with_las_signature(const char* file_name)
{
  struct stat status;
  if (stat(file_name, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  FILE* file = std::fopen(file_name, "rb");
  if (file == nullptr) return false;
  char head[sizeof(LAS_FILE_SIGNATURE)];
  const bool las = std::fread(head, 1, sizeof(head), file) == sizeof(head) &&
                   std::memcmp(head, LAS_FILE_SIGNATURE, sizeof(head)) == 0;
  std::fclose(file);
  return las;
}

}  // namespace

const InputFormat& input_format_of_file(const char* file_name)
{
  const InputFormat& by_name = input_format_of(file_name);
  if (by_name.lower != nullptr || file_name == nullptr || !starts_with_las_signature(file_name)) return by_name;
  // a LAS or pcz file under a name that says otherwise ("G.Las", from a system that spells extensions so):
  // the LAS reader tells the two apart by the header
  const char* lower = nullptr;
  const char* upper = nullptr;
  if (!spelt_otherwise(file_name, &lower, &upper))
  {
    lower = ".las";
    upper = ".LAS";
  }
  if (first_warning_for_input(file_name, "read as LAS"))
  {
    std::fprintf(
        stderr, "WARNING: the extension of '%s' is neither '%s' nor '%s'. it starts with \"LASF\" and is read as LAS\n",
        file_name, lower, upper);
  }
  return formats[0];
}

void warn_if_read_as_text(const char* file_name)
{
  const char* lower = nullptr;
  const char* upper = nullptr;
  if (!spelt_otherwise(file_name, &lower, &upper) || !first_warning_for_input(file_name, "read as text")) return;
  std::fprintf(stderr, "WARNING: the extension of '%s' is neither '%s' nor '%s'. it is read as ASCII text\n", file_name,
               lower, upper);
}

bool same_kind(const InputFormat& first, const char* file_name)
{
  const InputFormat& format = input_format_of_file(file_name);
  if (std::strcmp(first.kind, format.kind) == 0) return true;
  print_error("ERROR: cannot mix %s with %s. skipping '%s' ...\n", first.kind, format.kind, file_name);
  return false;
}

const InputFormat* input_format(U32 code)
{
  for (const InputFormat& format : formats)
  {
    if (format.code == code) return &format;
  }
  return nullptr;
}

bool check_file_name(const char* file_name)
{
  if (file_name == nullptr)
  {
    print_error("ERROR: file name pointer is NULL\n");
    return false;
  }
  // the file is looked at, not opened: a named pipe would wait for its writer
  struct stat status;
  int cause = 0;
  if (stat(file_name, &status) != 0 || faccessat(AT_FDCWD, file_name, R_OK, AT_EACCESS) != 0)
    cause = errno;
  else if (S_ISDIR(status.st_mode))
    cause = EISDIR;
  if (cause == 0) return true;
  print_error("ERROR: file '%s' cannot be opened: %s\n", file_name, std::strerror(cause));
  return false;
}
