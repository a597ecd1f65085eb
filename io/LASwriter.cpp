#include "io/LASwriter.hpp"

bool LASwriter::update_inventory(const LASpoint* point) { return inventory.add(point); }

LASwriter::~LASwriter() = default;
