#include "layers/LASwriterSTX.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <utility>

#include "codec/interrupt_cleanup.hpp"
#include "io/LASreader.hpp"
#include "io/file_system_steps.hpp"
#include "io/shown_file_name.hpp"
#include "layers/ByteStreamInLayer.hpp"
#include "layers/LASreaderSTX.hpp"
#include "layers/STXheader.hpp"
#include "layers/strata.hpp"
#include "layers/stx_io.hpp"
#include "pointlib/ByteStreamOutFile.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/run_warnings.hpp"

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

namespace {

// the line that names an STX file a failed write leaves as it was, with the system's cause of the
// failure (such as a full disk) when it told one
void tell_failed_write(const char* shown, int cause)
{
  if (cause != 0)
    print_error("ERROR: writing '%s' failed: %s. it stays as it was\n", shown, std::strerror(cause));
  else
    print_error("ERROR: writing '%s' failed. it stays as it was\n", shown);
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

const char* LASwriterSTX::shown_name() const { return ShownFileName::of(stx_name.c_str()); }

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

bool LASwriterSTX::create_temporary()
{
  // inside its folder the new file has the STX file's own last name, also when a link leads elsewhere,
  // so that a held commit's file can be read as the layers of the point file before it is committed
  if (!staged.stage(lock->target(), shown_name(), ExistingFile::REPLACED, base_of(stx_name))) return false;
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
  lock->release();
  held = false;
  replacing = false;
  opened = false;
}

// the file reaches the disk before it replaces the only record of the user's layers
bool LASwriterSTX::commit_and_unlock()
{
  if (!staged.commit(lock, true)) return false;
  settle_commit();
  return true;
}

// once the new file has its name: the replaced file is said and let go, and the name released
void LASwriterSTX::settle_commit()
{
  if (replacing) warn_replacing_stx(*lock);
  replacing = false;
  lock->drop_withdrawn_and_release();
}

void LASwriterSTX::hold_commit() { held = true; }

void LASwriterSTX::commit_under(FileLock* held_lock) { lock = held_lock ? held_lock : &own_lock; }

// A lock handed over must hold the name this writer writes: another file's lock would let a second
// run commit between the caller's read and this commit. The writer leaves such a lock alone.
bool LASwriterSTX::lock_stx_name()
{
  if (lock == &own_lock)
  {
    bool exists = false;
    return lock->lock(stx_name, shown_name(), &exists);
  }
  if (lock->target() == link_target(stx_name)) return true;
  lock = &own_lock;
  print_error("ERROR: the lock held is not that of '%s'\n", shown_name());
  return false;
}

// the withdrawal reaches the disk before the point file's rename, so that a power cut keeps their order
bool LASwriterSTX::withdraw_existing()
{
  if (!lock->withdraw()) return false;
  if (lock->withdrawn_name().empty() || sync_folder_of(lock->target())) return true;
  print_error("ERROR: cannot write '%s': %s\n", shown_name(), std::strerror(errno));
  return false;
}

bool LASwriterSTX::take_finished_file()
{
  if (!held || file != nullptr || !opened_for_commit)
  {
    print_error("ERROR: layer writer has no finished STX file to commit\n");
    return false;
  }
  opened_for_commit = false;
  return true;
}

bool LASwriterSTX::commit() { return take_finished_file() && commit_and_unlock(); }

bool LASwriterSTX::commit_pair(StagedFile* point_file, bool* point_file_left)
{
  InterruptsHeld held(HeldSignals::ALL_CAUGHT);
  if (point_file_left) *point_file_left = false;
  if (take_finished_file() && withdraw_existing() &&
      (point_file->temporary().empty() || point_file->commit(nullptr, true, true)))
  {
    // both stand before either is recorded, so that a signal names the point file first, as it took
    // its name first
    if (staged.commit(lock, true, true))
    {
      point_file->drop_replaced();
      staged.drop_replaced();
      settle_commit();
      return true;
    }
    const bool undone = point_file->undo_commit();
    if (point_file_left) *point_file_left = !undone;
  }
  // the withdrawn file takes its name again before a held signal can end the run
  discard();
  return false;
}

bool LASwriterSTX::copy_kept_layers(const char* point_file_name, const LASreader* source, const LASheader* point_header,
                                    U32 io_buffer_size)
{
  std::unique_ptr<ByteStreamInLayer> old = ByteStreamInLayer::open(stx_name.c_str(), 0, io_buffer_size);
  if (!old) return false;
  STXheader stx;
  if (!read_stx_header(old.get(), point_header, true, &stx) || !same_point_records(stx, point_file_name, read_again))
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
    // the layers follow those the source loaded, which must be the locked file as it was locked: a
    // layer another run added or removed since the source read it would be lost or come back
    if (!layered->check_loaded_from(*lock)) return false;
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
  const size_t declared = layers.size();
  if (!put_source_layers_in_front(source)) return false;
  source_layers = static_cast<U32>(layers.size() - declared);
  // layers that may yet be left out write nothing into the file before close
  if (source_layers_optional && source_layers > 0) buffer_all = true;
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
  if (!lock_stx_name()) return false;
  const bool exists = lock->holds_file();
  if (!exists) append = false;
  // the commit may still fail: the run says so only when the file is replaced
  replacing = exists && !append;
  if (!create_temporary())
  {
    lock->release();
    return false;
  }
  if (io_buffer_size && std::setvbuf(file, nullptr, _IOFBF, io_buffer_size) != 0)
    std::fprintf(stderr, "WARNING: setvbuf() failed with buffer size %u\n", io_buffer_size);
  stream.reset(new ByteStreamOutFileLE(file));
  // a write the system refused is named with its cause; nothing of the new file stays
  const auto give_up = [this]() {
    if (stream->get_error_number() != 0) tell_failed_write(shown_name(), stream->get_error_number());
    discard();
    return false;
  };
  kept_layers = 0;
  if (append)
  {
    if (!copy_kept_layers(point_file_name, source, point_header, io_buffer_size)) return give_up();
  }
  else
  {
    point_fingerprint = PointFileFingerprint();
    if (fingerprint_points && !fingerprint_point_file_again(point_file_name, stx_fingerprint::SAMPLED_RECORDS,
                                                            read_again, &point_fingerprint))
      return give_up();
    if (!write_stx_header(stream.get(), point_header, static_cast<U32>(layers.size()), point_fingerprint))
    {
      print_error("ERROR: writing STX header\n");
      return give_up();
    }
  }
  if (kept_layers + layers.size() > STX_MOST_LAYERS)
  {
    print_error("ERROR: cannot add %u layers to the %u layers in '%s'. an STX file holds at most %u layers\n",
                static_cast<U32>(layers.size()), kept_layers, shown_name(), STX_MOST_LAYERS);
    return give_up();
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
      return give_up();
    }
  }
  opened = true;
  return true;
}

void LASwriterSTX::record_point_fingerprint(bool record) { fingerprint_points = record; }

void LASwriterSTX::optional_source_layers() { source_layers_optional = true; }

const StratumOptions* LASwriterSTX::get_source_layer(U32 i) const
{
  return i < source_layers ? static_cast<const StratumOptions*>(layers[i].get()) : nullptr;
}

void LASwriterSTX::leave_out_source_layers()
{
  if (!source_layers_optional || source_layers == 0) return;
  layers.erase(layers.begin(), layers.begin() + source_layers);
  source_layers = 0;
}

void LASwriterSTX::read_point_file_again_under(ReadAgainRules rules) { read_again = std::move(rules); }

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
  // the system's cause of a failed write (such as a full disk), told in the line that names the file
  int cause = stream->get_error_number();
  stream.reset();
  errno = 0;
  if (ok && (std::fflush(file) != 0 || std::ferror(file)))
  {
    ok = false;
    if (cause == 0) cause = errno;
  }
  const int closed = std::fclose(file);
  if (ok && closed != 0)
  {
    ok = false;
    if (cause == 0) cause = errno;
  }
  file = nullptr;
  // a held commit leaves the finished file under its temporary name for commit
  if (ok && !held) ok = commit_and_unlock();
  opened_for_commit = ok && held;
  if (!ok)
  {
    tell_failed_write(shown_name(), cause);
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

std::string joined_command_line(int argc, const char* const argv[])
{
  std::string text;
  for (int i = 0; i < argc; i++)
  {
    if (i) text += ' ';
    text += argv[i];
  }
  return text;
}

std::string layer_description_from_command_line(int argc, const char* const argv[])
{
  if (const char* parent = command_line_of_parent()) return std::string(parent).substr(0, LAYER_DESCRIPTION_LIMIT);
  const size_t limit = LAYER_DESCRIPTION_LIMIT;
  std::string text = joined_command_line(argc, argv);
  if (text.size() > limit)
  {
    std::fprintf(stderr, "WARNING: command line of %u characters cut to %u for the layer description\n",
                 static_cast<U32>(text.size()), static_cast<U32>(limit));
    text.resize(limit);
  }
  return text;
}
