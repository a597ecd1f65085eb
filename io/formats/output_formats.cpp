/*
 * Maps the format codes 3 to 6 to functions that create a writer and open it on a file name or a
 * stream. A caller looks up the row with output_format and calls its open function. Until opening
 * has succeeded, a unique_ptr holds the writer, so a failed open destroys it; after that the
 * caller owns the raw pointer.
 */
#include "io/formats/output_formats.hpp"

#include <memory>

#include "io/formats/LASwriterBIN.hpp"
#include "io/formats/LASwriterQFIT.hpp"
#include "io/formats/LASwriterTXT.hpp"
#include "io/formats/LASwriterWRL.hpp"

namespace {

LASwriter* open_txt(const char* file_name, FILE* stream, const LASheader* header, const SideOutputSettings& settings)
{
  std::unique_ptr<LASwriterTXT> writer(new LASwriterTXT());
  // with both asked for, PTS wins
  if (settings.pts)
    writer->set_pts(true);
  else if (settings.ptx)
    writer->set_ptx(true);
  // A non-null name takes precedence and the stream is then ignored; even an empty name counts as
  // one.
  const bool opened = file_name ? writer->open(file_name, header, settings.parse_string, settings.separator)
                                : writer->open(stream, header, settings.parse_string, settings.separator);
  if (!opened) return nullptr;
  // A scale of 1.0 counts as not asked for, so the writer keeps the scale it has.
  if (settings.scale_rgb != 1.0f) writer->set_scale_rgb(settings.scale_rgb);
  return writer.release();
}

LASwriter* open_wrl(const char* file_name, FILE* stream, const LASheader* header, const SideOutputSettings& settings)
{
  std::unique_ptr<LASwriterWRL> writer(new LASwriterWRL());
  const bool opened = file_name ? writer->open(file_name, header, settings.parse_string)
                                : writer->open(stream, header, settings.parse_string);
  return opened ? writer.release() : nullptr;
}

LASwriter* open_bin(const char* file_name, FILE* stream, const LASheader* header, const SideOutputSettings&)
{
  // 16-byte records with time ("ts8") and a 256 KiB buffer
  std::unique_ptr<LASwriterBIN> writer(new LASwriterBIN());
  // The buffer size goes along only with a named file; for a stream handed in, none is passed.
  const bool opened = file_name ? writer->open(file_name, header, "ts8", 262144) : writer->open(stream, header, "ts8");
  return opened ? writer.release() : nullptr;
}

LASwriter* open_qfit(const char* file_name, FILE* stream, const LASheader* header, const SideOutputSettings&)
{
  // the records the attributes need (48 bytes with a pulse width, else 40) and a 64 KiB buffer
  std::unique_ptr<LASwriterQFIT> writer(new LASwriterQFIT());
  const bool opened = file_name ? writer->open(file_name, header, 0, 65536) : writer->open(stream, header, 0);
  return opened ? writer.release() : nullptr;
}

const OutputFormat formats[] = {
    {3, "laswriterbin", open_bin},
    {4, "laswriterqfit", open_qfit},
    {5, "laswriterwrl", open_wrl},
    {6, "laswritertxt", open_txt},
};

}  // namespace

const OutputFormat* output_format(U32 code)
{
  // The row returned lies in the static table, so it stays valid and must not be freed. Code 6
  // gives the text row, code 2 gives null.
  for (const OutputFormat& format : formats)
  {
    if (format.code == code) return &format;
  }
  return nullptr;
}
