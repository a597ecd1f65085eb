#ifndef POINTLIB_FORMATS_LASWRITERSIDE_HPP
#define POINTLIB_FORMATS_LASWRITERSIDE_HPP

#include <cstdio>

#include "io/LASwriter.hpp"
#include "pointlib/types.hpp"

class LASheader;

// What every writer of a format other than LAS shares: the output stream (a file of its own when it
// created it), the failure that ends writing after one error line, and the end of the output in
// `close`. These formats have no chunks and no header to rewrite afterwards.
class LASwriterSide : public LASwriter
{
public:
  bool chunk() override { return false; }
  bool update_header(const LASheader*, bool = false, bool = false) override { return true; }
  bool has_error() const override { return failed; }

protected:
  // writes to `file` from now on (a stream the caller keeps open unless the writer marks it as its
  // own); no point written and no failure yet
  void start_output(FILE* file);
  // prints the message unless writing failed already, and marks the output failed; false
  bool fail(const char* message);
  // flushes the output and closes a file of its own; point_total takes the points written and
  // points_written starts over. The given bytes written, 0 when the output failed.
  I64 finish_output(I64 bytes);

  FILE* file = nullptr;
  bool own_file = false;
  bool failed = false;
};

#endif
