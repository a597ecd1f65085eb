#ifndef GEO_WKT_TREE_HPP
#define GEO_WKT_TREE_HPP

#include <cstddef>
#include <string>
#include <vector>

#include "pointlib/types.hpp"

// Well-known text as a tree: a keyword with its items in brackets, each item a quoted text, a bare
// word (a number or a word such as EAST) or a node of its own.
struct WktNode
{
  std::string keyword;  // in upper case: keywords are compared without case
  struct Item
  {
    bool quoted = false;
    std::string text;  // of a quoted text or a word
    int child = -1;    // index into `children` for a node
  };
  std::vector<Item> items;
  std::vector<WktNode> children;

  // the quoted text that names the node ("" where it has none)
  std::string name() const { return !items.empty() && items[0].quoted ? items[0].text : std::string(); }
  // the bare word or quoted text of item `i`, "" where it is a node or missing
  std::string word(size_t i) const { return i < items.size() && items[i].child < 0 ? items[i].text : std::string(); }
  // the first child of one of the keywords, nullptr where it has none
  const WktNode* child(std::initializer_list<const char*> keywords) const;
  // the EPSG code the node gives itself, AUTHORITY["EPSG","32610"] or ID["EPSG",32610] among its own
  // items (the authority's name in any case); 0 where it gives none
  U32 own_code() const;
};

// true where the keyword is one of `keywords`
bool is_one_of(const std::string& keyword, std::initializer_list<const char*> keywords);

// the keywords of systems in WKT1, WKT2 and ESRI text
bool is_projected_system(const std::string& keyword);
bool is_horizontal_system(const std::string& keyword);  // projected, geographic or geocentric
bool is_vertical_system(const std::string& keyword);

// a finite decimal number written as the whole of `text`
bool read_wkt_number(const std::string& text, F64& value);

// The nodes of `length` characters of text (the scan also stops at a NUL): mostly one, two where a
// horizontal system is followed by its vertical one after a comma (a compound system as ESRI writes
// it). None where the text does not parse.
std::vector<WktNode> parse_wkt(const char* text, size_t length);

#endif
