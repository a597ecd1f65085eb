#ifndef POINTLIB_LASREADOPENER_HPP
#define POINTLIB_LASREADOPENER_HPP

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "io/formats/input_formats.hpp"
#include "pointlib/decompress_selective.hpp"
#include "pointlib/types.hpp"

class LASfilter;
class LASheader;
class LASreader;
class LASwaveform13reader;
class LAStransform;

// The one place where a program's input options live, and the factory that turns them into readers.
//
// A program constructs one opener and lets `parse` take the input options out of its command line;
// the same call hands the arguments to the filter and the transform parsers, so that the opener keeps
// the filter and the transform the options asked for. Setters may follow. The program then asks
// `open` for one reader per listed input (or one for the standard input) until `active` turns false,
// and deletes each reader when it is done with it. The filter and the transform stay the opener's:
// they are lent to every reader it opens.
// Whether the reader of the named input can be opened, as far as the file itself decides it before
// a byte of it is read: false after the one ERROR line that says why ("ERROR: file '<name>' cannot be
// opened: No such file or directory", a folder, an unreadable file, an empty LAS file or the archive
// of a LAS file). Every opening of a file by name goes through it, also the check of a run on several
// cores before it starts the child of an input.
bool input_file_openable(const char* name);

class LASreadOpener
{
public:
  // format codes chosen by the letters of an input name
  enum Format : U32
  {
    FORMAT_NONE = 0,
    FORMAT_LAS = 1,
    FORMAT_PCZ = 2,
    FORMAT_BIN = 3,
    FORMAT_QFIT = 4,
    FORMAT_TXT = 6,
    FORMAT_SHP = 7,
    FORMAT_ASC = 8,
    FORMAT_BIL = 9,
    FORMAT_DTM = 11
  };

  // default size of the input buffer handed to LAS readers
  static const I32 DEFAULT_IO_IBUFFER_SIZE = 262144;

  // one extra attribute column declared for text input ("-iadd_extra")
  using TextAttribute = ::TextAttribute;

  LASreadOpener();
  ~LASreadOpener();
  LASreadOpener(const LASreadOpener&) = delete;
  LASreadOpener& operator=(const LASreadOpener&) = delete;

  // Takes the input options out of the arguments (from index 1 on), then lets the filter and the
  // transform take theirs. Every consumed argument gets a NUL first character; arguments blanked by
  // an earlier parser are skipped. False after one error line.
  bool parse(int argc, char* argv[]);
  // the positions in argv of the words `parse` took to name the inputs: "-i", "-lof", "-neighbors",
  // "-neighbors_lof", "-stdin" and "-unique" with their arguments (a program that hands each input to
  // a child process of its own leaves these words out of the children's command lines)
  const std::vector<int>& get_input_word_positions() const { return input_word_positions; }
  // prints the help text of the input options to the standard error stream
  void usage() const;
  // the options that recreate the area, the file-source, rescale and reoffset settings, header
  // population, the buffer size and the temporary-file base, each followed by one blank; names,
  // "-merged", "-buffered", "-stdin" and the text options are not written
  std::string unparse() const;

  // the format code of a name by its letters; names without a known extension are text
  static U32 file_format_of(const char* name);

  // --- input names
  // Adds a name (copied). A name with wildcard characters ('*', '?', '[') is expanded: every matching
  // file is added, in sorted order; a pattern that matches nothing warns and adds nothing. With
  // `unique`, a name already listed is not added again. True when at least one name was added.
  bool add_file_name(const char* name, bool unique = false);
  bool set_file_name(const char* name, bool unique = false) { return add_file_name(name, unique); }
  // adds every line of a list file as a name (trailing blanks, tabs, carriage returns and line feeds
  // removed, blank lines skipped); false after "ERROR: cannot open '%s'" when the list cannot be read
  bool add_list_of_files(const char* list_name, bool unique = false);
  // the same rules for the names of neighbouring files
  bool add_neighbor_file_name(const char* name, bool unique = false);
  bool add_neighbor_list_of_files(const char* list_name, bool unique = false);
  // removes a listed name; the names behind it move down by one
  void delete_file_name(U32 index);
  // makes listed name `index` the next to open and the current name; false past the list
  bool set_file_name_current(U32 index);

  // the name opened last (or handed to open), else the first listed name, else null
  const char* get_file_name() const;
  // listed name `index`, or null past the list
  const char* get_file_name(U32 index) const;
  // get_file_name() without its directory part
  const char* get_file_name_only() const;
  // the format code of listed name `index`; FORMAT_NONE past the list
  U32 get_file_format(U32 index) const;
  U32 get_file_name_number() const { return static_cast<U32>(input_names.size()); }
  U32 get_file_name_current() const { return input_cursor; }
  U32 get_neighbor_file_name_number() const { return static_cast<U32>(neighbor_names.size()); }
  const char* get_neighbor_file_name(U32 index) const;
  // the list files read by "-lof" and "-neighbors_lof", in the order they were read
  const std::vector<std::string>& get_list_file_names() const { return list_names; }

  // --- queries
  // true while a listed name has not been opened yet, or while the standard input is still to be read
  bool active() const { return input_cursor < input_names.size() || use_stdin; }
  // true when no name was ever listed and the standard input is to be read
  bool is_piped() const { return !names_ever_listed && use_stdin; }
  bool is_inside() const { return inside_tile || inside_circle || inside_rectangle; }
  // true when points are buffered from neighbouring files
  bool is_buffered() const { return buffer_size > 0.0f && (input_names.size() > 1 || !neighbor_names.empty()); }
  // true when readers fill the header's counts and bounds (LAS and pcz files always do)
  bool is_header_populated() const;
  bool is_merged() const { return merged; }
  // starts the list of names over
  void reset();

  // --- the parsed filter and transform (owned by the opener; null when none was asked for)
  LASfilter* get_filter() const { return filter.get(); }
  LAStransform* get_transform() const { return transform.get(); }
  // the opener takes ownership and deletes what it held
  void set_filter(LASfilter* filter);
  void set_transform(LAStransform* transform);

  // --- settings
  void set_io_ibuffer_size(I32 size) { io_ibuffer_size = size; }
  I32 get_io_ibuffer_size() const { return io_ibuffer_size; }
  void set_merged(bool value) { merged = value; }
  void set_buffer_size(F32 size) { buffer_size = size; }
  // A program that reads its input once writes the points of its input file only: with `left_out`
  // each buffered reader opened drops the points it read from the neighbouring files before its
  // first point is read (the header counts and bounds those of the input file again), and does not
  // announce them.
  void set_buffer_left_out(bool left_out) { buffer_left_out = left_out; }
  F32 get_buffer_size() const { return buffer_size; }
  // the base name of temporary files, or null
  const char* get_temp_file_base() const { return temp_name_prefix ? temp_name_prefix->c_str() : nullptr; }
  void set_auto_reoffset(bool value) { auto_reoffset = value; }
  bool get_auto_reoffset() const { return auto_reoffset; }
  void set_files_are_flightlines(bool value) { files_are_flightlines = value; }
  bool get_files_are_flightlines() const { return files_are_flightlines; }
  void set_apply_file_source_ID(bool value) { apply_file_source_ID = value; }
  // whether the header of each input gets the label of what the transform leaves in its points (the
  // kind of GPS time); off where the transform is recorded as a layer beside the file, whose header
  // the layer file must match
  void set_transform_labels_header(bool value) { transform_labels_header = value; }
  // whether the points of each input are read through layers the caller puts on top of the reader
  // opened: what the filter and the transform need is then judged on the points the layers deliver
  // (LASreader::prepare_filter_and_transform, called by whoever wraps the reader), not on the point
  // file's
  void set_read_through_layers(bool value) { read_through_layers = value; }
  bool get_apply_file_source_ID() const { return apply_file_source_ID; }
  void set_translate_intensity(F32 value) { side.translate_intensity = value; }
  void set_scale_intensity(F32 value) { side.scale_intensity = value; }
  void set_translate_scan_angle(F32 value) { side.translate_scan_angle = value; }
  void set_scale_scan_angle(F32 value) { side.scale_scan_angle = value; }
  F32 get_translate_intensity() const { return side.translate_intensity; }
  F32 get_scale_intensity() const { return side.scale_intensity; }
  F32 get_translate_scan_angle() const { return side.translate_scan_angle; }
  F32 get_scale_scan_angle() const { return side.scale_scan_angle; }
  void set_skip_lines(I32 lines) { side.skip_lines = lines; }
  I32 get_skip_lines() const { return side.skip_lines; }
  void set_populate_header(bool value) { side.populate_header = value; }
  void set_keep_lastiling(bool value) { keep_lastiling = value; }
  void set_pipe_on(bool value) { pipe_on = value; }
  bool get_pipe_on() const { return pipe_on; }
  bool get_use_stdin() const { return use_stdin; }
  bool get_comma_not_point() const { return side.comma_not_point; }
  bool get_itxt() const { return itxt; }
  bool get_ipts() const { return side.ipts; }
  bool get_iptx() const { return side.iptx; }
  // copies three values, or forgets them for null; 0 in a slot leaves that axis alone
  void set_scale_factor(const F64* scale_factor);
  void set_offset(const F64* offset);
  const F64* get_scale_factor() const { return scale_factor ? scale_factor->data() : nullptr; }
  const F64* get_offset() const { return offset ? offset->data() : nullptr; }
  // keeps a copy (null clears it)
  void set_parse_string(const char* parse_string);
  const char* get_parse_string() const { return side.parse_string ? side.parse_string->c_str() : nullptr; }
  // refuses a point type above 10
  bool set_point_type(U8 point_type);
  U8 get_point_type() const { return side.point_type; }
  // stores the mask of the point fields a LAS reader decodes, together with those the filter (and a
  // transform's own filter) reads; filters parsed or set later add their fields too
  void set_decompress_selective(U32 mask);
  U32 get_decompress_selective() const { return decompress_selective; }
  void set_inside_tile(F32 ll_x, F32 ll_y, F32 size);
  void set_inside_circle(F64 center_x, F64 center_y, F64 radius);
  void set_inside_rectangle(F64 min_x, F64 min_y, F64 max_x, F64 max_y);
  const F32* get_inside_tile() const { return inside_tile ? inside_tile->data() : nullptr; }
  const F64* get_inside_circle() const { return inside_circle ? inside_circle->data() : nullptr; }
  const F64* get_inside_rectangle() const { return inside_rectangle ? inside_rectangle->data() : nullptr; }
  // declares one more text attribute column (copies of the strings; null stays null)
  void add_attribute(I32 data_type, const char* name, const char* description, F64 scale, F64 offset, F64 pre_scale,
                     F64 pre_offset, F64 no_data);
  const std::vector<TextAttribute>& get_attributes() const { return side.attributes; }
  // what the side-format readers take from these options (parse string, skip lines, header
  // population, point type, PTS/PTX, value mappings, attribute columns, decimal commas), and back
  const SideInputSettings& side_input_settings() const { return side; }
  void set_side_input_settings(const SideInputSettings& settings) { side = settings; }

  // --- the reader factory
  // Opens the reader of the next listed name, or of `name` when one is given (with `reset` the list
  // then starts over), or of the standard input when no name was ever listed and "-stdin" was given.
  // Attaches the spatial index found beside the file, the filter, the transform and the area of
  // interest. Null at the end of the list or after an error line; the caller deletes the reader.
  LASreader* open(const char* name = nullptr, bool reset = false);
  // puts an open reader back to its first point with the same filter, transform and area (whose
  // transform says what it held in the first pass only); `remain_buffered` keeps the points of
  // neighbouring files of a buffered reader
  bool reopen(LASreader* reader, bool remain_buffered = true);
  // opens the waveform packets of the LAS file opened last (else the first listed name): inside the
  // file when the header says so, else in the waveform file beside it. Null (and nothing created)
  // unless the header's point type carries wave packets, the header has wave packet descriptors and
  // a name is known, and after the waveform reader's error line. The caller closes and deletes it.
  LASwaveform13reader* open_waveform13(const LASheader* header);

private:
  struct ReadOption;
  static const ReadOption options[];

  bool add_name(std::vector<std::string>& list, const char* name, bool unique, const char* alloc_error);
  // parse without the patterns that matched no file
  bool parse_words(int argc, char* argv[]);
  bool add_expanded(std::vector<std::string>& list, const char* name, bool unique, const char* alloc_error);
  LASreader* open_merged();
  LASreader* open_buffered(const char* name, bool reset);
  LASreader* open_single(const char* name, bool reset);
  LASreader* open_stdin();
  // a reader of a format other than LAS and pcz, created and opened through the format table
  LASreader* open_side(const InputFormat& format, const char* current);
  LASreader* pipe_on_reader(LASreader* reader, const char* kind);
  // the filter and the transform look at the input before its points are read (fields, attributes,
  // grid; left to the layers on top where it is read through layers), and the transform labels its
  // header; false after the error line
  bool prepare_transform(LASreader* reader) const;
  void apply_area(LASreader* reader) const;
  void reapply_area(LASreader* reader) const;

  I32 io_ibuffer_size = DEFAULT_IO_IBUFFER_SIZE;
  std::vector<std::string> input_names;
  bool names_ever_listed = false;
  // while parse runs, the patterns that matched no file (and whether they named inputs), said at its end
  bool parsing = false;
  std::vector<std::pair<std::string, bool>> unmatched_patterns;
  std::optional<std::string> file_name;  // the name opened last, or handed to open
  bool merged = false;
  U32 input_cursor = 0;  // index of the next listed name to open
  F32 buffer_size = 0.0f;
  bool buffer_left_out = false;
  std::optional<std::string> temp_name_prefix;
  std::vector<std::string> neighbor_names;
  std::vector<int> input_word_positions;
  std::vector<std::string> list_names;
  SideInputSettings side;  // what the readers of the side formats take from the options
  std::optional<std::array<F64, 3>> scale_factor;
  std::optional<std::array<F64, 3>> offset;
  bool auto_reoffset = false;
  bool files_are_flightlines = false;
  bool apply_file_source_ID = false;
  bool transform_labels_header = true;
  bool read_through_layers = false;
  bool itxt = false;
  bool keep_lastiling = false;
  bool pipe_on = false;
  bool use_stdin = false;
  bool unique = false;
  std::unique_ptr<LASfilter> filter;
  std::unique_ptr<LAStransform> transform;
  U32 decompress_selective = DECOMPRESS_SELECTIVE_ALL;
  std::optional<std::array<F32, 3>> inside_tile;       // ll_x, ll_y, size
  std::optional<std::array<F64, 3>> inside_circle;     // center_x, center_y, radius
  std::optional<std::array<F64, 4>> inside_rectangle;  // min_x, min_y, max_x, max_y
};

#endif
