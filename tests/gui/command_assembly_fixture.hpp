#ifndef TESTS_GUI_COMMAND_ASSEMBLY_FIXTURE_HPP
#define TESTS_GUI_COMMAND_ASSEMBLY_FIXTURE_HPP

// The front-end's command assembly without a window: files loaded from a scratch directory that is
// also the start directory, and the RUN and VIEW commands of a panel.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "geo/GeoConverter.hpp"
#include "gui/command_assembly.hpp"
#include "gui/loaded_files.hpp"
#include "gui/view_math.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "tests/gui/gui_test_files.hpp"
#include "tests/support/scratch_directory.hpp"

// a front-end with files loaded from a scratch directory that is also the start directory
class Assembly : public testing::Test
{
protected:
  ScratchDirectory directory{"command_"};
  LASreadOpener opener;
  LoadedFiles files{&opener};
  ClipBox clip;
  GeoConverter converter;
  std::string program_dir = std::string(getenv("POINTSUITE_BIN") ? getenv("POINTSUITE_BIN") : ".") + "/tests/gui";
  CommandAssembly assembly{&files, &clip, directory.name(), program_dir};
  std::string errors;

  // loads files at x = 0, 100, 200 ... (each 50 wide)
  void load(const std::vector<std::string>& names)
  {
    for (size_t i = 0; i < names.size(); i++)
    {
      const double x = 100.0 * static_cast<double>(files.count() + i);
      write_points_at(directory.file(names[i]), {{x, 0.0}, {x + 50.0, 50.0}});
      opener.add_file_name(directory.file(names[i]).c_str());
    }
    testing::internal::CaptureStderr();
    files.load_files();
    testing::internal::GetCapturedStderr();
  }
  std::string list_path() const { return directory.file(assembly.list_name()); }
  std::string list_option() const { return " -lof " + assembly.list_name(); }
  std::string quoted(const std::string& name) const { return "\"" + directory.file(name) + "\""; }
  // the RUN command of a panel; empty when no START window opened
  template <typename Panel>
  std::string run(const Panel& panel)
  {
    testing::internal::CaptureStderr();
    const bool opened = panel.run(&assembly, converter);
    errors = testing::internal::GetCapturedStderr();
    if (!opened) return "";
    const std::string command = assembly.start_window.command;
    assembly.cancel();
    return command;
  }
  template <typename Panel>
  std::string view(const Panel& panel)
  {
    testing::internal::CaptureStderr();
    const bool opened = panel.view(&assembly);
    errors = testing::internal::GetCapturedStderr();
    if (!opened) return "";
    const std::string command = assembly.start_window.command;
    assembly.cancel();
    return command;
  }
};

#endif
