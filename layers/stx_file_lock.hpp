#ifndef LAYERS_STX_FILE_LOCK_HPP
#define LAYERS_STX_FILE_LOCK_HPP

#include <sys/types.h>

#include <string>

#include "io/file_identity.hpp"

// Every run that writes an STX file (adding, appending, deleting or replacing layers, recording
// differences, detaching) holds the file this way from before it reads it until its new version has
// the name: it waits for an exclusive lock (flock) on the file, remembers the file's stamp, writes the
// new version to a temporary file beside it and renames that over it only when the name still leads
// to the locked file, unchanged. A file that did not exist when the lock was asked for is not put
// over one that another run created meanwhile. Runs that write one STX file at the same time thus
// follow one another or fail with an ERROR line; none loses the layers of another without a word.
//
// An STX file that is a symbolic link is written where the link leads: the temporary file lies
// beside the target, the rename replaces the target, and the link stays.
class STXfileLock
{
public:
  STXfileLock() = default;
  STXfileLock(const STXfileLock&) = delete;
  STXfileLock& operator=(const STXfileLock&) = delete;
  // releases the lock; a withdrawn file is put back
  ~STXfileLock();

  // Locks the file the name leads to, waiting for a run that holds it, and remembers its stamp; `exists`
  // says whether there was one (nothing is locked when there was none). The messages name the file
  // `shown`. False after "ERROR: cannot open file '<shown>'" (also for a name that leads to no regular file).
  bool lock(const std::string& name, const std::string& shown, bool* exists);

  bool holds_file() const { return held_descriptor >= 0; }
  // the locked file, open for reading: what is read through it is what a commit replaces
  int read_descriptor() const { return held_descriptor; }
  // the file a commit replaces (the target of a symbolic link); valid after lock
  const std::string& target() const { return target_name; }
  // the locked file as it was when it was locked; none without one
  const FileIdentity& stamp() const { return locked_stamp; }
  // the permission bits of the locked file
  mode_t permissions() const { return locked_mode; }

  // "WARNING: replacing '<shown>' that holds N layers" (without the count where it cannot be read)
  void warn_replacing() const;

  // Moves the locked file out of the way (to "<target>.<process id>.old") until commit, so that the
  // name stands for no file meanwhile. True without a locked file; false after "ERROR: cannot rename
  // '<shown>' to '<name>'".
  bool withdraw();
  // the withdrawn file stays where it is, whatever happens (the caller has replaced its companion)
  void keep_withdrawn() { withdrawn.clear(); }

  // Whether a commit would replace exactly what was locked: the name still leads to the locked file,
  // unchanged; without a locked file, or with the file withdrawn, the name leads to none.
  bool unchanged() const;

  // The temporary file takes the target's name when unchanged; then a withdrawn file is removed and
  // the lock released. False after "ERROR: '<shown>' was changed by another run meanwhile" or "ERROR:
  // cannot rename the temporary file to '<shown>'"; the temporary file is then left to the caller.
  bool commit(const std::string& temporary);

  // puts a withdrawn file back and releases the lock
  void release();

private:
  std::string target_name;
  std::string shown_name;
  std::string withdrawn;     // where the withdrawn file lies until commit
  int held_descriptor = -1;  // holds the exclusive lock
  FileIdentity locked_stamp;
  mode_t locked_mode = 0;
};

#endif
