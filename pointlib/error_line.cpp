#include "pointlib/error_line.hpp"
#include "pointlib/last_error_line.hpp"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

namespace {

// the ERROR lines printed so far
std::atomic<unsigned long> errors_printed{0};

// the last ERROR lines printed through print_error, with their numbers in the count of all ERROR lines,
// the latest last, behind their own lock
std::mutex last_error_lock;
std::deque<std::pair<unsigned long, std::string>> last_errors;
const size_t ERRORS_HELD = 16;
unsigned long last_dropped = 0;  // the number of the latest line no longer held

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
  va_list copy;
  va_copy(copy, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(&text[0], text.size() + 1, format, arguments);
  std::fputs(text.c_str(), stderr);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  std::lock_guard<std::mutex> hold(last_error_lock);
  last_errors.emplace_back(number, text);
  if (last_errors.size() > ERRORS_HELD)
  {
    last_dropped = last_errors.front().first;
    last_errors.pop_front();
  }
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
  if (begins_with_error(format)) errors_printed.fetch_add(1);
  std::vfprintf(stderr, format, arguments);
}

void put_message(const char* text)
{
  if (begins_with_error(text)) errors_printed.fetch_add(1);
  std::fputs(text, stderr);
}

bool error_line_printed() { return errors_printed.load() != 0; }

std::string last_error_line()
{
  std::lock_guard<std::mutex> hold(last_error_lock);
  return last_errors.empty() ? std::string() : last_errors.back().second;
}

std::string error_line_after(unsigned long mark)
{
  std::lock_guard<std::mutex> hold(last_error_lock);
  if (last_dropped <= mark)
  {
    for (const auto& line : last_errors)
      if (line.first > mark) return line.second;
  }
  return last_errors.empty() ? std::string() : last_errors.back().second;
}

unsigned long error_lines_printed() { return errors_printed.load(); }
