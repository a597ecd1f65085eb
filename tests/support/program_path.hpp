#ifndef TESTS_SUPPORT_PROGRAM_PATH_HPP
#define TESTS_SUPPORT_PROGRAM_PATH_HPP

// Where the programs of the build are, for tests that run them.

#include <cstdlib>
#include <string>

// the path of a program of the build, from the POINTSUITE_BIN the tests are run with
inline std::string program_path(const std::string& relative)
{
  const char* bin = std::getenv("POINTSUITE_BIN");
  return bin ? std::string(bin) + "/" + relative : relative;
}

#endif
