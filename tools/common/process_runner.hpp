#ifndef TOOLS_COMMON_PROCESS_RUNNER_HPP
#define TOOLS_COMMON_PROCESS_RUNNER_HPP

// The multi-process runner: a program started with "-cores n" and several inputs hands them to child
// processes of its own executable, one input per child, at most n at a time, and ends with exit
// code 1 unless every child started and ended with exit code 0.
//
// A child gets its work as an argument vector (no command text, no quoting, no shell): "-i" and its
// one input, then every word of the parent's command line as the user wrote it, except the words
// that named the inputs and "-cores" with its count, so that no option is lost or rounded on the
// way. For buffered reading the inputs (and the neighbours given) are listed, one per line, in
// "file_list_buffered.<process id>.txt", created exclusively in the current folder or in the folder
// of "-temp_files", handed to each child with "-neighbors_lof", and removed when all have ended.

#include <string>
#include <vector>

class LASreadOpener;
class LASwriteOpener;

// The most children that run at once.
const int MAX_CORES = 64;

// The command line of a run as it was given, copied before the parsers blank the words they take,
// with the words the children must not get marked.
class RunCommandLine
{
public:
  RunCommandLine(int argc, char* argv[]);

  // marks words by their position in argv (1 for the first word after the program's name)
  void leave_out(const std::vector<int>& positions);
  // the words not left out, in their order, without the program's name
  std::vector<std::string> kept_words() const;
  // every word as given, from the program's name on, joined by blanks
  std::string whole_line() const;

private:
  std::vector<std::string> words;
  std::vector<bool> left_out;
};

// One child: the input it works on (for messages) and its arguments after the program's name. With
// `opens_input` its input must be a file that can be opened (input_file_openable) when its child is
// about to start, as when one process comes to it.
struct ChildCommand
{
  std::string input;
  std::vector<std::string> arguments;
  bool opens_input = false;
};

// Whether the inputs of the read opener can go to children. When they cannot, prints the WARNING
// that says why ("... ignoring '-cores %d' ...") and the program processes them itself: merged
// inputs, fewer than two inputs, output to the standard output, piping on, files that are flight
// lines (their numbering spans the run), one named output for several inputs, or derived output
// names that collide (children would write one file at the same time).
bool can_run_multi_core(LASreadOpener* read_opener, LASwriteOpener* write_opener, int cores);

// Runs the inputs of the read opener in children, as described above: the words the read opener
// took to name the inputs are left out, besides those the program marked. `extra_words` follow each
// child's arguments. Returns the exit code of the run. A child sees only its own input, so the
// program names and checks the outputs of all inputs together (RunFiles) before it calls this: no
// child starts in a run that one process would refuse. An input that cannot be opened ends the run
// at it, as in one process: the inputs before it are written, it and those after it are not
// (run_process_pool). Each child describes the layers it writes with this command line.
int run_multi_core(RunCommandLine command_line, LASreadOpener* read_opener, int cores,
                   const std::vector<std::string>& extra_words = {});

// Starts `executable` once per command, keeping at most `cores` children running, and waits for
// all of them. Each child counts its share of the processors of this process as its own
// (PROCESSORS_VARIABLE in codec/coder_threads.hpp), so that its workers and those of the children
// beside it together fit the machine, and leaves out the warnings about the command line, which
// the parent printed before (PARENT_WARNED_VARIABLE in tools/common/tool_run.hpp). Each child that ends with a code
// other than 0 (or by a signal, counted as 128 plus its number) prints "ERROR: process for '<input>' ended with exit
// code <code>". A child that cannot be started stops the starting; the running children are still waited for. So does
// a command whose input cannot be opened (opens_input): after that input's own ERROR line and the ends of the running
// children, "ERROR: run ended at '<input>'. no output written for it and the 2 inputs after it" ends the run, as it
// ends a run of one process. Returns 0 when every child started and ended with code 0, else 1; cores outside 1 to 64
// give an ERROR line and 1. `parent_command_line`, when given, is handed to every child as the description of the
// layers it writes (PARENT_COMMAND_LINE_VARIABLE in pointlib/run_warnings.hpp). Each child records the outputs
// it commits in the run's report (open_child_commits in codec/interrupt_cleanup.hpp), so that a signal that ends
// the run names those of the children that had ended, as a run of one process names its own.
int run_process_pool(const std::string& executable, const std::vector<ChildCommand>& commands, int cores,
                     const std::string& parent_command_line = std::string());

// The path of the running program's executable; false after an ERROR line.
bool get_exe_path(std::string* path);

#endif
