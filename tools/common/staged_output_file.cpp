#include "tools/common/staged_output_file.hpp"

#include <sys/stat.h>

#include "io/LASwriter.hpp"
#include "io/openers/LASwriteOpener.hpp"
#include "io/shown_file_name.hpp"
#include "pointlib/error_line.hpp"

I64 close_writer(LASwriter* writer, bool complete) { return complete ? writer->close(true) : writer->close_unkept(); }

bool close_point_writer(LASwriter* writer, bool complete)
{
  return close_writer(writer, complete) > 0 || !writer->has_error();
}

const char* const NO_OUTPUT_WRITTEN = "no output written";

namespace {

// the outputs of the process opened on the standard output
unsigned long standard_outputs = 0;
// where the bytes of an output on the standard output go, as failure words name it
const char* const STANDARD_OUTPUT = "stdout";

std::string incomplete_words(const std::string& where) { return "what was written to " + where + " is incomplete"; }

}  // namespace

unsigned long standard_outputs_opened() { return standard_outputs; }

OutcomeWords standard_output_incomplete() { return incomplete_words(STANDARD_OUTPUT); }

LASwriter* OutputFile::open(LASwriteOpener* write_opener, const LASheader* header, const std::string& name,
                            ExistingFile existing)
{
  const unsigned long errors = error_lines_printed();
  LASwriter* writer = open_writer(write_opener, header, name, existing);
  // a writer that said why it failed needs no second line
  if (writer == nullptr && error_lines_printed() == errors) print_error("ERROR: could not open laswriter\n");
  return writer;
}

LASwriter* OutputFile::open_writer(LASwriteOpener* write_opener, const LASheader* header, const std::string& name,
                                   ExistingFile existing)
{
  abandon();
  final_name = name;
  written_directly.clear();
  if (final_name.empty())
  {
    if (write_opener->is_piped())
    {
      written_directly = STANDARD_OUTPUT;
      standard_outputs++;
    }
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
  return incomplete_words(written_directly);
}
