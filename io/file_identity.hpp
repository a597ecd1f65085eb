#ifndef IO_FILE_IDENTITY_HPP
#define IO_FILE_IDENTITY_HPP

// Which file a name leads to, however it is spelled (./, absolute, symbolic or hard links), and
// whether a file is still the one a run saw before.

#include <sys/types.h>

#include <ctime>
#include <string>

// what the system tells of the file a name leads to (following symbolic links)
struct FileIdentity
{
  bool exists = false;
  bool regular = false;  // a regular file, not a pipe, device, socket or folder
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec status_changed{};  // any write changes it, even one whose size and modification time were put back
  nlink_t links = 0;          // the names it has: 0 for a file open on a descriptor whose last name was removed
};

// The identity of the file the name leads to; `exists` is false when there is none.
FileIdentity identify_file(const std::string& name);

// The identity of the file open on the descriptor; `exists` is false when the system cannot tell.
FileIdentity identify_descriptor(int descriptor);

// True when both identities are the same existing file (device and inode).
bool same_file(const FileIdentity& a, const FileIdentity& b);

// True when both names lead to the same existing file.
bool same_file(const std::string& a, const std::string& b);

// The one test of whether a file is still the one a run saw before: true when `now` is not that
// existing file (device and inode), or it was written or its status changed since (size,
// modification time, status-change time), even where a writer put its size and modification time back.
bool rewritten_file(const FileIdentity& before, const FileIdentity& now);

// The test of whether a file read through a descriptor kept open (identify_descriptor) was written since:
// rewritten_file, but a file that lost its last name (another run committed a new file under it) and is
// otherwise the same was not written.
bool written_since_opened(const FileIdentity& before, const FileIdentity& now);

// The name as an absolute path with "." and ".." steps and repeated '/' folded, without asking
// the file system (for names of files that do not exist yet).
std::string normalised_path(const std::string& name);

// The absolute path of the file the name leads to once every symbolic link on the way is followed:
// of the folders, of the file itself, also of a link whose target does not exist (yet). For a file
// that does not exist, its resolved folder with its name.
std::string resolved_path(const std::string& name);

#endif
