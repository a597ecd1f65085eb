#ifndef GUI_START_WINDOW_HPP
#define GUI_START_WINDOW_HPP

// What the START window shows: the command (editable), the files of its file list, and the file
// list written for it, which is deleted when the window ends.

#include <string>
#include <vector>

struct StartWindow
{
  bool open = false;
  std::string command;
  std::vector<std::string> listed_files;  // shown with "process all files" over several files
  std::string list_file;                  // absolute path of the list written for this command, or empty
};

#endif
