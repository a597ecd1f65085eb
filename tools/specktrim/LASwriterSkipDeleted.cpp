/*
 * Points pass the deleted test here before they reach the owned inner writer. The header's figures
 * come from the inventory filled by update_inventory or, after count_points_written, from the
 * inner writer's. So set_inner_writer comes first, and count_points_written before update_header.
 */
#include "tools/specktrim/LASwriterSkipDeleted.hpp"

#include "pointlib/LASpoint.hpp"

LASwriterSkipDeleted::~LASwriterSkipDeleted() { delete inner; }

bool LASwriterSkipDeleted::set_inner_writer(LASwriter* writer)
{
  if (!writer) return false;
  delete inner;
  inner = writer;
  return true;
}

bool LASwriterSkipDeleted::write_point_default(const LASpoint* point)
{
  if (!inner || point->deleted_flag) return false;
  // Of 10 points with 3 deleted, this reaches 7.
  points_written++;
  return inner->write_point(point);
}

bool LASwriterSkipDeleted::update_inventory(const LASpoint* point)
{
  if (point->deleted_flag) return false;
  return inventory.add(point);
}

void LASwriterSkipDeleted::count_points_written()
{
  if (inner) inner->count_points_written();
  counted_by_inner = true;
}

void LASwriterSkipDeleted::complete_inventory()
{
  if (!inner || !counted_by_inner) return;
  inner->complete_inventory();
  inventory = inner->inventory;
}

bool LASwriterSkipDeleted::chunk() { return inner ? inner->chunk() : false; }

bool LASwriterSkipDeleted::update_header(const LASheader* header, bool from_inventory, bool rewrite_extra_bytes)
{
  if (!inner) return false;
  if (from_inventory)
  {
    // Unless count_points_written was called, this leaves the inventory gathered here untouched,
    // and the assignment below hands it to the inner writer.
    complete_inventory();
    inner->inventory = inventory;
  }
  return inner->update_header(header, from_inventory, rewrite_extra_bytes);
}

I64 LASwriterSkipDeleted::close(bool patch_point_count)
{
  // Without an inner writer, point_total and points_written keep their values.
  if (!inner) return 0;
  const I64 bytes = inner->close(patch_point_count);
  point_total = inner->point_total;
  points_written = 0;
  return bytes;
}

I64 LASwriterSkipDeleted::close_unkept()
{
  if (!inner) return 0;
  const I64 bytes = inner->close_unkept();
  point_total = inner->point_total;
  points_written = 0;
  return bytes;
}
