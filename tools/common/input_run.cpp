#include "tools/common/input_run.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "io/LASreader.hpp"
#include "io/file_lock.hpp"
#include "io/file_system_steps.hpp"
#include "io/input_read_twice.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "io/openers/LASwriteOpener.hpp"
#include "layers/STXheader.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/run_warnings.hpp"
#include "tools/common/layer_files.hpp"
#include "tools/common/output_inventory.hpp"
#include "tools/common/run_files.hpp"
#include "tools/common/shown_input_name.hpp"
#include "transform/LAStransform.hpp"

InputRun::InputRun(LASreadOpener* read_opener, LASwriteOpener* write_opener, RunRules rules)
    : read_opener(read_opener), write_opener(write_opener), rules(rules)
{}

// the point files of one input: the input (all of them when merged)
std::vector<std::string> InputRun::point_files_of(size_t input) const
{
  std::vector<std::string> files;
  if (read_opener->is_merged())
  {
    for (U32 i = 0; i < read_opener->get_file_name_number(); i++) files.push_back(read_opener->get_file_name(i));
  }
  else if (!inputs[input].input_name.empty())
  {
    files.push_back(inputs[input].input_name);
  }
  return files;
}

// the files read again by name for one input: its point files and the neighbour files (the STX file
// read with them through layers is read from the one opening of it, see stx_files_read_with)
std::vector<std::string> InputRun::files_of(size_t input) const
{
  std::vector<std::string> files = point_files_of(input);
  for (U32 i = 0; i < read_opener->get_neighbor_file_name_number(); i++)
  {
    files.push_back(read_opener->get_neighbor_file_name(i));
  }
  return files;
}

// A pipe or device cannot be read a second time: a two-pass program would wait forever, and so would
// the layers read or written, which read the point file again (the standard input has no layers), and
// the readers that open a file more than once, and the layered reader, which reads its STX file at
// several places at once.
bool InputRun::check_inputs_read_twice() const
{
  if (!InputFiles(files_opened_more_than_once(*read_opener)).readable_twice()) return false;
  if (!rules.two_pass && !rules.reads_layers && !rules.writes_layers) return true;
  if (rules.two_pass && read_opener->is_piped())
  {
    report_stdin_read_twice();
    return false;
  }
  for (size_t k = 0; k < inputs.size(); k++)
  {
    std::vector<std::string> files = rules.two_pass ? files_of(k) : point_files_of(k);
    if (rules.reads_layers)
    {
      const std::vector<std::string> stx_files = stx_files_read_with(point_files_of(k), rules.stx_directory);
      files.insert(files.end(), stx_files.begin(), stx_files.end());
    }
    if (!InputFiles(files).readable_twice()) return false;
  }
  return true;
}

std::vector<std::string> files_opened_more_than_once(const LASreadOpener& read_opener)
{
  std::vector<std::string> files;
  const U32 inputs = read_opener.get_file_name_number();
  const bool merged = read_opener.is_merged() && inputs > 1;
  if (!merged && !read_opener.is_buffered()) return files;
  for (U32 i = 0; i < inputs; i++) files.push_back(read_opener.get_file_name(i));
  if (merged) return files;
  for (U32 i = 0; i < read_opener.get_neighbor_file_name_number(); i++)
    files.push_back(read_opener.get_neighbor_file_name(i));
  return files;
}

void leave_out_buffer(LASreadOpener* read_opener) { read_opener->set_buffer_left_out(true); }

LASreader* open_input_reader(LASreadOpener* read_opener)
{
  const unsigned long errors = error_lines_printed();
  LASreader* reader = read_opener->open();
  // an opener that said why it failed needs no second line
  if (reader == nullptr && error_lines_printed() == errors) print_error("ERROR: could not open lasreader\n");
  return reader;
}

namespace {

// the files a buffered input reads as its neighbours: the other inputs and the neighbour files
std::vector<std::string> neighbors_of(const LASreadOpener& read_opener, U32 input)
{
  std::vector<std::string> neighbors;
  for (U32 i = 0; i < read_opener.get_file_name_number(); i++)
  {
    if (i != input) neighbors.push_back(read_opener.get_file_name(i));
  }
  for (U32 i = 0; i < read_opener.get_neighbor_file_name_number(); i++)
    neighbors.push_back(read_opener.get_neighbor_file_name(i));
  return neighbors;
}

}  // namespace

std::vector<RunInput> run_inputs(const LASreadOpener& read_opener)
{
  std::vector<RunInput> inputs;
  if (read_opener.is_merged() || read_opener.get_file_name_number() == 0)
  {
    const char* first = read_opener.get_file_name_number() ? read_opener.get_file_name(0) : "";
    inputs.push_back(RunInput{first, "", "", ExistingFile::REPLACED});
    for (U32 i = 1; read_opener.is_merged() && i < read_opener.get_file_name_number(); i++)
      inputs.back().files_read_with.push_back(read_opener.get_file_name(i));
  }
  else
  {
    for (U32 i = 0; i < read_opener.get_file_name_number(); i++)
    {
      inputs.push_back(RunInput{read_opener.get_file_name(i), "", "", ExistingFile::REPLACED});
      if (read_opener.is_buffered()) inputs.back().files_read_with = neighbors_of(read_opener, i);
    }
  }
  return inputs;
}

void report_changed_between_passes(const std::string& name)
{
  print_error("ERROR: input '%s' changed between the passes. no output written\n", name.c_str());
}

void warn_when_stdin_not_read(const LASreadOpener& read_opener)
{
  if (!read_opener.get_use_stdin() || read_opener.is_piped() || run_warnings_printed_by_parent()) return;
  fprintf(stderr, "WARNING: input files are named. the standard input ('-stdin') is not read\n");
}

namespace {

// "ERROR: '-ocut N' cuts the whole name of '<name>'. no output written" when the last cut of the
// write opener took a whole name
bool name_left_by_cut(const LASwriteOpener& write_opener)
{
  const char* cut_away = write_opener.get_name_cut_away();
  if (cut_away == nullptr) return true;
  print_error("ERROR: '-ocut %u' cuts the whole name of '%s'. no output written\n", write_opener.get_cut(), cut_away);
  return false;
}

}  // namespace

bool name_outputs(std::vector<RunInput>* inputs, LASwriteOpener* write_opener, bool derive)
{
  const std::string given = write_opener->get_file_name() ? write_opener->get_file_name() : "";
  if (!given.empty() && !name_left_by_cut(*write_opener)) return false;
  // standard output or the nil output take the output of every input, one after the other
  if (given.empty() && write_opener->active())
  {
    if (write_opener->is_piped() && inputs->size() > 1)
    {
      fprintf(stderr, "WARNING: %zu inputs but one output stream. their outputs follow one another on stdout\n",
              inputs->size());
    }
    write_opener->set_file_name(nullptr);
    return true;
  }
  // the given name is the output of the first input; the others get names derived from their own
  if (!given.empty() && derive && inputs->size() > 1)
  {
    fprintf(stderr, "WARNING: %zu inputs but one output name '%s'. later inputs get output names of their own\n",
            inputs->size(), given.c_str());
  }
  bool named = true;
  for (size_t k = 0; k < inputs->size() && named; k++)
  {
    RunInput& input = (*inputs)[k];
    if (k == 0 && !given.empty())
    {
      input.output_name = given;
      continue;
    }
    if (!derive) continue;
    write_opener->make_file_name(input.input_name.c_str(), -1);
    input.output_name = write_opener->get_file_name();
    // a name made from the input replaces the output of an earlier run; a fallback name never replaces
    if (!given.empty() || write_opener->name_was_changed()) input.output_existing = ExistingFile::KEPT;
    if (!given.empty())
      fprintf(stderr, "         '%s' is written to '%s'\n", input.input_name.c_str(), input.output_name.c_str());
    named = name_left_by_cut(*write_opener);
  }
  write_opener->set_file_name(nullptr);
  return named;
}

bool name_layer_outputs(std::vector<RunInput>* inputs, const std::string& directory)
{
  for (RunInput& input : *inputs)
  {
    if (input.input_name.empty()) continue;
    input.layer_name = stx_file_name(input.input_name.c_str(), directory.c_str());
    if (input.layer_name.empty()) return false;
  }
  return true;
}

bool run_files_apart(const LASreadOpener& read_opener, const std::vector<RunInput>& inputs,
                     const std::string& stx_directory, const std::vector<std::string>& stx_outputs, bool force)
{
  RunFiles files(stx_directory);
  files.add_inputs(read_opener);
  for (const RunInput& input : inputs)
  {
    // with -oforce the output may replace the input it is made of (all inputs when they are merged)
    // (not beside neighbour files, which other inputs read too)
    std::vector<std::string> own;
    if (force && read_opener.get_neighbor_file_name_number() == 0)
    {
      if (!read_opener.is_merged()) own.push_back(input.input_name);
      for (U32 i = 0; read_opener.is_merged() && i < read_opener.get_file_name_number(); i++)
        own.push_back(read_opener.get_file_name(i));
    }
    if (!input.output_name.empty() && !files.add_output(input.output_name, own, input.input_name)) return false;
    if (!input.layer_name.empty() && !files.add_layer_output(input.layer_name, input.input_name)) return false;
  }
  for (const std::string& stx : stx_outputs)
  {
    if (!files.add_output(stx)) return false;
  }
  // a fallback name never replaces a file; a link that leads nowhere is a file of the user too
  for (const RunInput& input : inputs)
  {
    struct stat status;
    // a folder is no file to write the points into
    if (!input.output_name.empty() && stat(input.output_name.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
    {
      report_not_writable(input.output_name, input.output_name, EISDIR);
      return false;
    }
    if (input.output_existing == ExistingFile::KEPT && lstat(input.output_name.c_str(), &status) == 0)
    {
      report_name_taken(input.output_name);
      return false;
    }
  }
  return true;
}

bool InputRun::prepare()
{
  warn_when_stdin_not_read(*read_opener);
  inputs = run_inputs(*read_opener);
  if (!check_inputs_read_twice()) return false;
  if (write_opener && !name_outputs(&inputs, write_opener, rules.derive_output_names)) return false;
  if (rules.writes_layers && !name_layer_outputs(&inputs, rules.layer_directory)) return false;
  return run_files_apart(*read_opener, inputs, rules.stx_directory, {}, write_opener && write_opener->get_force());
}

// The STX file that the layers of the input are read from and its layer is added to is locked before
// the run looks for it, so that another run cannot add or remove a layer between this run's read and
// its commit, and a file another run has set aside meanwhile is waited for; what the run finds under
// the lock is what it reads. A name that is no regular file is not locked. False after the ERROR lines
// of a lock that cannot be taken.
bool InputRun::lock_layer_file(RunInput* input, FileLock* lock) const
{
  if (!rules.reads_layers || !rules.writes_layers) return true;
  const FileIdentity found = identify_file(input->layer_name);
  if (found.exists && !found.regular) return true;
  bool exists = false;
  const ErrorMark since;
  if (!lock->lock_found(input->layer_name, input->layer_name, &exists))
  {
    report_stx_not_opened(input->input_name, since);
    return false;
  }
  if (lock->holds_name()) input->layer_lock = lock;
  return true;
}

int InputRun::run(const std::function<FileOutcome(const RunInput&)>& process)
{
  int exit_code = 0;
  for (size_t k = 0; k < inputs.size() && read_opener->active(); k++)
  {
    FileLock layer_lock;
    RunInput input = inputs[k];
    const ErrorMark since;
    if (!lock_layer_file(&input, &layer_lock))
    {
      report_run_ended(inputs, k, since);
      return 1;
    }
    // the files as they are once the lock is held
    current = InputFiles(files_of(k));
    run_end_words = OutcomeWords();
    const unsigned long on_stdout = standard_outputs_opened();
    FileOutcome outcome = process(input);
    if (outcome == FileOutcome::INPUT_FAILED && failure_ends_stdout(on_stdout, k, inputs.size()))
    {
      run_end_words = standard_output_incomplete();
      outcome = FileOutcome::RUN_FAILED;
    }
    if (outcome == FileOutcome::RUN_FAILED)
    {
      report_run_ended(inputs, k, since, run_end_words);
      return 1;
    }
    if (outcome == FileOutcome::INPUT_FAILED) exit_code = 1;
  }
  return exit_code;
}

bool failure_ends_stdout(unsigned long on_stdout, size_t input, size_t inputs)
{
  return standard_outputs_opened() != on_stdout && input + 1 < inputs;
}

namespace {

// whether the line of the input's failure since `since` named the input: its file, or a file read with
// it
bool cause_names_input(const RunInput& input, const ErrorMark& since)
{
  if (since.cause_names(shown_input_name(input.input_name))) return true;
  for (const std::string& file : input.files_read_with)
  {
    if (since.cause_names(quoted_file_name(file))) return true;
  }
  return false;
}

}  // namespace

// A failure that ends the run names what it leaves unwritten: this input and every one after it. After
// the line of its cause the run's words say only what that line cannot: the input where the cause did
// not name it, the inputs after it, or an output that went out incomplete; they go on a line of their
// own that is no second ERROR line.
void report_run_ended(const std::vector<RunInput>& inputs, size_t input, const ErrorMark& since,
                      const OutcomeWords& outcome)
{
  const size_t after = inputs.size() - input - 1;
  const bool output_words = outcome.text != NO_OUTPUT_WRITTEN;
  if (after == 0 && !output_words && cause_names_input(inputs[input], since)) return;
  const std::string shown = shown_input_name(inputs[input].input_name);
  std::string words;
  if (output_words)
    words =
        outcome.text + (after == 0 ? "" : ". no output written for the " + std::to_string(after) + " inputs after it");
  else if (inputs[input].input_name.empty())
    words = "no output written";
  else if (after == 0)
    words = "no output written for it";
  else
    words = "no output written for it and the " + std::to_string(after) + " inputs after it";
  print_outcome_line(since, "run ended at %s. %s\n", shown.c_str(), words.c_str());
}

InputFiles::InputFiles(std::vector<std::string> names) : files(std::move(names))
{
  for (const std::string& name : files) identities.push_back(identify_file(name));
}

bool InputFiles::readable_twice() const
{
  for (const std::string& name : files)
  {
    if (!input_readable_twice(name.c_str())) return false;
  }
  return true;
}

const std::string* InputFiles::changed_file() const
{
  for (size_t i = 0; i < files.size(); i++)
  {
    if (rewritten_file(identities[i], identify_file(files[i]))) return &files[i];
  }
  return nullptr;
}

FileOutcome read_input_again(const InputFiles& files, const std::function<FileOutcome()>& reopen)
{
  if (!files.readable_twice()) return FileOutcome::INPUT_FAILED;
  const FileOutcome reopened = reopen();
  if (reopened != FileOutcome::DONE) return reopened;
  // the pass must read the files the first pass read
  return files.unchanged() ? FileOutcome::DONE : FileOutcome::INPUT_FAILED;
}

ReadAgainRules read_again_rules(const InputFiles& files)
{
  return [files](const std::function<bool()>& read) {
    return read_input_again(files, [&] { return read() ? FileOutcome::DONE : FileOutcome::INPUT_FAILED; }) ==
           FileOutcome::DONE;
  };
}

FileOutcome count_before_header(const std::string& input_name, const InputFiles& files,
                                const std::function<bool()>& count, const std::function<FileOutcome()>& reopen)
{
  if (!input_countable_before_header(input_name) || !files.readable_twice()) return FileOutcome::INPUT_FAILED;
  if (!count()) return FileOutcome::INPUT_FAILED;
  return read_input_again(files, reopen);
}

bool InputFiles::unchanged() const
{
  const std::string* changed = changed_file();
  if (changed == nullptr) return true;
  report_changed_between_passes(*changed);
  return false;
}

bool InputRun::input_unchanged() const { return current.unchanged(); }

FileOutcome InputRun::reopen(std::unique_ptr<LASreader>* reader, LayeredPointFiles* layered, const RunInput& input,
                             bool remain_buffered) const
{
  if ((*reader)->has_layers())
  {
    const U32 current_file = read_opener->get_file_name_current();
    reader->reset();
    read_opener->set_file_name_current(current_file ? current_file - 1 : 0);
    reader->reset(read_opener->open());
    if (!*reader)
    {
      print_error("ERROR: could not re-open modified lasreader\n");
      return FileOutcome::RUN_FAILED;
    }
    // the transform said at the end of the first pass what it held
    if (LAStransform* transform = read_opener->get_transform()) transform->repeat_pass();
    if (!layered->reopen_with_layers(*reader, input.input_name, current)) return FileOutcome::INPUT_FAILED;
  }
  else if (!read_opener->reopen(reader->get(), remain_buffered))
  {
    print_error("ERROR: could not re-open lasreader\n");
    return FileOutcome::RUN_FAILED;
  }
  return FileOutcome::DONE;
}

FileOutcome InputRun::read_again(std::unique_ptr<LASreader>* reader, LayeredPointFiles* layered, const RunInput& input,
                                 bool remain_buffered) const
{
  return read_input_again(current, [&] { return reopen(reader, layered, input, remain_buffered); });
}

FileOutcome InputRun::count_then_read_again(std::unique_ptr<LASreader>* reader, LayeredPointFiles* layered,
                                            const RunInput& input, bool remain_buffered,
                                            const std::function<bool()>& count) const
{
  return count_before_header(input.input_name, current, count,
                             [&] { return reopen(reader, layered, input, remain_buffered); });
}

bool InputRun::input_unchanged_after_second_pass(bool points_alike, const OutcomeWords& outcome) const
{
  const std::string* changed = current.changed_file();
  if (points_alike && changed == nullptr) return true;
  // points that differ from files that all stayed are put down to the input as named (of merged
  // inputs, the first)
  const std::string& name = changed ? *changed : (current.names().empty() ? std::string() : current.names()[0]);
  print_error("ERROR: input '%s' changed during the second pass. %s\n", name.c_str(), outcome.c_str());
  return false;
}

bool InputRun::reading_succeeded(const LASreader& reader, const RunInput& input, const OutcomeWords& outcome)
{
  if (!reader.has_error()) return true;
  // of merged inputs, the file that failed
  const char* failed_file = reader.get_failed_file_name();
  print_error("ERROR: reading %s failed. %s\n", shown_input_name(failed_file ? failed_file : input.input_name).c_str(),
              outcome.c_str());
  return false;
}
