// Detach mode: each LAS 1.4 input becomes a LAS 1.2 file (1.3 with wave packets) that older readers
// accept, and what the downgrade removes (the LAS 1.4 header values and the extended point
// attributes) becomes a layer of an STX file beside the output. Reading the output through that
// file gives the LAS 1.4 file back.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filter/LASfilter.hpp"
#include "io/LASreader.hpp"
#include "io/LASwriter.hpp"
#include "io/file_identity.hpp"
#include "io/las_write_fields.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "io/openers/LASwriteOpener.hpp"
#include "io/shown_file_name.hpp"
#include "layers/LASreaderSTX.hpp"
#include "layers/LASwriterSTX.hpp"
#include "layers/STXheader.hpp"
#include "layers/Stratum.hpp"
#include "layers/point_file_fingerprint.hpp"
#include "layers/strata_option_text.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/error_mark.hpp"
#include "pointlib/las_layout.hpp"
#include "tools/common/layer_files.hpp"
#include "tools/common/output_inventory.hpp"
#include "tools/common/projection_records.hpp"
#include "tools/common/shown_input_name.hpp"
#include "tools/common/staged_output_file.hpp"
#include "tools/common/tool_run.hpp"
#include "tools/strata/strata_modes.hpp"
#include "transform/LAStransform.hpp"

namespace {

using las_write::LEGACY_COUNT_LIMIT;

const U32 STX_IO_BUFFER = 65536;
// the header fields the layer restores for legacy point formats, and for the LAS 1.4 formats
const U32 DETACHED_HEADER_FIELDS = 0x0C00318A;
const U32 DETACHED_HEADER_FIELDS_EXTENDED = 0x0C003D8A;
// a LAS 1.2 header is 148 bytes shorter than a LAS 1.4 header, a LAS 1.3 header 140 bytes
const U16 SHRINK_TO_LAS12 = 148;
const U16 SHRINK_TO_LAS13 = 140;
// global encoding bit 1: the waveform data packets lie inside the point file
const U16 WAVEFORM_INTERNAL = 0x2;

// Whether an input cannot be detached, after its warning. The messages name the input as `shown`
// (shown_input_name).
bool skip_input(const LASheader& header, const std::string& shown)
{
  if (header.version_major != 1 || header.version_minor != 4)
  {
    fprintf(stderr, "WARNING: encountered LAS %d.%d ... skipping %s.\n", header.version_major, header.version_minor,
            shown.c_str());
    return true;
  }
  if (header.extended_number_of_point_records > LEGACY_COUNT_LIMIT)
  {
    fprintf(stderr, "WARNING: file has %lld points ... skipping %s.\n",
            static_cast<long long>(header.extended_number_of_point_records), shown.c_str());
    return true;
  }
  if (header.number_of_extended_variable_length_records != 0 ||
      header.start_of_first_extended_variable_length_record != 0)
  {
    fprintf(stderr, "WARNING: file has %u EVLRs ... skipping %s.\n", header.number_of_extended_variable_length_records,
            shown.c_str());
    return true;
  }
  // a legacy point has no place for the near infrared channel
  if (header.point_data_format == 8 || header.point_data_format == 10)
  {
    fprintf(stderr, "WARNING: point_data_format %d has NIR that LAS 1.2 and 1.3 cannot keep ... skipping %s.\n",
            header.point_data_format, shown.c_str());
    return true;
  }
  // the waveform data inside the file would not follow the points into the output
  if ((header.global_encoding & WAVEFORM_INTERNAL) && header.start_of_waveform_data_packet_record != 0)
  {
    fprintf(stderr, "WARNING: file has internal waveform data ... skipping %s.\n", shown.c_str());
    return true;
  }
  return false;
}

// Fills each legacy count of a LAS 1.4 header that is 0 from the low 32 bits of its 64-bit count, as
// the LAS 1.2 or 1.3 header of its points holds them (the total fits: skip_input). A count by return
// that a legacy field cannot hold leaves the header as it is: false after an ERROR line.
bool fill_legacy_counts(LASheader* header)
{
  for (int i = 0; i < 5; i++)
  {
    const U64 extended = header->extended_number_of_points_by_return[i];
    if (header->number_of_points_by_return[i] == 0 && extended > LEGACY_COUNT_LIMIT)
    {
      print_error("ERROR: extended_number_of_points_by_return[%d] is %llu but LAS 1.%d counts at most %u\n", i,
                  static_cast<unsigned long long>(extended), header->version_minor,
                  static_cast<U32>(LEGACY_COUNT_LIMIT));
      return false;
    }
  }
  if (header->number_of_point_records == 0)
  {
    header->number_of_point_records = static_cast<U32>(header->extended_number_of_point_records);
  }
  for (int i = 0; i < 5; i++)
  {
    if (header->number_of_points_by_return[i] == 0)
      header->number_of_points_by_return[i] = static_cast<U32>(header->extended_number_of_points_by_return[i]);
  }
  return true;
}

// The output header: the input header (without its compressor record) as LAS 1.2, or 1.3 with wave
// packets, with the legacy point format and the legacy counts filled from the extended ones. A
// 64-bit count that a legacy field cannot hold leaves no output header: false after an ERROR line.
bool downgrade_header(const LASheader& input, bool wave_packets, LASheader* output)
{
  *output = input;
  output->corvex.reset();
  if (wave_packets)
  {
    output->version_minor = 3;
    output->global_encoding &= 0xF;
    output->header_size -= SHRINK_TO_LAS13;
    output->offset_to_point_data -= SHRINK_TO_LAS13;
  }
  else
  {
    output->version_minor = 2;
    output->global_encoding &= 1;
    output->header_size -= SHRINK_TO_LAS12;
    output->offset_to_point_data -= SHRINK_TO_LAS12;
  }
  const DetachedFormat downgrade = detached_format(input.point_data_format);
  output->point_data_format = downgrade.format;
  output->point_data_record_length = static_cast<U16>(input.point_data_record_length - downgrade.shrink);
  return fill_legacy_counts(output);
}

// Whether the layers the layer writer puts in front for the read options' filter and transform give
// back the points of the point file as they were written. The point file holds the points as the read
// options left them, and a reader of the pair judges each of them again with that filter and
// transforms it again, as the point file stores it (a LAS 1.2 or 1.3 point, whose LAS 1.4 fields are
// derived from the legacy ones): a filter on LAS 1.4 fields, or one that keeps a share of the points,
// would drop points that were kept, and a transform that moves the points would move them twice.
// Such layers are left out of the STX file: the point file itself records which points were kept, and
// how they were transformed. Layers that give every point back as it was stay, as they always have.
class ReadOptionsAgain
{
public:
  // False when a layer's text does not parse (its layer parsed it at open) or a point layout is
  // refused, after the parser's or the layout's own lines.
  bool start(const LASwriterSTX& layers, const LASheader& output, const LASheader& input)
  {
    for (U32 i = 0; i < layers.get_number_of_source_layers(); i++)
    {
      const StratumOptions* layer = layers.get_source_layer(i);
      if (layer->type == stratum_code::TYPE_FILTER)
      {
        filter = filter_of_layer_text(layer->get_text());
        if (!filter) return false;
      }
      else
      {
        transform = transform_of_layer_text(layer->get_text());
        if (!transform) return false;
      }
    }
    if (!filter && !transform) return true;
    active = stored.init(&output, output.point_data_format, output.point_data_record_length, &output) &&
             seen.init(&input, input.point_data_format, input.point_data_record_length, &input);
    if (!active) return false;
    record.resize(stored.record_size);
    before.resize(seen.record_size);
    after.resize(seen.record_size);
    return true;
  }

  // the point written to the point file, judged and transformed as a reader of the pair will
  void judge(const LASpoint& written)
  {
    if (!active || !gives_back) return;
    written.copy_to(record.data());
    stored.copy_from(record.data());
    copy_point_for_layers(stored, &seen);
    seen.deleted_flag = 0;
    if (filter && filter->filter(&seen))
    {
      gives_back = false;
      return;
    }
    if (!transform) return;
    seen.copy_to(before.data());
    gives_back = transform->transform(&seen);
    seen.copy_to(after.data());
    if (before != after) gives_back = false;
  }

  // whether the layer writer put a filter or a transform layer in front
  bool judges() const { return active; }
  bool gives_points_back() const { return gives_back; }

private:
  std::unique_ptr<LASfilter> filter;
  std::unique_ptr<LAStransform> transform;
  bool active = false;
  bool gives_back = true;
  LASpoint stored;  // the point as the point file stores it
  LASpoint seen;    // as the layers get it
  std::vector<U8> record;
  std::vector<U8> before;
  std::vector<U8> after;
};

enum class DetachOutcome
{
  DONE,
  SKIPPED,
  FAILED
};

class Detach
{
public:
  Detach(StrataRun& run, LASreader* reader, const std::string& input_name, const std::string& output_name,
         ExistingFile output_existing)
      : run(run), reader(reader), input(reader->header), shown_input(shown_input_name(input_name)),
        output_name(output_name), output_existing(output_existing)
  {}

  DetachOutcome run_input();

private:
  StrataRun& run;
  LASreader* reader;
  LASheader& input;
  const std::string shown_input;   // the input as the messages name it
  const std::string& output_name;  // checked against the files of the run before the first input
  ExistingFile output_existing;    // whether the name may replace a file
  const ErrorMark started;         // made when the input's detach begins
  bool extended = false;
  bool wave_packets = false;
  // The points of the LAS 1.4 point formats read, by their extended return numbers: the writer's
  // inventory counts the points written by their legacy ones, which differ in pulses of more than 7
  // returns.
  U64 extended_by_return[16] = {};
  // the points read, which a pair with a filter or transform layer in front must give back
  PointRecordDigest points_detached;

  DetachOutcome not_detached() const;
  DetachOutcome left_without_layers() const;
  bool open_layer_writer(LASwriterSTX* layers);
  void as_point_file_version(LASheader* header) const;
  bool copy_points(LASwriter* writer, const LASheader& output, LASwriterSTX* layers);
  LASinventory points_read(const LASwriter& writer) const;
  bool headers_from_points(OutputHeaderCount count, const LASheader& output, const LASwriter& writer) const;
  bool pair_applies(OutputFile* output_file, const LASwriterSTX& layers, U64 points) const;
};

// the last line of an input left without output: after the ERROR line of its cause it names the input
// on a line of its own, which is no second ERROR line
DetachOutcome Detach::not_detached() const
{
  print_outcome_line(started, "detaching %s failed. no output written\n", shown_input.c_str());
  return DetachOutcome::FAILED;
}

// the last line of an input whose new point file stands without the STX file it was written with
// (its put-back failed, after a WARNING that names where the replaced file stays)
DetachOutcome Detach::left_without_layers() const
{
  print_error("ERROR: detaching %s failed. '%s' was written without its STX file\n", shown_input.c_str(),
              output_name.c_str());
  return DetachOutcome::FAILED;
}

// The STX header's copy of a detached file's header: the LAS 1.4 header with the version and global
// encoding of the point file written beside it, which places no waveform samples anywhere (no
// waveform file is written with it), so that layers can later be appended through the output file. A
// legacy point format keeps its format in the copy, which then holds the legacy counts of the point file
// too: a reader of the pair compares the copy's count with the point file's, and a LAS 1.4 header may
// leave its legacy counts 0 beside the 64-bit ones (the copy of a LAS 1.4 point format names the 64-bit
// counts alone). The counts fit their fields: the output header holds them.
void Detach::as_point_file_version(LASheader* header) const
{
  header->version_minor = wave_packets ? 3 : 2;
  header->global_encoding &= wave_packets ? 0xF : 1;
  header->global_encoding &=
      ~(las_layout::GLOBAL_ENCODING_WAVEFORM_INTERNAL | las_layout::GLOBAL_ENCODING_WAVEFORM_EXTERNAL);
  if (!extended) static_cast<void>(fill_legacy_counts(header));
}

bool Detach::open_layer_writer(LASwriterSTX* layers)
{
  const char* description = run.layer_description();
  if (extended)
  {
    if (!layers->replace_field("extended LAS 1.4 attributes", DETACHED_HEADER_FIELDS_EXTENDED, description, 0, nullptr))
    {
      fprintf(stderr, "WARNING: cannot replace field 'extended LAS 1.4 attributes'\n");
    }
  }
  else if (!layers->change_header(DETACHED_HEADER_FIELDS, description))
  {
    fprintf(stderr, "WARNING: cannot change header\n");
  }
  // the projection of the command line is recorded as layers, as -add records it
  if (run.has_geo_keys && !add_projection_layers(layers, run.geo_keys, run.geo_double_params)) return false;
  // the reader's header is the STX header's copy while the writer opens, and then the input's again
  const U8 version_minor = input.version_minor;
  const U16 global_encoding = input.global_encoding;
  const U32 point_records = input.number_of_point_records;
  U32 by_return[5];
  std::memcpy(by_return, input.number_of_points_by_return, sizeof(by_return));
  as_point_file_version(&input);
  layers->set_directory(run.settings.writer_directory());
  // the point file of these layers is written only now: the file of its name is not sampled
  layers->record_point_fingerprint(false);
  // the point file holds the points the read options left (ReadOptionsAgain)
  layers->optional_source_layers();
  const bool opened = layers->open(output_name.c_str(), reader, false, false, STX_IO_BUFFER);
  input.version_minor = version_minor;
  input.global_encoding = global_encoding;
  input.number_of_point_records = point_records;
  std::memcpy(input.number_of_points_by_return, by_return, sizeof(by_return));
  return opened;
}

bool Detach::copy_points(LASwriter* writer, const LASheader& output, LASwriterSTX* layers)
{
  LASpoint legacy;
  if (!legacy.init(&output, output.point_data_format, output.point_data_record_length, &output))
  {
    print_error("ERROR: unknown point type %d with point size %d\n", output.point_data_format,
                output.point_data_record_length);
    return false;
  }
  StratumPoint record;
  if (extended && !record.init(&input, input.point_data_format, input.point_data_record_length, &input))
  {
    print_error("ERROR: unknown point type %d with point size %d\n", input.point_data_format,
                input.point_data_record_length);
    return false;
  }
  record.input_point = &reader->point;
  ReadOptionsAgain again;
  if (!again.start(*layers, output, input))
  {
    print_error("ERROR: the read options recorded as layers do not parse\n");
    return false;
  }
  // the point file keeps no wave packets where no waveform file goes with it: the points detached are
  // the points as the point file holds them
  const bool without_wave_packets = writer->clears_wave_packets();
  // the filter and transform layers in front count the points the point file holds, of every point type
  const bool layers_take_points = extended || layers->get_number_of_source_layers() > 0;
  while (reader->read_point())
  {
    if (without_wave_packets) reader->point.wavepacket = LASwavepacket();
    legacy = reader->point;
    if (!writer->write_point(&legacy)) return false;
    if (again.judges()) points_detached.add(reader->point);
    again.judge(legacy);
    if (extended)
    {
      extended_by_return[reader->point.extended_return_number]++;
      static_cast<LASpoint&>(record) = reader->point;
    }
    if (layers_take_points && !layers->write_point(&record)) return false;
  }
  if (!again.gives_points_back()) layers->leave_out_source_layers();
  return !reader->has_error();
}

// Whether the two headers of the pair, the output's and the LAS 1.4 header its layers restore, are
// made from the points: where the read options change the points, where the input's counts
// contradict each other, and where either header does not count the points (in total and by return)
// or leaves one outside its bounds. Both are then made, so that the pair describes one and the same
// set of points; a pair whose headers fit the points keeps them as the input has them, byte for byte.
bool Detach::headers_from_points(OutputHeaderCount count, const LASheader& output, const LASwriter& writer) const
{
  return count == OutputHeaderCount::FROM_POINTS || !header_fits_inventory(output, writer.inventory) ||
         !header_fits_inventory(input, points_read(writer));
}

// The points read, counted as the LAS 1.4 header counts them: the points written, with their extended
// return numbers for the LAS 1.4 point formats.
LASinventory Detach::points_read(const LASwriter& writer) const
{
  LASinventory read = writer.inventory;
  if (extended)
  {
    for (int r = 0; r < 16; r++) read.number_of_points_by_return[r] = static_cast<I64>(extended_by_return[r]);
  }
  return read;
}

// A pair that a reader of it refuses, or that does not give back the points read, is a fault of the
// detach, never a pair to commit: the finished pair is checked as a reader of it reads it, headers and
// layers, and, where a filter or transform layer stays in front (ReadOptionsAgain), every point, which
// must be the points detached, each as it was. The layers of a pair without such layers give back every
// point they were handed, and reading such a pair again would double the time of a detach (a pcz
// output of 3 million points of type 6: 0.6 s of processor time, 1.7 s with every point read back).
// The messages name the STX file the pair is committed as. False after the ERROR lines.
bool Detach::pair_applies(OutputFile* output_file, const LASwriterSTX& layers, U64 points) const
{
  const std::string& written = output_file->staged_file().temporary();
  const std::string& stx_file = layers.get_finished_file_name();
  const ShownFileName shown(stx_file.c_str(), layers.get_stx_file_name().c_str());
  const PointRecordDigest* judged_again = layers.get_number_of_source_layers() > 0 ? &points_detached : nullptr;
  if (pair_passes_reader_checks(output_name.c_str(), stx_file.c_str(), points,
                                written.empty() ? nullptr : written.c_str(), judged_again))
    return true;
  print_error("ERROR: '%s' and its STX file would not apply back\n", output_name.c_str());
  return false;
}

DetachOutcome Detach::run_input()
{
  if (skip_input(input, shown_input)) return DetachOutcome::SKIPPED;
  if (input.point_data_format > 10)
  {
    print_error("ERROR: unknown point_data_format %d\n", input.point_data_format);
    return not_detached();
  }
  extended = input.point_data_format >= 6;
  wave_packets = reader->point.has_wavepacket != 0;
  if (output_name.empty())
  {
    print_error("ERROR: detaching %s needs an output file name\n", shown_input.c_str());
    return not_detached();
  }
  LASheader output;
  if (!downgrade_header(input, wave_packets, &output)) return not_detached();
  // the layer file is made beside the output: beside a device or pipe it would land in /dev or
  // wherever the pipe lives, and belong to no point file
  const FileIdentity output_identity = identify_file(output_name);
  if (output_identity.exists && !output_identity.regular)
  {
    print_error("ERROR: output '%s' is not a regular file and cannot have an STX file. no output written\n",
                output_name.c_str());
    return DetachOutcome::FAILED;
  }

  LASwriterSTX layers(&input);
  layers.hold_commit();
  const ErrorMark since;
  if (!open_layer_writer(&layers))
  {
    report_stx_not_opened(output_name, since);
    return not_detached();
  }
  if (run.settings.verbose && extended)
  {
    fprintf(stderr, "downgrading point_data_format from %d to %d\n", input.point_data_format, output.point_data_format);
    fprintf(stderr, "and point_data_record_length from %d to %d\n", input.point_data_record_length,
            output.point_data_record_length);
  }
  const OutputHeaderCount count = output_header_count(run.read_opener, *reader, false);
  OutputFile output_file;
  std::unique_ptr<LASwriter> writer(output_file.open(&run.write_opener, &output, output_name, output_existing));
  if (!writer) return not_detached();
  // the writer counts the points it writes, a block of records at a time
  writer->count_points_written();
  bool written = copy_points(writer.get(), output, &layers);
  writer->complete_inventory();
  const bool from_points = headers_from_points(count, output, *writer);
  // the layer gives back the LAS 1.4 header of the points written
  LASheader restored = input;
  if (from_points) points_read(*writer).update_header(&restored);
  // a detach writes files only: its output header can always be made anew
  if (written)
  {
    written = finish_output_header(writer.get(), output,
                                   from_points ? OutputHeaderCount::FROM_POINTS : OutputHeaderCount::CHECKED, false);
  }
  if (!close_point_writer(writer.get(), written)) written = false;
  const U64 points = static_cast<U64>(writer->inventory.number_of_point_records);
  writer.reset();
  if (written) written = layers.update_header(&restored, false, false);
  // the STX header's copy of the point file then describes the points written too
  if (from_points)
  {
    LASheader copy = restored;
    as_point_file_version(&copy);
    layers.describe_point_file(copy);
  }
  const bool with_layers = layers.get_number_of_layers() > 0;
  if (written && layers.close(true) == 0 && with_layers) written = false;
  if (written) written = pair_applies(&output_file, layers, points);
  // the pair is committed under the layer file's lock, which the layer writer holds from its open on:
  // runs that detach onto one output follow one another
  bool point_file_left = false;
  if (written) written = layers.commit_pair(&output_file.staged_file(), &point_file_left);
  if (!written)
  {
    output_file.abandon();
    return point_file_left ? left_without_layers() : not_detached();
  }
  return DetachOutcome::DONE;
}

}  // namespace

int run_detach(StrataRun& run)
{
  int exit_code = 0;
  U32 skipped = 0;
  size_t count = 0;
  // the pair detaches the input file's points only
  leave_out_buffer(&run.read_opener);
  for (; run.read_opener.active(); count++)
  {
    const F64 start = clock_seconds();
    const ErrorMark since;
    std::unique_ptr<LASreader> reader(open_input_reader(&run.read_opener));
    if (!reader)
    {
      report_run_ended(run.inputs, count, since);
      return 1;
    }
    const std::string input_name = run.read_opener.get_file_name() ? run.read_opener.get_file_name() : "";
    Detach detach(run, reader.get(), input_name, run.output_name(count), run.output_existing(count));
    const DetachOutcome outcome = detach.run_input();
    reader->close();
    if (outcome == DetachOutcome::FAILED) exit_code = 1;
    if (outcome == DetachOutcome::SKIPPED) skipped++;
    if (run.settings.verbose && outcome == DetachOutcome::DONE)
    {
      fprintf(stderr, "done with %s. took %g sec.\n", shown_input_name(input_name).c_str(), clock_seconds() - start);
    }
  }
  // a skipped input has no output: a script must see that what it asked for is missing
  if (skipped > 0)
  {
    print_error("ERROR: %u of %u inputs skipped. no output written for them\n", skipped, static_cast<U32>(count));
    exit_code = 1;
  }
  return exit_code;
}
