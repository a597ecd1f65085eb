#include "io/formats/text_lines.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>

void TextLines::attach(FILE* file)
{
  this->file = file;
  number = 0;
  read_error = false;
  unparsed = 0;
  given_up = false;
  held = false;
  begin = end = 0;
  struct stat status;
  whole_blocks = file != nullptr && fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
}

bool TextLines::fill(size_t* scanned)
{
  if (begin > 0)
  {
    std::memmove(buffer.data(), buffer.data() + begin, end - begin);
    end -= begin;
    *scanned -= begin;
    begin = 0;
  }
  if (end == buffer.size()) buffer.resize(std::max(BLOCK, 2 * buffer.size()));
  char* into = buffer.data() + end;
  const size_t room = buffer.size() - end;
  size_t got = 0;
  if (whole_blocks)
  {
    got = std::fread(into, 1, room, file);
  }
  else
  {
    // byte by byte up to the line end, so that a line is delivered as soon as it arrived
    int c;
    while (got < room && (c = getc_unlocked(file)) != EOF)
    {
      into[got++] = static_cast<char>(c);
      if (c == '\n') break;
    }
  }
  end += got;
  return got > 0;
}

bool TextLines::cut_line(I64 allowed, I64 read, size_t* start, size_t* stop, I64* bytes, bool* skipped)
{
  I64 dropped = 0;         // the bytes of a line too long, let go as they arrived
  size_t scanned = begin;  // no line end before this
  while (true)
  {
    // NUL bytes inside a line neither end it nor join it to the next
    const char* found =
        end > scanned ? static_cast<const char*>(std::memchr(buffer.data() + scanned, '\n', end - scanned)) : nullptr;
    const size_t line_end = found ? static_cast<size_t>(found - buffer.data()) : end;
    if (read + dropped + static_cast<I64>(line_end - begin) + (found ? 1 : 0) > allowed)
    {
      unparsed = unparsed_bound;
      given_up = true;
      return false;
    }
    if (!found)
    {
      // a line of MAX_LINE bytes may still be followed by the CR of a CR LF
      if (dropped > 0 || end - begin > MAX_LINE + 1)
      {
        dropped += static_cast<I64>(end - begin);
        begin = end = 0;
      }
      scanned = end;
      if (fill(&scanned)) continue;
      if (std::ferror(file))
      {
        read_error = true;
        return false;
      }
      // the last line, without a line end
      if (dropped == 0 && begin == end) return false;
    }
    *start = begin;
    *stop = found ? line_end : end;
    *bytes = dropped + static_cast<I64>(*stop - begin) + (found ? 1 : 0);
    // the line's length without the CR of a CR LF or of a last line
    const size_t length = *stop - begin - (*stop > begin && buffer[*stop - 1] == '\r' ? 1 : 0);
    *skipped = dropped > 0 || length > MAX_LINE;
    begin = found ? line_end + 1 : end;
    return true;
  }
}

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
  size_t start = 0;
  size_t stop = 0;
  while (true)
  {
    I64 bytes = 0;
    bool skipped = false;
    if (!cut_line(allowed, read, &start, &stop, &bytes, &skipped)) return false;
    read += bytes;
    number++;
    if (!skipped) break;
    if (number > quiet_line)
      std::fprintf(stderr, "WARNING: line %" PRId64 " is longer than %zu bytes. skipping ...\n", number, MAX_LINE);
  }
  unparsed += read;
  while (stop > start && buffer[stop - 1] == '\r') stop--;
  // a UTF-8 byte-order mark, which some programs write before the first line of a text file
  if (number == 1 && stop - start >= 3 && std::memcmp(buffer.data() + start, "\xEF\xBB\xBF", 3) == 0) start += 3;
  line.assign(buffer.data() + start, stop - start);
  return true;
}

void WarningLimit::summary(const char* what)
{
  if (count > PRINTED) std::fprintf(stderr, "WARNING: %" PRId64 " more %s were not printed\n", count - PRINTED, what);
  count = 0;
}

bool TextColumns::next(std::string& token, bool quotes)
{
  std::string_view column;
  if (!next(&column, quotes)) return false;
  token.assign(column);
  return true;
}

bool TextColumns::next(std::string_view* token, bool quotes)
{
  auto separator = [quotes](char c) { return c == ' ' || c == '\t' || c == ',' || c == ';' || (quotes && c == '"'); };
  while (position < line.size() && separator(line[position])) position++;
  if (position >= line.size()) return false;
  const size_t start = position;
  while (position < line.size() && !separator(line[position])) position++;
  *token = std::string_view(line.data() + start, position - start);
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
