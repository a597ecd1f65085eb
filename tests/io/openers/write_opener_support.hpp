#ifndef TESTS_IO_OPENERS_WRITE_OPENER_SUPPORT_HPP
#define TESTS_IO_OPENERS_WRITE_OPENER_SUPPORT_HPP

// What the write opener's tests share: parsing a command line into an opener with its messages, the
// file name it gives, sizes of the files written, and a sample of points to write.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "io/LASwriterLAS.hpp"
#include "io/openers/LASwriteOpener.hpp"
#include "io/shown_file_name.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/point_cloud_generator.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

// A command line whose words the parser may blank.
class CommandLine
{
public:
  CommandLine(std::initializer_list<const char*> arguments)
  {
    words.push_back("tool");
    for (const char* argument : arguments) words.push_back(argument);
    for (std::string& word : words) pointers.push_back(&word[0]);
  }
  int argc() const { return static_cast<int>(pointers.size()); }
  char** argv() { return pointers.data(); }
  // the words after the program name that no parser took
  std::string remaining() const
  {
    std::string text;
    for (size_t i = 1; i < pointers.size(); i++)
    {
      if (pointers[i][0] != '\0') text += std::string(pointers[i]) + " ";
    }
    return text;
  }

private:
  std::vector<std::string> words;
  std::vector<char*> pointers;
};

// parses the words into the opener; stderr of the parse goes to `messages`
bool parse(LASwriteOpener& opener, std::initializer_list<const char*> arguments, std::string* messages = nullptr,
           std::string* remaining = nullptr)
{
  CommandLine line(arguments);
  testing::internal::CaptureStderr();
  const bool ok = opener.parse(line.argc(), line.argv());
  const std::string err = testing::internal::GetCapturedStderr();
  if (messages) *messages = err;
  if (remaining) *remaining = line.remaining();
  return ok;
}

// Generated points of a point type and the header that describes them.
struct Sample
{
  LASheader header;
  std::vector<GeneratedPoint> points;
  LASpoint point;

  Sample(U8 type, U32 count)
  {
    GeneratorOptions options;
    options.point_type = type;
    options.point_count = count;
    options.seed = 3;
    points = generate_point_cloud(options);
    EXPECT_TRUE(fill_header(&header, options, points));
    EXPECT_TRUE(init_point(&point, &header));
  }

  void write(LASwriter& writer, size_t n)
  {
    for (size_t i = 0; i < n; i++)
    {
      fill_point(&point, points[i]);
      EXPECT_TRUE(writer.write_point(&point));
    }
  }
};

std::string file_name_of(const LASwriteOpener& opener)
{
  return opener.get_file_name() ? opener.get_file_name() : "(none)";
}

long size_of(const std::string& file_name)
{
  struct stat info;
  return stat(file_name.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

}  // namespace

#endif
