#ifndef TOOLS_SPECKTRIM_LASWRITERSKIPDELETED_HPP
#define TOOLS_SPECKTRIM_LASWRITERSKIPDELETED_HPP

#include "io/LASwriter.hpp"
#include "pointlib/types.hpp"

// A writer in front of another writer that leaves out the points whose deleted flag is set, and keeps
// an inventory of the points it lets through, so that the output header counts and bounds the points
// actually written: those given to update_inventory that are not deleted, or after
// count_points_written those the inner writer counts as it writes them, taken over by
// complete_inventory. Every call is refused (false) while it has no inner writer.
class LASwriterSkipDeleted : public LASwriter
{
public:
  LASwriterSkipDeleted() = default;
  ~LASwriterSkipDeleted() override;

  // the writer that gets the kept points (owned from now on); false for null
  bool set_inner_writer(LASwriter* writer);

  // false for a deleted point, else the inner writer's answer
  bool write_point_default(const LASpoint* point) override;
  // counts the point unless it is deleted
  bool update_inventory(const LASpoint* point) override;
  // the inner writer counts the points it writes, which are the points kept
  void count_points_written() override;
  // takes the inner writer's inventory over once it counts every point written
  void complete_inventory() override;
  bool chunk() override;
  // with from_inventory the inner writer first takes this writer's inventory over
  bool update_header(const LASheader* header, bool from_inventory = false, bool rewrite_extra_bytes = false) override;
  // closes the inner writer and takes over its point count
  I64 close(bool patch_point_count = true) override;
  I64 close_unkept() override;
  bool has_error() const override { return inner && inner->has_error(); }

private:
  LASwriter* inner = nullptr;
  bool counted_by_inner = false;  // count_points_written was called
};

#endif
