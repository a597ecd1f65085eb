#include "tools/common/archive_opener.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "codec/interrupt_cleanup.hpp"
#include "io/child_process.hpp"
#include "io/fopen_compressed.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/types.hpp"

namespace {

U64 zip_member_count(int fd, const char* file_name);
U64 seven_zip_member_count(int fd, const char* file_name);
U64 rar_member_count(int fd, const char* file_name);

// The external decompressors, by the archive form that the final extension of the archive's name
// gives (archive_kind). Each writes the decompressed bytes to its standard output: all the files an
// archive holds, one after the other. A gzip file holds one file.
struct Decompressor
{
  ArchiveKind kind;
  const char* program;
  std::vector<const char*> options;  // the arguments before the archive's name
  bool reads_standard_input;         // the archive is its standard input instead of a named file
  // the files the archive (open as fd) holds, to warn when there are several; 0 when unknown
  U64 (*count_members)(int fd, const char* file_name);
};

const Decompressor decompressors[] = {
    {ArchiveKind::GZIP, "gzip", {"-d"}, true, nullptr},
    {ArchiveKind::ZIP, "unzip", {"-p"}, false, zip_member_count},
    {ArchiveKind::SEVEN_ZIP, "7z", {"e", "-so"}, false, seven_zip_member_count},
    {ArchiveKind::RAR, "unrar", {"p", "-ierr"}, false, rar_member_count},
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

// The files a zip archive holds (its folder entries, whose names end in '/', hold nothing), counted in
// its directory; 0 when the directory cannot be found, which leaves the complaint to the
// decompressor.
U64 zip_member_count(int fd, const char*)
{
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  const U64 size = static_cast<U64>(status.st_size);
  if (size < ZIP_END_SIZE) return 0;
  // the end record is the last one whose comment reaches exactly to the end of the file
  const U64 tail_size = std::min(size, ZIP_END_SIZE + ZIP_MAX_COMMENT);
  std::vector<unsigned char> tail(tail_size);
  if (!read_at(fd, tail.data(), tail_size, size - tail_size)) return 0;
  U64 end = tail_size - ZIP_END_SIZE;
  while (!(zip_field(&tail[end], 4) == ZIP_END_SIGNATURE &&
           end + ZIP_END_SIZE + zip_field(&tail[end + 20], 2) == tail_size))
  {
    if (end == 0) return 0;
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
      return 0;
    entries = zip_field(end64 + 32, 8);
    directory = zip_field(end64 + 48, 8);
  }
  U64 files = 0;
  for (U64 i = 0; i < entries; i++)
  {
    unsigned char entry[46];
    if (!read_at(fd, entry, 46, directory) || zip_field(entry, 4) != ZIP_ENTRY_SIGNATURE) break;
    const U64 name_length = zip_field(entry + 28, 2);
    unsigned char last = '/';
    if (name_length > 0 && !read_at(fd, &last, 1, directory + 46 + name_length - 1)) break;
    if (last != '/') files++;
    directory += 46 + name_length + zip_field(entry + 30, 2) + zip_field(entry + 32, 2);
  }
  return files;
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
U64 seven_zip_member_count(int, const char* file_name)
{
  const std::string listing = listing_of("7z", {"7z", "l", "-ba", "-slt", "-bse0", archive_argument(file_name)});
  U64 files = 0;
  bool folder = true;  // no entry yet
  size_t at = 0;
  while (at < listing.size())
  {
    size_t end = listing.find('\n', at);
    if (end == std::string::npos) end = listing.size();
    const std::string line = listing.substr(at, end - at);
    at = end + 1;
    if (line.compare(0, 7, "Path = ") == 0)
    {
      if (!folder) files++;
      folder = false;
    }
    else if (line.compare(0, 14, "Attributes = D") == 0 || line.compare(0, 10, "Folder = +") == 0)
    {
      folder = true;
    }
  }
  return folder ? files : files + 1;
}

// The files a rar archive holds, from its technical listing: each file's entry says "Type: File".
U64 rar_member_count(int, const char* file_name)
{
  const std::string listing = listing_of("unrar", {"unrar", "lt", archive_argument(file_name)});
  U64 files = 0;
  size_t at = 0;
  while ((at = listing.find("Type: File\n", at)) != std::string::npos)
  {
    files++;
    at++;
  }
  return files;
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

// Warns once per archive of the run that holds several files: a program that reads an input twice
// opens it twice.
void warn_of_members(const Decompressor& decompressor, int fd, const char* file_name)
{
  static std::set<std::string> counted;
  if (decompressor.count_members == nullptr || !counted.insert(file_name).second) return;
  const U64 members = decompressor.count_members(fd, file_name);
  if (members > 1)
    fprintf(stderr, "WARNING: archive '%s' holds %llu files. they are read one after the other as one input\n",
            file_name, static_cast<unsigned long long>(members));
}

FILE* open_archive(const Decompressor& decompressor, const char* file_name)
{
  // the archive itself must be readable; otherwise there is nothing to start the decompressor for
  Descriptor archive;
  archive.fd = open(file_name, O_RDONLY | O_CLOEXEC);
  if (archive.fd < 0) return nullptr;
  warn_of_members(decompressor, archive.fd, file_name);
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
