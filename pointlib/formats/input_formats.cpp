/*
 * Picks a reader for a side input by its file name or numeric code and hides the reader classes
 * behind one table of function pointers. A caller finds a row, lets the row's create function
 * build a reader from the optional scale factors and offsets, then passes that reader to the same
 * row's open or reopen function. Those functions downcast without a check, so a reader must never
 * be handed to another row's functions. The two LAS rows carry no functions at all, so their
 * pointers have to be tested before a call. The table is constant, and the lookups hand out
 * references and pointers into it.
 */
#include "pointlib/formats/input_formats.hpp"

#include <cstring>

#include "pointlib/formats/LASreaderASC.hpp"
#include "pointlib/formats/LASreaderBIL.hpp"
#include "pointlib/formats/LASreaderBIN.hpp"
#include "pointlib/formats/LASreaderDTM.hpp"
#include "pointlib/formats/LASreaderQFIT.hpp"
#include "pointlib/formats/LASreaderSHP.hpp"
#include "pointlib/formats/LASreaderTXT.hpp"

namespace {

// --- text

LASreader* create_txt(const F64* scale_factor, const F64* offset, const SideInputSettings& settings)
{
  LASreaderTXT* reader = new LASreaderTXT();
  // PTS wins when both flags are set. The preset has to come before the setters below, which then
  // override single values of it.
  if (settings.ipts)
    reader->set_pts(true);
  else if (settings.iptx)
    reader->set_ptx(true);
  // the PTS and PTX presets stay unless an option changes them
  if (settings.translate_intensity != 0.0f) reader->set_translate_intensity(settings.translate_intensity);
  // For scales the value that means "not given" is 1, for translations it is 0; such a value never
  // reaches the reader.
  if (settings.scale_intensity != 1.0f) reader->set_scale_intensity(settings.scale_intensity);
  if (settings.translate_scan_angle != 0.0f) reader->set_translate_scan_angle(settings.translate_scan_angle);
  if (settings.scale_scan_angle != 1.0f) reader->set_scale_scan_angle(settings.scale_scan_angle);
  // Unlike the other create functions, this one passes both pointers on even when they are null,
  // instead of choosing a class by them.
  reader->set_scale_factor(scale_factor);
  reader->set_offset(offset);
  for (const TextAttribute& a : settings.attributes)
  {
    // A missing name or description becomes a null pointer, not an empty text. The attributes are
    // added in the order of the settings.
    reader->add_attribute(a.data_type, a.name ? a.name->c_str() : nullptr,
                          a.description ? a.description->c_str() : nullptr, a.scale, a.offset, a.pre_scale,
                          a.pre_offset, a.no_data);
  }
  return reader;
}

const char* parse_string_of(const SideInputSettings& settings)
{
  // The pointer belongs to the string in the settings, so it is valid only while that string lives
  // unchanged.
  return settings.parse_string ? settings.parse_string->c_str() : nullptr;
}

bool open_txt(LASreader* reader, const char* file_name, const SideInputSettings& settings)
{
  return static_cast<LASreaderTXT*>(reader)->open(file_name, settings.point_type, parse_string_of(settings),
                                                  settings.skip_lines, settings.populate_header);
}

bool open_txt_stream(LASreader* reader, FILE* stream, const SideInputSettings& settings)
{
  // A stream has no file name, hence the null, and populating the header is off here whatever the
  // settings say.
  return static_cast<LASreaderTXT*>(reader)->open(stream, nullptr, settings.point_type, parse_string_of(settings),
                                                  settings.skip_lines, false);
}

bool reopen_txt(LASreader* reader, const char* file_name)
{
  // Only the name is passed again; the parse string, point type and skipped lines are not.
  return static_cast<LASreaderTXT*>(reader)->reopen(file_name);
}

// --- ESRI ASCII grid

LASreader* create_asc(const F64* s, const F64* o, const SideInputSettings&)
{
  // The test for both must come first: with scale factors and offsets given, the next line alone
  // would match and drop the offsets. Each non-null array must hold three values, in the order x,
  // y, z. The caller receives the new reader as a raw pointer.
  if (s && o) return new LASreaderASCrescalereoffset(s[0], s[1], s[2], o[0], o[1], o[2]);
  if (s) return new LASreaderASCrescale(s[0], s[1], s[2]);
  if (o) return new LASreaderASCreoffset(o[0], o[1], o[2]);
  return new LASreaderASC();
}

bool open_asc(LASreader* reader, const char* file_name, const SideInputSettings& settings)
{
  // The decimal comma setting takes effect here, at opening, and not when the reader is created.
  return static_cast<LASreaderASC*>(reader)->open(file_name, settings.comma_not_point);
}

bool reopen_asc(LASreader* reader, const char* file_name)
{
  return static_cast<LASreaderASC*>(reader)->reopen(file_name);
}

// --- BIN point records

LASreader* create_bin(const F64* s, const F64* o, const SideInputSettings&)
{
  if (s && o) return new LASreaderBINrescalereoffset(s[0], s[1], s[2], o[0], o[1], o[2]);
  if (s) return new LASreaderBINrescale(s[0], s[1], s[2]);
  if (o) return new LASreaderBINreoffset(o[0], o[1], o[2]);
  return new LASreaderBIN();
}

bool open_bin(LASreader* reader, const char* file_name, const SideInputSettings&)
{
  // The cast fits whichever variant create_bin chose only as long as the variants derive from
  // LASreaderBIN.
  return static_cast<LASreaderBIN*>(reader)->open(file_name);
}

// reopening a BIN file opens it again (its variant's scale factors and offsets included)
bool reopen_bin(LASreader* reader, const char* file_name)
{
  return static_cast<LASreaderBIN*>(reader)->open(file_name);
}

// --- QFIT records

LASreader* create_qfit(const F64* s, const F64* o, const SideInputSettings&)
{
  if (s && o) return new LASreaderQFITrescalereoffset(s[0], s[1], s[2], o[0], o[1], o[2]);
  // Reached only with null offsets, so the reader gets scale factors alone.
  if (s) return new LASreaderQFITrescale(s[0], s[1], s[2]);
  if (o) return new LASreaderQFITreoffset(o[0], o[1], o[2]);
  return new LASreaderQFIT();
}

bool open_qfit(LASreader* reader, const char* file_name, const SideInputSettings&)
{
  return static_cast<LASreaderQFIT*>(reader)->open(file_name);
}

bool reopen_qfit(LASreader* reader, const char* file_name)
{
  return static_cast<LASreaderQFIT*>(reader)->reopen(file_name);
}

// --- DTM rasters

LASreader* create_dtm(const F64* s, const F64* o, const SideInputSettings&)
{
  if (s && o) return new LASreaderDTMrescalereoffset(s[0], s[1], s[2], o[0], o[1], o[2]);
  if (s) return new LASreaderDTMrescale(s[0], s[1], s[2]);
  if (o) return new LASreaderDTMreoffset(o[0], o[1], o[2]);
  return new LASreaderDTM();
}

bool open_dtm(LASreader* reader, const char* file_name, const SideInputSettings&)
{
  return static_cast<LASreaderDTM*>(reader)->open(file_name);
}

bool reopen_dtm(LASreader* reader, const char* file_name)
{
  return static_cast<LASreaderDTM*>(reader)->reopen(file_name);
}

// --- BIL rasters

LASreader* create_bil(const F64* s, const F64* o, const SideInputSettings&)
{
  if (s && o) return new LASreaderBILrescalereoffset(s[0], s[1], s[2], o[0], o[1], o[2]);
  if (s) return new LASreaderBILrescale(s[0], s[1], s[2]);
  if (o) return new LASreaderBILreoffset(o[0], o[1], o[2]);
  return new LASreaderBIL();
}

// The settings parameter is unused but keeps the signature that the table's open column shares.
bool open_bil(LASreader* reader, const char* file_name, const SideInputSettings&)
{
  return static_cast<LASreaderBIL*>(reader)->open(file_name);
}

bool reopen_bil(LASreader* reader, const char* file_name)
{
  return static_cast<LASreaderBIL*>(reader)->reopen(file_name);
}

// --- shapefile points

LASreader* create_shp(const F64* s, const F64* o, const SideInputSettings&)
{
  if (s && o) return new LASreaderSHPrescalereoffset(s[0], s[1], s[2], o[0], o[1], o[2]);
  if (s) return new LASreaderSHPrescale(s[0], s[1], s[2]);
  if (o) return new LASreaderSHPreoffset(o[0], o[1], o[2]);
  return new LASreaderSHP();
}

bool open_shp(LASreader* reader, const char* file_name, const SideInputSettings&)
{
  return static_cast<LASreaderSHP*>(reader)->open(file_name);
}

bool reopen_shp(LASreader* reader, const char* file_name)
{
  return static_cast<LASreaderSHP*>(reader)->reopen(file_name);
}

// in the order the names are tested; the last row takes every other name
const InputFormat formats[] = {
    {1, "LAS", "lasreaderlas", ".las", ".LAS", true, nullptr, nullptr, nullptr, nullptr},
    {2, "LAS", "lasreaderlas", ".pcz", ".PCZ", true, nullptr, nullptr, nullptr, nullptr},
    {3, "BIN", "lasreaderbin", ".bin", ".BIN", true, create_bin, open_bin, reopen_bin, nullptr},
    {7, "SHP", "lasreadershp", ".shp", ".SHP", false, create_shp, open_shp, reopen_shp, nullptr},
    {4, "QFIT", "lasreaderqfit", ".qi", ".QI", true, create_qfit, open_qfit, reopen_qfit, nullptr},
    {8, "ASC", "lasreaderasc", ".asc", ".ASC", false, create_asc, open_asc, reopen_asc, nullptr},
    {9, "BIL", "lasreaderbil", ".bil", ".BIL", true, create_bil, open_bil, reopen_bil, nullptr},
    {11, "DTM", "lasreaderdtm", ".dtm", ".DTM", true, create_dtm, open_dtm, reopen_dtm, nullptr},
    {6, "TXT", "lasreadertxt", nullptr, nullptr, false, create_txt, open_txt, reopen_txt, open_txt_stream},
};

}  // namespace

// Never fails: a null name, or one that matches no extension, gives the last row, which is also
// the only one that can open a stream.
const InputFormat& input_format_of(const char* file_name)
{
  const size_t count = sizeof(formats) / sizeof(formats[0]);
  if (file_name)
  {
    // Stops before the last row, whose extensions are null and must not reach strstr.
    for (size_t i = 0; i + 1 < count; i++)
    {
      // The extension may stand anywhere in the name, and the earlier row wins: "scan.bin.asc"
      // gives the BIN row. Only all-lower and all-upper spellings match, so "scan.Asc" falls
      // through to TXT.
      if (std::strstr(file_name, formats[i].lower) || std::strstr(file_name, formats[i].upper)) return formats[i];
    }
  }
  return formats[count - 1];
}

const InputFormat* input_format(U32 code)
{
  // Codes are not positions in the table (SHP has code 7 but is the fourth row), so the rows are
  // searched.
  for (const InputFormat& format : formats)
  {
    if (format.code == code) return &format;
  }
  // Codes without a row, such as 5 or 10, end here, so callers have to test for null.
  return nullptr;
}
