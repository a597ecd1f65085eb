#ifndef TOOLS_COMMON_STAGED_OUTPUT_FILE_HPP
#define TOOLS_COMMON_STAGED_OUTPUT_FILE_HPP

// One point output of a run, written so that a failed or interrupted run never leaves a
// complete-looking output and never removes what it did not create. A regular file (new or
// existing, also behind a symbolic link) is written to a temporary file in a private folder made
// beside the final file and renamed over it only on `commit`; the old file stays untouched until then.
// Standard output, the nil output and files that are not regular (pipes, devices such as /dev/null)
// are written directly and never removed. An existing file that the run's user may not write is
// not replaced (the rename would get round its permissions). A signal that ends the run
// removes the temporary file and folder, whose name carries the process id of the run.
//
// A name the run derived (from an input name, instead of a name the user gave) never replaces a
// file or link: it is refused when one exists as the output is opened, and the commit gives the
// temporary file that name only while it is still free, so that a file made meanwhile (by another
// run deriving the same name from the same folder) is kept and this output fails.

#include <sys/types.h>

#include <string>

#include "pointlib/types.hpp"

class LASheader;
class LASwriteOpener;
class LASwriter;

// Closes the writer of an output: a complete one with close(true), one the run will not keep with
// close_unkept, so that nothing is said of the counts of an output that is then removed. What the
// close gives.
I64 close_writer(LASwriter* writer, bool complete);

class OutputFile
{
public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // an output neither committed nor abandoned is abandoned
  ~OutputFile();

  // Opens the writer for the final name (empty: the write opener's standard or nil output) in the
  // format the write opener chose; `derived` for a name the run derived. Null after an ERROR line
  // ("ERROR: output file '<name>' already exists. no output written" for a derived name that is
  // taken); nothing is then left behind.
  LASwriter* open(LASwriteOpener* write_opener, const LASheader* header, const std::string& final_name, bool derived);

  // After the writer closed without error: the temporary file takes the final name. False after an
  // ERROR line (the temporary file is then removed), also when a derived name was taken meanwhile.
  bool commit();

  // Removes the temporary file, if there is one; a direct output is left as it is.
  void abandon();

  // After a commit, when a file written together with this one could not be committed: removes the
  // file the commit made, when no file of that name was there before; a file it replaced stays.
  void remove_created();

  // the name the user gave (empty for standard or nil output)
  const std::string& name() const { return final_name; }

private:
  std::string final_name;
  std::string target;            // the file the rename replaces (the target of a symbolic link)
  std::string temporary;         // empty for a direct output
  std::string temporary_folder;  // the private folder that holds the temporary file
  mode_t mode = 0;               // the permissions the final file gets
  bool created = false;          // the commit made the file: none was there before
  bool derived = false;          // the name was derived: the commit never replaces a file
  int tracked_file = -1;         // the interrupt cleanup's entries of the temporary file and folder
  int tracked_folder = -1;
  bool prepare_temporary();
  void forget_temporary();
  // "ERROR: output file '<name>' already exists. no output written"
  void report_taken() const;
};

#endif
