#ifndef GUI_TEXT_FORMAT_HPP
#define GUI_TEXT_FORMAT_HPP

// printf-style formatting into a string, for the front-end's texts and command parts (at most 511
// characters each)

#include <string>

std::string text_format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

#endif
