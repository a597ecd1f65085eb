#ifndef GEO_GEO_TABLE_FILES_HPP
#define GEO_GEO_TABLE_FILES_HPP

#include <string>

// The suite's tables (the EPSG tables gcs.csv and pcs.csv, the front-end's list of the user's codes
// my_epsg.csv) lie in serf/geo/ beside the program. Every look-up finds them there from the program's
// own file, whatever the current folder, so that a run in any folder reads the same tables.

// the running program's own file as the system knows it; `argv0` where the system does not tell
std::string running_program_path(const char* argv0);

// the path of a table beside a program: "<program folder>/serf/geo/<table>", the program folder being
// everything before the last '/' of `program_path` ("." for a name without one); an empty
// `program_path` stands for the running program
std::string geo_table_path(const std::string& program_path, const char* table);

#endif
