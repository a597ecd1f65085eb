#include "geo/wkt_systems.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Well-known text as a tree: a keyword with its items in brackets, each item a quoted text, a bare
// word (a number or a word such as EAST) or a node of its own.
struct Node
{
  std::string keyword;  // in upper case: keywords are compared without case
  struct Item
  {
    bool quoted = false;
    std::string text;  // of a quoted text or a word
    int child = -1;    // index into `children` for a node
  };
  std::vector<Item> items;
  std::vector<Node> children;
};

// deeper nesting than any system needs is taken for damaged text
const int MAX_DEPTH = 32;

class Parser
{
public:
  Parser(const char* text, size_t length) : at(text), end(text + strnlen(text, length)) {}

  // the first node of the text; false where the text does not parse
  bool parse(Node& node)
  {
    skip_blanks();
    return parse_node(node, 0);
  }

private:
  const char* at;
  const char* end;

  void skip_blanks()
  {
    while (at < end && std::isspace(static_cast<unsigned char>(*at))) at++;
  }

  bool is_word_char(char c) const
  {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-' || c == '+';
  }

  std::string word()
  {
    const char* start = at;
    while (at < end && is_word_char(*at)) at++;
    return std::string(start, at);
  }

  // a quoted text, a doubled quote standing for a quote
  bool quoted(std::string& text)
  {
    at++;
    while (at < end)
    {
      if (*at == '"')
      {
        if (at + 1 < end && at[1] == '"')
        {
          text += '"';
          at += 2;
          continue;
        }
        at++;
        return true;
      }
      text += *at++;
    }
    return false;
  }

  bool parse_node(Node& node, int depth)
  {
    if (depth > MAX_DEPTH) return false;
    node.keyword = word();
    if (node.keyword.empty()) return false;
    for (char& c : node.keyword) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    skip_blanks();
    if (at >= end || (*at != '[' && *at != '(')) return false;
    const char close = *at == '[' ? ']' : ')';
    at++;
    for (;;)
    {
      skip_blanks();
      if (at >= end) return false;
      if (*at == close && node.items.empty())
      {
        at++;
        return true;
      }
      Node::Item item;
      if (*at == '"')
      {
        item.quoted = true;
        if (!quoted(item.text)) return false;
      }
      else
      {
        const char* start = at;
        item.text = word();
        if (item.text.empty()) return false;
        skip_blanks();
        if (at < end && (*at == '[' || *at == '('))
        {
          at = start;
          node.children.emplace_back();
          if (!parse_node(node.children.back(), depth + 1)) return false;
          item.text.clear();
          item.child = static_cast<int>(node.children.size()) - 1;
        }
      }
      node.items.push_back(item);
      skip_blanks();
      if (at >= end) return false;
      if (*at == close)
      {
        at++;
        return true;
      }
      if (*at != ',') return false;
      at++;
    }
  }
};

bool is_one_of(const std::string& keyword, std::initializer_list<const char*> keywords)
{
  for (const char* k : keywords)
    if (keyword == k) return true;
  return false;
}

bool is_horizontal(const std::string& keyword)
{
  return is_one_of(keyword, {"PROJCS", "GEOGCS", "GEOCCS", "PROJCRS", "PROJECTEDCRS", "GEOGCRS", "GEOGRAPHICCRS",
                             "GEODCRS", "GEODETICCRS"});
}

bool is_vertical(const std::string& keyword)
{
  return is_one_of(keyword, {"VERT_CS", "VERTCS", "VERTCRS", "VERTICALCRS"});
}

bool is_compound(const std::string& keyword) { return is_one_of(keyword, {"COMPD_CS", "COMPOUNDCRS"}); }

// a whole decimal number of at most 9 digits
bool read_code(const std::string& text, U32& code)
{
  if (text.empty() || text.size() > 9) return false;
  U32 value = 0;
  for (char c : text)
  {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<U32>(c - '0');
  }
  code = value;
  return value != 0;
}

// the EPSG code a node gives itself: AUTHORITY["EPSG","32610"] or ID["EPSG",32610] among its own items
U32 own_code(const Node& node)
{
  for (const Node& child : node.children)
  {
    U32 code = 0;
    if (is_one_of(child.keyword, {"AUTHORITY", "ID"}) && child.items.size() >= 2 && child.items[0].quoted &&
        child.items[0].text == "EPSG" && child.items[1].child < 0 && read_code(child.items[1].text, code))
      return code;
  }
  return 0;
}

bool read_number(const std::string& text, F64& value)
{
  if (text.empty()) return false;
  char* stop = nullptr;
  value = std::strtod(text.c_str(), &stop);
  return stop && *stop == '\0' && std::isfinite(value);
}

// what defines a node: nodes that only name, cite or place it are left out, and so are the names of
// every node but a method and its parameters
void append_definition(const Node& node, std::string& out)
{
  const bool named_by_value = is_one_of(node.keyword, {"PROJECTION", "METHOD", "PARAMETER"});
  out += node.keyword + "[";
  for (size_t i = 0; i < node.items.size(); i++)
  {
    const Node::Item& item = node.items[i];
    if (item.child >= 0)
    {
      const Node& child = node.children[static_cast<size_t>(item.child)];
      if (is_one_of(child.keyword, {"AUTHORITY", "ID", "REMARK", "USAGE", "SCOPE", "AREA", "BBOX", "CITATION", "URI",
                                    "TIMEEXTENT", "VERTICALEXTENT"}))
        continue;
      out += ' ';
      append_definition(child, out);
      continue;
    }
    if (item.quoted)
    {
      if (i == 0 && named_by_value) out += " \"" + item.text + "\"";
      continue;
    }
    F64 value;
    if (read_number(item.text, value))
    {
      char number[32];
      std::snprintf(number, sizeof(number), "%.17g", value);
      out += ' ';
      out += number;
    }
    else
    {
      out += ' ';
      for (char c : item.text) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  out += " ]";
}

const Node* unit_node(const Node& node)
{
  for (const Node& child : node.children)
    if (is_one_of(child.keyword, {"UNIT", "LENGTHUNIT"})) return &child;
  // in WKT2 each axis may carry its unit
  for (const Node& axis : node.children)
  {
    if (axis.keyword != "AXIS") continue;
    for (const Node& child : axis.children)
      if (is_one_of(child.keyword, {"UNIT", "LENGTHUNIT"})) return &child;
  }
  return nullptr;
}

// the GeoTIFF code of a linear unit: by its own code, else by its factor to metres (a US survey foot,
// 1200/3937 m, as any decimal text of it to 12 digits)
U16 linear_units(const Node& unit)
{
  const U32 code = own_code(unit);
  if (code == 9001 || code == 9002 || code == 9003) return static_cast<U16>(code);
  F64 factor;
  if (unit.items.size() < 2 || unit.items[1].child >= 0 || !read_number(unit.items[1].text, factor)) return 0;
  if (factor == 1.0) return 9001;
  if (factor == 0.3048) return 9002;
  if (std::fabs(factor - 1200.0 / 3937.0) < 5e-13) return 9003;
  return 0;
}

bool is_ellipsoidal(const Node& node)
{
  if (is_one_of(node.keyword, {"GEOGCS", "GEOGCRS", "GEOGRAPHICCRS"})) return true;
  for (const Node& child : node.children)
    if (child.keyword == "CS" && !child.items.empty() && child.items[0].child < 0 && !child.items[0].quoted)
    {
      std::string kind = child.items[0].text;
      for (char& c : kind) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return kind == "ellipsoidal";
    }
  return false;
}

WktSystem system_of(const Node& node)
{
  WktSystem system;
  system.given = true;
  system.code = own_code(node);
  append_definition(node, system.definition);
  const Node* unit = unit_node(node);
  if (is_horizontal(node.keyword) && is_ellipsoidal(node))
    system.units = 9000;
  else if (unit)
    system.units = linear_units(*unit);
  return system;
}

// takes the first horizontal and the first vertical system of a node and of the systems it holds
void take_systems(const Node& node, WktSystems& systems, int depth)
{
  if (depth > MAX_DEPTH) return;
  if (is_horizontal(node.keyword))
  {
    if (!systems.horizontal.given) systems.horizontal = system_of(node);
  }
  else if (is_vertical(node.keyword))
  {
    if (!systems.vertical.given) systems.vertical = system_of(node);
  }
  else if (is_compound(node.keyword))
  {
    for (const Node& child : node.children) take_systems(child, systems, depth + 1);
  }
  else if (node.keyword == "BOUNDCRS")
  {
    // a system with a transformation to another: the system is its source
    for (const Node& child : node.children)
      if (child.keyword == "SOURCECRS")
        for (const Node& source : child.children) take_systems(source, systems, depth + 1);
  }
}

}  // namespace

WktSystems read_wkt_systems(const char* text, size_t length)
{
  WktSystems systems;
  if (text == nullptr) return systems;
  Node top;
  if (Parser(text, length).parse(top)) take_systems(top, systems, 0);
  return systems;
}
