#ifndef POINTLIB_LASREADERPIPEON_HPP
#define POINTLIB_LASREADERPIPEON_HPP

#include <memory>

#include "io/LASreader.hpp"
#include "pointlib/types.hpp"

class LASindex;
class LASwriterLAS;

// Reads the points of another reader and hands each of them on, at the same time, to the next
// program of a shell pipe: every point it delivers is also written to the standard output as an
// uncompressed LAS stream. The points written are exactly the points the program receives (those
// that passed the wrapped reader's area, filter and transform), in the same order.
//
// The output stream starts at `open` and is closed when the wrapped reader runs out of points; a
// second pass (the read opener's reopen) delivers the points again without writing them again.
// The standard output cannot be rewound, so a stream into a pipe keeps the point count the header
// announced, with the writer's warning.
class LASreaderPipeOn : public LASreader
{
public:
  LASreaderPipeOn();
  ~LASreaderPipeOn() override;

  // takes ownership of the reader (also when the open fails) and starts the output stream
  bool open(LASreader* reader);
  LASreader* get_wrapped_reader() const { return wrapped_reader.get(); }
  // the wrapped reader's points stopped short of the end, or the stream did not take them all
  bool has_error() const override;
  const char* get_failed_file_name() const override;

  // the spatial index of the wrapped reader
  void set_index(LASindex* index);
  LASindex* get_index() const;

  // these reach the wrapped reader
  I32 get_format() const override;
  void set_filter(LASfilter* filter) override;
  void set_transform(LAStransform* transform) override;
  bool inside_none() override;
  bool inside_tile(F32 ll_x, F32 ll_y, F32 size) override;
  bool inside_circle(F64 center_x, F64 center_y, F64 radius) override;
  bool inside_rectangle(F64 min_x, F64 min_y, F64 max_x, F64 max_y) override;
  void close(bool close_stream = true) override;
  bool read_point_default() override;

private:
  bool init_point();

  std::unique_ptr<LASreader> wrapped_reader;
  std::unique_ptr<LASwriterLAS> stdout_writer;
  bool pipe_failed = false;  // the standard output refused a point or its end
};

#endif
