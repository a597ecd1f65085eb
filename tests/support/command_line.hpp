#ifndef TESTS_SUPPORT_COMMAND_LINE_HPP
#define TESTS_SUPPORT_COMMAND_LINE_HPP

// A command line for tests of option parsers: word 0 is the program's name, and the parser may
// blank the words it takes.

#include <string>
#include <utility>
#include <vector>

class Arguments
{
public:
  explicit Arguments(std::vector<std::string> words) : storage(std::move(words))
  {
    storage.insert(storage.begin(), "program");
    for (std::string& word : storage) pointers.push_back(&word[0]);
  }
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;

  int argc() { return static_cast<int>(pointers.size()); }
  char** argv() { return pointers.data(); }
  // the words the parsers left untouched, in order, each followed by a blank
  std::string untouched() const
  {
    std::string text;
    for (size_t i = 1; i < pointers.size(); i++)
      if (pointers[i][0] != '\0') text += std::string(pointers[i]) + " ";
    return text;
  }

private:
  std::vector<std::string> storage;
  std::vector<char*> pointers;
};

#endif
