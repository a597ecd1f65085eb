#include "pointlib/types.hpp"
