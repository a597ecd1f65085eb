#ifndef TOOLS_COMMON_OPTION_TABLE_HPP
#define TOOLS_COMMON_OPTION_TABLE_HPP

// A program's own options as one table: each row is an option word, how a word matches it, the
// message when it stands last but needs an argument, and what it does to the program's settings.
// The parse runs after the library parsers have blanked their words.

#include <cstdio>
#include <cstring>

#include "pointlib/error_line.hpp"
#include "pointlib/number_argument.hpp"
#include "pointlib/types.hpp"

// the integer of a number, truncated toward zero and kept inside the int range; the row that reads it
// has made sure that the text is a number (`number_ahead`)
int whole_number(const char* text);
// the value of a number (0 for a text that is none)
F64 real_number(const char* text);

// How parsing ended: go on with the run, or end it with an exit code.
struct ParseOutcome
{
  bool go_on = true;
  int exit_code = 0;
};

// The state of one parse, handed to the rows' handlers.
template <class Settings>
struct OptionParse
{
  int argc;
  char** argv;
  int i;  // the option word; handlers that take arguments move it to their last argument
  Settings* settings;
  ParseOutcome outcome;
  int option = 1;  // the option word, where `i` stood when its row was found

  // the option word, also once its handler has taken arguments
  const char* word() const { return argv[option]; }
  // the argument `ahead` places after the option word, or null past the command line
  const char* peek(int ahead) const { return i + ahead < argc ? argv[i + ahead] : nullptr; }
  // the next argument (the row made sure that there is one); it is consumed
  const char* take() { return argv[++i]; }
  // whether the argument `ahead` places after the option word (which must be there) is a number;
  // else its error line ends the parse with exit code 1
  bool number_ahead(int ahead)
  {
    if (number_argument(word(), argv[i + ahead])) return true;
    return end(1);
  }
  // whether the word after the last argument taken goes on a list of numbers: it begins with one of the
  // characters `first` and is a number (further_number); a word that looks like a number but is none
  // ends the parse with exit code 1 (outcome.go_on false) after its error line
  bool further_number_ahead(const char* first)
  {
    F64 value = 0.0;
    const OptionalNumber further = further_number(word(), peek(1), first, &value);
    if (further == OptionalNumber::REFUSED) end(1);
    return further == OptionalNumber::NUMBER;
  }
  // prints the message with the option word and ends the parse with exit code 1
  bool refuse(const char* format)
  {
    print_message(format, word());
    return end(1);
  }
  bool end(int code)
  {
    outcome.go_on = false;
    outcome.exit_code = code;
    return false;
  }
};

enum class OptionMatch
{
  WHOLE,  // the word is the option
  PREFIX  // the word begins with the option
};

// What becomes of the words of an option once it is applied
enum class OptionWords
{
  BLANKED,  // the option and its arguments are blanked
  KEPT      // they stay on the command line (a program that hands it on to child processes)
};

template <class Settings>
struct ToolOption
{
  const char* word;
  OptionMatch match;
  const char* missing;  // the message when the word stands last but needs an argument, else null
  bool (*apply)(OptionParse<Settings>& parse);  // false ends the parse with the outcome it set
  OptionWords words = OptionWords::BLANKED;
};

// Handlers of the rows the programs share.
template <class Settings>
bool set_verbose(OptionParse<Settings>& s)
{
  s.settings->verbose = true;
  return true;
}

template <class Settings>
bool set_very_verbose(OptionParse<Settings>& s)
{
  s.settings->verbose = true;
  s.settings->very_verbose = true;
  return true;
}

// -cores and its count: the number of processes, and the positions of both words, which the
// children of a run on several cores do not get. A count below 1 runs no process: "ERROR: '-cores'
// needs a positive number of processes, not '0'".
template <class Settings>
bool take_cores(OptionParse<Settings>& s)
{
  if (!s.number_ahead(1)) return false;
  if (whole_number(s.peek(1)) < 1)
  {
    print_error("ERROR: '%s' needs a positive number of processes, not '%s'\n", s.word(), s.peek(1));
    return s.end(1);
  }
  s.settings->not_for_children.push_back(s.i);
  s.settings->cores = whole_number(s.take());
  s.settings->not_for_children.push_back(s.i);
  return true;
}

// Parses the arguments from index 1 on: blank words are skipped; a word of the table is applied and
// blanked together with the arguments it took (unless its row keeps them); any other word goes to `other`, which
// returns false to end the parse (with the outcome it set) and blanks the word itself when it takes it.
template <class Settings, size_t N, class OtherWord>
ParseOutcome parse_option_table(int argc, char* argv[], Settings* settings, const ToolOption<Settings> (&table)[N],
                                const OtherWord& other)
{
  OptionParse<Settings> parse{argc, argv, 1, settings, ParseOutcome()};
  for (parse.i = 1; parse.i < argc; parse.i++)
  {
    const char* word = argv[parse.i];
    if (word[0] == '\0') continue;
    parse.option = parse.i;
    const ToolOption<Settings>* option = nullptr;
    for (const ToolOption<Settings>& row : table)
    {
      const bool matches = row.match == OptionMatch::WHOLE ? std::strcmp(word, row.word) == 0
                                                           : std::strncmp(word, row.word, std::strlen(row.word)) == 0;
      if (matches)
      {
        option = &row;
        break;
      }
    }
    if (!option)
    {
      if (!other(parse)) return parse.outcome;
      continue;
    }
    if (option->missing && parse.i + 1 >= argc)
    {
      parse.refuse(option->missing);
      return parse.outcome;
    }
    const int first = parse.i;
    if (!option->apply(parse)) return parse.outcome;
    // the option and its arguments are taken
    if (option->words == OptionWords::BLANKED)
    {
      for (int k = first; k <= parse.i; k++) argv[k][0] = '\0';
    }
  }
  return parse.outcome;
}

#endif
