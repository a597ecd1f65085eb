#include "layers/LASwriterSTX.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "codec/interrupt_cleanup.hpp"
#include "filter/LASfilter.hpp"
#include "io/LASreader.hpp"
#include "io/shown_file_name.hpp"
#include "layers/ByteStreamInLayer.hpp"
#include "layers/LASreaderSTX.hpp"
#include "layers/STXheader.hpp"
#include "layers/strata.hpp"
#include "layers/stx_io.hpp"
#include "pointlib/ByteStreamOutFile.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/read_field.hpp"
#include "transform/LAStransform.hpp"

namespace {

// option texts of a source reader must fit 2048 bytes with their terminating zero
const size_t SOURCE_TEXT_LIMIT = 2047;

}  // namespace

LASwriterSTX::LASwriterSTX(const LASheader* header)
{
  if (header) this->header.copy_fields(*header);
  quantizer.x_scale_factor = 0.01;
  quantizer.y_scale_factor = 0.01;
  quantizer.z_scale_factor = 0.01;
  quantizer.x_offset = 0.0;
  quantizer.y_offset = 0.0;
  quantizer.z_offset = 0.0;
}

LASwriterSTX::~LASwriterSTX()
{
  // a writer that was never closed leaves the STX file as it was
  discard();
}

bool LASwriterSTX::set_directory(const char* directory)
{
  this->directory = directory ? directory : "";
  return true;
}

bool LASwriterSTX::refuse_after_open(const char* adder) const
{
  if (!opened) return false;
  print_error("ERROR: cannot call %s() after open()\n", adder);
  return true;
}

bool LASwriterSTX::add_layer(Stratum* layer, const char* what, const char* field)
{
  const size_t held = layers.size();
  try
  {
    layers.emplace_back(layer);
  }
  catch (...)
  {
    print_error("ERROR: allocating %u Stratum* pointers\n", static_cast<U32>(held + 1));
    delete layer;
    if (field)
      print_error("ERROR: adding layer[%d] %s '%s'\n", static_cast<int>(held), what, field);
    else
      print_error("ERROR: adding layer[%d] %s\n", static_cast<int>(held), what);
    return false;
  }
  return true;
}

bool LASwriterSTX::add_ignored_classes(Stratum* layer, U32 num_values, const F64* values, U32 first)
{
  // values[first] is the number of ignored classes, the classes follow as far as the values reach
  if (num_values <= first || values == nullptr) return true;
  const U32 count = static_cast<U32>(values[first]);
  for (U32 i = 0; i < count && first + 1 + i < num_values; i++)
  {
    const F64 value = values[first + 1 + i];
    if (!(value >= 0.0 && value < 256.0))
    {
      print_error("ERROR: ignored class %g outside 0 to 255\n", value);
      return false;
    }
    layer->set_ignore_class(static_cast<U8>(value));
  }
  return true;
}

bool LASwriterSTX::change_header(U32 modification_mask, const char* description)
{
  if (refuse_after_open("change_header")) return false;
  return add_layer(new StratumHeader(&header, modification_mask, description), "change_header");
}

bool LASwriterSTX::add_vlr(const char* user_id, U16 record_id, U16 record_length_after_header, const U8* data,
                           bool add_always, U32 modification_mask, const char* description)
{
  if (refuse_after_open("add_vlr")) return false;
  return add_layer(new StratumAddVLR(&header, user_id, record_id, record_length_after_header, data, add_always,
                                     modification_mask, description),
                   "add_vlr");
}

namespace {

// numbers handed over as reals are truncated to integers; negative ones and NaN give 0
U32 to_count(F64 value)
{
  if (!(value >= 0.0)) return 0;
  if (value >= 4294967295.0) return 4294967295u;
  return static_cast<U32>(value);
}

}  // namespace

bool LASwriterSTX::replace_field(const char* field, U32 modification_mask, const char* description, U32 num_values,
                                 const F64* values)
{
  if (refuse_after_open("replace_field")) return false;
  const std::string name = field ? field : "";
  if (values == nullptr) num_values = 0;
  Stratum* layer = nullptr;
  if (name == "classification")
  {
    StratumReplaceClassification* classify = new StratumReplaceClassification(&header, modification_mask, description);
    layer = classify;
    if (num_values)
    {
      // the count, the classes, allow_unchanged, the number of ignored classes, the ignored classes
      const U32 count = to_count(values[0]);
      std::vector<U32> classes;
      for (U32 i = 0; i < count && 1 + i < num_values; i++) classes.push_back(to_count(values[1 + i]));
      const U32 after = 1 + static_cast<U32>(classes.size());
      bool allow_unchanged = (after < num_values) && to_count(values[after]) != 0;
      // a single class needs the symbol that keeps a point's classification
      if (classes.size() == 1) allow_unchanged = true;
      if (!classify->set_classifications(static_cast<U32>(classes.size()), classes.data(), allow_unchanged) ||
          !add_ignored_classes(layer, num_values, values, after + 1))
      {
        delete layer;
        return false;
      }
    }
  }
  else if (name == "user_data")
  {
    StratumReplaceUserData* user_data = new StratumReplaceUserData(&header, modification_mask, description);
    layer = user_data;
    if (num_values)
    {
      const U32 min_value = to_count(values[0]);
      const U32 max_value = num_values > 1 ? to_count(values[1]) : 255;
      if (min_value > 255 || max_value > 255 ||
          !user_data->set_range(static_cast<U8>(min_value), static_cast<U8>(max_value)) ||
          (num_values >= 3 && !add_ignored_classes(layer, num_values, values, 2)))
      {
        if (min_value > 255 || max_value > 255)
          print_error("ERROR: user data range %u to %u outside 0 to 255\n", min_value, max_value);
        delete layer;
        return false;
      }
    }
  }
  else if (name == "Z")
  {
    layer = new StratumReplaceZ(&header, modification_mask, description);
  }
  else if (name == "withheld_flag" || name == "synthetic_flag" || name == "keypoint_flag" || name == "overlap_flag")
  {
    if (name == "withheld_flag")
      layer = new StratumReplaceWithheld(&header, modification_mask, description);
    else if (name == "synthetic_flag")
      layer = new StratumReplaceSynthetic(&header, modification_mask, description);
    else if (name == "keypoint_flag")
      layer = new StratumReplaceKeypoint(&header, modification_mask, description);
    else
      layer = new StratumReplaceOverlap(&header, modification_mask, description);
    if (num_values >= 2 && !add_ignored_classes(layer, num_values, values, 0))
    {
      delete layer;
      return false;
    }
  }
  else if (name == "extended LAS 1.4 attributes")
  {
    layer = new StratumReplaceExtendedAttributes(&header, modification_mask, description);
  }
  else
  {
    print_error("ERROR: changing field '%s' not supported.\n", name.c_str());
    return false;
  }
  return add_layer(layer, "replace", name.c_str());
}

bool LASwriterSTX::difference_field(const char* field, U32 modification_mask, const char* description)
{
  if (refuse_after_open("difference_field")) return false;
  const std::string name = field ? field : "";
  Stratum* layer = nullptr;
  if (name == "XY")
    layer = new StratumDiffXY(&header, modification_mask, description);
  else if (name == "Z")
    layer = new StratumDiffZ(&header, modification_mask, description);
  else if (name == "XYZ")
    layer = new StratumDiffXYZ(&header, modification_mask, description);
  else
  {
    print_error("ERROR: changing field '%s' not supported.\n", name.c_str());
    return false;
  }
  return add_layer(layer, "difference", name.c_str());
}

bool LASwriterSTX::add_attribute(const char* name, U32 modification_mask, const char* description, U32 num_values,
                                 const F64* values)
{
  if (refuse_after_open("add_attribute")) return false;
  const std::string kind = name ? name : "";
  if (values == nullptr) num_values = 0;
  // an extra-bytes attribute layer would be one that no reader loads: it is refused like any other
  if (kind != "RGB")
  {
    print_error("ERROR: adding attribute '%s' not supported.\n", kind.c_str());
    return false;
  }
  StratumAddRGB* layer = new StratumAddRGB(&header, modification_mask, description);
  const bool lower_byte_zero = num_values > 0 && values[0] != 0.0;
  const bool upper_byte_zero = num_values > 1 && values[1] != 0.0;
  if (!layer->set_zero_bytes(lower_byte_zero, upper_byte_zero))
  {
    delete layer;
    return false;
  }
  return add_layer(layer, "add", kind.c_str());
}

namespace {

bool check_option_text(const char* text, const char* what)
{
  if (text == nullptr)
  {
    print_error("ERROR: %s text pointer is zero\n", what);
    return false;
  }
  if (std::strlen(text) > StratumOptions::MAX_TEXT)
  {
    print_error("ERROR: %s text of %u characters is longer than %u\n", what, static_cast<U32>(std::strlen(text)),
                StratumOptions::MAX_TEXT);
    return false;
  }
  return true;
}

// A layer that passes over classes must see them as a reader of the file will: not after a layer of
// this session that changes classifications. False after the message.
bool classes_seen_as_readers_see_them(const std::vector<std::unique_ptr<Stratum>>& layers)
{
  bool classes_changed = false;
  for (const std::unique_ptr<Stratum>& layer : layers)
  {
    if (classes_changed && layer->ignore_mask)
    {
      print_error("ERROR: a layer with ignored classes cannot follow a layer that changes classifications\n");
      return false;
    }
    if ((layer->type == stratum_code::TYPE_REPLACE && layer->fields == stratum_code::FIELDS_CLASSIFICATION) ||
        layer->type == stratum_code::TYPE_TRANSFORM)
      classes_changed = true;
  }
  return true;
}

}  // namespace

bool LASwriterSTX::transform_points(const char* transform_text, U32 modification_mask, const char* description)
{
  if (refuse_after_open("transform_points") || !check_option_text(transform_text, "transform")) return false;
  return add_layer(new StratumTransform(&header, transform_text, modification_mask, description), "transform_points");
}

bool LASwriterSTX::filter_points(const char* filter_text, U32 modification_mask, const char* description)
{
  if (refuse_after_open("filter_points") || !check_option_text(filter_text, "filter")) return false;
  return add_layer(new StratumFilter(&header, filter_text, modification_mask, description), "filter_points");
}

bool LASwriterSTX::delete_points(U32 modification_mask, const char* description, U32 num_values, const F64* values)
{
  if (refuse_after_open("delete_points")) return false;
  Stratum* layer = new StratumDelete(&header, modification_mask, description);
  if (values && num_values >= 2 && !add_ignored_classes(layer, num_values, values, 0))
  {
    delete layer;
    return false;
  }
  return add_layer(layer, "delete_points");
}

bool LASwriterSTX::append_points(U32 modification_mask, const char* description)
{
  if (refuse_after_open("append_points")) return false;
  return add_layer(new StratumAppend(&header, modification_mask, description), "append_points_raw");
}

const char* LASwriterSTX::shown_name() const { return ShownFileName::of(stx_name.c_str()); }

U32 LASwriterSTX::get_last_modification_mask() const { return layers.empty() ? 0 : layers.back()->modification_mask; }

bool LASwriterSTX::write_point_default(const LASpoint*)
{
  print_error("ERROR: the layer writer needs every point with its input_point\n");
  return false;
}

bool LASwriterSTX::write_point(const StratumPoint* point)
{
  if (!opened)
  {
    print_error("ERROR: layer writer is not open\n");
    return false;
  }
  if (point == nullptr || point->input_point == nullptr)
  {
    print_error("ERROR: the layer writer needs every point with its input_point\n");
    return false;
  }
  points_written++;
  const bool appended = points_written > input_total;
  for (const std::unique_ptr<Stratum>& layer : layers)
  {
    if (layer->type == stratum_code::TYPE_APPEND) static_cast<StratumAppend*>(layer.get())->set_appended(appended);
    if (!layer->write(point)) return false;
    if (layer->is_deleted()) break;
  }
  return true;
}

bool LASwriterSTX::update_header(const LASheader* given, bool, bool)
{
  if (given == nullptr)
  {
    print_error("ERROR: header pointer is zero\n");
    return false;
  }
  LASheader& h = header;
  h.file_source_ID = given->file_source_ID;
  h.global_encoding = given->global_encoding;
  h.version_major = given->version_major;
  h.version_minor = given->version_minor;
  std::memcpy(h.system_identifier, given->system_identifier, 32);
  std::memcpy(h.generating_software, given->generating_software, 32);
  h.file_creation_day = given->file_creation_day;
  h.file_creation_year = given->file_creation_year;
  h.header_size = given->header_size;
  h.offset_to_point_data = given->offset_to_point_data;
  h.number_of_variable_length_records = given->number_of_variable_length_records;
  h.point_data_format = given->point_data_format;
  h.point_data_record_length = given->point_data_record_length;
  h.x_scale_factor = given->x_scale_factor;
  h.y_scale_factor = given->y_scale_factor;
  h.z_scale_factor = given->z_scale_factor;
  h.x_offset = given->x_offset;
  h.y_offset = given->y_offset;
  h.z_offset = given->z_offset;
  h.start_of_waveform_data_packet_record = given->start_of_waveform_data_packet_record;
  h.number_of_extended_variable_length_records = given->number_of_extended_variable_length_records;
  h.number_of_point_records = given->number_of_point_records;
  for (int i = 0; i < 5; i++) h.number_of_points_by_return[i] = given->number_of_points_by_return[i];
  h.max_x = given->max_x;
  h.min_x = given->min_x;
  h.max_y = given->max_y;
  h.min_y = given->min_y;
  h.max_z = given->max_z;
  h.min_z = given->min_z;
  point_total = static_cast<I64>(h.get_point_count());
  if (h.version_minor >= 3 && h.start_of_waveform_data_packet_record != 0)
  {
    std::fprintf(stderr, "WARNING: header->start_of_waveform_data_packet_record is %" PRId64 ". setting it to 0 ...\n",
                 static_cast<I64>(h.start_of_waveform_data_packet_record));
    h.start_of_waveform_data_packet_record = 0;
  }
  if (h.version_minor >= 4)
  {
    h.start_of_first_extended_variable_length_record = given->start_of_first_extended_variable_length_record;
    h.extended_number_of_point_records =
        given->number_of_point_records ? given->number_of_point_records : given->extended_number_of_point_records;
    for (int i = 0; i < 15; i++)
      h.extended_number_of_points_by_return[i] = (i < 5 && given->number_of_points_by_return[i])
                                                     ? given->number_of_points_by_return[i]
                                                     : given->extended_number_of_points_by_return[i];
  }
  return true;
}

bool LASwriterSTX::put_source_layers_in_front(const LASreader* source)
{
  const LASfilter* filter = source->get_filter();
  const LAStransform* transform = source->get_transform();
  const bool with_filter = filter && filter->get_criteria_count();
  const bool with_transform = transform && transform->get_operation_count();
  if (!with_filter && !with_transform) return true;
  std::vector<std::unique_ptr<Stratum>> set_aside;
  set_aside.swap(layers);
  bool ok = true;
  if (with_filter)
  {
    const std::string text = filter->unparse();
    if (text.size() > SOURCE_TEXT_LIMIT)
    {
      print_error("ERROR: filter text of %u characters longer than %u\n", static_cast<U32>(text.size()),
                  static_cast<U32>(SOURCE_TEXT_LIMIT));
      ok = false;
    }
    else
    {
      ok = filter_points(text.c_str(), 0, text.c_str());
    }
  }
  if (ok && with_transform)
  {
    const std::string text = transform->unparse();
    if (text.size() > SOURCE_TEXT_LIMIT)
    {
      print_error("ERROR: transform text of %u characters longer than %u\n", static_cast<U32>(text.size()),
                  static_cast<U32>(SOURCE_TEXT_LIMIT));
      ok = false;
    }
    else
    {
      ok = transform_points(text.c_str(), 0, text.c_str());
    }
  }
  if (!ok)
  {
    layers.swap(set_aside);
    return false;
  }
  for (std::unique_ptr<Stratum>& layer : set_aside) layers.push_back(std::move(layer));
  return true;
}

// the new version is staged beside the file the lock holds, and made there exclusively
bool LASwriterSTX::create_temporary()
{
  if (!staged.stage(lock.target(), shown_name(), ExistingFile::REPLACED)) return false;
  const int fd = ::open(staged.temporary().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0 && (file = fdopen(fd, "w+b")) != nullptr) return true;
  const int cause = errno;
  if (fd >= 0) ::close(fd);
  staged.abandon();
  print_error("ERROR: cannot open file '%s': %s\n", shown_name(), std::strerror(cause));
  return false;
}

void LASwriterSTX::discard()
{
  layers.clear();
  stream.reset();
  if (file)
  {
    std::fclose(file);
    file = nullptr;
  }
  staged.abandon();
  lock.release();
  held = false;
  opened = false;
}

// the file reaches the disk before it replaces the only record of the user's layers
bool LASwriterSTX::rename_into_place()
{
  if (!staged.commit(&lock, true)) return false;
  lock.committed();
  return true;
}

void LASwriterSTX::hold_commit() { held = true; }

bool LASwriterSTX::withdraw_existing() { return lock.withdraw(); }

bool LASwriterSTX::commit()
{
  if (!held || file != nullptr || !opened_for_commit)
  {
    print_error("ERROR: layer writer has no finished STX file to commit\n");
    return false;
  }
  opened_for_commit = false;
  // after a failure the withdrawn file takes its name again when the writer is discarded, once the
  // caller has put back its point file
  return rename_into_place();
}

bool LASwriterSTX::copy_kept_layers(const char* point_file_name, const LASreader* source, const LASheader* point_header,
                                    U32 io_buffer_size)
{
  std::unique_ptr<ByteStreamInLayer> old = ByteStreamInLayer::open(stx_name.c_str(), 0, io_buffer_size);
  if (!old) return false;
  STXheader stx;
  if (!read_stx_header(old.get(), point_header, true, &stx) || !same_point_records(stx, point_file_name))
  {
    print_error("ERROR: checking STX header(s)\n");
    return false;
  }
  // a header written anew at close keeps the fingerprint of the file
  point_fingerprint = stx.point_fingerprint();
  I64 kept_end = old->tell();
  if (source->has_layers())
  {
    const LASreaderSTX* layered = static_cast<const LASreaderSTX*>(source);
    // the layers follow those the source loaded, from the file as the source read it: a layer
    // another run added or removed since then would be lost or come back
    const FileIdentity& read = layered->get_stx_stamp();
    if ((layered->get_stx_file_name() == stx_name || same_file(read, lock.stamp())) && !lock.check_read(read))
      return false;
    kept_layers = layered->get_number_of_layers();
    if (kept_layers) kept_end = layered->get_layer_end(kept_layers - 1);
  }
  else
  {
    // the kept layers are found by walking their sizes, and must end where the file ends
    kept_layers = stx.num_layers;
    kept_end = end_of_layers(old.get(), old->get_file_size(), kept_end, 0, kept_layers, stx_name.c_str());
    if (kept_end < 0)
    {
      print_error("ERROR: checking STX header(s)\n");
      return false;
    }
  }
  if (kept_end > old->get_file_size() || !old->seek(0))
  {
    print_error("ERROR: checking STX header(s)\n");
    return false;
  }
  U8 bytes[65536];
  I64 left = kept_end;
  while (left > 0)
  {
    const U32 step = left > 65536 ? 65536u : static_cast<U32>(left);
    if (!read_bytes(old.get(), bytes, step) || !stream->putBytes(bytes, step))
    {
      print_error("ERROR: copying the kept layers of '%s'\n", shown_name());
      return false;
    }
    left -= step;
  }
  return true;
}

bool LASwriterSTX::open(const char* point_file_name, const LASreader* source, bool append, bool buffer_all,
                        U32 io_buffer_size)
{
  if (source == nullptr)
  {
    print_error("ERROR: LASreader pointer is zero\n");
    return false;
  }
  if (point_file_name == nullptr)
  {
    print_error("ERROR: file name pointer is zero\n");
    return false;
  }
  if (opened)
  {
    print_error("ERROR: layer writer is open already\n");
    return false;
  }
  if (!classes_seen_as_readers_see_them(layers)) return false;
  if (!put_source_layers_in_front(source)) return false;
  stx_name = stx_file_name(point_file_name, directory.c_str());
  if (stx_name.empty()) return false;

  const LASheader* point_header = &source->header;
  if (source->has_layers())
  {
    const LASreader* inner = static_cast<const LASreaderSTX*>(source)->get_inner();
    if (inner) point_header = &inner->header;
  }

  // the name stays locked until the writer is done with it, so that another run writing it at the
  // same time waits instead of losing its layers or these; "create anew" only when there is no file
  bool exists = false;
  if (!lock.lock(stx_name, shown_name(), &exists)) return false;
  if (!exists) append = false;
  if (exists && !append) warn_replacing_stx(lock);
  if (!create_temporary())
  {
    lock.release();
    return false;
  }
  if (io_buffer_size && std::setvbuf(file, nullptr, _IOFBF, io_buffer_size) != 0)
    std::fprintf(stderr, "WARNING: setvbuf() failed with buffer size %u\n", io_buffer_size);
  stream.reset(new ByteStreamOutFileLE(file));
  kept_layers = 0;
  if (append)
  {
    if (!copy_kept_layers(point_file_name, source, point_header, io_buffer_size))
    {
      discard();
      return false;
    }
  }
  else
  {
    point_fingerprint = fingerprint_points ? fingerprint_point_file(point_file_name) : PointFileFingerprint();
    if (!write_stx_header(stream.get(), point_header, static_cast<U32>(layers.size()), point_fingerprint))
    {
      print_error("ERROR: writing STX header\n");
      discard();
      return false;
    }
  }
  start_of_layers = stream->tell();
  quantizer.x_scale_factor = header.x_scale_factor;
  quantizer.y_scale_factor = header.y_scale_factor;
  quantizer.z_scale_factor = header.z_scale_factor;
  quantizer.x_offset = header.x_offset;
  quantizer.y_offset = header.y_offset;
  quantizer.z_offset = header.z_offset;
  point_total = static_cast<I64>(header.get_point_count());
  input_total = point_total;
  points_written = 0;
  for (size_t i = 0; i < layers.size(); i++)
  {
    if (!layers[i]->init_write((i == 0 && !buffer_all) ? stream.get() : nullptr))
    {
      print_error("ERROR: initializing layer %u of %u\n", static_cast<U32>(i), static_cast<U32>(layers.size()));
      discard();
      return false;
    }
  }
  opened = true;
  return true;
}

void LASwriterSTX::record_point_fingerprint(bool record) { fingerprint_points = record; }

void LASwriterSTX::describe_point_file(const LASheader& point_file_header)
{
  point_file_copy.reset(new LASheader(point_file_header));
}

// A layer that records something of every point needs a record for each point the header announces;
// behind a filter it gets those the filter lets through, and the records of deleted points and of
// appended ones come on top. Layers that record no point (header changes, records, filter and
// transform alone) get none.
bool LASwriterSTX::records_fit_header() const
{
  bool takes_records = false;
  bool filtered = false;
  for (const std::unique_ptr<Stratum>& layer : layers)
  {
    const U32 type = layer->type;
    if (type == stratum_code::TYPE_FILTER) filtered = true;
    if (type != stratum_code::TYPE_HEADER && type != stratum_code::TYPE_ADD_VLR && type != stratum_code::TYPE_FILTER &&
        type != stratum_code::TYPE_TRANSFORM)
      takes_records = true;
  }
  return !takes_records || filtered || points_written >= point_total;
}

I64 LASwriterSTX::close(bool)
{
  if (!opened) return 0;
  bool ok = true;
  for (size_t i = 0; ok && i < layers.size(); i++)
  {
    if (!layers[i]->done_write(stream.get()))
    {
      print_error("ERROR: closing layer %u of %u\n", static_cast<U32>(i + 1), static_cast<U32>(layers.size()));
      ok = false;
    }
  }
  const U32 num_layers = kept_layers + static_cast<U32>(layers.size());
  const bool records_fit = records_fit_header();
  layers.clear();
  I64 bytes = 0;
  if (ok && point_file_copy &&
      (!stream->seek(0) || !write_stx_header(stream.get(), point_file_copy.get(), num_layers, point_fingerprint) ||
       !stream->seekEnd()))
  {
    print_error("ERROR: writing STX header\n");
    ok = false;
  }
  if (ok)
  {
    if (!stream->seek(stx_layout::NUM_LAYERS_OFFSET) || !stx_io::put(stream.get(), num_layers) || !stream->seekEnd())
    {
      print_error("ERROR: writing num_layers_after\n");
      ok = false;
    }
    bytes = stream->tell() - start_of_layers;
  }
  if (ok && stream->hasError()) ok = false;
  stream.reset();
  if (ok && (std::fflush(file) != 0 || std::ferror(file))) ok = false;
  const int closed = std::fclose(file);
  file = nullptr;
  if (ok && closed != 0) ok = false;
  // a held commit leaves the finished file under its temporary name for commit
  if (ok && !held) ok = rename_into_place();
  opened_for_commit = ok && held;
  if (!ok)
  {
    print_error("ERROR: writing '%s' failed. it stays as it was\n", shown_name());
    discard();
    point_total = points_written;
    points_written = 0;
    return 0;
  }
  // said of a written layer file only
  if (!records_fit)
    std::fprintf(stderr, "WARNING: written %" PRId64 " points but expected %" PRId64 " points\n", points_written,
                 point_total);
  opened = false;
  point_total = points_written;
  points_written = 0;
  return bytes;
}

I64 LASwriterSTX::close_unkept()
{
  discard();
  opened = false;
  point_total = points_written;
  points_written = 0;
  return 0;
}

std::string layer_description_from_command_line(int argc, const char* const argv[])
{
  // the description of the tools' layers holds at most 4095 characters
  const size_t limit = 4095;
  std::string text;
  for (int i = 0; i < argc; i++)
  {
    if (i) text += ' ';
    text += argv[i];
  }
  if (text.size() > limit)
  {
    std::fprintf(stderr, "WARNING: command line of %u characters cut to %u for the layer description\n",
                 static_cast<U32>(text.size()), static_cast<U32>(limit));
    text.resize(limit);
  }
  return text;
}
