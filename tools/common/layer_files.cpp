/*
 * Takes the layer options of a run from the checks before the first input, through reading each
 * input by way of its STX file, to opening and closing the writer of a new layer. For each input
 * the caller's plain reader is swapped for a layered one that owns it, so code further on keeps
 * using the same pointer. Both passes over an input go through wrap: the first leaves behind the
 * opened STX file, its name and its stamp, and the second reads from that file and compares
 * stamps. read_through_layers therefore has to come before reopen_with_layers for the same input.
 */
#include "tools/common/layer_files.hpp"

#include <sys/stat.h>

#include <climits>
#include <cstdio>

#include "io/LASreader.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "io/openers/LASwriteOpener.hpp"
#include "layers/LASreaderSTX.hpp"
#include "layers/LASwriterSTX.hpp"
#include "layers/STXheader.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/error_mark.hpp"
#include "tools/common/input_run.hpp"
#include "tools/common/shown_input_name.hpp"
#include "tools/common/tool_run.hpp"
#include "transform/LAStransform.hpp"

namespace {

// The pointer belongs to the string passed in, so that string has to stay alive and unchanged for
// as long as the result is used.
const char* folder_or_none(const std::string& folder) { return folder.empty() ? nullptr : folder.c_str(); }

}  // namespace

bool LayeredPointFiles::stx_file_missing(const std::string& input_name) const
{
  // the standard input has no STX file name, and so no STX file to be missing
  if (input_name.empty()) return false;
  const std::string stx = stx_file_name(input_name.c_str(), folder_or_none(layers.istx_directory));
  // A name for which no STX file name can be formed counts as not missing. Such an input goes on
  // to wrap and can fail there, instead of being read without layers after a mere warning.
  return !stx.empty() && !identify_file(stx).exists;
}

std::string command_line_description(int argc, char* argv[])
{
  for (int i = 1; i < argc; i++)
  {
    // Only the first five characters are compared, so "-ostxdir" alone is enough, just as
    // parse_layer_option turns on layer output for it.
    if (std::strncmp(argv[i], "-ostx", 5) == 0) return layer_description_from_command_line(argc, argv);
  }
  return std::string();
}

void keep_point_file_headers(const LayerOptions& layers, LASreadOpener* read_opener)
{
  if (layers.reads_layers || layers.writes_layers) read_opener->set_transform_labels_header(false);
  read_opener->set_read_through_layers(layers.reads_layers);
}

void label_layered_header(LASreader* reader)
{
  if (LAStransform* transform = reader->get_transform()) transform->label_header(&reader->header);
}

bool check_layer_options(const LayerOptions& layers, const LASreadOpener& read_opener)
{
  if ((layers.reads_layers || layers.writes_layers) && !run_warnings_printed_by_parent())
  {
    fprintf(stderr, "WARNING: do not expect STX files to work across different versions\n");
    fprintf(stderr, "         of Vantrell because the development of strata is still\n");
    fprintf(stderr, "         not completed. this is just an awesome prototype as proof\n");
    fprintf(stderr, "         of concept. we continue to gather community input ... (-;\n");
  }
  // An empty folder name passes, because the STX files then go beside their inputs.
  if (layers.writes_layers && !layer_folder_present(layers.output_directory().c_str())) return false;
  if (layers.reads_layers && !layered_input_unbuffered(read_opener, "'-istx'")) return false;
  // Asked only when layers are written, since reading through layers puts no such limit on
  // rescaling or reoffsetting.
  const char* unrecorded = layers.writes_layers ? read_option_layers_cannot_record(read_opener) : nullptr;
  if (unrecorded)
  {
    print_error("ERROR: %s and '-ostx' cannot currently be combined.\n", unrecorded);
    return false;
  }
  // Merged inputs with layer output have already been refused above in the words for '-ostx', so
  // this line is reached with merged inputs only when layers are read and none written.
  if (layers.reads_layers && read_opener.is_merged())
  {
    print_error("ERROR: on-the-fly merging and '-istx' cannot currently be combined.\n");
    return false;
  }
  return true;
}

bool layer_folder_present(const char* folder)
{
  struct stat status;
  // The order of the tests matters: stat gets a path only when one is named, and status is looked
  // at only after stat has filled it. A name that exists but is no folder is refused as well.
  if (folder == nullptr || folder[0] == '\0' || (stat(folder, &status) == 0 && S_ISDIR(status.st_mode))) return true;
  print_error("ERROR: STX folder '%s' does not exist. no STX file written\n", folder);
  return false;
}

bool layered_input_unbuffered(const LASreadOpener& read_opener, const char* reading_layers)
{
  if (!read_opener.is_buffered()) return true;
  print_error("ERROR: on-the-fly buffering and %s cannot currently be combined.\n", reading_layers);
  return false;
}

const char* read_option_layers_cannot_record(const LASreadOpener& read_opener)
{
  // The first match decides the message: an area of interest together with new scale factors is
  // reported as "inside queries" alone.
  if (read_opener.is_inside()) return "inside queries";
  if (read_opener.is_merged()) return "on-the-fly merging";
  if (read_opener.get_scale_factor()) return "rescaling";
  if (read_opener.get_offset() || read_opener.get_auto_reoffset()) return "reoffsetting";
  return nullptr;
}

void warn_when_point_output_named(const LASwriteOpener& write_opener)
{
  if (run_warnings_printed_by_parent()) return;
  if (write_opener.active() || write_opener.get_directory() || write_opener.get_appendix())
  {
    fprintf(stderr,
            "WARNING: recording a layer writes no point file. use 'strata -istx' to write the points through their "
            "layers\n");
  }
}

bool add_ignored_class(U32* ignored_classes, int classification)
{
  // Both range checks have to come before the shift, as shifting by a negative count or by 32 and
  // more is undefined. Naming a class twice leaves the mask as it was.
  if (classification > 31)
  {
    print_error("ERROR: cannot ignore classification %d because it is larger than 31\n", classification);
    return false;
  }
  if (classification < 0)
  {
    print_error("ERROR: cannot ignore classification %d because it is smaller than 0\n", classification);
    return false;
  }
  *ignored_classes |= 1u << classification;
  return true;
}

std::vector<F64> ignored_class_values(U32 ignored_classes)
{
  std::vector<F64> values;
  // Without this return an empty mask would give a list holding the single value 0, the count,
  // instead of no values.
  if (ignored_classes == 0) return values;
  for (U32 c = 0; c < 32; c++)
    if (ignored_classes & (1u << c)) values.push_back(c);
  // The count goes in last because it is known only after the loop. For classes 2 and 7 the mask
  // is 4 + 128 = 132, the loop collects 2, 7, and the result is 2, 2, 7.
  values.insert(values.begin(), static_cast<F64>(values.size()));
  return values;
}

std::vector<std::string> stx_files_read_with(const std::vector<std::string>& point_files, const std::string& folder)
{
  std::vector<std::string> stx_files;
  for (const std::string& point_file : point_files)
  {
    // a name without an STX file name gets its ERROR line when its layers are looked for
    if (point_file.size() < 4) continue;
    const std::string stx = stx_file_name(point_file.c_str(), folder.c_str());
    if (!stx.empty() && identify_file(stx).exists) stx_files.push_back(stx);
  }
  return stx_files;
}

FileOutcome LayeredPointFiles::read_through_layers(std::unique_ptr<LASreader>& reader, const std::string& input_name,
                                                   const InputFiles& files)
{
  if (!layers.reads_layers) return FileOutcome::DONE;
  // Drops the STX file kept from an earlier input, so that an input which is skipped or fails does
  // not leave another input's file behind.
  opened.reset();
  // the layer written on top of no layers makes the STX file: the input is read as it is
  if (layers.writes_layers && stx_file_missing(input_name))
  {
    fprintf(stderr, "WARNING: could not open STX file ... skipping\n");
    // wrap_in_layers, which otherwise prepares the filter and the transform, is not reached on
    // this path, so the plain reader has to be prepared here.
    return reader->prepare_filter_and_transform() ? FileOutcome::DONE : FileOutcome::RUN_FAILED;
  }
  // the standard input has no STX file: the check of its name says so, with no warning of a file
  // not opened
  const ErrorMark loading;
  if (input_name.empty())
  {
    static_cast<void>(stx_file_name(nullptr, nullptr));
  }
  else
  {
    // Only INPUT_FAILED falls through to the line below. RUN_FAILED returns at once, its ERROR
    // line being printed already.
    const FileOutcome wrapped = wrap(reader, input_name, files, false);
    if (wrapped != FileOutcome::INPUT_FAILED) return wrapped;
  }
  print_outcome_line(loading, "the STX file of %s could not be loaded. no output written\n",
                     shown_input_name(input_name).c_str());
  return FileOutcome::INPUT_FAILED;
}

bool LayeredPointFiles::reopen_with_layers(std::unique_ptr<LASreader>& reader, const std::string& input_name,
                                           const InputFiles& files)
{
  // Copied before wrap, which overwrites the member with the stamp of this pass. Without the copy
  // the comparison at the end would set the new stamp against itself.
  const FileIdentity first = loaded;
  const ErrorMark loading;
  const FileOutcome wrapped = wrap(reader, input_name, files, true);
  if (wrapped == FileOutcome::RUN_FAILED) return false;
  if (wrapped == FileOutcome::INPUT_FAILED)
  {
    print_outcome_line(loading, "the layers of %s could not be loaded again. no output written\n",
                       shown_input_name(input_name).c_str());
    return false;
  }
  // the file the first pass read, written in place since, would mix two layer sets in one output
  if (!written_since_opened(first, loaded)) return true;
  report_changed_between_passes(stx_name);
  return false;
}

LayeredOpen wrap_in_layers(std::unique_ptr<LASreader>& reader, const std::string& input_name, const char* folder,
                           const ReadAgainRules& rules, const ByteStreamInLayer* opened)
{
  // Held by its own pointer until everything has loaded: an early return destroys the layered
  // reader, while the caller still owns the plain one that was only lent to open.
  std::unique_ptr<LASreaderSTX> layered(new LASreaderSTX());
  layered->set_directory(folder);
  if (opened) layered->read_layers_from(*opened);
  layered->read_point_file_again_under(rules);
  if (!layered->open(input_name.c_str(), reader.get(), STX_IO_BUFFER)) return LayeredOpen::NOT_OPENED;
  // INT_MAX sets no practical limit on the number of layers, so all of them are loaded.
  if (!layered->load_layers(INT_MAX)) return LayeredOpen::NOT_LOADED;
  // the layered reader owns the plain one from here on
  static_cast<void>(reader.release());
  reader.reset(layered.release());
  // On REFUSED the swap has already happened, so the caller cannot fall back on the plain reader.
  return reader->prepare_filter_and_transform() ? LayeredOpen::DONE : LayeredOpen::REFUSED;
}

FileOutcome LayeredPointFiles::wrap(std::unique_ptr<LASreader>& reader, const std::string& input_name,
                                    const InputFiles& files, bool again)
{
  // The first pass hands over null and finds the STX file by its name and folder; the second hands
  // over the file kept from the first.
  const LayeredOpen wrapped = wrap_in_layers(reader, input_name, folder_or_none(layers.istx_directory),
                                             read_again_rules(files), again ? opened.get() : nullptr);
  // the input fails with the cause the layered reader printed: its points without the layers asked
  // for are not read
  if (wrapped == LayeredOpen::NOT_OPENED || wrapped == LayeredOpen::NOT_LOADED) return FileOutcome::INPUT_FAILED;
  if (wrapped == LayeredOpen::REFUSED) return FileOutcome::RUN_FAILED;
  // a layer written records the transform, and the header written beside it stays the point file's
  if (!layers.writes_layers) label_layered_header(reader.get());
  // The cast holds because wrap_in_layers returns DONE only after it has put a LASreaderSTX into
  // the pointer.
  const LASreaderSTX* layered = static_cast<const LASreaderSTX*>(reader.get());
  stx_name = layered->get_stx_file_name();
  loaded = layered->get_stx_stamp();
  // Taken in the first pass only. In the second, the layers come from this very object, which must
  // not be replaced.
  if (!again) opened = layered->get_opened_stx()->view_at(0);
  return FileOutcome::DONE;
}

bool open_layer_writer(LASwriterSTX* writer, const LayerOptions& layers, const std::string& input_name,
                       const LASreader* reader, FileLock* held, const InputFiles& files)
{
  writer->set_directory(folder_or_none(layers.output_directory()));
  writer->read_point_file_again_under(read_again_rules(files));
  writer->commit_under(held);
  // The mark is set right before open, so that only an error printed by open itself can suppress
  // the general line in report_stx_not_opened.
  const ErrorMark since;
  if (writer->open(input_name.c_str(), reader, layers.reads_layers, false, STX_IO_BUFFER)) return true;
  report_stx_not_opened(input_name, since);
  return false;
}

void report_stx_not_opened(const std::string& name, const ErrorMark& since)
{
  if (!since.cause_printed()) print_error("ERROR: opening STX file for %s\n", shown_input_name(name).c_str());
}

bool close_layer_writer(LASwriterSTX* writer, bool complete, const std::string& input_name)
{
  // a writer that is not closed, or fails to close, leaves the STX file as it was
  if (complete && writer->close(true) != 0) return true;
  print_error("ERROR: could not write the layer of %s. STX file unchanged\n", shown_input_name(input_name).c_str());
  return false;
}
