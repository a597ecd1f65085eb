#ifndef IO_FILE_SYSTEM_STEPS_HPP
#define IO_FILE_SYSTEM_STEPS_HPP

#include <sys/types.h>

#include <string>

// The file-system steps that staging, locking and committing a file are made of (io/staged_file,
// io/file_lock): the names of files beside a file, renames that replace nothing or keep a file aside,
// the permissions a new file gets, and whether a file may be replaced.
//
// Outputs are written to a temporary file and renamed over the final one, and a rename needs only
// the permission to write the folder. An existing file that the run's user may not write itself
// (read-only mode bits, another user's file, a read-only file system) must not be replaced that way.

// True when the file does not exist or the process may write it, as the kernel decides for the
// process's effective user and groups. False after "ERROR: output file '<name>' cannot be written:
// <reason>. no output written".
bool may_replace_file(const char* name);

// the folder part of a name ("." for a name without '/')
std::string folder_of(const std::string& name);

// the last part of a name, after its last '/'
std::string base_of(const std::string& name);

// "ERROR: output file '<shown>' cannot be written: folder '<folder>' does not exist. no output written"
// when the system's errno `cause` says the folder of `name` is missing, else "ERROR: output file
// '<shown>' cannot be written: <cause>. no output written".
void report_not_writable(const std::string& shown, const std::string& name, int cause);

// The permissions a new file gets from the process: read and write for all, less the umask; a
// temporary file made with fewer takes them before it replaces nothing.
mode_t new_file_mode();

// The name of a file made beside `name`, in the same folder: `name` followed by `suffix`. Where that
// last part of the path would be longer than a folder entry may be (NAME_MAX bytes), the part of
// `name` before the suffix is cut short at a character boundary, so that an output whose own name
// the file system accepts can always be written through a file beside it. What makes the file
// unique (the process id, an exclusive creation) lies in the suffix, which is kept whole.
std::string name_beside(const std::string& name, const std::string& suffix);

// Gives the file `from` the name `to` only while no file or link of that name exists, in one step
// where the file system allows it (renameat2 with RENAME_NOREPLACE); where it refuses that flag, by a
// hard link under the new name, which fails as well when the name is taken, and the removal of the
// old name. False with errno EEXIST when the name is taken, with the system's errno otherwise (also when
// the old name of a linked file cannot be removed); the file then keeps its old name only.
bool rename_without_replacing(const char* from, const char* to);

// Gives the file `name` a second name beside it that no file has, "<name>.<process id>.old" (with a
// count before ".old" where that is taken, as by a run with the same process id killed earlier):
// moved there (`move`) or linked there too. The new name; empty with the system's errno on failure.
std::string put_aside(const std::string& name, bool move);

// "WARNING: '<shown>' was not put back. it stays as '<aside>'": a file moved aside that could not take
// its name again
void report_not_put_back(const std::string& shown, const std::string& aside);

// Removes the file `aside` that kept the old version of `shown` until its replacement stood; one that
// stays there is named: "WARNING: the old '<shown>' was not removed. it stays as '<aside>'".
void remove_kept_aside(const std::string& shown, const std::string& aside);

// Removes `aside`, the second name put_aside linked to the file `shown` for a commit that did not
// replace it; one that stays there (another user's file in a folder with the sticky bit) is named:
// "WARNING: '<aside>' is a second name of the unchanged '<shown>' and was not removed".
void remove_second_name(const std::string& shown, const std::string& aside);

// Writes the folder that holds the file `name` to the disk (fsync), so that a rename in it survives a
// power cut. False with the system's errno.
bool sync_folder_of(const std::string& name);

#endif
