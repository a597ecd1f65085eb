#ifndef POINTLIB_CHILD_PROCESS_HPP
#define POINTLIB_CHILD_PROCESS_HPP

// Child processes of the suite (external decompressors, copies of a program itself): started with an
// argument vector, never through a shell, and waited for by their process id only.
//
// A child gets nothing of the parent's but its standard error stream and, unless told otherwise, its
// standard input and output (and the report of its commits, where given): every other descriptor is closed in the
// child, and descriptors this module opens are closed on exec anyway. The caller waits for every child it started.
// Until then the child is tracked: a signal that ends the parent goes on to it (codec/interrupt_cleanup.hpp).

#include <sys/types.h>

#include <string>
#include <vector>

// What a child gets as its standard input and output: a descriptor of the parent's, which becomes
// descriptor 0 or 1 in the child only, or -1 for the parent's own stream; the folder it starts
// in (null: the parent's current folder, which never changes); and its environment, "NAME=value"
// words ended by a null (null: the parent's environment). `parent_end` is the parent's own end of a
// pipe to or from the child (-1: none), which a signal that ends the parent closes before it waits
// for the child; the parent takes it back (take_child_pipe) before it closes it itself.
// `own_process_group` starts the child in a process group of its own, for a program whose signals
// the parent decides: a signal sent to the parent's group (Ctrl-C, a hang-up) does not reach it, the
// parent hands on what it catches, and it starts with SIGTTIN and SIGTTOU blocked. `commits`, the
// report of the outputs the children of a run commit (codec/interrupt_cleanup.hpp), is the one
// descriptor beyond the standard streams a child keeps.
struct ChildStreams
{
  int input = -1;
  int output = -1;
  int error_output = -1;  // becomes descriptor 2 in the child (-1: the parent's standard error)
  int parent_end = -1;
  int commits = -1;  // becomes CHILD_COMMITS_DESCRIPTOR in the child (open_child_commits), or -1
  bool own_process_group = false;
  const char* directory = nullptr;
  char* const* environment = nullptr;
};

// Starts the program `executable` (looked up on the program search path when it holds no '/') with
// `arguments`, whose first word is the name the child sees as its own. The signals the parent
// catches to clean up start at their defaults in the child, and none is blocked there; a signal the
// parent inherited as ignored (nohup, a background job) stays ignored in the child. Returns the
// child's process id, or -1 with the system's reason in `reason`.
pid_t start_child(const std::string& executable, const std::vector<std::string>& arguments, const ChildStreams& streams,
                  std::string* reason);

// Waits for the child to end (again when a signal interrupts the wait), untracks it, then reaps it
// and stores its wait status. False when the process is not a child of this one (then the status is
// left alone).
bool wait_child(pid_t pid, int* status);

// Whether the child has ended, without waiting and without reaping it (wait_child then reaps it at
// once); false while it runs or when it is no child of this process.
bool child_ended(pid_t pid);

// Waits for whichever of the children ends first, reaps it and stores its wait status. Returns its
// process id, or -1 when none of them can be waited for.
pid_t wait_any_child(const std::vector<pid_t>& children, int* status);

// The exit code of a wait status: the child's own code, or 128 plus the signal that ended it.
int child_exit_code(int status);

// Opens a pipe whose two ends are closed on exec; false with the system's reason.
bool open_child_pipe(int ends[2], std::string* reason);

#endif
