#include "tools/common/run_files.hpp"

#include <cstdio>

#include "pointlib/LASreadOpener.hpp"

RunFiles::Entry RunFiles::entry_of(const std::string& name)
{
  return Entry{name, normalised_path(name), identify_file(name)};
}

bool RunFiles::same(const Entry& a, const Entry& b) { return same_file(a.identity, b.identity) || a.path == b.path; }

void RunFiles::add_input(const std::string& name) { inputs.push_back(entry_of(name)); }

void RunFiles::add_inputs(const LASreadOpener& read_opener)
{
  for (U32 i = 0; i < read_opener.get_file_name_number(); i++) add_input(read_opener.get_file_name(i));
  for (U32 i = 0; i < read_opener.get_neighbor_file_name_number(); i++)
    add_input(read_opener.get_neighbor_file_name(i));
  for (const std::string& name : read_opener.get_list_file_names()) add_input(name);
}

bool RunFiles::add_output(const std::string& name)
{
  const Entry output = entry_of(name);
  for (const Entry& input : inputs)
  {
    if (same(output, input))
    {
      fprintf(stderr, "ERROR: output file '%s' is the input file '%s'. no output written\n", name.c_str(),
              input.name.c_str());
      return false;
    }
  }
  // a device or pipe (such as /dev/null) may take the output of several inputs
  const bool special = output.identity.exists && !output.identity.regular;
  for (const Entry& earlier : outputs)
  {
    if (!special && same(output, earlier))
    {
      fprintf(stderr, "ERROR: output file '%s' is also the output file '%s'. no output written\n", name.c_str(),
              earlier.name.c_str());
      return false;
    }
  }
  outputs.push_back(output);
  return true;
}
