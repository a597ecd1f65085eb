/*
 * Walks the parse string once and stops at the first character it cannot accept; an empty string
 * passes.
 */
#include "io/formats/parse_string.hpp"

#include <cstdio>
#include <cstring>

#include "pointlib/LASheader.hpp"
#include "pointlib/error_line.hpp"

bool check_parse_letters(const char* parse_string, const ParseLetters& letters, const LASheader& header,
                         I32 attribute_starts[10])
{
  for (const char* p = parse_string; *p; p++)
  {
    if (*p >= '0' && *p <= '9')
    {
      const I32 index = *p - '0';
      // With two attributes, '0' and '1' pass and '2' is refused.
      if (index >= header.attribute_count)
      {
        print_error("ERROR: extra bytes attribute '%d' %s\n", index, letters.missing);
        return false;
      }
      // Entries for digits not in the string keep their old values, and those stored before a
      // later failure stay.
      attribute_starts[index] = header.get_attribute_start(index);
      continue;
    }
    if (std::strchr(letters.valid, *p)) continue;
    print_error("ERROR: unknown symbol '%c' in parse string. valid are\n", *p);
    for (size_t i = 0; i < letters.help_lines; i++) std::fputs(letters.help[i], stderr);
    return false;
  }
  return true;
}
