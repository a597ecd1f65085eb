/*
 * Numbers the square cells that points fall into, keeps one bit per cell in a sparse grid, and
 * tracks a bounding box and a count of distinct cells beside it. The point overloads first derive
 * a cell and then hand over to the cell overloads, so both share one state. The export walks the
 * box and asks the bit grid about each cell in it.
 */
#include "filter/LASoccupancyGrid.hpp"

#include <cmath>
#include <cstdio>

#include "pointlib/LASpoint.hpp"
#include "pointlib/error_line.hpp"

namespace {

// floor(coordinate / spacing) as a 32-bit cell number, false when there is none
bool cell_number(F64 coordinate, F64 spacing, I32& cell)
{
  const F64 quotient = std::floor(coordinate / spacing);
  // Phrased as a negated test so that a quotient that is not a number, which fails both
  // comparisons, is refused too. It has to precede the cast, which is undefined for values outside
  // the 32-bit range.
  if (!(quotient >= -2147483648.0 && quotient <= 2147483647.0)) return false;
  cell = static_cast<I32>(quotient);
  return true;
}

}  // namespace

LASoccupancyGrid::LASoccupancyGrid(F32 grid_spacing) : grid_spacing(std::fabs(grid_spacing)) {}

bool LASoccupancyGrid::cell_of(const LASpoint* point, I32& cell_x, I32& cell_y) const
{
  const F64 spacing = static_cast<F64>(grid_spacing);
  return cell_number(point->get_x(), spacing, cell_x) && cell_number(point->get_y(), spacing, cell_y);
}

bool LASoccupancyGrid::add(const LASpoint* point)
{
  I32 cell_x, cell_y;
  if (!cell_of(point, cell_x, cell_y)) return false;
  return add(cell_x, cell_y);
}

bool LASoccupancyGrid::add(I32 cell_x, I32 cell_y)
{
  // Asked before the cell is set, because active() looks at the cell count: the first cell must
  // replace the zeros in the box, not widen them.
  if (!active())
  {
    min_x = max_x = cell_x;
    min_y = max_y = cell_y;
  }
  else
  {
    if (cell_x < min_x)
      min_x = cell_x;
    else if (cell_x > max_x)
      max_x = cell_x;
    if (cell_y < min_y)
      min_y = cell_y;
    else if (cell_y > max_y)
      max_y = cell_y;
  }
  if (!cells.set(cell_x, cell_y)) return false;
  occupied_count++;
  return true;
}

bool LASoccupancyGrid::occupied(const LASpoint* point) const
{
  I32 cell_x, cell_y;
  if (!cell_of(point, cell_x, cell_y)) return false;
  return occupied(cell_x, cell_y);
}

bool LASoccupancyGrid::occupied(I32 cell_x, I32 cell_y) const { return cells.is_set(cell_x, cell_y); }

void LASoccupancyGrid::reset()
{
  min_x = min_y = max_x = max_y = 0;
  occupied_count = 0;
  cells.clear();
}

bool LASoccupancyGrid::write_asc_grid(const char* file_name) const
{
  if (!active()) return false;
  // Widened before subtracting, since cells from -2147483648 to 2147483647 span more than 32
  // signed bits can hold.
  const I64 ncols = static_cast<I64>(max_x) - min_x + 1;
  const I64 nrows = static_cast<I64>(max_y) - min_y + 1;
  if (static_cast<U64>(ncols) * static_cast<U64>(nrows) > MAX_WRITTEN_CELLS)
  {
    print_error("ERROR: occupancy grid of %lld columns and %lld rows is too large to write\n",
                static_cast<long long>(ncols), static_cast<long long>(nrows));
    return false;
  }
  FILE* file = fopen(file_name, "w");
  if (file == nullptr) return false;
  const F64 spacing = static_cast<F64>(grid_spacing);
  fprintf(file, "ncols %lld\n", static_cast<long long>(ncols));
  fprintf(file, "nrows %lld\n", static_cast<long long>(nrows));
  fprintf(file, "xllcorner %f\n", min_x * spacing);
  fprintf(file, "yllcorner %f\n", min_y * spacing);
  fprintf(file, "cellsize %lf\n", spacing);
  fprintf(file, "NODATA_value %d\n", 0);
  fprintf(file, "\n");
  // the northernmost row first, as the format requires; each row is written through a fixed buffer
  char line[8192];
  // The counters have 64 bits so that they can step past the extreme 32-bit cell numbers and end
  // the loops.
  for (I64 y = max_y; y >= min_y; y--)
  {
    size_t used = 0;
    for (I64 x = min_x; x <= max_x; x++)
    {
      if (used + 2 > sizeof(line))
      {
        fwrite(line, 1, used, file);
        used = 0;
      }
      line[used++] = occupied(static_cast<I32>(x), static_cast<I32>(y)) ? '1' : '0';
      line[used++] = ' ';
    }
    fwrite(line, 1, used, file);
    fputc('\n', file);
  }
  // Read before fclose ends the stream's life. fclose stands on the left of the &&, so the file is
  // closed after a write error as well.
  const bool written = !ferror(file);
  return (fclose(file) == 0) && written;
}
