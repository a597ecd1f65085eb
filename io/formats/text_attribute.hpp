#ifndef POINTLIB_FORMATS_TEXT_ATTRIBUTE_HPP
#define POINTLIB_FORMATS_TEXT_ATTRIBUTE_HPP

#include <optional>
#include <string>

#include "pointlib/types.hpp"

// One extra attribute column declared for text input ("-iadd_extra").
struct TextAttribute
{
  I32 data_type = 0;
  std::optional<std::string> name;
  std::optional<std::string> description;
  F64 scale = 1.0;
  F64 offset = 0.0;
  F64 pre_scale = 1.0;
  F64 pre_offset = 0.0;
  F64 no_data = 2e307;
};

// the column of the given values, with copies of the strings (null stays null)
inline TextAttribute text_attribute(I32 data_type, const char* name, const char* description, F64 scale, F64 offset,
                                    F64 pre_scale, F64 pre_offset, F64 no_data)
{
  TextAttribute attribute;
  attribute.data_type = data_type;
  if (name) attribute.name = std::string(name);
  if (description) attribute.description = std::string(description);
  attribute.scale = scale;
  attribute.offset = offset;
  attribute.pre_scale = pre_scale;
  attribute.pre_offset = pre_offset;
  attribute.no_data = no_data;
  return attribute;
}

#endif
