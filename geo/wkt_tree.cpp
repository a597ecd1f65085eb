/*
 * Turns well-known text into WktNode trees by recursive descent and answers questions about the
 * result: keyword classes, numbers, child lookup and EPSG codes. parse_wkt hands the text to a
 * Parser, whose single cursor moves through blanks, words, quoted texts and brackets while
 * parse_node calls itself for nested nodes. Keywords are put in upper case as they are parsed, so
 * later lookups can compare them exactly with upper-case lists.
 */
#include "geo/wkt_tree.hpp"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// deeper nesting than any system needs is taken for damaged text
const int MAX_DEPTH = 32;

class Parser
{
public:
  // The end is the first NUL or the given length, whichever comes first; the cursor is checked
  // against it and needs no terminator.
  Parser(const char* text, size_t length) : at(text), end(text + strnlen(text, length)) {}

  // the nodes of the text, one after another separated by commas, up to the first that does not
  // parse; false where the first does not
  bool parse(std::vector<WktNode>& nodes)
  {
    for (;;)
    {
      skip_blanks();
      nodes.emplace_back();
      if (!parse_node(nodes.back(), 0))
      {
        // The node that failed is half filled and is dropped, while earlier ones stay: A[1],B[
        // yields just A.
        nodes.pop_back();
        return !nodes.empty();
      }
      skip_blanks();
      if (at >= end || *at != ',') return true;
      at++;
    }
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

  bool parse_node(WktNode& node, int depth)
  {
    // The root has depth 0, so 33 nested levels pass and a 34th fails the whole top-level node.
    // This also bounds the recursion.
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
      // Empty brackets are accepted only before the first item: A[] passes, while A[1,] fails
      // because no word follows the comma.
      if (*at == close && node.items.empty())
      {
        at++;
        return true;
      }
      WktNode::Item item;
      if (*at == '"')
      {
        item.quoted = true;
        if (!quoted(item.text)) return false;
      }
      else
      {
        // A bare word and a nested keyword look alike until the next non-blank character. If that
        // opens a bracket, the cursor goes back and the word is read again as a keyword.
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
          // An index stays right when children grows and moves its nodes, where a pointer would
          // not.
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

// a whole decimal number of at most 9 digits
bool read_code(const std::string& text, U32& code)
{
  // Nine digits reach at most 999999999, so the sum below fits 32 bits.
  if (text.empty() || text.size() > 9) return false;
  U32 value = 0;
  for (char c : text)
  {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<U32>(c - '0');
  }
  code = value;
  // Zero is refused because own_code returns it for "no code".
  return value != 0;
}

bool is_epsg(const std::string& authority)
{
  if (authority.size() != 4) return false;
  for (size_t i = 0; i < 4; i++)
    if (std::toupper(static_cast<unsigned char>(authority[i])) != "EPSG"[i]) return false;
  return true;
}

}  // namespace

bool is_one_of(const std::string& keyword, std::initializer_list<const char*> keywords)
{
  for (const char* k : keywords)
    if (keyword == k) return true;
  return false;
}

bool is_projected_system(const std::string& keyword)
{
  return is_one_of(keyword, {"PROJCS", "PROJCRS", "PROJECTEDCRS"});
}

bool is_horizontal_system(const std::string& keyword)
{
  return is_projected_system(keyword) ||
         is_one_of(keyword, {"GEOGCS", "GEOCCS", "GEOGCRS", "GEOGRAPHICCRS", "GEODCRS", "GEODETICCRS"});
}

bool is_vertical_system(const std::string& keyword)
{
  return is_one_of(keyword, {"VERT_CS", "VERTCS", "VERTCRS", "VERTICALCRS"});
}

bool read_wkt_number(const std::string& text, F64& value)
{
  if (text.empty()) return false;
  char* stop = nullptr;
  // strtod stops at the first character it cannot use, so 12abc fails on the a; 1e999 becomes
  // infinity and fails the finite test. The value may be overwritten even when the result is
  // false.
  value = std::strtod(text.c_str(), &stop);
  return stop && *stop == '\0' && std::isfinite(value);
}

const WktNode* WktNode::child(std::initializer_list<const char*> keywords) const
{
  for (const WktNode& c : children)
    if (is_one_of(c.keyword, keywords)) return &c;
  return nullptr;
}

U32 WktNode::own_code() const
{
  // Only direct children count, so the AUTHORITY of a nested datum is not taken for the node's own
  // code. A child without a usable EPSG code is passed over.
  for (const WktNode& c : children)
  {
    U32 code = 0;
    if (is_one_of(c.keyword, {"AUTHORITY", "ID"}) && c.items.size() >= 2 && c.items[0].quoted &&
        is_epsg(c.items[0].text) && c.items[1].child < 0 && read_code(c.items[1].text, code))
      return code;
  }
  return 0;
}

std::vector<WktNode> parse_wkt(const char* text, size_t length)
{
  std::vector<WktNode> nodes;
  if (text == nullptr || !Parser(text, length).parse(nodes)) nodes.clear();
  return nodes;
}
