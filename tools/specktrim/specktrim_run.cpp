#include "tools/specktrim/specktrim_run.hpp"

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
#include "tools/specktrim/LASwriterSkipDeleted.hpp"
#include "tools/specktrim/isolated_search.hpp"
#include "tools/specktrim/noise_output.hpp"
#include "tools/specktrim/specktrim_options.hpp"

namespace {

// the step size when none is given and no projection says otherwise
const F64 DEFAULT_STEP = 4.0;
// the step size when none is given and the projection says feet
const F64 DEFAULT_STEP_FEET = 12.0;
// the GeoTIFF unit code of metres; codes above it are feet or US survey feet
const U16 UNITS_METER = 9001;
// the modifications of specktrim's layers: system identifier and generating software
const U32 LAYER_MODIFICATIONS = 0x30;

// What the command line fixed of the projection, and the GeoTIFF keys of a projection it gave,
// built once for every output header.
struct ProjectionPlan
{
  bool coordinate_units_given = false;
  bool elevation_units_given = false;
  bool projection_given = false;
  bool has_keys = false;
  std::vector<LASvlr_key_entry> keys;
  std::vector<F64> double_params;
};

class SpecktrimRun
{
public:
  SpecktrimRun(const SpecktrimSettings& settings, LASreadOpener* read_opener, LASwriteOpener* write_opener,
               GeoConverter* geo, const ProjectionPlan& projection, const InputRun& run, const std::string& description)
      : settings(settings), read_opener(read_opener), write_opener(write_opener), geo(geo), projection(projection),
        run(run), description(description), layered_input(settings.layers)
  {}

  FileOutcome process_next_file(const RunInput& input);

private:
  const SpecktrimSettings& settings;
  LASreadOpener* read_opener;
  LASwriteOpener* write_opener;
  GeoConverter* geo;
  const ProjectionPlan& projection;
  const InputRun& run;
  const std::string& description;  // the command line, the description of the layers written
  LayeredPointFiles layered_input;

  FileOutcome process_file(const RunInput& input);
  FileOutcome write_layer(LASreader* reader, IsolatedCellSearch* search, const RunInput& input, F64 start,
                          bool same_points);
  void choose_steps(IsolatedSearchSettings* search_settings) const;
  void forget_file_projection();
  void add_projection_records(LASheader* header) const;
  // Opens the reader again on the same input for another pass: DONE, or the outcome of the file after
  // an error line.
  FileOutcome read_again(std::unique_ptr<LASreader>* reader, const RunInput& input);
  // the point output; `kept`, when given, counts the points it keeps, counted before it is opened
  FileOutcome write_output(LASreader* reader, IsolatedCellSearch* search, const RunInput& input, F64 start,
                           bool same_points, const LASinventory* kept);
  // Whether the second pass read the points the first pass gridded (where it reads the same points:
  // `same_points`), from files that stayed the same; false after an error line that ends with `outcome`.
  bool second_pass_read_alike(const IsolatedCellSearch& search, const PointTally& second_pass, bool same_points,
                              const OutcomeWords& outcome = {}) const
  {
    return run.input_unchanged_after_second_pass(!same_points || second_pass == search.get_first_pass_tally(), outcome);
  }
};

FileOutcome SpecktrimRun::process_next_file(const RunInput& input)
{
  const FileOutcome outcome = process_file(input);
  forget_file_projection();
  return outcome;
}

// A step given on the command line is used as it is; otherwise the units of the projection choose
// it: 4 units, or 12 when they are feet, so that the voxels stay about as large on the ground.
void SpecktrimRun::choose_steps(IsolatedSearchSettings* search_settings) const
{
  if (settings.step_xy > 0.0)
  {
    search_settings->step_xy = settings.step_xy;
  }
  else if (geo->get_ProjLinearUnitsGeoKey(true) > UNITS_METER)
  {
    search_settings->step_xy = DEFAULT_STEP_FEET;
    if (settings.verbose)
    {
      fprintf(stderr, "projection VLR shows coordinates are feet. tripling default step_xy to %g\n",
              search_settings->step_xy);
    }
  }
  else
  {
    search_settings->step_xy = DEFAULT_STEP;
  }
  if (settings.step_z > 0.0)
  {
    search_settings->step_z = settings.step_z;
  }
  else if (geo->get_VerticalUnitsGeoKey(true) != UNITS_METER)
  {
    search_settings->step_z = DEFAULT_STEP_FEET;
    if (settings.verbose)
    {
      fprintf(stderr, "projection VLR shows elevation is feet. tripling default step_z to %g\n",
              search_settings->step_z);
    }
  }
  else
  {
    search_settings->step_z = DEFAULT_STEP;
  }
}

// What one file's keys set does not carry over to the next file: units and projection go back to
// what the command line gave. The converter cannot clear an elevation unit, so one that a file set
// is put back to metres, the unit the next file is taken to have without keys of its own.
void SpecktrimRun::forget_file_projection()
{
  if (!projection.coordinate_units_given) geo->reset_coordinate_units(true);
  if (!projection.projection_given) geo->reset_projection(true);
  if (!projection.elevation_units_given && geo->has_elevation_units(true)) geo->set_elevation_in_meter(true);
}

// The projection of the command line replaces the georeference of the input.
void SpecktrimRun::add_projection_records(LASheader* header) const
{
  if (projection.has_keys) replace_projection_records(header, projection.keys, projection.double_params);
}

FileOutcome SpecktrimRun::process_file(const RunInput& input)
{
  const F64 start = clock_seconds();
  std::unique_ptr<LASreader> reader(open_input_reader(read_opener));
  if (!reader) return FileOutcome::RUN_FAILED;
  const FileOutcome layered = layered_input.read_through_layers(reader, input.input_name, run.input_files());
  if (layered != FileOutcome::DONE) return layered;
  // the file's own keys (or, without keys, its well-known text) tell its units, unless the command line
  // gave them
  if (!projection.coordinate_units_given)
    geo->set_projection_from_header(reader->header, nullptr, input.input_name.c_str());

  IsolatedSearchSettings search_settings;
  choose_steps(&search_settings);
  search_settings.memory_budget = settings.memory_budget;
  search_settings.isolated = settings.isolated;
  search_settings.ignore_mask = settings.ignore_mask;
  if (settings.very_verbose)
  {
    fprintf(stderr, "gridding %lld points with step_xy %.8g %s and step_z %.8g %s ...\n",
            static_cast<long long>(reader->point_total), search_settings.step_xy, geo->get_coordinate_unit_name(true),
            search_settings.step_z, geo->get_elevation_unit_name(true));
  }

  IsolatedCellSearch search(search_settings);
  bool found = search.grid_points(reader.get());
  // a reader that stopped short of its points must not pass for a complete input
  if (!InputRun::reading_succeeded(*reader, input)) return FileOutcome::INPUT_FAILED;
  if (settings.very_verbose)
  {
    if (search.get_ignored_count())
    {
      fprintf(stderr, "ignored %lld points (that will also survive).\n",
              static_cast<long long>(search.get_ignored_count()));
    }
    fprintf(stderr, "took %g sec. created %llu grid layers. finding isolated cells ...\n", clock_seconds() - start,
            static_cast<unsigned long long>(search.get_slice_span()));
  }
  if (found) found = search.find_isolated_cells();
  if (!found && search.over_memory_budget())
  {
    IsolatedCellSearch::print_over_memory_budget(shown_input_name(input.input_name).c_str(), settings.memory_budget);
    return FileOutcome::INPUT_FAILED;
  }
  if (!found)
  {
    print_error("ERROR: could not find the isolated cells of %s. no output written\n",
                shown_input_name(input.input_name).c_str());
    return FileOutcome::INPUT_FAILED;
  }
  if (settings.very_verbose)
  {
    fprintf(stderr, "took %g sec. found %u isolated cells. now outputting ...\n", clock_seconds() - start,
            search.get_marked_count());
  }

  // a reopened reader of a buffered input drops the points of the neighbouring files unless told to
  // keep them; a layered reader is made anew with them
  const bool same_points = reader->has_layers() || !read_opener->is_buffered() || settings.remain_buffered;
  FileOutcome reopened = read_again(&reader, input);
  if (reopened != FileOutcome::DONE) return reopened;
  // The header written to the standard output cannot be rewritten once the points went out: where it
  // must count and bound the points written (the second pass removes points, or the read options
  // change them), a pass before the one that writes counts those it keeps, and the header written
  // first counts and bounds them.
  LASinventory kept;
  const bool count_kept_first =
      !settings.layers.writes_layers &&
      counts_before_header(output_header_count(*read_opener, *reader, settings.mode == NoiseMode::REMOVE),
                           write_opener->piped_counting_header());
  if (count_kept_first)
  {
    reopened = run.count_then_read_again(&reader, &layered_input, input, settings.remain_buffered, [&] {
      PointTally counted;
      const bool counted_all = count_kept_points(reader.get(), &search, settings.mode, &kept, &counted);
      if (!InputRun::reading_succeeded(*reader, input)) return false;
      if (!counted_all)
      {
        print_error("ERROR: could not find the isolated cells of %s. no output written\n",
                    shown_input_name(input.input_name).c_str());
        return false;
      }
      return second_pass_read_alike(search, counted, same_points);
    });
    if (reopened != FileOutcome::DONE) return reopened;
  }
  const FileOutcome outcome =
      settings.layers.writes_layers
          ? write_layer(reader.get(), &search, input, start, same_points)
          : write_output(reader.get(), &search, input, start, same_points, count_kept_first ? &kept : nullptr);
  reader->close();
  return outcome;
}

// The input is read again as every program reads it again.
FileOutcome SpecktrimRun::read_again(std::unique_ptr<LASreader>* reader, const RunInput& input)
{
  return run.read_again(reader, &layered_input, input, settings.remain_buffered);
}

// Layer output: the changes go as one layer into the input's STX file, after the layers read.
FileOutcome SpecktrimRun::write_layer(LASreader* reader, IsolatedCellSearch* search, const RunInput& input, F64 start,
                                      bool same_points)
{
  const std::string& input_name = input.input_name;
  // the writer keeps its own copy of the header, with the identity of the tool
  LASheader header(reader->header);
  stamp_output_header(&header, "specktrim");
  LASwriterSTX writer(&header);

  // the values of the layer: the ignored classes, ascending, after what the mode needs
  std::vector<F64> values;
  if (settings.mode == NoiseMode::CLASSIFY) values = {1.0, static_cast<F64>(settings.classify_as), 1.0};
  // A layer passes over the points of an ignored legacy class. A LAS 1.4 point of a class above 31
  // holds legacy class 0 without being of class 0, and the search counts and changes it: on such
  // points the layer passes over no class-0 point and records them all, unchanged or not.
  const U32 layer_ignored = reader->point.extended_layout ? settings.ignore_mask & ~1u : settings.ignore_mask;
  const std::vector<F64> ignored = ignored_class_values(layer_ignored);
  values.insert(values.end(), ignored.begin(), ignored.end());
  const U32 count = static_cast<U32>(values.size());
  const F64* list = values.empty() ? nullptr : values.data();
  const char* text = description.c_str();
  if (settings.mode == NoiseMode::CLASSIFY &&
      !writer.replace_field("classification", LAYER_MODIFICATIONS, text, count, list))
  {
    print_error("ERROR: adding layer replace classification for '%s'\n", input_name.c_str());
    return FileOutcome::RUN_FAILED;
  }
  if (settings.mode == NoiseMode::FLAG_AS_WITHHELD &&
      !writer.replace_field("withheld_flag", LAYER_MODIFICATIONS, text, count, list))
  {
    print_error("ERROR: adding layer replace withheld_flag for '%s'\n", input_name.c_str());
    return FileOutcome::RUN_FAILED;
  }
  if (settings.mode == NoiseMode::REMOVE && !writer.delete_points(LAYER_MODIFICATIONS, text, count, list))
  {
    print_error("ERROR: adding layer delete point for '%s'\n", input_name.c_str());
    return FileOutcome::RUN_FAILED;
  }
  // the projection of the command line goes into the layers as it goes into a point output
  if (projection.has_keys && !add_projection_layers(&writer, projection.keys, projection.double_params))
    return FileOutcome::RUN_FAILED;
  if (!open_layer_writer(&writer, settings.layers, input_name, reader, input.layer_lock, run.input_files()))
    return FileOutcome::RUN_FAILED;

  NoiseOutputSettings output_settings;
  output_settings.mode = settings.mode;
  output_settings.classify_as = settings.classify_as;
  output_settings.very_verbose = settings.very_verbose;
  output_settings.layer_writer = &writer;
  U64 noise_points = 0;
  PointTally second_pass;
  bool written = write_noise_output(reader, &writer, search, output_settings, &noise_points, &second_pass);
  if (reader->has_error()) written = false;
  if (written) written = second_pass_read_alike(*search, second_pass, same_points);
  if (settings.very_verbose)
  {
    fprintf(stderr, "took %g sec. %lld points were written.\n", clock_seconds() - start,
            static_cast<long long>(writer.points_written));
  }
  if (!close_layer_writer(&writer, written, input_name)) return FileOutcome::INPUT_FAILED;
  if (!settings.quiet)
  {
    fprintf(stderr, "done with '%s'. took %g sec. found %llu noise points.\n", input_name.c_str(),
            clock_seconds() - start, static_cast<unsigned long long>(noise_points));
  }
  return FileOutcome::DONE;
}

FileOutcome SpecktrimRun::write_output(LASreader* reader, IsolatedCellSearch* search, const RunInput& input, F64 start,
                                       bool same_points, const LASinventory* kept)
{
  // the output header gets a copy: the reader keeps its records, so that the extra-bytes attributes
  // stay readable in the second pass
  LASheader header(reader->header);
  stamp_output_header(&header, "specktrim");
  add_projection_records(&header);
  // Points counted before the output is opened: its header counts and bounds them from the start. A
  // count that the header's version cannot hold leaves the header as it was, which the end then finds.
  if (kept) kept->update_header(&header);

  OutputFile output;
  LASwriter* opened = output.open(write_opener, &header, input.output_name, input.output_existing);
  if (!opened) return FileOutcome::RUN_FAILED;
  // removed points are left out by a writer in front of the opened one
  std::unique_ptr<LASwriter> writer;
  if (settings.mode == NoiseMode::REMOVE)
  {
    LASwriterSkipDeleted* skipping = new LASwriterSkipDeleted();
    skipping->set_inner_writer(opened);
    writer.reset(skipping);
  }
  else
  {
    writer.reset(opened);
  }
  // the header is made from, or checked against, the points written
  writer->count_points_written();

  NoiseOutputSettings output_settings;
  output_settings.mode = settings.mode;
  output_settings.classify_as = settings.classify_as;
  output_settings.very_verbose = settings.very_verbose;
  // the header has to count and bound the points written whenever they may differ from the points the
  // input's header describes: removed noise, what the read options change, and what a damaged header
  // or layer misstates
  const OutputHeaderCount count = output_header_count(*read_opener, *reader, settings.mode == NoiseMode::REMOVE);
  U64 noise_points = 0;
  PointTally second_pass;
  bool written = write_noise_output(reader, writer.get(), search, output_settings, &noise_points, &second_pass);
  if (reader->has_error()) written = false;
  // an input that changed while it was read has said so; nothing else went wrong with the output. A
  // pass that stopped short tallied only some points: then only the files tell (a truncated input)
  const bool read_alike = second_pass_read_alike(*search, second_pass, written && same_points, output.failure_words());
  if (!read_alike) written = false;
  if (settings.very_verbose)
  {
    fprintf(stderr, "took %g sec. %lld points were written.\n", clock_seconds() - start,
            static_cast<long long>(writer->points_written));
  }
  // the header then counts and bounds the points actually written
  if (written) written = finish_output_header(writer.get(), header, count, write_opener->piped_counting_header());
  close_writer(writer.get(), written);
  if (writer->has_error()) written = false;
  writer.reset();
  if (written) written = output.commit();
  if (!written)
  {
    output.abandon();
    if (read_alike)
      print_error("ERROR: could not write the output of %s. %s\n", shown_input_name(input.input_name).c_str(),
                  output.failure_words().c_str());
    return FileOutcome::INPUT_FAILED;
  }
  if (!settings.quiet)
  {
    fprintf(stderr, "done with '%s'. took %g sec. found %llu noise points.\n",
            input.output_name.empty() ? input.input_name.c_str() : input.output_name.c_str(), clock_seconds() - start,
            static_cast<unsigned long long>(noise_points));
  }
  return FileOutcome::DONE;
}

// the checks between parsing and the first input; false ends the run with exit code 1
bool check_settings(const SpecktrimSettings& settings, LASreadOpener* read_opener, LASwriteOpener* write_opener)
{
  if (!check_layer_options(settings.layers, *read_opener)) return false;
  keep_point_file_headers(settings.layers, read_opener);
  if (!read_opener->active())
  {
    print_error("ERROR: no input specified\n");
    print_specktrim_usage();
    return false;
  }
  const char* output = write_opener->get_file_name();
  for (U32 i = 0; output && i < read_opener->get_file_name_number(); i++)
  {
    if (std::strcmp(output, read_opener->get_file_name(i)) == 0)
    {
      print_error("ERROR: input and output file name are identical\n");
      return false;
    }
  }
  return true;
}

}  // namespace

int run_specktrim(int argc, char* argv[], FrontEndStart start_front_end)
{
  if (argc == 1) return start_front_end(argc, argv, nullptr);
  replace_leading_en_dashes(argc, argv);

  // the command line, before any parser blanks a word, describes the layers that -ostx writes
  const std::string description = command_line_description(argc, argv);
  // the words as given, for the children of a run on several cores
  RunCommandLine command_line(argc, argv);

  GeoConverter geo;
  LASreadOpener read_opener;
  read_opener.set_populate_header(false);
  LASwriteOpener write_opener;
  if (!geo.parse(argc, argv) || !read_opener.parse(argc, argv) || !write_opener.parse(argc, argv)) return 1;

  SpecktrimSettings settings;
  const ParseOutcome parsed = parse_specktrim_options(argc, argv, &settings, &read_opener);
  if (!parsed.go_on) return parsed.exit_code;
  if (settings.gui) return start_front_end(argc, argv, &read_opener);
  if (!check_settings(settings, &read_opener, &write_opener)) return 1;
  // decided before the outputs are named: naming forgets an output name given for several inputs
  const bool on_several_cores = settings.cores > 1 && can_run_multi_core(&read_opener, &write_opener, settings.cores);
  // every output is named and checked before any file is opened
  RunRules rules;
  rules.two_pass = true;
  rules.stx_directory = settings.layers.istx_directory;
  rules.reads_layers = settings.layers.reads_layers;
  // layer output writes no point file, but a layer into the STX file of each input
  rules.writes_layers = settings.layers.writes_layers;
  rules.layer_directory = settings.layers.output_directory();
  InputRun run(&read_opener, settings.layers.writes_layers ? nullptr : &write_opener, rules);
  if (!run.prepare()) return 1;
  // said once for the run: the children of a run on several cores leave it to their parent
  if (settings.layers.writes_layers) warn_when_point_output_named(write_opener);
  if (on_several_cores)
  {
    command_line.leave_out(settings.not_for_children);
    return run_multi_core(command_line, &read_opener, settings.cores);
  }

  ProjectionPlan projection;
  projection.coordinate_units_given = geo.has_coordinate_units(true);
  projection.elevation_units_given = geo.has_elevation_units(true);
  projection.projection_given = geo.has_projection(true);
  if (projection.projection_given)
  {
    projection.has_keys = geo.get_geo_keys_from_projection(projection.keys, projection.double_params, true);
  }

  SpecktrimRun specktrim(settings, &read_opener, &write_opener, &geo, projection, run, description);
  return run.run([&specktrim](const RunInput& input) { return specktrim.process_next_file(input); });
}
