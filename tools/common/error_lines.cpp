#include "tools/common/error_lines.hpp"

#include <errno.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace {

// the word that begins an error line
constexpr char ERROR_WORD[] = "ERROR";
constexpr size_t ERROR_WORD_LENGTH = sizeof(ERROR_WORD) - 1;

// the scan of everything written through the stream; the stream's own lock serializes the calls of
// write_through, and the flag tells other threads
ErrorLineScan scan;
std::atomic<bool> error_printed{false};

ssize_t write_through(void*, const char* buffer, size_t size)
{
  scan.feed(buffer, size);
  if (scan.seen()) error_printed.store(true);
  size_t written = 0;
  while (written < size)
  {
    const ssize_t count = write(STDERR_FILENO, buffer + written, size - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return written > 0 ? static_cast<ssize_t>(written) : -1;
    written += static_cast<size_t>(count);
  }
  return static_cast<ssize_t>(written);
}

}  // namespace

void ErrorLineScan::feed(const char* text, size_t size)
{
  for (size_t i = 0; i < size; i++)
  {
    if (text[i] == '\n')
    {
      column = 0;
      matching = true;
      continue;
    }
    if (matching && column < ERROR_WORD_LENGTH)
    {
      matching = text[i] == ERROR_WORD[column];
      if (matching && column + 1 == ERROR_WORD_LENGTH) error_seen = true;
    }
    column++;
  }
}

void record_error_lines()
{
  cookie_io_functions_t functions = {nullptr, write_through, nullptr, nullptr};
  FILE* stream = fopencookie(nullptr, "w", functions);
  if (stream == nullptr) return;
  setvbuf(stream, nullptr, _IONBF, 0);
  stderr = stream;
}

bool error_line_printed() { return error_printed.load(); }
