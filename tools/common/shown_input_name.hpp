#ifndef TOOLS_COMMON_SHOWN_INPUT_NAME_HPP
#define TOOLS_COMMON_SHOWN_INPUT_NAME_HPP

#include <string>

#include "pointlib/error_mark.hpp"

// How a message names an input: its file name in single quotes, or "the standard input", whose
// name is empty. Messages print it with a plain %s ("could not write the output of %s").
inline std::string shown_input_name(const std::string& input_name)
{
  return input_name.empty() ? std::string("the standard input") : quoted_file_name(input_name);
}

#endif
