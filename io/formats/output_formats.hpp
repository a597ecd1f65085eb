#ifndef POINTLIB_FORMATS_OUTPUT_FORMATS_HPP
#define POINTLIB_FORMATS_OUTPUT_FORMATS_HPP

#include <cstdio>

#include "pointlib/types.hpp"

class LASheader;
class LASwriter;

// What the writers of the side formats take from the output options.
struct SideOutputSettings
{
  const char* parse_string = nullptr;
  const char* separator = nullptr;
  bool pts = false;
  bool ptx = false;
  F32 scale_rgb = 1.0f;
};

// One output format other than LAS: how the messages name its writer and how the writer is created
// and opened. The write opener chooses side writers through this table only.
struct OutputFormat
{
  U32 code;            // the write opener's format code
  const char* writer;  // the writer's name in messages ("laswritertxt")
  // the opened writer on the named file (or, for a null name, on the stream); null after the
  // writer's own message, or for a format without a writer in this build
  LASwriter* (*open)(const char* file_name, FILE* stream, const LASheader* header, const SideOutputSettings& settings);
};

// the row of a format code, or null (LAS and pcz have none)
const OutputFormat* output_format(U32 code);

#endif
