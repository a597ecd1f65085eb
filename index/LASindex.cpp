#include "index/LASindex.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "index/LASinterval.hpp"
#include "index/LASquadtree.hpp"
#include "pointlib/ByteStreamInFile.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/printable_bytes.hpp"
#include "pointlib/read_field.hpp"

// the signature at the start of an index container
static const char INDEX_SIGNATURE[4] = {'L', 'A', 'S', 'X'};
// the merge threshold of a used index: stretches at most this many points apart are read as one
static const U32 INDEX_GAP_LIMIT = 1000;

LASindex::LASindex() = default;

LASindex::~LASindex() = default;

std::string LASindex::get_index_file_name(const char* file_name)
{
  std::string name(file_name ? file_name : "");
  if (name.find(".las") != std::string::npos || name.find(".pcz") != std::string::npos)
  {
    name.back() = 'x';
  }
  else if (name.find(".LAS") != std::string::npos || name.find(".PCZ") != std::string::npos)
  {
    name.back() = 'X';
  }
  else if (name.size() >= 3)
  {
    name.replace(name.size() - 3, 3, "lax");
  }
  else
  {
    name = "lax";
  }
  return name;
}

bool LASindex::read(const char* file_name)
{
  if (file_name == nullptr) return false;
  const std::string index_name = get_index_file_name(file_name);
  // most point files have no index beside them: that is no error
  FILE* file = std::fopen(index_name.c_str(), "rb");
  if (file == nullptr) return false;
  if (older_than_point_file(file, file_name))
  {
    std::fprintf(stderr, "WARNING: spatial index '%s' is older than '%s'. reading without it\n", index_name.c_str(),
                 file_name);
    std::fclose(file);
    return false;
  }
  const bool ok = read(file);
  if (!ok) std::fprintf(stderr, "WARNING (LASindex): cannot read '%s'\n", index_name.c_str());
  std::fclose(file);
  return ok;
}

bool LASindex::older_than_point_file(FILE* index_file, const char* file_name)
{
  // A point file changed after its index was made (points edited in place, the file written anew
  // under the same name) may hold points in cells the index does not list for them, which no check
  // of the index itself can see. Times that cannot be read show nothing either way.
  struct stat index_info;
  struct stat point_info;
  if (fstat(fileno(index_file), &index_info) != 0 || stat(file_name, &point_info) != 0) return false;
  if (point_info.st_mtim.tv_sec != index_info.st_mtim.tv_sec)
    return point_info.st_mtim.tv_sec > index_info.st_mtim.tv_sec;
  return point_info.st_mtim.tv_nsec > index_info.st_mtim.tv_nsec;
}

bool LASindex::read(FILE* file)
{
  if (file == nullptr) return false;
  ByteStreamInFileLE stream(file);
  return read(&stream);
}

bool LASindex::read(ByteStreamIn* stream)
{
  have_interval = false;
  have_selection = false;
  cells = 0;
  const bool ok = read_container(stream);
  // an index that could not be read holds nothing, so that no area can select from a part of it
  if (!ok)
  {
    spatial.reset();
    interval.reset();
  }
  return ok;
}

bool LASindex::read_container(ByteStreamIn* stream)
{
  spatial.reset();
  interval.reset();
  if (stream == nullptr) return false;

  char signature[5] = {0, 0, 0, 0, 0};
  if (!read_field(stream, signature, 4, "WARNING (LASindex): reading signature\n")) return false;
  if (std::memcmp(signature, INDEX_SIGNATURE, 4) != 0)
  {
    std::fprintf(stderr, "WARNING (LASindex): wrong signature '%s' instead of 'LASX'\n",
                 printable_bytes(signature, 4).c_str());
    return false;
  }
  U32 version;
  if (!read_field(stream, &version, 4, "WARNING (LASindex): reading version\n")) return false;

  spatial.reset(new LASquadtree());
  if (!spatial->read(stream))
  {
    std::fprintf(stderr, "WARNING (LASindex): cannot read LASspatial (LASquadtree)\n");
    return false;
  }
  interval.reset(new LASinterval(INDEX_GAP_LIMIT));
  if (!interval->read(stream))
  {
    std::fprintf(stderr, "WARNING (LASindex): reading LASinterval\n");
    return false;
  }

  // register every cell with the quadtree, which then follows the cells that hold points; a cell
  // the quadtree cannot hold makes the index unusable
  const I32 max_cell_index = static_cast<I32>(spatial->get_max_cell_index(spatial->levels));
  interval->get_cells();
  while (interval->has_cells())
  {
    if (interval->index < 0 || interval->index > max_cell_index)
    {
      std::fprintf(stderr, "WARNING (LASindex): cell index %d outside the quadtree of %u levels\n", interval->index,
                   spatial->levels);
      return false;
    }
    spatial->manage_cell(static_cast<U32>(interval->index), false);
  }
  return true;
}

bool LASindex::check_point_count(I64 point_count)
{
  if (!interval) return true;
  have_interval = false;
  have_selection = false;
  interval->get_cells();
  while (interval->has_cells())
  {
    while (interval->has_intervals())
    {
      if (static_cast<I64>(interval->end) >= point_count)
      {
        std::fprintf(stderr, "WARNING (LASindex): interval %u..%u of cell %d lies beyond the %lld points of the file\n",
                     interval->start, interval->end, interval->index, static_cast<long long>(point_count));
        return false;
      }
    }
  }
  return true;
}

bool LASindex::check_coverage(I64 point_count, F64 min_x, F64 min_y, F64 max_x, F64 max_y)
{
  if (!check_point_count(point_count)) return false;
  // the stretches in point order must leave no point out
  std::vector<std::pair<U32, U32>> stretches;
  if (interval)
  {
    interval->get_cells();
    while (interval->has_cells())
    {
      while (interval->has_intervals()) stretches.emplace_back(interval->start, interval->end);
    }
  }
  std::sort(stretches.begin(), stretches.end());
  I64 covered = 0;  // points 0 .. covered - 1 lie in some stretch
  for (const std::pair<U32, U32>& stretch : stretches)
  {
    if (static_cast<I64>(stretch.first) > covered) break;
    covered = std::max(covered, static_cast<I64>(stretch.second) + 1);
  }
  if (covered < point_count)
  {
    std::fprintf(stderr, "WARNING: spatial index holds %lld of %lld points. reading without it\n",
                 static_cast<long long>(covered), static_cast<long long>(point_count));
    return false;
  }
  // the quadtree's bounds are single precision: allow their rounding
  const auto below = [](F64 bound, F64 value) { return bound <= value + std::fabs(value) * 1.0e-6; };
  if (point_count > 0 && spatial &&
      !(below(spatial->min_x, min_x) && below(spatial->min_y, min_y) && below(max_x, spatial->max_x) &&
        below(max_y, spatial->max_y)))
  {
    std::fprintf(stderr,
                 "WARNING: spatial index does not enclose the bounding box of the points. reading without it\n");
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// selecting an area

bool LASindex::intersect_rectangle(F64 min_x, F64 min_y, F64 max_x, F64 max_y)
{
  // without indexed cells no area can touch one (and the tree would not be adaptive)
  if (!interval || interval->get_number_cells() == 0) return select_cells(0);
  return select_cells(spatial->intersect_rectangle(min_x, min_y, max_x, max_y));
}

bool LASindex::intersect_tile(F32 ll_x, F32 ll_y, F32 size)
{
  if (!interval || interval->get_number_cells() == 0) return select_cells(0);
  return select_cells(spatial->intersect_tile(ll_x, ll_y, size));
}

bool LASindex::intersect_circle(F64 center_x, F64 center_y, F64 radius)
{
  if (!interval || interval->get_number_cells() == 0) return select_cells(0);
  return select_cells(spatial->intersect_circle(center_x, center_y, radius));
}

bool LASindex::select_cells(U32 cell_count)
{
  have_interval = false;
  cells = cell_count;
  selected_cells.clear();
  have_selection = cell_count > 0 && merge_intervals();
  // the walk of this selection starts: nothing counted, no cell known
  surely_inside = maybe_inside = 0;
  inner_min_x = inner_min_y = 1.0;
  inner_max_x = inner_max_y = 0.0;
  walk_checked = false;
  return have_selection;
}

bool LASindex::merge_intervals()
{
  if (!spatial || !interval || !spatial->get_intersected_cells()) return false;
  U32 used = 0;
  while (spatial->has_more_cells())
  {
    if (interval->get_cell(spatial->query_cell))
    {
      interval->add_current_cell_to_merge_cell_set();
      selected_cells.push_back(spatial->query_cell);
      used++;
    }
  }
  std::sort(selected_cells.begin(), selected_cells.end());
  if (used == 0) return false;
  const bool merged = interval->merge(false);
  full = interval->cell_points;
  total = interval->covered_points;
  interval->clear_merge_cell_set();
  return merged;
}

// ---------------------------------------------------------------------------------------------
// walking the selected stretches

bool LASindex::next_interval()
{
  if (!have_selection || !interval->has_intervals())
  {
    have_interval = false;
    return false;
  }
  start = interval->start;
  end = interval->end;
  full = interval->cell_points;
  have_interval = true;
  return true;
}

// ---------------------------------------------------------------------------------------------
// checking the walk against the points

bool LASindex::is_selected(F64 x, F64 y, F32* min, F32* max) const
{
  const I32 cell = static_cast<I32>(spatial->get_leaf_cell_index(x, y, min, max));
  return std::binary_search(selected_cells.begin(), selected_cells.end(), cell);
}

void LASindex::count_point_in_another_cell(F64 x, F64 y)
{
  if (!spatial) return;
  F32 min[2];
  F32 max[2];
  const bool selected = is_selected(x, y, min, max);
  cell_selected = selected ? 1 : 0;
  inner_min_x = static_cast<F64>(min[0]) + margin;
  inner_max_x = static_cast<F64>(max[0]) - margin;
  inner_min_y = static_cast<F64>(min[1]) + margin;
  inner_max_y = static_cast<F64>(max[1]) - margin;
  if (x >= inner_min_x && x <= inner_max_x && y >= inner_min_y && y <= inner_max_y)
  {
    surely_inside += cell_selected;
    maybe_inside += cell_selected;
    return;
  }
  // within the margin of the cell's edge: the cells of the corners around the point decide
  bool all = selected;
  bool any = selected;
  for (const F64 dx : {-margin, margin})
  {
    for (const F64 dy : {-margin, margin})
    {
      const bool corner = is_selected(x + dx, y + dy, nullptr, nullptr);
      all = all && corner;
      any = any || corner;
    }
  }
  surely_inside += all ? 1 : 0;
  maybe_inside += any ? 1 : 0;
}

void LASindex::check_walk()
{
  if (!have_selection || walk_checked) return;
  walk_checked = true;
  if (surely_inside <= full && full <= maybe_inside) return;
  mismatch = true;
  print_error("ERROR: spatial index does not match the points: %llu points were read in cells that hold %u\n",
              static_cast<unsigned long long>(surely_inside > full ? surely_inside : maybe_inside), full);
}
