#include "tools/common/archive_opener.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "codec/interrupt_cleanup.hpp"
#include "io/child_process.hpp"
#include "io/fopen_compressed.hpp"
#include "io/formats/input_formats.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/types.hpp"

namespace {

// The files an archive holds, by its directory or its listing; `known` is false where that could not be
// read, which leaves the complaint to the decompressor. Folder entries are no files.
struct Members
{
  bool known = false;
  std::vector<std::string> files;
};

Members zip_members(int fd, const char* file_name);
Members seven_zip_members(int fd, const char* file_name);
Members rar_members(int fd, const char* file_name);

// The external decompressors, by the archive form that the final extension of the archive's name
// gives (archive_kind). Each writes the decompressed bytes to its standard output: all the files an
// archive holds, one after the other. A gzip file holds one file.
struct Decompressor
{
  ArchiveKind kind;
  const char* program;
  std::vector<const char*> options;  // the arguments before the archive's name
  bool reads_standard_input;         // the archive is its standard input instead of a named file
  // the files the archive (open as fd) holds, to warn when there are several and to refuse point
  // files and archives of folders only
  Members (*list_members)(int fd, const char* file_name);
};

const Decompressor decompressors[] = {
    {ArchiveKind::GZIP, "gzip", {"-d"}, true, nullptr},
    {ArchiveKind::ZIP, "unzip", {"-p"}, false, zip_members},
    {ArchiveKind::SEVEN_ZIP, "7z", {"e", "-so"}, false, seven_zip_members},
    {ArchiveKind::RAR, "unrar", {"p", "-ierr"}, false, rar_members},
};

// the decompressor of the name's final extension, or null for a name that is no archive
const Decompressor* decompressor_of(const char* file_name)
{
  const ArchiveKind kind = archive_kind(file_name);
  for (const Decompressor& decompressor : decompressors)
  {
    if (decompressor.kind == kind) return &decompressor;
  }
  return nullptr;
}

// Little-endian fields of a zip archive's directory.
U64 zip_field(const unsigned char* bytes, int size)
{
  U64 value = 0;
  for (int i = size - 1; i >= 0; i--) value = (value << 8) | bytes[i];
  return value;
}

bool read_at(int fd, unsigned char* bytes, size_t size, U64 offset)
{
  return pread(fd, bytes, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

// Zip archive directory records: the end record (22 bytes plus a comment of at most 65535), the
// locator of the 64-bit end record (20 bytes, just before the end record), the 64-bit end record
// and the directory entries (46 bytes plus name, extra field and comment)
const U32 ZIP_END_SIGNATURE = 0x06054b50;
const U32 ZIP64_LOCATOR_SIGNATURE = 0x07064b50;
const U32 ZIP64_END_SIGNATURE = 0x06064b50;
const U32 ZIP_ENTRY_SIGNATURE = 0x02014b50;
const U64 ZIP_END_SIZE = 22;
const U64 ZIP_MAX_COMMENT = 65535;

// The files a zip archive holds (its folder entries, whose names end in '/', hold nothing), named in
// its directory; unknown when the directory cannot be read whole.
Members zip_members(int fd, const char*)
{
  Members members;
  std::vector<std::string>& files = members.files;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return members;
  const U64 size = static_cast<U64>(status.st_size);
  if (size < ZIP_END_SIZE) return members;
  // the end record is the last one whose comment reaches exactly to the end of the file
  const U64 tail_size = std::min(size, ZIP_END_SIZE + ZIP_MAX_COMMENT);
  std::vector<unsigned char> tail(tail_size);
  if (!read_at(fd, tail.data(), tail_size, size - tail_size)) return members;
  U64 end = tail_size - ZIP_END_SIZE;
  while (!(zip_field(&tail[end], 4) == ZIP_END_SIGNATURE &&
           end + ZIP_END_SIZE + zip_field(&tail[end + 20], 2) == tail_size))
  {
    if (end == 0) return members;
    end--;
  }
  U64 entries = zip_field(&tail[end + 10], 2);
  U64 directory = zip_field(&tail[end + 16], 4);
  const U64 end_offset = size - tail_size + end;
  if (entries == 0xFFFF || directory == 0xFFFFFFFF)
  {
    unsigned char locator[20];
    unsigned char end64[56];
    if (end_offset < 20 || !read_at(fd, locator, 20, end_offset - 20) ||
        zip_field(locator, 4) != ZIP64_LOCATOR_SIGNATURE || !read_at(fd, end64, 56, zip_field(locator + 8, 8)) ||
        zip_field(end64, 4) != ZIP64_END_SIGNATURE)
      return members;
    entries = zip_field(end64 + 32, 8);
    directory = zip_field(end64 + 48, 8);
  }
  for (U64 i = 0; i < entries; i++)
  {
    unsigned char entry[46];
    if (!read_at(fd, entry, 46, directory) || zip_field(entry, 4) != ZIP_ENTRY_SIGNATURE) return members;
    const U64 name_length = zip_field(entry + 28, 2);
    std::string name(name_length, '\0');
    if (name_length > 0 && !read_at(fd, reinterpret_cast<unsigned char*>(&name[0]), name_length, directory + 46))
      return members;
    if (name.empty() || name.back() != '/') files.push_back(name);
    directory += 46 + name_length + zip_field(entry + 30, 2) + zip_field(entry + 32, 2);
  }
  members.known = true;
  return members;
}

// a name beginning with '-' would be read as an option
std::string archive_argument(const char* file_name)
{
  return file_name[0] == '-' ? std::string("./") + file_name : std::string(file_name);
}

// The streams of an archive program: its output into the pipe whose reading end is this process's,
// in a process group of its own, so that only the run decides which signal reaches it.
ChildStreams archive_program_streams(int input, int pipe_ends[2])
{
  ChildStreams streams;
  streams.input = input;
  streams.output = pipe_ends[1];
  streams.parent_end = pipe_ends[0];
  streams.own_process_group = true;
  return streams;
}

// What a listing program writes to its standard output about the archive, its messages left out
// where it can be told to; empty when it cannot be started or fails.
std::string listing_of(const char* program, std::vector<std::string> arguments)
{
  int ends[2];
  std::string reason;
  if (!open_child_pipe(ends, &reason)) return std::string();
  const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t pid = nothing < 0 ? -1 : start_child(program, arguments, archive_program_streams(nothing, ends), &reason);
  if (nothing >= 0) close(nothing);
  close(ends[1]);
  std::string listing;
  char buffer[4096];
  ssize_t count;
  while (pid >= 0 && ((count = read(ends[0], buffer, sizeof(buffer))) > 0 || (count < 0 && errno == EINTR)))
  {
    if (count > 0) listing.append(buffer, static_cast<size_t>(count));
  }
  if (pid < 0 || take_child_pipe(pid)) close(ends[0]);
  int status = 0;
  if (pid < 0 || !wait_child(pid, &status) || status != 0) return std::string();
  return listing;
}

// The files a 7z archive holds, from its technical listing: an entry begins with "Path = ", and a
// folder's entry has attributes that begin with 'D' (older versions say "Folder = +").
Members seven_zip_members(int, const char* file_name)
{
  const std::string listing = listing_of("7z", {"7z", "l", "-ba", "-slt", "-bse0", archive_argument(file_name)});
  Members members;
  members.known = !listing.empty();
  std::vector<std::string>& files = members.files;
  bool folder = true;  // no entry yet
  std::string path;
  size_t at = 0;
  while (at < listing.size())
  {
    size_t end = listing.find('\n', at);
    if (end == std::string::npos) end = listing.size();
    const std::string line = listing.substr(at, end - at);
    at = end + 1;
    if (line.compare(0, 7, "Path = ") == 0)
    {
      if (!folder) files.push_back(path);
      path = line.substr(7);
      folder = false;
    }
    else if (line.compare(0, 14, "Attributes = D") == 0 || line.compare(0, 10, "Folder = +") == 0)
    {
      folder = true;
    }
  }
  if (!folder) files.push_back(path);
  return members;
}

// The files a rar archive holds, from its technical listing: each file's entry says "Name: <name>" and
// then "Type: File".
Members rar_members(int, const char* file_name)
{
  const std::string listing = listing_of("unrar", {"unrar", "lt", archive_argument(file_name)});
  Members members;
  members.known = !listing.empty();
  std::vector<std::string>& files = members.files;
  std::string name;
  size_t at = 0;
  while (at < listing.size())
  {
    size_t end = listing.find('\n', at);
    if (end == std::string::npos) end = listing.size();
    std::string line = listing.substr(at, end - at);
    at = end + 1;
    line.erase(0, line.find_first_not_of(' '));
    if (line.compare(0, 6, "Name: ") == 0) name = line.substr(6);
    if (line == "Type: File") files.push_back(name);
  }
  return members;
}

// One archive being read: the reading end of its pipe and the decompressor writing into it.
struct ArchiveStream
{
  int pipe_end;
  pid_t decompressor;
  std::string program;
  std::string name;
  bool waited = false;
  bool failed = false;
};

// The end of the pipe is the end of what the decompressor will ever write; only its exit says
// whether that was the whole archive.
void finish_decompressor(ArchiveStream* stream)
{
  int status = 0;
  stream->waited = true;
  if (!wait_child(stream->decompressor, &status) || status != 0)
  {
    print_error("ERROR: decompressor '%s' failed for '%s'\n", stream->program.c_str(), stream->name.c_str());
    stream->failed = true;
  }
}

ssize_t read_archive(void* cookie, char* buffer, size_t size)
{
  ArchiveStream* stream = static_cast<ArchiveStream*>(cookie);
  if (stream->failed) return -1;
  if (stream->waited) return 0;
  ssize_t count;
  do
  {
    count = read(stream->pipe_end, buffer, size);
  } while (count < 0 && errno == EINTR);
  if (count != 0) return count < 0 ? -1 : count;
  finish_decompressor(stream);
  return stream->failed ? -1 : 0;
}

// Closing the pipe early ends a decompressor still writing (it gets SIGPIPE); that was the reader's
// choice, so only a failure already seen makes the close fail. While the decompressor is tracked,
// the pipe end is taken back from the signal handler before it is closed.
int close_archive(void* cookie)
{
  ArchiveStream* stream = static_cast<ArchiveStream*>(cookie);
  if (stream->waited || take_child_pipe(stream->decompressor)) close(stream->pipe_end);
  if (!stream->waited)
  {
    int status = 0;
    wait_child(stream->decompressor, &status);
  }
  const bool failed = stream->failed;
  delete stream;
  return failed ? -1 : 0;
}

// Descriptors of the set-up, closed on every path out of it.
struct Descriptor
{
  int fd = -1;
  ~Descriptor()
  {
    if (fd >= 0) close(fd);
  }
};

// The first file of the list that is a point file by the extension of its name, in any case: the
// decompressor would give its bytes to the text reader. Empty when there is none.
std::string point_file_among(const std::vector<std::string>& files)
{
  for (const std::string& file : files)
  {
    const size_t slash = file.find_last_of('/');
    const size_t dot = file.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) continue;
    std::string extension = file.substr(dot);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // every format but text is chosen by a part of the name
    if (input_format_of(extension.c_str()).lower != nullptr) return file;
  }
  return std::string();
}

// What the run found in an archive when it first opened it: the number of files it holds, whether
// its listing shows that it holds none (it is empty or holds folders only), and the first point file
// among them. Listed once per archive name: a program that reads an input twice opens it twice.
struct ArchiveContents
{
  size_t files = 0;
  bool no_file = false;
  std::string point_file;
};

const ArchiveContents& contents_of(const Decompressor& decompressor, int fd, const char* file_name, bool* first)
{
  static std::mutex guard;
  static std::map<std::string, ArchiveContents> listed;
  std::lock_guard<std::mutex> lock(guard);
  const auto found = listed.find(file_name);
  *first = found == listed.end();
  if (!*first) return found->second;
  ArchiveContents contents;
  if (decompressor.list_members)
  {
    const Members members = decompressor.list_members(fd, file_name);
    contents.files = members.files.size();
    contents.no_file = members.known && members.files.empty();
    contents.point_file = point_file_among(members.files);
  }
  return listed.emplace(file_name, contents).first->second;
}

FILE* open_archive(const Decompressor& decompressor, const char* file_name)
{
  // the archive itself must be readable; otherwise there is nothing to start the decompressor for
  Descriptor archive;
  archive.fd = open(file_name, O_RDONLY | O_CLOEXEC);
  if (archive.fd < 0) return nullptr;
  bool first = false;
  const ArchiveContents& contents = contents_of(decompressor, archive.fd, file_name, &first);
  if (!contents.point_file.empty())
  {
    print_error("ERROR: cannot read '%s': it holds the point file '%s' and archives hold text inputs only\n", file_name,
                contents.point_file.c_str());
    return nullptr;
  }
  // its decompressor would give no byte, which reads as an input of no points
  if (contents.no_file)
  {
    print_error("ERROR: cannot read '%s': it holds no file\n", file_name);
    return nullptr;
  }
  if (first && contents.files > 1)
  {
    fprintf(stderr, "WARNING: archive '%s' holds %llu files. they are read one after the other as one input\n",
            file_name, static_cast<unsigned long long>(contents.files));
  }
  Descriptor nothing;
  if (!decompressor.reads_standard_input)
  {
    // a decompressor that asks for a password reads nothing and fails instead of waiting
    nothing.fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing.fd < 0)
    {
      print_error("ERROR: cannot start '%s' for '%s': %s\n", decompressor.program, file_name, strerror(errno));
      return nullptr;
    }
  }

  std::vector<std::string> arguments{decompressor.program};
  arguments.insert(arguments.end(), decompressor.options.begin(), decompressor.options.end());
  if (!decompressor.reads_standard_input)
  {
    arguments.push_back(archive_argument(file_name));
  }

  int ends[2];
  std::string reason;
  if (!open_child_pipe(ends, &reason))
  {
    print_error("ERROR: cannot start '%s' for '%s': %s\n", decompressor.program, file_name, reason.c_str());
    return nullptr;
  }
  Descriptor reading, writing;
  reading.fd = ends[0];
  writing.fd = ends[1];

  const ChildStreams streams =
      archive_program_streams(decompressor.reads_standard_input ? archive.fd : nothing.fd, ends);
  const pid_t pid = start_child(decompressor.program, arguments, streams, &reason);
  if (pid < 0)
  {
    print_error("ERROR: cannot start '%s' for '%s': %s\n", decompressor.program, file_name, reason.c_str());
    return nullptr;
  }

  ArchiveStream* stream = new ArchiveStream{reading.fd, pid, decompressor.program, file_name};
  cookie_io_functions_t functions = {read_archive, nullptr, nullptr, close_archive};
  FILE* file = fopencookie(stream, "r", functions);
  if (file == nullptr)
  {
    print_error("ERROR: cannot start '%s' for '%s': %s\n", decompressor.program, file_name, strerror(errno));
    close_archive(stream);
    reading.fd = -1;
    return nullptr;
  }
  reading.fd = -1;  // the stream owns it now
  return file;
}

}  // namespace

FILE* open_archive_or_file(const char* file_name, const char* mode, bool* piped)
{
  const Decompressor* decompressor = decompressor_of(file_name);
  if (piped) *piped = decompressor != nullptr;
  if (decompressor == nullptr) return fopen(file_name, mode);
  if (mode == nullptr || mode[0] != 'r') return nullptr;
  return open_archive(*decompressor, file_name);
}

void install_archive_opener() { set_archive_opener(open_archive_or_file); }
