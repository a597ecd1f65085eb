/*
 * Passes the points of a wrapped reader through unchanged while copying each one to standard
 * output as a LAS stream. The open call takes the reader, copies its header, lays out the point
 * and starts the writer; each read then pulls a point from the wrapped reader, copies it into this
 * object's point and writes it. When the points run out the writer is closed and dropped, so a
 * later pass only delivers. A write failure does not stop the reading: it sets a flag that
 * has_error reports.
 */
#include "io/LASreaderPipeOn.hpp"

#include <cstdio>

#include "io/LASwriterLAS.hpp"
#include "pointlib/error_line.hpp"

namespace {

// the output stream: raw point records in chunks of this many points
const I32 STDOUT_CHUNK_SIZE = 50000;

}  // namespace

LASreaderPipeOn::LASreaderPipeOn() = default;

LASreaderPipeOn::~LASreaderPipeOn()
{
  // The writer goes before the wrapped reader is closed and released.
  stdout_writer.reset();
  if (wrapped_reader) wrapped_reader->close(true);
  wrapped_reader.reset();
}

bool LASreaderPipeOn::init_point()
{
  if (header.corvex) return point.init(&header, header.corvex->num_items, header.corvex->items, &header);
  return point.init(&header, header.point_data_format, header.point_data_record_length, &header);
}

bool LASreaderPipeOn::open(LASreader* reader)
{
  if (reader == nullptr)
  {
    print_error("ERROR: no lasreader\n");
    return false;
  }
  // Ownership passes before any step that can fail, so the caller must not delete the reader even
  // when false comes back.
  wrapped_reader.reset(reader);

  // a copy of the wrapped reader's header: the wrapped reader keeps its records, so that its points
  // keep the attribute descriptions they refer to
  header = reader->header;
  if (!init_point()) return false;

  stdout_writer.reset(new LASwriterLAS());
  if (!stdout_writer->open(stdout, &header, 0, 0, STDOUT_CHUNK_SIZE))
  {
    stdout_writer.reset();
    print_error("ERROR: opening laswriterlas to stdout\n");
    return false;
  }
  // The 64-bit extended count serves only when the 32-bit one is 0.
  point_total = header.number_of_point_records ? header.number_of_point_records
                                               : static_cast<I64>(header.extended_number_of_point_records);
  points_read = 0;
  return true;
}

bool LASreaderPipeOn::read_point_default()
{
  if (wrapped_reader && wrapped_reader->read_point())
  {
    point = wrapped_reader->point;
    // Dropping the writer after a failed write means the error is printed once and later points
    // are still delivered. The number in the message counts from 0, because points_read rises only
    // afterwards.
    if (stdout_writer && !stdout_writer->write_point(&point))
    {
      print_error("ERROR: cannot pipe point %lld on to stdout\n", static_cast<long long>(points_read));
      stdout_writer.reset();
      pipe_failed = true;
    }
    points_read++;
    return true;
  }
  // A close that answers 0 counts as a failed pipe, although every point was delivered.
  if (stdout_writer)
  {
    // the writer updates the header it wrote as far as the stream allows
    if (stdout_writer->close(true) == 0) pipe_failed = true;
    stdout_writer.reset();
  }
  // the point goes back to the zero point (returns 1 of 1) with the same layout
  init_point();
  return false;
}

bool LASreaderPipeOn::has_error() const { return pipe_failed || wrapped_reader->has_error(); }

const char* LASreaderPipeOn::get_failed_file_name() const { return wrapped_reader->get_failed_file_name(); }

void LASreaderPipeOn::set_index(LASindex* index)
{
  if (wrapped_reader) wrapped_reader->set_index(index);
}

LASindex* LASreaderPipeOn::get_index() const { return wrapped_reader ? wrapped_reader->get_index() : nullptr; }

I32 LASreaderPipeOn::get_format() const { return wrapped_reader ? wrapped_reader->get_format() : 0; }

void LASreaderPipeOn::set_filter(LASfilter* filter)
{
  if (wrapped_reader) wrapped_reader->set_filter(filter);
}

void LASreaderPipeOn::set_transform(LAStransform* transform)
{
  if (wrapped_reader) wrapped_reader->set_transform(transform);
}

bool LASreaderPipeOn::inside_none() { return wrapped_reader ? wrapped_reader->inside_none() : false; }

bool LASreaderPipeOn::inside_tile(F32 ll_x, F32 ll_y, F32 size)
{
  return wrapped_reader ? wrapped_reader->inside_tile(ll_x, ll_y, size) : false;
}

bool LASreaderPipeOn::inside_circle(F64 center_x, F64 center_y, F64 radius)
{
  return wrapped_reader ? wrapped_reader->inside_circle(center_x, center_y, radius) : false;
}

bool LASreaderPipeOn::inside_rectangle(F64 min_x, F64 min_y, F64 max_x, F64 max_y)
{
  return wrapped_reader ? wrapped_reader->inside_rectangle(min_x, min_y, max_x, max_y) : false;
}

// The output stream is left alone here; it ends with the last point or in the destructor.
void LASreaderPipeOn::close(bool close_stream)
{
  if (wrapped_reader) wrapped_reader->close(close_stream);
}
