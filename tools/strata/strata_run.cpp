#include "tools/strata/strata_run.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "geo/GeoConverter.hpp"
#include "io/file_identity.hpp"
#include "io/formats/input_formats.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "io/openers/LASwriteOpener.hpp"
#include "layers/STXheader.hpp"
#include "pointlib/error_line.hpp"
#include "tools/common/input_run.hpp"
#include "tools/common/layer_files.hpp"
#include "tools/common/process_runner.hpp"
#include "tools/common/tool_run.hpp"
#include "tools/strata/strata_modes.hpp"
#include "tools/strata/strata_options.hpp"

namespace {

// One line of the standard input without its line end (a trailing newline, then a trailing carriage
// return); false at the end of the input before any character. The prompt before it has no line end:
// a terminal shows the one typed, but an answer that is not typed (a file or pipe), or the end of the
// input, leaves the next message on the prompt's line, so a line end of its own follows then.
bool read_line(std::string* line)
{
  line->clear();
  int c = getc(stdin);
  while (c != EOF && c != '\n')
  {
    line->push_back(static_cast<char>(c));
    c = getc(stdin);
  }
  if (c == EOF || !isatty(fileno(stdin))) fputc('\n', stderr);
  if (c == EOF && line->empty()) return false;
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

// Started without arguments: the names of the input and of the output are typed in.
void ask_for_names(LASreadOpener* read_opener, LASwriteOpener* write_opener)
{
  fprintf(stderr, "strata.exe is better run in the command line\n");
  std::string name;
  fprintf(stderr, "enter input file: ");
  if (read_line(&name) && !name.empty()) read_opener->set_file_name(name.c_str(), false);
  fprintf(stderr, "enter output file: ");
  if (read_line(&name) && !name.empty()) write_opener->set_file_name(name.c_str());
}

// -cores with several inputs runs one child process per input. The difference mode compares its two
// inputs in one process and ignores -cores.
bool runs_on_several_cores(const StrataSettings& settings, LASreadOpener* read_opener, LASwriteOpener* write_opener)
{
  if (settings.cores <= 1) return false;
  if (settings.difference && !settings.detach && !settings.add)
  {
    fprintf(stderr, "WARNING: '-diff' compares two files in one process. ignoring '-cores %d' ...\n", settings.cores);
    return false;
  }
  return can_run_multi_core(read_opener, write_opener, settings.cores);
}

// The warnings about the command line are said once for the run: the children of a run on several
// cores leave them to their parent.
void print_prototype_warning()
{
  if (run_warnings_printed_by_parent()) return;
  fprintf(stderr, "WARNING: do not expect STX files to work across different versions\n");
  fprintf(stderr, "         of Vantrell because the development of strata is still\n");
  fprintf(stderr, "         not completed. this is just an awesome prototype as proof\n");
  fprintf(stderr, "         of concept. we continue to gather community input ... (-;\n");
}

// The spelling check of the command line: an output name that is byte for byte an input name.
bool output_is_an_input(const LASreadOpener& read_opener, const char* output)
{
  for (U32 i = 0; output && i < read_opener.get_file_name_number(); i++)
  {
    if (std::strcmp(output, read_opener.get_file_name(i)) == 0) return true;
  }
  return false;
}

// the modes as dispatched below: detach and apply write point files, listing writes nothing
bool writes_point_files(const StrataSettings& settings)
{
  return settings.detach || (settings.apply && !settings.add && !settings.difference);
}

// what the modes that write no point file do, as dispatched below; null for those that write one
const char* mode_without_point_file(const StrataSettings& settings)
{
  if (settings.detach) return nullptr;
  if (settings.add) return "adding layers";
  if (settings.difference) return "recording differences";
  if (settings.apply) return nullptr;
  if (settings.del) return "deleting layers";
  return "listing layers";
}

// the option of the modes that read the layers of each input, as the messages name it
const char* layer_mode_words(const StrataSettings& settings)
{
  if (settings.apply) return "'-istx'";
  if (settings.del) return settings.delete_last ? "'-del_last'" : "'-del'";
  return "listing layers";
}

// the mode of a run without a mode option
bool listing_layers(const StrataSettings& settings)
{
  return !settings.detach && !settings.add && !settings.difference && !settings.apply && !settings.del;
}

// The outputs a user names or asks for that the mode does not write.
void warn_about_outputs(const StrataSettings& settings, const LASwriteOpener& write_opener)
{
  if (run_warnings_printed_by_parent()) return;
  // a user who names an output expects one
  const char* mode = mode_without_point_file(settings);
  if (mode && (write_opener.active() || write_opener.get_directory() || write_opener.get_appendix()))
  {
    fprintf(stderr, "WARNING: %s writes no point file. use '-istx' to write the points through their layers\n", mode);
  }
  // a user who asks for layers expects them written, which listing does not do
  if (listing_layers(settings) && settings.ostx_given)
    fprintf(stderr, "WARNING: listing layers writes no STX file. use '-diff' to record the differences as layers\n");
}

// Adding records the filter and the transform of the read options and the projection of the command
// line as layers: with none of them given it would write an STX file without layers, or the layers
// there again, and is refused before any STX file is touched. False after the ERROR line.
bool records_some_layer(const StrataRun& run)
{
  if (run.read_opener.get_filter() || run.read_opener.get_transform() || run.geo.has_projection(true)) return true;
  print_error("ERROR: '-add' has nothing to record: no filter, transform or projection given. no STX file written\n");
  return false;
}

// Names the STX file that the layers of each input go into, in the modes that write layers: adding
// and deleting change the STX file of every input, recording differences writes that of the original
// (the first of its two inputs; the mode itself refuses any other number). Adding records the filter
// and the transform of the read options, and refuses, before any STX file is touched, the read options
// that no layer records (read_option_layers_cannot_record): an area, merged inputs, new scale factors
// or offsets; it records them for the input file's own points, without the points a buffered reader
// adds from its neighbours. The modes that read the layers of each input (apply, delete, list) refuse
// buffered and merged inputs, which are not the points of any one STX file. False after an ERROR line.
bool name_layer_files(StrataRun& run)
{
  const StrataSettings& settings = run.settings;
  const char* written = settings.writer_directory();
  if ((settings.detach || settings.add || settings.difference) && !layer_folder_present(written)) return false;
  if (settings.detach) return true;
  const char* unrecorded = settings.add ? read_option_layers_cannot_record(run.read_opener) : nullptr;
  if (unrecorded)
  {
    print_error("ERROR: %s and '-add' cannot currently be combined.\n", unrecorded);
    return false;
  }
  if (settings.add) return records_some_layer(run) && name_layer_outputs(&run.inputs, written ? written : "");
  if (settings.difference)
  {
    if (run.inputs.size() != 2) return true;
    std::vector<RunInput> original(run.inputs.begin(), run.inputs.begin() + 1);
    if (!name_layer_outputs(&original, written ? written : "")) return false;
    run.inputs[0].layer_name = original[0].layer_name;
    return true;
  }
  if (!layered_input_unbuffered(run.read_opener, layer_mode_words(settings))) return false;
  if (run.read_opener.is_merged())
  {
    print_error("ERROR: on-the-fly merging and %s cannot currently be combined.\n", layer_mode_words(settings));
    return false;
  }
  if (settings.apply || !settings.del) return true;
  const char* read = settings.reader_directory();
  return name_layer_outputs(&run.inputs, read ? read : "");
}

// A detached point file is LAS or pcz: its STX file restores the LAS 1.4 points from its records,
// which a point file of another format (text, ...) does not hold, so that such a pair could never
// apply back. Refused before any file is opened (the format is the run's: that of the name given, or
// of -o<format>, which the derived names follow; the write opener holds every name to what reads back
// under it). False after the ERROR line.
bool detached_output_format(const StrataRun& run)
{
  const U32 format = run.write_opener.get_format();
  // 0 and 1 are LAS, 2 pcz
  if (format > 2)
  {
    const std::string& first = run.output_name(0);
    const std::string output = first.empty() ? std::string("the output") : "'" + first + "'";
    print_error("ERROR: %s would be written as %s, but '-detach' writes LAS or pcz files only. no output written\n",
                output.c_str(), run.write_opener.get_format_name());
    return false;
  }
  return true;
}

// Reading or writing the layers of an input reads its point file again, to tell whether the layers
// belong to it, and reading them reads the STX file at several places at once: an input or STX file
// that is not a regular file (a named pipe) would wait for a second writer, and is refused before any
// file is opened, as inputs read twice are. '-diff' refuses its own inputs so, and '-detach' reads its
// input once. False after the ERROR line.
bool layered_inputs_readable_twice(const StrataRun& run)
{
  if (run.settings.detach || run.settings.difference) return true;
  std::vector<std::string> names;
  for (U32 i = 0; i < run.read_opener.get_file_name_number(); i++) names.push_back(run.read_opener.get_file_name(i));
  // applying, listing and deleting read the layers, and adding with -istx
  if (!run.settings.add || run.settings.reads_layers)
  {
    const char* folder = run.settings.reader_directory();
    const std::vector<std::string> stx_files = stx_files_read_with(names, folder ? folder : "");
    names.insert(names.end(), stx_files.begin(), stx_files.end());
  }
  return InputFiles(names).readable_twice();
}

// Names the point output of each input of the modes that write them and the STX file of each input
// of the modes that write layers, and checks every file the run writes against the files it reads,
// before any is opened: no output may be an input or a companion file of one (an STX file that
// gets layers may be that of its own input), and the STX file a detached output gets may be
// neither; a detached output must then be LAS or pcz. False after one ERROR line.
bool name_and_check_outputs(StrataRun& run)
{
  warn_when_stdin_not_read(run.read_opener);
  run.inputs = run_inputs(run.read_opener);
  if (!InputFiles(files_opened_more_than_once(run.read_opener)).readable_twice() || !name_layer_files(run))
    return false;
  std::vector<std::string> stx_outputs;
  if (writes_point_files(run.settings))
  {
    if (!name_outputs(&run.inputs, &run.write_opener, true)) return false;
    for (const RunInput& input : run.inputs)
    {
      if (!run.settings.detach || input.output_name.empty()) continue;
      const std::string stx = stx_file_name(input.output_name.c_str(), run.settings.writer_directory());
      if (stx.empty()) return false;
      stx_outputs.push_back(stx);
    }
  }
  const char* stx_directory = run.settings.reader_directory();
  if (!run_files_apart(run.read_opener, run.inputs, stx_directory ? stx_directory : "", stx_outputs,
                       run.write_opener.get_force()) ||
      !layered_inputs_readable_twice(run))
    return false;
  return !run.settings.detach || detached_output_format(run);
}

int dispatch(StrataRun& run)
{
  // A detach writes the points the read options leave, as a direct run writes them: its input's
  // header takes the label of the GPS time the transform leaves (bit 0 of global_encoding), and so do
  // the point file and the LAS 1.4 header its layers give back, which are made from it.
  // Applying, listing and deleting read every input through its layers, and adding with -istx: what
  // the filter and the transform need is judged on the points the layers deliver.
  const StrataSettings& settings = run.settings;
  run.read_opener.set_read_through_layers(!settings.detach && !settings.difference &&
                                          (!settings.add || settings.reads_layers));
  if (run.settings.detach) return run_detach(run);
  // the other modes read or write STX files beside their inputs, which hold a copy of the point
  // file's header as it is: the layers record the transform, and its label with it
  run.read_opener.set_transform_labels_header(false);
  if (run.settings.add) return run_add(run);
  if (run.settings.difference) return run_difference(run);
  return run_layer_files(run);
}

}  // namespace

int end_with_usage()
{
  print_strata_usage();
  return 1;
}

int run_strata(int argc, char* argv[])
{
  GeoConverter geo;
  LASreadOpener read_opener;
  LASwriteOpener write_opener;
  StrataSettings settings;
  std::string description;
  // the words as given, for the children of a run on several cores
  RunCommandLine command_line(argc, argv);

  const bool prompted = argc == 1;
  bool on_several_cores = false;
  if (prompted)
  {
    ask_for_names(&read_opener, &write_opener);
  }
  else
  {
    // a leading en dash (as some editors type it) stands for '-'
    for (int i = 1; i < argc; i++)
    {
      if (static_cast<unsigned char>(argv[i][0]) == 0x96) argv[i][0] = '-';
    }
    // before any parser blanks a word, so that the description holds the whole command line
    description = layer_description(argc, argv);
    if (!read_opener.parse(argc, argv) || !geo.parse(argc, argv) || !write_opener.parse(argc, argv)) return 1;
    const ParseOutcome parsed = parse_strata_options(argc, argv, &settings);
    if (!parsed.go_on) return parsed.exit_code;
    on_several_cores = runs_on_several_cores(settings, &read_opener, &write_opener);
  }

  StrataRun run{settings, read_opener, write_opener, geo, description, false, {}, {}, {}};
  if (on_several_cores)
  {
    // the outputs of all children are checked together, as one run would check them, before the
    // first child starts
    if (!name_and_check_outputs(run)) return 1;
    print_prototype_warning();
    warn_about_outputs(settings, write_opener);
    command_line.leave_out(settings.not_for_children);
    return run_multi_core(command_line, &read_opener, settings.cores);
  }

  if (!read_opener.active())
  {
    print_error("ERROR: no input specified\n");
    return end_with_usage();
  }
  print_prototype_warning();
  if (output_is_an_input(read_opener, write_opener.get_file_name()))
  {
    print_error("ERROR: input and output file name are identical\n");
    return 1;
  }

  if (!name_and_check_outputs(run)) return 1;
  warn_about_outputs(settings, write_opener);
  if (geo.has_projection(true))
  {
    run.has_geo_keys = geo.get_geo_keys_from_projection(run.geo_keys, run.geo_double_params, true);
  }
  return dispatch(run);
}
