#include "tools/strata/layer_deletion.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "io/file_identity.hpp"
#include "io/file_lock.hpp"
#include "io/staged_file.hpp"
#include "layers/LASreaderSTX.hpp"
#include "layers/LASwriterSTX.hpp"
#include "layers/STXheader.hpp"
#include "layers/Stratum.hpp"
#include "pointlib/error_line.hpp"
#include "tools/strata/strata_modes.hpp"

namespace {

// bytes copied at a time
const size_t COPY_BLOCK = 1 << 20;

// A layer the points of later layers depend on: removing a delete or filter layer from below other
// layers shifts which points they see; a transform changes the values they saw.
const char* dependency_type(U32 type)
{
  switch (type)
  {
  case stratum_code::TYPE_DELETE: return "delete";
  case stratum_code::TYPE_FILTER: return "filter";
  case stratum_code::TYPE_TRANSFORM: return "transform";
  default: return nullptr;
  }
}

// How a kept layer reads the values the layers below it produced, or null when it does not: a filter
// layer decides on them, and a layer with ignored classes passes points over by their classification.
const char* reads_lower_values(const Stratum* layer)
{
  if (layer->type == stratum_code::TYPE_FILTER) return "keeps or drops points by the values the layers below give";
  if (layer->ignore_mask != 0) return "passes points over by the classification the layers below give";
  return nullptr;
}

class Deletion
{
public:
  Deletion(const StrataSettings& settings, const LASreaderSTX* layered, FileLock* lock)
      : settings(settings), layered(layered), lock(lock), name(layered->get_stx_file_name()),
        count(layered->get_number_of_layers())
  {}

  bool run();

private:
  const StrataSettings& settings;
  const LASreaderSTX* layered;
  FileLock* lock;  // held on the layer file from before the layered reader opened it
  const std::string name;
  const U32 count;
  std::vector<bool> removed;
  U32 keep = 0;

  // whether -del names layer i + 1 (the mask names layers 1 to 32 only)
  bool named(U32 i) const { return i < STX_MOST_LAYERS && ((settings.delete_mask >> i) & 1); }
  bool choose_layers();
  bool refuse_middle_layers() const;
  bool rewrite(U32 kept) const;
  bool copy_bytes(int from, FILE* to, I64 start, I64 size) const;
};

// which layers go: the top delete_last layers, then the layers of the mask
bool Deletion::choose_layers()
{
  keep = count;
  removed.assign(count, false);
  if (settings.delete_last >= 1)
  {
    if (static_cast<I64>(count) - settings.delete_last < 0)
    {
      print_error("ERROR: cannot delete last %d layers. only %u layers in '%s'.\n", settings.delete_last, count,
                  name.c_str());
      return false;
    }
    keep = count - static_cast<U32>(settings.delete_last);
    for (U32 i = keep; i < count; i++) removed[i] = true;
  }
  // an index above the layers deletes nothing: it is ignored, and said so
  for (U32 i = count; i < STX_MOST_LAYERS; i++)
  {
    if (named(i))
      fprintf(stderr, "WARNING: no layer %u to delete. only %u layers in '%s'\n", i + 1, count, name.c_str());
  }
  // the top layers of the mask go without further checks
  while (keep > 0 && named(keep - 1))
  {
    if (settings.verbose) fprintf(stderr, "deleting layer %u of %u in '%s'\n", keep, count, name.c_str());
    removed[keep - 1] = true;
    keep--;
  }
  for (U32 i = 0; i < keep; i++)
  {
    if (named(i))
    {
      removed[i] = true;
      if (settings.verbose) fprintf(stderr, "deleting layer %u of %u in '%s'\n", i + 1, count, name.c_str());
    }
  }
  return true;
}

// A layer in the middle of the stack goes only when no kept layer above depends on it; the one ERROR line
// of a refusal says why.
bool Deletion::refuse_middle_layers() const
{
  for (U32 i = 0; i < keep; i++)
  {
    if (!removed[i]) continue;
    const char* type = dependency_type(layered->get_layer_type(i));
    if (type)
    {
      print_error("ERROR: cannot delete layer %u of %u in '%s'. layer is of type '%s' and in middle of stack.\n", i + 1,
                  count, name.c_str(), type);
      return true;
    }
    for (U32 j = i + 1; j < keep; j++)
    {
      const char* reading = removed[j] ? nullptr : reads_lower_values(layered->get_layer(j));
      if (reading)
      {
        print_error("ERROR: cannot delete layer %u of %u in '%s'. layer %u above depends on it: it %s.\n", i + 1, count,
                    name.c_str(), j + 1, reading);
        return true;
      }
    }
  }
  return false;
}

// copies the bytes from the locked file, as the layered reader read it
bool Deletion::copy_bytes(int from, FILE* to, I64 start, I64 size) const
{
  std::vector<char> block(COPY_BLOCK);
  while (size > 0)
  {
    const size_t part = size < static_cast<I64>(COPY_BLOCK) ? static_cast<size_t>(size) : COPY_BLOCK;
    if (pread(from, block.data(), part, static_cast<off_t>(start)) != static_cast<ssize_t>(part) ||
        fwrite(block.data(), 1, part, to) != part)
      return false;
    start += static_cast<I64>(part);
    size -= static_cast<I64>(part);
  }
  return true;
}

// Under the lock on the layer file, whose locked file the layered reader must have read, the header
// and the kept layers go to a new version staged beside it, the layer count is patched, and the new
// version takes the layer file's name (that of the file a symbolic link leads to).
bool Deletion::rewrite(U32 kept) const
{
  if (!layered->check_loaded_from(*lock)) return false;
  StagedFile staged;
  if (!staged.stage(lock->target(), name, ExistingFile::REPLACED)) return false;
  const int descriptor = open(staged.temporary().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  FILE* to = descriptor < 0 ? nullptr : fdopen(descriptor, "w+b");
  bool written = to != nullptr;
  if (to == nullptr && descriptor >= 0) close(descriptor);
  const int from = lock->read_descriptor();
  if (written) written = copy_bytes(from, to, 0, layered->get_layer_start(0) >= 0 ? layered->get_layer_start(0) : 0);
  for (U32 i = 0; written && i < count; i++)
  {
    if (!removed[i]) written = copy_bytes(from, to, layered->get_layer_start(i), layered->get_layer_size(i));
  }
  // the number of layers, little-endian
  const unsigned char bytes[4] = {static_cast<unsigned char>(kept), static_cast<unsigned char>(kept >> 8),
                                  static_cast<unsigned char>(kept >> 16), static_cast<unsigned char>(kept >> 24)};
  if (written) written = fseeko(to, stx_layout::NUM_LAYERS_OFFSET, SEEK_SET) == 0 && fwrite(bytes, 1, 4, to) == 4;
  if (written) written = fflush(to) == 0;
  int cause = errno;
  // a close that fails names its own cause
  if (to && fclose(to) != 0 && written)
  {
    cause = errno;
    written = false;
  }
  if (!written)
  {
    print_error("ERROR: writing STX file '%s': %s\n", name.c_str(), std::strerror(cause));
    return false;
  }
  if (!staged.commit(lock, true)) return false;
  lock->drop_withdrawn_and_release();
  return true;
}

bool Deletion::run()
{
  if (count == 0) return refuse_deletion_without_layers(name, true);
  if (!choose_layers())
  {
    end_with_usage();
    return false;
  }
  if (refuse_middle_layers() || !layers_within_file(layered)) return false;
  U32 kept = 0;
  for (U32 i = 0; i < count; i++) kept += removed[i] ? 0 : 1;
  if (settings.verbose) fprintf(stderr, "keeping %u layers from '%s'\n", kept, name.c_str());
  return rewrite(kept);
}

}  // namespace

bool refuse_deletion_without_layers(const std::string& stx_name, bool file_exists)
{
  print_error("ERROR: nothing to delete, zero layers in '%s'\n", stx_name.c_str());
  // the command was understood: an input without layer file needs no usage text
  if (file_exists) end_with_usage();
  return false;
}

bool layers_within_file(const LASreaderSTX* layered)
{
  const std::string& name = layered->get_stx_file_name();
  const U32 count = layered->get_number_of_layers();
  // the size of the file the layers were loaded from, whichever file has its name by now
  const FileIdentity& loaded = layered->get_stx_stamp();
  if (!loaded.exists)
  {
    print_error("ERROR: cannot open file '%s'\n", name.c_str());
    return false;
  }
  for (U32 i = 0; i < count; i++)
  {
    if (layered->get_layer_start(i) < 0 || layered->get_layer_size(i) < 0 || layered->get_layer_end(i) > loaded.size)
    {
      print_error("ERROR: reading %lld bytes starting at %lld for layer %u of %u in '%s'\n",
                  static_cast<long long>(layered->get_layer_size(i)),
                  static_cast<long long>(layered->get_layer_start(i)), i + 1, count, name.c_str());
      return false;
    }
  }
  return true;
}

bool delete_layers(const StrataSettings& settings, const LASreaderSTX* layered, FileLock* lock)
{
  Deletion deletion(settings, layered, lock);
  return deletion.run();
}
