// strata -detach checks its finished pair as a reader of the pair would before it commits it: a pair
// that would not apply back is refused and never takes its names. No input makes the detach write
// such a pair, so the test damages the staged point file between its writing and the check.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pointlib/las_layout.hpp"
#include "tests/support/command_line.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/forked_child.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/syscall_trap.hpp"
#include "tests/tools/tool_test_support.hpp"
#include "tools/strata/strata_run.hpp"

namespace {

// the max_x the damaged point file states: beyond every point of the test's input, so the bounds stay valid
const F64 DAMAGED_MAX_X = 999999.5;
// the intensity the damaged point file gives its first point, which the test's input gives none
const U16 DAMAGED_INTENSITY = 0xBEEF;
// where a LAS header holds offset_to_point_data, and where a point record holds the intensity
const off_t OFFSET_TO_POINT_DATA_FIELD = 96;
const off_t INTENSITY_IN_RECORD = 12;

// what the next detach damages in its staged point file: the header, or the first point record
enum class Damage
{
  MAX_X,
  FIRST_INTENSITY
};
Damage damage = Damage::MAX_X;

// Just before the staged point file (in the staging folder, under the output's name "d.las") is
// opened for reading, its max_x is set to DAMAGED_MAX_X, which the STX file's copy of its header does
// not hold, or the intensity of its first point to DAMAGED_INTENSITY, which the headers do not show.
// The point file is read only by the check; each open finds the same damage, so no count of opens is
// needed.
void damage_staged_point_file(const syscall_trap::Call& call)
{
  if (std::strstr(call.path, ".temp_") == nullptr || !syscall_trap::ends_with(call.path, "/d.las")) return;
  const int fd = open(call.path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  U32 offset_to_point_data = 0;
  if (damage == Damage::MAX_X)
    (void)pwrite(fd, &DAMAGED_MAX_X, sizeof(DAMAGED_MAX_X), las_layout::OFFSET_MAX_X);
  else if (pread(fd, &offset_to_point_data, sizeof(offset_to_point_data), OFFSET_TO_POINT_DATA_FIELD) ==
           sizeof(offset_to_point_data))
    (void)pwrite(fd, &DAMAGED_INTENSITY, sizeof(DAMAGED_INTENSITY), offset_to_point_data + INTENSITY_IN_RECORD);
  close(fd);
}

// the max_x the header of a LAS file states
F64 max_x_of(const std::string& name)
{
  const std::vector<U8> bytes = file_bytes(name);
  F64 max_x = 0;
  if (bytes.size() >= las_layout::OFFSET_MAX_X + sizeof(max_x))
    std::memcpy(&max_x, &bytes[las_layout::OFFSET_MAX_X], sizeof(max_x));
  return max_x;
}

}  // namespace

// A detach of a LAS 1.4 file whose staged point file states another max_x than the STX file's copy
// of its header, or, with a filter layer in front, whose first point no longer is the point detached: the check refuses
// the pair with the reader's messages (or the line that says the points do not come back) and its own, the run ends
// with exit code 1, and neither file takes its name (nor is a staged file or the lock file left).
TEST(StrataDetachPairCheck, APairThatWouldNotApplyBackIsNotCommitted)
{
  if (!syscall_trap::available)
  {
    GTEST_SKIP() << "the trapped call's registers are set for x86-64 only";
  }
  ScratchDirectory folder("strata_detach_pair_check_");
  const std::string input = folder.file("in.las");
  const std::string out = folder.file("d.las");
  ASSERT_TRUE(make_point_file(input, 6, 300));
  char mismatch[128];
  std::snprintf(mismatch, sizeof(mismatch), "ERROR: mismatch in header max_x (STX %.15g LAS %.15g)\n", max_x_of(input),
                DAMAGED_MAX_X);
  // a filter that keeps every point stays a layer in front: the check then reads every point
  const struct Case
  {
    Damage damage;
    std::vector<std::string> options;
    std::string cause;  // the lines before the check's own
  } cases[] = {
      {Damage::MAX_X, {}, std::string(mismatch) + "ERROR: reading and checking STX header\n"},
      {Damage::FIRST_INTENSITY,
       {"-drop_z_above", "99999"},
       "ERROR: '" + out + "' read through its layers does not give back the points written\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.cause);
    const forked_child::Ending detach = forked_child::run([&] {
      damage = c.damage;
      std::vector<std::string> args = {"-i", input, "-detach", "-o", out};
      args.insert(args.end(), c.options.begin(), c.options.end());
      Arguments arguments(args);
      if (!syscall_trap::install(syscall_trap::READ_OPENS, damage_staged_point_file, nullptr)) return;
      _exit(run_strata(arguments.argc(), arguments.argv()));
    });
    if (detach.exit_code == FILTER_REFUSED) GTEST_SKIP() << detach.err;

    EXPECT_EQ(1, detach.exit_code) << detach.err;
    EXPECT_EQ(tool_test::LAYER_PROTOTYPE_WARNING + c.cause + "ERROR: '" + out +
                  "' and its STX file would not apply back\n" + "         detaching '" + input +
                  "' failed. no output written\n",
              detach.err);
    EXPECT_EQ(std::vector<std::string>{"in.las"}, folder.entries());
  }
}
