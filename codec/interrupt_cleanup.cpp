#include "codec/interrupt_cleanup.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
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
  FOLDER_ENTRY = 3
};

struct CreatedEntry
{
  std::atomic<int> state{FREE};
  char name[MAX_NAME];
};

CreatedEntry created[MAX_CREATED];
std::atomic<pid_t> children[MAX_CHILDREN];

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free entries");
static_assert(std::atomic<pid_t>::is_always_lock_free, "the signal handler needs lock-free entries");

void remove_created(int kind)
{
  for (CreatedEntry& entry : created)
  {
    if (entry.state.load() != kind) continue;
    if (kind == FILE_ENTRY)
      unlink(entry.name);
    else
      rmdir(entry.name);
  }
}

// Only async-signal-safe calls: kill, waitpid, unlink, rmdir, _exit.
void on_interrupt(int signal_number)
{
  const int saved_errno = errno;
  for (std::atomic<pid_t>& child : children)
  {
    const pid_t pid = child.load();
    if (pid > 0) kill(pid, signal_number);
  }
  for (std::atomic<pid_t>& child : children)
  {
    const pid_t pid = child.load();
    if (pid <= 0) continue;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {}
  }
  remove_created(FILE_ENTRY);
  remove_created(FOLDER_ENTRY);
  errno = saved_errno;
  _exit(128 + signal_number);
}

void install_handler_once()
{
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action = {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    // the other signal waits while the handler runs
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    for (const int signal_number : {SIGINT, SIGTERM})
    {
      struct sigaction previous = {};
      if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
      sigaction(signal_number, &action, nullptr);
    }
  });
}

int track(const char* path, int kind)
{
  if (path == nullptr || std::strlen(path) >= MAX_NAME) return -1;
  install_handler_once();
  for (int i = 0; i < MAX_CREATED; i++)
  {
    int expected = FREE;
    if (!created[i].state.compare_exchange_strong(expected, FILLING)) continue;
    std::strcpy(created[i].name, path);
    created[i].state.store(kind);
    return i;
  }
  return -1;
}

}  // namespace

int track_created_file(const char* path) { return track(path, FILE_ENTRY); }

int track_created_folder(const char* path) { return track(path, FOLDER_ENTRY); }

void untrack_created(int entry)
{
  if (entry >= 0 && entry < MAX_CREATED) created[entry].state.store(FREE);
}

void track_child(pid_t pid)
{
  if (pid <= 0) return;
  install_handler_once();
  for (std::atomic<pid_t>& child : children)
  {
    pid_t expected = 0;
    if (child.compare_exchange_strong(expected, pid)) return;
  }
}

void untrack_child(pid_t pid)
{
  if (pid <= 0) return;
  for (std::atomic<pid_t>& child : children)
  {
    pid_t expected = pid;
    if (child.compare_exchange_strong(expected, 0)) return;
  }
}

InterruptsHeld::InterruptsHeld()
{
  sigset_t interrupts;
  sigemptyset(&interrupts);
  sigaddset(&interrupts, SIGINT);
  sigaddset(&interrupts, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &interrupts, &previous);
}

InterruptsHeld::~InterruptsHeld() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
