#ifndef TOOLS_COMMON_LAYER_FILES_HPP
#define TOOLS_COMMON_LAYER_FILES_HPP

// What the programs share about STX layer files: the options -istx, -istxdir, -ostx and -ostxdir,
// the checks and warnings before the first input, the command line as the description of the
// layers written, reading an input through the layers of its STX file, and opening the layer
// writer of an input.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "io/file_identity.hpp"
#include "layers/ByteStreamInLayer.hpp"
#include "layers/point_file_fingerprint.hpp"
#include "pointlib/error_mark.hpp"
#include "pointlib/types.hpp"
#include "tools/common/option_table.hpp"

enum class FileOutcome;
class FileLock;
class InputFiles;
class LASreadOpener;
class LASreader;
class LASwriterSTX;
class LASwriteOpener;

// the I/O buffer of layered input and layer output
const U32 STX_IO_BUFFER = 65536;

struct LayerOptions
{
  bool reads_layers = false;   // -istx: read every input through the layers of its STX file
  std::string istx_directory;  // -istxdir: where those STX files are
  bool writes_layers = false;  // -ostx: record the changes as a layer instead of a point file
  std::string ostx_directory;  // -ostxdir: where the STX files go

  // the folder of the STX files layers are written to: the one read from when reading layers
  const std::string& output_directory() const { return reads_layers ? istx_directory : ostx_directory; }
};

// Applies a word that begins with "-istx" or "-ostx": -istxdir d and -ostxdir d name the folders;
// "-istx n" takes a following number, which has no effect (all layers are always applied); any other
// such word only asks for layered input or layer output. False after the missing-folder ERROR line.
template <class Settings>
bool parse_layer_option(OptionParse<Settings>& s)
{
  LayerOptions& layers = s.settings->layers;
  const bool input = std::strncmp(s.word(), "-istx", 5) == 0;
  if (input)
    layers.reads_layers = true;
  else
    layers.writes_layers = true;
  if (std::strcmp(s.word(), "-istxdir") == 0 || std::strcmp(s.word(), "-ostxdir") == 0)
  {
    if (!s.peek(1)) return s.refuse("ERROR: '%s' needs 1 argument: directory name\n");
    (input ? layers.istx_directory : layers.ostx_directory) = s.take();
    return true;
  }
  // an optional number of layers, which has no effect: every layer is applied (a word that looks like
  // a number but is none, such as "2019_tile.las", is refused)
  const char* next = s.peek(1);
  if (std::strcmp(s.word(), "-istx") != 0 || next == nullptr) return true;
  F64 count = 0.0;
  const OptionalNumber number = optional_number(s.word(), next, &count);
  if (number == OptionalNumber::REFUSED) return s.end(1);
  if (number == OptionalNumber::NUMBER) s.take();
  return true;
}

// The description of the layers a run writes: the whole command line, taken before any parser
// blanks a word, when a word asks for layer output; empty otherwise.
std::string command_line_description(int argc, char* argv[]);

// The folder the STX files of a run that writes layers go into (-ostxdir, or -istxdir where layers are
// read) is there before any input is read: false after "ERROR: STX folder 'sd' does not exist. no STX
// file written". No folder named is the folder of each input.
bool layer_folder_present(const char* folder);

// An input read through the layers of its STX file is that file's points: the points a buffered reader
// adds from the neighbouring files are not, and the header it opens with does not match the STX file's
// copy. False after "ERROR: on-the-fly buffering and <reading_layers> cannot currently be combined."
// when the inputs are read buffered (-neighbors, -buffered); `reading_layers` names the option that
// reads the layers as the message shows it ("'-istx'").
bool layered_input_unbuffered(const LASreadOpener& read_opener, const char* reading_layers);

// The read option that changes the points in a way no layer records, in the words of its refusal by a
// run that records layers ("ERROR: <words> and '-ostx' cannot currently be combined.", and so with
// strata's '-add' and '-diff'): an area of interest ("inside queries",
// whose layer would take the area's bounds for the file's and drop the points outside), merged inputs
// ("on-the-fly merging": the layer would hold the merged points, which are not the points of the input
// its STX file is named after), new scale factors ("rescaling") and new offsets ("reoffsetting"), which
// move the points onto another grid. Null when the read options hold none of them.
const char* read_option_layers_cannot_record(const LASreadOpener& read_opener);

// With layers read or written, an input's header stays the point file's when it is opened, as the STX
// file holds a copy of it that must match: the transform's label of the GPS time it leaves goes to the
// header of the layered reader instead (label_layered_header), and a layer written records the
// transform, not the label. With layers read, what the filter and the transform need is judged on the
// points the layers deliver (wrap_in_layers), not on the point file's.
void keep_point_file_headers(const LayerOptions& layers, LASreadOpener* read_opener);

// Gives the header of a reader the label of what its transform leaves in the points (the kind of GPS
// time); nothing without a transform.
void label_layered_header(LASreader* reader);

// Between parsing and the first input: the four warning lines when layers are read or written, and
// the refusals of a folder for the layers written that does not exist ("ERROR: STX folder 'sd' does
// not exist. no STX file written"), of layered input with on-the-fly buffering, of layer output with a read option that
// no layer records (read_option_layers_cannot_record), and of layered input with merged inputs (each input has the STX
// file of its own points, which the merged header and points are not). False after the ERROR line.
bool check_layer_options(const LayerOptions& layers, const LASreadOpener& read_opener);

// Layer output writes no point file: one WARNING when a point output was named all the same (-o,
// -stdout, -odir, -odix).
void warn_when_point_output_named(const LASwriteOpener& write_opener);

// Adds a class named by -ignore_class to the mask of ignored classes 0 to 31 (bit c for class c),
// which is also what the ignore words of a layer match. A class the mask cannot hold is refused with
// its ERROR line and false: it is never taken as its low five bits.
bool add_ignored_class(U32* ignored_classes, int classification);

// the values a layer gets for the ignored classes: their number, then the classes ascending; none
// without ignored classes
std::vector<F64> ignored_class_values(U32 ignored_classes);

// The STX files read with the point files when they are read through layers: the one of each point
// file in the folder (empty: beside it) where there is one. The layered reader keeps the file it opened
// for the whole input, so another version committed under that name is no change of the input; but it
// reads that file at several positions at once, as a file read twice: a named pipe is refused so.
std::vector<std::string> stx_files_read_with(const std::vector<std::string>& point_files, const std::string& folder);

// what wrap_in_layers did
enum class LayeredOpen
{
  DONE,
  NOT_OPENED,  // the STX file could not be opened
  NOT_LOADED,  // its layers could not be loaded
  REFUSED      // the points the layers deliver lack a field the filter or the transform needs
};

// Wraps the reader in a layered reader on the input's STX file in the folder (null: beside the input)
// with all its layers; the layered reader then owns the plain one, and reads the point file again
// under the rules of the run (read_again_rules). With `opened` (the STX file an earlier pass over the
// input opened, LASreaderSTX::get_opened_stx), the layers are read from that very file, whatever took
// its name since. The filter and the transform are then prepared on the points the layers deliver
// (LASreader::prepare_filter_and_transform): REFUSED after its ERROR line, the reader being the layered
// one. When the STX file does not open or load, the reader is left as it was, and the caller says what
// the run makes of that.
LayeredOpen wrap_in_layers(std::unique_ptr<LASreader>& reader, const std::string& input_name, const char* folder,
                           const ReadAgainRules& rules, const ByteStreamInLayer* opened = nullptr);

// Reads the inputs of a run through the layers of their STX files.
class LayeredPointFiles
{
public:
  explicit LayeredPointFiles(const LayerOptions& layers) : layers(layers) {}

  // Wraps the reader in a layered reader on the input's STX file with all its layers. The input was
  // asked for with its layers: when the STX file cannot be opened or its layers cannot be loaded, the
  // input fails with the ERROR line of the cause ("ERROR: cannot open file 'a.stx': No such file or
  // directory") and "the STX file of '<name>' could not be loaded. no output written" as its
  // continuation line. A run that also writes layers (-ostx) makes a missing STX file with its layer
  // alone: without one it reads the input as it is, after "WARNING: could not open STX file ...
  // skipping" (a run that writes layers looks under the lock it took, RunInput::layer_lock). The
  // standard input has no STX file: the ERROR line that says so is the cause. DONE
  // without -istx. `files` are those of the input as the run found them (InputRun::input_files): the
  // point file is read again under their rules (read_again_rules). The filter and the transform are
  // prepared on the points read, through the layers or not: a field they need that the points lack
  // ends the run as it does without layers (RUN_FAILED after the ERROR line).
  FileOutcome read_through_layers(std::unique_ptr<LASreader>& reader, const std::string& input_name,
                                  const InputFiles& files);

  // For a second pass on a new reader of the same input: the layers load again from the very file the
  // first pass opened (a reader keeps the version it opened, whatever another run commits under its
  // name meanwhile), which must not have been written since in place (rewritten_file); false after an
  // ERROR line when they do not load or it was.
  bool reopen_with_layers(std::unique_ptr<LASreader>& reader, const std::string& input_name, const InputFiles& files);

private:
  // DONE, INPUT_FAILED after the ERROR line of an STX file not opened or loaded, RUN_FAILED after the
  // ERROR line of a field the layered points lack
  FileOutcome wrap(std::unique_ptr<LASreader>& reader, const std::string& input_name, const InputFiles& files,
                   bool again);
  // whether the input's STX file does not exist
  bool stx_file_missing(const std::string& input_name) const;

  const LayerOptions& layers;
  // the STX file the first pass opened, and as it was when the last pass loaded its layers from it
  std::unique_ptr<ByteStreamInLayer> opened;
  std::string stx_name;
  FileIdentity loaded;
};

// Opens the layer writer (with its layers added) on the input in the folder the options give,
// appending to the layers read with -istx; it commits under `held`, the lock the run took on the STX
// file before it read the layers (RunInput::layer_lock), or locks the file itself when that is null.
// The writer reads the point file again under the rules of `files`, the input's as the run found them.
// False after report_stx_not_opened.
bool open_layer_writer(LASwriterSTX* writer, const LayerOptions& layers, const std::string& input_name,
                       const LASreader* reader, FileLock* held, const InputFiles& files);

// The one line for a layer writer that does not open on `name`: "ERROR: opening STX file for '<name>'",
// where the step that failed since `since` said nothing itself (an STX file that is a named pipe has
// said "ERROR: input 'a.stx' is not a regular file and cannot be read twice").
void report_stx_not_opened(const std::string& name, const ErrorMark& since);

// Closes the layer writer of a complete input; the STX file changes only then. False after "ERROR:
// could not write the layer of '<name>'. STX file unchanged" for an incomplete input or a failed close.
bool close_layer_writer(LASwriterSTX* writer, bool complete, const std::string& input_name);

#endif
