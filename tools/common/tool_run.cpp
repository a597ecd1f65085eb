#include "tools/common/tool_run.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pointlib/LASheader.hpp"
#include "pointlib/error_line.hpp"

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
  // an ERROR line ends the run with exit code 1, whatever its code path returned
  exit(code == 0 && error_line_printed() ? 1 : code);
}

F64 clock_seconds() { return std::chrono::duration<F64>(std::chrono::steady_clock::now() - process_start).count(); }

void set_header_text(char field[32], const char* text)
{
  std::memset(field, 0, 32);
  std::memcpy(field, text, strnlen(text, 31));
}

void stamp_output_header(LASheader* header, const char* program)
{
  set_header_text(header->system_identifier, SUITE_SYSTEM_IDENTIFIER);
  char software[32];
  snprintf(software, sizeof(software), "%s (%d)", program, TOOL_VERSION);
  set_header_text(header->generating_software, software);
}

void print_tool_version(const char* program)
{
  fprintf(stderr, "%s (%d) of %s\n", program, TOOL_VERSION, SUITE_SYSTEM_IDENTIFIER);
}

void replace_leading_en_dashes(int argc, char* argv[])
{
  for (int i = 1; i < argc; i++)
  {
    if (static_cast<unsigned char>(argv[i][0]) == 0x96) argv[i][0] = '-';
  }
}
