// Every layer class written through the layer writer and read back through the layered reader:
// direct and buffered, with and without ignored classes, over LAS and pcz files of LAS 1.2 and 1.4.

#include <gtest/gtest.h>

#include "layers/strata.hpp"
#include "tests/layers/layers_test_support.hpp"
#include "tests/support/scratch_directory.hpp"

using namespace layers_test;

namespace {

// Enough points to run through the 256 byte values of the upper byte colours with some to spare,
// and to carry the full colours past 65535.
const U32 POINTS = 300;

// Sets the old and the extended class together, so that the two never disagree whichever one a
// point type stores.
void set_class(StratumPoint& p, U8 c)
{
  p.classification = c;
  p.extended_classification = c;
}

// Flags 0 to 2 live in a field of their own and in a bit of the extended flags, and both are
// changed. Flag 3, the overlap, has only the extended bit. Clearing masks with 0x0F, so with all
// four bits set, clearing flag 0 (bit 4) leaves 0x0B. `which` indexes `bits` and must stay within
// 0 to 3.
void set_flag(StratumPoint& p, int which, bool on)
{
  const U8 bits[4] = {4, 1, 2, 8};
  if (which == 0) p.withheld_flag = on;
  if (which == 1) p.synthetic_flag = on;
  if (which == 2) p.keypoint_flag = on;
  if (on)
    p.extended_classification_flags |= bits[which];
  else
    p.extended_classification_flags &= static_cast<U8>(~bits[which] & 0x0F);
}

// Asks the class of the input point, not of the point being changed, so the answer stays the same
// after set_class has run on `p`.
bool ignored_ground(const StratumPoint& p) { return p.input_point->classification == 2; }

// Callers keep the result in a local, since the writer gets only a pointer into it.
std::vector<F64> values(std::initializer_list<F64> list) { return std::vector<F64>(list); }

// The setup registers layers with the writer and the change edits each point to match. The two go
// together: an edit to a field that no layer holds could not come back from the file.
struct Case
{
  // Not copied, so it has to point to a literal or to static storage.
  const char* name;
  Setup setup;
  Change change;
  bool extended_only = false;  // needs LAS 1.4 points
};

std::vector<Case> cases()
{
  std::vector<Case> list;
  list.push_back({"classification",
                  [](LASwriterSTX& w) {
                    // The classes listed are those the change writes: points 0, 1 and 2 get 1, 2
                    // and 6, and point 3 keeps its own.
                    const std::vector<F64> v = values({3, 1, 2, 6, 1});
                    return w.replace_field("classification", 0x30, "reclassified", 5, v.data());
                  },
                  [](StratumPoint& p, I64 i) {
                    // every fourth point keeps its class: through the keep symbol unless its class is
                    // in the list, which then sets the extended class too
                    if (i % 4 != 3)
                      set_class(p, static_cast<U8>(i % 3 == 0 ? 1 : (i % 3 == 1 ? 2 : 6)));
                    else if (p.classification == 1 || p.classification == 2 || p.classification == 6)
                      set_class(p, p.classification);
                  }});
  list.push_back({"classification ignoring ground",
                  [](LASwriterSTX& w) {
                    const std::vector<F64> v = values({2, 5, 6, 0, 1, 2});
                    return w.replace_field("classification", 0, "ground stays", 6, v.data());
                  },
                  [](StratumPoint& p, I64 i) {
                    if (!ignored_ground(p)) set_class(p, static_cast<U8>(i % 2 ? 5 : 6));
                  }});
  // 7 and 32 share no factor, so any 32 points in a row take each class once: 0, 7, 14, 21, 28, 3
  // and so on.
  list.push_back({"classification of all 32",
                  [](LASwriterSTX& w) { return w.replace_field("classification", 0, nullptr); },
                  [](StratumPoint& p, I64 i) { set_class(p, static_cast<U8>((i * 7) % 32)); }});
  for (int flag = 0; flag < 3; flag++)
  {
    // Static because the lambdas below use it after this loop body has ended, and can do so
    // without capturing it.
    static const char* const names[3] = {"withheld_flag", "synthetic_flag", "keypoint_flag"};
    list.push_back({names[flag],
                    [flag](LASwriterSTX& w) {
                      const std::vector<F64> v = values({1, 2});
                      return w.replace_field(names[flag], 0, names[flag], 2, v.data());
                    },
                    [flag](StratumPoint& p, I64 i) {
                      if (!ignored_ground(p)) set_flag(p, flag, (i % 5) < 2);
                    }});
  }
  // Limited to LAS 1.4 points because set_flag has no older field to put the overlap in.
  list.push_back({"overlap_flag", [](LASwriterSTX& w) { return w.replace_field("overlap_flag", 0, nullptr); },
                  [](StratumPoint& p, I64 i) { set_flag(p, 3, i % 3 == 0); }, true});
  list.push_back({"user_data",
                  [](LASwriterSTX& w) {
                    // The change stays within these bounds and reaches both: 10 + (i * 13) % 31
                    // gives 10, 23, 36, 18 and so on, from 10 to 40.
                    const std::vector<F64> v = values({10, 40});
                    return w.replace_field("user_data", 0, "user data", 2, v.data());
                  },
                  [](StratumPoint& p, I64 i) { p.user_data = static_cast<U8>(10 + (i * 13) % 31); }});
  list.push_back({"Z", [](LASwriterSTX& w) { return w.replace_field("Z", 0, "new heights"); },
                  [](StratumPoint& p, I64 i) { p.Z = p.Z / 2 + static_cast<I32>(i % 17) * 1000 - 5000; }});
  list.push_back({"extended attributes",
                  [](LASwriterSTX& w) { return w.replace_field("extended LAS 1.4 attributes", 0, nullptr); },
                  [](StratumPoint& p, I64 i) {
                    // Runs from -3000 to 8063 over the 300 points, so both signs occur and nothing
                    // overflows 16 bits.
                    p.extended_scan_angle = static_cast<I16>(i * 37 - 3000);
                    p.extended_return_number = static_cast<U8>(1 + i % 12);
                    p.extended_number_of_returns = 12;
                    // 40 to 89 lies beyond the 31 that the older five-bit class can hold, so only
                    // the extended class is set.
                    p.extended_classification = static_cast<U8>(40 + i % 50);
                    p.extended_scanner_channel = static_cast<U8>(i % 4);
                  },
                  true});
  for (const char* field : {"XY", "Z", "XYZ"})
  {
    // A copy for the lambdas to capture by value, as they run long after the loop.
    const std::string f = field;
    list.push_back({field, [f](LASwriterSTX& w) { return w.difference_field(f.c_str(), 0, "moved"); },
                    [f](StratumPoint& p, I64 i) {
                      // "XY" moves X and Y, "Z" moves Z alone and "XYZ" passes both tests. Point
                      // 13 of "XYZ" moves by -3, -3 and 3.
                      if (f != "Z")
                      {
                        p.X += static_cast<I32>(i % 11) - 5;
                        p.Y -= 3;
                      }
                      if (f != "XY") p.Z += static_cast<I32>((i * 31) % 400);
                    }});
  }
  list.push_back({"keypoint ignoring ground, then XYZ",
                  [](LASwriterSTX& w) {
                    // The change leaves the keypoint flag alone, so the first layer has to give
                    // back the input's flags, while the second moves ground points as well.
                    const std::vector<F64> v = values({1, 2});
                    return w.replace_field("keypoint_flag", 0, "first", 2, v.data()) &&
                           w.difference_field("XYZ", 0, "second");
                  },
                  [](StratumPoint& p, I64 i) {
                    p.X += static_cast<I32>(i % 3);
                    p.Z -= 100;
                  }});
  list.push_back({"RGB", [](LASwriterSTX& w) { return w.add_attribute("RGB", 0, "colours"); },
                  [](StratumPoint& p, I64 i) {
                    // Wraps at 16 bits: point 68 gives 66436 - 65536 = 900. Every fourth point is
                    // grey, with three equal channels.
                    p.rgb[0] = static_cast<U16>(i * 977);
                    p.rgb[1] = (i % 4 == 0) ? p.rgb[0] : static_cast<U16>(i * 313 + 7);
                    p.rgb[2] = (i % 4 == 0) ? p.rgb[0] : static_cast<U16>(65535 - i * 101);
                  }});
  list.push_back({"RGB upper bytes",
                  [](LASwriterSTX& w) {
                    const std::vector<F64> v = values({1, 0});
                    return w.add_attribute("RGB", 0, "colours", 2, v.data());
                  },
                  [](StratumPoint& p, I64 i) {
                    // Low bytes are zero because this layer is to hold upper bytes only. Point 3
                    // gets 0x0300, 0x0900 and, being odd, 0x0300 again.
                    p.rgb[0] = static_cast<U16>((i % 256) << 8);
                    p.rgb[1] = static_cast<U16>(((i * 3) % 256) << 8);
                    p.rgb[2] = (i % 2) ? p.rgb[0] : static_cast<U16>(((i * 5) % 256) << 8);
                  }});
  list.push_back({"delete", [](LASwriterSTX& w) { return w.delete_points(0, "thinned"); },
                  [](StratumPoint& p, I64 i) { p.deleted_flag = (i % 3 == 1); }});
  list.push_back({"delete ignoring ground",
                  [](LASwriterSTX& w) {
                    const std::vector<F64> v = values({1, 2});
                    return w.delete_points(0, "thinned", 2, v.data());
                  },
                  [](StratumPoint& p, I64 i) { p.deleted_flag = !ignored_ground(p) && (i % 2 == 0); }});
  list.push_back({"several layers",
                  [](LASwriterSTX& w) {
                    const std::vector<F64> range = values({0, 200});
                    // Four layers on one point: point 7 gets user data 7, rises by 50, and is both
                    // deleted and withheld, so deleted points carry other edits too.
                    return w.replace_field("user_data", 0, "first", 2, range.data()) &&
                           w.difference_field("Z", 0, "second") && w.delete_points(0, "third") &&
                           w.replace_field("withheld_flag", 0, "fourth");
                  },
                  [](StratumPoint& p, I64 i) {
                    p.user_data = static_cast<U8>(i % 200);
                    p.Z += 50;
                    p.deleted_flag = (i % 7 == 0);
                    set_flag(p, 0, i % 2 == 1);
                  }});
  return list;
}

struct FileKind
{
  U8 point_type;
  const char* extension;
};

// Types 1 and 3 are older point types, of which 3 already has colours; type 6 is a LAS 1.4 type
// and runs the extended cases.
const FileKind FILE_KINDS[] = {{1, "las"}, {1, "pcz"}, {3, "las"}, {6, "las"}, {6, "pcz"}};

// Compares in the file's integer coordinates, turning the header's bounds back into integers, so
// that rounding of the doubles does not matter. The extremes start from the first point, hence the
// return for an empty list.
void expect_bounds_match(const LASheader& header, const std::vector<PointFields>& points, const std::string& what)
{
  if (points.empty()) return;
  I32 max_X = points[0].X, min_X = points[0].X, max_Z = points[0].Z, min_Z = points[0].Z;
  for (const PointFields& p : points)
  {
    max_X = std::max(max_X, p.X);
    min_X = std::min(min_X, p.X);
    max_Z = std::max(max_Z, p.Z);
    min_Z = std::min(min_Z, p.Z);
  }
  EXPECT_EQ(header.get_X(header.max_x), max_X) << what;
  EXPECT_EQ(header.get_X(header.min_x), min_X) << what;
  EXPECT_EQ(header.get_Z(header.max_z), max_Z) << what;
  EXPECT_EQ(header.get_Z(header.min_z), min_Z) << what;
}

}  // namespace

// Each kind's point file is made once, and all its cases write their layers beside it, first
// direct and then buffered. What the writer reports as expected is compared with what the reader
// returns, point by point, and then with the header.
TEST(LayerRoundTrip, EveryClassDirectAndBuffered)
{
  ScratchDirectory folder("layer_roundtrip_");
  for (const FileKind& kind : FILE_KINDS)
  {
    const std::string name =
        folder.file(std::string("cloud_") + std::to_string(kind.point_type) + "." + kind.extension);
    ASSERT_TRUE(make_point_file(name, kind.point_type, POINTS));
    for (const Case& c : cases())
    {
      if (c.extended_only && kind.point_type < 6) continue;
      for (bool buffer_all : {false, true})
      {
        const std::string what = std::string(c.name) + " on " + name + (buffer_all ? " buffered" : " direct");
        const Written written = write_layers(name, c.setup, c.change, false, buffer_all);
        ASSERT_TRUE(written.ok) << what;
        const Layered read = read_layered(name);
        ASSERT_TRUE(read.loaded) << what;
        EXPECT_FALSE(read.error) << what;
        // Stops here on a mismatch, as the loop below indexes both lists by the same number.
        ASSERT_EQ(read.points.size(), written.expected.size()) << what;
        for (size_t i = 0; i < read.points.size(); i++)
          ASSERT_EQ(read.points[i], written.expected[i]) << what << " point " << i;
        // Held against the points returned rather than POINTS, since some cases delete points.
        EXPECT_EQ(read.header->get_point_count(), read.points.size()) << what;
        expect_bounds_match(*read.header, read.points, what);
      }
    }
  }
}
