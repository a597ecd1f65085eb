// A small program that the tests start as a child process. It records how it was started and then
// does what its arguments say, so that tests of process starting, waiting and running can check
// both sides.
//
// With CHILD_HELPER_RECORD set to a folder, it first writes its arguments (one per line, from
// argv[1] on) to "<folder>/<process id>.args". Then it acts on these words among its arguments:
//   -sleep MS       sleeps MS milliseconds
//   -descriptors    writes the numbers of its open descriptors to its standard output, one per line
//   -copy           copies its standard input to its standard output
//   -variable NAME  writes "NAME=value" of its environment to its standard output, or "NAME unset"
//   -dispositions   writes "<signal> ignored", "<signal> default" or "<signal> caught" for SIGHUP,
//                   SIGINT, SIGPIPE and SIGTERM to its standard output, one per line
//   -unlink PATH    removes the file PATH
//   -wait_for_error waits until something is written to its standard error stream, a file it shares
//                   with its starter, so that it runs until its starter reports an error; ends with
//                   exit code 92 when nothing comes within the hang limit
//   -exit N         ends with exit code N
//   -signal N       ends by signal N
// Any other word is passed over. Without -exit or -signal it ends with exit code 0.

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/wait_until.hpp"

namespace {

void record_arguments(int argc, char* argv[])
{
  const char* folder = getenv("CHILD_HELPER_RECORD");
  if (folder == nullptr) return;
  const std::string name = std::string(folder) + "/" + std::to_string(getpid()) + ".args";
  FILE* record = fopen(name.c_str(), "w");
  if (record == nullptr) exit(90);
  for (int i = 1; i < argc; i++) fprintf(record, "%s\n", argv[i]);
  if (fclose(record) != 0) exit(90);
}

void print_descriptors()
{
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) exit(91);
  const int own = dirfd(dir);
  while (dirent* entry = readdir(dir))
  {
    if (entry->d_name[0] == '.') continue;
    const int fd = atoi(entry->d_name);
    if (fd != own) printf("%d\n", fd);
  }
  closedir(dir);
}

void copy_input()
{
  char buffer[4096];
  size_t count;
  while ((count = fread(buffer, 1, sizeof(buffer), stdin)) > 0) fwrite(buffer, 1, count, stdout);
}

void print_dispositions()
{
  for (const int signal_number : {SIGHUP, SIGINT, SIGPIPE, SIGTERM})
  {
    struct sigaction current = {};
    sigaction(signal_number, nullptr, &current);
    const char* disposition = current.sa_handler == SIG_IGN   ? "ignored"
                              : current.sa_handler == SIG_DFL ? "default"
                                                              : "caught";
    printf("%d %s\n", signal_number, disposition);
  }
}

}  // namespace

int main(int argc, char* argv[])
{
  record_arguments(argc, argv);
  for (int i = 1; i < argc; i++)
  {
    const bool has_value = i + 1 < argc;
    if (strcmp(argv[i], "-sleep") == 0 && has_value)
    {
      usleep(static_cast<useconds_t>(atoi(argv[++i])) * 1000u);
    }
    else if (strcmp(argv[i], "-descriptors") == 0)
    {
      print_descriptors();
    }
    else if (strcmp(argv[i], "-copy") == 0)
    {
      copy_input();
    }
    else if (strcmp(argv[i], "-dispositions") == 0)
    {
      print_dispositions();
    }
    else if (strcmp(argv[i], "-variable") == 0 && has_value)
    {
      const char* name = argv[++i];
      const char* value = getenv(name);
      if (value)
        printf("%s=%s\n", name, value);
      else
        printf("%s unset\n", name);
    }
    else if (strcmp(argv[i], "-unlink") == 0 && has_value)
    {
      unlink(argv[++i]);
    }
    else if (strcmp(argv[i], "-wait_for_error") == 0)
    {
      struct stat error_stream;
      if (!wait_until([&] { return fstat(2, &error_stream) == 0 && error_stream.st_size > 0; })) return 92;
    }
    else if (strcmp(argv[i], "-exit") == 0 && has_value)
    {
      fflush(stdout);
      return atoi(argv[++i]);
    }
    else if (strcmp(argv[i], "-signal") == 0 && has_value)
    {
      fflush(stdout);
      raise(atoi(argv[++i]));
    }
  }
  return 0;
}
