#include "io/LASwriter.hpp"

bool LASwriter::update_inventory(const LASpoint* point) { return inventory.add(point); }

I64 LASwriter::close_unkept()
{
  closing_unkept = true;
  const I64 bytes = close(false);
  closing_unkept = false;
  return bytes;
}

LASwriter::~LASwriter() = default;
