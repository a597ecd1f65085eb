/*
 * Default bodies of the writer interface, covering inventory counting and the unkept close.
 */
#include "io/LASwriter.hpp"

bool LASwriter::update_inventory(const LASpoint* point) { return inventory.add(point); }

bool LASwriter::write_counted_point(const LASpoint* point)
{
  if (!write_point_default(point)) return false;
  inventory.add(point);
  return true;
}

I64 LASwriter::close_unkept()
{
  closing_unkept = true;
  const I64 bytes = close(false);
  // Cleared so that a later ordinary close can warn.
  closing_unkept = false;
  return bytes;
}

LASwriter::~LASwriter() = default;
