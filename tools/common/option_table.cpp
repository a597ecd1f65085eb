/*
 * Neither conversion can signal bad text, so number_ahead must check it first.
 */
#include "tools/common/option_table.hpp"

int whole_number(const char* text) { return static_cast<int>(integer_value(text)); }

F64 real_number(const char* text) { return number_value(text); }
