#ifndef POINTLIB_FORMATS_TEXT_LINES_HPP
#define POINTLIB_FORMATS_TEXT_LINES_HPP

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "pointlib/types.hpp"

// Whole lines of a text stream, of any length, without their line end (LF, CR LF or a lone CR at
// the end) and, in the first line, without a UTF-8 byte-order mark before it. A line longer than
// MAX_LINE bytes (without its line end) is skipped with a warning (left out for the lines
// `quiet_through` names) and reading goes on with the next line. A read error ends the lines and is
// remembered.
//
// The lines are cut from a buffer of the reader's own: a regular file is read into it in whole
// blocks, any other stream (a pipe, a terminal, a decompressor) up to the end of its next line, so
// that a line is taken as soon as it has arrived. The stream is read ahead of the lines delivered.
//
// A reader that bounds what it reads without a line it can use (`bound_unparsed`) calls `parsed`
// after each such line; once more bytes than the bound were read since, the lines end there and
// `gave_up` says so. An endless input that is no text (a device such as /dev/zero, binary data
// without line ends) then ends instead of being read for ever.
class TextLines
{
public:
  static const size_t MAX_LINE = 1 << 20;

  void attach(FILE* file);
  // the next line into `line`; false at the end of the stream, on a read error or once the bound of
  // bytes without a parsed line is passed
  bool next(std::string& line);
  // the line `next` delivered last is delivered again by the next call (a line read ahead to tell
  // which kind of line it is)
  void give_back(const std::string& line)
  {
    held_line = line;
    held = true;
    number--;
  }
  // lines delivered or skipped so far
  I64 line_number() const { return number; }
  // the warnings about lines up to this number are left out (an earlier pass said them)
  void quiet_through(I64 line) { quiet_line = line; }
  bool has_read_error() const { return read_error; }

  // at most `bytes` bytes are read after the last parsed line (0: no bound)
  void bound_unparsed(I64 bytes) { unparsed_bound = bytes; }
  // the line delivered last was used: the count of bytes without a parsed line starts afresh
  void parsed() { unparsed = 0; }
  // the lines ended because the bound was passed
  bool gave_up() const { return given_up; }
  // the bytes read since the last parsed line
  I64 unparsed_bytes() const { return unparsed; }

private:
  // the bytes of the stream read into the buffer
  static constexpr size_t BLOCK = 1 << 16;
  // more bytes of the stream after those in the buffer, which keeps its bytes from `start` on (moved
  // to its front); false at the end of the stream or on a read error
  bool fill(size_t* scanned);
  // the next line's bytes, as far as they come within the bound: its start, its end (before the line
  // end) and the bytes it takes from the stream (with its line end); false at the end of the stream,
  // on a read error or once the bound is passed. A line too long is let go as it arrives (`skipped`).
  bool cut_line(I64 allowed, I64 read, size_t* start, size_t* stop, I64* bytes, bool* skipped);

  FILE* file = nullptr;
  bool whole_blocks = false;  // the stream is a regular file
  std::vector<char> buffer;
  size_t begin = 0;  // the bytes of the buffer not delivered yet
  size_t end = 0;
  I64 number = 0;
  I64 quiet_line = 0;
  bool read_error = false;
  I64 unparsed_bound = 0;
  I64 unparsed = 0;
  bool given_up = false;
  std::string held_line;
  bool held = false;
};

// Prints the first ten warnings of one kind and counts the others, so that a broken file cannot fill
// the screen; `summary` reports what was not printed. Warnings about the lines an earlier pass over
// the same input reached are left out and not counted (`leave_out_through`).
class WarningLimit
{
public:
  static const I64 PRINTED = 10;
  // true when this warning, about the current line of `lines`, is to be printed
  bool admit() { return (lines == nullptr || lines->line_number() > quiet_line) && ++count <= PRINTED; }
  // one line on the warnings not printed, then starts counting afresh
  void summary(const char* what);
  // leaves out the warnings about the lines of `lines` up to `line`
  void leave_out_through(const TextLines* lines, I64 line)
  {
    this->lines = lines;
    quiet_line = line;
  }

private:
  I64 count = 0;
  const TextLines* lines = nullptr;
  I64 quiet_line = 0;
};

// Splits a line into columns: runs of blanks, tabs, commas and semicolons separate them (with
// `quotes` double quotes too). `next` gives the next column as a terminated token, false at the end.
class TextColumns
{
public:
  explicit TextColumns(const std::string& line) : line(line) {}
  bool next(std::string& token, bool quotes = false);
  // the next column without a copy, valid while the line is
  bool next(std::string_view* token, bool quotes = false);

private:
  const std::string& line;
  size_t position = 0;
};

// Blank-separated words of a text stream (blanks are the bytes 0 to 32), read one at a time without
// a line buffer, so that a line of any length costs no memory. Words longer than MAX_WORD bytes are
// cut there and their rest is skipped (no number is that long).
class TextWords
{
public:
  static const size_t MAX_WORD = 256;

  void attach(FILE* file)
  {
    this->file = file;
    read_error = false;
    at_line_start = true;
  }
  // the next word; `line_start` tells whether it is the first of its line. False at the end.
  bool next(std::string& word, bool* line_start = nullptr);
  // skips the rest of the current line
  void skip_line();
  bool has_read_error() const { return read_error; }

private:
  FILE* file = nullptr;
  bool read_error = false;
  bool at_line_start = true;
};

// A decimal number that fills the whole token: digits with an optional sign, point and exponent
// (no hexadecimal, "nan" or "inf"); false for anything else or a value that is not finite
bool parse_real(const std::string& token, F64* value);
// a decimal integer that fills the whole token and fits 64 bits
bool parse_integer(const std::string& token, I64* value);

#endif
