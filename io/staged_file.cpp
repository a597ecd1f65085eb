#include "io/staged_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/interrupt_cleanup.hpp"
#include "io/file_lock.hpp"
#include "io/file_system_steps.hpp"
#include "pointlib/error_line.hpp"

void report_name_taken(const std::string& shown)
{
  print_error("ERROR: output file '%s' already exists. no output written\n", shown.c_str());
}

StagedFile::~StagedFile() { abandon(); }

bool StagedFile::stage(const std::string& name, const std::string& shown, ExistingFile existing_file,
                       const std::string& in_folder)
{
  abandon();
  shown_name = shown;
  existing = existing_file;
  struct stat info;
  // a fallback name replaces nothing: a link that leads nowhere is a file of the user too
  if (existing == ExistingFile::KEPT && lstat(name.c_str(), &info) == 0)
  {
    report_name_taken(shown_name);
    return false;
  }
  target_name = existing == ExistingFile::KEPT ? name : link_target(name);
  if (!may_replace_file(target_name.c_str())) return false;
  // the process id says which run made the folder; a long name is cut short in the folder's name,
  // so that every name the file system accepts works
  const std::string base = base_of(target_name);
  const std::string pattern =
      name_beside(folder_of(target_name) + "/" + base, ".temp_" + std::to_string(getpid()) + "_XXXXXX");
  std::vector<char> made(pattern.begin(), pattern.end());
  made.push_back('\0');
  bool ok = false;
  {
    // made and tracked before a signal can end the run
    InterruptsHeld held;
    ok = mkdtemp(made.data()) != nullptr;
    if (ok)
    {
      folder = made.data();
      temporary_name = folder + "/" + (in_folder.empty() ? base : in_folder);
      tracked_folder = track_created_folder(folder.c_str());
      tracked_file = track_created_file(temporary_name.c_str());
    }
  }
  if (!ok)
  {
    report_not_writable(shown_name, target_name, errno);
    return false;
  }
  mode = stat(target_name.c_str(), &info) == 0 ? (info.st_mode & 07777) : new_file_mode();
  return true;
}

bool StagedFile::commit(const FileLock* lock, bool durable, bool undoable)
{
  if (temporary_name.empty())
  {
    print_error("ERROR: no finished file to commit to '%s'\n", shown_name.c_str());
    return false;
  }
  bool ok = chmod(temporary_name.c_str(), mode) == 0;
  if (ok && durable)
  {
    const int fd = ::open(temporary_name.c_str(), O_RDONLY | O_CLOEXEC);
    ok = fd >= 0 && fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
  }
  if (!ok)
  {
    print_error("ERROR: cannot write '%s': %s\n", shown_name.c_str(), std::strerror(errno));
    abandon();
    return false;
  }
  if (lock && !lock->check_unchanged())
  {
    abandon();
    return false;
  }
  InterruptsHeld held(HeldSignals::ALL_CAUGHT);
  if (!replace(lock, undoable))
  {
    abandon();
    return false;
  }
  // the rename reaches the disk before anything that counts on it
  if (durable && !sync_folder_of(target_name))
    std::fprintf(stderr, "WARNING: the folder of '%s' was not synced: %s\n", shown_name.c_str(), std::strerror(errno));
  if (undoable)
    unsettled = true;
  else
    record_committed_output(shown_name.c_str());
  remove_folder();
  return true;
}

// The rename and the bookkeeping of what it made are one step that no signal cuts in two: the
// caller holds them.
bool StagedFile::replace(const FileLock* lock, bool undoable)
{
  // a file that was not there when it was locked must not replace one made meanwhile
  const bool no_replace =
      existing == ExistingFile::KEPT || (lock && (!lock->holds_file() || !lock->withdrawn_name().empty()));
  struct stat before;
  created = lstat(target_name.c_str(), &before) != 0;
  // the replaced file stays under a second name beside it until its companion is committed: should
  // the run be killed meanwhile, it is found there, as a withdrawn companion is
  if (undoable && !created)
  {
    replaced_name = put_aside(target_name, false);
    if (replaced_name.empty())
    {
      print_error("ERROR: cannot keep '%s' until its companion is written: %s\n", shown_name.c_str(),
                  std::strerror(errno));
      return false;
    }
    tracked_replaced = track_created_file(replaced_name.c_str());
  }
  const bool renamed = no_replace ? rename_without_replacing(temporary_name.c_str(), target_name.c_str())
                                  : rename(temporary_name.c_str(), target_name.c_str()) == 0;
  if (!renamed)
  {
    const int cause = errno;
    if (cause == EEXIST && existing == ExistingFile::KEPT)
      report_name_taken(shown_name);
    else if (cause == EEXIST && lock)
      report_changed_meanwhile(shown_name);
    else
      print_error("ERROR: cannot rename the temporary file to '%s': %s\n", shown_name.c_str(), std::strerror(cause));
    created = false;
    // the file kept aside still has its name: what stays beside it is a second name, not an old version
    drop_kept_name(false);
    return false;
  }
  untrack_created(tracked_file);
  tracked_file = -1;
  temporary_name.clear();
  // what an undo finds under the name, should it not take the replaced file back
  if (undoable) committed_file = identify_file(target_name);
  // the replaced file now has no other name: a signal that ends the run leaves it there, as SIGKILL does
  untrack_created(tracked_replaced);
  tracked_replaced = -1;
  return true;
}

bool StagedFile::undo_commit()
{
  InterruptsHeld held(HeldSignals::ALL_CAUGHT);
  if (!replaced_name.empty())
  {
    if (rename(replaced_name.c_str(), target_name.c_str()) != 0) report_not_put_back(shown_name, replaced_name);
    replaced_name.clear();
    untrack_created(tracked_replaced);
    tracked_replaced = -1;
  }
  else if (created)
  {
    unlink(target_name.c_str());
  }
  created = false;
  unsettled = false;
  remove_folder();
  const bool undone = !same_file(committed_file, identify_file(target_name));
  committed_file = FileIdentity();
  return undone;
}

void StagedFile::drop_replaced()
{
  if (unsettled) record_committed_output(shown_name.c_str());
  unsettled = false;
  drop_kept_name(true);
}

void StagedFile::drop_kept_name(bool replaced)
{
  if (!replaced_name.empty()) (replaced ? remove_kept_aside : remove_second_name)(shown_name, replaced_name);
  replaced_name.clear();
  untrack_created(tracked_replaced);
  tracked_replaced = -1;
}

void StagedFile::abandon()
{
  if (!temporary_name.empty()) unlink(temporary_name.c_str());
  temporary_name.clear();
  drop_replaced();
  remove_folder();
}

void StagedFile::remove_folder()
{
  untrack_created(tracked_file);
  tracked_file = -1;
  // a folder that stays (a file in it that could not be removed) is named
  if (!folder.empty() && rmdir(folder.c_str()) != 0 && errno != ENOENT)
    std::fprintf(stderr, "WARNING: the temporary folder of '%s' was not removed. it stays as '%s'\n",
                 shown_name.c_str(), folder.c_str());
  folder.clear();
  untrack_created(tracked_folder);
  tracked_folder = -1;
}
