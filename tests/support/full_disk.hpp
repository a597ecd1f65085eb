#ifndef TESTS_SUPPORT_FULL_DISK_HPP
#define TESTS_SUPPORT_FULL_DISK_HPP

// An output in memory that takes `room` bytes and then refuses every byte, like a full disk: for
// tests of what a writer does when its output fails part way. And a limit of the size of the files
// this process (and a program it starts meanwhile) writes, which fails a write beyond it the same way.

#include <sys/resource.h>

#include <csignal>

#include "pointlib/ByteStreamOutArray.hpp"
#include "pointlib/types.hpp"

class FullDisk : public ByteStreamOutArrayLE
{
public:
  explicit FullDisk(I64 room) : room(room) {}
  bool putByte(U8 byte) override { return tell() < room && ByteStreamOutArrayLE::putByte(byte); }
  bool putBytes(const U8* bytes, U32 num_bytes) override
  {
    return tell() + num_bytes <= room && ByteStreamOutArrayLE::putBytes(bytes, num_bytes);
  }

private:
  I64 room;
};

// files this process writes, and those of the programs it starts while the limit stands, cannot grow
// beyond `bytes`: a write beyond fails as on a full disk (SIGXFSZ is ignored meanwhile)
class FileSizeLimit
{
public:
  explicit FileSizeLimit(rlim_t bytes)
  {
    getrlimit(RLIMIT_FSIZE, &old_limit);
    old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_limit;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit()
  {
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
  rlimit old_limit;
  void (*old_handler)(int);
};

#endif
