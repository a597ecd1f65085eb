#ifndef IO_STAGED_FILE_HPP
#define IO_STAGED_FILE_HPP

// The one way a run writes a regular file it keeps (point outputs, STX files, a point file and its
// STX file as a pair): the new file is written under a temporary name and takes its final name by one
// rename when it is complete, so that a failed or interrupted run never leaves a complete-looking
// file and never removes one it did not make.
//
// - The temporary file lies in a private folder of its own beside the file the rename replaces, so
//   that the rename never crosses file systems; the process id in the folder's name says which run
//   made it, should the run end without removing it (SIGKILL). The folder and the file are tracked,
//   so that SIGINT, SIGTERM, SIGHUP and SIGPIPE remove them.
// - A name that is a symbolic link is written where the link leads, and the link stays; also when its
//   target does not exist yet (it is made, when its folder exists).
// - The new file takes the permissions of the file it replaces, or those of a new file.
// - A name the user gave (-o) or that the naming options make from an input replaces an existing
//   file the user may write (ExistingFile::REPLACED). A fallback name the run chose itself replaces
//   nothing (ExistingFile::KEPT): a file or link of that name, there at the start or made meanwhile,
//   is kept and the output fails.
// - A file held with a FileLock is replaced only while it is unchanged; one that did not exist at
//   the lock replaces none that another program made meanwhile.
// - Every failure that comes from the system names its cause.
// - The rename and what follows from it (the file that a pair keeps aside, the put-back of an undone
//   commit) hold every signal the interrupt cleanup takes, so that none ends the run halfway; an output
//   that took its name is recorded there, and a signal that ends the run later names it ("WARNING:
//   '<shown>' was written before the signal ended the run"): the exit code 128 + signal then does not
//   hide what was committed. An undoable commit is recorded once it is settled.

#include <sys/types.h>

#include <string>

#include "io/file_identity.hpp"

class FileLock;

// what a commit does with a file that already has the final name
enum class ExistingFile
{
  REPLACED,  // a name the user gave or the naming options made
  KEPT       // a fallback name: the output fails instead
};

// "ERROR: output file '<shown>' already exists. no output written": a fallback name that is taken
void report_name_taken(const std::string& shown);

class StagedFile
{
public:
  StagedFile() = default;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  // a file neither committed nor abandoned is abandoned
  ~StagedFile();

  // Makes the private folder of the output `name` (messages name it `shown`); the temporary file in
  // it is made by whoever writes it, under the name `in_folder` (empty: the last part of the name of
  // the file the rename replaces). False after one ERROR line: "ERROR: output file '<shown>' already
  // exists. no output written" (a kept name that is taken), "ERROR: output file '<shown>' cannot be
  // written: <cause>. no output written" (an existing file the user may not write, a missing folder,
  // a read-only file system, ...).
  bool stage(const std::string& name, const std::string& shown, ExistingFile existing,
             const std::string& in_folder = std::string());

  // the file to write; empty before stage and after commit or abandon
  const std::string& temporary() const { return temporary_name; }
  // the file the rename replaces (the target of a symbolic link)
  const std::string& target() const { return target_name; }
  // the private folder that holds the temporary file
  const std::string& staging_folder() const { return folder; }

  // Gives the finished temporary file its final name, with the permissions it is to have. With
  // `durable` its bytes reach the disk first (fsync), and after the rename the folder too, so that
  // the new name survives a power cut (a folder that cannot be synced is named in a WARNING). With a
  // lock, the locked file must be unchanged (FileLock::check_unchanged). With `undoable`, a replaced
  // file is kept until `drop_replaced` or `undo_commit`. False after one ERROR line naming the cause; the
  // temporary file is then removed.
  bool commit(const FileLock* lock = nullptr, bool durable = false, bool undoable = false);

  // An undoable commit is settled or undone in the caller's InterruptsHeld scope (a pair commits under
  // one): a signal that ends the run in between leaves the replaced file where it was kept.
  // After an undoable commit: the file it replaced takes the name again, or the file it made goes. A
  // replaced file that cannot take its name again stays where it was kept, which a WARNING names.
  // False when the committed file still has the name (the replaced file could not take it again, or
  // the file made could not be removed).
  bool undo_commit();
  // After an undoable commit that stands: the replaced file is let go. One that cannot be removed is
  // named where it stays ("WARNING: the old '<shown>' was not removed. it stays as '<aside>'").
  void drop_replaced();

  // Removes the temporary file and its folder, if there are any. A private folder that cannot be
  // removed is named ("WARNING: the temporary folder of '<shown>' was not removed. it stays as
  // '<folder>'").
  void abandon();

private:
  std::string shown_name;
  std::string target_name;
  std::string folder;          // the private folder beside the target
  std::string temporary_name;  // inside the folder
  std::string replaced_name;   // inside the folder: the replaced file, kept until dropped
  ExistingFile existing = ExistingFile::REPLACED;
  FileIdentity committed_file;  // the file an undoable commit gave the name
  mode_t mode = 0;              // the permissions the final file gets
  bool created = false;         // the commit made the file: none was there before
  bool unsettled = false;       // an undoable commit took place and was neither settled nor undone
  int tracked_file = -1;
  int tracked_replaced = -1;
  int tracked_folder = -1;

  bool replace(const FileLock* lock, bool undoable);
  // removes the second name the file under the final name was kept under: the old version when the
  // commit `replaced` it, else a second name of the file that stays
  void drop_kept_name(bool replaced);
  void remove_folder();
};

#endif
