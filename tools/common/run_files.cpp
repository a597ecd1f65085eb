#include "tools/common/run_files.hpp"

#include <cstdio>
#include <cstring>

#include "index/LASindex.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "pointlib/error_line.hpp"

namespace {

// the name with its last three characters replaced (none for a shorter name)
std::string with_extension(const std::string& name, const char* extension)
{
  if (name.size() < 4) return "";
  return name.substr(0, name.size() - 3) + extension;
}

// the name in the folder, without the folders it had
std::string in_folder(const std::string& folder, const std::string& name)
{
  const size_t slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  return folder.back() == '/' ? folder + base : folder + "/" + base;
}

}  // namespace

// The files read together with an input: its STX file (beside it and in the STX folder of the run),
// its spatial index, a BIL file's header and world files, a shapefile's index and attribute table.
std::vector<std::string> RunFiles::companions_of(const std::string& name) const
{
  const std::string stx = with_extension(name, "stx");
  std::vector<std::string> names{stx, LASindex::get_index_file_name(name.c_str())};
  if (!stx.empty() && !stx_directory.empty()) names.push_back(in_folder(stx_directory, stx));
  if (strstr(name.c_str(), ".bil") || strstr(name.c_str(), ".BIL"))
  {
    for (const char* extension : {"hdr", "HDR", "blw", "BLW"}) names.push_back(with_extension(name, extension));
  }
  if (strstr(name.c_str(), ".shp") || strstr(name.c_str(), ".SHP"))
  {
    for (const char* extension : {"shx", "SHX", "dbf", "DBF"}) names.push_back(with_extension(name, extension));
  }
  return names;
}

RunFiles::Entry RunFiles::entry_of(const std::string& name)
{
  Entry entry;
  entry.name = name;
  entry.path = resolved_path(name);
  entry.identity = identify_file(name);
  return entry;
}

bool RunFiles::same(const Entry& a, const Entry& b) { return same_file(a.identity, b.identity) || a.path == b.path; }

// The companions of an input lie beside the name as given, and beside the file it resolves to when
// that is a link: a read through either name may look for them there.
void RunFiles::add_input(const std::string& name)
{
  const Entry input = entry_of(name);
  const size_t input_entry = inputs.size();
  inputs.push_back(input);
  const size_t first_companion = inputs.size();
  std::vector<std::string> names = companions_of(name);
  for (const std::string& companion : companions_of(input.path)) names.push_back(companion);
  for (const std::string& companion : names)
  {
    if (companion.empty()) continue;
    Entry entry = entry_of(companion);
    if (same(entry, input)) continue;
    bool known = false;
    for (size_t i = first_companion; i < inputs.size() && !known; i++) known = same(entry, inputs[i]);
    if (known) continue;
    entry.owner = name;
    entry.owner_entry = input_entry;
    inputs.push_back(entry);
  }
}

namespace {

// " of '<input>'" after the name of an output written for that input; nothing without one
std::string of_input(const std::string& input) { return input.empty() ? std::string() : " of '" + input + "'"; }

}  // namespace

void RunFiles::add_inputs(const LASreadOpener& read_opener)
{
  for (U32 i = 0; i < read_opener.get_file_name_number(); i++) add_input(read_opener.get_file_name(i));
  for (U32 i = 0; i < read_opener.get_neighbor_file_name_number(); i++)
    add_input(read_opener.get_neighbor_file_name(i));
  for (const std::string& name : read_opener.get_list_file_names()) add_input(name);
}

bool RunFiles::add_output(const std::string& name, const std::vector<std::string>& own, const std::string& made_of)
{
  return add_checked_output(name, nullptr, own, made_of);
}

bool RunFiles::add_layer_output(const std::string& name, const std::string& input)
{
  const Entry own = entry_of(input);
  return add_checked_output(name, &own, {}, input);
}

// A companion of the own input is allowed also when another name of that input recorded it: two
// names of one input that both write its STX file are then refused as one output written twice.
bool RunFiles::add_checked_output(const std::string& name, const Entry* own, const std::vector<std::string>& replaced,
                                  const std::string& made_of)
{
  Entry output = entry_of(name);
  output.made_of = made_of;
  bool replaces_own = false;
  for (const std::string& file : replaced) replaces_own = replaces_own || same(output, entry_of(file));
  for (const Entry& input : inputs)
  {
    if (!same(output, input)) continue;
    const bool companion = !input.owner.empty();
    if (companion && own && same(inputs[input.owner_entry], *own)) continue;
    if (!companion && replaces_own) continue;
    if (companion)
    {
      print_error("ERROR: output file '%s' is '%s' of the input file '%s'. no output written\n", name.c_str(),
                  input.name.c_str(), input.owner.c_str());
      return false;
    }
    print_error("ERROR: output file '%s' is the input file '%s'. no output written\n", name.c_str(),
                input.name.c_str());
    return false;
  }
  // a device or pipe (such as /dev/null) may take the output of several inputs
  const bool special = output.identity.exists && !output.identity.regular;
  for (const Entry& earlier : outputs)
  {
    if (!special && same(output, earlier))
    {
      print_error("ERROR: output file '%s'%s is also the output file '%s'%s. no output written\n", name.c_str(),
                  of_input(output.made_of).c_str(), earlier.name.c_str(), of_input(earlier.made_of).c_str());
      return false;
    }
  }
  outputs.push_back(output);
  return true;
}
