#ifndef POINTLIB_LASWRITEOPENER_HPP
#define POINTLIB_LASWRITEOPENER_HPP

#include <optional>
#include <string>

#include "pointlib/types.hpp"

class LASheader;
class LASwaveform13writer;
class LASwriter;

// Output format codes of the write opener; the names below are indexed by them.
// 0 LAS (default), 1 LAS, 2 Corvex compressed LAS, 3 binary point records, 4 QFIT, 5 VRML, 6 ASCII
// text; 7 to 10 name input formats that this system does not write.
extern const char* const VANTRELL_FORMAT_NAMES[11];

// Turns the output options of a command line into a destination (a file name, standard output or
// the null output) and a format, derives output names from input names, and creates the writer
// for a header (`open`). Paths are split at '/'.
class LASwriteOpener
{
public:
  LASwriteOpener();
  LASwriteOpener(const LASwriteOpener&) = delete;
  LASwriteOpener& operator=(const LASwriteOpener&) = delete;

  // takes the output options and blanks them (first character 0); false after one error line
  bool parse(int argc, char* argv[]);
  void usage() const;

  // string setters keep a copy of their argument; null clears
  void set_file_name(const char* file_name);
  // false when the directory does not exist as a directory (it is kept all the same)
  bool set_directory(const char* directory);
  void set_appendix(const char* appendix);
  void set_cut(U32 cut);
  // false for a code above 6
  bool set_format(I32 format);
  // the format named by a text ("las", "pcz", ...); null clears the format
  bool set_format(const char* format);
  void set_force(bool force) { this->force = force; }
  void set_native(bool native) { this->native = native; }
  void set_chunk_size(U32 chunk_size) { this->chunk_size = chunk_size; }
  void set_parse_string(const char* parse_string);
  void set_separator(const char* separator);
  void set_scale_rgb(F32 scale_rgb) { this->scale_rgb = scale_rgb; }
  void set_io_obuffer_size(I32 io_obuffer_size) { this->io_obuffer_size = io_obuffer_size; }
  // The caller writes the waveform samples of the points beside the output (open_waveform13). Without
  // it the LAS writers opened leave out every reference to waveform samples
  // (LASwriterLAS::set_waveforms_left_out): the programs write no waveform files.
  void set_waveforms_written(bool written) { waveforms_written = written; }

  // apply a directory, an appendix or a cut to the current file name now; null or 0 means the stored one
  void add_directory(const char* directory = nullptr);
  void add_appendix(const char* appendix = nullptr);
  void cut_characters(U32 cut = 0);

  // derives the file name from an input name: file_number -1 for one output per input, a number
  // of at least 0 for numbered outputs
  void make_file_name(const char* input_name, I32 file_number = -1);
  // whether the last make_file_name changed a derived name that was the input itself to "temp.*"
  bool name_was_changed() const { return name_changed; }
  // whether make_file_name says so when it makes that change: off while names are derived again only
  // to compare them, so that the user reads each change once (a child of a run on several cores never
  // says it: its parent has)
  void set_rename_warning(bool on) { rename_warning = on; }
  // the name that the cut of the last make_file_name or set_file_name took whole, so that only an
  // extension (a hidden file such as ".las") or nothing was left of it; null when the cut left a name
  const char* get_name_cut_away() const { return text_of(name_cut_away); }
  // a template for numbered outputs: the name with its '.' turned into '_', digits zeros, ".xxx"
  void make_numbered_file_name(const char* name, I32 digits);

  // the texts below stay valid until the setting changes; null when it is not set
  const char* get_file_name() const { return text_of(file_name); }
  const char* get_directory() const { return text_of(directory); }
  const char* get_appendix() const { return text_of(appendix); }
  U32 get_cut() const { return cut; }
  bool get_native() const { return native; }
  bool format_was_specified() const { return format_specified; }
  const char* get_parse_string() const { return text_of(parse_string); }
  const char* get_separator() const { return text_of(separator); }
  F32 get_scale_rgb() const { return scale_rgb; }
  U32 get_chunk_size() const { return chunk_size; }
  I32 get_io_obuffer_size() const { return io_obuffer_size; }
  bool get_force() const { return force; }
  U32 get_format() const;
  const char* get_format_name() const;
  // a new string (released with free): the file name without its extension, or the directory with a
  // trailing '/' when there is no file name, or null
  char* get_file_name_base() const;
  // the part of the file name after its last '/', or null without a name
  const char* get_file_name_only() const;
  bool active() const { return file_name || to_stdout || to_nil; }
  bool is_piped() const { return !file_name && to_stdout; }
  // Whether the output's header counts or bounds the points: LAS and pcz, BIN (its count) and text with
  // the PTS or PTX count line; not QFIT, VRML or plain text, which say nothing of the points before them.
  bool header_counts_points() const;
  // The output goes to the standard output with such a header, which cannot be rewritten once the points
  // went out: it must count and bound them from the start.
  bool piped_counting_header() const { return is_piped() && header_counts_points(); }
  // true when the points go nowhere ("-nil")
  bool is_nil() const { return to_nil; }

  // creates and opens the writer for the destination and format; null after an error line.
  // With `written_name` the points go to that file instead of the file name, in the format chosen
  // for the file name (a program writing through a temporary file). The caller closes and deletes
  // the writer.
  LASwriter* open(const LASheader* header, const char* written_name = nullptr);
  // creates and opens the writer of the waveform file beside the output file; null (and nothing
  // created) unless the header's point type carries wave packets, the header has wave packet
  // descriptors and a file name is set, and after the waveform writer's error line. The caller
  // closes and deletes it.
  LASwaveform13writer* open_waveform13(const LASheader* header);

private:
  struct Option;
  static const Option options[];

  static const char* text_of(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }
  void replace_extension(const char* extension);
  // False after an ERROR line for an output name that cannot hold what is written under it: an
  // archive's name (the suite reads archives, it does not write them), or a name whose extension says
  // another format than the format option asks for ("-opcz -o out.las").
  bool name_fits_format(const char* name) const;
  // the WARNING for a name that chose text without a format option by an extension the suite reads as
  // another format in another case ("out.Las"), or by one it does not know ("out.xyz")
  static void warn_of_text_by_name(const char* name);
  // the format of the writer for a target file (null: the standard output): that of a format option or
  // the name, else text for PTS or PTX lines, else LAS
  U32 written_format(const char* target) const;
  // the extension of the names the opener makes: that of the format, "pts" or "ptx" for text of PTS
  // or PTX lines
  const char* made_extension() const;

  // an empty text is a setting of its own ("-odir /" keeps the empty directory): unset is nullopt
  I32 io_obuffer_size;
  std::optional<std::string> directory;
  std::optional<std::string> file_name;
  std::optional<std::string> appendix;
  U32 cut;
  bool waveforms_written = false;
  bool pts_output;
  bool ptx_output;
  std::optional<std::string> parse_string;
  std::optional<std::string> separator;
  F32 scale_rgb;
  U32 format;
  bool format_specified;
  bool force;
  bool native;
  U32 chunk_size;
  bool to_stdout;
  bool to_nil;
  bool name_changed;
  bool rename_warning = true;
  std::optional<std::string> name_cut_away;
};

#endif
