#ifndef TOOLS_COMMON_INPUT_RUN_HPP
#define TOOLS_COMMON_INPUT_RUN_HPP

// The run of a program over its inputs, with the rules every program keeps:
// - every output name is fixed and checked before any file is opened: no output may be a file the
//   run reads (inputs, merged inputs, neighbour files, list files), a companion file of one (RunFiles)
//   or another output of the run;
// - a program that reads each input twice refuses the standard input and inputs that are not regular
//   files, and fails an input that changed between the two passes or while the second pass read it;
//   so does one that reads or writes the layers of its inputs (which read the point file again to tell
//   whether the layers belong to it) with inputs that are not regular files;
// - a program that reads an input through the layers of the STX file it adds a layer to holds that
//   file's lock from before the input is read until the process of the input ends, so that such runs
//   follow one another;
// - a reader that stopped short of its points fails its input ("no output written");
// - the exit code is 0 only when every input ended well.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "io/file_identity.hpp"
#include "io/staged_file.hpp"
#include "layers/point_file_fingerprint.hpp"
#include "pointlib/error_mark.hpp"
#include "tools/common/staged_output_file.hpp"

class FileLock;
class LASreadOpener;
class LayeredPointFiles;
class LASreader;
class LASwriteOpener;

// how one input ended
enum class FileOutcome
{
  DONE,
  INPUT_FAILED,  // this input has no output; the run goes on and ends with exit code 1
  RUN_FAILED     // the run ends at once with exit code 1
};

// one input of the run as the program gets it
struct RunInput
{
  std::string input_name;   // the (first) file read; empty for the standard input
  std::string output_name;  // the file written; empty for standard, nil or no output
  std::string layer_name;   // the STX file its layers are written into; empty when none is
  // a fallback name ("temp.*", a later input's name under one -o) replaces no file
  ExistingFile output_existing = ExistingFile::REPLACED;
  // the lock on the STX file (layer_name) that the run holds while the input's layers are read and
  // its layer is written, for the layer writer to commit under; null when the run holds none
  FileLock* layer_lock = nullptr;
  // the other files read for it: the files merged with the first one, or the neighbour files (the
  // other inputs among them) of a buffered input
  std::vector<std::string> files_read_with{};
};

// what kind of program runs
struct RunRules
{
  bool two_pass = false;            // each input is read twice
  bool derive_output_names = true;  // without an output name each input gets one derived from its own
  std::string stx_directory;        // where the inputs' STX files are read from (-istxdir); empty: beside them
  bool reads_layers = false;        // each input is read through the layers of its STX file (-istx)
  bool writes_layers = false;       // each input gets a layer in its STX file instead of a point output
  std::string layer_directory;      // where those STX files are (-ostxdir, or -istxdir); empty: beside the inputs
};

// The reader of the next input (LASreadOpener::open), of every program: null after one ERROR line that
// says why, the read opener's own or, where it said nothing, "ERROR: could not open lasreader". A run
// that it ends says so in its own last line; it shows no usage text, the command was understood.
LASreader* open_input_reader(LASreadOpener* read_opener);

// The inputs of a run in the order the read opener opens them: one for merged inputs or the standard
// input (its name empty), else one per input file.
std::vector<RunInput> run_inputs(const LASreadOpener& read_opener);

// The files that opening the inputs opens more than once, in whatever program: each file of a merged
// input (the merged reader reads its header, then its points), and each input and neighbour file read
// buffered (each is tried before it is read, and read as a neighbour of every other input). A run on
// several cores checks them before its first child starts, so that no child waits on a pipe; each
// child then gets its input and the list of the others as the run was given them.
std::vector<std::string> files_opened_more_than_once(const LASreadOpener& read_opener);

// A program that reads its input once writes the points of its input file only, as a program that reads
// it twice writes them in its second pass: the points a buffered reader of the read opener adds from
// the neighbouring files are dropped (and the header counts and bounds the input file's own again)
// before a point is read, and are not announced (LASreadOpener::set_buffer_left_out). Called before
// the inputs are opened.
void leave_out_buffer(LASreadOpener* read_opener);

// "ERROR: input '<name>' changed between the passes. no output written": a file a program reads more
// than once is no longer the one its first pass read.
void report_changed_between_passes(const std::string& name);

// Input files and '-stdin' given together: the named files are read, and "WARNING: input files are
// named. the standard input ('-stdin') is not read" says so before anything is read (once, by the
// parent of a run on several cores).
void warn_when_stdin_not_read(const LASreadOpener& read_opener);

// Names the output of each input: the given name for the first, names derived from the input for
// every further one (with derive), none for standard or nil output, which take the outputs of all
// inputs one after the other. Forgets the write opener's file name, so that a program takes each
// output's name from here. Every output name the user did not give is named in a WARNING line: the
// derived names of the inputs after the first one when one name was given (the write opener's own
// warning names a derived name changed to "temp.las"). False after "ERROR: '-ocut N' cuts the whole
// name of '<name>'. no output written" when the cut leaves no name.
bool name_outputs(std::vector<RunInput>* inputs, LASwriteOpener* write_opener, bool derive);

// Names the STX file that the layers of each input go into, in the folder (none: beside the input);
// the standard input has none. False after the ERROR line of a name no STX file name follows from.
bool name_layer_outputs(std::vector<RunInput>* inputs, const std::string& directory);

// Checks the outputs of a run against the files it reads (RunFiles): false after one ERROR line.
// `stx_outputs` are STX files the run writes beside its outputs; the STX file an input's layers go
// into (its layer_name) may be its own and no other input's. With `force` (-oforce), an output may be
// the file of its own input, which it replaces once the run has read it. A fallback output name never
// replaces a file: false after "ERROR: output file '<name>' already exists. no output written" when a
// file or link of that name is there.
// An output name that is a folder: false after "ERROR: output file '<name>' cannot be written: Is a
// directory. no output written".
bool run_files_apart(const LASreadOpener& read_opener, const std::vector<RunInput>& inputs,
                     const std::string& stx_directory, const std::vector<std::string>& stx_outputs = {},
                     bool force = false);

// The last line of a run that a failure ends at one of its inputs: "ERROR: run ended at '<name>'. no
// output written for it ..." names that input and counts the inputs after it, left unwritten too. An
// output that went out as it was written ends it with its own words instead ("ERROR: run ended at
// '<name>'. what was written to stdout is incomplete", then ". no output written for the 2 inputs
// after it"). One ERROR line per mistake: where the input's failure printed the line of its cause
// since `since` (made when the input began), the run's words follow only where they say more, on a
// line of their own ("         run ended at 'g1.las'. no output written for it and the 2 inputs after
// it"), and not at all for the last input without such words where that line, or a line that continues
// it, named the input or a file read with it (files_read_with).
void report_run_ended(const std::vector<RunInput>& inputs, size_t input, const ErrorMark& since,
                      const OutcomeWords& outcome = {});

// Whether the failure of the input at `input` of `inputs` ends the run, of every program that writes
// the outputs of its inputs one after the other on the standard output: the input's output began
// there (standard_outputs_opened moved from `on_stdout`, its count before the input) and is cut short,
// and the outputs of the inputs after it would follow it, where a reader of the stream cannot find
// them. The line of the run then ends with standard_output_incomplete().
bool failure_ends_stdout(unsigned long on_stdout, size_t input, size_t inputs);

// The files one input is read from by name (the input, all of them when merged, the neighbour files), as
// a program found them before its first pass. (An STX file read through layers is not among them: every
// pass reads the version its first pass opened, and another run's commit under its name changes no
// input.) A program reads an input
// again only through read_input_again, which holds the rules of it: the files can be read twice, and
// the pass finds the ones the first pass read.
class InputFiles
{
public:
  InputFiles() = default;
  // identifies the files as they are now
  explicit InputFiles(std::vector<std::string> names);

  const std::vector<std::string>& names() const { return files; }

  // False after "ERROR: input '<name>' is not a regular file and cannot be read twice" when a file is a
  // named pipe, a device or a socket (also through a link, such as a name linked to /dev/stdin): a
  // second open would wait for a writer for ever, or read something else.
  bool readable_twice() const;

  // the first file that is no longer the one found (device, inode), or was written since (size,
  // modification and status-change time), or null
  const std::string* changed_file() const;

  // false after "ERROR: input '<name>' changed between the passes. no output written" when a file
  // changed (changed_file)
  bool unchanged() const;

private:
  std::vector<std::string> files;
  std::vector<FileIdentity> identities;
};

// Opens an input again for another pass, of every program that reads an input more than once: the files
// must be readable twice, `reopen` opens the reader again (DONE, or the outcome of the input after its
// ERROR line), and the pass must find the files the first pass read. DONE; INPUT_FAILED after "ERROR:
// input '<name>' is not a regular file and cannot be read twice" (before anything is opened again) or
// "ERROR: input '<name>' changed between the passes. no output written".
FileOutcome read_input_again(const InputFiles& files, const std::function<FileOutcome()>& reopen);

// The rules of read_input_again for a reader or writer of layers that reads a file of an input once
// more by its name while the input is read (the fingerprint of the point file, point_file_fingerprint.hpp):
// the files must be readable twice, and the ones found. Copies the files.
ReadAgainRules read_again_rules(const InputFiles& files);

// The pass before the header of the standard output that counts the points the output will hold
// (counts_before_header), and the input opened again for the pass that writes them, of every program.
// The input must be read twice: INPUT_FAILED after the ERROR line of the standard input
// (input_countable_before_header, `input_name` empty) or of a file that is not a regular one, before
// a point is read. `count` counts (false after an ERROR line: INPUT_FAILED); then read_input_again.
FileOutcome count_before_header(const std::string& input_name, const InputFiles& files,
                                const std::function<bool()>& count, const std::function<FileOutcome()>& reopen);

class InputRun
{
public:
  // A null write opener: the program writes no point files.
  InputRun(LASreadOpener* read_opener, LASwriteOpener* write_opener, RunRules rules);

  // Before any file is opened: names the output of every input (the given name for the first,
  // names derived from the input for every further one, one output for merged inputs) or the STX
  // file its layer goes into, and checks the files of the run. False after one ERROR line.
  bool prepare();

  // Calls process once for each input, in order, until the read opener has none left or an input
  // fails the run, which ends with "ERROR: run ended at '<name>'. no output written for it ..." after
  // the input's own lines. An input that fails after its output began on the standard output fails
  // the run when inputs follow it ("ERROR: run ended at '<name>'. what was written to stdout is
  // incomplete. no output written for the 1 inputs after it"). Returns the exit code: 0 when every input was DONE,
  // else 1. Where the run reads layers and writes them, the STX file of the input is locked before process looks for it
  // (its layer_lock); a lock that cannot be taken fails the run after "ERROR: opening STX file for
  // '<name>'".
  int run(const std::function<FileOutcome(const RunInput&)>& process);

  // For an input that is about to fail the run (RUN_FAILED): the words that end the line of the run
  // (report_run_ended), those of its output when that went out as it was written
  // (OutputFile::failure_words).
  void end_run_with(const OutcomeWords& outcome) { run_end_words = outcome; }

  // Between the passes of a two-pass program: false after "ERROR: input '<name>' changed between
  // the passes. no output written" when a file of the current input is no longer the one the first
  // pass read (device, inode, size or modification time), or was written since (its status-change
  // time), even in place with its size and modification time put back.
  bool input_unchanged() const;

  // the files of the current input as the run found them before its first pass
  const InputFiles& input_files() const { return current; }

  // Opens the reader again on the same input for another pass, of a program that reads the input more
  // than once: a layered reader is made anew on a new reader of the same input, whose layers must load
  // from the STX file the first pass loaded them from; any other reader is reopened (a buffered one
  // keeps the points of the neighbouring files with `remain_buffered`). The pass must read the files
  // the first pass read (read_input_again). DONE; RUN_FAILED after "ERROR: could not re-open modified
  // lasreader" or "ERROR: could not re-open lasreader"; INPUT_FAILED after the ERROR line of an input
  // that cannot be read twice, of a changed input or of layers that did not load again.
  FileOutcome read_again(std::unique_ptr<LASreader>* reader, LayeredPointFiles* layered, const RunInput& input,
                         bool remain_buffered) const;

  // The pass that counts the points of the standard output before its header (count_before_header),
  // then the reader opened again as read_again opens it.
  FileOutcome count_then_read_again(std::unique_ptr<LASreader>* reader, LayeredPointFiles* layered,
                                    const RunInput& input, bool remain_buffered,
                                    const std::function<bool()>& count) const;

  // After the second pass of a two-pass program, before its output is kept: false after "ERROR: input
  // '<name>' changed during the second pass. no output written" when the passes read different points
  // (`points_alike` false, as the program tallied them) or a file of the current input is no longer
  // the one the first pass read. An output that went out as it was written ends the line with its own
  // words instead (OutputFile::failure_words).
  bool input_unchanged_after_second_pass(bool points_alike, const OutcomeWords& outcome = {}) const;

  // False after "ERROR: reading '<name>' failed. no output written" when the reader ended early
  // or skipped damaged data; with `outcome` as above.
  static bool reading_succeeded(const LASreader& reader, const RunInput& input, const OutcomeWords& outcome = {});

private:
  LASreadOpener* read_opener;
  LASwriteOpener* write_opener;
  RunRules rules;
  std::vector<RunInput> inputs;
  // the files of the current input as the run found them before the first pass
  InputFiles current;
  // what the line of a run that ends at the current input says of its output
  OutcomeWords run_end_words;

  std::vector<std::string> point_files_of(size_t input) const;
  std::vector<std::string> files_of(size_t input) const;
  bool lock_layer_file(RunInput* input, FileLock* lock) const;
  bool check_inputs_read_twice() const;
  // opens the reader of the current input again, without the checks of read_input_again
  FileOutcome reopen(std::unique_ptr<LASreader>* reader, LayeredPointFiles* layered, const RunInput& input,
                     bool remain_buffered) const;
};

#endif
