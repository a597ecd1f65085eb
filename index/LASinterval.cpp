#include "index/LASinterval.hpp"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_set>
#include <utility>

#include "pointlib/ByteStreamIn.hpp"
#include "pointlib/ByteStreamOut.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/printable_bytes.hpp"
#include "pointlib/read_field.hpp"

// the signature of the interval record
static const char INTERVAL_SIGNATURE[4] = {'L', 'A', 'S', 'V'};
// the remembered cell index that stands for none
static const I32 NO_CELL = INT32_MIN;

namespace {
// deletes the stretches that follow a cell's first one
void delete_following(LASintervalCell* first)
{
  LASintervalCell* cell = first->next;
  while (cell)
  {
    LASintervalCell* next = cell->next;
    delete cell;
    cell = next;
  }
  first->next = nullptr;
}

// deletes a whole chain, its start cell included
void delete_chain(LASintervalStartCell* start_cell)
{
  delete_following(start_cell);
  delete start_cell;
}

// writes a little-endian 32-bit field
bool put_32(ByteStreamOut* stream, const void* value) { return stream->put32bitsLE(static_cast<const U8*>(value)); }
}  // namespace

bool LASintervalStartCell::add(U32 p_index, U32 gap_limit)
{
  LASintervalCell* tail = last ? last : this;
  cell_points++;
  // a point below the end wraps to a large difference and starts a stretch of its own
  const U32 difference = p_index - tail->end;
  if (difference <= gap_limit)
  {
    tail->end = p_index;
    covered_points += difference;
    return false;
  }
  tail->next = new LASintervalCell(p_index);
  last = tail->next;
  covered_points++;
  return true;
}

LASinterval::LASinterval(U32 gap_limit) : gap_limit(gap_limit), recent_index(NO_CELL) { cells.max_load_factor(1.0f); }

LASinterval::~LASinterval()
{
  release_merge_result();
  for (auto& entry : cells) delete_chain(entry.second);
}

void LASinterval::release_merge_result()
{
  if (merge_result && merge_result_owned)
  {
    // the selection must not outlive the chain it walks
    cursor_cell = nullptr;
    delete_chain(merge_result);
  }
  merge_result = nullptr;
  merge_result_owned = false;
}

void LASinterval::select(LASintervalStartCell* cell)
{
  cursor_cell = cell;
  cell_points = cell->cell_points;
  covered_points = cell->covered_points;
}

// ---------------------------------------------------------------------------------------------
// building

bool LASinterval::add(U32 p_index, I32 c_index)
{
  if (recent_cell == nullptr || c_index != recent_index)
  {
    recent_index = c_index;
    auto found = cells.find(c_index);
    if (found == cells.end())
    {
      recent_cell = new LASintervalStartCell(p_index);
      cells.emplace(c_index, recent_cell);
      interval_count++;
      return true;
    }
    recent_cell = found->second;
  }
  if (recent_cell->add(p_index, gap_limit))
  {
    interval_count++;
    return true;
  }
  return false;
}

bool LASinterval::merge_cells(U32 num_indices, const I32* indices, I32 new_index)
{
  // the cells change under the remembered one
  recent_cell = nullptr;
  recent_index = NO_CELL;
  // a new index that names a cell left out of the merge would hide one of the two cells
  bool new_index_merged = false;
  for (U32 i = 0; i < num_indices; i++) new_index_merged = new_index_merged || indices[i] == new_index;
  if (!new_index_merged && cells.count(new_index)) return false;

  if (num_indices == 1)
  {
    auto found = cells.find(indices[0]);
    if (found == cells.end()) return false;
    if (new_index == indices[0]) return true;
    LASintervalStartCell* cell = found->second;
    cells.erase(found);
    cells.emplace(new_index, cell);
    return true;
  }

  clear_merge_cell_set();
  for (U32 i = 0; i < num_indices; i++) add_cell_to_merge_cell_set(indices[i], true);
  if (!merge(true)) return false;
  cells.emplace(new_index, merge_result);
  // the map owns the merged cell now
  merge_result = nullptr;
  merge_result_owned = false;
  clear_merge_cell_set();
  return true;
}

void LASinterval::merge_intervals(U32 maximum_intervals, bool verbose)
{
  // the chains change: no stretch may stay selected
  cursor_cell = nullptr;
  const U32 number_cells = get_number_cells();
  // every cell keeps one stretch, so this many gaps may remain
  const U32 allowed = maximum_intervals > number_cells ? maximum_intervals - number_cells : 0;

  // every gap of every cell, smallest first; equal sizes in the order they were recorded
  std::multimap<U32, LASintervalCell*> gaps;
  for (auto& entry : cells)
  {
    for (LASintervalCell* cell = entry.second; cell->next; cell = cell->next)
      gaps.emplace(cell->next->start - cell->end - 1, cell);
  }
  U64 gap_count = gaps.size();
  if (gap_count <= allowed)
  {
    if (verbose)
    {
      if (gap_count)
        std::fprintf(stderr, "maximum_intervals: %u number of interval gaps: %u next largest interval gap %u\n",
                     allowed, static_cast<U32>(gap_count), gaps.begin()->first);
      else
        std::fprintf(stderr, "maximum_intervals: %u number of interval gaps: 0 \n", allowed);
    }
    return;
  }

  // A closed gap joins a stretch with the next one. When the absorbed stretch had a gap after it,
  // that gap now follows the joined stretch and is recorded again; the absorbed stretch's own
  // record is discarded (and the stretch deleted) when its turn comes.
  std::unordered_set<LASintervalCell*> absorbed;
  U32 last_closed = 0;
  while (gap_count > allowed)
  {
    const auto smallest = gaps.begin();
    const U32 size = smallest->first;
    LASintervalCell* cell = smallest->second;
    gaps.erase(smallest);
    if (absorbed.erase(cell))
    {
      delete cell;
      interval_count--;
      continue;
    }
    LASintervalCell* joined = cell->next;
    // the joined stretch covers both, also when a chain was built out of order
    if (joined->start < cell->start) cell->start = joined->start;
    if (joined->end > cell->end) cell->end = joined->end;
    cell->next = joined->next;
    if (joined->next)
    {
      gaps.emplace(joined->next->start - joined->end - 1, cell);
      absorbed.insert(joined);
    }
    else
    {
      delete joined;
      interval_count--;
    }
    gap_count--;
    last_closed = size;
  }
  for (LASintervalCell* cell : absorbed)
  {
    delete cell;
    interval_count--;
  }
  std::fprintf(stderr, "largest interval gap increased to %u\n", last_closed);

  // the chains are shorter now: recount what they cover and find their last stretch again
  for (auto& entry : cells)
  {
    LASintervalStartCell* start_cell = entry.second;
    start_cell->covered_points = 0;
    LASintervalCell* cell = start_cell;
    for (;;)
    {
      start_cell->covered_points += cell->end - cell->start + 1;
      if (cell->next == nullptr) break;
      cell = cell->next;
    }
    start_cell->last = cell == start_cell ? nullptr : cell;
  }
}

// ---------------------------------------------------------------------------------------------
// cells and the merge set

void LASinterval::get_cells()
{
  recent_index = NO_CELL;
  cursor_cell = nullptr;
}

bool LASinterval::has_cells()
{
  CellMap::iterator next;
  if (recent_index == NO_CELL)
  {
    next = cells.begin();
  }
  else
  {
    next = cells.find(recent_index);
    if (next != cells.end()) ++next;
  }
  if (next == cells.end())
  {
    recent_index = NO_CELL;
    cursor_cell = nullptr;
    return false;
  }
  recent_index = next->first;
  index = next->first;
  select(next->second);
  return true;
}

bool LASinterval::get_cell(I32 c_index)
{
  auto found = cells.find(c_index);
  if (found == cells.end())
  {
    cursor_cell = nullptr;
    return false;
  }
  index = c_index;
  select(found->second);
  return true;
}

bool LASinterval::add_current_cell_to_merge_cell_set()
{
  if (cursor_cell == nullptr) return false;
  // the selection of get_cell and has_cells is always a start cell
  merge_set.insert(static_cast<LASintervalStartCell*>(cursor_cell));
  return true;
}

bool LASinterval::add_cell_to_merge_cell_set(I32 c_index, bool erase)
{
  auto found = cells.find(c_index);
  if (found == cells.end()) return false;
  merge_set.insert(found->second);
  if (erase) cells.erase(found);
  return true;
}

void LASinterval::clear_merge_cell_set() { merge_set.clear(); }

bool LASinterval::merge(bool erase)
{
  release_merge_result();
  if (merge_set.empty()) return false;
  if (merge_set.size() == 1)
  {
    merge_result = *merge_set.begin();
    merge_result_owned = false;
    select(merge_result);
    return true;
  }

  // every stretch of every cell, ordered by start; equal starts in the order they were put in.
  // The flag tells start cells from the stretches that follow them, so each is deleted as what it is.
  std::multimap<U32, std::pair<LASintervalCell*, bool>> stretches;
  U32 points = 0;
  for (LASintervalStartCell* start_cell : merge_set)
  {
    points += start_cell->cell_points;
    for (LASintervalCell* cell = start_cell; cell; cell = cell->next)
      stretches.emplace(cell->start, std::make_pair(cell, cell == start_cell));
  }
  auto dispose = [erase](const std::pair<LASintervalCell*, bool>& stretch) {
    if (!erase) return;
    if (stretch.second)
      delete static_cast<LASintervalStartCell*>(stretch.first);
    else
      delete stretch.first;
  };

  LASintervalStartCell* merged = new LASintervalStartCell();
  merged->cell_points = points;
  auto it = stretches.begin();
  merged->start = it->second.first->start;
  merged->end = it->second.first->end;
  merged->covered_points = merged->end - merged->start + 1;
  dispose(it->second);
  LASintervalCell* tail = merged;
  for (++it; it != stretches.end(); ++it)
  {
    const LASintervalCell* stretch = it->second.first;
    // differences in 64 bits: stretches of files with more than 2^31 points stay apart
    if (static_cast<I64>(stretch->start) - static_cast<I64>(tail->end) <= static_cast<I64>(gap_limit))
    {
      if (stretch->end > tail->end)
      {
        merged->covered_points += stretch->end - tail->end;
        tail->end = stretch->end;
      }
      interval_count--;
    }
    else
    {
      tail->next = new LASintervalCell(stretch);
      tail = tail->next;
      merged->covered_points += stretch->end - stretch->start + 1;
    }
    dispose(it->second);
  }
  merged->last = tail == merged ? nullptr : tail;
  merge_result = merged;
  merge_result_owned = true;
  select(merged);
  return true;
}

bool LASinterval::get_merged_cell()
{
  if (merge_result == nullptr) return false;
  select(merge_result);
  return true;
}

bool LASinterval::has_intervals()
{
  if (cursor_cell == nullptr) return false;
  start = cursor_cell->start;
  end = cursor_cell->end;
  cursor_cell = cursor_cell->next;
  return true;
}

// ---------------------------------------------------------------------------------------------
// the interval record

bool LASinterval::read(ByteStreamIn* stream)
{
  char signature[5] = {0, 0, 0, 0, 0};
  if (!read_field(stream, signature, 4, "WARNING (LASinterval): reading signature\n")) return false;
  if (std::memcmp(signature, INTERVAL_SIGNATURE, 4) != 0)
  {
    std::fprintf(stderr, "WARNING (LASinterval): wrong signature '%s' instead of 'LASV'\n",
                 printable_bytes(signature, 4).c_str());
    return false;
  }
  U32 version;
  if (!read_field(stream, &version, 4, "WARNING (LASinterval): reading version\n")) return false;
  U32 number_cells;
  if (!read_field(stream, &number_cells, 4, "WARNING (LASinterval): reading number of cells\n")) return false;
  for (U32 c = 0; c < number_cells; c++)
  {
    I32 cell_index;
    if (!read_field(stream, &cell_index, 4, "WARNING (LASinterval): reading cell index\n")) return false;
    // the first record of an index wins; a later one is read and then dropped
    LASintervalStartCell* start_cell = new LASintervalStartCell();
    const bool kept = cells.emplace(cell_index, start_cell).second;
    std::unique_ptr<LASintervalStartCell, void (*)(LASintervalStartCell*)> dropped(kept ? nullptr : start_cell,
                                                                                   delete_chain);
    U32 number_intervals;
    if (!read_field(stream, &number_intervals, 4, "WARNING (LASinterval): reading number of intervals in cell\n"))
      return false;
    if (!read_field(stream, &start_cell->cell_points, 4, "WARNING (LASinterval): reading number of points in cell\n"))
      return false;
    start_cell->covered_points = 0;
    LASintervalCell* cell = start_cell;
    for (U32 i = 0; i < number_intervals; i++)
    {
      if (i > 0)
      {
        cell->next = new LASintervalCell();
        cell = cell->next;
      }
      if (!read_field(stream, &cell->start, 4, "WARNING (LASinterval): reading start %d of interval\n", cell->start))
        return false;
      if (!read_field(stream, &cell->end, 4, "WARNING (LASinterval): reading end %d of interval\n", cell->end))
        return false;
      // a stretch that ends before it starts cannot come from an index of this file
      if (cell->start > cell->end)
      {
        std::fprintf(stderr, "WARNING (LASinterval): start %u of interval after its end %u in cell %d\n", cell->start,
                     cell->end, cell_index);
        return false;
      }
      start_cell->covered_points += cell->end - cell->start + 1;
    }
  }
  return true;
}

bool LASinterval::write(ByteStreamOut* stream) const
{
  if (!stream->putBytes(reinterpret_cast<const U8*>(INTERVAL_SIGNATURE), 4))
  {
    print_error("ERROR (LASinterval): writing signature\n");
    return false;
  }
  const U32 version = 0;
  if (!put_32(stream, &version))
  {
    print_error("ERROR (LASinterval): writing version\n");
    return false;
  }
  const U32 number_cells = get_number_cells();
  if (!put_32(stream, &number_cells))
  {
    print_error("ERROR (LASinterval): writing number of cells %d\n", static_cast<I32>(number_cells));
    return false;
  }
  for (const auto& entry : cells)
  {
    const I32 cell_index = entry.first;
    const LASintervalStartCell* start_cell = entry.second;
    if (!put_32(stream, &cell_index))
    {
      print_error("ERROR (LASinterval): writing cell index %d\n", cell_index);
      return false;
    }
    U32 number_intervals = 0;
    for (const LASintervalCell* cell = start_cell; cell; cell = cell->next) number_intervals++;
    if (!put_32(stream, &number_intervals))
    {
      print_error("ERROR (LASinterval): writing number of intervals %d in cell\n", static_cast<I32>(number_intervals));
      return false;
    }
    if (!put_32(stream, &start_cell->cell_points))
    {
      print_error("ERROR (LASinterval): writing number of points %d in cell\n",
                  static_cast<I32>(start_cell->cell_points));
      return false;
    }
    for (const LASintervalCell* cell = start_cell; cell; cell = cell->next)
    {
      if (!put_32(stream, &cell->start))
      {
        print_error("ERROR (LASinterval): writing start %d of interval\n", static_cast<I32>(cell->start));
        return false;
      }
      if (!put_32(stream, &cell->end))
      {
        print_error("ERROR (LASinterval): writing end %d of interval\n", static_cast<I32>(cell->end));
        return false;
      }
    }
  }
  return true;
}
