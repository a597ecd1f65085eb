/*
 * Reads README lines as they stand but filters the EPSG list strictly: a line that breaks a rule
 * is skipped and reading goes on. user_epsg_path gives the path of the list that read_user_epsg
 * parses. Only read_readme_entries lets its caller tell a file that cannot be opened from an empty
 * one.
 */
#include "gui/readme_epsg.hpp"

#include "geo/geo_table_files.hpp"

#include <cstdio>
#include <cstring>

std::string readme_file_name(I32 readme_id)
{
  switch (readme_id)
  {
  case 124: return "specktrim_README.txt";
  case 130: return "echocheck_README.txt";
  default: return "";
  }
}

bool read_readme_entries(const std::string& path, std::vector<std::string>* entries)
{
  FILE* file = fopen(path.c_str(), "r");
  if (file == nullptr) return false;
  entries->clear();
  char buffer[1024];
  while (fgets(buffer, sizeof(buffer), file)) entries->push_back(buffer);
  fclose(file);
  return true;
}

std::string user_epsg_path(const std::string& program_path) { return geo_table_path(program_path, "my_epsg.csv"); }

std::vector<EpsgEntry> read_user_epsg(const std::string& path)
{
  std::vector<EpsgEntry> entries;
  FILE* file = fopen(path.c_str(), "r");
  if (file == nullptr) return entries;
  std::string line;
  int c;
  // whole lines of any length
  for (bool more = true; more;)
  {
    line.clear();
    while ((c = fgetc(file)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    // A last line without a line break is still parsed, since the loop ends only after it.
    more = c != EOF;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t comma = line.find(',');
    // The comma is at index 1 to 14, so at most 14 digits are summed and the I64 cannot overflow
    // before the range check; "123,abc" gives code 123 and name "abc".
    if (comma == std::string::npos || comma == 0 || comma >= 15) continue;
    I64 code = 0;
    bool digits = true;
    for (size_t i = 0; i < comma; i++)
    {
      if (line[i] < '0' || line[i] > '9')
      {
        digits = false;
        break;
      }
      code = code * 10 + (line[i] - '0');
    }
    if (!digits || code < 1 || code > 2147483647) continue;
    entries.push_back({static_cast<I32>(code), line.substr(comma + 1)});
  }
  fclose(file);
  return entries;
}

std::string choose_start_directory(const std::string& current, const std::string& program_dir)
{
  if (current != "C:\\windows\\system32") return current;
  fprintf(stderr, "WARNING: changing curr_directory from %s to %s\n", current.c_str(), program_dir.c_str());
  return program_dir;
}
