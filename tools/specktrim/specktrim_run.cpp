#include "tools/specktrim/specktrim_run.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "pointlib/LASheader.hpp"
#include "pointlib/LASreadOpener.hpp"
#include "pointlib/LASreader.hpp"
#include "pointlib/LASwriteOpener.hpp"
#include "pointlib/LASwriter.hpp"
#include "tools/specktrim/LASwriterSkipDeleted.hpp"
#include "tools/specktrim/isolated_search.hpp"
#include "tools/specktrim/noise_output.hpp"
#include "tools/specktrim/specktrim_options.hpp"
#include "tools/specktrim/tool_run.hpp"

namespace {

// the step size when none is given and no projection says otherwise
const F32 DEFAULT_STEP = 4.0f;
// the unit name printed with the steps while no projection is known
const char* const UNKNOWN_UNITS = "units";

// how one input file ended
enum class FileOutcome
{
  DONE,
  INPUT_FAILED,  // this input has no output; the run goes on and ends with exit code 1
  RUN_FAILED     // the run ends at once with exit code 1
};

// whether two names lead to the same existing file, however they are spelled
bool same_file(const char* first, const char* second)
{
  struct stat a, b;
  if (stat(first, &a) != 0 || stat(second, &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

class SpecktrimRun
{
public:
  SpecktrimRun(const SpecktrimSettings& settings, LASreadOpener* read_opener, LASwriteOpener* write_opener)
      : settings(settings), read_opener(read_opener), write_opener(write_opener)
  {
  }

  FileOutcome process_next_file();

private:
  const SpecktrimSettings& settings;
  LASreadOpener* read_opener;
  LASwriteOpener* write_opener;

  FileOutcome write_output(LASreader* reader, IsolatedCellSearch* search, const std::string& input_name, F64 start);
};

FileOutcome SpecktrimRun::process_next_file()
{
  const F64 start = clock_seconds();
  std::unique_ptr<LASreader> reader(read_opener->open());
  if (!reader)
  {
    fprintf(stderr, "ERROR: could not open lasreader\n");
    print_specktrim_usage();
    return FileOutcome::RUN_FAILED;
  }
  const std::string input_name = read_opener->get_file_name() ? read_opener->get_file_name() : "";

  IsolatedSearchSettings search_settings;
  search_settings.step_xy = settings.step_xy > 0.0f ? settings.step_xy : DEFAULT_STEP;
  search_settings.step_z = settings.step_z > 0.0f ? settings.step_z : DEFAULT_STEP;
  search_settings.memory_budget = settings.memory_budget;
  search_settings.temp_file_prefix = read_opener->get_temp_file_base();
  search_settings.isolated = settings.isolated;
  search_settings.ignore_mask = settings.ignore_mask;
  if (settings.very_verbose)
  {
    fprintf(stderr, "gridding %lld points with step_xy %.8g %s and step_z %.8g %s ...\n",
            static_cast<long long>(reader->point_total), search_settings.step_xy, UNKNOWN_UNITS, search_settings.step_z,
            UNKNOWN_UNITS);
  }

  IsolatedCellSearch search(search_settings);
  bool found = search.grid_points(reader.get());
  if (settings.very_verbose)
  {
    if (search.get_ignored_count())
    {
      fprintf(stderr, "ignored %lld points (that will also survive).\n", static_cast<long long>(search.get_ignored_count()));
    }
    fprintf(stderr, "took %g sec. created %llu grid layers. finding isolated cells ...\n", clock_seconds() - start,
            static_cast<unsigned long long>(search.get_slice_span()));
  }
  if (found) found = search.find_isolated_cells();
  if (!found)
  {
    fprintf(stderr, "ERROR: could not find the isolated cells of '%s'. no output written\n", input_name.c_str());
    write_opener->set_file_name(nullptr);
    return FileOutcome::INPUT_FAILED;
  }
  if (settings.very_verbose)
  {
    fprintf(stderr, "took %g sec. found %u isolated cells. now outputting ...\n", clock_seconds() - start,
            search.get_marked_count());
  }

  if (!read_opener->reopen(reader.get(), settings.remain_buffered))
  {
    fprintf(stderr, "ERROR: could not re-open lasreader\n");
    print_specktrim_usage();
    return FileOutcome::RUN_FAILED;
  }
  const FileOutcome outcome = write_output(reader.get(), &search, input_name, start);
  reader->close();
  write_opener->set_file_name(nullptr);
  return outcome;
}

FileOutcome SpecktrimRun::write_output(LASreader* reader, IsolatedCellSearch* search, const std::string& input_name,
                                       F64 start)
{
  // the output header takes the reader's records over; the reader keeps its plain fields, so that its
  // scale factors and offsets stay as read
  LASheader header;
  header.take_over(reader->header);
  set_header_text(header.system_identifier, SUITE_SYSTEM_IDENTIFIER);
  char software[32];
  snprintf(software, sizeof(software), "specktrim (%d)", TOOL_VERSION);
  set_header_text(header.generating_software, software);

  if (!write_opener->active()) write_opener->make_file_name(input_name.c_str(), -1);
  const std::string output_name = write_opener->get_file_name() ? write_opener->get_file_name() : "";
  if (!output_name.empty() && same_file(output_name.c_str(), input_name.c_str()))
  {
    fprintf(stderr, "ERROR: output file '%s' is the input file '%s'. no output written\n", output_name.c_str(),
            input_name.c_str());
    return FileOutcome::INPUT_FAILED;
  }

  LASwriter* opened = write_opener->open(&header);
  if (!opened)
  {
    fprintf(stderr, "ERROR: could not open laswriter\n");
    return FileOutcome::RUN_FAILED;
  }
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

  NoiseOutputSettings output_settings;
  output_settings.mode = settings.mode;
  output_settings.classify_as = settings.classify_as;
  output_settings.very_verbose = settings.very_verbose;
  output_settings.keep_inventory = settings.mode == NoiseMode::REMOVE || read_opener->is_buffered();
  U32 noise_points = 0;
  bool written = write_noise_output(reader, writer.get(), search, output_settings, &noise_points);
  if (settings.very_verbose)
  {
    fprintf(stderr, "took %g sec. %lld points were written.\n", clock_seconds() - start,
            static_cast<long long>(writer->points_written));
  }
  // the header then counts and bounds the points actually written
  if (written && output_settings.keep_inventory) written = writer->update_header(&header, true, false);
  if (writer->close(true) == 0) written = false;
  writer.reset();
  if (!written)
  {
    if (!output_name.empty()) unlink(output_name.c_str());
    fprintf(stderr, "ERROR: could not write the output of '%s'. no output written\n", input_name.c_str());
    return FileOutcome::INPUT_FAILED;
  }
  if (!settings.quiet)
  {
    fprintf(stderr, "done with '%s'. took %g sec. found %u noise points.\n",
            output_name.empty() ? input_name.c_str() : output_name.c_str(), clock_seconds() - start, noise_points);
  }
  return FileOutcome::DONE;
}

// the checks between parsing and the first input; false ends the run with exit code 1
bool check_settings(const SpecktrimSettings& settings, LASreadOpener* read_opener, LASwriteOpener* write_opener)
{
  if (settings.gui)
  {
    fprintf(stderr, "ERROR: the graphical front-end is not supported yet: cannot use '-gui'\n");
    return false;
  }
  if (settings.cores > 1)
  {
    const U32 files = read_opener->get_file_name_number();
    if (read_opener->is_merged())
    {
      fprintf(stderr, "WARNING: input files merged on-the-fly. ignoring '-cores %d' ...\n", settings.cores);
    }
    else if (files > 1)
    {
      fprintf(stderr, "ERROR: running on several cores is not supported yet: cannot use '-cores %d'\n", settings.cores);
      return false;
    }
    else
    {
      fprintf(stderr, "WARNING: only %u input files. ignoring '-cores %d' ...\n", files, settings.cores);
    }
  }
  if (!read_opener->active())
  {
    fprintf(stderr, "ERROR: no input specified\n");
    print_specktrim_usage();
    return false;
  }
  const char* output = write_opener->get_file_name();
  for (U32 i = 0; output && i < read_opener->get_file_name_number(); i++)
  {
    if (std::strcmp(output, read_opener->get_file_name(i)) == 0)
    {
      fprintf(stderr, "ERROR: input and output file name are identical\n");
      print_specktrim_usage();
      return false;
    }
  }
  return true;
}

}  // namespace

int run_specktrim(int argc, char* argv[])
{
  if (argc == 1)
  {
    fprintf(stderr, "ERROR: the graphical front-end is not supported yet: give the options and inputs on the command line\n");
    print_specktrim_usage();
    return 1;
  }
  // a leading en dash (as some editors type it) stands for '-'
  for (int i = 1; i < argc; i++)
  {
    if (static_cast<unsigned char>(argv[i][0]) == 0x96) argv[i][0] = '-';
  }

  LASreadOpener read_opener;
  read_opener.set_populate_header(false);
  LASwriteOpener write_opener;
  if (!read_opener.parse(argc, argv) || !write_opener.parse(argc, argv)) return 1;

  SpecktrimSettings settings;
  const ParseOutcome parsed = parse_specktrim_options(argc, argv, &settings, &read_opener);
  if (!parsed.go_on) return parsed.exit_code;
  if (!check_settings(settings, &read_opener, &write_opener)) return 1;

  SpecktrimRun run(settings, &read_opener, &write_opener);
  int exit_code = 0;
  while (read_opener.active())
  {
    const FileOutcome outcome = run.process_next_file();
    if (outcome == FileOutcome::RUN_FAILED) return 1;
    if (outcome == FileOutcome::INPUT_FAILED) exit_code = 1;
  }
  return exit_code;
}
