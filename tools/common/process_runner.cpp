#include "tools/common/process_runner.hpp"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "codec/coder_threads.hpp"
#include "codec/interrupt_cleanup.hpp"
#include "io/child_process.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "io/openers/LASwriteOpener.hpp"
#include "layers/LASwriterSTX.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/error_mark.hpp"
#include "pointlib/run_warnings.hpp"
#include "tools/common/input_run.hpp"
#include "tools/common/tool_run.hpp"

extern char** environ;

namespace {

// the list of neighbour files for buffered reading, removed when the run ends, also by a signal
class NeighborList
{
public:
  ~NeighborList()
  {
    if (!name.empty()) unlink(name.c_str());
    untrack_created(tracked);
  }
  bool write(const LASreadOpener& read_opener);
  const std::string& get_name() const { return name; }

private:
  std::string name;
  int tracked = -1;
};

// A name that a list file cannot carry: one with a line end, or with blanks at its end that
// reading the list would cut off.
bool fits_a_list(const char* name)
{
  const size_t length = strlen(name);
  if (length == 0 || strpbrk(name, "\r\n")) return false;
  const char last = name[length - 1];
  return last != ' ' && last != '\t';
}

bool NeighborList::write(const LASreadOpener& read_opener)
{
  std::vector<std::string> names;
  for (U32 i = 0; i < read_opener.get_file_name_number(); i++) names.push_back(read_opener.get_file_name(i));
  for (U32 i = 0; i < read_opener.get_neighbor_file_name_number(); i++)
  {
    names.push_back(read_opener.get_neighbor_file_name(i));
  }
  const std::string list_name = std::string("file_list_buffered.") + std::to_string(getpid()) + ".txt";
  const char* base = read_opener.get_temp_file_base();
  const std::string path = base && base[0] ? std::string(base) + "/" + list_name : list_name;
  for (const std::string& listed : names)
  {
    if (!fits_a_list(listed.c_str()))
    {
      print_error("ERROR: cannot list '%s' in '%s'\n", listed.c_str(), path.c_str());
      return false;
    }
  }
  // created exclusively: an existing file of that name is never overwritten
  int fd = -1;
  {
    InterruptsHeld held;
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
    {
      name = path;
      tracked = track_created_file(path.c_str());
    }
  }
  FILE* list = fd < 0 ? nullptr : fdopen(fd, "w");
  if (list == nullptr)
  {
    if (fd >= 0) close(fd);
    print_error("ERROR: cannot open '%s'\n", path.c_str());
    return false;
  }
  for (const std::string& listed : names) fprintf(list, "%s\n", listed.c_str());
  if (fclose(list) != 0)
  {
    print_error("ERROR: cannot write '%s'\n", path.c_str());
    return false;
  }
  return true;
}

// the part of a path after its last '/'
std::string file_name_only(const std::string& path)
{
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The parent's environment with the processors a child counts as its own set to `processors`: the
// children that run at once share the machine instead of each starting workers for all of it. It
// also tells each child that the parent printed the warnings about the command line they share, hands
// it the parent's command line (when there is one) to describe its layers with, and names the report
// in which it records the outputs it commits (when there is one).
class ChildEnvironment
{
public:
  ChildEnvironment(unsigned processors, const std::string& command_line, bool commits_reported)
  {
    const std::string set = std::string(PROCESSORS_VARIABLE) + "=";
    const std::string warned = std::string(PARENT_WARNED_VARIABLE) + "=";
    const std::string line = std::string(PARENT_COMMAND_LINE_VARIABLE) + "=";
    const std::string commits = std::string(CHILD_COMMITS_VARIABLE) + "=";
    for (char** word = environ; word && *word; word++)
    {
      bool set_here = false;
      for (const std::string* name : {&set, &warned, &line, &commits})
        set_here = set_here || std::strncmp(*word, name->c_str(), name->size()) == 0;
      if (!set_here) words.push_back(*word);
    }
    words.push_back(set + std::to_string(processors));
    words.push_back(warned + "1");
    if (commits_reported) words.push_back(commits + std::to_string(CHILD_COMMITS_DESCRIPTOR));
    if (!command_line.empty()) words.push_back(line + command_line.substr(0, LAYER_DESCRIPTION_LIMIT));
    for (std::string& word : words) pointers.push_back(&word[0]);
    pointers.push_back(nullptr);
  }
  char* const* get() const { return pointers.data(); }

private:
  std::vector<std::string> words;
  std::vector<char*> pointers;
};

// One running child in its slot of the pool.
struct RunningChild
{
  pid_t pid;
  size_t command;
};

}  // namespace

RunCommandLine::RunCommandLine(int argc, char* argv[]) : words(argv, argv + argc), left_out(words.size(), false) {}

void RunCommandLine::leave_out(const std::vector<int>& positions)
{
  for (int position : positions)
  {
    if (position > 0 && static_cast<size_t>(position) < left_out.size()) left_out[position] = true;
  }
}

std::string RunCommandLine::whole_line() const
{
  std::vector<const char*> all;
  for (const std::string& word : words) all.push_back(word.c_str());
  return joined_command_line(static_cast<int>(all.size()), all.data());
}

std::vector<std::string> RunCommandLine::kept_words() const
{
  std::vector<std::string> kept;
  for (size_t i = 1; i < words.size(); i++)
  {
    if (!left_out[i]) kept.push_back(words[i]);
  }
  return kept;
}

bool can_run_multi_core(LASreadOpener* read_opener, LASwriteOpener* write_opener, int cores)
{
  const U32 files = read_opener->get_file_name_number();
  // the standard input is one input
  const U32 inputs = files == 0 && read_opener->is_piped() ? 1 : files;
  const char* why = nullptr;
  std::string collision;
  if (read_opener->is_merged())
  {
    why = "input files merged on-the-fly";
  }
  else if (files < 2)
  {
    fprintf(stderr, "WARNING: only %u input files. ignoring '-cores %d' ...\n", inputs, cores);
    return false;
  }
  else if (write_opener->is_piped())
  {
    why = "output to stdout";
  }
  else if (read_opener->get_pipe_on())
  {
    why = "piping on to stdout";
  }
  else if (read_opener->get_files_are_flightlines())
  {
    why = "files are flightlines";
  }
  else if (write_opener->get_file_name())
  {
    why = "one output name for several inputs";
  }
  else if (!write_opener->active())
  {
    // every child derives its output name from its input; two equal names would be one file (the
    // naming of the outputs that follows says what it changes)
    std::set<std::string> outputs;
    write_opener->set_rename_warning(false);
    for (U32 i = 0; i < files && collision.empty(); i++)
    {
      write_opener->make_file_name(read_opener->get_file_name(i), -1);
      const char* output = write_opener->get_file_name();
      if (output && !outputs.insert(output).second) collision = output;
      write_opener->set_file_name(nullptr);
    }
    write_opener->set_rename_warning(true);
    if (!collision.empty()) why = "several inputs have the output";
  }
  if (why == nullptr) return true;
  if (collision.empty())
  {
    fprintf(stderr, "WARNING: %s. ignoring '-cores %d' ...\n", why, cores);
  }
  else
  {
    fprintf(stderr, "WARNING: %s '%s'. ignoring '-cores %d' ...\n", why, collision.c_str(), cores);
  }
  return false;
}

int run_multi_core(RunCommandLine command_line, LASreadOpener* read_opener, int cores,
                   const std::vector<std::string>& extra_words)
{
  command_line.leave_out(read_opener->get_input_word_positions());
  if (cores < 1 || cores > MAX_CORES)
  {
    print_error("ERROR: cannot run %d processes at once. at most %d are possible\n", cores, MAX_CORES);
    return 1;
  }
  std::string executable;
  if (!get_exe_path(&executable)) return 1;
  NeighborList neighbors;
  if (read_opener->is_buffered() && !neighbors.write(*read_opener)) return 1;

  const std::vector<std::string> kept = command_line.kept_words();
  std::vector<ChildCommand> commands;
  for (U32 i = 0; i < read_opener->get_file_name_number(); i++)
  {
    ChildCommand command;
    command.input = read_opener->get_file_name(i);
    command.opens_input = true;
    command.arguments = {"-i", command.input};
    command.arguments.insert(command.arguments.end(), kept.begin(), kept.end());
    if (!neighbors.get_name().empty())
    {
      command.arguments.push_back("-neighbors_lof");
      command.arguments.push_back(neighbors.get_name());
    }
    command.arguments.insert(command.arguments.end(), extra_words.begin(), extra_words.end());
    commands.push_back(command);
  }
  return run_process_pool(executable, commands, cores, command_line.whole_line());
}

int run_process_pool(const std::string& executable, const std::vector<ChildCommand>& commands, int cores,
                     const std::string& parent_command_line)
{
  if (cores < 1 || cores > MAX_CORES)
  {
    print_error("ERROR: cannot run %d processes at once. at most %d are possible\n", cores, MAX_CORES);
    return 1;
  }
  const std::string program_name = file_name_only(executable);
  const size_t at_once = std::min(commands.size(), static_cast<size_t>(cores));
  // the outputs each child commits, for the parent to name should a signal end the run after it
  const int commits = open_child_commits();
  const ChildEnvironment environment(processors_share(processors_of_process(), static_cast<unsigned>(at_once)),
                                     parent_command_line, commits >= 0);
  ChildStreams streams;
  streams.environment = environment.get();
  streams.commits = commits;
  std::vector<RunningChild> running;
  size_t next = 0;
  bool failed = false;
  bool starting = true;
  // the command whose input could not be opened, where the run ends
  size_t ended_at = commands.size();
  // made before the check of the input where the run ends, whose line says why
  ErrorMark ended_mark;
  while (true)
  {
    // fill the free slots while commands remain and no start failed
    while (starting && next < commands.size() && running.size() < static_cast<size_t>(cores))
    {
      const ErrorMark since;
      if (commands[next].opens_input && !input_file_openable(commands[next].input.c_str()))
      {
        ended_at = next;
        ended_mark = since;
        failed = true;
        starting = false;
        break;
      }
      std::vector<std::string> arguments{program_name};
      arguments.insert(arguments.end(), commands[next].arguments.begin(), commands[next].arguments.end());
      std::string reason;
      const pid_t pid = start_child(executable, arguments, streams, &reason);
      if (pid < 0)
      {
        print_error("ERROR: cannot start process for '%s': %s\n", commands[next].input.c_str(), reason.c_str());
        failed = true;
        starting = false;
        break;
      }
      running.push_back(RunningChild{pid, next});
      next++;
    }
    if (running.empty()) break;

    std::vector<pid_t> pids;
    for (const RunningChild& child : running) pids.push_back(child.pid);
    int status = 0;
    const pid_t ended = wait_any_child(pids, &status);
    if (ended < 0)
    {
      // nothing can be waited for any more: report it instead of waiting forever
      print_error("ERROR: cannot wait for the processes of the run: %s\n", strerror(errno));
      return 1;
    }
    const auto slot =
        std::find_if(running.begin(), running.end(), [ended](const RunningChild& child) { return child.pid == ended; });
    const int code = child_exit_code(status);
    if (code == 1)
    {
      // a copy of the program ends with exit code 1 after the ERROR line of its cause: the line that
      // names its process continues that one
      put_continuation(
          ("         process for '" + commands[slot->command].input + "' ended with exit code 1\n").c_str());
      failed = true;
    }
    else if (code != 0)
    {
      print_error("ERROR: process for '%s' ended with exit code %d\n", commands[slot->command].input.c_str(), code);
      failed = true;
    }
    running.erase(slot);
  }
  if (ended_at < commands.size())
  {
    std::vector<RunInput> inputs(commands.size());
    for (size_t i = 0; i < commands.size(); i++) inputs[i].input_name = commands[i].input;
    report_run_ended(inputs, ended_at, ended_mark);
  }
  return failed ? 1 : 0;
}

bool get_exe_path(std::string* path)
{
  std::vector<char> buffer(256);
  while (true)
  {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0)
    {
      print_error("ERROR: cannot find the program's own executable: %s\n", strerror(errno));
      return false;
    }
    if (static_cast<size_t>(length) < buffer.size())
    {
      path->assign(buffer.data(), static_cast<size_t>(length));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}
