// The modes that work on the layer file of each input: apply, list and delete share one loop over
// the inputs; add records the read options and the projection as new layers.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filter/LASinventory.hpp"
#include "io/LASreader.hpp"
#include "io/LASwriter.hpp"
#include "io/file_identity.hpp"
#include "io/file_lock.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "io/openers/LASwriteOpener.hpp"
#include "layers/ByteStreamInLayer.hpp"
#include "layers/LASreaderSTX.hpp"
#include "layers/LASwriterSTX.hpp"
#include "layers/STXheader.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/error_mark.hpp"
#include "pointlib/run_warnings.hpp"
#include "tools/common/input_run.hpp"
#include "tools/common/layer_files.hpp"
#include "tools/common/output_inventory.hpp"
#include "tools/common/projection_records.hpp"
#include "tools/common/shown_input_name.hpp"
#include "tools/common/staged_output_file.hpp"
#include "tools/common/tool_run.hpp"
#include "tools/strata/layer_deletion.hpp"
#include "tools/strata/strata_modes.hpp"

namespace {

// the input buffer of the layer files
const U32 STX_IO_BUFFER = 65536;

// how one input ended
enum class InputOutcome
{
  DONE,
  SKIPPED,       // a missing layer file: the input is passed over with a warning
  INPUT_FAILED,  // the run goes on and ends with exit code 1
  RUN_FAILED     // the run ends at once with exit code 1
};

// the last line of an input that apply leaves without output, after the lines of the cause; `outcome`
// says what stays of an output that went out as it was written
InputOutcome input_not_applied(const std::string& input_name, const OutcomeWords& outcome = {})
{
  print_error("ERROR: applying the layers of '%s' failed. %s\n", input_name.c_str(), outcome.c_str());
  return InputOutcome::INPUT_FAILED;
}

// the same line as the continuation of the cause's where the layered reader printed one since `since`
InputOutcome input_not_applied(const std::string& input_name, const ErrorMark& since)
{
  print_outcome_line(since, "applying the layers of '%s' failed. no output written\n", input_name.c_str());
  return InputOutcome::INPUT_FAILED;
}

// The number after -istx asks for the first n layers, or with -n for all but the last n: a stack that
// holds fewer would give another file than the one asked for without a word, as -del_last refuses to
// delete more layers than there are. False after "ERROR: cannot apply 30 layers. only 12 layers in
// '<STX file>'." or "ERROR: cannot leave out the last 13 layers. only 12 layers in '<STX file>'.".
bool layer_count_within(I32 layer_count, U32 layers, const std::string& stx_name)
{
  if (layer_count == StrataSettings::ALL_LAYERS) return true;
  if (layer_count >= 0 && static_cast<U32>(layer_count) <= layers) return true;
  if (layer_count < 0 && static_cast<U64>(-static_cast<I64>(layer_count)) <= layers) return true;
  if (layer_count >= 0)
    print_error("ERROR: cannot apply %d layers. only %u layers in '%s'.\n", layer_count, layers, stx_name.c_str());
  else
    print_error("ERROR: cannot leave out the last %lld layers. only %u layers in '%s'.\n",
                -static_cast<long long>(layer_count), layers, stx_name.c_str());
  return false;
}

// Opens the input again through the layers of the STX file the pass before opened (`opened`, the very
// file, whatever another run committed under its name since), for the pass that writes after a pass that
// counted its points; the layered reader reads the point file again under the rules of `files`. Null
// after an ERROR line, with the outcome of the input in *failed.
std::unique_ptr<LASreaderSTX> open_layers_again(StrataRun& run, const std::string& input_name, const InputFiles& files,
                                                const ByteStreamInLayer& opened, FileOutcome* failed)
{
  const U32 current = run.read_opener.get_file_name_current();
  run.read_opener.set_file_name_current(current ? current - 1 : 0);
  LASreader* reader = run.read_opener.open();
  if (!reader)
  {
    print_error("ERROR: could not re-open modified lasreader\n");
    *failed = FileOutcome::RUN_FAILED;
    return nullptr;
  }
  std::unique_ptr<LASreaderSTX> layered(new LASreaderSTX());
  layered->read_layers_from(opened);
  layered->read_point_file_again_under(read_again_rules(files));
  if (!layered->open(input_name.c_str(), reader, STX_IO_BUFFER) || !layered->load_layers(run.settings.layer_count))
  {
    layered.reset();
    delete reader;
    input_not_applied(input_name);
    *failed = FileOutcome::INPUT_FAILED;
    return nullptr;
  }
  if (!layered->prepare_filter_and_transform())
  {
    *failed = FileOutcome::RUN_FAILED;
    return nullptr;
  }
  return layered;
}

// The header written to the standard output cannot be rewritten once the points went out: where it
// must count and bound the points written (the read options change them, or the layers leave a header
// that cannot be taken as it is), a pass before the one that writes counts them into *counted, and the
// layered reader is opened again for that one, as every program reads an input again (the point file,
// `files`, must be readable twice and the one the count read; the layers come from the STX file the
// count read). DONE (with *counted null where no count is needed), or the outcome of the input after an
// ERROR line.
InputOutcome count_applied_points(StrataRun& run, std::unique_ptr<LASreaderSTX>* layered, const std::string& input_name,
                                  const InputFiles& files, std::unique_ptr<LASinventory>* counted)
{
  if (!counts_before_header(output_header_count(run.read_opener, **layered, false),
                            run.write_opener.piped_counting_header()))
    return InputOutcome::DONE;
  const auto count = [&] {
    counted->reset(new LASinventory());
    count_points_read(layered->get(), counted->get());
    if (!(*layered)->has_error()) return true;
    input_not_applied(input_name);
    return false;
  };
  const auto reopen = [&] {
    const std::unique_ptr<ByteStreamInLayer> opened = (*layered)->get_opened_stx()->view_at(0);
    layered->reset();
    FileOutcome reopened = FileOutcome::DONE;
    *layered = open_layers_again(run, input_name, files, *opened, &reopened);
    return reopened;
  };
  switch (count_before_header(input_name, files, count, reopen))
  {
  case FileOutcome::DONE: return InputOutcome::DONE;
  case FileOutcome::INPUT_FAILED: return InputOutcome::INPUT_FAILED;
  case FileOutcome::RUN_FAILED: break;
  }
  return InputOutcome::RUN_FAILED;
}

// Writes every point of the layered reader to the output; the output file appears only when every
// point was read and written. With `counted`, the points a pass before counted, the header written
// first counts and bounds them.
// The output name was checked against the files of the run before the first input.
InputOutcome apply_layers(StrataRun& run, LASreaderSTX* layered, const std::string& input_name,
                          const std::string& output_name, ExistingFile output_existing, const LASinventory* counted)
{
  // the projection of the command line replaces the georeference of the layers
  if (run.has_geo_keys) replace_projection_records(&layered->header, run.geo_keys, run.geo_double_params);
  // the label of the GPS time the transform leaves, which the point file's header was opened without
  label_layered_header(layered);
  // the header as written at open: a reader that fills its header while it reads changes its own
  LASheader opened_with(layered->header);
  if (counted) counted->update_header(&opened_with);
  OutputFile output;
  std::unique_ptr<LASwriter> writer(output.open(&run.write_opener, &opened_with, output_name, output_existing));
  if (!writer) return InputOutcome::RUN_FAILED;
  // the header then counts and bounds the points written: rewritten from them where the read options
  // change the points, or where the layers left a header that does not fit them (a damaged layer)
  const OutputHeaderCount count = output_header_count(run.read_opener, *layered, false);
  writer->count_points_written();
  bool written = true;
  while (written && layered->read_point()) written = writer->write_point(&layered->point);
  if (layered->has_error()) written = false;
  if (written)
    written = finish_output_header(writer.get(), opened_with, count, run.write_opener.piped_counting_header());
  if (!close_point_writer(writer.get(), written)) written = false;
  writer.reset();
  if (!written || !output.commit())
  {
    output.abandon();
    return input_not_applied(input_name, output.failure_words());
  }
  return InputOutcome::DONE;
}

// Deleting layers holds the name of the input's layer file from before it opens the point file until
// the rest of the layers take its place, so that runs that rewrite the layer file follow one another
// and read the point file and the layer file as the pair the last of them left: a run that replaces
// both (a detach onto the point file) is waited for, and so is a layer file another run has set aside
// meanwhile. A name that is no regular file is not one to rewrite, and is not locked. False after the
// ERROR line of a lock that cannot be taken; `looked` says whether the lock looked for the file.
bool lock_for_deletion(const StrataRun& run, size_t count, FileLock* lock, bool* looked)
{
  *looked = false;
  const std::string& name = run.layer_name(count);
  if (!run.settings.del || name.empty()) return true;
  const FileIdentity found = identify_file(name);
  if (found.exists && !found.regular) return true;
  bool exists = false;
  if (!lock->lock_found(name, name, &exists)) return false;
  *looked = true;
  return true;
}

// One input of the shared loop: opens it through its layer file, loads the layers and applies,
// deletes or lists them.
// Lists the layers of the input on the standard error stream in one write, so that the listings of the
// children of a run on several cores stand whole, one after the other. Where the run lists several
// inputs (also in the child of one of them), the listing begins with the line that names the input and
// its STX file: "layers of 'a.las' in 'a.stx'".
bool list_layers(const StrataRun& run, const LASreaderSTX& layered, const std::string& input_name)
{
  char* text = nullptr;
  size_t length = 0;
  FILE* listing = open_memstream(&text, &length);
  if (listing == nullptr)
  {
    print_error("ERROR: cannot list the layers of %s\n", shown_input_name(input_name).c_str());
    return false;
  }
  if (run.inputs.size() > 1 || run_warnings_printed_by_parent())
  {
    fprintf(listing, "layers of %s in %s\n", shown_input_name(input_name).c_str(),
            shown_input_name(layered.get_stx_file_name()).c_str());
  }
  const bool listed = layered.print_layers(listing, run.settings.layer_count, run.settings.brief);
  fclose(listing);
  fflush(stderr);
  for (size_t at = 0; at < length;)
  {
    const ssize_t written = write(STDERR_FILENO, text + at, length - at);
    if (written <= 0) break;
    at += static_cast<size_t>(written);
  }
  free(text);
  return listed;
}

InputOutcome process_layer_file(StrataRun& run, size_t count)
{
  const StrataSettings& settings = run.settings;
  const F64 start = clock_seconds();
  FileLock lock;
  bool looked = false;
  if (!lock_for_deletion(run, count, &lock, &looked)) return InputOutcome::RUN_FAILED;
  LASreader* reader = open_input_reader(&run.read_opener);
  if (!reader) return InputOutcome::RUN_FAILED;
  const std::string input_name = run.read_opener.get_file_name() ? run.read_opener.get_file_name() : "";
  // a layer file that is missing only skips the input of a listing; one that cannot be read is an
  // error, and so is any input that apply leaves without output
  const std::string stx_name = stx_file_name(input_name.c_str(), settings.reader_directory());
  if (stx_name.empty())
  {
    // no STX file name follows from the input's name (the standard input has none): the ERROR
    // line is out, and the input fails
    delete reader;
    return InputOutcome::INPUT_FAILED;
  }
  // a file that is not there under the lock is passed over, as by a run before the one that makes it
  const bool missing = looked ? !lock.holds_file() : !identify_file(stx_name).exists;
  // a deletion from an input without layer file deletes more layers than there are
  if (missing && settings.del)
  {
    delete reader;
    refuse_deletion_without_layers(stx_name, false);
    return InputOutcome::RUN_FAILED;
  }
  // the point file as found: the layered reader reads it again under its rules, and so does every
  // later pass; the STX file is read from the one opening of it (another run's commit under its name
  // changes nothing this run reads)
  const InputFiles files({input_name});
  std::unique_ptr<LASreaderSTX> layered(new LASreaderSTX());
  layered->set_directory(settings.reader_directory());
  layered->read_point_file_again_under(read_again_rules(files));
  // without an STX file the point file's own points are what the filter and the transform would see
  if (missing && !reader->prepare_filter_and_transform())
  {
    delete reader;
    return InputOutcome::RUN_FAILED;
  }
  // a run that applies the layers fails the input with the cause: its points without them are no output
  const ErrorMark opening;
  if (missing && settings.apply)
    print_error("ERROR: cannot open file '%s': %s\n", stx_name.c_str(), std::strerror(ENOENT));
  if (missing || !layered->open(input_name.c_str(), reader, STX_IO_BUFFER))
  {
    delete reader;
    if (settings.apply) return input_not_applied(input_name, opening);
    fprintf(stderr, "WARNING: could not open STX file for '%s' ... skipping\n", input_name.c_str());
    return missing ? InputOutcome::SKIPPED : InputOutcome::INPUT_FAILED;
  }
  if (settings.apply &&
      !layer_count_within(settings.layer_count, layered->get_stored_number_of_layers(), layered->get_stx_file_name()))
  {
    // the layered reader, opened, owns the point file's reader
    layered.reset();
    return input_not_applied(input_name);
  }
  const ErrorMark loading;
  if (!layered->load_layers(settings.layer_count))
  {
    layered.reset();
    delete reader;
    if (settings.apply) return input_not_applied(input_name, loading);
    fprintf(stderr, "WARNING: could not load layers for '%s' ... skipping\n", input_name.c_str());
    return InputOutcome::INPUT_FAILED;
  }
  // what the filter and the transform need, in the points the layers deliver
  if (!layered->prepare_filter_and_transform()) return InputOutcome::RUN_FAILED;

  InputOutcome outcome = InputOutcome::DONE;
  const std::string& output_name = run.output_name(count);
  if (settings.apply)
  {
    std::unique_ptr<LASinventory> counted;
    outcome = count_applied_points(run, &layered, input_name, files, &counted);
    if (outcome == InputOutcome::DONE)
      outcome = apply_layers(run, layered.get(), input_name, output_name, run.output_existing(count), counted.get());
  }
  else if (settings.del)
  {
    outcome = delete_layers(settings, layered.get(), &lock) ? InputOutcome::DONE : InputOutcome::RUN_FAILED;
  }
  else if (!layers_within_file(layered.get()) || !list_layers(run, *layered, input_name))
  {
    outcome = InputOutcome::INPUT_FAILED;
  }
  layered.reset();
  if (settings.verbose && outcome == InputOutcome::DONE)
  {
    fprintf(stderr, "done with '%s'. took %g sec.\n", settings.apply ? output_name.c_str() : input_name.c_str(),
            clock_seconds() - start);
  }
  return outcome;
}

// Adding layers holds the name of the input's STX file from before it opens the point file until the
// new layers take its place, so that runs adding to one file follow one another and read the point
// file and the STX file as the pair the last of them left: a run that replaces both (a detach onto the
// point file) is waited for. False after the ERROR lines of a lock that cannot be taken, or of an
// input without STX file name (the standard input).
bool lock_for_adding(const StrataRun& run, size_t count, FileLock* lock)
{
  const std::string& input_name = run.input_name(count);
  const std::string& stx_name = run.layer_name(count);
  bool exists = false;
  const ErrorMark since;
  if (stx_name.empty())
  {
    // no STX file name follows from the input's name: the check of the name says why (for the
    // standard input, that it has none)
    static_cast<void>(stx_file_name(input_name.c_str(), run.settings.writer_directory()));
    if (input_name.empty()) return false;
  }
  else if (lock->lock(stx_name, stx_name, &exists))
  {
    return true;
  }
  report_stx_not_opened(input_name, since);
  return false;
}

// Layers added with -istx go on top of every layer of the input's STX file, so they record the header
// as those layers leave it and see the points those layers deliver: the reader becomes a layered reader
// over all of them (a number after -istx does not keep the layers above it out). A missing STX file,
// as found under the lock, leaves the reader as it is, and the new layers make the file. The filter and
// the transform are prepared on the points so read. DONE, INPUT_FAILED after the ERROR line of an STX
// file not opened or loaded (the reader given back as it was), RUN_FAILED after that of a field the
// points lack.
FileOutcome read_under_the_layers(const StrataRun& run, std::unique_ptr<LASreader>& reader,
                                  const std::string& input_name, const FileLock& lock, const InputFiles& files)
{
  if (!lock.holds_file()) return reader->prepare_filter_and_transform() ? FileOutcome::DONE : FileOutcome::RUN_FAILED;
  const ErrorMark since;
  switch (wrap_in_layers(reader, input_name, run.settings.reader_directory(), read_again_rules(files)))
  {
  case LayeredOpen::DONE: return FileOutcome::DONE;
  case LayeredOpen::REFUSED: return FileOutcome::RUN_FAILED;
  case LayeredOpen::NOT_OPENED:
  case LayeredOpen::NOT_LOADED: break;
  }
  report_stx_not_opened(input_name, since);
  return FileOutcome::INPUT_FAILED;
}

// One input of the add mode; the layer writer puts the reader's filter and transform in front. It
// commits under the lock lock_for_adding took, and reads the point file again under the rules of `files`.
bool add_layers(StrataRun& run, LASreader* reader, const std::string& input_name, FileLock* held,
                const InputFiles& files)
{
  const StrataSettings& settings = run.settings;
  LASwriterSTX writer(&reader->header);
  writer.read_point_file_again_under(read_again_rules(files));
  if (run.has_geo_keys && !add_projection_layers(&writer, run.geo_keys, run.geo_double_params)) return false;
  writer.set_directory(settings.writer_directory());
  writer.commit_under(held);
  const ErrorMark since;
  if (!writer.open(input_name.c_str(), reader, settings.reads_layers, false, STX_IO_BUFFER))
  {
    report_stx_not_opened(input_name, since);
    return false;
  }
  bool written = true;
  if (reader->get_filter() || reader->get_transform())
  {
    // the filter and transform layers look only at the point as it was read
    StratumPoint record;
    record.input_point = &reader->point;
    while (written && reader->read_point()) written = writer.write_point(&record);
    if (reader->has_error()) written = false;
    if (written) written = writer.update_header(&reader->header, true, false);
  }
  // a close that wrote no bytes failed, unless there was no layer to write (the writer forgets its
  // layers as it closes)
  const bool has_layers = writer.get_number_of_layers() > 0;
  if (close_writer(&writer, written) == 0 && has_layers) written = false;
  return written;
}

}  // namespace

int run_layer_files(StrataRun& run)
{
  int exit_code = 0;
  for (size_t count = 0; run.read_opener.active(); count++)
  {
    const ErrorMark since;
    const unsigned long on_stdout = standard_outputs_opened();
    const InputOutcome outcome = process_layer_file(run, count);
    if (outcome == InputOutcome::INPUT_FAILED && failure_ends_stdout(on_stdout, count, run.inputs.size()))
    {
      report_run_ended(run.inputs, count, since, standard_output_incomplete());
      return 1;
    }
    if (outcome == InputOutcome::RUN_FAILED)
    {
      report_run_ended(run.inputs, count, since);
      return 1;
    }
    if (outcome == InputOutcome::INPUT_FAILED) exit_code = 1;
  }
  return exit_code;
}

int run_add(StrataRun& run)
{
  // the layers record the read options for the input file's own points, which its STX file describes
  leave_out_buffer(&run.read_opener);
  for (size_t count = 0; run.read_opener.active(); count++)
  {
    const ErrorMark since;
    FileLock lock;
    if (!lock_for_adding(run, count, &lock))
    {
      if (!since.cause_printed())
        print_error("ERROR: adding layers for %s failed\n", shown_input_name(run.input_name(count)).c_str());
      return 1;
    }
    std::unique_ptr<LASreader> reader(open_input_reader(&run.read_opener));
    if (!reader)
    {
      report_run_ended(run.inputs, count, since);
      return 1;
    }
    const std::string input_name = run.read_opener.get_file_name() ? run.read_opener.get_file_name() : "";
    const InputFiles files({input_name});
    const FileOutcome layered =
        run.settings.reads_layers ? read_under_the_layers(run, reader, input_name, lock, files) : FileOutcome::DONE;
    if (layered == FileOutcome::RUN_FAILED)
    {
      report_run_ended(run.inputs, count, since);
      return 1;
    }
    const bool added = layered == FileOutcome::DONE && add_layers(run, reader.get(), input_name, &lock, files);
    reader->close();
    if (!added)
    {
      // the line of the input where no step said why
      if (!since.cause_printed())
        print_error("ERROR: adding layers for %s failed\n", shown_input_name(input_name).c_str());
      return 1;
    }
  }
  return 0;
}
