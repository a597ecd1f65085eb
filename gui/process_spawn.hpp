#ifndef GUI_PROCESS_SPAWN_HPP
#define GUI_PROCESS_SPAWN_HPP

// Starting a program from the front-end: directly with an argument vector (never through a shell),
// in a working directory set by the spawn (the front-end's own never changes), and always reaped.

#include <sys/types.h>

#include <string>
#include <vector>

// A program the front-end runs while its window goes on drawing: started with an argument vector in
// a folder, its standard error passed on to the front-end's own as it comes (poll), the last ERROR
// line it printed kept for the window, and always reaped (finish waits for it). One run at a time.
class ProgramRun
{
public:
  ProgramRun() = default;
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;
  ~ProgramRun() { finish(); }

  // false after "ERROR: cannot start '%s': %s" when the program cannot be started
  bool start(const std::string& path, const std::vector<std::string>& arguments, const std::string& directory);
  bool running() const { return pid > 0; }
  // passes on what the program wrote; once it has ended, reaps it and, when it failed, says so in a
  // WARNING ("WARNING: '<path>' ended with exit code 3", "... ended by signal 9"). True while it runs.
  bool poll();
  // waits for the end (poll until it ended); whether the program ended with exit code 0
  bool finish();
  // how the last run ended, for the window: "'<name>' ended with exit code 1" and its last ERROR line,
  // or "'<name>' is done"; empty before the first run and while one runs
  const std::string& outcome() const { return outcome_text; }
  bool failed() const { return !outcome_text.empty() && !succeeded; }

private:
  pid_t pid = -1;
  int error_pipe = -1;
  std::string name;
  std::string partial_line;
  std::string last_error;
  std::string outcome_text;
  bool succeeded = false;

  // reads what the program wrote so far, passes it on and keeps its last ERROR line
  void pass_on();
};

// Starts a program found on the PATH with the arguments and writes `input` to its standard input,
// then waits for its end. False when it cannot be started or fails.
bool run_program_with_input(const std::string& name, const std::vector<std::string>& arguments,
                            const std::string& input);

#endif
