/*
 * Reads overlay shapefiles into line strips and keeps the outcome per name, failures included, so
 * a redraw costs one stat call until the file's size or modification time changes.
 */
#include "gui/overlay_cache.hpp"

#include "gui/LASoverlaySHP.hpp"
#include "pointlib/error_line.hpp"

#include <sys/stat.h>

#include <cstdio>

const std::vector<OverlayCache::Strip>* OverlayCache::get(const std::string& name)
{
  if (name.find(".shp") == std::string::npos && name.find(".SHP") == std::string::npos) return nullptr;
  struct stat status;
  const bool exists = stat(name.c_str(), &status) == 0;
  // A missing file is stored as size -1 and time 0, so its error is not printed again until the
  // file appears.
  const I64 size = exists ? static_cast<I64>(status.st_size) : -1;
  const I64 modified = exists ? static_cast<I64>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec : 0;
  auto found = entries.find(name);
  if (found != entries.end() && found->second.size == size && found->second.modified == modified)
    return found->second.readable ? &found->second.strips : nullptr;

  Entry entry;
  entry.size = size;
  entry.modified = modified;
  LASoverlaySHP overlay;
  if (!exists || !overlay.open(name.c_str()))
  {
    print_error("ERROR: cannot open '%s'\n", name.c_str());
  }
  else
  {
    entry.readable = true;
    while (overlay.read_point())
    {
      // The empty test gives back() a strip even when the first point is not flagged.
      if (overlay.first_of_part || entry.strips.empty()) entry.strips.emplace_back();
      entry.strips.back().push_back(overlay.x);
      entry.strips.back().push_back(overlay.y);
    }
  }
  // The returned pointer leads into the map, and a later reread replaces the strips behind it.
  Entry& stored = entries[name] = std::move(entry);
  return stored.readable ? &stored.strips : nullptr;
}
