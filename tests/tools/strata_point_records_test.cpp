// The layers of an STX file belong to the points of one point file. A point file with the very same
// header (type, count, bounds, scale, ids) but other points is told apart by the fingerprint of
// sampled point records that the STX header keeps: applying or adding layers to it is refused,
// while the point file the layers were recorded on applies them, and so does an STX file without the
// fingerprint (as every older one).

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "layers/point_file_fingerprint.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/tool_test_support.hpp"

using strata_test::run;
using tool_test::ToolRun;

namespace {

// where the STX header keeps the fingerprint (reserved0) and the number of sampled records (reserved1)
const size_t FINGERPRINT_OFFSET = 24;
const size_t SAMPLED_RECORDS_OFFSET = 32;

std::string stx_of(const std::string& point_file) { return point_file.substr(0, point_file.size() - 3) + "stx"; }

U64 u64_at(const std::vector<U8>& bytes, size_t offset)
{
  U64 value = 0;
  if (bytes.size() >= offset + 8) std::memcpy(&value, bytes.data() + offset, 8);
  return value;
}

std::string hex(U64 value)
{
  char text[32];
  std::snprintf(text, sizeof(text), "%016" PRIx64, value);
  return text;
}

void write_bytes(const std::string& name, const std::vector<U8>& bytes)
{
  FILE* file = std::fopen(name.c_str(), "wb");
  ASSERT_NE(nullptr, file);
  ASSERT_EQ(bytes.size(), std::fwrite(bytes.data(), 1, bytes.size(), file));
  ASSERT_EQ(0, std::fclose(file));
}

std::vector<U8> header_bytes(const std::string& point_file)
{
  std::vector<U8> bytes = file_bytes(point_file);
  bytes.resize(std::min<size_t>(bytes.size(), 227));
  return bytes;
}

void layers_fit_only_their_own_points(const std::string& extension)
{
  ScratchDirectory folder("strata_point_records_");
  const std::string original = folder.file("original" + extension);
  const std::string modified = folder.file("modified" + extension);
  const std::string other = folder.file("other" + extension);
  GeneratorOptions options;
  options.point_type = 1;
  options.point_count = 1500;
  options.seed = 8;
  const std::vector<GeneratedPoint> points = generate_point_cloud(options);
  ASSERT_TRUE(write_cloud(original, options, points));
  // the modified file: every tenth point ground
  std::vector<GeneratedPoint> changed = points;
  for (size_t i = 0; i < changed.size(); i += 10) changed[i].classification = 2;
  ASSERT_TRUE(write_cloud(modified, options, changed));
  // the other file: the same points in another order, so the header is the same byte for byte
  std::vector<GeneratedPoint> reordered(points.rbegin(), points.rend());
  ASSERT_TRUE(write_cloud(other, options, reordered));
  ASSERT_EQ(header_bytes(original), header_bytes(other));

  const ToolRun diff = run({"-i", original, "-i", modified, "-diff", "-ostx"}, folder);
  ASSERT_EQ(0, diff.exit_code) << diff.err;
  const std::vector<U8> recorded = file_bytes(stx_of(original));
  const PointFileFingerprint of_original = fingerprint_point_file(original.c_str());
  const PointFileFingerprint of_other = fingerprint_point_file(other.c_str());
  ASSERT_TRUE(of_original.known());
  ASSERT_TRUE(of_other.known());
  ASSERT_NE(of_original.fingerprint, of_other.fingerprint);
  EXPECT_EQ(of_original.fingerprint, u64_at(recorded, FINGERPRINT_OFFSET));
  EXPECT_EQ(stx_fingerprint::SAMPLED_RECORDS, u64_at(recorded, SAMPLED_RECORDS_OFFSET));

  // the layers of the original handed to the other file
  write_bytes(stx_of(other), recorded);
  const std::string mismatch = "ERROR: mismatch in sampled point records (STX " + hex(of_original.fingerprint) +
                               " LAS " + hex(of_other.fingerprint) + ")\n";
  const std::string applied_other = folder.file("applied_other" + extension);
  const ToolRun apply_other = run({"-i", other, "-istx", "-o", applied_other}, folder);
  EXPECT_EQ(1, apply_other.exit_code);
  EXPECT_EQ(tool_test::LAYER_PROTOTYPE_WARNING + mismatch + "ERROR: reading and checking STX header\n" +
                "         applying the layers of '" + other + "' failed. no output written\n",
            apply_other.err);
  EXPECT_FALSE(file_exists(applied_other));
  // nor can a layer be added on top of them
  const ToolRun add_other = run({"-i", other, "-istx", "-add", "-epsg", "32633"}, folder);
  EXPECT_EQ(1, add_other.exit_code);
  EXPECT_EQ(tool_test::LAYER_PROTOTYPE_WARNING + mismatch + "ERROR: reading and checking STX header\n", add_other.err);
  EXPECT_EQ(recorded, file_bytes(stx_of(other)));

  // the point file the layers were recorded on gets the modified points
  const std::string applied = folder.file("applied" + extension);
  const ToolRun apply = run({"-i", original, "-istx", "-o", applied}, folder);
  ASSERT_EQ(0, apply.exit_code) << apply.err;
  EXPECT_TRUE(file_bytes(modified) == file_bytes(applied));
  unlink(applied.c_str());

  // an STX file without the fingerprint (all older ones) applies as before
  std::vector<U8> old_form = recorded;
  std::fill(old_form.begin() + FINGERPRINT_OFFSET, old_form.begin() + SAMPLED_RECORDS_OFFSET + 8, 0);
  write_bytes(stx_of(original), old_form);
  const ToolRun apply_old = run({"-i", original, "-istx", "-o", applied}, folder);
  ASSERT_EQ(0, apply_old.exit_code) << apply_old.err;
  EXPECT_EQ(tool_test::LAYER_PROTOTYPE_WARNING, apply_old.err);
  EXPECT_TRUE(file_bytes(modified) == file_bytes(applied));
}

}  // namespace

TEST(StrataPointRecords, LayersOfOneLasFileAreRefusedOnAnotherWithTheSameHeader)
{
  layers_fit_only_their_own_points(".las");
}

TEST(StrataPointRecords, LayersOfOnePczFileAreRefusedOnAnotherWithTheSameHeader)
{
  layers_fit_only_their_own_points(".pcz");
}
