#include "tools/echocheck/echocheck_run.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "geo/GeoConverter.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASreadOpener.hpp"
#include "pointlib/LASreader.hpp"
#include "pointlib/LASwriteOpener.hpp"
#include "pointlib/LASwriter.hpp"
#include "tools/echocheck/echocheck_options.hpp"
#include "tools/echocheck/pulse_buffer.hpp"
#include "tools/echocheck/return_distance_store.hpp"
#include "tools/echocheck/return_numbering.hpp"
#include "tools/echocheck/return_statistics.hpp"
#include "tools/specktrim/tool_run.hpp"

namespace {

// The GeoTIFF keys of a projection given on the command line, built once for every output header.
struct ProjectionPlan
{
  bool has_keys = false;
  std::vector<LASvlr_key_entry> keys;
  std::vector<F64> double_params;
};

// how one input file ended
enum class FileOutcome
{
  DONE,
  INPUT_FAILED,  // this input has no (complete) output; the run goes on and ends with exit code 1
  RUN_FAILED     // the run ends at once with exit code 1
};

// whether two names lead to the same existing file, however they are spelled
bool same_file(const char* first, const char* second)
{
  struct stat a, b;
  if (stat(first, &a) != 0 || stat(second, &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// An opened input: its reader, its name and when its processing began.
struct Input
{
  std::unique_ptr<LASreader> reader;
  std::string name;
  F64 start = 0.0;
};

// The output of one input: the header it was opened with, its writer and its name.
struct Output
{
  LASheader header;
  std::unique_ptr<LASwriter> writer;
  std::string name;
  bool keep_inventory = false;

  PointOutput points() const
  {
    PointOutput output;
    output.writer = writer.get();
    output.keep_inventory = keep_inventory;
    return output;
  }
};

class EchocheckRun
{
public:
  EchocheckRun(const EchocheckSettings& settings, LASreadOpener* read_opener, LASwriteOpener* write_opener,
               const ProjectionPlan& projection)
      : settings(settings), mode(choose_mode(settings)), read_opener(read_opener), write_opener(write_opener),
        projection(projection)
  {
    // the check mode writes only when asked to; the others always write, except the statistics
    output_requested = mode == EchocheckMode::STORE || mode == EchocheckMode::REPAIR ||
                       (mode == EchocheckMode::CHECK && (write_opener->active() || write_opener->get_directory() ||
                                                         write_opener->get_appendix()));
  }

  // warnings about options that do not act as a user might expect
  void warn_about_settings() const;
  FileOutcome process_next_file();

private:
  const EchocheckSettings& settings;
  const EchocheckMode mode;
  LASreadOpener* read_opener;
  LASwriteOpener* write_opener;
  const ProjectionPlan& projection;
  bool output_requested = false;
  bool warned_about_class = false;

  FileOutcome open_input(Input* input);
  bool is_input_of_run(const std::string& name, std::string* input_name) const;
  FileOutcome open_output(const Input& input, Output* output);
  void add_projection_records(LASheader* header) const;
  FileOutcome end_grouping(Input* input, const GroupingResult& grouping, Output* output);
  FileOutcome close_output(const Input& input, Output* output, bool complete);

  FileOutcome run_check(Input* input);
  FileOutcome run_repair(Input* input);
  FileOutcome run_store(Input* input);
  FileOutcome run_statistics(Input* input);
};

void EchocheckRun::warn_about_settings() const
{
  if (settings.ignored_classes)
  {
    fprintf(stderr, "WARNING: '-ignore_class' only selects the classes of layer values. it has no effect here\n");
  }
  if (mode == EchocheckMode::CHECK && write_opener->get_file_name() && read_opener->get_file_name_number() > 1)
  {
    fprintf(stderr, "WARNING: %u inputs but one output name '%s'. later inputs get output names of their own\n",
            read_opener->get_file_name_number(), write_opener->get_file_name());
  }
}

FileOutcome EchocheckRun::process_next_file()
{
  Input input;
  FileOutcome outcome = open_input(&input);
  if (outcome == FileOutcome::DONE)
  {
    switch (mode)
    {
    case EchocheckMode::STORE: outcome = run_store(&input); break;
    case EchocheckMode::CHECK: outcome = run_check(&input); break;
    case EchocheckMode::REPAIR: outcome = run_repair(&input); break;
    case EchocheckMode::HISTOGRAM: outcome = run_statistics(&input); break;
    }
  }
  if (input.reader) input.reader->close();
  // the next input derives its own output name
  write_opener->set_file_name(nullptr);
  return outcome;
}

FileOutcome EchocheckRun::open_input(Input* input)
{
  input->start = clock_seconds();
  input->reader.reset(read_opener->open());
  if (!input->reader)
  {
    fprintf(stderr, "ERROR: could not open lasreader\n");
    return FileOutcome::RUN_FAILED;
  }
  input->name = read_opener->get_file_name() ? read_opener->get_file_name() : "";
  if (input->reader->point.has_gps_time) return FileOutcome::DONE;
  if (mode == EchocheckMode::STORE)
  {
    fprintf(stderr, "ERROR: points do not have GPS time stamps. skipping '%s' ...\n", input->name.c_str());
    return FileOutcome::INPUT_FAILED;
  }
  fprintf(stderr, "ERROR: points do not have GPS time stamps\n");
  return FileOutcome::RUN_FAILED;
}

// whether a name leads to one of the files the run reads
bool EchocheckRun::is_input_of_run(const std::string& name, std::string* input_name) const
{
  for (U32 i = 0; i < read_opener->get_file_name_number(); i++)
  {
    if (same_file(name.c_str(), read_opener->get_file_name(i)))
    {
      *input_name = read_opener->get_file_name(i);
      return true;
    }
  }
  for (U32 i = 0; i < read_opener->get_neighbor_file_name_number(); i++)
  {
    if (same_file(name.c_str(), read_opener->get_neighbor_file_name(i)))
    {
      *input_name = read_opener->get_neighbor_file_name(i);
      return true;
    }
  }
  return false;
}

// The projection of the command line replaces the georeference of the input: its key directory, its
// double parameters (or none) and no ASCII parameters of the input, which described the old one.
void EchocheckRun::add_projection_records(LASheader* header) const
{
  if (!projection.has_keys) return;
  header->set_geo_keys(static_cast<I32>(projection.keys.size()), projection.keys.data());
  if (projection.double_params.empty())
  {
    header->del_geo_double_params();
  }
  else
  {
    header->set_geo_double_params(static_cast<I32>(projection.double_params.size()), projection.double_params.data());
  }
  header->del_geo_ascii_params();
}

// Opens the point output of an input with the header the mode prepared. A writer that cannot be
// opened ends the run, except in the check mode, which then goes on without an output.
FileOutcome EchocheckRun::open_output(const Input& input, Output* output)
{
  LASheader& header = output->header;
  set_header_text(header.system_identifier, SUITE_SYSTEM_IDENTIFIER);
  char software[32];
  snprintf(software, sizeof(software), "echocheck (%d)", TOOL_VERSION);
  set_header_text(header.generating_software, software);
  add_projection_records(&header);

  if (!write_opener->active()) write_opener->make_file_name(input.name.c_str(), -1);
  output->name = write_opener->get_file_name() ? write_opener->get_file_name() : "";
  std::string input_name;
  if (!output->name.empty() && is_input_of_run(output->name, &input_name))
  {
    fprintf(stderr, "ERROR: output file '%s' is the input file '%s'. no output written\n", output->name.c_str(),
            input_name.c_str());
    return FileOutcome::INPUT_FAILED;
  }
  // the header has to count and bound the points written whenever they may differ from what the
  // input's header describes: a header the reader did not fill, points a filter drops or a
  // transform moves, neighbours read in
  output->keep_inventory = !read_opener->is_header_populated() || read_opener->get_filter() != nullptr ||
                           read_opener->get_transform() != nullptr || read_opener->is_buffered();
  output->writer.reset(write_opener->open(&header));
  if (!output->writer)
  {
    fprintf(stderr, "ERROR: could not open laswriter\n");
    output->name.clear();
    return mode == EchocheckMode::CHECK ? FileOutcome::INPUT_FAILED : FileOutcome::RUN_FAILED;
  }
  return FileOutcome::DONE;
}

// Turns the end of the grouping into the outcome of the input and finishes the output.
FileOutcome EchocheckRun::end_grouping(Input* input, const GroupingResult& grouping, Output* output)
{
  FileOutcome outcome = FileOutcome::DONE;
  switch (grouping.end)
  {
  case GroupingEnd::DONE:
    // a reader that stopped short of its points must not pass for a complete input
    if (input->reader->has_error())
    {
      fprintf(stderr, "ERROR: reading '%s' failed. no output written\n", input->name.c_str());
      outcome = FileOutcome::INPUT_FAILED;
    }
    break;
  case GroupingEnd::OUT_OF_ORDER:
    if (mode == EchocheckMode::STORE)
    {
      fprintf(stderr, "ERROR: file '%s' not ordered with increasing GPS time stamps at p_count %lld\n",
              input->name.c_str(), static_cast<long long>(grouping.point_count));
    }
    else
    {
      fprintf(stderr, "ERROR: at point count %lld no longer ordered with increasing GPS time stamps\n",
              static_cast<long long>(grouping.point_count));
    }
    outcome = FileOutcome::RUN_FAILED;
    break;
  case GroupingEnd::TOO_MANY:
    report_too_many_points(grouping);
    outcome = FileOutcome::INPUT_FAILED;
    break;
  case GroupingEnd::REFUSED:
    // only the statistics refuse points; the writing modes refuse when a point cannot be written
    if (mode == EchocheckMode::HISTOGRAM) return FileOutcome::RUN_FAILED;
    fprintf(stderr, "ERROR: could not write the output of '%s'\n", input->name.c_str());
    outcome = FileOutcome::INPUT_FAILED;
    break;
  }
  const FileOutcome closed = close_output(*input, output, outcome == FileOutcome::DONE);
  return outcome == FileOutcome::DONE ? closed : outcome;
}

// Closes the writer, after making its header describe the points written when needed; an output
// that is not complete is removed.
FileOutcome EchocheckRun::close_output(const Input& input, Output* output, bool complete)
{
  if (!output->writer) return FileOutcome::DONE;
  bool written = complete;
  if (written && output->keep_inventory) written = output->writer->update_header(&output->header, true, false);
  if (output->writer->close(true) == 0) written = false;
  output->writer.reset();
  if (written) return FileOutcome::DONE;
  if (!output->name.empty()) unlink(output->name.c_str());
  if (complete) fprintf(stderr, "ERROR: could not write the output of '%s'. no output written\n", input.name.c_str());
  return FileOutcome::INPUT_FAILED;
}

FileOutcome EchocheckRun::run_check(Input* input)
{
  LASreader* reader = input->reader.get();
  Output output;
  output.header = reader->header;
  // an output that cannot be opened leaves the check without output, and the run with exit code 1
  FileOutcome opened = FileOutcome::DONE;
  if (output_requested)
  {
    opened = open_output(*input, &output);
    if (opened == FileOutcome::RUN_FAILED) return opened;
  }
  ReturnMark mark;
  mark.kind = settings.flag_synthetic ? MarkKind::SYNTHETIC
              : settings.flag_withheld ? MarkKind::WITHHELD
                                       : MarkKind::CLASSIFY;
  mark.mark_class = settings.mark_class;
  if (output.writer && mark.kind == MarkKind::CLASSIFY && mark.mark_class > 31 && !reader->point.extended_layout &&
      !warned_about_class)
  {
    fprintf(stderr, "WARNING: point type %d cannot store class %d. marked points keep their class\n",
            static_cast<int>(reader->header.point_data_format), mark.mark_class);
    warned_about_class = true;
  }
  ReturnCheckMode check(reader->point, mark, output.points());
  PulseBuffer buffer(reader->point.record_size);
  const GroupingResult grouping = group_pulses(reader, &buffer, &check);
  const FileOutcome outcome = end_grouping(input, grouping, &output);
  if (outcome == FileOutcome::RUN_FAILED) return outcome;
  report_check(check.counts, clock_seconds() - input->start);
  return outcome == FileOutcome::DONE ? opened : outcome;
}

FileOutcome EchocheckRun::run_repair(Input* input)
{
  LASreader* reader = input->reader.get();
  Output output;
  output.header = reader->header;
  const FileOutcome opened = open_output(*input, &output);
  if (opened != FileOutcome::DONE) return opened;
  ReturnRepairMode repair(reader->point, output.points());
  PulseBuffer buffer(reader->point.record_size);
  const GroupingResult grouping = group_pulses(reader, &buffer, &repair);
  const FileOutcome outcome = end_grouping(input, grouping, &output);
  if (outcome == FileOutcome::DONE && settings.verbose)
  {
    fprintf(stderr, "repaired returns of %u multi and %u single return pulses. took %g secs\n", repair.multi,
            repair.single, clock_seconds() - input->start);
  }
  return outcome;
}

FileOutcome EchocheckRun::run_store(Input* input)
{
  LASreader* reader = input->reader.get();
  Output output;
  output.header = reader->header;
  if (!add_return_distance_attribute(&output.header, reader->point.extra_byte_count, input->name.c_str()))
  {
    return FileOutcome::INPUT_FAILED;
  }
  const FileOutcome opened = open_output(*input, &output);
  if (opened != FileOutcome::DONE) return opened;
  ReturnDistanceStore store(reader->point, reader->header, output.points());
  if (!store.init(&output.header))
  {
    close_output(*input, &output, false);
    return FileOutcome::INPUT_FAILED;
  }
  PulseBuffer buffer(reader->point.record_size);
  const GroupingResult grouping = group_pulses(reader, &buffer, &store);
  const FileOutcome outcome = end_grouping(input, grouping, &output);
  if (outcome != FileOutcome::DONE) return outcome;
  // a distance that did not fit is reported even without -v
  if (store.clamped)
  {
    fprintf(stderr, "computed %u return distances in %u pulses for '%s' (%u clamped to %g). took %g secs\n",
            store.distances, store.pulses, input->name.c_str(), store.clamped, RETURN_DISTANCE_MAX,
            clock_seconds() - input->start);
  }
  else if (settings.verbose)
  {
    fprintf(stderr, "computed %u return distances in %u pulses for '%s'. took %g secs\n", store.distances, store.pulses,
            input->name.c_str(), clock_seconds() - input->start);
  }
  return FileOutcome::DONE;
}

FileOutcome EchocheckRun::run_statistics(Input* input)
{
  LASreader* reader = input->reader.get();
  ReturnStatistics statistics(settings, reader->point, reader->header);
  PulseBuffer buffer(reader->point.record_size);
  const GroupingResult grouping = group_pulses(reader, &buffer, &statistics);
  Output none;
  const FileOutcome outcome = end_grouping(input, grouping, &none);
  if (outcome == FileOutcome::RUN_FAILED) return outcome;
  statistics.report(input->name.c_str(), clock_seconds() - input->start);
  return outcome;
}

// the checks between parsing and the first input; false ends the run with exit code 1
bool check_settings(const EchocheckSettings& settings, LASreadOpener* read_opener)
{
  if (settings.front_end)
  {
    fprintf(stderr, "ERROR: the graphical front-end is not supported yet: cannot use '-gui'\n");
    return false;
  }
  if (settings.cores > 1)
  {
    const U32 files = read_opener->get_file_name_number();
    if (files < 2)
    {
      fprintf(stderr, "WARNING: only %u input files. ignoring '-cores %d' ...\n", files, settings.cores);
    }
    else if (read_opener->is_merged())
    {
      fprintf(stderr, "WARNING: input files merged on-the-fly. ignoring '-cores %d' ...\n", settings.cores);
    }
    else
    {
      fprintf(stderr, "ERROR: running on several cores is not supported yet: cannot use '-cores %d'\n", settings.cores);
      return false;
    }
  }
  if (!read_opener->active())
  {
    fprintf(stderr, "ERROR: no input specified\n");
    print_echocheck_usage();
    return false;
  }
  return true;
}

}  // namespace

int run_echocheck(int argc, char* argv[])
{
  if (argc == 1)
  {
    fprintf(stderr, "ERROR: the graphical front-end is not supported yet: give the options and inputs on the command line\n");
    print_echocheck_usage();
    return 1;
  }
  // a leading en dash (as some editors type it) stands for '-'
  for (int i = 1; i < argc; i++)
  {
    if (static_cast<unsigned char>(argv[i][0]) == 0x96) argv[i][0] = '-';
  }

  GeoConverter geo;
  LASreadOpener read_opener;
  LASwriteOpener write_opener;
  if (!geo.parse(argc, argv) || !read_opener.parse(argc, argv) || !write_opener.parse(argc, argv)) return 1;

  EchocheckSettings settings;
  const EchocheckParseOutcome parsed = parse_echocheck_options(argc, argv, &settings);
  if (!parsed.go_on) return parsed.exit_code;
  if (!check_settings(settings, &read_opener)) return 1;

  ProjectionPlan projection;
  if (geo.has_projection(true))
  {
    projection.has_keys = geo.get_geo_keys_from_projection(projection.keys, projection.double_params, true);
  }

  EchocheckRun run(settings, &read_opener, &write_opener, projection);
  run.warn_about_settings();
  int exit_code = 0;
  while (read_opener.active())
  {
    const FileOutcome outcome = run.process_next_file();
    if (outcome == FileOutcome::RUN_FAILED) return 1;
    if (outcome == FileOutcome::INPUT_FAILED) exit_code = 1;
  }
  return exit_code;
}
