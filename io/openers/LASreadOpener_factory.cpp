// The reader factory of the read opener: turns the gathered options into a ready reader.
//
// LAS and pcz files are read by the LAS reader (or its rescaling and reoffsetting forms); every other
// input by the reader the format table gives its name, from names and (text) from the standard
// input, one at a time, merged, or buffered with points of neighbouring files, and piped on to the
// standard output.
#include "io/openers/LASreadOpener.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "filter/LASfilter.hpp"
#include "index/LASindex.hpp"
#include "io/LASreaderLAS.hpp"
#include "io/LASreaderLASrescale.hpp"
#include "io/LASreaderPipeOn.hpp"
#include "io/LASwaveform13reader.hpp"
#include "io/fopen_compressed.hpp"
#include "io/input_read_twice.hpp"
#include "io/openers/LASreaderBuffered.hpp"
#include "io/openers/LASreaderMerged.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/error_mark.hpp"
#include "transform/LAStransform.hpp"

namespace {

// the LAS reader for the requested scale factors and offsets (or automatic offsets)
LASreaderLAS* new_las_reader(const std::optional<std::array<F64, 3>>& scale,
                             const std::optional<std::array<F64, 3>>& offset, bool auto_reoffset)
{
  if (scale && offset)
  {
    const std::array<F64, 3>& s = *scale;
    const std::array<F64, 3>& o = *offset;
    return new LASreaderLASrescalereoffset(s[0], s[1], s[2], o[0], o[1], o[2]);
  }
  if (scale && auto_reoffset) return new LASreaderLASrescalereoffset((*scale)[0], (*scale)[1], (*scale)[2]);
  if (scale) return new LASreaderLASrescale((*scale)[0], (*scale)[1], (*scale)[2], true);
  if (offset) return new LASreaderLASreoffset((*offset)[0], (*offset)[1], (*offset)[2]);
  if (auto_reoffset) return new LASreaderLASreoffset();
  return new LASreaderLAS();
}

// False after one ERROR line that names a LAS input no LAS reader can read, and why: an archive
// ("ERROR: cannot read '<name>': archives hold text inputs only") or an empty file ("ERROR: cannot
// read '<name>': the file is empty").
bool las_input_readable(const char* name)
{
  if (is_archive_name(name))
  {
    refuse_archive(name);
    return false;
  }
  struct stat status;
  if (stat(name, &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0)
  {
    print_error("ERROR: cannot read '%s': the file is empty\n", name);
    return false;
  }
  return true;
}

}  // namespace

bool input_file_openable(const char* name)
{
  if (!check_file_name(name)) return false;
  return input_format_of_file(name).create || las_input_readable(name);
}

LASreader* LASreadOpener::open(const char* name, bool reset)
{
  if (filter) filter->reset();
  if (transform) transform->reset();

  if (name == nullptr && !names_ever_listed) return open_stdin();

  use_stdin = false;
  if (name == nullptr && input_cursor >= input_names.size()) return nullptr;

  LASreader* reader = nullptr;
  const char* kind = nullptr;
  bool buffered = false;
  if (merged && input_names.size() > 1)
  {
    reader = open_merged();
    kind = "lasreadermerged";
  }
  else if (is_buffered())
  {
    reader = open_buffered(name, reset);
    kind = "lasreaderbuffered";
    buffered = true;
  }
  else
  {
    reader = open_single(name, reset);
    if (reader) kind = input_format_of_file(file_name->c_str()).reader;
  }
  if (reader && !prepare_transform(reader))
  {
    delete reader;
    return nullptr;
  }
  // the filter and the transform were judged on the points read, without those of a buffer left out
  if (reader && buffered && buffer_left_out) static_cast<LASreaderBuffered*>(reader)->remove_buffer();
  if (reader && pipe_on) return pipe_on_reader(reader, kind);
  return reader;
}

bool LASreadOpener::prepare_transform(LASreader* reader) const
{
  if (!read_through_layers && !reader->prepare_filter_and_transform()) return false;
  if (transform && transform_labels_header) transform->label_header(&reader->header);
  return true;
}

LASreader* LASreadOpener::open_merged()
{
  // a merged reader takes every listed name at once
  std::unique_ptr<LASreaderMerged> reader(new LASreaderMerged());
  reader->set_scale_factor(get_scale_factor());
  reader->set_offset(get_offset());
  reader->set_side_input_settings(side_input_settings());
  reader->set_keep_lastiling(keep_lastiling);
  reader->set_io_ibuffer_size(io_ibuffer_size);
  // a file that cannot be added (missing, or of another kind than the first) fails the merged
  // reader: reading on without it would leave its points out of the run; the line of the merged
  // reader follows only where no file said why (ErrorMark)
  const ErrorMark mark;
  bool added = true;
  for (const std::string& listed : input_names) added = reader->add_file_name(listed.c_str()) && added;
  input_cursor = static_cast<U32>(input_names.size());
  if (!added || !reader->open())
  {
    if (!mark.cause_printed())
      print_error("ERROR: cannot open lasreadermerged with %d file names\n", static_cast<int>(input_names.size()));
    return nullptr;
  }
  if (files_are_flightlines) reader->set_files_are_flightlines(true);
  if (apply_file_source_ID) reader->set_apply_file_source_ID(true);
  if (filter) reader->set_filter(filter.get());
  if (transform) reader->set_transform(transform.get());
  apply_area(reader.get());
  return reader.release();
}

LASreader* LASreadOpener::open_buffered(const char* name, bool reset)
{
  if (name)
  {
    file_name = std::string(name);
    if (reset) input_cursor = 0;
  }
  else
  {
    file_name = input_names[input_cursor++];
  }
  std::unique_ptr<LASreaderBuffered> reader(new LASreaderBuffered());
  reader->set_buffer_size(buffer_size);
  reader->set_buffer_delivered(!buffer_left_out);
  reader->set_scale_factor(get_scale_factor());
  reader->set_offset(get_offset());
  reader->set_side_input_settings(side_input_settings());
  // the main file, every other listed name and every neighbour name; a name that cannot be added
  // fails the reader, as the points of its file would be missing from the buffer
  // (the reader leaves out the main file, whatever name it is listed under)
  const ErrorMark mark;
  bool added = reader->set_file_name(file_name->c_str());
  for (const std::string& listed : input_names) added = reader->add_neighbor_file_name(listed.c_str()) && added;
  for (const std::string& neighbor : neighbor_names) added = reader->add_neighbor_file_name(neighbor.c_str()) && added;
  if (filter) reader->set_filter(filter.get());
  if (transform) reader->set_transform(transform.get());
  if (!added || !reader->open())
  {
    if (!mark.cause_printed())
      print_error("ERROR: cannot open lasreaderbuffered with %d file names\n",
                  static_cast<int>(input_names.size() + neighbor_names.size()));
    return nullptr;
  }
  apply_area(reader.get());
  return reader.release();
}

LASreader* LASreadOpener::open_single(const char* name, bool reset)
{
  if (name)
  {
    file_name = std::string(name);
    if (reset) input_cursor = 0;
  }
  else
  {
    file_name = input_names[input_cursor++];
  }
  const char* current = file_name->c_str();
  const U32 file_number = input_cursor;  // the first listed file has number 1

  // the points of every file get the file's number as their point source ID
  if (files_are_flightlines)
  {
    if (!transform) transform.reset(new LAStransform());
    transform->setPointSource(static_cast<U16>(file_number));
  }

  // a file the reader cannot read at all gets one line with the cause; a reader that failed inside
  // the file without saying why gets a line that names the file (ErrorMark)
  if (!input_file_openable(current)) return nullptr;
  const InputFormat& format = input_format_of_file(current);
  if (format.create) return open_side(format, current);

  std::unique_ptr<LASreaderLAS> reader(new_las_reader(scale_factor, offset, auto_reoffset));
  const ErrorMark mark;
  if (!reader->open(current, io_ibuffer_size, false, decompress_selective))
  {
    if (!mark.cause_printed()) print_error("ERROR: cannot open lasreaderlas with file name '%s'\n", current);
    return nullptr;
  }

  // a spatial index in a file beside the point file
  std::unique_ptr<LASindex> index(new LASindex());
  if (index->read(current)) reader->set_index(index.release());

  if (files_are_flightlines)
  {
    reader->header.file_source_ID = static_cast<U16>(input_cursor);
  }
  else if (apply_file_source_ID)
  {
    if (!transform) transform.reset(new LAStransform());
    transform->setPointSource(reader->header.file_source_ID);
  }

  if (filter) reader->set_filter(filter.get());
  if (transform) reader->set_transform(transform.get());
  apply_area(reader.get());
  return reader.release();
}

LASreader* LASreadOpener::open_side(const InputFormat& format, const char* current)
{
  const SideInputSettings& settings = side_input_settings();
  std::unique_ptr<LASreader> reader(format.create(get_scale_factor(), get_offset(), settings));
  const ErrorMark mark;
  if (!format.open(reader.get(), current, settings))
  {
    if (!mark.cause_printed()) print_error("ERROR: cannot open %s with file name '%s'\n", format.reader, current);
    return nullptr;
  }
  if (format.uses_index)
  {
    std::unique_ptr<LASindex> index(new LASindex());
    if (index->read(current)) reader->set_index(index.release());
  }
  if (files_are_flightlines) reader->header.file_source_ID = static_cast<U16>(input_cursor);
  if (filter) reader->set_filter(filter.get());
  if (transform) reader->set_transform(transform.get());
  apply_area(reader.get());
  return reader.release();
}

LASreader* LASreadOpener::open_stdin()
{
  if (!use_stdin) return nullptr;
  // the standard input is read only once
  use_stdin = false;
  if (itxt)
  {
    // a text header filled first needs a first pass over the text, which the standard input cannot
    // give; read once, the header describes the first point alone until the last one is read, and
    // is not announced as populated
    if (side.populate_header)
    {
      report_stdin_read_twice();
      return nullptr;
    }
    const InputFormat& text = *input_format(FORMAT_TXT);
    const SideInputSettings& settings = side_input_settings();
    std::unique_ptr<LASreader> reader(text.create(get_scale_factor(), get_offset(), settings));
    const ErrorMark text_mark;
    if (!text.open_stream(reader.get(), stdin, settings))
    {
      if (!text_mark.cause_printed()) print_error("ERROR: cannot open lasreadertxt with file name '%s'\n", "stdin");
      return nullptr;
    }
    if (files_are_flightlines) reader->header.file_source_ID = static_cast<U16>(input_cursor);
    if (filter) reader->set_filter(filter.get());
    if (transform) reader->set_transform(transform.get());
    apply_area(reader.get());
    if (!prepare_transform(reader.get())) return nullptr;
    if (pipe_on) return pipe_on_reader(reader.release(), "lasreadertxt");
    return reader.release();
  }
  // a LAS header is read whole: it counts and bounds the points
  side.populate_header = true;
  // the automatic reoffset is not offered for the standard input
  std::unique_ptr<LASreaderLAS> reader(new_las_reader(scale_factor, offset, false));
  // a reader that said why it failed needs no second line: the run names the standard input
  const ErrorMark mark;
  if (!reader->open(stdin, false, DECOMPRESS_SELECTIVE_ALL))
  {
    if (!mark.cause_printed()) print_error("ERROR: cannot open lasreaderlas from stdin \n");
    return nullptr;
  }
  if (filter) reader->set_filter(filter.get());
  if (transform) reader->set_transform(transform.get());
  apply_area(reader.get());
  if (!prepare_transform(reader.get())) return nullptr;
  if (pipe_on) return pipe_on_reader(reader.release(), "lasreaderlas from stdin");
  return reader.release();
}

LASreader* LASreadOpener::pipe_on_reader(LASreader* reader, const char* kind)
{
  // the pipe-on reader owns the reader it wraps, also when its open fails
  std::unique_ptr<LASreaderPipeOn> pipe(new LASreaderPipeOn());
  const ErrorMark mark;
  if (!pipe->open(reader))
  {
    if (!mark.cause_printed()) print_error("ERROR: cannot open lasreaderpipeon with %s\n", kind);
    return nullptr;
  }
  return pipe.release();
}

void LASreadOpener::apply_area(LASreader* reader) const
{
  // one area for every reader and every pass: the rectangle, else the tile, else the circle. Handing
  // the tile, the circle and the rectangle one after the other to some readers (the last one set
  // wins) would let the same options select other points by input format, and a reopen, which
  // applies one area, select other points than the first pass
  if (inside_rectangle)
  {
    const std::array<F64, 4>& r = *inside_rectangle;
    reader->inside_rectangle(r[0], r[1], r[2], r[3]);
  }
  else if (inside_tile)
  {
    const std::array<F32, 3>& t = *inside_tile;
    reader->inside_tile(t[0], t[1], t[2]);
  }
  else if (inside_circle)
  {
    const std::array<F64, 3>& c = *inside_circle;
    reader->inside_circle(c[0], c[1], c[2]);
  }
}

void LASreadOpener::reapply_area(LASreader* reader) const
{
  if (!is_inside()) return;
  reader->inside_none();
  apply_area(reader);
}

bool LASreadOpener::reopen(LASreader* reader, bool remain_buffered)
{
  if (reader == nullptr)
  {
    print_error("ERROR: pointer to LASreader is NULL\n");
    return false;
  }
  reader->close(true);
  if (filter) filter->reset();
  if (transform)
  {
    transform->reset();
    transform->repeat_pass();
  }

  // a pipe-on reader starts over with the reader it wraps; its output stream is not started again
  if (LASreaderPipeOn* pipe = dynamic_cast<LASreaderPipeOn*>(reader))
  {
    pipe->points_read = 0;
    reader = pipe->get_wrapped_reader();
    if (reader == nullptr) return false;
  }

  if (!names_ever_listed)
  {
    print_error("ERROR: no lasreader input specified\n");
    return false;
  }
  if (merged && input_names.size() > 1)
  {
    LASreaderMerged* merged_reader = dynamic_cast<LASreaderMerged*>(reader);
    if (merged_reader == nullptr || !merged_reader->reopen())
    {
      print_error("ERROR: cannot reopen lasreadermerged\n");
      return false;
    }
    reapply_area(reader);
    return prepare_transform(reader);
  }
  if (is_buffered())
  {
    LASreaderBuffered* buffered_reader = dynamic_cast<LASreaderBuffered*>(reader);
    if (buffered_reader == nullptr || !buffered_reader->reopen())
    {
      print_error("ERROR: cannot reopen lasreaderbuffered\n");
      return false;
    }
    reapply_area(reader);
    if (!remain_buffered) buffered_reader->remove_buffer();
    return prepare_transform(reader);
  }
  if (!file_name) return false;

  const char* current = file_name->c_str();
  const InputFormat& format = input_format_of_file(current);
  bool reopened = false;
  if (format.reopen)
  {
    reopened = format.reopen(reader, current);
  }
  else
  {
    LASreaderLAS* las = dynamic_cast<LASreaderLAS*>(reader);
    reopened = las && las->open(current, io_ibuffer_size, false, decompress_selective);
  }
  if (!reopened)
  {
    print_error("ERROR: cannot reopen %s with file name '%s'\n", format.reader, current);
    return false;
  }
  reapply_area(reader);
  return prepare_transform(reader);
}

LASwaveform13reader* LASreadOpener::open_waveform13(const LASheader* header)
{
  if (header == nullptr) return nullptr;
  const U8 type = header->point_data_format;
  if (type != 4 && type != 5 && type != 9 && type != 10) return nullptr;
  if (!header->vlr_wave_packet_descr) return nullptr;
  const char* name = file_name ? file_name->c_str() : get_file_name(0);
  if (name == nullptr) return nullptr;
  // the packets lie inside the point file when the global encoding says so and they start after
  // the point data; else they are in the waveform file beside it
  I64 start = 0;
  if ((header->global_encoding & 2) && header->offset_to_point_data < header->start_of_waveform_data_packet_record)
    start = static_cast<I64>(header->start_of_waveform_data_packet_record);
  LASwaveform13reader* reader = new LASwaveform13reader();
  if (reader->open(name, start, header->vlr_wave_packet_descr.get())) return reader;
  delete reader;
  return nullptr;
}
