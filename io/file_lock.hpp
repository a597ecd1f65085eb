#ifndef IO_FILE_LOCK_HPP
#define IO_FILE_LOCK_HPP

#include <string>

#include "io/file_identity.hpp"

// Every run that rewrites a file others may rewrite at the same time (an STX file: adding,
// appending, deleting or replacing layers, recording differences, detaching) holds its name this
// way from before it reads the file until its new version has the name. The lock is an exclusive
// flock on a lock file beside the file ("<name>.lock", cut short as name_beside cuts), so that a
// name is held also while no file has it: before one was created, and while a run has moved it
// aside. The holder removes the lock file when it releases it; a run that waited for a lock file
// removed meanwhile asks again, so that every run holds the same lock file as every other. Runs that
// write one file thus follow one another; the check at commit (`check_unchanged`) fails a run whose
// file another program changed without asking for the lock, when the change came before that check
// (one made between the check and the rename is replaced).
//
// A lock file is an empty regular file with the permissions of a new file. One that a run left
// (killed, or of another user) is taken over, by anyone who may read it; any other file of that name
// is the user's and is never opened for writing or removed: the lock fails with an ERROR that names
// it. A lock file is removed (at release, at a failed lock, by the interrupt cleanup) only while its
// name still leads to the file the run made or locked, and one that another run found and locked
// first is that run's.
//
// A name that is a symbolic link is held and written where the link leads, also when its target
// does not exist yet: the lock file lies beside the target.
class FileLock
{
public:
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // releases the lock; a withdrawn file is put back
  ~FileLock();

  // Locks the name, waiting for a run that holds it (after a second, "waiting for another run that
  // holds '<shown>'" says so once), then opens the file it leads to and remembers its stamp; `exists`
  // says whether there is one. The messages name the file `shown`. False after "ERROR: cannot open
  // file '<shown>'" (a name that leads to no regular file) or "ERROR: cannot lock '<shown>': <cause>",
  // where a cause at the lock file names it: "'<lock>' is not an empty file", "'<lock>' is a
  // symbolic link", "cannot open '<lock>' (owned by <user>): <cause>".
  bool lock(const std::string& name, const std::string& shown, bool* exists);
  // As lock, for a run that rewrites the file only where it finds one, which looks for it under the
  // lock: where no lock file can be made (a folder the run may not write) and the name leads to no
  // file, no run holds the name and none has moved its file aside, and the name is left unlocked
  // without a word (true, `exists` false, holds_name false).
  bool lock_found(const std::string& name, const std::string& shown, bool* exists);

  // whether the name is locked: after lock, and after lock_found unless it found nothing to lock
  bool holds_name() const { return lock_descriptor >= 0; }

  bool holds_file() const { return held_descriptor >= 0; }
  // the locked file, open for reading: what is read through it is what a commit replaces
  int read_descriptor() const { return held_descriptor; }
  // the file a commit replaces (the target of a symbolic link); valid after lock
  const std::string& target() const { return target_name; }
  const std::string& shown() const { return shown_name; }
  // the locked file as it was when it was locked; none without one
  const FileIdentity& stamp() const { return locked_stamp; }

  // Moves the locked file out of the way (to "<target>.<process id>.old", a name that was free) until
  // the commit, so that the name stands for no file meanwhile. True without a locked file; false
  // after "ERROR: cannot rename '<shown>' to '<name>': <cause>".
  bool withdraw();
  // the file moved aside by withdraw; empty when none is
  const std::string& withdrawn_name() const { return withdrawn; }

  // Whether a commit would replace exactly what was locked: the name still leads to the locked file,
  // not rewritten since (rewritten_file); without a locked file, or with the file withdrawn, the name
  // leads to none.
  bool unchanged() const;
  // unchanged, else false after "ERROR: '<shown>' was changed by another run meanwhile"
  bool check_unchanged() const;

  // After a commit: a withdrawn file is removed (one that stays is named in a WARNING), and the lock
  // released.
  void drop_withdrawn_and_release();

  // Puts a withdrawn file back where its name is free (a WARNING names where it stays otherwise),
  // removes the lock file and releases the lock.
  void release();

private:
  std::string target_name;
  std::string shown_name;
  std::string lock_name;     // the lock file beside the target
  std::string withdrawn;     // where the withdrawn file lies until commit
  int lock_descriptor = -1;  // holds the exclusive lock
  int held_descriptor = -1;  // the locked file, open for reading
  int tracked_lock = -1;     // the interrupt cleanup's entry of the lock file
  FileIdentity lock_file;    // the lock file made or held: removed only while its name leads to it
  FileIdentity locked_stamp;
  // lock_found: a name without a file whose lock file cannot be made is left unlocked
  bool only_found = false;
  bool nothing_to_lock = false;

  bool take(const std::string& name, const std::string& shown, bool* exists);
  bool lock_name_file();
  bool make_lock_file(int* fd, bool* taken);
  // removes the lock file while its name still leads to it, and forgets it
  void remove_lock_file();
  // lets the interrupt cleanup forget the lock file, which is not this run's to remove
  void forget_lock_file();
  bool open_target(bool* exists);
};

// "ERROR: '<shown>' was changed by another run meanwhile": the one line of a run whose file another
// run changed after this one read or locked it
void report_changed_meanwhile(const std::string& shown);

// The file a name leads to when it is a symbolic link, followed also when its target does not exist
// yet; the name itself for any other file and for a name without a file.
std::string link_target(const std::string& name);

#endif
