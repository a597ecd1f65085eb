#ifndef GUI_PROCESS_SPAWN_HPP
#define GUI_PROCESS_SPAWN_HPP

// Starting a program from the front-end: directly with an argument vector (never through a shell),
// in a working directory set by the spawn (the front-end's own never changes), and always reaped.

#include <string>
#include <vector>

// Starts `path` with the arguments (the first is the program's name as its argv[0]) in `directory`
// and waits for its end. False after "ERROR: cannot start '%s': %s" when it cannot be started, or
// after a WARNING when it ends with a non-zero exit code or by a signal.
bool run_program(const std::string& path, const std::vector<std::string>& arguments, const std::string& directory);

// Starts a program found on the PATH with the arguments and writes `input` to its standard input,
// then waits for its end. False when it cannot be started or fails.
bool run_program_with_input(const std::string& name, const std::vector<std::string>& arguments,
                            const std::string& input);

#endif
