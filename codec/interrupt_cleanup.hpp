#ifndef POINTLIB_INTERRUPT_CLEANUP_HPP
#define POINTLIB_INTERRUPT_CLEANUP_HPP

// What a run leaves behind when SIGINT or SIGTERM ends it: nothing it made itself. The run tracks
// the temporary files and folders it creates and the child processes it starts; on one of these
// signals the handler hands the signal on to every tracked child and waits for it (so that the
// child removes its own files first), removes the tracked files, then the tracked folders, and
// ends the process with exit code 128 plus the signal number.
//
// The entries live in fixed arrays of lock-free atomics and fixed-size names, so that the handler
// allocates nothing and takes no lock. The handler is installed with the first entry; a signal
// that the process ignores when that happens (a run started in the background) stays ignored.
// When an array is full the entry is not tracked (the call answers false) and the run goes on;
// such a file is then left behind like after SIGKILL, which no handler can catch: the temporary
// names carry the process id of the run that made them.

#include <signal.h>
#include <sys/types.h>

// Tracks a file or folder the run has created or is about to create; returns the entry's number,
// or -1 when it cannot be tracked. Folders are removed after files, so a tracked file inside a
// tracked folder goes first.
int track_created_file(const char* path);
int track_created_folder(const char* path);

// Forgets an entry once its file was renamed, removed or handed over as a finished output; -1 is
// ignored.
void untrack_created(int entry);

// Tracks a started child until it was waited for.
void track_child(pid_t pid);
void untrack_child(pid_t pid);

// Holds SIGINT and SIGTERM back in the calling thread for its lifetime, so that a short sequence
// of renames that must not be cut in two runs to its end; a signal that arrived meanwhile is
// delivered when the scope ends.
class InterruptsHeld
{
public:
  InterruptsHeld();
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
  sigset_t previous;  // the thread's signal mask before
};

#endif
