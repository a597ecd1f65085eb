#include "tools/specktrim/noise_output.hpp"

#include <cstdio>

#include "filter/LASinventory.hpp"
#include "io/LASreader.hpp"
#include "io/LASreaderLAS.hpp"
#include "io/LASwriter.hpp"
#include "io/LASwriterLAS.hpp"
#include "layers/LASwriterSTX.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/point14_fields.hpp"
#include "tools/specktrim/isolated_search.hpp"

namespace {

// the withheld bit among the extended classification flags
const U8 EXTENDED_WITHHELD_FLAG = 0x04;

// one line per noise point with -vv: its index in the file, stored coordinates and main fields
void print_noise_point(I64 index, const LASpoint* point)
{
  fprintf(stderr, "noise point %lld (%d %d %d)", static_cast<long long>(index), point->X, point->Y, point->Z);
  if (point->has_gps_time) fprintf(stderr, " %.12g", point->gps_time);
  fprintf(stderr, " %d %d %d %d", point->intensity, point->classification, point->return_number,
          point->number_of_returns);
  if (point->has_rgb) fprintf(stderr, "  (%d %d %d)", point->rgb[0], point->rgb[1], point->rgb[2]);
  fprintf(stderr, "\n");
}

}  // namespace

void mark_noise_point(LASpoint* point, NoiseMode mode, U8 classify_as)
{
  switch (mode)
  {
  case NoiseMode::CLASSIFY: set_point_class(point, classify_as); break;
  case NoiseMode::FLAG_AS_WITHHELD:
    point->withheld_flag = 1;
    point->extended_classification_flags |= EXTENDED_WITHHELD_FLAG;
    break;
  case NoiseMode::REMOVE: point->deleted_flag = 1; break;
  }
}

namespace {

// The second pass as a copy of raw records, for a LAS reader that hands them out and a LAS writer
// that takes them as they are. The records waiting in memory are taken all at once: a record goes
// on unread when its stored coordinates (which every record begins with) lie in no marked voxel,
// which is most of them, and the records between the others are written with one copy. The others
// are read into the point, asked for and written as points. The writer counts what it writes, records
// and points alike.
bool copy_records(LASreaderLAS* reader, LASwriterLAS* writer, IsolatedCellSearch* search,
                  const NoiseOutputSettings& settings, U64* noise_points, PointTally* tally)
{
  LASpoint* point = &reader->point;
  const LASquantizer* quantizer = point->quantizer;
  const size_t size = point->record_size;
  const bool any_marks = search->has_marks();
  // the point with its index in the file, asked for and written
  auto write_asked_point = [&](I64 index) {
    if (any_marks && !search->is_ignored(point) && search->is_noise(point))
    {
      if (settings.very_verbose) print_noise_point(index, point);
      mark_noise_point(point, settings.mode, settings.classify_as);
      (*noise_points)++;
    }
    if (search->failed()) return false;
    return writer->write_point(point);
  };
  for (;;)
  {
    const U8* records = nullptr;
    const U32 count = reader->read_records(&records);
    if (count == 0)
    {
      if (!reader->read_point()) return true;
      tally->add(point->X, point->Y, point->Z);
      if (!write_asked_point(reader->points_read - 1)) return false;
      continue;
    }
    tally->add_records(records, size, count);
    const I64 first_index = reader->points_read - count;
    U32 unwritten = 0;  // the first record not written yet
    // where the filter cannot pass any record (too many marks), every record is asked for at once
    const bool scan = any_marks && search->may_pass_points(quantizer);
    for (U32 i = 0; any_marks && i < count; i++)
    {
      if (scan) i += search->first_that_may_be_noise(quantizer, records + i * size, size, count - i);
      if (i == count) break;
      if (i > unwritten && !writer->write_records(records + unwritten * size, i - unwritten)) return false;
      reader->record_to_point(records + i * size);
      if (!write_asked_point(first_index + i)) return false;
      unwritten = i + 1;
    }
    if (!writer->write_records(records + unwritten * size, count - unwritten)) return false;
  }
}

// The second pass into a point file, for a search that has not failed: only asking for noise can
// make it fail.
bool write_point_file(LASreader* reader, LASwriter* writer, IsolatedCellSearch* search,
                      const NoiseOutputSettings& settings, U64* noise_points, PointTally* tally)
{
  // The points of a removing pass go one by one to the inventory and through the writer in front of
  // the output that leaves the removed ones out, which takes no raw records; any other pass of LAS
  // to LAS can copy raw records.
  if (settings.mode != NoiseMode::REMOVE)
  {
    LASreaderLAS* las_reader = dynamic_cast<LASreaderLAS*>(reader);
    LASwriterLAS* las_writer = dynamic_cast<LASwriterLAS*>(writer);
    if (las_reader && las_writer && las_reader->hand_out_records() && las_writer->take_records_of(&reader->point))
      return copy_records(las_reader, las_writer, search, settings, noise_points, tally);
  }
  LASpoint* point = &reader->point;
  // without a marked voxel no point can be noise, and the pass is a plain copy
  const bool any_marks = search->has_marks();
  PointTally read;
  while (reader->read_point())
  {
    read.add(point->X, point->Y, point->Z);
    if (any_marks && !search->is_ignored(point))
    {
      if (search->is_noise(point))
      {
        if (settings.very_verbose) print_noise_point(reader->points_read - 1, point);
        mark_noise_point(point, settings.mode, settings.classify_as);
        (*noise_points)++;
      }
      if (search->failed()) return false;
    }
    // a deleted point is refused by the writer that leaves such points out; any other refusal is a
    // write error, which the writer has reported
    if (!writer->write_point(point) && !point->deleted_flag) return false;
    point->deleted_flag = 0;
  }
  *tally = read;
  return true;
}

}  // namespace

bool count_kept_points(LASreader* reader, IsolatedCellSearch* search, NoiseMode mode, LASinventory* kept,
                       PointTally* tally)
{
  *tally = PointTally();
  LASpoint* point = &reader->point;
  // only a removing pass leaves points out; without a marked voxel no point can be noise
  const bool any_marks = mode == NoiseMode::REMOVE && search->has_marks();
  while (reader->read_point())
  {
    tally->add(point->X, point->Y, point->Z);
    const bool noise = any_marks && !search->is_ignored(point) && search->is_noise(point);
    if (search->failed()) return false;
    if (!noise) kept->add(point);
  }
  return true;
}

bool write_noise_output(LASreader* reader, LASwriter* writer, IsolatedCellSearch* search,
                        const NoiseOutputSettings& settings, U64* noise_points, PointTally* tally)
{
  *noise_points = 0;
  *tally = PointTally();
  if (!settings.layer_writer && !search->failed())
    return write_point_file(reader, writer, search, settings, noise_points, tally);
  LASpoint* point = &reader->point;
  // layer output: a point of its own carries the change, the read point stays as read
  StratumPoint layer_point;
  if (settings.layer_writer && !layer_point.init(&reader->header, point->num_items, point->items, &reader->header))
    return false;
  LASpoint* changed = settings.layer_writer ? &layer_point : point;
  // without a marked voxel no point can be noise, and the pass is a plain copy
  const bool any_marks = search->has_marks();
  while (reader->read_point())
  {
    tally->add(point->X, point->Y, point->Z);
    if (settings.layer_writer)
    {
      static_cast<LASpoint&>(layer_point) = *point;
      layer_point.input_point = point;
    }
    if (any_marks && !search->is_ignored(point) && search->is_noise(point))
    {
      if (settings.very_verbose) print_noise_point(reader->points_read - 1, point);
      mark_noise_point(changed, settings.mode, settings.classify_as);
      (*noise_points)++;
    }
    if (search->failed()) return false;
    if (settings.layer_writer)
    {
      if (!settings.layer_writer->write_point(&layer_point))
      {
        print_error("ERROR: could not record point %lld as a layer\n", static_cast<long long>(reader->points_read - 1));
        return false;
      }
      continue;
    }
    // a deleted point is refused by the writer that leaves such points out; any other refusal is a
    // write error, which the writer has reported
    if (!writer->write_point(point) && !point->deleted_flag) return false;
    point->deleted_flag = 0;
  }
  return true;
}
