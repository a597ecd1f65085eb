// The ERROR lines a window shows: the last one printed, and the first one a step printed (its cause),
// found by the count of ERROR lines before the step.

#include <gtest/gtest.h>

#include <string>

#include "pointlib/error_line.hpp"
#include "pointlib/last_error_line.hpp"

TEST(LastErrorLine, TheFirstLineOfAStepIsItsCause)
{
  testing::internal::CaptureStderr();
  const unsigned long mark = error_lines_printed();
  print_error("ERROR: wrong file signature '%s'\n", "aO{\\x7F");
  print_error("ERROR: cannot open lasreaderlas with file name '%s'\n", "foreign.las");
  EXPECT_EQ(last_error_line(), "ERROR: cannot open lasreaderlas with file name 'foreign.las'");
  EXPECT_EQ(error_line_after(mark), "ERROR: wrong file signature 'aO{\\x7F'");
  EXPECT_EQ(error_line_after(mark + 1), "ERROR: cannot open lasreaderlas with file name 'foreign.las'");
  // no line after the mark: the last one
  EXPECT_EQ(error_line_after(error_lines_printed()), last_error_line());
  // a cause no longer held among the last lines: the last one
  for (int i = 0; i < 20; i++) print_error("ERROR: line %d\n", i);
  EXPECT_EQ(error_line_after(mark), "ERROR: line 19");
  testing::internal::GetCapturedStderr();
}
