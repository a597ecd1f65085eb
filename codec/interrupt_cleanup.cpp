#include "codec/interrupt_cleanup.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

// how many files and folders, and how many children, one run can track at a time
const int MAX_CREATED = 64;
const int MAX_CHILDREN = 64;
// the longest name an entry holds, with its terminating zero
const size_t MAX_NAME = 4096;

enum EntryState : int
{
  FREE = 0,
  FILLING = 1,  // claimed; its name is being written and the handler leaves it alone
  FILE_ENTRY = 2,
  FOLDER_ENTRY = 3,
  REMOVING = 4,  // taken by the handler, which removes it: its name stays as it is until the process ends
  NAMED = 5      // a committed output, for the handler to name
};

struct CreatedEntry
{
  std::atomic<int> state{FREE};
  std::atomic<unsigned long> order{0};  // when it was tracked: folders go in the reverse order
  char name[MAX_NAME];
  // a file removed only while its name leads to this file, written before the state says FILE_ENTRY
  bool identified;
  dev_t device;
  ino_t inode;
};

// an output that took its final name: FREE, FILLING, NAMED, or REMOVING once the handler names it
struct CommittedEntry
{
  std::atomic<int> state{FREE};
  char name[MAX_NAME];
};

// A started child and this process's end of its pipe (-1: none, or taken back by whoever closes it).
// `pid` says who the entry belongs to: 0 free, CHILD_FILLING while its fields are written, the
// child's id while it is tracked, minus the id once the handler has taken the child over. Only the
// one who takes the entry from the child's id (the caller that untracks it, or the handler) may reap
// the child, so the handler never signals an id that was reaped and given to another process.
struct ChildEntry
{
  std::atomic<pid_t> pid{0};
  std::atomic<int> pipe_end{-1};
  std::atomic<bool> piped{false};  // it was started with a pipe, so it gets PIPED_CHILD_GRACE_MS
};
const pid_t CHILD_FILLING = -1;

// the signals the handler takes over, unless the process ignores them when it is installed
const int CAUGHT_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
// how long the handler sleeps between two looks at the children it waits for
const int CHILD_POLL_MS = 10;

CreatedEntry created[MAX_CREATED];
std::atomic<unsigned long> entries_tracked{0};
ChildEntry children[MAX_CHILDREN];
// the last committed outputs, in a ring: commits_recorded counts every commit and says which entry
// the next one takes; commits_unnamed counts those whose names were written over or not kept
CommittedEntry committed[COMMITS_NAMED];
std::atomic<unsigned> commits_recorded{0};
std::atomic<unsigned> commits_unnamed{0};
// the children whose handlers named their outputs themselves, as their marks in the report say; one
// whose mark finds no place here is looked for in the rest of the report
const int SELF_NAMED_KEPT = 1024;
pid_t self_named[SELF_NAMED_KEPT];
int self_named_count = 0;

// the report of the children's commits this process opened for its children, or -1
std::atomic<int> child_commits{-1};
// the report this process, a child, records its commits in, or -1
std::atomic<int> commits_report{-1};
std::once_flag commits_report_found;
// set by the first thread that enters the handler; another thread that enters it meanwhile waits
// until the first one ends the process
std::atomic<bool> ending{false};

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free entries");
static_assert(std::atomic<pid_t>::is_always_lock_free, "the signal handler needs lock-free entries");
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs lock-free entries");
static_assert(std::atomic<unsigned long>::is_always_lock_free, "the signal handler needs lock-free entries");

// Each entry is taken (marked REMOVING) before its name is read, so that no thread can free it and
// write another name over it meanwhile.
void remove_created_files()
{
  for (CreatedEntry& entry : created)
  {
    int expected = FILE_ENTRY;
    if (!entry.state.compare_exchange_strong(expected, REMOVING)) continue;
    struct stat named;
    if (!entry.identified ||
        (lstat(entry.name, &named) == 0 && named.st_dev == entry.device && named.st_ino == entry.inode))
      unlink(entry.name);
  }
}

// The folder tracked last goes first: a folder made inside another is empty before the outer one goes.
void remove_created_folders()
{
  for (;;)
  {
    CreatedEntry* last = nullptr;
    for (CreatedEntry& entry : created)
    {
      if (entry.state.load() == FOLDER_ENTRY && (last == nullptr || entry.order.load() > last->order.load()))
        last = &entry;
    }
    if (last == nullptr) return;
    int expected = FOLDER_ENTRY;
    if (last->state.compare_exchange_strong(expected, REMOVING)) rmdir(last->name);
  }
}

// Writes the text to the standard error stream whole, as far as the stream takes it.
void write_error_text(const char* text)
{
  for (size_t left = std::strlen(text); left > 0;)
  {
    const ssize_t written = write(STDERR_FILENO, text, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    left -= static_cast<size_t>(written);
  }
}

// One line for the outputs whose names were not kept, then one per output, the earliest first.
void name_committed_outputs()
{
  const unsigned unnamed = commits_unnamed.load();
  if (unnamed > 0)
  {
    // the count's digits, written backwards from the end of the buffer
    char digits[16];
    size_t at = sizeof(digits);
    digits[--at] = '\0';
    unsigned left = unnamed;
    do
    {
      digits[--at] = static_cast<char>('0' + left % 10);
      left /= 10;
    } while (left > 0);
    write_error_text("WARNING: ");
    write_error_text(digits + at);
    write_error_text(" earlier outputs were written before the signal ended the run\n");
  }
  const unsigned next = commits_recorded.load();
  for (int i = 0; i < COMMITS_NAMED; i++)
  {
    CommittedEntry& entry = committed[(next + i) % COMMITS_NAMED];
    int expected = NAMED;
    if (!entry.state.compare_exchange_strong(expected, REMOVING)) continue;
    write_error_text("WARNING: '");
    write_error_text(entry.name);
    write_error_text("' was written before the signal ended the run\n");
  }
}

// One record of the children's report at the given place: the child's process id, then a name and
// its terminating zero. An empty name is a child's mark that its handler named its outputs itself. A
// record cut short (its child ended by SIGKILL while writing it) ends the report: false.
bool read_record(int report, off_t* at, pid_t* pid, char* record, size_t size, const char** name)
{
  const ssize_t got = pread(report, record, size, *at);
  if (got <= static_cast<ssize_t>(sizeof(pid_t))) return false;
  *name = record + sizeof(pid_t);
  const void* end = std::memchr(*name, '\0', static_cast<size_t>(got) - sizeof(pid_t));
  if (end == nullptr) return false;
  std::memcpy(pid, record, sizeof(pid_t));
  *at += static_cast<off_t>(sizeof(pid_t) + (static_cast<const char*>(end) - *name) + 1);
  return true;
}

// whether the child marked the report as having named its outputs, at or after the given place
bool marked_later(int report, off_t at, pid_t pid)
{
  static char record[sizeof(pid_t) + MAX_NAME + 1];
  pid_t marked = 0;
  const char* name = nullptr;
  while (read_record(report, &at, &marked, record, sizeof(record), &name))
    if (marked == pid && name[0] == '\0') return true;
  return false;
}

// The outputs of the children's report, the earliest first, but those of the children that named them
// themselves (a child ended by a signal of its own, or handed on by end_children).
void name_children_outputs()
{
  const int report = child_commits.load();
  if (report < 0) return;
  static char record[sizeof(pid_t) + MAX_NAME + 1];
  pid_t pid = 0;
  const char* name = nullptr;
  bool marks_overflow = false;
  for (off_t at = 0; read_record(report, &at, &pid, record, sizeof(record), &name);)
  {
    if (name[0] != '\0') continue;
    if (self_named_count < SELF_NAMED_KEPT)
      self_named[self_named_count++] = pid;
    else
      marks_overflow = true;
  }
  for (off_t at = 0; read_record(report, &at, &pid, record, sizeof(record), &name);)
  {
    if (name[0] == '\0') continue;
    bool named = false;
    for (int i = 0; i < self_named_count; i++) named = named || self_named[i] == pid;
    if (named || (marks_overflow && marked_later(report, at, pid))) continue;
    write_error_text("WARNING: '");
    write_error_text(name);
    write_error_text("' was written before the signal ended the run\n");
  }
}

// In a child of a run on several cores whose handler has named its outputs: a mark in the report, so
// that the parent names them no second time, whenever a signal ends the run.
void mark_outputs_named()
{
  const int report = commits_report.load();
  if (report < 0) return;
  char mark[sizeof(pid_t) + 1];
  const pid_t pid = getpid();
  std::memcpy(mark, &pid, sizeof(pid_t));
  mark[sizeof(pid_t)] = '\0';
  const ssize_t written = write(report, mark, sizeof(mark));
  static_cast<void>(written);
}

long long milliseconds_now()
{
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A child being ended by the handler: when it must be gone, and whether it is.
struct Ending
{
  pid_t pid;
  long long deadline;
  bool killed;
  bool gone;
};

// Takes over every tracked child, hands the signal on to it, closes the pipe ends not yet taken
// back, and waits until every child is gone, ending by SIGKILL each that outlives its grace. A child
// taken over is reaped here only: a thread that waits for it meanwhile leaves it alone.
void end_children(int signal_number)
{
  Ending ends[MAX_CHILDREN];
  int count = 0;
  const long long start = milliseconds_now();
  for (ChildEntry& child : children)
  {
    pid_t pid = child.pid.load();
    if (pid <= 0 || !child.pid.compare_exchange_strong(pid, -pid)) continue;
    kill(pid, signal_number);
    const int grace = child.piped.load() ? PIPED_CHILD_GRACE_MS : OTHER_CHILD_GRACE_MS;
    ends[count++] = Ending{pid, start + grace, false, false};
  }
  for (ChildEntry& child : children)
  {
    if (child.pid.load() >= CHILD_FILLING) continue;
    const int pipe_end = child.pipe_end.exchange(-1);
    if (pipe_end >= 0) close(pipe_end);
  }
  for (int left = count; left > 0;)
  {
    const long long now = milliseconds_now();
    for (int i = 0; i < count; i++)
    {
      Ending& end = ends[i];
      if (end.gone) continue;
      int status = 0;
      const pid_t result = waitpid(end.pid, &status, WNOHANG);
      if (result == end.pid || (result < 0 && errno != EINTR))
      {
        end.gone = true;
        left--;
      }
      else if (!end.killed && now >= end.deadline)
      {
        kill(end.pid, SIGKILL);
        end.killed = true;
      }
    }
    if (left > 0) poll(nullptr, 0, CHILD_POLL_MS);
  }
}

// Only async-signal-safe calls: kill, close, waitpid, poll, clock_gettime, lstat, unlink, rmdir, write,
// pause, _exit, and lock-free atomics.
void on_fatal_signal(int signal_number)
{
  if (ending.exchange(true))
  {
    for (;;) pause();
  }
  end_children(signal_number);
  remove_created_files();
  remove_created_folders();
  name_committed_outputs();
  mark_outputs_named();
  name_children_outputs();
  _exit(128 + signal_number);
}

void install_handler_once()
{
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action = {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    // the other signals wait while the handler runs
    for (const int signal_number : CAUGHT_SIGNALS) sigaddset(&action.sa_mask, signal_number);
    for (const int signal_number : CAUGHT_SIGNALS)
    {
      struct sigaction previous = {};
      if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
      sigaction(signal_number, &action, nullptr);
    }
  });
}

int track(const char* path, int kind, bool identified = false, dev_t device = 0, ino_t inode = 0)
{
  if (path == nullptr || std::strlen(path) >= MAX_NAME) return -1;
  install_handler_once();
  for (int i = 0; i < MAX_CREATED; i++)
  {
    int expected = FREE;
    if (!created[i].state.compare_exchange_strong(expected, FILLING)) continue;
    std::strcpy(created[i].name, path);
    created[i].order.store(++entries_tracked);
    created[i].identified = identified;
    created[i].device = device;
    created[i].inode = inode;
    created[i].state.store(kind);
    return i;
  }
  return -1;
}

}  // namespace

int track_created_file(const char* path) { return track(path, FILE_ENTRY); }

int track_created_folder(const char* path) { return track(path, FOLDER_ENTRY); }

int track_created_file(const char* path, dev_t device, ino_t inode)
{
  return track(path, FILE_ENTRY, true, device, inode);
}

// An entry the handler has taken stays with it: it is removing that file now.
void untrack_created(int entry)
{
  if (entry < 0 || entry >= MAX_CREATED) return;
  int state = created[entry].state.load();
  while ((state == FILE_ENTRY || state == FOLDER_ENTRY) && !created[entry].state.compare_exchange_weak(state, FREE))
  {}
}

const char* const CHILD_COMMITS_VARIABLE = "POINTSUITE_CHILD_COMMITS";

int open_child_commits()
{
  static std::once_flag opened;
  std::call_once(opened, [] {
    const int report = memfd_create("child_commits", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (report < 0) return;
    // each record goes whole to the end, whichever child writes it
    const int flags = fcntl(report, F_GETFL);
    if (flags < 0 || fcntl(report, F_SETFL, flags | O_APPEND) != 0)
    {
      close(report);
      return;
    }
    child_commits.store(report);
  });
  return child_commits.load();
}

namespace {

// In a child of a run on several cores: the report its parent handed it, a memory file (the only kind
// whose seals can be asked for), else -1.
void find_commits_report()
{
  const char* named = std::getenv(CHILD_COMMITS_VARIABLE);
  if (named == nullptr || std::atoi(named) != CHILD_COMMITS_DESCRIPTOR) return;
  if (fcntl(CHILD_COMMITS_DESCRIPTOR, F_GET_SEALS) < 0) return;
  commits_report.store(CHILD_COMMITS_DESCRIPTOR);
}

// one record of the report, in one write
void report_commit(const char* shown)
{
  std::call_once(commits_report_found, find_commits_report);
  const int report = commits_report.load();
  if (report < 0) return;
  char record[sizeof(pid_t) + MAX_NAME + 1];
  const pid_t pid = getpid();
  std::memcpy(record, &pid, sizeof(pid_t));
  const size_t length = std::strlen(shown) + 1;
  std::memcpy(record + sizeof(pid_t), shown, length);
  const ssize_t written = write(report, record, sizeof(pid_t) + length);
  static_cast<void>(written);
}

}  // namespace

// An entry taken by another thread that records meanwhile, or by the handler, is passed over: that
// output is counted among the unnamed ones.
void record_committed_output(const char* shown)
{
  if (shown && std::strlen(shown) < MAX_NAME) report_commit(shown);
  if (shown == nullptr || std::strlen(shown) >= MAX_NAME)
  {
    commits_unnamed++;
    return;
  }
  CommittedEntry& entry = committed[commits_recorded++ % COMMITS_NAMED];
  int state = entry.state.load();
  if ((state != FREE && state != NAMED) || !entry.state.compare_exchange_strong(state, FILLING))
  {
    commits_unnamed++;
    return;
  }
  if (state == NAMED) commits_unnamed++;
  std::strcpy(entry.name, shown);
  entry.state.store(NAMED);
}

// A child tracked after the handler has looked at the entries is not ended by it: this thread ends
// it, then waits for the handler to end the process.
void track_child(pid_t pid, int pipe_end)
{
  if (pid <= 0) return;
  install_handler_once();
  for (ChildEntry& child : children)
  {
    pid_t expected = 0;
    if (!child.pid.compare_exchange_strong(expected, CHILD_FILLING)) continue;
    child.pipe_end.store(pipe_end);
    child.piped.store(pipe_end >= 0);
    child.pid.store(pid);
    if (ending.load())
    {
      kill(pid, SIGKILL);
      for (;;) pause();
    }
    return;
  }
}

namespace {

// the entry of a tracked child, taken over by the handler or not; null when there is none
ChildEntry* entry_of(pid_t pid)
{
  for (ChildEntry& child : children)
  {
    const pid_t tracked = child.pid.load();
    if (tracked == pid || tracked == -pid) return &child;
  }
  return nullptr;
}

}  // namespace

bool take_child_pipe(pid_t pid)
{
  ChildEntry* child = pid > 0 ? entry_of(pid) : nullptr;
  return child == nullptr || child->pipe_end.exchange(-1) >= 0;
}

void untrack_child(pid_t pid)
{
  if (pid <= 0) return;
  ChildEntry* child = entry_of(pid);
  if (child == nullptr) return;
  child->pipe_end.store(-1);
  pid_t expected = pid;
  if (child->pid.compare_exchange_strong(expected, 0)) return;
  // the handler took the child over: it reaps it and ends the process
  for (;;) pause();
}

void get_caught_signals(sigset_t* caught)
{
  sigemptyset(caught);
  for (const int signal_number : CAUGHT_SIGNALS)
  {
    struct sigaction current = {};
    if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == on_fatal_signal)
      sigaddset(caught, signal_number);
  }
}

InterruptsHeld::InterruptsHeld(HeldSignals held)
{
  sigset_t interrupts;
  sigemptyset(&interrupts);
  sigaddset(&interrupts, SIGINT);
  sigaddset(&interrupts, SIGTERM);
  sigaddset(&interrupts, SIGHUP);
  if (held == HeldSignals::ALL_CAUGHT) sigaddset(&interrupts, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &interrupts, &previous);
}

InterruptsHeld::~InterruptsHeld() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
