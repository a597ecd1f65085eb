#ifndef POINTLIB_LASREADERMERGED_HPP
#define POINTLIB_LASREADERMERGED_HPP

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/LASreader.hpp"
#include "io/formats/input_formats.hpp"
#include "io/openers/merged_files.hpp"
#include "pointlib/types.hpp"

class ErrorMark;

// Several input files of one format presented as a single point source: one header that describes
// all of them (counts summed, bounding boxes united, one scale and offset that fits every file) and
// one stream of points that runs through the files in list order.
//
// `open` reads every file's header and records once and holds each file against the first under the
// rules of merged_files.hpp (fields, attributes, coordinate system, grid); reading then opens one file
// at a time. Where a file's scale factors or offsets differ from the merged header's, it is read
// through a rescaling or reoffsetting reader, so that every point arrives on the merged header's
// integer grid; the reader of a file whose points can move off their places notes how far they go,
// and the WARNING that names the largest move is said when the file's points have all been read.
// With an area of interest, files whose recorded bounds miss it are never opened; the area, the
// filter and the transform are handed to the reader of each file, so that every file's points pass
// area, filter and transform in that order.
//
// A file that cannot be opened while reading ends the points with an error line, and has_error()
// tells the program that the points stopped short.
class LASreaderMerged : public LASreader
{
public:
  LASreaderMerged();
  ~LASreaderMerged() override;

  // settings the read opener hands over before `open`
  void set_scale_factor(const F64* scale_factor);  // three values, or null for none
  void set_offset(const F64* offset);              // three values, or null for none
  // parse string, skip lines, header population, value mappings and attribute columns of text
  // inputs, decimal commas of grids
  void set_side_input_settings(const SideInputSettings& settings) { side_settings = settings; }
  void set_keep_lastiling(bool keep_lastiling) { this->keep_lastiling = keep_lastiling; }
  void set_io_ibuffer_size(I32 io_ibuffer_size) { this->io_ibuffer_size = io_ibuffer_size; }
  // either flag set to true also sets the merged header's file source ID to 0
  void set_files_are_flightlines(bool files_are_flightlines);
  void set_apply_file_source_ID(bool apply_file_source_ID);

  // adds a file that can be opened for reading, more than once (a regular file), and is of the kind of
  // the files added before; a file added before, under whatever name or link, is not added again (true
  // after "WARNING: '<name>' is the file '<first name>' named again. it is merged once")
  bool add_file_name(const char* file_name);
  // the header pass: reads every file's header into the merged header; leaves no file open
  bool open();
  // starts over at the first file; the caller sets the area of interest again
  bool reopen();
  // forgets every file, setting and flag
  void clean();
  // a file could not be opened while reading, or its points could not be brought to the merged grid
  bool has_error() const override { return failed; }
  const char* get_failed_file_name() const override { return failed ? failed_file.c_str() : nullptr; }

  I32 get_format() const override;
  // stored only: the reader of each file gets them when it is opened
  void set_filter(LASfilter* filter) override;
  void set_transform(LAStransform* transform) override;
  // the fields of each file with points, as its points are delivered; before the files are read whole
  // (text files counted as they are read) those of the merged points
  std::vector<SourceFields> source_fields() const override;
  // record the area and narrow the header's bounds; the area reaches the reader of each file
  bool inside_none() override;
  bool inside_tile(F32 ll_x, F32 ll_y, F32 size) override;
  bool inside_circle(F64 center_x, F64 center_y, F64 radius) override;
  bool inside_rectangle(F64 min_x, F64 min_y, F64 max_x, F64 max_y) override;
  void close(bool close_stream = true) override;
  bool read_point_default() override;

private:
  // the steps of the header pass in `open`
  void start_header_pass();
  // the box of file i that decides whether an area of interest may need the file
  void record_file_bounds(size_t i, const LASreader& reader);
  // the first file's header (records included) becomes the merged header
  void take_first_header(LASreader& reader);
  // a later file with points adds its counts and bounds; false after the ERROR line when its point
  // count does not fit the sum
  bool add_file_header(const LASreader& reader, const char* name);
  // warns once about mixed point types and sizes
  void note_differences(const LASheader& file);
  // the wave packet descriptors of a later LAS file whose points the merged header's point type
  // gives wave packets: one the merged header lacks is added, one that differs from the merged
  // header's is named in a WARNING (its points are read with the merged header's); a file whose samples
  // lie inside it or beside it sets bit 2 of global_encoding in a merged header without bit 1 or 2.
  // False after the message when the file's records cannot be read
  bool merge_wave_packet_descriptors(const char* name);
  // the scale factors and offsets the user asked for
  void apply_requested_quantizer();
  // gives `point` the layout of the merged header
  bool init_point();
  // a reader that brings a file's points to the merged header's scale factors and offsets
  std::unique_ptr<LASreader> make_file_reader() const;
  // opens one file for the header pass (LAS files after the first up to their points, unless they
  // hold extended records); null after the message
  std::unique_ptr<LASreader> open_for_header(const char* name, bool first);
  // opens one file for reading with the reader the merged header needs
  std::unique_ptr<LASreader> open_for_points(const char* name);
  // the merged reader's line of a file it could not open, after the line of the cause where that did
  // not name the file (print_follow_up_line)
  void report_not_opened(const ErrorMark& since, const char* name) const;
  // text files read without a first pass have their counts and bounds only once they are read
  bool counts_follow_reading() const;
  // text files each choose their point type by their values (no type was asked for)
  bool text_types_from_values() const;
  // opens the next file that can hold a point of the area of interest
  bool open_next_file();

  std::unique_ptr<LASreader> current_reader;
  const InputFormat* file_format = nullptr;  // the format of the files, from the first one added
  SideInputSettings side_settings;
  I32 format = 0;  // format code of the files, from the first file opened
  bool type_differs = false;
  bool size_differs = false;
  MergedGrid grid;  // the grids of the files with points
  // the number of each input among the grid's files, -1 for an input that is not one of them
  std::vector<I32> grid_file;
  size_t grid_files = 0;
  bool rescale = false;
  bool reoffset = false;
  std::optional<std::array<F64, 3>> scale_factor;
  std::optional<std::array<F64, 3>> offset;
  bool files_are_flightlines = false;
  bool apply_file_source_ID = false;
  bool keep_lastiling = false;
  U32 input_cursor = 0;  // index of the next file to open
  std::vector<std::string> input_names;
  std::vector<F64> file_bounds;           // min x, min y, max x, max y of each file
  std::vector<SourceFields> file_fields;  // of each file with points, where the header pass knows them
  // the files a pass read without a spatial index (none, or one that could not be used and was said
  // so): a later pass reads them without one too, and says nothing again
  std::vector<bool> index_left_out;
  I32 io_ibuffer_size = 262144;
  bool failed = false;
  std::string failed_file;  // the file whose points could not be read
};

#endif
