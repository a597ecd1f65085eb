#ifndef GUI_README_EPSG_HPP
#define GUI_README_EPSG_HPP

// The two small text files beside the program that feed the front-end: the tool's README, shown
// line by line in a window of its own, and the user's list of EPSG codes ("serf/geo/my_epsg.csv"),
// which fills the zone list of the projection type "EPSG code".

#include "pointlib/types.hpp"

#include <string>
#include <vector>

// the README file of a README id (the tool's README button id); empty for an id without one
std::string readme_file_name(I32 readme_id);

// the entries of the README window: each line with its line end, a line longer than 1023
// characters continued in further entries; false when the file cannot be opened
bool read_readme_entries(const std::string& path, std::vector<std::string>* entries);

struct EpsgEntry
{
  I32 code;
  std::string name;
  bool operator==(const EpsgEntry& other) const { return code == other.code && name == other.name; }
};

// the user EPSG list beside a program (the running program for an empty path), as every table of the
// suite is found (geo_table_files.hpp)
std::string user_epsg_path(const std::string& program_path);

// the useful lines of the list: a code from 1 to 2147483647 that starts the line, directly
// followed by a comma among the line's first 15 characters, and the name after it (line ends
// removed); every other line is ignored. Empty when the file cannot be opened.
std::vector<EpsgEntry> read_user_epsg(const std::string& path);

// the start directory: the current one, except the system folder of the platform the tools came
// from, in whose place the program's folder is used (with a WARNING)
std::string choose_start_directory(const std::string& current, const std::string& program_dir);

#endif
