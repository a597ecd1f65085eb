#include "geo/wkt_systems.hpp"

#include <vector>

#include "geo/wkt_normal_form.hpp"
#include "geo/wkt_tree.hpp"

namespace {

// deeper nesting than any system needs is taken for damaged text
const int MAX_DEPTH = 32;

bool is_compound(const std::string& keyword) { return is_one_of(keyword, {"COMPD_CS", "COMPOUNDCRS"}); }

WktSystem system_of(const WktNode& node)
{
  WktSystem system;
  system.given = true;
  system.code = node.own_code();
  system.name = node.name();
  system.definition = wkt_normal_form(node);
  system.units = wkt_system_units(node);
  return system;
}

// takes the first horizontal and the first vertical system of a node and of the systems it holds
void take_systems(const WktNode& node, WktSystems& systems, int depth)
{
  if (depth > MAX_DEPTH) return;
  if (is_horizontal_system(node.keyword))
  {
    if (!systems.horizontal.given) systems.horizontal = system_of(node);
  }
  else if (is_vertical_system(node.keyword))
  {
    if (!systems.vertical.given) systems.vertical = system_of(node);
  }
  else if (is_compound(node.keyword))
  {
    for (const WktNode& child : node.children) take_systems(child, systems, depth + 1);
  }
  else if (node.keyword == "BOUNDCRS")
  {
    // a system with a transformation to another: the system is its source
    for (const WktNode& child : node.children)
      if (child.keyword == "SOURCECRS")
        for (const WktNode& source : child.children) take_systems(source, systems, depth + 1);
  }
}

}  // namespace

WktSystems read_wkt_systems(const char* text, size_t length)
{
  WktSystems systems;
  // ESRI writes a compound system as its horizontal system and its vertical one after a comma
  for (const WktNode& node : parse_wkt(text, length)) take_systems(node, systems, 0);
  return systems;
}
