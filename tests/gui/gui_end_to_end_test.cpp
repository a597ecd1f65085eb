// The front-end's window end to end: specktrim -gui runs on a virtual X server (Xvfb) and is driven
// like a user would, with xdotool clicks and keys on the controls whose rectangles the window's
// test hook reports, and with screenshots. Every wait has a time limit; the X server, the window
// and every child are ended and reaped, and the scratch directory is removed.

#include "tests/gui/gui_window_fixture.hpp"

namespace {

TEST_F(Window, LoadsDrawsPicksAndCopies)
{
  write_cloud("a.las", 1000.0, 5000.0);
  write_cloud("b.las", 1300.0, 5000.0);
  start_gui({"a.las", "b.las"});
  std::string state = wait_for(
      [](const std::string& s) { return drawn(s) && s.find("\"files\": [\"a.las\",\"b.las\"]") != std::string::npos; });
  EXPECT_EQ(numbers_after(state, "selected"), std::vector<double>{0});
  EXPECT_NE(state.find("\"info\": [\"selected file: a.las\",\"LAS version: 1.2\""), std::string::npos) << state;
  EXPECT_NE(state.find("\"# of points: 3000\""), std::string::npos);

  // the selected box is filled, the other one outlined only
  const std::vector<double> a = box(state, 0), b = box(state, 1);
  ASSERT_EQ(a.size(), 4u);
  ASSERT_EQ(b.size(), 4u);
  const std::string shot = screenshot();
  ASSERT_FALSE(shot.empty());
  EXPECT_EQ(pixel(shot, static_cast<int>((a[0] + a[2]) / 2), static_cast<int>((a[1] + a[3]) / 2)),
            (std::vector<int>{0, 204, 204}));
  EXPECT_EQ(pixel(shot, static_cast<int>((b[0] + b[2]) / 2), static_cast<int>((b[1] + b[3]) / 2)),
            (std::vector<int>{230, 230, 230}));
  bool outline = false;
  for (int dx = -2; dx <= 2; dx++)
    outline |=
        pixel(shot, static_cast<int>(b[0]) + dx, static_cast<int>((b[1] + b[3]) / 2)) == std::vector<int>{0, 51, 51};
  EXPECT_TRUE(outline);

  // a click on b selects it, a second one focuses on it
  click((b[0] + b[2]) / 2, (b[1] + b[3]) / 2);
  state = wait_for([](const std::string& s) { return s.find("\"selected\": 1") != std::string::npos; });
  EXPECT_NE(state.find("\"focus\": false"), std::string::npos);
  click((b[0] + b[2]) / 2, (b[1] + b[3]) / 2);
  state = wait_for([](const std::string& s) { return s.find("\"focus\": true") != std::string::npos; });
  EXPECT_NE(state.find("\"focus\": true"), std::string::npos);

  // "C" over the scene puts all names on the clipboard
  EXPECT_EQ(xdotool({"type", "C"}), 0);
  std::string clipboard;
  const auto until = std::chrono::steady_clock::now() + TIME_LIMIT;
  while (clipboard != "a.las b.las" && std::chrono::steady_clock::now() < until)
  {
    Child xclip({"xclip", "-selection", "clipboard", "-o"}, {"DISPLAY=" + display}, "", directory.file("clip.txt"),
                "/dev/null");
    xclip.wait_for_end();
    clipboard = read_text(directory.file("clip.txt"));
    if (clipboard != "a.las b.las") std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(clipboard, "a.las b.las");
}

TEST_F(Window, RunStartsTheRealToolOverAllFiles)
{
  std::vector<std::vector<GeneratedPoint>> clouds;
  const char* names[3] = {"n1.las", "n2.las", "n3.las"};
  for (int i = 0; i < 3; i++) clouds.push_back(write_cloud(names[i], 1000.0 + 200.0 * i, 5000.0));
  start_gui({"n1.las", "n2.las", "n3.las"});
  std::string state = wait_for([](const std::string& s) { return drawn(s) && s.find("n3.las") != std::string::npos; });
  // panel values by clicks given in one go, none of them lost: "verbose", "classify as ..." with its
  // code 7; RUN
  click_controls(state, {"verbose", "tool_9_2", "tool_1"});
  state = wait_for([](const std::string& s) { return s.find("\"start_open\": true") != std::string::npos; });
  const std::string command =
      "specktrim -v -lof file_list." + std::to_string(gui->id()) + ".txt -step_xy 4 -step_z 1 -classify_as 7 -opcz";
  EXPECT_NE(state.find("\"start_command\": \"" + command + "\""), std::string::npos) << state;
  click_control(state, "start_1");
  state = wait_for_run_end();
  EXPECT_NE(state.find("\"start_open\": false"), std::string::npos);
  EXPECT_NE(state.find("\"run_outcome\": \"'specktrim' is done\""), std::string::npos) << state;
  for (int i = 0; i < 3; i++)
  {
    const std::string output = directory.file(std::string(names[i]).substr(0, 2) + "_1.pcz");
    const LasContent content = read_las(output);
    ASSERT_TRUE(content.header) << output << "\n" << read_text(directory.file("gui.err"));
    ASSERT_EQ(content.points.size(), clouds[i].size());
    size_t planted = 0;
    for (size_t p = 0; p < clouds[i].size(); p++)
    {
      if (!clouds[i][p].planted_noise) continue;
      planted++;
      EXPECT_EQ(content.points[p].classification, 7) << output << " point " << p;
    }
    EXPECT_EQ(planted, 4u);
  }
  // the list file is gone and the window has no child left
  EXPECT_EQ(access(directory.file("file_list." + std::to_string(gui->id()) + ".txt").c_str(), F_OK), -1);
  EXPECT_EQ(children_of(gui->id()), 0);
  EXPECT_TRUE(hook("quit"));
  EXPECT_EQ(gui->wait_for_end(), 0);
}

TEST_F(Window, KeysAndQuitting)
{
  write_cloud("a.las", 1000.0, 5000.0);
  write_cloud("b.las", 1300.0, 5000.0);
  start_gui({"a.las", "b.las"});
  std::string state = wait_for([](const std::string& s) { return drawn(s) && s.find("b.las") != std::string::npos; });
  // "q" typed into a text field stays there
  const std::vector<double> step = numbers_after(state, "step_xy");
  ASSERT_EQ(step.size(), 4u);
  click((step[0] + step[2]) / 2, (step[1] + step[3]) / 2);
  // keys typed before a frame has seen the click would still go to the window
  wait_for([](const std::string& s) { return s.find("\"keyboard_to_text\": true") != std::string::npos; });
  EXPECT_EQ(xdotool({"type", "q"}), 0);
  state = dump();
  EXPECT_FALSE(state.empty()) << "the window ended on a 'q' for a text field";
  // DEL over the file list removes the selected file
  click_control(state, "61");
  state = wait_for([](const std::string& s) { return s.find("\"keyboard_to_text\": false") != std::string::npos; });
  EXPECT_NE(state.find("\"keyboard_to_text\": false"), std::string::npos);
  EXPECT_EQ(xdotool({"key", "Delete"}), 0);
  state = wait_for([](const std::string& s) { return s.find("\"files\": [\"b.las\"]") != std::string::npos; });
  EXPECT_NE(state.find("\"files\": [\"b.las\"]"), std::string::npos);
  // "q" over the scene ends the window with exit code 0
  const std::vector<double> scene = numbers_after(state, "scene");
  ASSERT_EQ(scene.size(), 4u);
  click(scene[0] + 5, scene[1] + 5);
  EXPECT_EQ(xdotool({"type", "q"}), 0);
  EXPECT_EQ(gui->wait_for_end(), 0);
}

TEST_F(Window, EchocheckHistogramRunsThroughStart)
{
  write_cloud("a.las", 1000.0, 5000.0);
  // echocheck names its inputs with -i
  start_gui({"-i", "a.las"}, "tools/echocheck/echocheck");
  std::string state = wait_for([](const std::string& s) { return drawn(s) && s.find("a.las") != std::string::npos; });
  click_control(state, "tool_11_1");
  click_control(state, "tool_1");
  state = wait_for([](const std::string& s) { return s.find("\"start_open\": true") != std::string::npos; });
  EXPECT_NE(state.find(R"("start_command": "echocheck -i \"a.las\" -histo return_distance 0.1")"), std::string::npos)
      << state;
  click_control(state, "start_1");
  state = wait_for_run_end();
  const std::string err = read_text(directory.file("gui.err"));
  EXPECT_NE(err.find("return distances [meter]"), std::string::npos) << err;
  EXPECT_TRUE(hook("quit"));
  EXPECT_EQ(gui->wait_for_end(), 0);
}

// Every list of the projection window opens and takes a choice, the blank entries included, for
// every projection type; the window stays up through all of them, and the command carries the last
// choices.
TEST_F(Window, EveryListOfTheProjectionWindowTakesAChoice)
{
  write_cloud("a.las", 1000.0, 5000.0);
  start_gui({"a.las"});
  std::string state = wait_for([](const std::string& s) { return drawn(s) && s.find("a.las") != std::string::npos; });
  click_control(state, "projection");
  state = wait_for([](const std::string& s) { return numbers_after(s, "40").size() == 4; });
  ASSERT_EQ(numbers_after(state, "40").size(), 4u) << "the projection window did not open";

  // opens the list, clicks its entry and waits until the list has closed and shows the entry; false
  // when the window ended, never showed the entry or did not take it. Each step waits for the state
  // the click before it brings about (the window records an entry only once its list has its place),
  // however long a busy machine makes the window take for it.
  const auto choose = [&](const std::string& list, int entry) {
    SCOPED_TRACE(list + ":" + std::to_string(entry));
    const std::string key = list + ":" + std::to_string(entry);
    const std::string first = list + ":0";
    const std::string chosen = "chosen " + list;
    std::string now = dump();
    if (numbers_after(now, list).size() != 4) return false;
    click_control(now, list);
    now = wait_for([&](const std::string& s) { return numbers_after(s, key).size() == 4; });
    if (numbers_after(now, key).size() != 4) return false;
    click_control(now, key);
    now = wait_for([&](const std::string& s) {
      return numbers_after(s, first).empty() && numbers_after(s, chosen) == std::vector<double>{double(entry)};
    });
    return !window_ended() && numbers_after(now, first).empty() &&
           numbers_after(now, chosen) == std::vector<double>{double(entry)};
  };
  // the type's entry, then the lists it enables with the entry chosen in each: the blank entry where
  // a list has one; "vertical datum: " chooses navd88 (2), which enables "geoid: "; then the
  // projection options of the choices (none to compare for the user's EPSG list, which may be empty)
  struct Case
  {
    int type_entry;
    std::vector<std::pair<std::string, int>> lists;
    const char* options;
  };
  const Case cases[] = {
      {1,
       {{"zone", 0}, {"datum", 0}, {"elevation_units", 1}, {"41", 0}, {"41", 2}, {"geoid", 0}, {"geoid", 1}},
       " -utm 1north -elevation_feet -vertical_navd88_geoid12b"},
      {2, {{"zone", 1}, {"units", 0}, {"elevation_units", 0}, {"41", 0}}, " -sp83 AR_N"},
      {3,
       {{"zone", 0}, {"units", 2}, {"elevation_units", 2}, {"41", 1}},
       " -sp27 AK_10 -survey_feet -elevation_survey_feet -vertical_wgs84"},
      {4, {{"datum", 0}, {"elevation_units", 0}, {"41", 0}}, " -longlat"},
      {5, {{"units", 1}, {"datum", 0}, {"elevation_units", 1}, {"41", 0}}, " -lcc 0 0 feet 0 0 0 0 -elevation_feet"},
      {6,
       {{"units", 0}, {"datum", 9}, {"elevation_units", 2}, {"41", 0}},
       " -nad27 -tm 0 0 meter 0 0 0 -elevation_survey_feet"},
      {7, {{"41", 0}}, nullptr},
      {8, {{"datum", 0}}, " -ecef"},
      {0, {}, ""},
      // the last choices: state plane NAD83 with elevations in feet
      {2, {{"elevation_units", 1}}, " -sp83 AK_10 -elevation_feet"},
  };
  for (const Case& c : cases)
  {
    ASSERT_TRUE(choose("40", c.type_entry)) << "type entry " << c.type_entry << "\n"
                                            << read_text(directory.file("gui.err"));
    for (const auto& list : c.lists)
    {
      ASSERT_TRUE(choose(list.first, list.second)) << "type entry " << c.type_entry << ", list " << list.first << "\n"
                                                   << read_text(directory.file("gui.err"));
    }
    if (c.options == nullptr) continue;
    state = dump();
    EXPECT_NE(state.find(std::string("\"projection_options\": \"") + c.options + "\""), std::string::npos)
        << "type entry " << c.type_entry << "\n"
        << state;
  }

  // RUN: the command carries the zone and the elevation units
  state = dump();
  click_control(state, "tool_1");
  state = wait_for([](const std::string& s) { return s.find("\"start_open\": true") != std::string::npos; });
  EXPECT_NE(state.find(" -sp83 AK_10 -elevation_feet\""), std::string::npos) << state;
  click_control(state, "start_3");
  wait_for([](const std::string& s) { return s.find("\"start_open\": false") != std::string::npos; });
  EXPECT_TRUE(hook("quit"));
  EXPECT_EQ(gui->wait_for_end(), 0);
}

// A symbolic link to nothing in the start directory is named once in a run: by the main panel's
// browser, and not again by each BROWSE window that lists the directory.
TEST_F(Window, ALinkToNothingIsNamedOncePerRun)
{
  write_cloud("a.las", 1000.0, 5000.0);
  ASSERT_EQ(symlink(directory.file("gone.las").c_str(), directory.file("m.las").c_str()), 0);
  start_gui({"a.las"});
  std::string state = wait_for([](const std::string& s) { return drawn(s) && s.find("a.las") != std::string::npos; });
  click_control(state, "overlays");
  state = wait_for([](const std::string& s) { return numbers_after(s, "997").size() == 4; });
  ASSERT_EQ(numbers_after(state, "997").size(), 4u) << "the overlays rollout did not open";
  // the first shape file's "..." opens a BROWSE window, its CLOSE closes it
  for (int opened = 0; opened < 2; opened++)
  {
    click_control(state, "997");
    state = wait_for([](const std::string& s) {
      return s.find("\"browse_open\": true") != std::string::npos && numbers_after(s, "browse_close").size() == 4;
    });
    ASSERT_NE(state.find("\"browse_open\": true"), std::string::npos) << "BROWSE " << opened;
    click_control(state, "browse_close");
    state = wait_for([](const std::string& s) { return s.find("\"browse_open\": false") != std::string::npos; });
    ASSERT_NE(state.find("\"browse_open\": false"), std::string::npos) << "CLOSE " << opened;
  }
  EXPECT_TRUE(hook("quit"));
  EXPECT_EQ(gui->wait_for_end(), 0);
  const std::string err = read_text(directory.file("gui.err"));
  const std::string warning = "WARNING: '" + directory.file("m.las") + "' is a symbolic link to nothing\n";
  size_t named = 0;
  for (size_t at = err.find(warning); at != std::string::npos; at = err.find(warning, at + 1)) named++;
  EXPECT_EQ(named, 1u) << err;
}

// the four numbers after " -inside " in a command, none without
std::vector<double> inside_corners(const std::string& state)
{
  const std::string command = state.substr(state.find("\"start_command\": "));
  const size_t at = command.find(" -inside ");
  double c[4];
  if (at == std::string::npos || sscanf(command.c_str() + at, " -inside %lf %lf %lf %lf", c, c + 1, c + 2, c + 3) != 4)
    return {};
  return {c[0], c[1], c[2], c[3]};
}

TEST_F(Window, ClipBoxPickDisableEnableAndDelete)
{
  write_cloud("a.las", 1000.0, 5000.0);
  write_cloud("b.las", 1300.0, 5000.0);
  start_gui({"a.las", "b.las"});
  std::string state = wait_for([](const std::string& s) { return drawn(s) && s.find("b.las") != std::string::npos; });
  EXPECT_NE(state.find("\"clip_toggle\": \"\""), std::string::npos) << "disabled before the first pick";

  // pick, then drag a box around a's outline only
  click_control(state, "21");
  state = wait_for([](const std::string& s) { return s.find("\"clip_active\": true") != std::string::npos; });
  EXPECT_NE(state.find("\"clip_toggle\": \"disable\""), std::string::npos) << state;
  const std::vector<double> a = box(state, 0);
  ASSERT_EQ(a.size(), 4u);
  // Each step of the drag waits for the window to have taken the one before: the pointer seen by a
  // frame over the scene before the press (a press where the last frame saw the pointer over a
  // column goes to the column), the button down, the pointer at the far corner, the box picked.
  const std::vector<double> from = {a[2] + 5, a[3] + 5}, to = {a[0] - 5, a[1] - 5};
  const auto at = [](const std::vector<double>& p) {
    return std::to_string(static_cast<int>(p[0])) + "," + std::to_string(static_cast<int>(p[1]));
  };
  EXPECT_EQ(
      xdotool({"mousemove", std::to_string(static_cast<int>(from[0])), std::to_string(static_cast<int>(from[1]))}), 0);
  state = wait_for([&](const std::string& s) {
    return s.find("\"pointer\": [" + at(from) + "]") != std::string::npos &&
           s.find("\"pointer_on_columns\": false") != std::string::npos;
  });
  ASSERT_NE(state.find("\"pointer\": [" + at(from) + "]"), std::string::npos) << state;
  EXPECT_EQ(xdotool({"mousedown", "1"}), 0);
  state = wait_for([](const std::string& s) { return s.find("\"left_down\": true") != std::string::npos; });
  ASSERT_NE(state.find("\"left_down\": true"), std::string::npos) << state;
  EXPECT_EQ(xdotool({"mousemove", std::to_string(static_cast<int>(to[0])), std::to_string(static_cast<int>(to[1]))}),
            0);
  state = wait_for([&](const std::string& s) { return s.find("\"pointer\": [" + at(to) + "]") != std::string::npos; });
  ASSERT_NE(state.find("\"pointer\": [" + at(to) + "]"), std::string::npos) << state;
  EXPECT_EQ(xdotool({"mouseup", "1"}), 0);
  state = wait_for([](const std::string& s) { return s.find("\"clip_picking\": false") != std::string::npos; });
  ASSERT_NE(state.find("\"clip_picking\": false"), std::string::npos) << state;

  // RUN shows the box, corners ordered, around a and clear of b
  const auto run_and_cancel = [&]() {
    std::string s = dump();
    click_control(s, "tool_1");
    s = wait_for([](const std::string& t) { return t.find("\"start_open\": true") != std::string::npos; });
    click_control(s, "start_3");
    wait_for([](const std::string& t) { return t.find("\"start_open\": false") != std::string::npos; });
    return s;
  };
  state = run_and_cancel();
  const std::vector<double> corners = inside_corners(state);
  ASSERT_EQ(corners.size(), 4u) << state;
  EXPECT_LT(corners[0], 1000.0);
  EXPECT_LT(corners[1], 5000.0);
  EXPECT_GT(corners[2], 1100.0);
  EXPECT_LT(corners[2], 1300.0);
  EXPECT_GT(corners[3], 5100.0);

  // disable: RUN clips no more; enable: the box comes back with its corners
  struct Case
  {
    const char* active;
    const char* label;
    std::vector<double> corners;
  };
  const Case cases[] = {{"false", "enable", {}}, {"true", "disable", corners}};
  for (const Case& c : cases)
  {
    state = dump();
    click_control(state, "20");
    const std::string active = std::string("\"clip_active\": ") + c.active;
    state = wait_for([&](const std::string& s) { return s.find(active) != std::string::npos; });
    EXPECT_NE(state.find(active), std::string::npos) << c.label;
    EXPECT_NE(state.find(std::string("\"clip_toggle\": \"") + c.label + "\""), std::string::npos) << state;
    EXPECT_EQ(inside_corners(run_and_cancel()), c.corners) << c.label;
  }

  // DEL over the scene removes a and switches the box off, "enable" still at hand
  state = dump();
  const std::vector<double> scene = numbers_after(state, "scene");
  ASSERT_EQ(scene.size(), 4u);
  click(scene[0] + 5, scene[1] + 5);
  EXPECT_EQ(xdotool({"key", "Delete"}), 0);
  state = wait_for([](const std::string& s) { return s.find("\"files\": [\"b.las\"]") != std::string::npos; });
  EXPECT_NE(state.find("\"files\": [\"b.las\"]"), std::string::npos);
  EXPECT_NE(state.find("\"clip_active\": false"), std::string::npos);
  EXPECT_NE(state.find("\"clip_toggle\": \"enable\""), std::string::npos);
}

TEST_F(Window, EveryLabelShowsWhole)
{
  // "source ID: 65535 created: 366/2020" is wider than the left column
  write_points_at(directory.file("wide.las"), {{635000.125, 4834000.125}, {645000.875, 4836000.875}}, [](LASheader& h) {
    h.file_source_ID = 65535;
    h.file_creation_day = 366;
    h.file_creation_year = 2020;
  });
  struct Case
  {
    std::string program;
    std::vector<std::string> arguments;
    // the rollouts to open, lowest first so that opening one never moves the next, each with a
    // control drawn only inside it
    std::vector<std::pair<std::string, std::string>> rollouts;
  };
  const Case cases[] = {
      {"tools/specktrim/specktrim",
       {"wide.las"},
       {{"ignore", "ignore_4"},
        {"output", "filename"},
        {"jobs", "993_0"},
        {"overlays", "997"},
        {"projection", "40"},
        {"transform", "31"},
        {"filter", "10"},
        {"browse", "63"}}},
      {"tools/echocheck/echocheck", {"-i", "wide.las"}, {{"output", "filename"}, {"jobs", "993_0"}}},
  };
  for (const Case& c : cases)
  {
    start_gui(c.arguments, c.program);
    std::string state =
        wait_for([](const std::string& s) { return drawn(s) && s.find("wide.las") != std::string::npos; });
    // one at a time: a click is taken only after the window has drawn the one before
    const auto open_rollout = [&](const std::string& header, const std::string& inside) {
      click_control(state, header);
      const std::string now = wait_for([&](const std::string& s) { return numbers_after(s, inside).size() == 4; });
      EXPECT_EQ(numbers_after(now, inside).size(), 4u) << c.program << " " << header;
      return now;
    };
    std::string last;
    for (const auto& rollout : c.rollouts) last = open_rollout(rollout.first, rollout.second);
    // the ASCII files rollout sits inside the browse rollout
    if (c.rollouts.back().first == "browse")
    {
      state = last;
      open_rollout("ascii", "77");
    }
    state = wait_for([](const std::string& s) { return numbers_after(s, "overflow") == std::vector<double>{0, 0, 0}; });
    EXPECT_EQ(numbers_after(state, "overflow"), (std::vector<double>{0, 0, 0})) << c.program;
  }
}

// The programs that connected to the X server again after it had been left without clients since
// their first connection, from the server's audit lines ("client N connected from local host ( ...
// pid=P )", "client N disconnected", "last message repeated K times"): a server left without
// clients resets and may refuse the next connection for a moment.
std::vector<std::string> reconnected_after_reset(const std::string& audit, size_t* programs)
{
  std::vector<std::string> reconnected;
  std::set<std::string> ever, connected_since_alone;
  int clients = 0;
  std::string last;
  std::istringstream lines(audit);
  std::string line;
  const auto apply = [&](const std::string& event) {
    const size_t pid = event.find("pid=");
    if (event.find(" connected from ") != std::string::npos && pid != std::string::npos)
    {
      const std::string program = event.substr(pid + 4, event.find_first_not_of("0123456789", pid + 4) - pid - 4);
      if (ever.count(program) && !connected_since_alone.count(program)) reconnected.push_back(program);
      ever.insert(program);
      connected_since_alone.insert(program);
      clients++;
    }
    else if (event.find(" disconnected") != std::string::npos && --clients <= 0)
    {
      clients = 0;
      connected_since_alone.clear();
    }
  };
  while (std::getline(lines, line))
  {
    int repeated = 0;
    if (sscanf(line.c_str() + std::min(line.size(), line.find("last message repeated")),
               "last message repeated %d times", &repeated) == 1)
    {
      for (int k = 0; k < repeated; k++) apply(last);
      continue;
    }
    apply(line);
    last = line;
  }
  *programs = ever.size();
  return reconnected;
}

TEST_F(Window, OpensOnEveryStart)
{
  // each start follows the end of the window before it, when the server, left without clients,
  // resets
  const int STARTS = 20;
  int failed = 0;
  std::string first_failure;
  for (int i = 0; i < STARTS; i++)
  {
    start_gui({});
    if (window_came_up())
    {
      EXPECT_TRUE(hook("quit"));
      EXPECT_EQ(gui->wait_for_end(), 0);
      continue;
    }
    gui.reset();
    if (failed++ == 0) first_failure = read_text(directory.file("gui.err"));
  }
  EXPECT_EQ(failed, 0) << "the first failure said:\n"
                       << first_failure << "the server of " << display << " logged:\n"
                       << read_text(directory.file("xvfb.err"));
  // the connection that finds the display is kept until the window has its own: the server is
  // never left without clients in between, however quick the start
  size_t programs = 0;
  EXPECT_EQ(reconnected_after_reset(read_text(directory.file("xvfb.err")), &programs), std::vector<std::string>{});
  EXPECT_EQ(programs, static_cast<size_t>(STARTS));
}

// An X server that goes away under the open window ends it with the program's own ERROR line, the
// last it prints, and exit code 1.
TEST_F(Window, LostServerEndsTheWindowWithAnErrorLine)
{
  start_gui({});
  ASSERT_TRUE(window_came_up());
  xserver.reset();
  EXPECT_EQ(gui->wait_for_end(), 1);
  const std::string err = read_text(directory.file("gui.err"));
  const std::string last = "ERROR: graphical front-end: X connection to " + display + " broken\n";
  ASSERT_GE(err.size(), last.size()) << err;
  EXPECT_EQ(err.substr(err.size() - last.size()), last) << err;
}

TEST(WindowWithoutDisplay, SaysSoAndEndsWithOne)
{
  ScratchDirectory directory("gui_nodisplay_");
  struct Case
  {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::string expected_start;
  };
  const std::string no_display = "ERROR: cannot open the graphical front-end: no display\n";
  const Case cases[] = {
      {{"-gui"}, {}, no_display + "usage:"},
      {{}, {}, no_display},
      // a display that no server serves
      {{"-gui"}, {"DISPLAY=:59123"}, no_display + "usage:"},
  };
  for (const Case& c : cases)
  {
    std::vector<std::string> args = {program_path("tools/specktrim/specktrim")};
    args.insert(args.end(), c.arguments.begin(), c.arguments.end());
    std::vector<std::string> environment = {"ASAN_OPTIONS=detect_leaks=0"};
    environment.insert(environment.end(), c.environment.begin(), c.environment.end());
    Child gui(args, environment, directory.name(), "/dev/null", directory.file("err.txt"));
    ASSERT_TRUE(gui.started());
    EXPECT_EQ(gui.wait_for_end(), 1) << c.arguments.size() << " " << c.environment.size();
    const std::string err = read_text(directory.file("err.txt"));
    EXPECT_EQ(err.rfind(c.expected_start, 0), 0u) << err;
  }
}

TEST_F(Window, ASignalLeavesNoFileList)
{
  write_cloud("a.las", 1000.0, 5000.0);
  write_cloud("b.las", 1300.0, 5000.0);
  start_gui({"a.las", "b.las"});
  std::string state = wait_for([](const std::string& s) { return drawn(s) && s.find("b.las") != std::string::npos; });
  // RUN over both files writes the list the START window names
  click_control(state, "tool_1");
  state = wait_for([](const std::string& s) { return s.find("\"start_open\": true") != std::string::npos; });
  const std::string list = "file_list." + std::to_string(gui->id()) + ".txt";
  EXPECT_NE(state.find("-lof " + list), std::string::npos) << state;
  EXPECT_EQ(access(directory.file(list).c_str(), F_OK), 0);
  ASSERT_EQ(kill(gui->id(), SIGTERM), 0);
  EXPECT_EQ(gui->wait_for_end(), 128 + SIGTERM);
  EXPECT_EQ(access(directory.file(list).c_str(), F_OK), -1);
}

// What the window could not load, and how a run ended, show in the window: a desktop has no terminal
TEST_F(Window, FailuresShowInTheWindow)
{
  write_cloud("a.las", 1000.0, 5000.0);
  // a cut copy of a.las: the run on it fails midway
  const std::string whole = read_text(directory.file("a.las"));
  {
    std::ofstream cut(directory.file("cut.las"), std::ios::binary);
    cut << whole.substr(0, whole.size() / 2);
  }
  start_gui({"a.las", "missing.las"});
  std::string state = wait_for([](const std::string& s) { return drawn(s) && s.find("a.las") != std::string::npos; });
  EXPECT_NE(state.find("\"last_error\": \"ERROR: "), std::string::npos) << state;
  EXPECT_NE(state.find("missing.las"), std::string::npos) << state;
  EXPECT_TRUE(hook("quit"));
  EXPECT_EQ(gui->wait_for_end(), 1);

  // a file that is no LAS file: the window shows its signature as the message does, readable
  {
    std::ofstream foreign(directory.file("foreign.las"), std::ios::binary);
    foreign << std::string("aO{\x7F", 4) << std::string(400, 'x');
  }
  start_gui({"a.las", "foreign.las"});
  state = wait_for([](const std::string& s) { return drawn(s) && s.find("a.las") != std::string::npos; });
  EXPECT_NE(state.find("\"last_error\": \"ERROR: wrong file signature 'aO{\\\\x7F'\""), std::string::npos) << state;
  EXPECT_TRUE(hook("quit"));
  EXPECT_EQ(gui->wait_for_end(), 1);

  start_gui({"cut.las"});
  state = wait_for([](const std::string& s) { return drawn(s) && s.find("cut.las") != std::string::npos; });
  EXPECT_NE(state.find("\"last_error\": \"\""), std::string::npos) << state;
  click_control(state, "tool_1");
  state = wait_for([](const std::string& s) { return s.find("\"start_open\": true") != std::string::npos; });
  click_control(state, "start_1");
  state = wait_for_run_end();
  EXPECT_NE(state.find("\"run_outcome\": \"'specktrim' ended with exit code 1: ERROR: "), std::string::npos) << state;
  EXPECT_TRUE(hook("quit"));
  EXPECT_EQ(gui->wait_for_end(), 0);
}

}  // namespace
