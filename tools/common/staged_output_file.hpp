#ifndef TOOLS_COMMON_STAGED_OUTPUT_FILE_HPP
#define TOOLS_COMMON_STAGED_OUTPUT_FILE_HPP

// One point output of a run, staged and committed as io/staged_file.hpp says. Standard output, the
// nil output and files that are not regular (pipes, devices such as /dev/null) are written directly
// and never removed.

#include <string>
#include <utility>

#include "io/staged_file.hpp"
#include "pointlib/types.hpp"

class LASheader;
class LASwriteOpener;
class LASwriter;

// Closes the writer of an output: a complete one with close(true), one the run will not keep with
// close_unkept, so that nothing is said of the counts of an output that is then removed. What the
// close gives.
I64 close_writer(LASwriter* writer, bool complete);

// Closes the writer of a point output as close_writer does: whether it closed without an error. An
// output of no points may hold no bytes (a text file), which is no failure.
bool close_point_writer(LASwriter* writer, bool complete);

// the words that end the last line of an input that left no output
extern const char* const NO_OUTPUT_WRITTEN;

// The words that end the last line of an input that failed: NO_OUTPUT_WRITTEN unless a call passes
// those of its output (OutputFile::failure_words), as it is.
struct OutcomeWords
{
  OutcomeWords() = default;
  OutcomeWords(std::string words) : text(std::move(words)) {}

  const char* c_str() const { return text.c_str(); }

  std::string text = NO_OUTPUT_WRITTEN;
};

// How many outputs of this process went out on the standard output (OutputFile::open): a run that
// compares the count before and after an input knows whether that input's output began there.
unsigned long standard_outputs_opened();

// "what was written to stdout is incomplete": the words of an output on the standard output that failed
OutcomeWords standard_output_incomplete();

class OutputFile
{
public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens the writer for the final name (empty: the write opener's standard or nil output) in the
  // format the write opener chose; `existing` says whether the name may replace a file. Null after one
  // ERROR line, the writer's own or, where it said nothing, "ERROR: could not open laswriter"; nothing
  // is then left behind.
  LASwriter* open(LASwriteOpener* write_opener, const LASheader* header, const std::string& final_name,
                  ExistingFile existing);

  // After the writer closed without error: the temporary file takes the final name. False after an
  // ERROR line (the temporary file is then removed).
  bool commit() { return staged.temporary().empty() ? true : staged.commit(); }
  // the staged file, for a commit of the output together with a companion (LASwriterSTX::commit_pair)
  StagedFile& staged_file() { return staged; }

  // Removes the temporary file, if there is one; a direct output is left as it is.
  void abandon() { staged.abandon(); }

  // the name the user gave (empty for standard or nil output)
  const std::string& name() const { return final_name; }

  // The words that end the last line of an input whose output failed: NO_OUTPUT_WRITTEN, or for an
  // output written directly, whose bytes went out as they were written, "what was written to stdout
  // is incomplete" (or to '<name>', a pipe or device).
  std::string failure_words() const;

private:
  std::string final_name;
  std::string written_directly;  // where a direct output's bytes went ("stdout", "'<name>'"); empty for none
  StagedFile staged;

  LASwriter* open_writer(LASwriteOpener* write_opener, const LASheader* header, const std::string& name,
                         ExistingFile existing);
};

#endif
