#include "tools/common/staged_output_file.hpp"

#include <sys/stat.h>

#include "io/LASwriter.hpp"
#include "io/openers/LASwriteOpener.hpp"
#include "io/shown_file_name.hpp"

I64 close_writer(LASwriter* writer, bool complete) { return complete ? writer->close(true) : writer->close_unkept(); }

bool close_point_writer(LASwriter* writer, bool complete)
{
  return close_writer(writer, complete) > 0 || !writer->has_error();
}

const char* const NO_OUTPUT_WRITTEN = "no output written";

LASwriter* OutputFile::open(LASwriteOpener* write_opener, const LASheader* header, const std::string& name,
                            ExistingFile existing)
{
  abandon();
  final_name = name;
  written_directly.clear();
  if (final_name.empty())
  {
    if (write_opener->is_piped()) written_directly = "stdout";
    return write_opener->open(header);
  }
  // a pipe or device is written as it is
  struct stat info;
  if (stat(final_name.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
  {
    written_directly = "'" + final_name + "'";
    return write_opener->open(header, final_name.c_str());
  }
  if (!staged.stage(final_name, final_name, existing)) return nullptr;
  // the writer makes the temporary file: one made beforehand and opened again with truncation would
  // have the file system write all its data out when it is closed, which costs a large output a good
  // part of its run; the writer's messages name the output the user gave
  const ShownFileName shown(staged.temporary().c_str(), final_name.c_str());
  LASwriter* writer = write_opener->open(header, staged.temporary().c_str());
  if (writer == nullptr) abandon();
  return writer;
}

std::string OutputFile::failure_words() const
{
  if (written_directly.empty()) return NO_OUTPUT_WRITTEN;
  return "what was written to " + written_directly + " is incomplete";
}
