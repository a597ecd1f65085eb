// The library's opener of stdio-read inputs: archive names are refused with their own line, every
// other name is opened as it is, and the stream is never piped.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "io/fopen_compressed.hpp"
#include "tests/support/scratch_directory.hpp"

TEST(FopenCompressed, ArchiveNamesAreRefusedWithTheirLine)
{
  struct Case
  {
    const char* name;
    const char* message;
  };
  const Case cases[] = {
      {"points.txt.gz", "ERROR: no support for gzipped input\n"},
      {"backup.gz/points.txt", "ERROR: no support for gzipped input\n"},
      {"points.zip", "ERROR: no support for ZIPped input\n"},
      {"points.7z", "ERROR: no support for 7zipped input\n"},
      {"points.rar", "ERROR: no support for RARed input\n"},
      // the tests run in this order, so the first archive part of the name decides
      {"points.zip.gz", "ERROR: no support for gzipped input\n"},
      {"points.rar.7z", "ERROR: no support for 7zipped input\n"},
  };
  for (const Case& c : cases)
  {
    bool piped = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(fopen_compressed(c.name, "r", &piped), nullptr) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_FALSE(piped);
  }
}

TEST(FopenCompressed, OtherNamesOpenAsTheyAreAndAreNeverPiped)
{
  ScratchDirectory scratch("fopencompressed-");
  const std::string& dir = scratch.name();
  const std::string name = dir + "/points.txt";
  std::ofstream(name) << "1 2 3\n";

  bool piped = true;
  FILE* file = fopen_compressed(name.c_str(), "r", &piped);
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(piped);
  char line[16] = {};
  ASSERT_NE(fgets(line, sizeof(line), file), nullptr);
  EXPECT_STREQ(line, "1 2 3\n");
  fclose(file);

  // a failed open says nothing of its own and still reports no pipe; the flag may be left out
  piped = true;
  testing::internal::CaptureStderr();
  EXPECT_EQ(fopen_compressed((dir + "/missing.txt").c_str(), "r", &piped), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(piped);
  file = fopen_compressed(name.c_str(), "rb", nullptr);
  ASSERT_NE(file, nullptr);
  fclose(file);

  testing::internal::CaptureStderr();
  EXPECT_EQ(fopen_compressed(nullptr, "r", &piped), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: file name pointer is zero\n");
}

TEST(FopenCompressed, FinalExtensionGivesTheArchiveKind)
{
  struct Case
  {
    const char* name;
    ArchiveKind kind;
  };
  const Case cases[] = {
      {"points.txt.gz", ArchiveKind::GZIP},
      {"POINTS.TXT.GZ", ArchiveKind::GZIP},
      {"dir/points.Zip", ArchiveKind::ZIP},
      {"points.7z", ArchiveKind::SEVEN_ZIP},
      {"points.RAR", ArchiveKind::RAR},
      // only the final extension counts, unlike the library's refusal of any archive part
      {"points.gz.zip", ArchiveKind::ZIP},
      {"points.zip.txt", ArchiveKind::NONE},
      {"backup.gz/points.txt", ArchiveKind::NONE},
      {"backup.7z/points", ArchiveKind::NONE},
      {"points.gzip", ArchiveKind::NONE},
      {"points", ArchiveKind::NONE},
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(archive_kind(c.name), c.kind) << c.name;
    EXPECT_EQ(is_archive_name(c.name), c.kind != ArchiveKind::NONE) << c.name;
  }
}
