/*
 * Turns option words into an ordered list of operations and runs each point through it. Parsing
 * looks a word up in the option tables, converts its arguments and appends the operation made from
 * the row. For every point the filter may skip the list; afterwards an overflow that an operation
 * left in the shared grid_overflow record is collected and reported. Call prepare_input before the
 * points of an input, and reset before another pass, since operations can carry state from point
 * to point.
 */
#include "transform/LAStransform.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "filter/LASfilter.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/real_text.hpp"

namespace {

// the usage headings, in the order of TransformSection
const char* const SECTION_HEADINGS[static_cast<size_t>(TransformSection::Count)] = {
    "Transform coordinates.\n",
    "Transform raw xyz integers.\n",
    "Transform intensity.\n",
    "Transform scan_angle.\n",
    "Change the return number or return count of points.\n",
    "Modify the classification.\n",
    "Change the flags.\n",
    "Modify the extended scanner channel.\n",
    "Modify the user data.\n",
    "Modify the point source ID.\n",
    "Transform gps_time.\n",
    "Transform RGB/NIR colors.\n",
};

// the option table: the rows of every theme
const TransformOptionTable* option_tables()
{
  // The entry with null rows ends the list: the loops over the tables stop there and need no
  // count.
  static const TransformOptionTable tables[] = {
      coordinate_transform_options(), value_transform_options(), flag_transform_options(), {nullptr, 0}};
  return tables;
}

// The row an argument names: the whole word, else one of the options taken by their beginning.
const TransformOption* find_option(const char* argument)
{
  for (const TransformOptionTable* table = option_tables(); table->rows; table++)
  {
    for (size_t i = 0; i < table->count; i++)
    {
      if (strcmp(argument, table->rows[i].word) == 0) return &table->rows[i];
    }
  }
  // Beginnings are tried only after no whole word matched in any table, so an option taken by its
  // beginning cannot capture a longer word that has a row of its own.
  for (const TransformOptionTable* table = option_tables(); table->rows; table++)
  {
    for (size_t i = 0; i < table->count; i++)
    {
      const TransformOption& option = table->rows[i];
      if (option.by_beginning && strncmp(argument, option.word, strlen(option.word)) == 0) return &option;
    }
  }
  return nullptr;
}

const char* const POINT_SOURCE_NAME = "set_point_source";

}  // namespace

LAStransform::LAStransform() = default;

// Defined here because the header only declares LASfilter, and deleting the held filter needs the
// complete type.
LAStransform::~LAStransform() = default;

void LAStransform::clean()
{
  operations.clear();
  may_refuse_points = false;
  grid_failed = false;
  filter.reset();
  filtered = false;
}

void LAStransform::usage() const
{
  for (size_t section = 0; section < static_cast<size_t>(TransformSection::Count); section++)
  {
    fprintf(stderr, "%s", SECTION_HEADINGS[section]);
    // Every table is walked again for each heading, which gathers the rows of one section even
    // when they come from different tables.
    for (const TransformOptionTable* table = option_tables(); table->rows; table++)
    {
      for (size_t i = 0; i < table->count; i++)
      {
        const TransformOption& option = table->rows[i];
        if (static_cast<size_t>(option.section) == section && option.usage) fprintf(stderr, "  %s\n", option.usage);
      }
    }
  }
}

bool LAStransform::parse(int argc, char* argv[])
{
  for (int i = 1; i < argc; i++)
  {
    // An empty word was already consumed, by this parser or an earlier one.
    if (argv[i][0] == '\0') continue;
    if (strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "-help") == 0)
    {
      usage();
      return true;
    }
    if (strcmp(argv[i], "-filtered_transform") == 0)
    {
      filtered = true;
      argv[i][0] = '\0';
      continue;
    }
    const TransformOption* option = find_option(argv[i]);
    // An unknown word is no error: it stays unblanked for whoever parses the arguments next.
    if (!option) continue;
    // The last argument sits at i + argument_count and must lie below argc. With argc 4 and the
    // option at 2, one argument fits at 3, while two would need index 4 and are refused.
    if (i + option->argument_count >= argc)
    {
      print_message(option->message, argv[i]);
      return false;
    }
    TransformValue values[TRANSFORM_MAX_VALUES];
    if (!convert_transform_arguments(*option, argv[i], argv + i + 1, values)) return false;
    add_operation(create_transform_operation(*option, values));
    if (option->section == TransformSection::Coordinates || option->section == TransformSection::RawIntegers ||
        (option->input & transform_input::REFUSES_VALUES))
      may_refuse_points = true;
    // Blanking waits until conversion has succeeded, because the error lines print these words.
    // Counting from 0 includes the option word itself.
    for (int k = 0; k <= option->argument_count; k++) argv[i + k][0] = '\0';
    i += option->argument_count;
  }
  return true;
}

bool LAStransform::parse(char* text)
{
  if (text == nullptr) return true;
  // slot 0 stands for the program name and is never looked at
  char program[] = "";
  // The words point into the caller's text, which is therefore cut up here and blanked by the
  // parse below. Only the space character separates: "a  b" gives two words and an argc of 3.
  std::vector<char*> words(1, program);
  char* position = text;
  while (*position)
  {
    while (*position == ' ') position++;
    if (*position == '\0') break;
    words.push_back(position);
    while (*position && *position != ' ') position++;
    if (*position) *position++ = '\0';
  }
  return parse(static_cast<int>(words.size()), words.data());
}

std::string LAStransform::unparse() const
{
  std::string text;
  if (filter)
  {
    // The filter's own options come first, and the flag is written whenever a filter is held,
    // whatever `filtered` says.
    text += filter->unparse();
    text += "-filtered_transform ";
  }
  for (const auto& operation : operations) text += operation->get_command();
  return text;
}

bool LAStransform::transform(LASpoint* point)
{
  // A dropped point counts as success: it is delivered unchanged, and true here means only that
  // nothing went wrong.
  if (filter && filter->filter(point)) return true;
  for (const auto& operation : operations) operation->transform(point);
  // The common case costs one test: points_fit runs only if an operation may refuse points and a
  // record is pending.
  return !(may_refuse_points && grid_overflow.pending) || points_fit();
}

bool LAStransform::points_fit()
{
  GridOverflow overflow;
  // Taking the record also clears it, so the next point is judged on its own. Each point that
  // overflows returns false, but grid_failed limits the message to the first.
  if (!take_grid_overflow(&overflow)) return true;
  // a coordinate held at the grid's edge is a wrong point: the input ends with it, once
  if (!grid_failed && overflow.option)
  {
    print_error("ERROR: '%s' turns point source ID %s into %s, which 16 bits cannot hold\n", overflow.option,
                shortest_double_text(overflow.before).c_str(), shortest_double_text(overflow.value).c_str());
  }
  else if (!grid_failed)
  {
    // a move longer than the grid spans at this scale factor leaves no offset that holds the point before
    // and after it: only a coarser scale factor makes room
    const bool only_rescale = std::fabs(overflow.value - overflow.before) > 4294967295.0 * overflow.scale;
    // For example, scale factor 0.01 spans 4294967295 * 0.01 = 42949672.95 units; a longer move is
    // told to use '-rescale' only, a shorter one may use either option.
    print_error(
        "ERROR: transformed %c coordinate %s does not fit into 32 bits with scale factor %s and offset %s. "
        "use %s to make room for it\n",
        overflow.axis, shortest_double_text(overflow.value).c_str(), shortest_double_text(overflow.scale).c_str(),
        shortest_double_text(overflow.offset).c_str(), only_rescale ? "'-rescale'" : "'-rescale' or '-reoffset'");
  }
  grid_failed = true;
  return false;
}

void LAStransform::reset()
{
  for (const auto& operation : operations) operation->reset();
  grid_failed = false;
  // This clears the mark of repeat_pass, which must therefore be called after reset and again for
  // each repeated pass.
  repeating = false;
  // A record left over from the previous pass is discarded, or the first point of the new one
  // would be blamed for it.
  GridOverflow stale;
  take_grid_overflow(&stale);
}

bool LAStransform::prepare_input(const LASheader& header, const LASpoint& point,
                                 const std::vector<SourceFields>& sources)
{
  for (const auto& operation : operations)
  {
    // The first refusal ends the loop, so later operations have not seen this input.
    if (!operation->prepare_input(header, point, sources)) return false;
  }
  return true;
}

bool LAStransform::prepare_input(const LASheader& header, const LASpoint& point)
{
  return prepare_input(header, point, {fields_of_points(point, header.point_data_format)});
}

void LAStransform::label_header(LASheader* header) const
{
  if (filter) return;
  for (const auto& operation : operations) operation->label_header(header);
}

void LAStransform::end_of_points()
{
  if (repeating) return;
  for (const auto& operation : operations) operation->end_of_points();
}

void LAStransform::setFilter(LASfilter* new_filter)
{
  // Handing in the filter already held must do nothing: reset would delete it and keep a dangling
  // pointer.
  if (new_filter != filter.get()) filter.reset(new_filter);
  if (!new_filter) filtered = false;
}

void LAStransform::setPointSource(U16 value)
{
  const TransformOption* option = find_option("-set_point_source");
  TransformValue values[TRANSFORM_MAX_VALUES];
  // No range check is needed as in parse, because a U16 cannot leave 0 to 65535.
  values[0].integer = value;
  std::unique_ptr<LAStransformOp> operation(create_transform_operation(*option, values));
  for (auto& existing : operations)
  {
    if (strcmp(existing->name(), POINT_SOURCE_NAME) == 0)
    {
      // The new operation takes over the old one's place, which keeps the order in which the
      // operations are applied.
      existing = std::move(operation);
      return;
    }
  }
  operations.push_back(std::move(operation));
}

void LAStransform::add_operation(LAStransformOp* operation) { operations.emplace_back(operation); }
