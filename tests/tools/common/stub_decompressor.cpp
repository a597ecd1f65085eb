// A stand-in for an external decompressor ("gzip", "7z", ...), linked under their names into a folder
// that the tests put first on the program search path. Whatever it is given, it writes point text,
// "x y z gps_time" per line with the time rising, to its standard output, as a decompressor writes
// an archived text. Its environment says how:
//   STUB_DECOMPRESSOR_LINES    the lines it writes before it ends (unset: no end), more than 2000
//   STUB_DECOMPRESSOR_EXIT     its exit code then, as a cut archive gives (unset: 0)
//   STUB_DECOMPRESSOR_STARTED  a file to which it appends its process id, one line, once the first
//                              2000 lines are written: the program reads it then
//   STUB_DECOMPRESSOR_HOLD     a file it waits for, after the first lines, before it writes the rest
//   STUB_DECOMPRESSOR_CATCH    "1": SIGINT, SIGTERM and SIGHUP, unless they are ignored, are caught
//                              and it goes on writing, as "7z" does ("Break signaled")
//   STUB_DECOMPRESSOR_STUBBORN "1": SIGPIPE is ignored too, and it goes on writing after a failed
//                              write; only SIGKILL ends it
// Without CATCH and STUBBORN, every signal does what its disposition on start says. Asked for the
// listing of an archive ("7z l ..."), it lists one file and ends, unless
//   STUB_DECOMPRESSOR_ENDLESS_LISTING  a file: then it records its start as above and lists files
//                              without end, SIGINT, SIGTERM and SIGHUP caught and SIGPIPE ignored;
//                              when a write fails, it writes "write failed" to that file and ends

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// the lines written before the process id is recorded and the hold file is waited for
const unsigned long long FIRST_LINES = 2000;

bool set(const char* name)
{
  const char* value = getenv(name);
  return value && strcmp(value, "1") == 0;
}

void on_signal(int) {}

void catch_unless_ignored(int signal_number)
{
  struct sigaction current = {};
  sigaction(signal_number, nullptr, &current);
  if (current.sa_handler == SIG_IGN) return;
  struct sigaction action = {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, nullptr);
}

// writes all of the text, again and again after failures when stubborn; false when a write failed
bool write_all(const std::string& text, bool stubborn)
{
  size_t done = 0;
  while (done < text.size())
  {
    const ssize_t count = write(1, text.data() + done, text.size() - done);
    if (count > 0)
    {
      done += static_cast<size_t>(count);
    }
    else if (!stubborn && !(count < 0 && errno == EINTR))
    {
      return false;
    }
    else if (count < 0 && errno != EINTR)
    {
      usleep(1000);
    }
  }
  return true;
}

void record_start()
{
  const char* record = getenv("STUB_DECOMPRESSOR_STARTED");
  if (record == nullptr) return;
  const int fd = open(record, O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0) exit(2);
  const std::string line = std::to_string(getpid()) + "\n";
  if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) exit(2);
  close(fd);
}

void wait_for_hold()
{
  const char* hold = getenv("STUB_DECOMPRESSOR_HOLD");
  if (hold == nullptr) return;
  while (access(hold, F_OK) != 0) usleep(5000);
}

}  // namespace

// a listing that goes on until its reader closes the pipe
int list_without_end(const char* record)
{
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) catch_unless_ignored(signal_number);
  signal(SIGPIPE, SIG_IGN);
  record_start();
  std::string block;
  while (block.size() < 4096) block += "Path = mid.txt\nAttributes = A\n";
  while (write_all(block, false))
  {}
  const int fd = open(record, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || write(fd, "write failed\n", 13) != 13) return 2;
  close(fd);
  return 3;
}

int main(int argc, char* argv[])
{
  if (argc > 1 && strcmp(argv[1], "l") == 0)
  {
    const char* endless = getenv("STUB_DECOMPRESSOR_ENDLESS_LISTING");
    if (endless) return list_without_end(endless);
    printf("Path = mid.txt\nAttributes = A\n");
    return 0;
  }
  const bool stubborn = set("STUB_DECOMPRESSOR_STUBBORN");
  if (set("STUB_DECOMPRESSOR_CATCH") || stubborn)
  {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) catch_unless_ignored(signal_number);
  }
  if (stubborn) signal(SIGPIPE, SIG_IGN);
  const char* lines_text = getenv("STUB_DECOMPRESSOR_LINES");
  const unsigned long long lines = lines_text ? strtoull(lines_text, nullptr, 10) : 0;
  std::string block;
  char line[128];
  for (unsigned long long i = 0; lines == 0 || i < lines; i++)
  {
    snprintf(line, sizeof(line), "%.2f %.2f %.2f %.3f\n", 630000.0 + (i % 200) * 0.5,
             4830000.0 + ((i / 200) % 200) * 0.5, 100.0 + (i % 13) * 0.25, 1000.0 + i * 0.001);
    block += line;
    const bool first_done = i + 1 == FIRST_LINES;
    if (block.size() < 4096 && !first_done && i + 1 != lines) continue;
    if (!write_all(block, stubborn)) return 3;
    block.clear();
    if (first_done)
    {
      record_start();
      wait_for_hold();
    }
  }
  const char* exit_code = getenv("STUB_DECOMPRESSOR_EXIT");
  return exit_code ? atoi(exit_code) : 0;
}
