#ifndef POINTLIB_FORMATS_INPUT_FORMATS_HPP
#define POINTLIB_FORMATS_INPUT_FORMATS_HPP

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "io/formats/text_attribute.hpp"
#include "pointlib/types.hpp"

class LASreader;

// What the readers of the side formats take from the input options besides scale factors and offsets.
struct SideInputSettings
{
  std::optional<std::string> parse_string;
  I32 skip_lines = 0;
  bool populate_header = false;
  U8 point_type = 0;
  bool ipts = false;
  bool iptx = false;
  F32 translate_intensity = 0.0f;
  F32 scale_intensity = 1.0f;
  F32 translate_scan_angle = 0.0f;
  F32 scale_scan_angle = 1.0f;
  std::vector<TextAttribute> attributes;
  bool comma_not_point = false;
};

// One input format: how a name is recognised, how the messages name its reader, and how its reader
// is created, opened and reopened. The read opener, the merged reader and the buffered reader choose
// readers through this table only, so that a new format is one row here and one file pair beside it.
struct InputFormat
{
  U32 code;            // the read opener's format code
  const char* kind;    // the format's word in messages ("LAS", "TXT", ...)
  const char* reader;  // the reader's name in messages ("lasreadertxt")
  const char* lower;   // the name part that selects the format (null: every other name)
  const char* upper;
  bool uses_index;  // a spatial index beside the file is attached
  // the reader for the requested scale factors and offsets (each three values or null), its
  // rescale, reoffset or rescalereoffset form where the format has one; none for LAS and pcz, which
  // the read opener creates itself
  LASreader* (*create)(const F64* scale_factor, const F64* offset, const SideInputSettings& settings);
  // opens a reader this row created; false after the reader's own message
  bool (*open)(LASreader* reader, const char* file_name, const SideInputSettings& settings);
  // the same file at its first point again
  bool (*reopen)(LASreader* reader, const char* file_name);
  // opens on a stream without a name (the standard input); null where the format cannot
  bool (*open_stream)(LASreader* reader, FILE* stream, const SideInputSettings& settings);
};

// the row of a name: the first row whose lower- or upper-case part the name contains, else text
const InputFormat& input_format_of(const char* file_name);
// The row of the named file: that of its name, except that a regular file whose name chooses text but
// which starts with "LASF" is a LAS file (LAS or pcz, as its header says), after "WARNING: the
// extension of 'G.Las' is neither '.las' nor '.LAS'. it starts with "LASF" and is read as LAS" (once
// per input and run). Every reader of a named input is chosen through this.
const InputFormat& input_format_of_file(const char* file_name);
// Whether a file written in format `written` (the write opener's code: 0 and 1 LAS, 2 pcz, 3 BIN, 4
// QFIT, 5 VRML, 6 text) is read back under `file_name`: LAS and pcz under a name of theirs or one read as
// text (by their signature, see input_format_of_file), the other formats only under a name that
// chooses their reader. VRML is written for viewers; the suite does not read it.
bool name_reads_back(const char* file_name, U32 written);
// True when the named file's format is of the kind of `first`; else false after "ERROR: cannot mix
// <kind of first> with <kind>. skipping '<name>' ...": the files read as one (merged, or a main file
// and its neighbours) are all of one kind.
bool same_kind(const InputFormat& first, const char* file_name);

// Says "WARNING: the extension of 'T.Las' is neither '.las' nor '.LAS'. it is read as ASCII text"
// (once per input and run) for a name read as text whose extension is that of a point format, or of a
// PTS or PTX scan export, spelt in neither lower nor upper case: the name looks like another format's.
void warn_if_read_as_text(const char* file_name);

// the row of a format code, or null
const InputFormat* input_format(U32 code);

// true when the named file can be opened for reading; else false after "ERROR: file name pointer is
// NULL" or "ERROR: file '<name>' cannot be opened: <cause>" (missing, not readable, a folder)
bool check_file_name(const char* file_name);

#endif
