#include "pointlib/error_line.hpp"
#include "pointlib/last_error_line.hpp"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

namespace {

// the ERROR lines printed so far
std::atomic<unsigned long> errors_printed{0};

// A line held: an ERROR line with its number in the count of all ERROR lines, or a line that continues
// the ERROR line of that number.
struct HeldLine
{
  unsigned long number;
  std::string text;  // without its line break
  bool continuation;
};

// the last ERROR lines printed and their continuations, the latest last, behind their own lock
std::mutex last_error_lock;
std::deque<HeldLine> last_errors;
const size_t ERRORS_HELD = 16;
unsigned long last_dropped = 0;  // the number of the latest line no longer held

void hold_line(unsigned long number, std::string text, bool continuation)
{
  while (!text.empty() && text.back() == '\n') text.pop_back();
  std::lock_guard<std::mutex> hold(last_error_lock);
  last_errors.push_back(HeldLine{number, std::move(text), continuation});
  if (last_errors.size() > ERRORS_HELD)
  {
    last_dropped = last_errors.front().number;
    last_errors.pop_front();
  }
}

// the text of a message, formatted as fprintf does
std::string formatted(const char* format, va_list arguments)
{
  va_list copy;
  va_copy(copy, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(&text[0], text.size() + 1, format, arguments);
  return text;
}

// the last held ERROR line (not a continuation), or none
const HeldLine* last_held_error()
{
  for (auto line = last_errors.rbegin(); line != last_errors.rend(); ++line)
    if (!line->continuation) return &*line;
  return nullptr;
}

// whether a message text of the suite is an ERROR line
bool begins_with_error(const char* text)
{
  while (*text == '\n') text++;
  return std::strncmp(text, "ERROR", 5) == 0;
}

}  // namespace

void print_error(const char* format, ...)
{
  va_list arguments;
  va_start(arguments, format);
  vprint_error(format, arguments);
  va_end(arguments);
}

void vprint_error(const char* format, va_list arguments)
{
  const unsigned long number = errors_printed.fetch_add(1) + 1;
  std::string text = formatted(format, arguments);
  std::fputs(text.c_str(), stderr);
  hold_line(number, std::move(text), false);
}

void print_message(const char* format, ...)
{
  va_list arguments;
  va_start(arguments, format);
  vprint_message(format, arguments);
  va_end(arguments);
}

void vprint_message(const char* format, va_list arguments)
{
  if (begins_with_error(format))
    vprint_error(format, arguments);
  else
    std::vfprintf(stderr, format, arguments);
}

void put_message(const char* text)
{
  if (begins_with_error(text))
    print_error("%s", text);
  else
    std::fputs(text, stderr);
}

void put_continuation(const char* text)
{
  std::fputs(text, stderr);
  hold_line(errors_printed.load(), text, true);
}

bool error_line_printed() { return errors_printed.load() != 0; }

std::string last_error_line()
{
  std::lock_guard<std::mutex> hold(last_error_lock);
  const HeldLine* last = last_held_error();
  return last ? last->text : std::string();
}

std::string error_line_after(unsigned long mark)
{
  std::lock_guard<std::mutex> hold(last_error_lock);
  if (last_dropped <= mark)
  {
    for (const HeldLine& line : last_errors)
      if (line.number > mark && !line.continuation) return line.text;
  }
  const HeldLine* last = last_held_error();
  return last ? last->text : std::string();
}

bool error_lines_after_hold(unsigned long mark, const std::string& words)
{
  std::lock_guard<std::mutex> hold(last_error_lock);
  for (const HeldLine& line : last_errors)
    if (line.number > mark && line.text.find(words) != std::string::npos) return true;
  return false;
}

unsigned long error_lines_printed() { return errors_printed.load(); }
