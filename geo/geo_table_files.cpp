/*
 * Derives table paths from the folder of the running executable, read from the /proc link, or of a
 * program the caller names.
 */
#include "geo/geo_table_files.hpp"

#include <unistd.h>

std::string running_program_path(const char* argv0)
{
  char buffer[4096];
  // readlink writes no terminating zero, so the string is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (length > 0) return std::string(buffer, static_cast<size_t>(length));
  return argv0 ? argv0 : "";
}

std::string geo_table_path(const std::string& program_path, const char* table)
{
  // the running program does not change while it runs
  static const std::string running = running_program_path(nullptr);
  const std::string& program = program_path.empty() ? running : program_path;
  const size_t slash = program.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : program.substr(0, slash);
  return folder + "/serf/geo/" + table;
}
