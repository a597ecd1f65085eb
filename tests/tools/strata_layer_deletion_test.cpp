// strata's listing and deletion of layers work on the one STX file they opened: its size is that of
// the file the layers were loaded from, whatever file has its name by now, and a new version that
// cannot be written names the cause of the step that failed. An index above the layers is named.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "io/LASreaderLAS.hpp"
#include "io/file_lock.hpp"
#include "layers/LASreaderSTX.hpp"
#include "layers/STXheader.hpp"
#include "tools/strata/layer_deletion.hpp"
#include "tools/strata/strata_options.hpp"

#include "tests/support/file_contents.hpp"
#include "tests/support/forked_child.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/point_cloud_generator.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/stx_files.hpp"
#include "tests/support/syscall_filter.hpp"

namespace {

// a point file "g.las" in the folder with an STX file of two layers beside it
std::string point_file_with_layers(const ScratchDirectory& folder)
{
  GeneratorOptions options;
  options.point_count = 200;
  options.seed = 3;
  const std::string name = folder.file("g.las");
  EXPECT_TRUE(write_las(name, options, generate_point_cloud(options)));
  write_raw_classes(name, false);
  return name;
}

// the layered reader on the point file, with every layer loaded
std::unique_ptr<LASreaderSTX> loaded_layers(const std::string& point_file)
{
  std::unique_ptr<LASreaderSTX> layered(new LASreaderSTX());
  LASreaderLAS* inner = new LASreaderLAS();
  if (!inner->open(point_file.c_str()) || !layered->open(point_file.c_str(), inner))
  {
    delete inner;
    return nullptr;
  }
  if (!layered->load_layers(INT_MAX)) return nullptr;
  return layered;
}

// Makes every close of the descriptor in the calling thread fail with `cause` (the descriptor stays
// open): as a network file system reports a write it could not complete at the close.
bool fail_closes_of(int descriptor, int cause)
{
  sock_filter rules[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(descriptor), 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(cause)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof(rules) / sizeof(rules[0])), rules};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace

// A listing beside a deletion: the STX file the layers were loaded from holds them all, also after a
// shorter version took its name.
TEST(StrataLayerDeletion, TheLoadedFileIsMeasuredNotTheName)
{
  ScratchDirectory folder("strata_layer_deletion_");
  const std::string point_file = point_file_with_layers(folder);
  const std::string stx = folder.file("g.stx");
  std::unique_ptr<LASreaderSTX> layered = loaded_layers(point_file);
  ASSERT_TRUE(layered);
  ASSERT_EQ(2u, layered->get_number_of_layers());
  // the version without the top layer, put in place by rename as a deletion does
  const std::vector<U8> whole = file_bytes(stx);
  const std::vector<U8> shorter(whole.begin(), whole.begin() + layered->get_layer_start(1));
  ASSERT_TRUE(write_bytes(folder.file("new.stx"), shorter));
  ASSERT_EQ(0, rename(folder.file("new.stx").c_str(), stx.c_str()));
  testing::internal::CaptureStderr();
  EXPECT_TRUE(layers_within_file(layered.get()));
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

// A new version whose close fails (all its bytes were handed over before) names the close's cause,
// and the STX file stays as it was.
TEST(StrataLayerDeletion, AFailedCloseNamesItsCause)
{
  ScratchDirectory folder("strata_layer_deletion_");
  const std::string point_file = point_file_with_layers(folder);
  const std::string stx = folder.file("g.stx");
  const std::vector<U8> before = file_bytes(stx);
  const forked_child::Ending ending = forked_child::run([&] {
    StrataSettings settings;
    settings.del = true;
    settings.delete_last = 1;
    FileLock lock;
    bool exists = false;
    if (!lock.lock(stx, stx, &exists) || !exists) return;
    std::unique_ptr<LASreaderSTX> layered = loaded_layers(point_file);
    if (!layered) return;
    // the new version is opened on the lowest free descriptor
    const int next = dup(STDIN_FILENO);
    if (next < 0 || close(next) != 0) return;
    if (!fail_closes_of(next, EIO)) end_filter_refused();
    if (!delete_layers(settings, layered.get(), &lock)) _exit(1);
  });
  if (ending.exit_code == FILTER_REFUSED) GTEST_SKIP() << ending.err;
  EXPECT_EQ(1, ending.exit_code);
  EXPECT_EQ("ERROR: writing STX file '" + stx + "': Input/output error\n", ending.err);
  EXPECT_TRUE(file_bytes(stx) == before);
}

// Indices above the number of layers delete nothing: each is named in a warning with the file, and the
// layers that are there go as asked.
TEST(StrataLayerDeletion, AnIndexAboveTheLayersIsNamed)
{
  struct Case
  {
    const char* name;
    U32 mask;
    std::vector<U32> missing;  // the indices warned about, in order
    U32 layers_left;
  };
  const Case cases[] = {{"-del 5", 1u << 4, {5}, 2},
                        {"-del 1 5", 1u | (1u << 4), {5}, 1},
                        {"-del 32 2 3", (1u << 31) | (1u << 1) | (1u << 2), {3, 32}, 1}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    ScratchDirectory folder("strata_layer_deletion_");
    const std::string point_file = point_file_with_layers(folder);
    const std::string stx = folder.file("g.stx");
    const forked_child::Ending ending = forked_child::run([&] {
      StrataSettings settings;
      settings.del = true;
      settings.delete_mask = c.mask;
      FileLock lock;
      bool exists = false;
      if (!lock.lock(stx, stx, &exists) || !exists) _exit(2);
      std::unique_ptr<LASreaderSTX> layered = loaded_layers(point_file);
      if (!layered || !delete_layers(settings, layered.get(), &lock)) _exit(1);
    });
    EXPECT_EQ(forked_child::STEPS_DONE, ending.exit_code);
    std::string warnings;
    for (U32 index : c.missing)
      warnings += "WARNING: no layer " + std::to_string(index) + " to delete. only 2 layers in '" + stx + "'\n";
    EXPECT_EQ(warnings, ending.err);
    const std::vector<U8> bytes = file_bytes(stx);
    ASSERT_GE(bytes.size(), static_cast<size_t>(stx_layout::NUM_LAYERS_OFFSET + 4));
    U32 layers = 0;
    std::memcpy(&layers, &bytes[stx_layout::NUM_LAYERS_OFFSET], sizeof(layers));
    EXPECT_EQ(c.layers_left, layers);
  }
}
