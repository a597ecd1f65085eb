#include "io/openers/LASwriteOpener.hpp"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "io/LASwaveform13writer.hpp"
#include "io/LASwriterLAS.hpp"
#include "io/fopen_compressed.hpp"
#include "io/formats/input_formats.hpp"
#include "io/formats/output_formats.hpp"
#include "io/formats/scan_export.hpp"
#include "io/shown_file_name.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/error_mark.hpp"
#include "pointlib/number_argument.hpp"
#include "pointlib/run_warnings.hpp"

const char* const VANTRELL_FORMAT_NAMES[11] = {"las", "las", "pcz", "bin", "qi", "wrl",
                                               "txt", "shp", "asc", "bil", "flt"};

namespace {

// the extension the naming rules write for a format code (0 and 1 are both LAS)
const char* const FORMAT_EXTENSIONS[7] = {"las", "las", "pcz", "bin", "qi", "wrl", "txt"};

// the writer class named in the messages of the formats 3 to 6
// Format codes recognised in texts, in the order they are tried: the first pattern found wins.
struct FormatPattern
{
  const char* lower;
  const char* upper;
  U32 format;
};
const FormatPattern NAME_PATTERNS[5] = {
    {".pcz", ".PCZ", 2}, {".las", ".LAS", 1}, {".bin", ".BIN", 3}, {".qi", ".QI", 4}, {".wrl", ".WRL", 5}};
const FormatPattern WORD_PATTERNS[5] = {
    {"pcz", "PCZ", 2}, {"las", "LAS", 1}, {"bin", "BIN", 3}, {"qi", "QI", 4}, {"wrl", "WRL", 5}};

// the format a text names by the patterns it contains; text (6) when it contains none
U32 format_in(const char* text, const FormatPattern (&patterns)[5])
{
  for (const FormatPattern& pattern : patterns)
  {
    if (std::strstr(text, pattern.lower) || std::strstr(text, pattern.upper)) return pattern.format;
  }
  return 6;
}

// The extensions of text that the readers know: plain text (in any case), and the scanner exports
// whose first lines the name chooses in lower or upper case (io/formats/scan_export.hpp)
const char* const PLAIN_TEXT_EXTENSIONS[3] = {".txt", ".xyz", ".csv"};
const FormatPattern SCAN_EXPORT_PATTERNS[2] = {{".pts", ".PTS", 6}, {".ptx", ".PTX", 6}};

// the extension of the last component of a name (from its last '.'), or null without one
const char* extension_in(const char* name)
{
  const char* start = std::strrchr(name, '/');
  start = start ? start + 1 : name;
  const char* dot = std::strrchr(start, '.');
  return dot != nullptr && dot != start ? dot : nullptr;
}

// the text extensions as a name chooses them, in lower or upper case
const FormatPattern TEXT_PATTERNS[5] = {
    {".txt", ".TXT", 6}, {".xyz", ".XYZ", 6}, {".csv", ".CSV", 6}, {".pts", ".PTS", 6}, {".ptx", ".PTX", 6}};

// The format an output name chooses, read by the one rule for names: the extension of its last
// component spelt in lower or in upper case (".las" or ".LAS", ".pcz", ".bin", ".qi", ".wrl", and text
// for ".txt", ".xyz", ".csv", ".pts", ".ptx"). Null for a name that chooses none: no extension, one the
// suite does not know, or one spelt otherwise ("out.Las", "o.Txt"); without a format option such a name
// is written as text, and a format option writes its format under it.
const FormatPattern* format_named(const char* name)
{
  const char* start = std::strrchr(name, '/');
  start = start ? start + 1 : name;
  const char* dot = std::strrchr(start, '.');
  if (dot == nullptr) return nullptr;
  for (const FormatPattern* patterns : {NAME_PATTERNS, TEXT_PATTERNS})
  {
    for (size_t k = 0; k < 5; k++)
    {
      if (std::strcmp(dot, patterns[k].lower) == 0 || std::strcmp(dot, patterns[k].upper) == 0) return &patterns[k];
    }
  }
  return nullptr;
}

// the format of an output name without a format option: the one it chooses, else text
U32 format_of_name(const char* name)
{
  const FormatPattern* named = format_named(name);
  return named ? named->format : 6;
}

// The row of a format whose extension the name ends in, in any case, or of a scan export; null for
// plain text, for an extension the suite does not know and for a name without one
const FormatPattern* known_extension(const char* name)
{
  const char* dot = extension_in(name);
  if (dot == nullptr) return nullptr;
  for (const FormatPattern& pattern : NAME_PATTERNS)
    if (strcasecmp(dot, pattern.lower) == 0) return &pattern;
  for (const FormatPattern& pattern : SCAN_EXPORT_PATTERNS)
    if (strcasecmp(dot, pattern.lower) == 0) return &pattern;
  return nullptr;
}

// whether the name ends in an extension of plain text, in any case
bool plain_text_extension(const char* name)
{
  const char* dot = extension_in(name);
  for (const char* extension : PLAIN_TEXT_EXTENSIONS)
    if (dot && strcasecmp(dot, extension) == 0) return true;
  return false;
}

// whether the extension of the name is the row's spelt neither in lower nor in upper case ("out.Las"):
// the name patterns take only those two spellings, so such a name chose text
bool spelt_otherwise(const char* name, const FormatPattern& pattern)
{
  const char* dot = extension_in(name);
  return std::strcmp(dot, pattern.lower) != 0 && std::strcmp(dot, pattern.upper) != 0;
}

// LAS files with points and pcz files are the two forms of the LAS format: format codes 0 and 1 are one
U32 format_family(U32 format) { return format == 0 ? 1 : format; }

const char* extension_of(U32 format) { return format < 7 ? FORMAT_EXTENSIONS[format] : FORMAT_EXTENSIONS[0]; }

// a malloc-family copy for the callers that release it with free
char* copy_of(const std::string& text)
{
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// a kept copy of an argument text; null leaves none
std::optional<std::string> kept(const char* text)
{
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

// Paths are split at '/': the last component starts after the last '/'.
size_t component_start(const std::string& name)
{
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

// The '.' that begins the extension: the last one in the last component, but not its first
// character (a name like ".hidden" has no extension). npos when there is none.
size_t extension_dot(const std::string& name)
{
  const size_t start = component_start(name);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot <= start) return std::string::npos;
  return dot;
}

// the name placed in a directory: any directory part of the name is replaced
std::string in_directory(const std::string& directory, const std::string& name)
{
  return directory + '/' + name.substr(component_start(name));
}

// the name without the last `cut` characters before its extension (or at its end without one);
// the directory part is never cut
std::string cut_name(const std::string& name, U32 cut)
{
  const size_t start = component_start(name);
  const size_t dot = extension_dot(name);
  const size_t end = dot == std::string::npos ? name.size() : dot;
  const size_t removed = (end - start) < cut ? (end - start) : cut;
  return name.substr(0, end - removed) + name.substr(end);
}

// true when a cut of `cut` characters takes all of the name before its extension (or all of the
// last component without one), leaving a name that is only an extension or nothing
bool cut_takes_whole_name(const std::string& name, U32 cut)
{
  const size_t start = component_start(name);
  const size_t dot = extension_dot(name);
  const size_t end = dot == std::string::npos ? name.size() : dot;
  return cut != 0 && end - start <= cut;
}

// a directory without a trailing '/'
std::string without_trailing_slash(const std::string& directory)
{
  std::string text(directory);
  if (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// true when both names lead to one existing file (the same device and inode)
bool same_file(const std::string& a, const std::string& b)
{
  struct stat stat_a;
  struct stat stat_b;
  if (stat(a.c_str(), &stat_a) != 0 || stat(b.c_str(), &stat_b) != 0) return false;
  return stat_a.st_dev == stat_b.st_dev && stat_a.st_ino == stat_b.st_ino;
}

bool names_same_file(const std::string& output, const std::string& input)
{
  return output == input || same_file(output, input);
}

}  // namespace

// One row per output option: the word, the name of its argument (null: none), what it does and
// whether its argument must be a number.
struct LASwriteOpener::Option
{
  enum Outcome
  {
    TAKEN,    // the option (and its argument) is consumed
    FAILED,   // parse ends with false; the message is printed
    FINISHED  // parse ends with true at once, leaving the word in place
  };
  const char* word;
  const char* argument;
  Outcome (*apply)(LASwriteOpener& opener, const char* argument);
  bool number = false;
};

const LASwriteOpener::Option LASwriteOpener::options[] = {
    {"-h", nullptr,
     [](LASwriteOpener& o, const char*) {
       o.usage();
       return Option::FINISHED;
     }},
    {"-o", "file_name",
     [](LASwriteOpener& o, const char* a) {
       o.set_file_name(a);
       return Option::TAKEN;
     }},
    {"-odir", "directory",
     [](LASwriteOpener& o, const char* a) {
       if (o.set_directory(a)) return Option::TAKEN;
       print_error("ERROR: '%s' is not a valid directory\n", a);
       return Option::FAILED;
     }},
    {"-odix", "appendix",
     [](LASwriteOpener& o, const char* a) {
       o.set_appendix(a);
       return Option::TAKEN;
     }},
    {"-ocut", "number of characters to cut",
     [](LASwriteOpener& o, const char* a) {
       const int count = static_cast<int>(integer_value(a));
       if (count < 0)
       {
         print_error("ERROR: '-ocut' needs 0 or a positive number of characters, not '%s'\n", a);
         return Option::FAILED;
       }
       o.set_cut(static_cast<U32>(count));
       return Option::TAKEN;
     },
     true},
    {"-oforce", nullptr,
     [](LASwriteOpener& o, const char*) {
       o.force = true;
       return Option::TAKEN;
     }},
    {"-native", nullptr,
     [](LASwriteOpener& o, const char*) {
       o.native = true;
       return Option::TAKEN;
     }},
    {"-no_native", nullptr,
     [](LASwriteOpener& o, const char*) {
       o.native = false;
       return Option::TAKEN;
     }},
    // the format options set the format only: a name already given keeps its extension
    {"-olas", nullptr,
     [](LASwriteOpener& o, const char*) {
       o.format = 1;
       o.format_specified = true;
       return Option::TAKEN;
     }},
    {"-opcz", nullptr,
     [](LASwriteOpener& o, const char*) {
       o.format = 2;
       o.format_specified = true;
       return Option::TAKEN;
     }},
    {"-otxt", nullptr,
     [](LASwriteOpener& o, const char*) {
       o.format = 6;
       o.format_specified = true;
       return Option::TAKEN;
     }},
    {"-obin", nullptr,
     [](LASwriteOpener& o, const char*) {
       o.format = 3;
       o.format_specified = true;
       return Option::TAKEN;
     }},
    {"-oqi", nullptr,
     [](LASwriteOpener& o, const char*) {
       o.format = 4;
       o.format_specified = true;
       return Option::TAKEN;
     }},
    // the word the usage names for QFIT output
    {"-oqfit", nullptr,
     [](LASwriteOpener& o, const char*) {
       o.format = 4;
       o.format_specified = true;
       return Option::TAKEN;
     }},
    {"-owrl", nullptr,
     [](LASwriteOpener& o, const char*) {
       o.format = 5;
       o.format_specified = true;
       return Option::TAKEN;
     }},
    {"-stdout", nullptr,
     [](LASwriteOpener& o, const char*) {
       o.to_stdout = true;
       o.to_nil = false;
       return Option::TAKEN;
     }},
    {"-nil", nullptr,
     [](LASwriteOpener& o, const char*) {
       o.to_nil = true;
       o.to_stdout = false;
       return Option::TAKEN;
     }},
    {"-chunk_size", "number_points",
     [](LASwriteOpener& o, const char* a) {
       o.chunk_size = static_cast<U32>(integer_value(a));
       return Option::TAKEN;
     },
     true},
    {"-oparse", "string",
     [](LASwriteOpener& o, const char* a) {
       o.set_parse_string(a);
       return Option::TAKEN;
     }},
    {"-osep", "separator",
     [](LASwriteOpener& o, const char* a) {
       o.set_separator(a);
       return Option::TAKEN;
     }},
    {"-oscale_rgb", "scale",
     [](LASwriteOpener& o, const char* a) {
       o.scale_rgb = static_cast<F32>(number_value(a));
       return Option::TAKEN;
     },
     true},
    {"-opts", nullptr,
     [](LASwriteOpener& o, const char*) {
       o.pts_output = true;
       return Option::TAKEN;
     }},
    {"-optx", nullptr,
     [](LASwriteOpener& o, const char*) {
       o.ptx_output = true;
       return Option::TAKEN;
     }},
    {"-io_obuffer", "size",
     [](LASwriteOpener& o, const char* a) {
       o.io_obuffer_size = static_cast<int>(integer_value(a));
       return Option::TAKEN;
     },
     true},
};

LASwriteOpener::LASwriteOpener()
    : io_obuffer_size(LASwriterLAS::DEFAULT_IO_BUFFER_SIZE), cut(0), pts_output(false), ptx_output(false),
      scale_rgb(1.0f), format(0), format_specified(false), force(false), native(true), chunk_size(50000),
      to_stdout(false), to_nil(false), name_changed(false)
{}

bool LASwriteOpener::parse(int argc, char* argv[])
{
  // the outputs the words name: one name, or one stream
  std::vector<std::string> names;
  const char* stream = nullptr;
  for (int i = 1; i < argc; i++)
  {
    if (argv[i][0] == '\0') continue;
    for (const Option& option : options)
    {
      if (std::strcmp(argv[i], option.word) != 0) continue;
      if (std::strcmp(option.word, "-stdout") == 0 || std::strcmp(option.word, "-nil") == 0) stream = option.word;
      if (std::strcmp(option.word, "-o") == 0 && i + 1 < argc) names.push_back(argv[i + 1]);
      const char* argument = nullptr;
      if (option.argument)
      {
        if (i + 1 >= argc)
        {
          print_error("ERROR: '%s' needs 1 argument: %s\n", argv[i], option.argument);
          return false;
        }
        argument = argv[i + 1];
        if (option.number && !number_argument(argv[i], argument)) return false;
      }
      const Option::Outcome outcome = option.apply(*this, argument);
      if (outcome == Option::FINISHED) return true;
      if (outcome == Option::FAILED) return false;
      argv[i][0] = '\0';
      if (option.argument)
      {
        i++;
        argv[i][0] = '\0';
      }
      break;
    }
  }
  // one output: a second name, or a name beside a stream, would leave one of them unwritten
  if (names.size() > 1)
  {
    print_error("ERROR: two output names '%s' and '%s'. no output written\n", names[0].c_str(), names[1].c_str());
    return false;
  }
  if (!names.empty() && stream)
  {
    print_error("ERROR: '-o %s' and '%s' name two outputs. no output written\n", names[0].c_str(), stream);
    return false;
  }
  // a given name that could not hold what is asked for is refused before anything is read or written
  return !file_name || name_fits_format(file_name->c_str());
}

void LASwriteOpener::usage() const
{
  std::fprintf(stderr, "Supported LAS Outputs\n");
  std::fprintf(stderr, "  -o lidar.las\n");
  std::fprintf(stderr, "  -o lidar.pcz\n");
  std::fprintf(stderr, "  -o xyzta.txt -oparse xyzta (on-the-fly to ASCII)\n");
  std::fprintf(stderr, "  -o terrasolid.bin\n");
  std::fprintf(stderr, "  -o nasa.qi\n");
  std::fprintf(stderr, "  -odir C:%cdata%cground (specify output directory)\n", '/', '/');
  std::fprintf(stderr, "  -odix _classified (specify file name appendix)\n");
  std::fprintf(stderr, "  -ocut 2 (cut the last two characters from name)\n");
  std::fprintf(stderr, "  -olas -opcz -otxt -obin -oqfit (specify format)\n");
  std::fprintf(stderr, "  -stdout (pipe to stdout)\n");
  std::fprintf(stderr, "  -nil    (pipe to NULL)\n");
}

void LASwriteOpener::set_file_name(const char* name)
{
  // the copy comes first: the argument may be the name held now
  std::optional<std::string> new_name = kept(name);
  file_name = std::move(new_name);
  name_cut_away.reset();
  if (!file_name) return;
  if (!format_specified) format = format_of_name(file_name->c_str());
  if (directory) add_directory();
  if (cut) cut_characters();
  if (appendix) add_appendix();
}

bool LASwriteOpener::set_directory(const char* new_directory)
{
  if (new_directory == nullptr)
  {
    directory.reset();
    return true;
  }
  if (std::strchr(new_directory, ';') || std::strchr(new_directory, '"'))
  {
    std::fprintf(stderr, "WARNING: specified '-odir' seems to contain a substring '\\\"' such\n");
    std::fprintf(stderr, "         as -odir \"D:\\\" or -odir \"..\\tiles\\\". this command will\n");
    std::fprintf(stderr, "         probably fail. please use -odir \"D:\" or -odir \"..\\tiles\"\n");
    std::fprintf(stderr, "         instead.\n");
  }
  directory = without_trailing_slash(new_directory);
  if (file_name) add_directory();
  struct stat info;
  const char* checked = directory->empty() ? "/" : directory->c_str();
  return stat(checked, &info) == 0 && S_ISDIR(info.st_mode);
}

void LASwriteOpener::set_appendix(const char* new_appendix)
{
  appendix = kept(new_appendix);
  if (appendix && file_name) add_appendix();
}

void LASwriteOpener::set_cut(U32 new_cut)
{
  cut = new_cut;
  if (cut && file_name) cut_characters();
}

bool LASwriteOpener::set_format(I32 code)
{
  if (code < 0 || code > 6) return false;
  format_specified = true;
  format = static_cast<U32>(code);
  replace_extension(extension_of(format));
  return true;
}

bool LASwriteOpener::set_format(const char* text)
{
  if (text == nullptr)
  {
    format_specified = false;
    format = 0;
    return true;
  }
  format_specified = true;
  format = format_in(text, WORD_PATTERNS);
  replace_extension(extension_of(format));
  return true;
}

void LASwriteOpener::set_parse_string(const char* text) { parse_string = kept(text); }

void LASwriteOpener::set_separator(const char* text) { separator = kept(text); }

void LASwriteOpener::replace_extension(const char* extension)
{
  if (!file_name) return;
  const size_t dot = extension_dot(*file_name);
  if (dot == std::string::npos) return;
  file_name->replace(dot + 1, std::string::npos, extension);
}

void LASwriteOpener::add_directory(const char* new_directory)
{
  if (!file_name || (new_directory == nullptr && !directory)) return;
  const std::string used = without_trailing_slash(new_directory ? std::string(new_directory) : *directory);
  file_name = in_directory(used, *file_name);
}

void LASwriteOpener::add_appendix(const char* new_appendix)
{
  if (!file_name || (new_appendix == nullptr && !appendix)) return;
  const std::string used = new_appendix ? std::string(new_appendix) : *appendix;
  const size_t dot = extension_dot(*file_name);
  if (dot == std::string::npos)
    *file_name += used;
  else
    file_name->insert(dot, used);
}

void LASwriteOpener::cut_characters(U32 new_cut)
{
  const U32 used = new_cut ? new_cut : cut;
  if (used == 0 || !file_name) return;
  if (cut_takes_whole_name(*file_name, used)) name_cut_away = *file_name;
  file_name = cut_name(*file_name, used);
}

void LASwriteOpener::make_file_name(const char* input_name, I32 file_number)
{
  const char* extension = made_extension();
  std::string name;
  name_cut_away.reset();
  if (input_name && cut_takes_whole_name(input_name, cut)) name_cut_away = std::string(input_name);
  if (file_number < 0)
  {
    // one output beside or derived from one input
    if (input_name == nullptr)
    {
      name = "output";
    }
    else
    {
      std::string base(input_name);
      const size_t dot = extension_dot(base);
      if (dot != std::string::npos) base.erase(dot);
      // the base loses its last characters, down to its folder part: a '.' left in it is no extension
      const size_t start = component_start(base);
      base.erase(base.size() - std::min<size_t>(base.size() - start, cut));
      if (appendix)
        base += *appendix;
      else if (!directory && file_number == -1 && cut == 0)
        base += "_1";
      name = base;
    }
  }
  else
  {
    // numbered outputs: the number goes into the digits just before the extension
    std::string pattern;
    if (input_name)
      pattern = cut ? cut_name(input_name, cut) : std::string(input_name);
    else if (file_name)
      pattern = *file_name;
    else
      pattern = "output_0000000.xxx";
    const size_t dot = extension_dot(pattern);
    const size_t end = dot == std::string::npos ? pattern.size() : dot;
    name = pattern.substr(0, end);
    U32 number = static_cast<U32>(file_number);
    for (size_t i = end; i > 1 && name[i - 1] >= '0' && name[i - 1] <= '9'; i--)
    {
      name[i - 1] = static_cast<char>('0' + number % 10);
      number /= 10;
    }
    if (number != 0 || (end < 2 && file_number != 0))
    {
      std::fprintf(stderr, "WARNING: file name number %d too big to store in '%s'. use more digits.\n", file_number,
                   pattern.c_str());
    }
  }
  name += '.';
  name += extension;
  if (directory) name = in_directory(*directory, name);

  // never an output that would overwrite its own input before it is read
  name_changed = input_name && !force && names_same_file(name, input_name);
  if (name_changed)
  {
    std::string temp = std::string("temp.") + extension;
    if (names_same_file(temp, input_name)) temp = std::string("temp_1.") + extension;
    if (rename_warning && !run_warnings_printed_by_parent())
    {
      std::fprintf(stderr, "WARNING: generated output name '%s'\n", name.c_str());
      std::fprintf(stderr, "         identical to input name. changed to '%s'.\n", temp.c_str());
      std::fprintf(stderr, "         you can override this safety measure with '-oforce'.\n");
    }
    name = temp;
  }
  file_name = std::move(name);
}

void LASwriteOpener::make_numbered_file_name(const char* name, I32 digits)
{
  std::string pattern = name ? std::string(name) : file_name.value_or("output.xxx");
  const size_t dot = extension_dot(pattern);
  if (dot != std::string::npos) pattern.erase(dot);
  // a 32-bit file number has at most 10 digits
  const I32 zeros = digits < 0 ? 0 : (digits > 10 ? 10 : digits);
  pattern += '_';
  pattern.append(static_cast<size_t>(zeros), '0');
  pattern += ".xxx";
  file_name = std::move(pattern);
}

bool LASwriteOpener::name_fits_format(const char* name) const
{
  // the archive opener only reads: what the name says could never be written
  if (is_archive_name(name))
  {
    print_error("ERROR: '%s' is named as an archive, which the suite reads but does not write. no output written\n",
                name);
    return false;
  }
  // a name the readers read as a format the suite does not write could not be read back
  const InputFormat& read_as = input_format_of(name);
  if (read_as.code > 6)
  {
    print_error("ERROR: '%s' is named as a %s file, which the suite reads but does not write. no output written\n",
                name, read_as.kind);
    return false;
  }
  // a name that chooses no format ("out.Las", "out.xyz1") takes the one the option asks for; PTS or PTX
  // lines without a format option ask for text
  const bool scan_lines = !format_specified && (pts_output || ptx_output);
  const U32 asked = scan_lines ? 6 : (format_specified ? format : format_of_name(name));
  const FormatPattern* named = format_named(name);
  if (named != nullptr && format_family(named->format) != format_family(asked))
  {
    print_error("ERROR: the name '%s' says %s but the format option asks for %s. no output written\n", name,
                VANTRELL_FORMAT_NAMES[named->format], VANTRELL_FORMAT_NAMES[asked]);
    return false;
  }
  // a device or a pipe ("/dev/null") is written, never read back
  struct stat status;
  const bool not_regular = stat(name, &status) == 0 && !S_ISREG(status.st_mode);
  if (not_regular || name_reads_back(name, asked)) return true;
  print_error("ERROR: '%s' would be read back as %s, but it is written as %s. no output written\n", name, read_as.kind,
              VANTRELL_FORMAT_NAMES[asked]);
  return false;
}

void LASwriteOpener::warn_of_text_by_name(const char* name)
{
  // the name looks like a point file's, or like no file the suite reads, and the text holds only some
  // of the point's fields
  const FormatPattern* named = known_extension(name);
  if (named && spelt_otherwise(name, *named))
  {
    std::fprintf(stderr, "WARNING: the extension of '%s' is neither '%s' nor '%s'. it is written as ASCII text\n", name,
                 named->lower, named->upper);
  }
  else if (named == nullptr && extension_in(name) && !plain_text_extension(name))
  {
    std::fprintf(stderr, "WARNING: the extension of '%s' is none the suite knows. it is written as ASCII text\n", name);
  }
}

U32 LASwriteOpener::get_format() const
{
  if (format_specified) return format;
  if (!file_name) return written_format(nullptr);
  return format_of_name(file_name->c_str());
}

U32 LASwriteOpener::written_format(const char* target) const
{
  // PTS or PTX lines asked for without a format option are text: on the standard output ("-opts
  // -stdout") and in files without a given name ("-opts -odir od")
  const bool scan_lines = !format_specified && (pts_output || ptx_output);
  if (scan_lines && (format == 0 || (target == nullptr && to_stdout))) return 6;
  return format;
}

const char* LASwriteOpener::made_extension() const
{
  // text of PTS or PTX lines is named so, to be read back as what it holds (with both, PTS is written)
  if (written_format(nullptr) == 6 && pts_output) return "pts";
  if (written_format(nullptr) == 6 && ptx_output) return "ptx";
  return extension_of(format);
}

bool LASwriteOpener::header_counts_points() const
{
  const U32 written = get_format();
  // QFIT (4) and VRML (5) have no count; text (6) has one only as PTS or PTX lines
  if (written == 4 || written == 5) return false;
  return written != 6 || pts_output || ptx_output;
}

const char* LASwriteOpener::get_format_name() const { return VANTRELL_FORMAT_NAMES[get_format()]; }

char* LASwriteOpener::get_file_name_base() const
{
  if (file_name)
  {
    const size_t dot = extension_dot(*file_name);
    return copy_of(dot == std::string::npos ? *file_name : file_name->substr(0, dot));
  }
  if (directory) return copy_of(*directory + '/');
  return nullptr;
}

const char* LASwriteOpener::get_file_name_only() const
{
  if (!file_name) return nullptr;
  return file_name->c_str() + component_start(*file_name);
}

LASwriter* LASwriteOpener::open(const LASheader* header, const char* written_name)
{
  const char* target = written_name ? written_name : get_file_name();
  const U32 chosen = written_format(target);
  // pcz output is layered for LAS 1.4 points unless "-no_native"; the LAS writer lowers it for
  // legacy points
  const U32 compressor = chosen == 2 ? (native ? 3u : 2u) : 0u;
  const I32 requested_version = 2;
  const I32 points_per_chunk = static_cast<I32>(chunk_size);

  if (to_nil)
  {
    LASwriterLAS* writer = new LASwriterLAS();
    if (writer->open(header, compressor, requested_version, points_per_chunk)) return writer;
    print_error("ERROR: cannot open laswriterlas to NULL\n");
    delete writer;
    return nullptr;
  }

  if (target || to_stdout)
  {
    if (chosen > 6)
    {
      print_error("ERROR: unknown format %d\n", chosen);
      return nullptr;
    }
    const char* shown = ShownFileName::of(target);
    if (shown && !name_fits_format(shown)) return nullptr;
    if (const OutputFormat* side = output_format(chosen))
    {
      if (chosen == 6 && !format_specified && shown) warn_of_text_by_name(shown);
      SideOutputSettings settings;
      settings.parse_string = get_parse_string();
      settings.separator = get_separator();
      // PTS or PTX lines as the options ask, else as the name asks: the name that chooses the reader of
      // a scan export chooses its writer too
      const ScanExport named = scan_export_named(shown);
      settings.pts = pts_output || (!ptx_output && named == ScanExport::PTS);
      settings.ptx = ptx_output || (!pts_output && named == ScanExport::PTX);
      settings.scale_rgb = scale_rgb;
      LASwriter* writer = nullptr;
      const ErrorMark mark;
      if (side->open == nullptr)
        print_error("ERROR: writing '%s' output is not supported by this build\n", VANTRELL_FORMAT_NAMES[chosen]);
      else
        writer = side->open(target, stdout, header, settings);
      // the writer's own line says why; a writer that said nothing is named
      if (writer || mark.cause_printed()) return writer;
      if (target)
        print_error("ERROR: cannot open %s with file name '%s'\n", side->writer, ShownFileName::of(target));
      else
        print_error("ERROR: cannot open %s to stdout\n", side->writer);
      return nullptr;
    }
    LASwriterLAS* writer = new LASwriterLAS();
    writer->set_waveforms_left_out(!waveforms_written);
    const ErrorMark mark;
    if (target)
    {
      if (writer->open(target, header, compressor, requested_version, points_per_chunk, io_obuffer_size)) return writer;
      if (!mark.cause_printed())
        print_error("ERROR: cannot open laswriterlas with file name '%s'\n", ShownFileName::of(target));
    }
    else
    {
      if (writer->open(stdout, header, compressor, requested_version, points_per_chunk)) return writer;
      if (!mark.cause_printed()) print_error("ERROR: cannot open laswriterlas to stdout\n");
    }
    delete writer;
    return nullptr;
  }

  print_error("ERROR: no laswriter output specified\n");
  return nullptr;
}

LASwaveform13writer* LASwriteOpener::open_waveform13(const LASheader* header)
{
  if (header == nullptr || !file_name) return nullptr;
  const U8 type = header->point_data_format;
  if (type != 4 && type != 5 && type != 9 && type != 10) return nullptr;
  if (!header->vlr_wave_packet_descr) return nullptr;
  LASwaveform13writer* writer = new LASwaveform13writer();
  if (writer->open(file_name->c_str(), header->vlr_wave_packet_descr.get())) return writer;
  delete writer;
  return nullptr;
}
