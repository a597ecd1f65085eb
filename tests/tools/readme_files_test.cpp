// Every program has its README file beside it (the front-end's README button shows it), and the file
// explains each of the program's own options.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/file_contents.hpp"
#include "tests/tools/echocheck_test_support.hpp"
#include "tests/tools/tool_test_support.hpp"

// Table-driven: each row pairs a program's path with its README name and option list, and one loop
// looks each option up in the text as a plain, case-sensitive substring.
TEST(ReadmeFiles, EveryProgramExplainsItsOwnOptionsBesideIt)
{
  struct Case
  {
    std::string program;
    std::string readme;
    std::vector<std::string> options;  // the program's own options, as its README names them
  };
  // The space that ends "-step " and "-del " is part of the search: without it, "-step_xy" or
  // "-del_last" alone would satisfy them.
  const Case cases[] = {
      {specktrim_test::specktrim(),
       "specktrim_README.txt",
       {"-step ", "-step_xy", "-step_z", "-isolated", "-classify_as", "-flag_as_withheld", "-remove_noise",
        "-ignore_class", "-mem", "-cores", "-remain_buffered", "-ostx", "-istx", "-istxdir", "-ostxdir", "-quiet",
        "-gui"}},
      {echocheck_test::echocheck(),
       "echocheck_README.txt",
       {"-check_return_numbering",
        "-repair_number_of_returns",
        "-store_in_user_data",
        "-store_as_extra_bytes",
        "-classify_as",
        "-flag_as_withheld",
        "-flag_as_synthetic",
        "-histo return_distance",
        "-histo angle_bigger_error",
        "-histo scan_angle_detail",
        "-error",
        "-len_report",
        "-skip_incomplete",
        "-cores",
        "-ignore_class",
        "-ostx",
        "-istx",
        "-istxdir",
        "-ostxdir",
        "-gui"}},
      {strata_test::strata(),
       "strata_README.txt",
       {"-diff", "-add", "-del ", "-del_last", "-detach", "-istx", "-ostx", "-istxdir", "-ostxdir", "-short", "-cores",
        "-verbose"}},
  };
  for (const Case& c : cases)
  {
    // Options such as "-cores" stand in several rows, so a failure needs the README's name to be
    // placed.
    SCOPED_TRACE(c.readme);
    // Keeps the slash: "bin/x" gives "bin/". Without a slash, npos + 1 wraps to 0 and the folder
    // is empty, a path relative to the working directory.
    const std::string folder = c.program.substr(0, c.program.rfind('/') + 1);
    // A missing README ends the test here, leaving later rows unchecked, whereas a missing option
    // below lets the search go on.
    ASSERT_TRUE(file_exists(folder + c.readme));
    const std::string text = read_text(folder + c.readme);
    for (const std::string& option : c.options) EXPECT_NE(text.find(option), std::string::npos) << option;
  }
}
