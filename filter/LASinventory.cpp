#include "filter/LASinventory.hpp"

#include <algorithm>
#include <cstring>

#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"

bool LASinventory::init(const LASheader* header)
{
  if (header == nullptr) return false;
  number_of_point_records = static_cast<I64>(
      header->number_of_point_records ? header->number_of_point_records : header->extended_number_of_point_records);
  number_of_points_by_return[0] = 0;
  // returns 1 to 5 each from the legacy field unless it is 0, the others from the extended fields
  for (int r = 1; r <= 5; r++)
    number_of_points_by_return[r] = static_cast<I64>(header->number_of_points_by_return[r - 1]
                                                         ? header->number_of_points_by_return[r - 1]
                                                         : header->extended_number_of_points_by_return[r - 1]);
  for (int r = 6; r <= 15; r++)
    number_of_points_by_return[r] = static_cast<I64>(header->extended_number_of_points_by_return[r - 1]);
  max_X = header->get_X(header->max_x);
  min_X = header->get_X(header->min_x);
  max_Y = header->get_Y(header->max_y);
  min_Y = header->get_Y(header->min_y);
  max_Z = header->get_Z(header->max_z);
  min_Z = header->get_Z(header->min_z);
  first = false;
  return true;
}

bool LASinventory::add(const LASpoint* point)
{
  number_of_point_records++;
  const int r = point->extended_layout ? point->extended_return_number : point->return_number;
  number_of_points_by_return[r]++;
  if (first)
  {
    min_X = max_X = point->X;
    min_Y = max_Y = point->Y;
    min_Z = max_Z = point->Z;
    first = false;
    return true;
  }
  if (point->X < min_X)
    min_X = point->X;
  else if (point->X > max_X)
    max_X = point->X;
  if (point->Y < min_Y)
    min_Y = point->Y;
  else if (point->Y > max_Y)
    max_Y = point->Y;
  if (point->Z < min_Z)
    min_Z = point->Z;
  else if (point->Z > max_Z)
    max_Z = point->Z;
  return true;
}

void LASinventory::add_records(const U8* records, size_t size, U32 count, bool extended_layout)
{
  if (count == 0) return;
  // where the return number stands in a record
  const size_t RETURN_BYTE = 14;
  const U8 return_mask = extended_layout ? 0x0F : 0x07;
  I32 stored[3];
  std::memcpy(stored, records, sizeof(stored));
  if (first)
  {
    min_X = max_X = stored[0];
    min_Y = max_Y = stored[1];
    min_Z = max_Z = stored[2];
    first = false;
  }
  // the bounds and counts kept in locals while the records are walked, which the compiler can hold
  // in registers and need not store after every record
  I32 low[3] = {min_X, min_Y, min_Z};
  I32 high[3] = {max_X, max_Y, max_Z};
  U32 by_return[16] = {};
  for (U32 i = 0; i < count; i++, records += size)
  {
    std::memcpy(stored, records, sizeof(stored));
    for (int c = 0; c < 3; c++)
    {
      low[c] = std::min(low[c], stored[c]);
      high[c] = std::max(high[c], stored[c]);
    }
    by_return[records[RETURN_BYTE] & return_mask]++;
  }
  for (int r = 0; r < 16; r++) number_of_points_by_return[r] += by_return[r];
  number_of_point_records += count;
  min_X = low[0];
  min_Y = low[1];
  min_Z = low[2];
  max_X = high[0];
  max_Y = high[1];
  max_Z = high[2];
}

bool LASinventory::update_header(LASheader* header) const
{
  if (header == nullptr) return false;
  // the 32-bit legacy counts: a larger count needs LAS 1.4, where the legacy field becomes 0; an
  // older header that cannot hold a count is refused before anything is written
  const I64 legacy_limit = 4294967295LL;
  if (header->version_minor < 4)
  {
    for (int r = 0; r <= 5; r++)
      if ((r == 0 ? number_of_point_records : number_of_points_by_return[r]) > legacy_limit) return false;
  }
  header->number_of_point_records =
      number_of_point_records > legacy_limit ? 0 : static_cast<U32>(number_of_point_records);
  for (int r = 1; r <= 5; r++)
    header->number_of_points_by_return[r - 1] =
        number_of_points_by_return[r] > legacy_limit ? 0 : static_cast<U32>(number_of_points_by_return[r]);
  header->max_x = max_X * header->x_scale_factor + header->x_offset;
  header->min_x = min_X * header->x_scale_factor + header->x_offset;
  header->max_y = max_Y * header->y_scale_factor + header->y_offset;
  header->min_y = min_Y * header->y_scale_factor + header->y_offset;
  header->max_z = max_Z * header->z_scale_factor + header->z_offset;
  header->min_z = min_Z * header->z_scale_factor + header->z_offset;
  header->extended_number_of_point_records = static_cast<U64>(number_of_point_records);
  for (int i = 0; i < 15; i++)
    header->extended_number_of_points_by_return[i] = static_cast<U64>(number_of_points_by_return[i + 1]);
  return true;
}
