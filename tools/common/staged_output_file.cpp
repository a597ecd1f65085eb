#include "tools/common/staged_output_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/interrupt_cleanup.hpp"
#include "io/LASwriter.hpp"
#include "io/openers/LASwriteOpener.hpp"
#include "io/output_replacement.hpp"
#include "io/shown_file_name.hpp"
#include "pointlib/error_line.hpp"

namespace {

// the folder part of a name ("." for a name without '/')
std::string folder_of(const std::string& name)
{
  const size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

}  // namespace

I64 close_writer(LASwriter* writer, bool complete) { return complete ? writer->close(true) : writer->close_unkept(); }

OutputFile::~OutputFile() { abandon(); }

// The temporary file beside the file the rename will replace: a symbolic link is followed, so that
// the link stays and its target gets the points. The file lies in a private folder of its own and
// is made there by the writer: a file made beforehand and opened again with truncation would have
// the file system write all its data out when it is closed, which costs a large output a good part
// of its run. On commit it takes over the permissions of the old file, or those of a new one.
bool OutputFile::prepare_temporary()
{
  target = final_name;
  struct stat link_info;
  if (lstat(final_name.c_str(), &link_info) == 0 && S_ISLNK(link_info.st_mode))
  {
    std::vector<char> resolved(PATH_MAX + 1);
    if (realpath(final_name.c_str(), resolved.data())) target = resolved.data();
  }
  if (!may_replace_file(target.c_str())) return false;
  const size_t slash = target.rfind('/');
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  // the process id says which run made the folder, should the run end without removing it; a long
  // output name is cut short in the folder's name, so that every name the file system accepts works
  std::string pattern = name_beside(folder_of(target) + "/" + base, ".temp_" + std::to_string(getpid()) + "_XXXXXX");
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  bool made = false;
  {
    // made and tracked before a signal can end the run
    InterruptsHeld held;
    made = mkdtemp(name.data()) != nullptr;
    if (made)
    {
      temporary_folder = name.data();
      temporary = temporary_folder + "/" + base;
      tracked_folder = track_created_folder(temporary_folder.c_str());
      tracked_file = track_created_file(temporary.c_str());
    }
  }
  if (!made)
  {
    print_error("ERROR: cannot create a temporary file beside '%s'\n", final_name.c_str());
    return false;
  }
  struct stat old_info;
  mode = stat(target.c_str(), &old_info) == 0 ? (old_info.st_mode & 07777) : new_file_mode();
  return true;
}

LASwriter* OutputFile::open(LASwriteOpener* write_opener, const LASheader* header, const std::string& name,
                            bool derived_name)
{
  abandon();
  final_name = name;
  derived = derived_name;
  if (final_name.empty()) return write_opener->open(header);
  struct stat info;
  // a link that leads nowhere is a file of the user too
  if (derived && lstat(final_name.c_str(), &info) == 0)
  {
    report_taken();
    return nullptr;
  }
  // a pipe or device is written as it is
  if (stat(final_name.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
  {
    return write_opener->open(header, final_name.c_str());
  }
  if (!prepare_temporary()) return nullptr;
  // the writer's messages name the output the user gave
  const ShownFileName shown(temporary.c_str(), final_name.c_str());
  LASwriter* writer = write_opener->open(header, temporary.c_str());
  if (writer == nullptr) abandon();
  return writer;
}

bool OutputFile::commit()
{
  if (temporary.empty()) return true;
  chmod(temporary.c_str(), mode);
  struct stat before;
  created = derived || lstat(target.c_str(), &before) != 0;
  const bool renamed = derived ? rename_without_replacing(temporary.c_str(), target.c_str())
                               : rename(temporary.c_str(), target.c_str()) == 0;
  if (!renamed)
  {
    if (derived && errno == EEXIST)
      report_taken();
    else
      print_error("ERROR: cannot rename the temporary file to '%s'\n", final_name.c_str());
    created = false;
    abandon();
    return false;
  }
  rmdir(temporary_folder.c_str());
  temporary.clear();
  forget_temporary();
  return true;
}

void OutputFile::report_taken() const
{
  print_error("ERROR: output file '%s' already exists. no output written\n", final_name.c_str());
}

void OutputFile::forget_temporary()
{
  untrack_created(tracked_file);
  untrack_created(tracked_folder);
  tracked_file = -1;
  tracked_folder = -1;
}

void OutputFile::abandon()
{
  if (temporary.empty()) return;
  unlink(temporary.c_str());
  rmdir(temporary_folder.c_str());
  temporary.clear();
  forget_temporary();
}

void OutputFile::remove_created()
{
  if (created) unlink(target.c_str());
  created = false;
}
