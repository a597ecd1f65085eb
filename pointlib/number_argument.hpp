#ifndef POINTLIB_NUMBER_ARGUMENT_HPP
#define POINTLIB_NUMBER_ARGUMENT_HPP

// The one reading of a number that an option takes from the command line, for every parser: the
// filter, the transform, the read and write openers, the geo options and the programs' own options.
//
// A word is a number when the C library's strtod ("C" numeric locale) reads all of it: a decimal
// number with an optional sign, decimal point and exponent ("12", "-0.5", ".5", "1e3"), a hexadecimal
// one ("0x10"), or an infinity ("inf", which a value beyond the range of its field is written back
// as). Not numbers: "nan", an empty word, a word that begins with a blank and a word with anything
// after its number ("2abc", "5x"); they are refused with one error line that names the option and
// the word as typed.
//
// An option that takes an integer reads the same number and truncates it toward zero, as the C
// library reads a decimal ("2.7" is 2, "100.0" and "1e2" are 100, "0x10" is 16); what lies beyond the
// range it holds is held at the range's ends, or refused where the option says so.

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "pointlib/error_line.hpp"
#include "pointlib/types.hpp"

// The value of `text` when it is a number as above; false, and `value` untouched, when it is not.
inline bool read_number(const char* text, F64* value)
{
  if (text == nullptr || text[0] == '\0' || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  const F64 number = std::strtod(text, &end);
  if (*end != '\0' || std::isnan(number)) return false;
  *value = number;
  return true;
}

// True when `text` is a number; with `finite`, one that is not an infinity either. Otherwise prints
// the one error line that names the option and the text, and returns false.
inline bool number_argument(const char* option, const char* text, bool finite = false)
{
  F64 value = 0.0;
  if (!read_number(text, &value))
  {
    print_error("ERROR: '%s' needs a number, not '%s'\n", option, text);
    return false;
  }
  if (finite && !std::isfinite(value))
  {
    print_error("ERROR: '%s' needs a finite number, not '%s'\n", option, text);
    return false;
  }
  return true;
}

// How a word in the place of an optional number is taken (optional_number).
enum class OptionalNumber
{
  NUMBER,      // the word is a number: it is taken
  OTHER_WORD,  // the word is another option or a name: the numbers end before it
  REFUSED      // the word looks like a number but is none: refused
};

// Whether a word begins like a number: a digit or a point, after an optional sign; or is "nan" or "inf"
// (in any case, after an optional sign). A word with a '/' is a path ("./g1.las", "../dir/2019.las",
// "1/a.las"), never a number. The one place that tells a number from a word in the place of an
// optional number, for every option that takes one.
inline bool looks_like_number(const char* text)
{
  if (text == nullptr || std::strchr(text, '/') != nullptr) return false;
  const char* body = (text[0] == '-' || text[0] == '+') ? text + 1 : text;
  if (std::isdigit(static_cast<unsigned char>(body[0])) || body[0] == '.') return true;
  for (const char* word : {"nan", "inf"})
  {
    size_t k = 0;
    while (word[k] && std::tolower(static_cast<unsigned char>(body[k])) == word[k]) k++;
    if (word[k] == '\0' && body[k] == '\0') return true;
  }
  return false;
}

// The word `text` in the place of an optional number of `option`: a number is NUMBER, with its value
// in `value`; a word that begins like a number (looks_like_number) but is no number ("5abc", "nan",
// "2019_tile.las") is REFUSED after the error line of number_argument ("needs a number"): a typing
// mistake in a number must not become an input file; any other word is OTHER_WORD. A refused word
// named like a file, with an extension that holds a letter ("2019_tile.las"), gets the way to name
// such a file on the same line: "ERROR: '-istx' needs a number, not '2019_tile.las'. to name a file,
// write '-i 2019_tile.las' or './2019_tile.las'".
inline OptionalNumber optional_number(const char* option, const char* text, F64* value)
{
  if (read_number(text, value)) return OptionalNumber::NUMBER;
  if (!looks_like_number(text)) return OptionalNumber::OTHER_WORD;
  const char* extension = std::strrchr(text, '.');
  bool file_name = false;
  for (const char* c = extension ? extension + 1 : ""; *c && !file_name; c++)
    file_name = std::isalpha(static_cast<unsigned char>(*c)) != 0;
  if (file_name)
    print_error("ERROR: '%s' needs a number, not '%s'. to name a file, write '-i %s' or './%s'\n", option, text, text,
                text);
  else
    number_argument(option, text);
  return OptionalNumber::REFUSED;
}

// A further value of an option that takes a list of numbers, which goes on while the next word begins
// with one of the characters `first` ("123456789" where a following "0" is a word of its own): as
// optional_number for such a word, OTHER_WORD for any other (also for none).
inline OptionalNumber further_number(const char* option, const char* text, const char* first, F64* value)
{
  if (text == nullptr || text[0] == '\0' || std::strchr(first, text[0]) == nullptr) return OptionalNumber::OTHER_WORD;
  return optional_number(option, text, value);
}

// The value of a word that number_argument accepted (0 for one it refuses).
inline F64 number_value(const char* text)
{
  F64 value = 0.0;
  return read_number(text, &value) ? value : 0.0;
}

// The integer of a word that number_argument accepted: its number truncated toward zero and held at
// `low` .. `high` (0 for a word it refuses).
inline I64 integer_value(const char* text, I64 low = INT32_MIN, I64 high = INT32_MAX)
{
  const F64 value = std::trunc(number_value(text));
  if (value <= static_cast<F64>(low)) return low;
  if (value >= static_cast<F64>(high)) return high;
  return static_cast<I64>(value);
}

#endif
