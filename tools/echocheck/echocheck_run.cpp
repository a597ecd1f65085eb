#include "tools/echocheck/echocheck_run.hpp"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filter/LASinventory.hpp"
#include "geo/GeoConverter.hpp"
#include "io/LASreader.hpp"
#include "io/LASwriter.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "io/openers/LASwriteOpener.hpp"
#include "layers/LASwriterSTX.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/error_line.hpp"
#include "tools/common/input_run.hpp"
#include "tools/common/layer_files.hpp"
#include "tools/common/output_inventory.hpp"
#include "tools/common/process_runner.hpp"
#include "tools/common/projection_records.hpp"
#include "tools/common/shown_input_name.hpp"
#include "tools/common/staged_output_file.hpp"
#include "tools/common/tool_run.hpp"
#include "tools/echocheck/echocheck_options.hpp"
#include "tools/echocheck/pulse_buffer.hpp"
#include "tools/echocheck/return_distance_store.hpp"
#include "tools/echocheck/return_numbering.hpp"
#include "tools/echocheck/return_statistics.hpp"

namespace {

// the modifications of echocheck's layers: system identifier and generating software
const U32 LAYER_MODIFICATIONS = 0x30;

// The GeoTIFF keys of a projection given on the command line, built once for every output header.
struct ProjectionPlan
{
  bool has_keys = false;
  std::vector<LASvlr_key_entry> keys;
  std::vector<F64> double_params;
};

ProjectionPlan projection_plan(GeoConverter& geo)
{
  ProjectionPlan plan;
  if (geo.has_projection(true)) plan.has_keys = geo.get_geo_keys_from_projection(plan.keys, plan.double_params, true);
  return plan;
}

// An opened input: its reader and when its processing began, and the points its output will hold
// where a pass counted them before the output is opened.
struct Input
{
  const RunInput& names;
  std::unique_ptr<LASreader> reader;
  F64 start = 0.0;
  std::unique_ptr<LASinventory> counted;

  // the input as messages name it
  std::string shown_name() const { return shown_input_name(names.input_name); }
};

// whether the grouping went through every point of the input: it ended at the end of the points,
// and the reader did not stop short of them
bool read_whole(const LASreader& reader, const GroupingResult& grouping)
{
  return grouping.end == GroupingEnd::DONE && !reader.has_error();
}

// Where the line that names an input ("processed returns of 'in.las'") goes.
enum class InputLine
{
  NONE,            // nowhere: the mode reports nothing per input, or the check or repair of one input
  BEFORE_READING,  // before the messages of reading the input, so that an error among them is seen as its own
  WITH_REPORT      // at the head of the input's report
};

// A run over several inputs heads the report of each input with the line that names it, as the return
// statistics always do, and a run on several cores too, whose inputs went to processes of their own and
// whose reports come in the order the inputs finish. In such a process, whose lines mingle with those of
// the others, the line comes with the report (the parent names an input that failed).
InputLine input_line(const EchocheckSettings& settings, EchocheckMode mode, const LASreadOpener& read_opener)
{
  // the check and the statistics report on every input, the repair with -v
  const bool reports = mode == EchocheckMode::CHECK || mode == EchocheckMode::HISTOGRAM ||
                       (mode == EchocheckMode::REPAIR && settings.verbose);
  if (!reports) return InputLine::NONE;
  if (run_warnings_printed_by_parent()) return InputLine::WITH_REPORT;
  if (read_opener.get_file_name_number() > 1 && !read_opener.is_merged()) return InputLine::BEFORE_READING;
  return mode == EchocheckMode::HISTOGRAM ? InputLine::WITH_REPORT : InputLine::NONE;
}

// The output of one input: the header it was opened with, and its file and writer, or its layer
// writer.
struct Output
{
  LASheader header;
  OutputFile file;
  std::unique_ptr<LASwriter> writer;
  std::unique_ptr<LASwriterSTX> layers;
  OutputHeaderCount count = OutputHeaderCount::CHECKED;

  PointOutput points() const
  {
    PointOutput output;
    output.writer = writer.get();
    output.layer_writer = layers.get();
    return output;
  }
};

class EchocheckRun
{
public:
  EchocheckRun(const EchocheckSettings& settings, bool writes_points, LASreadOpener* read_opener,
               LASwriteOpener* write_opener, const GeoConverter& geo, const ProjectionPlan& projection,
               const std::string& description, InputRun* run)
      : settings(settings), mode(choose_mode(settings)), writes_points(writes_points), read_opener(read_opener),
        write_opener(write_opener), geo(geo), projection(projection), description(description), run(run),
        layered_input(settings.layers), naming(input_line(settings, mode, *read_opener))
  {}

  // warnings about options that do not act as a user might expect
  void warn_about_settings() const;
  FileOutcome process(const RunInput& names);

private:
  const EchocheckSettings& settings;
  const EchocheckMode mode;
  const bool writes_points;  // whether the inputs get point outputs
  LASreadOpener* read_opener;
  LASwriteOpener* write_opener;
  const GeoConverter& geo;  // the projection and units of the command line
  const ProjectionPlan& projection;
  const std::string& description;  // the command line, the description of the layers written
  InputRun* run;
  LayeredPointFiles layered_input;
  const InputLine naming;  // where the line that names an input goes
  bool warned_about_class = false;

  void begin_report(const Input& input, const GroupingResult& grouping) const;
  // Whether the grouping stopped at a point the mode cannot get past: a point out of GPS time order,
  // or, for the statistics, a pulse whose returns disagree on their number of returns. The input gets
  // no report.
  bool stopped_short(const GroupingResult& grouping) const
  {
    return grouping.end == GroupingEnd::OUT_OF_ORDER ||
           (grouping.end == GroupingEnd::REFUSED && mode == EchocheckMode::HISTOGRAM);
  }

  FileOutcome open_input(Input* input);
  FileOutcome check_gps_time(const Input& input) const;
  FileOutcome count_output_points(Input* input);
  FileOutcome open_output(const Input& input, Output* output);
  FileOutcome open_layer_output(const Input& input, Output* output);
  bool add_layer(const Input& input, LASwriterSTX* writer) const;
  void add_projection_records(LASheader* header) const;
  FileOutcome end_grouping(const Input& input, const GroupingResult& grouping, Output* output);
  FileOutcome close_output(const Input& input, Output* output, bool complete);

  FileOutcome run_check(const Input& input);
  FileOutcome run_repair(const Input& input);
  FileOutcome run_store(const Input& input);
  FileOutcome run_statistics(const Input& input);
};

void EchocheckRun::warn_about_settings() const
{
  if (run_warnings_printed_by_parent()) return;
  if (settings.ignored_classes)
  {
    fprintf(stderr, "WARNING: '-ignore_class' only selects the classes of layer values. it has no effect here\n");
  }
}

FileOutcome EchocheckRun::process(const RunInput& names)
{
  Input input{names, nullptr, 0.0, nullptr};
  FileOutcome outcome = open_input(&input);
  if (outcome == FileOutcome::DONE)
  {
    if (naming == InputLine::BEFORE_READING) report_input(names.input_name);
    outcome = check_gps_time(input);
  }
  if (outcome == FileOutcome::DONE) outcome = count_output_points(&input);
  if (outcome == FileOutcome::DONE)
  {
    switch (mode)
    {
    case EchocheckMode::STORE: outcome = run_store(input); break;
    case EchocheckMode::CHECK: outcome = run_check(input); break;
    case EchocheckMode::REPAIR: outcome = run_repair(input); break;
    case EchocheckMode::HISTOGRAM: outcome = run_statistics(input); break;
    }
  }
  if (input.reader) input.reader->close();
  // A process of a run on several cores names the input it finished by its output (by the input when
  // its layer went into the STX file or nothing was written), as specktrim does: the outputs of the
  // processes that had ended before a signal ended the run are named nowhere else.
  if (outcome == FileOutcome::DONE && run_warnings_printed_by_parent())
  {
    const std::string& done = names.output_name.empty() ? names.input_name : names.output_name;
    fprintf(stderr, "done with '%s'. took %g sec.\n", done.c_str(), clock_seconds() - input.start);
  }
  return outcome;
}

// Begins the report of an input: the line that names it when it goes with the report, and, for an
// input whose points were not all read (it failed midway), the line that says so, since the counts
// that follow are those of the points read.
void EchocheckRun::begin_report(const Input& input, const GroupingResult& grouping) const
{
  if (naming == InputLine::WITH_REPORT) report_input(input.names.input_name);
  if (!read_whole(*input.reader, grouping))
  {
    fprintf(stderr, "WARNING: the report of %s covers only the points read before the error\n",
            input.shown_name().c_str());
  }
}

FileOutcome EchocheckRun::open_input(Input* input)
{
  input->start = clock_seconds();
  leave_out_buffer(read_opener);
  input->reader.reset(open_input_reader(read_opener));
  if (!input->reader) return FileOutcome::RUN_FAILED;
  return layered_input.read_through_layers(input->reader, input->names.input_name, run->input_files());
}

// Points without GPS time cannot be grouped into pulses: the input fails, and the run goes on with
// the next one, as it does on several cores.
FileOutcome EchocheckRun::check_gps_time(const Input& input) const
{
  if (input.reader->point.has_gps_time) return FileOutcome::DONE;
  if (mode == EchocheckMode::STORE)
  {
    print_error("ERROR: points do not have GPS time stamps. skipping %s ...\n", input.shown_name().c_str());
    return FileOutcome::INPUT_FAILED;
  }
  // one write for both lines, so that the lines of children on other cores cannot come between them
  print_error(
      "ERROR: points do not have GPS time stamps\n       in %s. echocheck groups the returns of a pulse by "
      "their GPS time\n",
      input.shown_name().c_str());
  return FileOutcome::INPUT_FAILED;
}

// The header written to the standard output cannot be rewritten once the points went out: where it
// must count and bound the points written (the read options change them, or the input's header cannot
// be taken as it is), a pass before the one that writes counts them, and the header written first
// counts and bounds them. The standard input and a named pipe cannot be read twice, and are refused
// before anything goes out.
FileOutcome EchocheckRun::count_output_points(Input* input)
{
  if (!writes_points || !counts_before_header(output_header_count(*read_opener, *input->reader, false),
                                              write_opener->piped_counting_header()))
    return FileOutcome::DONE;
  // the pass that writes reads what this one counted, the points of neighbouring files too
  return run->count_then_read_again(&input->reader, &layered_input, input->names, true, [&] {
    input->counted.reset(new LASinventory());
    count_points_read(input->reader.get(), input->counted.get());
    return InputRun::reading_succeeded(*input->reader, input->names);
  });
}

// The projection of the command line replaces the georeference of the input.
void EchocheckRun::add_projection_records(LASheader* header) const
{
  if (projection.has_keys) replace_projection_records(header, projection.keys, projection.double_params);
}

// Opens the point output of an input with the header the mode prepared. A writer that cannot be
// opened ends the run, except in the check mode, which then checks without an output.
FileOutcome EchocheckRun::open_output(const Input& input, Output* output)
{
  stamp_output_header(&output->header, "echocheck");
  add_projection_records(&output->header);
  // points counted before the output is opened: its header counts and bounds them from the start
  if (input.counted) input.counted->update_header(&output->header);
  output->count = output_header_count(*read_opener, *input.reader, false);
  output->writer.reset(
      output->file.open(write_opener, &output->header, input.names.output_name, input.names.output_existing));
  if (output->writer)
  {
    // the header is made from, or checked against, the points written
    output->writer->count_points_written();
    return FileOutcome::DONE;
  }
  return mode == EchocheckMode::CHECK ? FileOutcome::INPUT_FAILED : FileOutcome::RUN_FAILED;
}

// Layer output: the mode's layer goes into the input's STX file, on top of the layers read; no point
// file is written. A layer the layer writer refuses, or an STX file it cannot open, ends the run.
FileOutcome EchocheckRun::open_layer_output(const Input& input, Output* output)
{
  stamp_output_header(&output->header, "echocheck");
  output->layers.reset(new LASwriterSTX(&output->header));
  if (!add_layer(input, output->layers.get())) return FileOutcome::RUN_FAILED;
  // the projection of the command line goes into the layers as it goes into a point output
  if (projection.has_keys && !add_projection_layers(output->layers.get(), projection.keys, projection.double_params))
    return FileOutcome::RUN_FAILED;
  if (!open_layer_writer(output->layers.get(), settings.layers, input.names.input_name, input.reader.get(),
                         input.names.layer_lock, run->input_files()))
  {
    return FileOutcome::RUN_FAILED;
  }
  return FileOutcome::DONE;
}

// The layer of the mode: the check replaces the flag or the class it marks with, the repair the
// number of returns and the store adds the return distance; the last two are layers the layer
// writer refuses.
bool EchocheckRun::add_layer(const Input& input, LASwriterSTX* writer) const
{
  const char* text = description.c_str();
  const std::vector<F64> ignored = ignored_class_values(settings.ignored_classes);
  const U32 count = static_cast<U32>(ignored.size());
  const F64* list = ignored.empty() ? nullptr : ignored.data();
  const char* field = "";
  bool added = false;
  switch (mode)
  {
  case EchocheckMode::CHECK:
    if (settings.flag_synthetic)
    {
      field = "synthetic_flag";
      added = writer->replace_field(field, LAYER_MODIFICATIONS, text);
    }
    else if (settings.flag_withheld)
    {
      field = "withheld_flag";
      added = writer->replace_field(field, LAYER_MODIFICATIONS, text);
    }
    else
    {
      // one class, and points may keep theirs
      const F64 values[3] = {1.0, static_cast<F64>(settings.mark_class), 1.0};
      field = "classification";
      added = writer->replace_field(field, LAYER_MODIFICATIONS, text, 3, values);
    }
    break;
  case EchocheckMode::REPAIR:
    field = "number of returns";
    added = writer->replace_field(field, LAYER_MODIFICATIONS, text, count, list);
    break;
  case EchocheckMode::STORE:
    // the layer writer prints its own refusal
    return writer->add_attribute("return distance", LAYER_MODIFICATIONS, text, count, list);
  case EchocheckMode::HISTOGRAM: return true;
  }
  if (!added) print_error("ERROR: adding layer replace %s for %s\n", field, input.shown_name().c_str());
  return added;
}

// the last line of an input whose output could not be written
void report_not_written(const Input& input, const Output& output)
{
  print_error("ERROR: could not write the output of %s. %s\n", input.shown_name().c_str(),
              output.file.failure_words().c_str());
}

// Turns the end of the grouping into the outcome of the input and finishes the output.
FileOutcome EchocheckRun::end_grouping(const Input& input, const GroupingResult& grouping, Output* output)
{
  FileOutcome outcome = FileOutcome::DONE;
  switch (grouping.end)
  {
  case GroupingEnd::DONE:
    // a reader that stopped short of its points must not pass for a complete input
    if (!InputRun::reading_succeeded(*input.reader, input.names, output->file.failure_words()))
      outcome = FileOutcome::INPUT_FAILED;
    break;
  case GroupingEnd::OUT_OF_ORDER:
    if (mode == EchocheckMode::STORE)
    {
      print_error("ERROR: file %s not ordered with increasing GPS time stamps at p_count %lld\n",
                  input.shown_name().c_str(), static_cast<long long>(grouping.point_count));
    }
    else
    {
      // the pulses are rebuilt from consecutive points: the input must be ordered by GPS time (one
      // write for both lines, as above)
      print_error(
          "ERROR: at point count %lld no longer ordered with increasing GPS time stamps\n       in %s. "
          "echocheck needs its input ordered by GPS time\n",
          static_cast<long long>(grouping.point_count), input.shown_name().c_str());
    }
    // The input fails and the run goes on with the next one, as it does on several cores; an output
    // that went out as it was written cannot be followed by the next input's, and ends the run with
    // a line that says what became of it.
    if (output->file.failure_words() == NO_OUTPUT_WRITTEN)
    {
      outcome = FileOutcome::INPUT_FAILED;
      break;
    }
    run->end_run_with(output->file.failure_words());
    outcome = FileOutcome::RUN_FAILED;
    break;
  case GroupingEnd::TOO_MANY:
    report_too_many_points(grouping);
    outcome = FileOutcome::INPUT_FAILED;
    break;
  case GroupingEnd::REFUSED:
    // the statistics refuse a point that disagrees with its pulse (they write no output); the
    // writing modes refuse when a point cannot be written
    outcome = FileOutcome::INPUT_FAILED;
    break;
  }
  // A point that could not be written: the close of a point output says why, and the line that names
  // the output comes after it; the close of a layer writer names the STX file it left unchanged last.
  const bool refused = grouping.end == GroupingEnd::REFUSED;
  if (refused && output->layers) report_not_written(input, *output);
  const bool point_output = output->writer != nullptr;
  const bool complete = outcome == FileOutcome::DONE;
  const FileOutcome closed = close_output(input, output, complete);
  if (refused && point_output) report_not_written(input, *output);
  return complete ? closed : outcome;
}

// Closes the writer, after making its header describe the points written when needed; the output
// takes its name only when it is complete and closed without error.
FileOutcome EchocheckRun::close_output(const Input& input, Output* output, bool complete)
{
  if (output->layers)
  {
    const bool closed = close_layer_writer(output->layers.get(), complete, input.names.input_name);
    output->layers.reset();
    return closed ? FileOutcome::DONE : FileOutcome::INPUT_FAILED;
  }
  if (!output->writer) return FileOutcome::DONE;
  bool written = complete;
  if (written)
    written = finish_output_header(output->writer.get(), output->header, output->count,
                                   write_opener->piped_counting_header());
  if (!close_point_writer(output->writer.get(), written)) written = false;
  output->writer.reset();
  if (written) written = output->file.commit();
  if (written) return FileOutcome::DONE;
  output->file.abandon();
  if (complete) report_not_written(input, *output);
  return FileOutcome::INPUT_FAILED;
}

FileOutcome EchocheckRun::run_check(const Input& input)
{
  LASreader* reader = input.reader.get();
  Output output;
  output.header = reader->header;
  // an output that cannot be opened leaves the check without output, and the run with exit code 1
  FileOutcome opened = FileOutcome::DONE;
  if (settings.layers.writes_layers)
  {
    opened = open_layer_output(input, &output);
    if (opened != FileOutcome::DONE) return opened;
  }
  else if (writes_points)
  {
    opened = open_output(input, &output);
    if (opened == FileOutcome::RUN_FAILED) return opened;
  }
  ReturnMark mark;
  mark.kind = settings.flag_synthetic  ? MarkKind::SYNTHETIC
              : settings.flag_withheld ? MarkKind::WITHHELD
                                       : MarkKind::CLASSIFY;
  mark.mark_class = settings.mark_class;
  if (output.points().active() && mark.kind == MarkKind::CLASSIFY && mark.mark_class > 31 &&
      !reader->point.extended_layout && !warned_about_class)
  {
    fprintf(stderr, "WARNING: point type %d cannot store class %d. marked points keep their class\n",
            static_cast<int>(reader->header.point_data_format), mark.mark_class);
    warned_about_class = true;
  }
  ReturnCheckMode check(reader->point, mark, output.points());
  PulseBuffer buffer(reader->point.record_size);
  const GroupingResult grouping = group_pulses(reader, &buffer, &check);
  const FileOutcome outcome = end_grouping(input, grouping, &output);
  if (outcome == FileOutcome::RUN_FAILED || stopped_short(grouping)) return outcome;
  begin_report(input, grouping);
  report_check(check.counts, clock_seconds() - input.start);
  return outcome == FileOutcome::DONE ? opened : outcome;
}

FileOutcome EchocheckRun::run_repair(const Input& input)
{
  LASreader* reader = input.reader.get();
  Output output;
  output.header = reader->header;
  const FileOutcome opened =
      settings.layers.writes_layers ? open_layer_output(input, &output) : open_output(input, &output);
  if (opened != FileOutcome::DONE) return opened;
  ReturnRepairMode repair(reader->point, output.points());
  PulseBuffer buffer(reader->point.record_size);
  const GroupingResult grouping = group_pulses(reader, &buffer, &repair);
  const FileOutcome outcome = end_grouping(input, grouping, &output);
  // an input that failed midway is reported too, by the pulses written before the error
  if (outcome != FileOutcome::RUN_FAILED && !stopped_short(grouping) && settings.verbose)
  {
    begin_report(input, grouping);
    fprintf(stderr, "repaired returns of %u multi and %u single return pulses. took %g secs\n", repair.multi,
            repair.single, clock_seconds() - input.start);
  }
  return outcome;
}

FileOutcome EchocheckRun::run_store(const Input& input)
{
  LASreader* reader = input.reader.get();
  Output output;
  output.header = reader->header;
  if (settings.layers.writes_layers) return open_layer_output(input, &output);
  if (!add_return_distance_attribute(&output.header, reader->point.extra_byte_count, input.names.input_name.c_str()))
  {
    return FileOutcome::INPUT_FAILED;
  }
  const FileOutcome opened = open_output(input, &output);
  if (opened != FileOutcome::DONE) return opened;
  ReturnDistanceStore store(reader->point, reader->header, output.points());
  if (!store.init(&output.header))
  {
    close_output(input, &output, false);
    return FileOutcome::INPUT_FAILED;
  }
  PulseBuffer buffer(reader->point.record_size);
  const GroupingResult grouping = group_pulses(reader, &buffer, &store);
  const FileOutcome outcome = end_grouping(input, grouping, &output);
  if (outcome != FileOutcome::DONE) return outcome;
  // a distance that did not fit is reported even without -v
  if (store.clamped)
  {
    fprintf(stderr, "computed %u return distances in %u pulses for %s (%u clamped to %g). took %g secs\n",
            store.distances, store.pulses, input.shown_name().c_str(), store.clamped, RETURN_DISTANCE_MAX,
            clock_seconds() - input.start);
  }
  else if (settings.verbose)
  {
    fprintf(stderr, "computed %u return distances in %u pulses for %s. took %g secs\n", store.distances, store.pulses,
            input.shown_name().c_str(), clock_seconds() - input.start);
  }
  return FileOutcome::DONE;
}

FileOutcome EchocheckRun::run_statistics(const Input& input)
{
  LASreader* reader = input.reader.get();
  ReturnStatistics statistics(settings, reader->point, reader->header,
                              distance_unit_name(geo, reader->header, input.names.input_name.c_str()));
  PulseBuffer buffer(reader->point.record_size);
  const GroupingResult grouping = group_pulses(reader, &buffer, &statistics);
  Output none;
  const FileOutcome outcome = end_grouping(input, grouping, &none);
  if (outcome == FileOutcome::RUN_FAILED || stopped_short(grouping)) return outcome;
  begin_report(input, grouping);
  statistics.report(clock_seconds() - input.start);
  return outcome;
}

// the checks between parsing and the first input; false ends the run with exit code 1
bool check_settings(const EchocheckSettings& settings, LASreadOpener* read_opener)
{
  if (!check_layer_options(settings.layers, *read_opener)) return false;
  keep_point_file_headers(settings.layers, read_opener);
  if (!read_opener->active())
  {
    print_error("ERROR: no input specified\n");
    print_echocheck_usage();
    return false;
  }
  return true;
}

}  // namespace

int run_echocheck(int argc, char* argv[], FrontEndStart start_front_end)
{
  if (argc == 1) return start_front_end(argc, argv, nullptr);
  replace_leading_en_dashes(argc, argv);
  // the words as given, for the children of a run on several cores
  RunCommandLine command_line(argc, argv);
  // the command line, before any parser blanks a word, describes the layers that -ostx writes
  const std::string description = command_line_description(argc, argv);

  GeoConverter geo;
  LASreadOpener read_opener;
  LASwriteOpener write_opener;
  if (!geo.parse(argc, argv) || !read_opener.parse(argc, argv) || !write_opener.parse(argc, argv)) return 1;

  EchocheckSettings settings;
  const ParseOutcome parsed = parse_echocheck_options(argc, argv, &settings, &read_opener);
  if (!parsed.go_on) return parsed.exit_code;
  if (settings.front_end) return start_front_end(argc, argv, &read_opener);
  if (!check_settings(settings, &read_opener)) return 1;

  // the check writes points only when an output is named; the statistics never do, nor does a run
  // that writes layers
  const EchocheckMode mode = choose_mode(settings);
  const bool output_named = write_opener.active() || write_opener.get_directory() || write_opener.get_appendix();
  const bool writes_points =
      !settings.layers.writes_layers &&
      (mode == EchocheckMode::STORE || mode == EchocheckMode::REPAIR || (mode == EchocheckMode::CHECK && output_named));
  // every output is named and checked before any file is opened
  RunRules rules;
  rules.stx_directory = settings.layers.istx_directory;
  rules.reads_layers = settings.layers.reads_layers;
  // the return statistics write no layer either
  const bool writes_layers = settings.layers.writes_layers && mode != EchocheckMode::HISTOGRAM;
  rules.writes_layers = writes_layers;
  rules.layer_directory = settings.layers.output_directory();
  InputRun run(&read_opener, writes_points ? &write_opener : nullptr, rules);
  const ProjectionPlan projection = projection_plan(geo);
  EchocheckRun echocheck(settings, writes_points, &read_opener, &write_opener, geo, projection, description, &run);
  echocheck.warn_about_settings();
  // decided before the outputs are named: naming forgets an output name given for several inputs
  const bool on_several_cores = settings.cores > 1 && can_run_multi_core(&read_opener, &write_opener, settings.cores);
  if (!run.prepare()) return 1;
  // a user who names an output expects one; the children of a run on several cores share the
  // command line and leave these warnings to their parent
  if (mode == EchocheckMode::HISTOGRAM && output_named && !run_warnings_printed_by_parent())
  {
    fprintf(stderr,
            "WARNING: reporting return statistics writes no point file. use '-check_return_numbering' or "
            "'-repair_number_of_returns' to write the points\n");
  }
  if (writes_layers) warn_when_point_output_named(write_opener);
  if (on_several_cores)
  {
    command_line.leave_out(settings.not_for_children);
    return run_multi_core(command_line, &read_opener, settings.cores);
  }
  return run.run([&echocheck](const RunInput& input) { return echocheck.process(input); });
}
