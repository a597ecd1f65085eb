#ifndef POINTLIB_ERROR_MARK_HPP
#define POINTLIB_ERROR_MARK_HPP

// One ERROR line per mistake: a step that fails prints the line of its cause, and the caller's own line
// for the failed step ("ERROR: cannot open lasreadermerged ...", "ERROR: run ended at ...") follows only
// where the step said nothing, or where that line says more than the cause (the file the cause did not
// name, the inputs after it left unwritten). A mark made before the step tells whether it printed an
// ERROR line since (pointlib/error_line.hpp counts them) and whether that line, or a line that continues
// it, names a file (pointlib/last_error_line.hpp holds the last ones).

#include <string>

#include "pointlib/error_line.hpp"

class ErrorMark
{
public:
  ErrorMark() : count(error_lines_printed()) {}
  // whether an ERROR line was printed since the mark was made
  bool cause_printed() const { return error_lines_printed() != count; }
  // whether an ERROR line printed since the mark, or a line that continues one, names `shown`: a file
  // as the messages show it, in single quotes ("'a.las'"), or "the standard input"
  bool cause_names(const std::string& shown) const;

private:
  unsigned long count;
};

// A file as the messages show it: its name in single quotes.
std::string quoted_file_name(const std::string& name);

// The last line of a step that failed, which names what it leaves undone ("run ended at 'a.las'. no
// output written for it and the 2 inputs after it"), formatted as fprintf does without the "ERROR: "
// in front: an ERROR line where the step said nothing since `since`; after the ERROR line of its cause
// it goes on a line of its own, indented as the continuation of that line, and is no second ERROR line.
void print_outcome_line(const ErrorMark& since, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The line of a step that failed at a file the caller knows ("could not open lasreaderlas for file
// 'b.las'"), which names it as `shown`: as print_outcome_line, and no line at all where the line of the
// cause, or a line that continues it, named the file already.
void print_follow_up_line(const ErrorMark& since, const std::string& shown, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

#endif
