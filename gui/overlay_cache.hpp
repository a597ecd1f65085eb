#ifndef GUI_OVERLAY_CACHE_HPP
#define GUI_OVERLAY_CACHE_HPP

// The overlay shapefiles as the view draws them: each named file is read once into its line
// strips and read again only when its size or modification time changes. A file that cannot be
// read is reported once (until it changes), not at every redraw.

#include "pointlib/types.hpp"

#include <map>
#include <string>
#include <vector>

class OverlayCache
{
public:
  // one part of a shape: x, y pairs in world coordinates
  typedef std::vector<F64> Strip;

  // the strips of the named overlay; null for a name without ".shp" or ".SHP" (drawn silently as
  // nothing) and for a file that cannot be read (reported the first time)
  const std::vector<Strip>* get(const std::string& name);

private:
  struct Entry
  {
    I64 size = -1;
    I64 modified = 0;
    bool readable = false;
    std::vector<Strip> strips;
  };
  std::map<std::string, Entry> entries;
};

#endif
