#include "transform/archive_opener.hpp"

#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "pointlib/child_process.hpp"
#include "pointlib/fopen_compressed.hpp"

namespace {

// The external decompressors, by the final extension of the archive's name, in the order they are
// tested. Each writes the decompressed bytes to its standard output.
struct Decompressor
{
  const char* extension;
  const char* program;
  std::vector<const char*> options;  // the arguments before the archive's name
  bool reads_standard_input;         // the archive is its standard input instead of a named file
};

const Decompressor decompressors[] = {
    {".gz", "gzip", {"-d"}, true},
    {".zip", "unzip", {"-p"}, false},
    {".7z", "7z", {"e", "-so"}, false},
    {".rar", "unrar", {"p", "-ierr"}, false},
};

// the decompressor of the name's final extension, or null for a name that is no archive
const Decompressor* decompressor_of(const char* file_name)
{
  const char* base = strrchr(file_name, '/');
  base = base ? base + 1 : file_name;
  const char* extension = strrchr(base, '.');
  if (extension == nullptr) return nullptr;
  for (const Decompressor& decompressor : decompressors)
  {
    if (strcasecmp(extension, decompressor.extension) == 0) return &decompressor;
  }
  return nullptr;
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
    fprintf(stderr, "ERROR: decompressor '%s' failed for '%s'\n", stream->program.c_str(), stream->name.c_str());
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
// choice, so only a failure already seen makes the close fail.
int close_archive(void* cookie)
{
  ArchiveStream* stream = static_cast<ArchiveStream*>(cookie);
  close(stream->pipe_end);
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

FILE* open_archive(const Decompressor& decompressor, const char* file_name)
{
  // the archive itself must be readable; otherwise there is nothing to start the decompressor for
  Descriptor archive;
  archive.fd = open(file_name, O_RDONLY | O_CLOEXEC);
  if (archive.fd < 0) return nullptr;
  Descriptor nothing;
  if (!decompressor.reads_standard_input)
  {
    // a decompressor that asks for a password reads nothing and fails instead of waiting
    nothing.fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing.fd < 0)
    {
      fprintf(stderr, "ERROR: cannot start '%s' for '%s': %s\n", decompressor.program, file_name, strerror(errno));
      return nullptr;
    }
  }

  std::vector<std::string> arguments{decompressor.program};
  arguments.insert(arguments.end(), decompressor.options.begin(), decompressor.options.end());
  if (!decompressor.reads_standard_input)
  {
    // a name beginning with '-' would be read as an option
    arguments.push_back(file_name[0] == '-' ? std::string("./") + file_name : std::string(file_name));
  }

  int ends[2];
  std::string reason;
  if (!open_child_pipe(ends, &reason))
  {
    fprintf(stderr, "ERROR: cannot start '%s' for '%s': %s\n", decompressor.program, file_name, reason.c_str());
    return nullptr;
  }
  Descriptor reading, writing;
  reading.fd = ends[0];
  writing.fd = ends[1];

  ChildStreams streams;
  streams.input = decompressor.reads_standard_input ? archive.fd : nothing.fd;
  streams.output = writing.fd;
  const pid_t pid = start_child(decompressor.program, arguments, streams, &reason);
  if (pid < 0)
  {
    fprintf(stderr, "ERROR: cannot start '%s' for '%s': %s\n", decompressor.program, file_name, reason.c_str());
    return nullptr;
  }

  ArchiveStream* stream = new ArchiveStream{reading.fd, pid, decompressor.program, file_name};
  cookie_io_functions_t functions = {read_archive, nullptr, nullptr, close_archive};
  FILE* file = fopencookie(stream, "r", functions);
  if (file == nullptr)
  {
    fprintf(stderr, "ERROR: cannot start '%s' for '%s': %s\n", decompressor.program, file_name, strerror(errno));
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
