#include "filter/LASinventory.hpp"

#include <cstring>

#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/processor_copies.hpp"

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

// Four lanes of stored coordinates: X, Y, Z and the four bytes that follow them, whose lane is
// loaded with the others and never read. The lanes are compared all at once where the processor can.
typedef I32 StoredLanes __attribute__((vector_size(16)));

namespace {

// Widens `low` and `high` over the stored coordinates of `count` records of `size` bytes (at least
// 16) and counts their return numbers into `by_return`.
AVX2_AND_PLAIN_COPIES void widen_over_records(const U8* records, size_t size, U32 count, U8 return_mask,
                                              StoredLanes* low, StoredLanes* high, U32* by_return)
{
  // where the return number stands in a record
  const size_t RETURN_BYTE = 14;
  StoredLanes lo = *low, hi = *high;
  for (U32 i = 0; i < count; i++, records += size)
  {
    StoredLanes stored;
    std::memcpy(&stored, records, sizeof(stored));
    lo = stored < lo ? stored : lo;
    hi = stored > hi ? stored : hi;
    by_return[records[RETURN_BYTE] & return_mask]++;
  }
  *low = lo;
  *high = hi;
}

}  // namespace

void LASinventory::add_records(const U8* records, size_t size, U32 count, bool extended_layout)
{
  if (count == 0) return;
  if (first)
  {
    I32 stored[3];
    std::memcpy(stored, records, sizeof(stored));
    start_bounds(stored[0], stored[1], stored[2]);
  }
  // the bounds and counts kept in locals while the records are walked, which the compiler can hold
  // in registers and need not store after every record
  StoredLanes low = {min_X, min_Y, min_Z, 0};
  StoredLanes high = {max_X, max_Y, max_Z, 0};
  U32 by_return[16] = {};
  widen_over_records(records, size, count, extended_layout ? 0x0F : 0x07, &low, &high, by_return);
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
