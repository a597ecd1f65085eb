#ifndef TESTS_GUI_GUI_WINDOW_FIXTURE_HPP
#define TESTS_GUI_GUI_WINDOW_FIXTURE_HPP

// The front-end's window end to end: specktrim -gui runs on a virtual X server (Xvfb) and is driven
// like a user would, with xdotool clicks and keys on the controls whose rectangles the window's
// test hook reports, and with screenshots. Every wait has a time limit; the X server, the window
// and every child are ended and reaped, and the scratch directory is removed.
//
// The fixture: a virtual X server per test, the window started on it with its test hook, and the
// waits, clicks, keys and screenshots the tests drive it with.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/gui/gui_test_files.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/point_cloud_generator.hpp"
#include "tests/support/point_fields.hpp"
#include "tests/support/program_path.hpp"
#include "tests/support/scratch_directory.hpp"

extern char** environ;

namespace {

// generous, as every wait ends as soon as its condition holds: on a machine loaded with other builds
// and tests the sanitized window alone can take half a minute to come up, and each wait for it as
// long again
const auto TIME_LIMIT = std::chrono::seconds(180);

inline bool program_installed(const char* path) { return access(path, X_OK) == 0; }

// a child process with its own environment additions, standard output and error in files; killed
// (when still running) and reaped at the end
class Child
{
public:
  Child(const std::vector<std::string>& args, const std::vector<std::string>& environment, const std::string& directory,
        const std::string& out_file, const std::string& err_file, int extra_fd = -1)
  {
    std::vector<std::string> env;
    for (char** e = environ; *e; e++)
    {
      if (strncmp(*e, "DISPLAY=", 8) != 0 && strncmp(*e, "ASAN_OPTIONS=", 13) != 0) env.push_back(*e);
    }
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (extra_fd >= 0) posix_spawn_file_actions_adddup2(&actions, extra_fd, 3);
    if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() { stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid > 0; }
  pid_t id() const { return pid; }
  // whether the child has ended (its exit code in *code, -1 when it never ran) or never ran; does
  // not wait
  bool ended(int* code)
  {
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid)
    {
      pid = -1;
      exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    *code = exit_code;
    return pid <= 0;
  }
  // the exit code once the child ended within the time limit, -1 otherwise
  int wait_for_end()
  {
    const auto until = std::chrono::steady_clock::now() + TIME_LIMIT;
    int code = -1;
    while (std::chrono::steady_clock::now() < until)
    {
      if (ended(&code)) return code;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  void stop()
  {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (wait_for_end() < 0 && pid > 0)
    {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }

private:
  pid_t pid = -1;
  int exit_code = -1;
};

// the numbers of a JSON array that follows the key, e.g. "61": [8,8,207,128]
inline std::vector<double> numbers_after(const std::string& json, const std::string& key)
{
  std::vector<double> numbers;
  const size_t at = json.find("\"" + key + "\": ");
  if (at == std::string::npos) return numbers;
  size_t p = json.find_first_of("[-0123456789tf", at + key.size() + 3);
  if (json[p] == 't' || json[p] == 'f') return {json[p] == 't' ? 1.0 : 0.0};
  if (json[p] != '[') return {strtod(json.c_str() + p, nullptr)};
  // the end of the array, arrays inside it included
  size_t end = p;
  for (int depth = 0; end < json.size(); end++)
  {
    if (json[end] == '[') depth++;
    if (json[end] == ']' && --depth == 0) break;
  }
  while (p < end)
  {
    p = json.find_first_of("-0123456789", p);
    if (p == std::string::npos || p >= end) break;
    char* next = nullptr;
    numbers.push_back(strtod(json.c_str() + p, &next));
    p = static_cast<size_t>(next - json.c_str());
  }
  return numbers;
}

// whether a frame was drawn: the controls' rectangles are known then
inline bool drawn(const std::string& state) { return numbers_after(state, "tool_1").size() == 4; }

// the boxes' array holds arrays: the n-th box
inline std::vector<double> box(const std::string& json, size_t n)
{
  const std::vector<double> all = numbers_after(json, "boxes");
  if (all.size() < 4 * (n + 1)) return {};
  return std::vector<double>(all.begin() + 4 * n, all.begin() + 4 * n + 4);
}

// the processes whose parent is the given one
inline int children_of(pid_t parent)
{
  int count = 0;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return -1;
  while (const dirent* entry = readdir(proc))
  {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    const std::string stat = read_text(std::string("/proc/") + entry->d_name + "/stat");
    if (stat.empty()) continue;
    const size_t close = stat.rfind(')');
    int ppid = 0;
    char state = 0;
    if (close != std::string::npos && sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
      count++;
  }
  closedir(proc);
  return count;
}

class Window : public testing::Test
{
protected:
  ScratchDirectory directory{"gui_e2e_"};
  std::unique_ptr<Child> xserver;
  std::unique_ptr<Child> gui;
  std::string display;
  int dumps = 0;

  void SetUp() override
  {
    if (!program_installed("/usr/bin/Xvfb") || !program_installed("/usr/bin/xdotool"))
      GTEST_SKIP() << "Xvfb and xdotool are needed (make test installs them)";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // "-audit 4" logs every client's connection and its end
    xserver.reset(
        new Child({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-audit", "4"}, {},
                  "", "/dev/null", directory.file("xvfb.err"), fds[1]));
    close(fds[1]);
    ASSERT_TRUE(xserver->started());
    // the server writes its display number when it is ready, then a newline in a write of its own:
    // a pipe closed before the newline ends the server
    std::string number;
    const auto until = std::chrono::steady_clock::now() + TIME_LIMIT;
    while (number.find('\n') == std::string::npos && number.size() < 32)
    {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd ready = {fds[0], POLLIN, 0};
      char part[32];
      if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) != 1) break;
      const ssize_t n = read(fds[0], part, sizeof(part));
      if (n <= 0) break;
      number.append(part, static_cast<size_t>(n));
    }
    close(fds[0]);
    ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb did not start";
    display = ":" + number.substr(0, number.find('\n'));
    ASSERT_EQ(mkfifo(directory.file("hook").c_str(), 0600), 0);
  }

  void TearDown() override
  {
    gui.reset();
    xserver.reset();
  }

  void start_gui(const std::vector<std::string>& files, const std::string& program = "tools/specktrim/specktrim")
  {
    std::vector<std::string> args = {program_path(program), "-gui"};
    args.insert(args.end(), files.begin(), files.end());
    gui.reset(new Child(
        args, {"DISPLAY=" + display, "POINTSUITE_GUI_HOOK=" + directory.file("hook"), "ASAN_OPTIONS=detect_leaks=0"},
        directory.name(), directory.file("gui.out"), directory.file("gui.err")));
    ASSERT_TRUE(gui->started());
  }

  // whether the window has ended: nothing it was asked for comes any more
  bool window_ended()
  {
    int code = -1;
    return gui->ended(&code);
  }

  // a line to the window's hook; false when the window never opened it
  bool hook(const std::string& line)
  {
    const auto until = std::chrono::steady_clock::now() + TIME_LIMIT;
    while (std::chrono::steady_clock::now() < until && !window_ended())
    {
      const int fd = open(directory.file("hook").c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0)
      {
        const std::string text = line + "\n";
        const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(fd);
        return written;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // whether the window came up: it opens its hook once it runs; false as soon as it ended instead
  bool window_came_up()
  {
    const auto until = std::chrono::steady_clock::now() + TIME_LIMIT;
    int code = -1;
    while (std::chrono::steady_clock::now() < until && !gui->ended(&code))
    {
      const int fd = open(directory.file("hook").c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0)
      {
        close(fd);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // the window's state; empty when it did not answer in time
  std::string dump()
  {
    const std::string path = directory.file("state" + std::to_string(dumps++) + ".json");
    if (!hook("dump " + path)) return "";
    const auto until = std::chrono::steady_clock::now() + TIME_LIMIT;
    while (std::chrono::steady_clock::now() < until && !window_ended())
    {
      if (access(path.c_str(), F_OK) == 0) return read_text(path);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
  }

  // waits until the state satisfies the condition (or the window ended); the last state
  std::string wait_for(const std::function<bool(const std::string&)>& condition)
  {
    const auto until = std::chrono::steady_clock::now() + TIME_LIMIT;
    std::string state;
    while (std::chrono::steady_clock::now() < until && !window_ended())
    {
      state = dump();
      if (!state.empty() && condition(state)) return state;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return state;
  }

  // waits until the command START began has ended: the window's line tells how it ended
  std::string wait_for_run_end()
  {
    return wait_for([](const std::string& s) {
      return s.find("\"run_going\": false") != std::string::npos &&
             s.find("\"run_outcome\": \"\"") == std::string::npos;
    });
  }

  int xdotool(std::vector<std::string> args)
  {
    args.insert(args.begin(), "xdotool");
    Child tool(args, {"DISPLAY=" + display}, "", "/dev/null", directory.file("xdotool.err"));
    return tool.wait_for_end();
  }

  void click(double x, double y)
  {
    // no --sync: it waits forever when the pointer is there already
    EXPECT_EQ(xdotool({"mousemove", std::to_string(static_cast<int>(x)), std::to_string(static_cast<int>(y)), "sleep",
                       "0.1", "click", "1"}),
              0);
  }

  // a click in the middle of a control of the last state
  void click_control(const std::string& state, const std::string& id)
  {
    const std::vector<double> r = numbers_after(state, id);
    ASSERT_EQ(r.size(), 4u) << "no control " << id;
    click((r[0] + r[2]) / 2, (r[1] + r[3]) / 2);
  }

  // clicks on controls of the last state in one go, each following the one before within
  // milliseconds, as the window of a busy machine gets them between two of its frames
  void click_controls(const std::string& state, const std::vector<std::string>& ids)
  {
    std::vector<std::string> args;
    for (const std::string& id : ids)
    {
      const std::vector<double> r = numbers_after(state, id);
      ASSERT_EQ(r.size(), 4u) << "no control " << id;
      const std::vector<std::string> move_and_click = {"mousemove", std::to_string(static_cast<int>((r[0] + r[2]) / 2)),
                                                       std::to_string(static_cast<int>((r[1] + r[3]) / 2)), "click",
                                                       "1"};
      args.insert(args.end(), move_and_click.begin(), move_and_click.end());
    }
    EXPECT_EQ(xdotool(args), 0);
  }

  // a screenshot's pixel (red, green, blue)
  std::vector<int> pixel(const std::string& ppm, int x, int y)
  {
    int width = 0, height = 0, max = 0, offset = 0;
    if (sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &max, &offset) != 3) return {};
    const size_t at = static_cast<size_t>(offset + 1) + 3 * (static_cast<size_t>(y) * width + x);
    if (at + 3 > ppm.size()) return {};
    return {static_cast<unsigned char>(ppm[at]), static_cast<unsigned char>(ppm[at + 1]),
            static_cast<unsigned char>(ppm[at + 2])};
  }

  std::string screenshot()
  {
    const std::string path = directory.file("shot.ppm");
    unlink(path.c_str());
    if (!hook("shot " + path)) return "";
    const auto until = std::chrono::steady_clock::now() + TIME_LIMIT;
    while (std::chrono::steady_clock::now() < until && !window_ended())
    {
      if (access(path.c_str(), F_OK) == 0) return read_text(path);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
  }

  // a LAS file of noise-planted points in a square at (x, y)
  std::vector<GeneratedPoint> write_cloud(const std::string& name, double x, double y)
  {
    GeneratorOptions options;
    options.point_count = 3000;
    options.extent = 100.0;
    options.min_x = x;
    options.min_y = y;
    options.noise_points = 4;
    options.seed = static_cast<U32>(x + y);
    const std::vector<GeneratedPoint> cloud = generate_point_cloud(options);
    EXPECT_TRUE(write_las(directory.file(name), options, cloud));
    return cloud;
  }
};

}  // namespace

#endif
