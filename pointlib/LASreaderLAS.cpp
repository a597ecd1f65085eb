#include "pointlib/LASreaderLAS.hpp"
