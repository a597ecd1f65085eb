#ifndef POINTLIB_FORMATS_PARSE_STRING_HPP
#define POINTLIB_FORMATS_PARSE_STRING_HPP

#include <cstddef>

#include "pointlib/types.hpp"

class LASheader;

// The letters a text reader or writer accepts in its parse string, and what it prints for a letter
// it does not know.
struct ParseLetters
{
  const char* valid;        // the letters besides the digits
  const char* missing;      // the end of the line for a digit without attribute ("does not exist.")
  const char* const* help;  // the lines listing the valid letters
  size_t help_lines;
};

// Checks a parse string: a digit names an extra bytes attribute of the header (its start in the
// point's extra bytes goes to attribute_starts[digit]); every other letter must be one of
// letters.valid. False after "ERROR: extra bytes attribute '<digit>' <missing>" or after
// "ERROR: unknown symbol '<letter>' in parse string. valid are" and the help lines.
bool check_parse_letters(const char* parse_string, const ParseLetters& letters, const LASheader& header,
                         I32 attribute_starts[10]);

#endif
