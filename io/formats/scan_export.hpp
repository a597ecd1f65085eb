#ifndef POINTLIB_FORMATS_SCAN_EXPORT_HPP
#define POINTLIB_FORMATS_SCAN_EXPORT_HPP

#include <cstring>

// The scanner exports whose first lines the text reader and writer know: PTS (a count line) and PTX (the
// ten lines of a scan's grid and pose).
enum class ScanExport
{
  NONE,
  PTS,
  PTX
};

// The export a name chooses: its extension in lower or upper case, anywhere in the name as the format
// tables take extensions (a gzip of "a.ptx" is "a.ptx.gz"). The text reader reads a name so and the
// write opener writes it so, so that an output is read back as what it was written as.
inline ScanExport scan_export_named(const char* file_name)
{
  if (file_name == nullptr) return ScanExport::NONE;
  if (std::strstr(file_name, ".pts") || std::strstr(file_name, ".PTS")) return ScanExport::PTS;
  if (std::strstr(file_name, ".ptx") || std::strstr(file_name, ".PTX")) return ScanExport::PTX;
  return ScanExport::NONE;
}

#endif
