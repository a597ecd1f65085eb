#include "io/openers/LASreadOpener.hpp"

#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>

#include "filter/LASfilter.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/number_argument.hpp"
#include "pointlib/real_text.hpp"
#include "transform/LAStransform.hpp"

namespace {

// The point fields that the filter and the transform's own filter read (decompress-selective bits).
U32 fields_filters_read(const LASfilter* filter, const LAStransform* transform)
{
  U32 mask = filter ? filter->get_decompress_selective() : 0;
  if (transform && transform->get_filter()) mask |= transform->get_filter()->get_decompress_selective();
  return mask;
}

// the options that name input or neighbour files, or how the list of names is read
bool names_input_files(const char* word)
{
  static const char* const words[] = {"-i", "-lof", "-neighbors", "-neighbors_lof", "-stdin", "-unique"};
  for (const char* candidate : words)
  {
    if (strcmp(word, candidate) == 0) return true;
  }
  return false;
}

bool has_wildcard(const char* name) { return strpbrk(name, "*?[") != nullptr; }

bool contains_las_or_pcz(const char* name)
{
  return strstr(name, ".las") || strstr(name, ".pcz") || strstr(name, ".LAS") || strstr(name, ".PCZ");
}

// Splits a list file into names: every line loses its trailing blanks, tabs, carriage returns and
// line feeds; lines left empty are skipped. False after one line that says why the file cannot be
// opened (missing, not readable, a folder): "ERROR: <failure> '<list>': <cause>", `failure` being the
// words of the option that names the list.
bool read_list_file(const char* list_name, std::vector<std::string>& lines, const char* failure)
{
  struct stat status;
  const int cause = stat(list_name, &status) != 0 ? errno : (S_ISDIR(status.st_mode) ? EISDIR : 0);
  std::ifstream list(list_name, std::ios::binary);
  if (cause != 0 || !list)
  {
    print_error("ERROR: %s '%s': %s\n", failure, list_name, std::strerror(cause ? cause : errno));
    return false;
  }
  std::string line;
  while (std::getline(list, line))
  {
    const size_t end = line.find_last_not_of(" \t\r\n");
    if (end == std::string::npos) continue;
    line.erase(end + 1);
    lines.push_back(line);
  }
  return true;
}

}  // namespace

// One row of the option table: the option word (and a second spelling), how many arguments it must
// have and how many of them (from the first on) are numbers, the line printed (with the option for
// "%s") when fewer follow, and what it does. `apply` gets the arguments after the option and how many
// there are; it returns how many it took (at least `needs`), or -1 after printing an error line of its own.
struct LASreadOpener::ReadOption
{
  const char* word;
  const char* alias;  // a second spelling, or null
  int needs;
  int numbers;  // the first arguments that must be numbers
  const char* missing;
  int (*apply)(LASreadOpener& opener, char** args, int available);
};

namespace {

// Takes the names after "-i" or "-neighbors": the first always, then every argument up to the next
// one that begins with '-'. Arguments blanked by an earlier parser are passed over.
template <class AddName>
int take_names(char** args, int available, AddName add_name)
{
  int taken = 0;
  do
  {
    if (args[taken][0]) add_name(args[taken]);
    taken++;
  } while (taken < available && args[taken][0] != '-');
  return taken;
}

// An argument that is a number, in single precision; an argument that is an integer.
F32 single_number(const char* text) { return static_cast<F32>(number_value(text)); }
I32 integer_number(const char* text) { return static_cast<I32>(integer_value(text)); }

// Whether the `count` scale factors after a rescale option (`args[-1]`, as typed) are positive finite
// numbers or 0, which leaves its axis as it is; else false after "ERROR: '<option>' needs a positive
// scale factor, not '<word>'": a scale factor below 0, or an infinity, would be written into the
// header and quantize nothing.
bool positive_scale_factors(char** args, int count)
{
  for (int k = 0; k < count; k++)
  {
    const F64 scale = number_value(args[k]);
    if (scale == 0.0 || (scale > 0.0 && std::isfinite(scale))) continue;
    print_error("ERROR: '%s' needs a positive scale factor, not '%s'\n", args[-1], args[k]);
    return false;
  }
  return true;
}

// Reads the optional numbers of "-iadd_extra" (scale, offset, pre-scale, pre-offset, no-data value):
// each is taken only when all before it were taken and it counts. A word counts when it is a number,
// a scale only when it is not zero either. A scale or offset that is taken must be finite; -1 after
// the error line for one that is not, and for a word that looks like a number but is none
// (optional_number).
int take_attribute_numbers(const char* word, char** args, int available, F64 (&values)[5])
{
  int taken = 0;
  for (int k = 0; k < 5 && taken < available; k++)
  {
    const char* text = args[taken];
    F64 value = 0.0;
    const bool is_scale = (k == 0 || k == 2);
    const OptionalNumber number = optional_number(word, text, &value);
    if (number == OptionalNumber::REFUSED) return -1;
    if (number == OptionalNumber::OTHER_WORD || (is_scale && value == 0.0)) break;
    if (k < 4 && !number_argument(word, text, true)) return -1;
    values[k] = value;
    taken++;
  }
  return taken;
}

}  // namespace

const LASreadOpener::ReadOption LASreadOpener::options[] = {
  {"-i", nullptr, 1, 0, "ERROR: '%s' needs at least 1 argument: file_name or wild_card\n",
   [](LASreadOpener& o, char** a, int n) {
     return take_names(a, n, [&o](const char* name) { o.add_file_name(name, o.unique); });
   }},
  {"-unique", nullptr, 0, 0, nullptr, [](LASreadOpener& o, char**, int) { o.unique = true; return 0; }},
  {"-inside_tile", nullptr, 3, 3, "ERROR: '%s' needs 3 arguments: ll_x, ll_y, size\n",
   [](LASreadOpener& o, char** a, int) {
     o.set_inside_tile(single_number(a[0]), single_number(a[1]), single_number(a[2]));
     return 3;
   }},
  {"-inside_circle", nullptr, 3, 3, "ERROR: '%s' needs 3 arguments: center_x, center_y, radius\n",
   [](LASreadOpener& o, char** a, int) {
     o.set_inside_circle(number_value(a[0]), number_value(a[1]), number_value(a[2]));
     return 3;
   }},
  {"-inside", "-inside_rectangle", 4, 4, "ERROR: '%s' needs 4 arguments: min_x, min_y, max_x, max_y\n",
   [](LASreadOpener& o, char** a, int) {
     o.set_inside_rectangle(number_value(a[0]), number_value(a[1]), number_value(a[2]), number_value(a[3]));
     return 4;
   }},
  {"-comma_not_point", nullptr, 0, 0, nullptr,
   [](LASreadOpener& o, char**, int) { o.side.comma_not_point = true; return 0; }},
  {"-stdin", nullptr, 0, 0, nullptr, [](LASreadOpener& o, char**, int) { o.use_stdin = true; return 0; }},
  {"-lof", nullptr, 1, 0, "ERROR: '%s' needs 1 argument: list_of_files\n",
   [](LASreadOpener& o, char** a, int) {
     return o.add_list_of_files(a[0], o.unique) ? 1 : -1;
   }},
  {"-rescale", nullptr, 3, 3, "ERROR: '%s' needs 3 arguments: rescale_x rescale_y rescale_z\n",
   [](LASreadOpener& o, char** a, int) {
     if (!positive_scale_factors(a, 3)) return -1;
     const F64 scale[3] = {number_value(a[0]), number_value(a[1]), number_value(a[2])};
     o.set_scale_factor(scale);
     return 3;
   }},
  {"-rescale_xy", nullptr, 2, 2, "ERROR: '%s' needs 2 argument: rescale_x rescale_y\n",
   [](LASreadOpener& o, char** a, int) {
     if (!positive_scale_factors(a, 2)) return -1;
     const F64 scale[3] = {number_value(a[0]), number_value(a[1]), 0.0};
     o.set_scale_factor(scale);
     return 2;
   }},
  {"-rescale_z", nullptr, 1, 1, "ERROR: '%s' needs 1 argument: scale\n",
   [](LASreadOpener& o, char** a, int) {
     if (!positive_scale_factors(a, 1)) return -1;
     const F64 scale[3] = {0.0, 0.0, number_value(a[0])};
     o.set_scale_factor(scale);
     return 1;
   }},
  {"-reoffset", nullptr, 3, 3, "ERROR: '%s' needs 3 arguments: reoffset_x, reoffset_y, reoffset_z\n",
   [](LASreadOpener& o, char** a, int) {
     const F64 offset[3] = {number_value(a[0]), number_value(a[1]), number_value(a[2])};
     o.set_offset(offset);
     return 3;
   }},
  {"-auto_reoffset", nullptr, 0, 0, nullptr, [](LASreadOpener& o, char**, int) { o.auto_reoffset = true; return 0; }},
  {"-files_are_flightlines", "-faf", 0, 0, nullptr,
   [](LASreadOpener& o, char**, int) { o.files_are_flightlines = true; return 0; }},
  {"-apply_file_source_ID", nullptr, 0, 0, nullptr,
   [](LASreadOpener& o, char**, int) { o.apply_file_source_ID = true; return 0; }},
  {"-itranslate_intensity", nullptr, 1, 1, "ERROR: '%s' needs 1 argument: offset\n",
   [](LASreadOpener& o, char** a, int) { o.side.translate_intensity = single_number(a[0]); return 1; }},
  {"-iscale_intensity", nullptr, 1, 1, "ERROR: '%s' needs 1 argument: scale\n",
   [](LASreadOpener& o, char** a, int) { o.side.scale_intensity = single_number(a[0]); return 1; }},
  {"-itranslate_scan_angle", nullptr, 1, 1, "ERROR: '%s' needs 1 argument: offset\n",
   [](LASreadOpener& o, char** a, int) { o.side.translate_scan_angle = single_number(a[0]); return 1; }},
  {"-iscale_scan_angle", nullptr, 1, 1, "ERROR: '%s' needs 1 argument: scale\n",
   [](LASreadOpener& o, char** a, int) { o.side.scale_scan_angle = single_number(a[0]); return 1; }},
  {"-iadd_extra", "-iadd_attribute", 3, 1, "ERROR: '%s' needs 3 arguments: data_type name description\n",
   [](LASreadOpener& o, char** a, int n) {
     F64 values[5] = {1.0, 0.0, 1.0, 0.0, 2e307};
     // the option word as typed stands just before its arguments
     const int taken = take_attribute_numbers(a[-1], a + 3, n - 3, values);
     if (taken < 0) return -1;
     o.add_attribute(integer_number(a[0]), a[1], a[2], values[0], values[1], values[2], values[3], values[4]);
     return 3 + taken;
   }},
  {"-iparse", nullptr, 1, 0, "ERROR: '%s' needs 1 argument: string\n",
   [](LASreadOpener& o, char** a, int) { o.set_parse_string(a[0]); return 1; }},
  {"-iskip", nullptr, 1, 1, "ERROR: '%s' needs 1 argument: number_of_lines\n",
   [](LASreadOpener& o, char** a, int) { o.side.skip_lines = integer_number(a[0]); return 1; }},
  {"-merged", nullptr, 0, 0, nullptr, [](LASreadOpener& o, char**, int) { o.merged = true; return 0; }},
  {"-buffered", nullptr, 1, 1, "ERROR: '%s' needs 1 argument: size\n",
   [](LASreadOpener& o, char** a, int) { o.buffer_size = single_number(a[0]); return 1; }},
  {"-temp_files", nullptr, 1, 0, "ERROR: '%s' needs 1 argument: base name\n",
   [](LASreadOpener& o, char** a, int) { o.temp_name_prefix = std::string(a[0]); return 1; }},
  {"-neighbors", nullptr, 1, 0, "ERROR: '%s' needs at least 1 argument: file_name or wild_card\n",
   [](LASreadOpener& o, char** a, int n) {
     return take_names(a, n, [&o](const char* name) { o.add_neighbor_file_name(name, false); });
   }},
  {"-neighbors_lof", nullptr, 1, 0, "ERROR: '%s' needs at least 1 argument: file_name\n",
   [](LASreadOpener& o, char** a, int) { return o.add_neighbor_list_of_files(a[0], false) ? 1 : -1; }},
  {"-pipe_on", nullptr, 0, 0, nullptr, [](LASreadOpener& o, char**, int) { o.pipe_on = true; return 0; }},
  {"-populate", nullptr, 0, 0, nullptr, [](LASreadOpener& o, char**, int) { o.side.populate_header = true; return 0; }},
  {"-do_not_populate", nullptr, 0, 0, nullptr,
   [](LASreadOpener& o, char**, int) { o.side.populate_header = false; return 0; }},
  {"-io_ibuffer", nullptr, 1, 1, "ERROR: '%s' needs 1 argument: size\n",
   [](LASreadOpener& o, char** a, int) { o.io_ibuffer_size = integer_number(a[0]); return 1; }},
  {"-ipts", nullptr, 0, 0, nullptr, [](LASreadOpener& o, char**, int) { o.itxt = o.side.ipts = true; return 0; }},
  {"-iptx", nullptr, 0, 0, nullptr, [](LASreadOpener& o, char**, int) { o.itxt = o.side.iptx = true; return 0; }},
  {"-itxt", nullptr, 0, 0, nullptr, [](LASreadOpener& o, char**, int) { o.itxt = true; return 0; }},
};

LASreadOpener::LASreadOpener() = default;

LASreadOpener::~LASreadOpener() = default;

bool LASreadOpener::parse(int argc, char* argv[])
{
  parsing = true;
  unmatched_patterns.clear();
  const bool words_parsed = parse_words(argc, argv);
  parsing = false;
  if (!words_parsed) return false;
  // a pattern that matched no file is a WARNING beside inputs that were found; where no input is
  // left, it is the one ERROR line that says why, rather than "no input specified" after a name
  const bool no_input = input_names.empty() && !use_stdin;
  bool refused = false;
  for (const auto& [pattern, names_input] : unmatched_patterns)
  {
    if (no_input && names_input)
    {
      print_error("ERROR: no file matches '%s'\n", pattern.c_str());
      refused = true;
    }
    else
      fprintf(stderr, "WARNING: no file matches '%s'\n", pattern.c_str());
  }
  unmatched_patterns.clear();
  return !refused;
}

bool LASreadOpener::parse_words(int argc, char* argv[])
{
  for (int i = 1; i < argc; i++)
  {
    const char* word = argv[i];
    if (word[0] == '\0') continue;
    if (strcmp(word, "-h") == 0)
    {
      // "-h" stays for the program, which prints its own usage after these
      LASfilter().usage();
      LAStransform().usage();
      usage();
      return true;
    }
    const ReadOption* option = nullptr;
    for (const ReadOption& candidate : options)
    {
      if (strcmp(word, candidate.word) == 0 || (candidate.alias && strcmp(word, candidate.alias) == 0))
      {
        option = &candidate;
        break;
      }
    }
    if (option == nullptr)
    {
      if (strncmp(word, "-inside", 7) == 0)
      {
        print_error("ERROR: unknown '-inside' option '%s'\n", word);
        return false;
      }
      continue;
    }
    const int available = argc - i - 1;
    if (available < option->needs)
    {
      print_message(option->missing, word);
      return false;
    }
    for (int k = 1; k <= option->numbers; k++)
    {
      if (!number_argument(word, argv[i + k])) return false;
    }
    const int taken = option->apply(*this, argv + i + 1, available);
    if (taken < 0) return false;
    const bool names_inputs = names_input_files(option->word);
    for (int k = 0; k <= taken; k++)
    {
      if (names_inputs && argv[i + k][0] != '\0') input_word_positions.push_back(i + k);
      argv[i + k][0] = '\0';
    }
    i += taken;
  }

  if (!neighbor_names.empty())
  {
    if (input_names.size() > 1)
    {
      print_error("ERROR: neighbors only supported for one buffered input file, not for %d\n",
                  static_cast<int>(input_names.size()));
      return false;
    }
    if (buffer_size == 0.0f)
    {
      print_error("ERROR: neighbors only make sense when used with '-buffered 50' or similar\n");
      return false;
    }
  }

  if (filter)
    filter->clean();
  else
    filter.reset(new LASfilter());
  if (!filter->parse(argc, argv))
  {
    filter.reset();
    return false;
  }
  if (filter->get_criteria_count() == 0) filter.reset();

  if (transform)
    transform->clean();
  else
    transform.reset(new LAStransform());
  if (!transform->parse(argc, argv))
  {
    transform.reset();
    return false;
  }
  if (transform->get_operation_count() == 0)
  {
    transform.reset();
  }
  else if (transform->is_filtered())
  {
    // the filter's criteria now choose which points are transformed; no point is dropped
    transform->setFilter(filter.release());
  }

  // the point source ID of every file is set when the file is opened
  if (files_are_flightlines || apply_file_source_ID)
  {
    if (!transform) transform.reset(new LAStransform());
    transform->setPointSource(0);
  }
  // a mask narrowed before the filters were parsed still decodes what they read
  decompress_selective |= fields_filters_read(filter.get(), transform.get());
  return true;
}

void LASreadOpener::usage() const
{
  static const char* const lines[] = {
      "Supported LAS Inputs",
      "  -i lidar.las",
      "  -i lidar.pcz",
      "  -i lidar1.las lidar2.las lidar3.las -merged",
      "  -i *.las - merged",
      "  -i flight0??.pcz flight1??.pcz",
      "  -i terrasolid.bin",
      "  -i esri.shp",
      "  -i nasa.qi",
      "  -i lidar.txt -iparse xyzti -iskip 2 (on-the-fly from ASCII)",
      "  -i lidar.txt -iparse xyzi -itranslate_intensity 1024",
      "  -i scan.pts (or -ipts for PTS under any name or from -stdin)",
      "  -i scan.ptx (or -iptx for PTX under any name or from -stdin)",
      "  -lof file_list.txt",
      "  -stdin (pipe from stdin)",
      "  -rescale 0.01 0.01 0.001",
      "  -rescale_xy 0.01 0.01",
      "  -rescale_z 0.01",
      "  -reoffset 600000 4000000 0",
      "Fast AOI Queries for LAS/PCZ with spatial indexing LAX files",
      "  -inside min_x min_y max_x max_y",
      "  -inside_tile ll_x ll_y size",
      "  -inside_circle center_x center_y radius",
  };
  for (const char* line : lines) fprintf(stderr, "%s\n", line);
}

std::string LASreadOpener::unparse() const
{
  std::string text;
  if (inside_tile)
  {
    text += "-inside_tile ";
    for (F32 value : *inside_tile) text += shortest_single_text(value) + " ";
  }
  else if (inside_circle)
  {
    text += "-inside_circle ";
    for (F64 value : *inside_circle) text += shortest_double_text(value) + " ";
  }
  else if (inside_rectangle)
  {
    text += "-inside_rectangle ";
    for (F64 value : *inside_rectangle) text += shortest_double_text(value) + " ";
  }
  if (apply_file_source_ID) text += "-apply_file_source_ID ";
  if (scale_factor)
  {
    // the short forms where they say the same; every other combination in full, so that no
    // requested axis is lost
    const std::array<F64, 3>& s = *scale_factor;
    if (s[2] != 0.0 && s[0] == 0.0 && s[1] == 0.0)
      text += "-rescale_z " + shortest_double_text(s[2]) + " ";
    else if (s[2] == 0.0 && s[0] != 0.0 && s[1] != 0.0)
      text += "-rescale_xy " + shortest_double_text(s[0]) + " " + shortest_double_text(s[1]) + " ";
    else
      text += "-rescale " + shortest_double_text(s[0]) + " " + shortest_double_text(s[1]) + " " +
              shortest_double_text(s[2]) + " ";
  }
  if (offset)
  {
    text += "-reoffset ";
    for (F64 value : *offset) text += shortest_double_text(value) + " ";
  }
  else if (auto_reoffset)
  {
    text += "-auto_reoffset ";
  }
  if (side.populate_header) text += "-populate ";
  if (io_ibuffer_size != DEFAULT_IO_IBUFFER_SIZE) text += "-io_ibuffer " + std::to_string(io_ibuffer_size) + " ";
  if (temp_name_prefix) text += "-temp_files \"" + *temp_name_prefix + "\" ";
  return text;
}

U32 LASreadOpener::file_format_of(const char* name)
{
  if (name == nullptr) return FORMAT_NONE;
  return input_format_of_file(name).code;
}

bool LASreadOpener::add_name(std::vector<std::string>& list, const char* name, bool unique, const char* alloc_error)
{
  if (unique && std::find(list.begin(), list.end(), name) != list.end()) return false;
  try
  {
    list.emplace_back(name);
  }
  catch (const std::bad_alloc&)
  {
    print_message(alloc_error, static_cast<int>(list.capacity() ? 2 * list.capacity() : 16));
    return false;
  }
  return true;
}

bool LASreadOpener::add_expanded(std::vector<std::string>& list, const char* name, bool unique, const char* alloc_error)
{
  if (!has_wildcard(name) || access(name, F_OK) == 0) return add_name(list, name, unique, alloc_error);

  // every file the pattern matches, sorted byte by byte; directories are no inputs
  std::vector<std::string> files;
  glob_t matches;
  if (glob(name, GLOB_MARK | GLOB_NOSORT, nullptr, &matches) == 0)
  {
    for (size_t k = 0; k < matches.gl_pathc; k++)
    {
      const std::string match = matches.gl_pathv[k];
      if (!match.empty() && match.back() != '/') files.push_back(match);
    }
  }
  globfree(&matches);
  if (files.empty())
  {
    if (parsing)
      unmatched_patterns.emplace_back(name, &list == &input_names);
    else
      fprintf(stderr, "WARNING: no file matches '%s'\n", name);
    return false;
  }
  std::sort(files.begin(), files.end());
  bool added = false;
  for (const std::string& file : files)
  {
    if (add_name(list, file.c_str(), unique, alloc_error)) added = true;
  }
  return added;
}

bool LASreadOpener::add_file_name(const char* name, bool unique)
{
  if (name == nullptr) return false;
  names_ever_listed = true;
  return add_expanded(input_names, name, unique, "ERROR: alloc for file_names pointer array failed at %d\n");
}

bool LASreadOpener::add_neighbor_file_name(const char* name, bool unique)
{
  if (name == nullptr) return false;
  return add_expanded(neighbor_names, name, unique,
                      "ERROR: alloc for neighbor_file_names pointer array failed at %d\n");
}

bool LASreadOpener::add_list_of_files(const char* list_name, bool unique)
{
  std::vector<std::string> lines;
  if (!read_list_file(list_name, lines, "cannot load list of files")) return false;
  list_names.push_back(list_name);
  for (const std::string& line : lines) add_file_name(line.c_str(), unique);
  return true;
}

bool LASreadOpener::add_neighbor_list_of_files(const char* list_name, bool unique)
{
  std::vector<std::string> lines;
  if (!read_list_file(list_name, lines, "cannot open")) return false;
  list_names.push_back(list_name);
  for (const std::string& line : lines) add_neighbor_file_name(line.c_str(), unique);
  return true;
}

void LASreadOpener::delete_file_name(U32 index)
{
  if (index < input_names.size()) input_names.erase(input_names.begin() + index);
}

bool LASreadOpener::set_file_name_current(U32 index)
{
  if (index >= input_names.size()) return false;
  input_cursor = index;
  file_name = input_names[index];
  return true;
}

const char* LASreadOpener::get_file_name() const
{
  if (file_name) return file_name->c_str();
  if (!input_names.empty()) return input_names[0].c_str();
  return nullptr;
}

const char* LASreadOpener::get_file_name(U32 index) const
{
  return index < input_names.size() ? input_names[index].c_str() : nullptr;
}

const char* LASreadOpener::get_file_name_only() const
{
  const char* name = get_file_name();
  if (name == nullptr || name[0] == '\0') return name;
  const char* slash = strrchr(name + 1, '/');
  return slash ? slash + 1 : name;
}

U32 LASreadOpener::get_file_format(U32 index) const
{
  return index < input_names.size() ? file_format_of(input_names[index].c_str()) : FORMAT_NONE;
}

const char* LASreadOpener::get_neighbor_file_name(U32 index) const
{
  return index < neighbor_names.size() ? neighbor_names[index].c_str() : nullptr;
}

bool LASreadOpener::is_header_populated() const
{
  return side.populate_header || (file_name && contains_las_or_pcz(file_name->c_str()));
}

void LASreadOpener::reset()
{
  input_cursor = 0;
  file_name.reset();
}

void LASreadOpener::set_filter(LASfilter* filter)
{
  this->filter.reset(filter);
  decompress_selective |= fields_filters_read(filter, nullptr);
}

void LASreadOpener::set_transform(LAStransform* transform)
{
  this->transform.reset(transform);
  decompress_selective |= fields_filters_read(nullptr, transform);
}

void LASreadOpener::set_scale_factor(const F64* scale_factor)
{
  if (scale_factor)
    this->scale_factor = std::array<F64, 3>{scale_factor[0], scale_factor[1], scale_factor[2]};
  else
    this->scale_factor.reset();
}

void LASreadOpener::set_offset(const F64* offset)
{
  if (offset)
    this->offset = std::array<F64, 3>{offset[0], offset[1], offset[2]};
  else
    this->offset.reset();
}

void LASreadOpener::set_parse_string(const char* parse_string)
{
  if (parse_string)
    side.parse_string = std::string(parse_string);
  else
    side.parse_string.reset();
}

bool LASreadOpener::set_point_type(U8 point_type)
{
  if (point_type > 10) return false;
  side.point_type = point_type;
  return true;
}

void LASreadOpener::set_decompress_selective(U32 mask)
{
  decompress_selective = mask | fields_filters_read(filter.get(), transform.get());
}

void LASreadOpener::set_inside_tile(F32 ll_x, F32 ll_y, F32 size)
{
  inside_tile = std::array<F32, 3>{ll_x, ll_y, size};
}

void LASreadOpener::set_inside_circle(F64 center_x, F64 center_y, F64 radius)
{
  inside_circle = std::array<F64, 3>{center_x, center_y, radius};
}

void LASreadOpener::set_inside_rectangle(F64 min_x, F64 min_y, F64 max_x, F64 max_y)
{
  inside_rectangle = std::array<F64, 4>{min_x, min_y, max_x, max_y};
}

void LASreadOpener::add_attribute(I32 data_type, const char* name, const char* description, F64 scale, F64 offset,
                                  F64 pre_scale, F64 pre_offset, F64 no_data)
{
  side.attributes.push_back(
      text_attribute(data_type, name, description, scale, offset, pre_scale, pre_offset, no_data));
}
