#ifndef POINTLIB_LASREADERBUFFERED_HPP
#define POINTLIB_LASREADERBUFFERED_HPP

#include <memory>
#include <vector>

#include "io/LASreader.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "io/openers/merged_files.hpp"
#include "pointlib/LASquantizer.hpp"
#include "pointlib/types.hpp"

// One main file and, after its own points, the points of its neighbouring files that lie within a
// buffer of a given width around the main file's bounding box: a program reading through it gets the
// points just across the main file's edge as well.
//
// `open` reads the neighbours one by one, each held against the main file under the rules of
// merged_files.hpp (fields, attributes, coordinate system, grid), reads every qualifying neighbour
// point once into memory, extends the header's counts and bounding box by them and records the main
// file's own counts and bounds, so that `remove_buffer` can give them back. A buffer point is kept as
// the raw record of the point's layout plus its coordinates on its own file's integer grid, in blocks
// of 10000 points. The header keeps the main file's grid; when the enlarged bounding box no longer
// fits 32-bit integers its scale factor or offset changes (with a warning). Every delivered point,
// main or buffer, is brought to the header's grid, and once the points of a file whose grid the
// header's does not hold have all been delivered, a WARNING names the largest move they made.
//
// Every delivered point, main or buffer, passes the area of interest, the filter and the transform
// in that order: the main file's reader applies them to its points, and this reader applies them to
// the buffer points as it hands them out. So every pass delivers the same points.
class LASreaderBuffered : public LASreader
{
public:
  LASreaderBuffered();
  ~LASreaderBuffered() override;

  // the main file; false after an error line when the name is null, the file cannot be opened or is
  // no regular file (it is tried before it is read)
  bool set_file_name(const char* file_name);
  // one neighbour file, with the same checks; the main file itself or a neighbour taken before is
  // not taken again, whatever name leads to it (true, as nothing is missing). Each neighbour is held
  // against the main file, never against another neighbour
  bool add_neighbor_file_name(const char* file_name);
  // the buffer width in coordinate units
  void set_buffer_size(F32 buffer_size) { this->buffer_size = buffer_size; }
  // false: the caller leaves the buffer points out once the reader is open (remove_buffer), so open
  // reads them as ever but does not announce them ("LASreaderBuffered: adding %u buffer points.")
  void set_buffer_delivered(bool delivered) { buffer_delivered = delivered; }
  // scale factors and offsets for the main file (three values, or null for none); the neighbours
  // are read as they are stored and brought to the main file's grid
  void set_scale_factor(const F64* scale_factor);
  void set_offset(const F64* offset);
  // the text and grid settings for the main file and the neighbours
  void set_side_input_settings(const SideInputSettings& settings);

  // opens the main file and reads the buffer
  bool open();
  // the main file from its first point again, then the same buffer points
  bool reopen();
  // frees the buffer and gives the header the main file's own counts and bounds back
  void remove_buffer();
  // the points stopped short: a main or buffer point could not be brought to the header's grid
  bool has_error() const override { return failed; }

  I32 get_format() const override;
  // filter and transform reach the main file's reader and are applied to the buffer points
  void set_filter(LASfilter* filter) override;
  void set_transform(LAStransform* transform) override;
  // the fields of the main file's points and of each neighbour's buffer points, where they are
  // delivered (set_buffer_delivered)
  std::vector<SourceFields> source_fields() const override;
  // the area narrows the header's bounds, reaches the main file's reader and limits the buffer points
  bool inside_none() override;
  bool inside_tile(F32 ll_x, F32 ll_y, F32 size) override;
  bool inside_circle(F64 center_x, F64 center_y, F64 radius) override;
  bool inside_rectangle(F64 min_x, F64 min_y, F64 max_x, F64 max_y) override;
  void close(bool close_stream = true) override;
  bool read_point_default() override;

private:
  // the main file's own counts, put back by remove_buffer
  struct MainCounts
  {
    U32 number_of_point_records = 0;
    U32 number_of_points_by_return[5] = {0, 0, 0, 0, 0};
    U64 extended_number_of_point_records = 0;
    U64 extended_number_of_points_by_return[15] = {};
  };

  // the grid and the fields of the points of one neighbour, from the first of them in the buffer on
  struct BufferSource
  {
    U32 first;
    LASquantizer grid;
    SourceFields fields;
  };

  bool init_point();
  // reads every neighbour point inside the buffer rectangle into the buffer, one neighbour at a time;
  // false with `text_type_again` set where the files are to be read again in that point type
  bool read_buffer();
  // the main file is text whose files each choose their point type by their values (no type was asked for)
  bool text_types_from_values() const;
  // the main file and its neighbours opened again, all in the point type given
  bool open_again_in(U8 text_point_type);
  // a neighbour with points: false after the ERROR line when the main file's point type does not hold
  // them, else warns once about a point type and size that differ from the main file's
  bool hold_against_main(const LASheader& neighbor, const char* name);
  void note_differences(const LASheader& neighbor);
  // the points of one neighbour (named `name`) into the buffer, counted and bounded; a neighbour not
  // `held` against the main file yet is held against it at its first point
  bool read_neighbor(LASreader& neighbor, const char* name, bool held);
  // the grid that buffer point `index` is stored on
  const LASquantizer& grid_of_buffer_point(U32 index);
  // stores `point` with its coordinates on its own file's grid as the next buffer point
  bool copy_point_to_buffer(const I64 coordinates[3]);
  // loads the next buffer point into `point` and its coordinates on its own file's grid
  bool copy_point_from_buffer(I64 coordinates[3]);
  void clean_buffer();
  // gives `point` the coordinates on the header's grid of a position on the grid `from`, each noted in
  // `moves` where given; false after an error line when they do not fit 32 bits
  bool to_header_grid(const I64 coordinates[3], const LASquantizer& from, GridMoves* moves);
  // hands the area to the main file's reader
  void forward_area();

  U32 points_per_block = 10000;
  std::vector<std::unique_ptr<U8[]>> blocks;
  U8* current_block = nullptr;
  U32 buffered_count = 0;
  U32 buffered_read = 0;
  LASreadOpener main_opener;
  LASreadOpener neighbor_opener;
  std::unique_ptr<LASreader> main_reader;
  F32 buffer_size = 0.0f;
  bool type_warned = false;
  bool buffer_delivered = true;
  bool size_warned = false;
  bool main_done = false;             // the main file delivered its last point in this pass
  LASquantizer main_quantizer;        // the grid of the main file's points
  std::vector<BufferSource> sources;  // in buffer order
  size_t source_cursor = 0;           // the source of the buffer point delivered last
  MergedGrid grid;                    // the grids of the main file and of the neighbours with buffer points
  GridMoves* main_moves = nullptr;    // where the moves of the main file's points are noted, if anywhere
  GridMoves* source_moves = nullptr;  // and those of the buffer points of source_cursor
  MainCounts main_counts;
  bool main_counts_saved = false;  // open recorded the main file's counts before adding the buffer
  bool failed = false;
  U8 text_type_again = 0;  // the point type a text neighbour needs every file to be read again in, 0 none
};

#endif
