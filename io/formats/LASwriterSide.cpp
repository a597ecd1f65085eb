/*
 * Keeps the state shared by the side-format writers: start_output resets it, fail records the
 * first error, and finish_output settles it.
 */
#include "io/formats/LASwriterSide.hpp"

#include "pointlib/error_line.hpp"

void LASwriterSide::start_output(FILE* file)
{
  this->file = file;
  own_file = false;
  failed = false;
  points_written = 0;
}

bool LASwriterSide::fail(const char* message)
{
  if (!failed) put_message(message);
  failed = true;
  return false;
}

I64 LASwriterSide::finish_output(I64 bytes)
{
  // Buffered bytes may fail only now, so the result waits for flush and close.
  if (std::fflush(file) != 0 || std::ferror(file)) failed = true;
  if (own_file && std::fclose(file) != 0) failed = true;
  file = nullptr;
  own_file = false;
  point_total = points_written;
  points_written = 0;
  return failed ? 0 : bytes;
}
