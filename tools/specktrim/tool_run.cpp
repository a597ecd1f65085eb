#include "tools/specktrim/tool_run.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// taken when the program is loaded, so that clock_seconds counts from the start of the process
const std::chrono::steady_clock::time_point process_start = std::chrono::steady_clock::now();

}  // namespace

void exit_tool(int code, bool wait)
{
  if (wait)
  {
    fprintf(stderr, "<press ENTER>\n");
    getc(stdin);
  }
  exit(code);
}

F64 clock_seconds()
{
  return std::chrono::duration<F64>(std::chrono::steady_clock::now() - process_start).count();
}

void set_header_text(char field[32], const char* text)
{
  std::memset(field, 0, 32);
  std::strncpy(field, text, 31);
}
