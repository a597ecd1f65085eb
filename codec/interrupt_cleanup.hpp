#ifndef POINTLIB_INTERRUPT_CLEANUP_HPP
#define POINTLIB_INTERRUPT_CLEANUP_HPP

// What a run leaves behind when a signal ends it: nothing it made itself. The run tracks the temporary
// files and folders it creates and the child processes it starts. On SIGINT, SIGTERM, SIGHUP or
// SIGPIPE (a closed standard output or error stream) the handler hands the signal on to every tracked
// child (the only way a child in a process group of its own gets it), closes this process's end of the
// pipe of each child that has one (so that a child blocked writing into a full pipe goes on), and
// waits for the children: a child with a pipe has nothing left to do and gets PIPED_CHILD_GRACE_MS,
// any other child (a copy of the program, which first removes its own files) gets
// OTHER_CHILD_GRACE_MS; a child still running then is ended by SIGKILL. Then the handler removes the
// tracked files, then the tracked folders (the last made first, so that a folder inside another goes
// before it), names every output the run committed before the signal ("WARNING: '<name>' was written
// before the signal ended the run"; also those its children had committed, see open_child_commits),
// and ends the process with exit code 128 plus the signal number,
// whatever the children did. A script that sees the exit code thus also learns which outputs stand.
//
// The entries live in fixed arrays of lock-free atomics and fixed-size names, so that the handler
// allocates nothing and takes no lock. The handler is installed with the first entry; a signal
// that the process ignores when that happens (a run started by nohup or in the background) stays
// ignored, and children inherit it ignored (start_child resets only the signals caught here).
// When an array is full the entry is not tracked (the call answers false) and the run goes on;
// such a file is then left behind like after SIGKILL, which no handler can catch: the temporary
// names carry the process id of the run that made them.

#include <signal.h>
#include <sys/types.h>

// Tracks a file or folder the run has created or is about to create; returns the entry's number,
// or -1 when it cannot be tracked. Folders are removed after files, and in the reverse order of
// their tracking, so a tracked file or folder inside a tracked folder goes first.
int track_created_file(const char* path);
int track_created_folder(const char* path);

// Tracks a file the run made whose name another run may give to a file of its own once this one is
// gone (a lock file): the handler removes it only while the name still leads to this device and inode.
int track_created_file(const char* path, dev_t device, ino_t inode);

// Forgets an entry once its file was renamed, removed or handed over as a finished output; -1 is
// ignored. The handler takes an entry before it reads its name, so an entry it is removing is not
// freed and written over meanwhile; forgetting it then changes nothing.
void untrack_created(int entry);

// Records an output that took its final name (as the messages name it), for the handler to name
// should a signal end the run later. The names of the last COMMITS_NAMED outputs are kept; the
// handler counts the earlier ones in one line ("WARNING: <count> earlier outputs were written before
// the signal ended the run").
const int COMMITS_NAMED = 16;
void record_committed_output(const char* shown);

// The outputs the children of a run commit (the copies of the program a run on several cores starts):
// the parent opens one report (open_child_commits) and hands it to each child as descriptor
// CHILD_COMMITS_DESCRIPTOR, named by the variable CHILD_COMMITS_VARIABLE; a child records in it each
// output it commits, with its process id, as record_committed_output is called. When a signal ends
// the parent, the handler names, after its own outputs and the earliest first, every output of the
// report whose child did not name it itself: the children that had ended before the signal, and
// those it ended by SIGKILL. A child whose own handler ended it named its outputs already, and says so
// by a mark in the report (its process id and an empty name), whether that signal came with the
// parent's or earlier. A descriptor that is no such report is not written to.
extern const char* const CHILD_COMMITS_VARIABLE;
const int CHILD_COMMITS_DESCRIPTOR = 3;
// the report, opened the first time; -1 when it cannot be opened (the children's outputs then go unnamed)
int open_child_commits();

// How long the handler waits for a child after handing the signal on, before SIGKILL ends it.
const int PIPED_CHILD_GRACE_MS = 1000;
const int OTHER_CHILD_GRACE_MS = 5000;

// Tracks a started child until it was waited for. `pipe_end` is this process's end of a pipe to or
// from the child, or -1; a child with a pipe gets PIPED_CHILD_GRACE_MS. The handler closes that end
// unless the caller took it back first (take_child_pipe), so the caller takes it back before it
// closes it: the handler never closes a number that was closed and opened again for something else.
void track_child(pid_t pid, int pipe_end = -1);

// Takes the pipe end of a tracked child back from the handler: true when the caller still has it
// and closes it itself, false when the handler has closed it already (it is ending the process).
bool take_child_pipe(pid_t pid);

// Forgets a child that has ended and is not yet reaped, so that the handler never hands a signal on
// to a process id that was reaped and given again. When the handler has taken the child over
// meanwhile, the call never returns: the handler reaps the child and ends the process.
void untrack_child(pid_t pid);

// The signals whose disposition is the handler's now: those a child must start with at their default.
void get_caught_signals(sigset_t* caught);

// which signals an InterruptsHeld holds back
enum class HeldSignals
{
  INTERRUPTS,  // SIGINT, SIGTERM and SIGHUP
  ALL_CAUGHT   // SIGPIPE too: for the renames of a commit
};

// Holds SIGINT, SIGTERM and SIGHUP back in the calling thread for its lifetime, so that a short
// sequence of renames that must not be cut in two runs to its end; a signal that arrived meanwhile
// is delivered when the scope ends. Threads started in the scope keep them held, so that these
// signals, which come from outside, reach the thread that tracks what the run creates. SIGPIPE is
// held only by a commit (HeldSignals::ALL_CAUGHT), where a message written into a closed stream
// must not end the run between two renames: it goes to the thread whose write failed, and held in a
// worker it would turn a closed standard output into a write error of that worker.
class InterruptsHeld
{
public:
  explicit InterruptsHeld(HeldSignals held = HeldSignals::INTERRUPTS);
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
  sigset_t previous;  // the thread's signal mask before
};

#endif
