#include "io/formats/text_lines.hpp"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>

bool TextLines::next(std::string& line)
{
  if (held)
  {
    line = held_line;
    held = false;
    number++;
    return true;
  }
  if (file == nullptr || read_error || given_up) return false;
  // the bytes this call may still read before the bound of bytes without a parsed line is passed
  const I64 allowed = unparsed_bound > 0 ? unparsed_bound - unparsed : INT64_MAX;
  I64 read = 0;
  while (true)
  {
    line.clear();
    bool any = false;
    bool too_long = false;
    int c;
    // byte by byte, so that NUL bytes inside a line neither end it nor join it to the next
    while ((c = getc_unlocked(file)) != EOF)
    {
      if (++read > allowed)
      {
        unparsed += read - 1;
        given_up = true;
        return false;
      }
      any = true;
      if (c == '\n') break;
      if (too_long) continue;
      if (line.size() >= MAX_LINE)
      {
        too_long = true;
        line.clear();
        line.shrink_to_fit();
        continue;
      }
      line.push_back(static_cast<char>(c));
    }
    if (std::ferror(file))
    {
      read_error = true;
      return false;
    }
    if (!any) return false;
    number++;
    if (!too_long) break;
    if (number > quiet_line)
      std::fprintf(stderr, "WARNING: line %" PRId64 " is longer than %zu bytes. skipping ...\n", number, MAX_LINE);
  }
  unparsed += read;
  while (!line.empty() && line.back() == '\r') line.pop_back();
  // a UTF-8 byte-order mark, which some programs write before the first line of a text file
  if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
  return true;
}

void WarningLimit::summary(const char* what)
{
  if (count > PRINTED) std::fprintf(stderr, "WARNING: %" PRId64 " more %s were not printed\n", count - PRINTED, what);
  count = 0;
}

bool TextColumns::next(std::string& token, bool quotes)
{
  auto separator = [quotes](char c) { return c == ' ' || c == '\t' || c == ',' || c == ';' || (quotes && c == '"'); };
  while (position < line.size() && separator(line[position])) position++;
  if (position >= line.size()) return false;
  const size_t start = position;
  while (position < line.size() && !separator(line[position])) position++;
  token.assign(line, start, position - start);
  return true;
}

bool TextWords::next(std::string& word, bool* line_start)
{
  word.clear();
  if (file == nullptr || read_error) return false;
  int c;
  while ((c = getc_unlocked(file)) != EOF && c <= ' ')
  {
    if (c == '\n') at_line_start = true;
  }
  if (c == EOF)
  {
    if (std::ferror(file)) read_error = true;
    return false;
  }
  if (line_start) *line_start = at_line_start;
  at_line_start = false;
  do
  {
    if (word.size() < MAX_WORD) word.push_back(static_cast<char>(c));
  } while ((c = getc_unlocked(file)) != EOF && c > ' ');
  if (c == '\n') at_line_start = true;
  if (c == EOF && std::ferror(file)) read_error = true;
  return true;
}

void TextWords::skip_line()
{
  if (file == nullptr || at_line_start) return;
  int c;
  while ((c = getc_unlocked(file)) != EOF && c != '\n')
  {}
  at_line_start = true;
}

bool parse_real(const std::string& token, F64* value)
{
  if (token.empty()) return false;
  for (char c : token)
  {
    if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E')) return false;
  }
  char* end = nullptr;
  const F64 v = std::strtod(token.c_str(), &end);
  if (end != token.c_str() + token.size() || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

bool parse_integer(const std::string& token, I64* value)
{
  if (token.empty()) return false;
  for (char c : token)
  {
    if (!((c >= '0' && c <= '9') || c == '+' || c == '-')) return false;
  }
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(token.c_str(), &end, 10);
  if (end != token.c_str() + token.size() || errno == ERANGE) return false;
  *value = v;
  return true;
}
