// The line of a failed step that names a file, after the line of its cause: the ERROR line where the
// step said nothing, the continuation of the cause where that did not name the file, nothing where it did.

#include "pointlib/error_mark.hpp"

#include <gtest/gtest.h>

#include <string>

#include "pointlib/last_error_line.hpp"

TEST(ErrorMark, AFollowUpLineIsLeftOutWhereTheCauseNamedTheFile)
{
  struct Case
  {
    const char* name;
    const char* cause;  // the step's own line, none when empty
    std::string said;   // all that is printed
  };
  const Case cases[] = {
      {"nothing said", "", "ERROR: could not open lasreaderlas for file 'b.las'\n"},
      {"a cause without the name", "ERROR: corrupt QFIT header.\n",
       "ERROR: corrupt QFIT header.\n         could not open lasreaderlas for file 'b.las'\n"},
      {"a cause that names the file", "ERROR: file 'b.las' cannot be opened: No such file or directory\n",
       "ERROR: file 'b.las' cannot be opened: No such file or directory\n"},
      // a name inside another one is no name of the file
      {"a cause that names another file", "ERROR: file 'bb.las' cannot be opened\n",
       "ERROR: file 'bb.las' cannot be opened\n         could not open lasreaderlas for file 'b.las'\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    const ErrorMark since;
    if (*c.cause) print_error("%s", c.cause);
    print_follow_up_line(since, quoted_file_name("b.las"), "could not open %s for file '%s'\n", "lasreaderlas",
                         "b.las");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
  }
}

TEST(ErrorMark, ALineThatContinuesTheCauseNamesTheFileToo)
{
  testing::internal::CaptureStderr();
  const ErrorMark run;
  const ErrorMark step;
  print_error("ERROR: reading header.number_of_variable_length_records\n");
  // the merged reader names its file; the run that names the first file of the merged inputs says no more
  print_follow_up_line(step, quoted_file_name("cut.las"), "could not open lasreaderlas for file '%s'\n", "cut.las");
  EXPECT_TRUE(run.cause_names("'cut.las'"));
  EXPECT_FALSE(run.cause_names("'a.las'"));
  // a continuation is no ERROR line of its own, nor the cause a window shows
  EXPECT_EQ(last_error_line(), "ERROR: reading header.number_of_variable_length_records");
  // a mark made after the lines sees none of them
  const ErrorMark after;
  EXPECT_FALSE(after.cause_printed());
  EXPECT_FALSE(after.cause_names("'cut.las'"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: reading header.number_of_variable_length_records\n"
            "         could not open lasreaderlas for file 'cut.las'\n");
}
