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
// 16) and counts their return numbers, in the low bits (`return_mask`) of their byte `returns_at`,
// into `by_return`.
AVX2_AND_PLAIN_COPIES void widen_over_records(const U8* records, size_t size, U32 count, size_t returns_at,
                                              size_t return_mask, StoredLanes* low, StoredLanes* high, U32* by_return)
{
  // records a round of the loop, whose own steps are then taken once for all of them
  const U32 ROUND = 8;
  StoredLanes lo = *low, hi = *high;
  const auto widen = [&](const U8* record) {
    StoredLanes stored;
    std::memcpy(&stored, record, sizeof(stored));
    lo = stored < lo ? stored : lo;
    hi = stored > hi ? stored : hi;
  };
  if (count < 256)
  {
    // a short run: the table below would cost more to clear and fold than it saves
    for (U32 i = 0; i < count; i++, records += size)
    {
      widen(records);
      by_return[records[returns_at] & return_mask]++;
    }
  }
  else
  {
    // the whole return byte counted in a table of the function's own, one step less than masking
    // it first; the table is folded into the return numbers once at the end
    U32 by_byte[256] = {};
    U32 left = count;
    for (; left >= ROUND; left -= ROUND, records += ROUND * size)
    {
      for (U32 i = 0; i < ROUND; i++)
      {
        widen(records + i * size);
        by_byte[records[i * size + returns_at]]++;
      }
    }
    for (; left > 0; left--, records += size)
    {
      widen(records);
      by_byte[records[returns_at]]++;
    }
    for (size_t byte = 0; byte < 256; byte++) by_return[byte & return_mask] += by_byte[byte];
  }
  *low = lo;
  *high = hi;
}

}  // namespace

void LASinventory::add_records(const U8* records, size_t size, U32 count, bool extended_layout, size_t returns_at)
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
  widen_over_records(records, size, count, returns_at, extended_layout ? 0x0F : 0x07, &low, &high, by_return);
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
