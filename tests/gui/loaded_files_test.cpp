// The loaded files: loading through the read opener, the scene, removing and the information texts.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "geo/GeoConverter.hpp"
#include "gui/loaded_files.hpp"
#include "gui/view_math.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "tests/gui/gui_test_files.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

// A test writes small files, registers their names with the opener, loads them and looks at what
// LoadedFiles and the opener hold afterwards. The member order matters: files takes the address of
// opener, so opener has to come first.
class LoadedFilesTest : public testing::Test
{
protected:
  ScratchDirectory directory{"loaded_files_"};
  LASreadOpener opener;
  LoadedFiles files{&opener};

  // Only registers the name with the opener. It does not create the file, so a test can name one
  // that is missing from disk.
  std::string add(const std::string& name)
  {
    const std::string path = directory.file(name);
    opener.add_file_name(path.c_str());
    return path;
  }
  // Replaces stderr_text on each call, so a test that loads twice sees just the second load's
  // messages.
  void load()
  {
    testing::internal::CaptureStderr();
    files.load_files();
    stderr_text = testing::internal::GetCapturedStderr();
  }
  std::string stderr_text;
};

// b.las is registered but never written. It has to vanish from the opener as well, so that both
// lists hold the same two names without a gap.
TEST_F(LoadedFilesTest, FilesThatCannotBeOpenedAreDropped)
{
  write_points_at(directory.file("a.las"), {{1000.5, 2000.25}, {1100, 2100}});
  write_points_at(directory.file("c.las"), {{900, 1900}, {1050, 2050}});
  const std::string a = add("a.las");
  add("b.las");
  const std::string c = add("c.las");
  load();
  ASSERT_EQ(files.count(), 2);
  ASSERT_EQ(opener.get_file_name_number(), 2u);
  EXPECT_EQ(files.name(0), a);
  EXPECT_EQ(files.name(1), c);
  EXPECT_EQ(files.list_entries(), (std::vector<std::string>{"a.las", "c.las"}));
  EXPECT_EQ(files.all_names(), a + " " + c);
  EXPECT_EQ(files.selected_file, 0);
  EXPECT_EQ(files.scene_min[0], 900.0);
  EXPECT_EQ(files.scene_max[1], 2100.0);
  // the centre is the scene's middle on the grid of 0.01 x 1000000
  EXPECT_EQ(files.scene_center_x, 0.0);
  // The x middle is (900 + 1100) / 2 = 1000, which snaps to 0 on a grid of 10000, so the relative
  // value equals the absolute one here.
  EXPECT_EQ(files.file(0).rel_min_x, 1000.5f);
  EXPECT_NE(stderr_text.find("b.las"), std::string::npos);
}

TEST_F(LoadedFilesTest, SceneCentreSnapsToTheQuantizerGrid)
{
  write_points_at(directory.file("far.las"), {{635000.0, 4834000.0}, {645000.0, 4836000.0}});
  add("far.las");
  load();
  EXPECT_EQ(files.scene_center_x, 640000.0);
  EXPECT_EQ(files.scene_center_y, 4840000.0);
  EXPECT_EQ(files.file(0).rel_min_x, -5000.0f);
  EXPECT_EQ(files.file(0).rel_max_y, -4000.0f);
}

// A file without points is kept in the list but must not shape the scene, which stays at 0..1.
TEST_F(LoadedFilesTest, FileWithoutPointsKeepsTheSceneBounds)
{
  write_points_at(directory.file("empty.las"), {});
  add("empty.las");
  load();
  ASSERT_EQ(files.count(), 1);
  EXPECT_EQ(files.scene_min[0], 0.0);
  EXPECT_EQ(files.scene_max[0], 1.0);
  write_points_at(directory.file("full.las"), {{10, 20}, {30, 40}});
  add("full.las");
  load();
  // The 0..1 range is replaced, not merged: a merge would have left the minimum at 0 instead of
  // 10.
  EXPECT_EQ(files.scene_min[0], 10.0);
  EXPECT_EQ(files.scene_max[1], 40.0);
  EXPECT_EQ(files.selected_file, 1);
}

// The file exists on disk, so the name alone gets it refused. The warning repeats the name with
// its raw line break and therefore covers two lines.
TEST_F(LoadedFilesTest, NamesWithALineBreakAreRefused)
{
  write_points_at(directory.file("line\nbreak.las"), {{1, 2}});
  add("line\nbreak.las");
  load();
  EXPECT_EQ(files.count(), 0);
  EXPECT_EQ(opener.get_file_name_number(), 0u);
  EXPECT_EQ(stderr_text,
            "WARNING: skipping a file name with a line break: '" + directory.file("line\nbreak.las") + "'\n");
}

TEST_F(LoadedFilesTest, RemovingFilesMovesTheSelection)
{
  for (const char* name : {"a.las", "b.las", "c.las"})
  {
    write_points_at(directory.file(name), {{1, 2}, {3, 4}});
    add(name);
  }
  load();
  files.selected_file = 2;
  // Without focus the selection moves to a neighbour: index 2 was the last, so it falls back to 1.
  files.remove_file(2);
  EXPECT_EQ(files.count(), 2);
  EXPECT_EQ(files.selected_file, 1);
  EXPECT_EQ(opener.get_file_name_number(), 2u);
  files.remove_file(7);
  EXPECT_EQ(files.count(), 2);
  // removing the focused file leaves the focus and the selection
  files.focus_mode = true;
  // File 1 is still selected here. In focus the selection is cleared to -1, although file 0 is
  // left to move to.
  files.remove_file(1);
  EXPECT_FALSE(files.focus_mode);
  EXPECT_EQ(files.selected_file, -1);
  files.selected_file = 0;
  files.remove_file(0);
  EXPECT_EQ(files.count(), 0);
  EXPECT_EQ(files.selected_file, -1);
  EXPECT_EQ(files.info_texts()[0], "selected file: ");
  EXPECT_EQ(files.info_texts()[21], "no projection");
  // with no file left the next file sets the scene afresh
  write_points_at(directory.file("d.las"), {{50, 60}, {70, 80}});
  add("d.las");
  load();
  // The earlier files covered x 1..3; a scene that still held them would start at 1.
  EXPECT_EQ(files.scene_min[0], 50.0);
  EXPECT_EQ(files.scene_max[0], 70.0);
}

TEST_F(LoadedFilesTest, RemovingTheFilesInTheClipBox)
{
  // Each place is the lower left corner of a 10 x 10 box, so the second file covers 100..110 in
  // both directions and meets the clip box at the single point (110, 110). That contact is enough
  // to remove it.
  const double places[3][2] = {{0, 0}, {100, 100}, {200, 200}};
  for (int i = 0; i < 3; i++)
  {
    const std::string name = "t" + std::to_string(i) + ".las";
    write_points_at(directory.file(name), {{places[i][0], places[i][1]}, {places[i][0] + 10, places[i][1] + 10}});
    add(name);
  }
  load();
  ClipBox clip;
  clip.active = true;
  clip.lower_left_x = clip.lower_left_y = 110.0;  // touches the second file's corner
  clip.upper_right_x = clip.upper_right_y = 150.0;
  files.remove_files_in_clip_box(clip);
  EXPECT_EQ(files.list_entries(), (std::vector<std::string>{"t0.las", "t2.las"}));
}

TEST_F(LoadedFilesTest, InformationTexts)
{
  write_points_at(directory.file("info.las"), {{1000, 2000}, {1100, 2150}}, [](LASheader& h) {
    h.file_source_ID = 42;
    h.file_creation_day = 100;
    h.file_creation_year = 2020;
    std::snprintf(h.system_identifier, 32, "%s", "scanner");
  });
  add("info.las");
  load();
  const std::vector<std::string> texts = files.info_texts();
  // Entries 4 and 19 are taken from the result itself, which leaves their text open but still
  // fixes the places of the others and the total of 24.
  const std::vector<std::string> expected = {"selected file: " + directory.file("info.las"),
                                             "LAS version: 1.2",
                                             "source ID:    42 created: 100/2020",
                                             "'scanner'",
                                             texts[4],
                                             "# of points: 2",
                                             "point type: 1 point size: 28",
                                             "x: 1000 1100",
                                             "y: 2000 2150",
                                             "z: 100 100",
                                             "compression: none",
                                             "# of VLRs: 0",
                                             "global_encoding: 0",
                                             "header size: 227 offset: 227",
                                             "# of 1st returns: 2",
                                             "# of 2nd returns: 0",
                                             "# of 3rd returns: 0",
                                             "# of 4th returns: 0",
                                             "# of 5th returns: 0",
                                             texts[19],
                                             "scale x y z: 0.01 0.01 0.01",
                                             "no projection",
                                             "",
                                             ""};
  EXPECT_EQ(texts, expected);
}

TEST_F(LoadedFilesTest, LargeCountsAndTheFullChunkSize)
{
  write_points_at(directory.file("x.las"), {{1, 1}});
  add("x.las");
  load();
  // a LAS 1.4 header with counts beyond 32 bits and a compressor with a large chunk size
  LASfile& loaded = files.file(0);
  // The loaded header is changed in memory, since info_texts builds its texts from it when called;
  // a file with six billion points need not exist.
  loaded.header.version_minor = 4;
  loaded.header.number_of_point_records = 0;
  loaded.header.extended_number_of_point_records = 6000000000ull;
  loaded.header.extended_number_of_points_by_return[0] = 5000000000ull;
  loaded.compressor_version_major = 3;
  loaded.compressor_version_minor = 1;
  loaded.chunk_size = 2000000;
  const std::vector<std::string> texts = files.info_texts();
  EXPECT_EQ(texts[5], "# of points: 6000000000");
  EXPECT_EQ(texts[10], "compression: Corvex 3.1r0 2000000");
  // The count by return is capped at 4294967295, the largest 32-bit value, though 5000000000 was
  // set; the total above is shown in full.
  EXPECT_EQ(texts[14], "# of 1st returns: 4294967295");
}

TEST_F(LoadedFilesTest, EveryFileGetsItsOwnProjectionDescription)
{
  // Turns a UTM zone into the geo keys a file would carry. Feet are set after the projection and
  // before the keys are taken, so that the unit ends up among them.
  auto keys_of = [](bool feet, int zone) {
    GeoConverter converter;
    EXPECT_TRUE(converter.set_utm_projection(zone, true, nullptr));
    if (feet) converter.set_coordinates_in_feet();
    std::vector<LASvlr_key_entry> keys;
    std::vector<F64> doubles;
    EXPECT_TRUE(converter.get_geo_keys_from_projection(keys, doubles));
    return keys;
  };
  const std::vector<LASvlr_key_entry> feet_keys = keys_of(true, 32);
  const std::vector<LASvlr_key_entry> meter_keys = keys_of(false, 33);
  write_points_at(directory.file("feet.las"), {{1, 1}},
                  [&](LASheader& h) { h.set_geo_keys(static_cast<I32>(feet_keys.size()), feet_keys.data()); });
  write_points_at(directory.file("meter.las"), {{1, 1}},
                  [&](LASheader& h) { h.set_geo_keys(static_cast<I32>(meter_keys.size()), meter_keys.data()); });
  write_points_at(directory.file("none.las"), {{1, 1}});
  add("feet.las");
  add("meter.las");
  add("none.las");
  load();
  ASSERT_EQ(files.count(), 3);
  EXPECT_EQ(files.file(0).horizontal_units, 2);
  EXPECT_EQ(files.file(1).horizontal_units, 1);
  EXPECT_NE(files.file(1).projection_text, files.file(0).projection_text);
  // The file without keys comes last: a unit or text carried over from the file before it would
  // show here.
  EXPECT_EQ(files.file(2).horizontal_units, -1);
  EXPECT_EQ(files.file(2).projection_text, "no projection");
  files.selected_file = 0;
  EXPECT_EQ(files.info_texts()[22], "horizontal feet");
}

TEST_F(LoadedFilesTest, ProjectedKeysAreLookedUpBesideTheProgram)
{
  // a program folder of its own with serf/geo/pcs.csv holding a made-up code
  const std::string program_folder = directory.file("bin");
  std::filesystem::create_directories(program_folder + "/serf/geo");
  // The stream is a temporary, closed at the end of the statement, so the table is on disk before
  // the load reads it.
  std::ofstream(program_folder + "/serf/geo/pcs.csv")
      << "COORD_REF_SYS_CODE,COORD_REF_SYS_NAME,UOM_CODE,SOURCE_GEOGCRS_CODE,COORD_OP_CODE,COORD_OP_METHOD_CODE\n"
         "60001,Made-up Grid,9001,4326,1,9807,1,0,4400,8801,0,9102,8802,-62,9102,8805,0.9995,9201,8806,400000,9001,"
         "8807,0,9001\n";
  const LASvlr_key_entry keys[2] = {{1024, 0, 1, 1}, {3072, 0, 1, 60001}};
  write_points_at(directory.file("projected.las"), {{1, 1}}, [&](LASheader& h) { h.set_geo_keys(2, keys); });

  // The second argument is the path of the program itself, of which just the folder matters: no
  // file of that name is created here. The helper load() works on the fixture's own files object,
  // so stderr is captured by hand.
  LoadedFiles beside_program(&opener, program_folder + "/program");
  add("projected.las");
  testing::internal::CaptureStderr();
  beside_program.load_files();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(beside_program.count(), 1);
  EXPECT_EQ(beside_program.file(0).projection_text, "Made-up Grid");
  EXPECT_EQ(beside_program.file(0).horizontal_units, 1);
}

}  // namespace
