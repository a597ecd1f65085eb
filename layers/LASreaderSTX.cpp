/*
 * Reads a point file through the layers of its STX file, so that a caller gets the changed points
 * as if from an ordinary reader. `open` takes over an inner reader and checks the STX header
 * against it, then `load_layers` builds the layers and lets them change `header` and the layout of
 * `point`; points are read after that. Each point of the inner reader is copied into `point` and
 * passed up through the layers, and the points of append layers follow. The last function reads a
 * written pair back by this same path.
 */
#include "layers/LASreaderSTX.hpp"

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "io/LASreaderLAS.hpp"
#include "io/file_lock.hpp"
#include "io/formats/input_formats.hpp"
#include "io/shown_file_name.hpp"
#include "layers/ByteStreamInLayer.hpp"
#include "layers/Stratum.hpp"
#include "layers/point_file_fingerprint.hpp"
#include "layers/strata_points.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/las_layout.hpp"

LASreaderSTX::LASreaderSTX() = default;

// `inner` is deleted only while this reader owns it; after release_inner it belongs to the caller
// again.
LASreaderSTX::~LASreaderSTX()
{
  layers.clear();
  if (owns_inner)
  {
    inner->close();
    delete inner;
  }
}

bool LASreaderSTX::set_directory(const char* directory)
{
  this->directory = directory ? directory : "";
  return true;
}

void LASreaderSTX::read_layers_from(const std::string& stx_file) { given_stx_file = stx_file; }

// The new view has its own position and is bounded by the whole file, whatever bound `opened` has,
// and it keeps the descriptor open after `opened` is gone.
void LASreaderSTX::read_layers_from(const ByteStreamInLayer& opened) { given_stx_stream = opened.view_at(0); }

void LASreaderSTX::read_point_file_again_under(ReadAgainRules rules) { read_again = std::move(rules); }

// Compares the stamp taken from the open descriptor with that of the lock, so it is the file the
// layers came from that counts, not what the name leads to now.
bool LASreaderSTX::check_loaded_from(const FileLock& lock) const
{
  if (!rewritten_file(lock.stamp(), stx_stamp)) return true;
  report_changed_meanwhile(lock.shown());
  return false;
}

// On success this reader owns `inner`. On failure the caller keeps it, with its area, filter and
// transform set as before.
bool LASreaderSTX::open(const char* point_file_name, LASreader* inner, U32 io_buffer_size)
{
  if (inner == nullptr)
  {
    print_error("ERROR: LASreader pointer is zero\n");
    return false;
  }
  if (point_file_name == nullptr)
  {
    print_error("ERROR: file name pointer is zero\n");
    return false;
  }
  if (this->inner)
  {
    print_error("ERROR: LASreaderSTX is already open\n");
    return false;
  }
  // the one opening of the STX file: its header and every layer are read through it, so that all
  // come from the same file even when another run puts a new one in its place meanwhile
  std::unique_ptr<ByteStreamInLayer> stream;
  // A stream handed over goes before a given name, and a given name before the one derived from
  // the point file.
  if (given_stx_stream)
  {
    stx_file_name_ = given_stx_stream->get_file_name();
    stream = given_stx_stream->view_at(0, io_buffer_size);
  }
  else
  {
    stx_file_name_ = given_stx_file.empty() ? stx_file_name(point_file_name, directory.c_str()) : given_stx_file;
    if (stx_file_name_.empty()) return false;
    stream = ByteStreamInLayer::open(stx_file_name_.c_str(), 0, io_buffer_size);
  }
  if (!stream) return false;
  layers.clear();
  stx = STXheader();

  // the inner reader delivers every point unchanged: its area, filter and transform act here,
  // after the layers; without its area its header has the bounds of the point file again
  this->inner = inner;
  moved_area = inner->get_area();
  moved_filter = inner->get_filter();
  moved_transform = inner->get_transform();
  inner->inside_none();
  inner->set_filter(nullptr);
  inner->set_transform(nullptr);
  // The order matters: same_point_records compares against `stx`, which read_stx_header has just
  // filled.
  if (!read_stx_header(stream.get(), &inner->header, false, &stx) ||
      !same_point_records(stx, point_file_name, read_again))
  {
    print_error("ERROR: reading and checking STX header\n");
    release_inner();
    return false;
  }
  // The stream now stands behind the STX header, where the first layer begins. This is taken
  // before `stream` is moved away.
  start_of_layers = stream->tell();
  stx_file_size = stream->get_file_size();
  stx_stamp = stream->get_stamp();
  stx_file = std::move(stream);

  // The layers change this header, while the inner reader goes on decoding by its own.
  header = inner->header;
  header.corvex.reset();
  if (!point.init(&header, header.point_data_format, header.point_data_record_length, &header))
  {
    print_error("ERROR: unknown point type %d with point size %d\n", header.point_data_format,
                header.point_data_record_length);
    release_inner();
    return false;
  }
  point_total = static_cast<I64>(header.get_point_count());
  points_read = 0;
  inner_exhausted = false;
  failed = false;
  // From here the area, filter and transform of the inner reader act on the points that leave the
  // layers.
  set_area(moved_area);
  set_filter(moved_filter);
  set_transform(moved_transform);
  owns_inner = true;
  return true;
}

// Undoes what `open` took from the inner reader. This reader lets go of the area, filter and
// transform before the inner one gets them back, so that they act in one place. With `inner` null
// again, `open` may be called anew; a second call here does nothing.
void LASreaderSTX::release_inner()
{
  if (inner == nullptr) return;
  inside_none();
  set_filter(nullptr);
  set_transform(nullptr);
  inner->set_area(moved_area);
  inner->set_filter(moved_filter);
  inner->set_transform(moved_transform);
  inner = nullptr;
  owns_inner = false;
  layers.clear();
}

namespace {

// offset_to_point_data as the header's records and user data make it
void recompute_offset_to_point_data(LASheader& header)
{
  // Summed in 64 bits so that large records cannot wrap, then capped at the largest U32. A header
  // of 375 bytes without user data and one record of 100 bytes give 375 + VLR_HEADER_SIZE + 100.
  U64 offset = static_cast<U64>(header.header_size) + header.user_data_after_header_size;
  for (U32 i = 0; header.vlrs && i < header.number_of_variable_length_records; i++)
    offset += las_layout::VLR_HEADER_SIZE + header.vlrs[i].record_length_after_header;
  header.offset_to_point_data = offset > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<U32>(offset);
}

}  // namespace

// Loads the first `n` layers, or for a negative `n` all but the last -n. Of 5 layers, 2 loads two,
// 9 loads five, -2 loads three and -7 loads none. When a layer fails, the inner reader goes back
// to the caller and this reader must be opened again.
bool LASreaderSTX::load_layers(I32 n)
{
  if (inner == nullptr || !stx_file)
  {
    print_error("ERROR: no STX file open\n");
    return false;
  }
  layers.clear();
  layers_set_counts = false;
  delivered = 0;
  // the area of interest is tested against the header the layers leave: set aside while they change
  // the bounds, it is set again on them, so that an area the points moved into is not taken for one
  // outside the file, and the header narrows from the bounds of the changed points
  const Area area = get_area();
  inside_none();
  U32 count = stx.num_layers;
  if (n < 0)
  {
    // Widened before the sign is turned, since the smallest I32 has no positive counterpart in 32
    // bits.
    const U64 drop = static_cast<U64>(-static_cast<I64>(n));
    count = drop >= stx.num_layers ? 0 : static_cast<U32>(stx.num_layers - drop);
  }
  else if (static_cast<U32>(n) < stx.num_layers)
  {
    count = static_cast<U32>(n);
  }
  I64 position = start_of_layers;
  // the list grows as layers really load; the stored count is never trusted for an allocation
  for (U32 i = 0; i < count; i++)
  {
    // Each layer gets a view of its own, starting where the layer before it ended, and is loaded
    // against the header as the layers below left it.
    std::unique_ptr<ByteStreamInLayer> stream = stx_file->view_at(position);
    Stratum* layer = stream ? Stratum::load(std::move(stream), &header) : nullptr;
    if (layer == nullptr)
    {
      print_error("ERROR: loading Stratum %u of %u\n", i + 1, count);
      release_inner();
      return false;
    }
    // The list takes the layer before it is initialized, so that release_inner frees it should a
    // step below fail.
    layers.emplace_back(layer);
    bool initialized = false;
    try
    {
      // Reading the first coded bytes may already meet the end of the stream, which arrives as a
      // thrown integer and counts as a failed start.
      initialized = layer->init_read(layer->get_stream());
    }
    catch (int)
    {
      initialized = false;
    }
    if (!initialized)
    {
      print_error("ERROR: initializing Stratum %u of %u\n", i + 1, count);
      release_inner();
      return false;
    }
    // Done layer by layer, because the next one builds on the header and point layout this one
    // leaves.
    if (!layer->update_point(&header, &point))
    {
      print_error("ERROR: updating LASpoint for Stratum %u of %u\n", i + 1, count);
      release_inner();
      return false;
    }
    recompute_offset_to_point_data(header);
    position = layer->start_position + layer->size;
    using namespace stratum_modification;
    // The bits for the bounds are masked out: a layer that changes nothing but bounds does not
    // call for the count check in counts_fit.
    if (layer->modification_mask & (COUNTS_AND_BOUNDS | EXTENDED_COUNTS) & ~(BOUNDS_X | BOUNDS_Y | BOUNDS_Z))
      layers_set_counts = true;
  }
  // the layers not asked for are walked by their sizes: together the declared layers fill the file
  std::unique_ptr<ByteStreamInLayer> rest = stx_file->view_at(position);
  if (!rest || end_of_layers(rest.get(), stx_file_size, position, count, stx.num_layers,
                             ShownFileName::of(stx_file_name_.c_str())) < 0)
  {
    release_inner();
    return false;
  }
  return set_area(area);
}

// A position in the STX file. Layers that were left out by load_layers are not in the list and
// give -1, as an index out of range does.
I64 LASreaderSTX::get_layer_start(U32 i) const { return i < layers.size() ? layers[i]->start_position : -1; }

// The first position after the layer, which is where the next one starts.
I64 LASreaderSTX::get_layer_end(U32 i) const
{
  return i < layers.size() ? layers[i]->start_position + layers[i]->size : -1;
}

I64 LASreaderSTX::get_layer_size(U32 i) const { return i < layers.size() ? layers[i]->size : -1; }

U32 LASreaderSTX::get_layer_type(U32 i) const { return i < layers.size() ? layers[i]->type : 0; }

bool LASreaderSTX::print_layers(FILE* file, I32 num, bool brief) const
{
  if (num < 0)
  {
    std::fprintf(file, "num = %d < 0 not yet implemented\n", num);
    return false;
  }
  const U32 loaded = get_number_of_layers();
  // Zero stands for all loaded layers, and so does a number above them.
  const U32 count = (num == 0 || static_cast<U32>(num) >= loaded) ? loaded : static_cast<U32>(num);
  for (U32 i = 0; i < count; i++)
  {
    if (!brief) std::fprintf(file, "Stratum %u of %u\n", i + 1, loaded);
    layers[i]->print(file, brief);
  }
  return true;
}

I32 LASreaderSTX::get_format() const { return inner ? inner->get_format() : 0; }

// A read that returns false may mean the end or a failure; this tells them apart, whether the
// layers, the transform or the inner reader failed.
bool LASreaderSTX::has_error() const { return failed || transform_failed() || (inner && inner->has_error()); }

void LASreaderSTX::close(bool close_stream)
{
  if (inner) inner->close(close_stream);
}

void LASreaderSTX::copy_inner_point() { copy_point_for_layers(inner->point, &point); }

// Copies field by field, because layers may have given the target another layout than the source
// has.
void copy_point_for_layers(const LASpoint& source, LASpoint* target)
{
  LASpoint& point = *target;
  point.X = source.X;
  point.Y = source.Y;
  point.Z = source.Z;
  point.intensity = source.intensity;
  point.return_number = source.return_number;
  point.number_of_returns = source.number_of_returns;
  point.scan_direction_flag = source.scan_direction_flag;
  point.edge_of_flight_line = source.edge_of_flight_line;
  point.classification = source.classification;
  point.synthetic_flag = source.synthetic_flag;
  point.keypoint_flag = source.keypoint_flag;
  point.withheld_flag = source.withheld_flag;
  point.scan_angle_rank = source.scan_angle_rank;
  point.user_data = source.user_data;
  point.point_source_ID = source.point_source_ID;
  point.deleted_flag = source.deleted_flag;
  // a field the source does not supply is reset, never left from the point before
  point.gps_time = source.has_gps_time ? source.gps_time : 0.0;
  for (int c = 0; c < 3; c++) point.rgb[c] = source.has_rgb ? source.rgb[c] : 0;
  point.rgb[3] = source.has_nir ? source.rgb[3] : 0;
  if (source.has_wavepacket)
    point.wavepacket = source.wavepacket;
  else
    std::memset(&point.wavepacket, 0, sizeof(point.wavepacket));
  if (point.extra_bytes && point.extra_byte_count > 0)
  {
    // With 4 extra bytes in the source and 6 in the target, 4 are copied and 2 set to zero; with 6
    // and 4, the last 2 of the source are dropped.
    const I32 shared =
        (source.extra_bytes && source.extra_byte_count > 0)
            ? (source.extra_byte_count < point.extra_byte_count ? source.extra_byte_count : point.extra_byte_count)
            : 0;
    if (shared) std::memcpy(point.extra_bytes, source.extra_bytes, static_cast<size_t>(shared));
    std::memset(point.extra_bytes + shared, 0, static_cast<size_t>(point.extra_byte_count - shared));
  }
  // Extended fields are taken over unless the target alone has the extended layout. In that case
  // they are derived from the target itself, so the plain fields above must be copied first.
  if (source.extended_layout || !point.extended_layout)
  {
    point.extended_classification = source.extended_classification;
    point.extended_classification_flags = source.extended_classification_flags;
    point.extended_scanner_channel = source.extended_scanner_channel;
    point.extended_return_number = source.extended_return_number;
    point.extended_number_of_returns = source.extended_number_of_returns;
    point.extended_scan_angle = source.extended_scan_angle;
  }
  else
  {
    derive_extended_fields(&point);
    point.extended_scanner_channel = source.extended_scanner_channel;
  }
}

// Layers and points are named counting from 1: after 10 delivered points, a failure at index 1 of
// 3 layers reads as layer 2 of 3 at point 11. Setting `failed` ends all further reading.
void LASreaderSTX::fail_layer(size_t index, const char* what)
{
  print_error("ERROR: %s in layer %u of %u of '%s' at point %" PRId64 "\n", what, static_cast<U32>(index + 1),
              get_number_of_layers(), ShownFileName::of(stx_file_name_.c_str()), points_read + 1);
  failed = true;
}

// Passes `point` through the layers from `first` up. False has two meanings, which the caller
// tells apart by `failed`: a layer could not be read, or a layer deleted the point.
bool LASreaderSTX::apply_layers(size_t first)
{
  for (size_t i = first; i < layers.size(); i++)
  {
    try
    {
      if (!layers[i]->read(&point))
      {
        fail_layer(i, layers[i]->read_failure());
        return false;
      }
    }
    catch (int code)
    {
      // The stream throws -1 when a read passes the end of the layer; another code comes from the
      // decoding.
      fail_layer(i, code == -1 ? "end of data" : "corrupt data");
      return false;
    }
    // The layers above are not read for a deleted point, so their data does not advance.
    if (point.deleted_flag) return false;
  }
  return true;
}

// Delivers the points of the inner reader first and the appended ones after them. Deleted points
// are skipped inside the loop, so a false result means the end or a failure.
bool LASreaderSTX::read_point_default()
{
  if (failed || inner == nullptr) return false;
  for (;;)
  {
    if (!inner_exhausted)
    {
      if (inner->read_point())
      {
        copy_inner_point();
        if (!apply_layers(0))
        {
          if (failed) return false;
          continue;
        }
        if (layers_set_counts) delivered++;
        points_read++;
        return true;
      }
      // Remembered, so that later calls go straight to the appended points.
      inner_exhausted = true;
      if (inner->has_error()) return false;
    }
    // after the last point of the file: the points that append layers hold, each through the
    // layers above its own
    bool appended = false;
    // Each call searches from the lowest layer again; an append layer with nothing left answers 0
    // and is passed over.
    for (size_t i = 0; i < layers.size() && !appended; i++)
    {
      if (layers[i]->type != stratum_code::TYPE_APPEND) continue;
      StratumAppend* append = static_cast<StratumAppend*>(layers[i].get());
      int answer = 0;
      try
      {
        answer = append->read_appended(&point);
      }
      catch (int)
      {
        answer = -1;
      }
      if (answer < 0)
      {
        fail_layer(i, "corrupt appended points");
        return false;
      }
      if (answer == 0) continue;
      appended = true;
      // A point appended by layer index 1 starts at index 2, as the layers below know nothing of
      // it.
      if (!apply_layers(i + 1))
      {
        if (failed) return false;
        // The appended point was deleted further up. As `appended` is set, the outer loop asks for
        // the next one instead of ending.
        break;
      }
      if (layers_set_counts) delivered++;
      points_read++;
      return true;
    }
    if (!appended)
    {
      // Only here, with both sources empty, is `delivered` complete enough to be held against the
      // header.
      if (!counts_fit(delivered)) failed = true;
      return false;
    }
  }
}

// The total must match exactly, whereas the counts by return may add up to less than the points
// but not to more. Without a layer that sets counts there is nothing to check.
bool LASreaderSTX::counts_fit(U64 points) const
{
  if (!layers_set_counts) return true;
  if (header.get_point_count() != points)
  {
    print_error("ERROR: the layers of '%s' set number_of_point_records %" PRIu64 " but deliver %" PRIu64 " points\n",
                ShownFileName::of(stx_file_name_.c_str()), static_cast<U64>(header.get_point_count()), points);
    return false;
  }
  // the counts by return as a writer takes them: the legacy ones where they are set
  U64 by_return = 0;
  for (int i = 0; i < 15; i++)
  {
    // One count is taken for each return, so that a header with both sets is not counted twice. In
    // version 1.4, with 60 in both sets for the first return and 10 extended for the sixth, the
    // sum is 70.
    const bool legacy = i < 5 && header.number_of_points_by_return[i] != 0;
    if (legacy)
      by_return += header.number_of_points_by_return[i];
    else if (header.version_minor >= 4)
      by_return += header.extended_number_of_points_by_return[i];
  }
  if (by_return > points)
  {
    print_error("ERROR: the layers of '%s' set number_of_points_by_return for %" PRIu64 " points but deliver %" PRIu64
                " points\n",
                ShownFileName::of(stx_file_name_.c_str()), by_return, points);
    return false;
  }
  return true;
}

// Opens the pair as a later reader would and loads all layers. Without `given` it stops after the
// header's counts; with it, every point is read and the digests are compared.
bool pair_passes_reader_checks(const char* point_file_name, const char* stx_file, U64 points, const char* written,
                               const PointRecordDigest* given)
{
  // a reader of the pair chooses its reader by the point file's name: that of LAS, or text, which
  // finds the LAS signature
  if (!name_reads_back(point_file_name, 1))
  {
    print_error("ERROR: '%s' is not named as a LAS or pcz file and would not be read as one\n",
                ShownFileName::of(point_file_name));
    return false;
  }
  // The name check above uses the final name, while the bytes are read from `written` if the file
  // still lies under another name.
  const char* file = written ? written : point_file_name;
  std::unique_ptr<LASreaderLAS> inner(new LASreaderLAS());
  if (!inner->open(file)) return false;
  LASreaderSTX layered;
  layered.read_layers_from(stx_file);
  if (!layered.open(file, inner.get())) return false;
  // the layered reader owns the inner one once its layers are loaded; a failed load gives it back
  if (!layered.load_layers(INT32_MAX)) return false;
  // `layered` deletes the inner reader in its destructor, so the unique_ptr must give it up.
  static_cast<void>(inner.release());
  if (!layered.counts_fit(points)) return false;
  if (given == nullptr) return true;
  // every point as a reader of the pair gets it, which checks the counts the layers set at the end
  PointRecordDigest delivered;
  while (layered.read_point()) delivered.add(layered.point);
  // Asked before the counts are compared, since a read that failed halfway would otherwise show up
  // as a mere difference in number.
  if (layered.has_error()) return false;
  if (delivered.get_count() != given->get_count())
  {
    print_error("ERROR: '%s' read through its layers gives %" PRIu64 " points but %" PRIu64 " were written\n",
                ShownFileName::of(point_file_name), delivered.get_count(), given->get_count());
    return false;
  }
  if (delivered == *given) return true;
  print_error("ERROR: '%s' read through its layers does not give back the points written\n",
              ShownFileName::of(point_file_name));
  return false;
}
