// What a user types into the tools' number fields, with the ordinary editing keys, is what the
// command gets: keys are released as they are let go (a held Backspace would eat the text typed
// after it), and a value the program would refuse keeps RUN from running, with the reason shown.

#include "tests/gui/gui_window_fixture.hpp"

class Editing : public Window
{
protected:
  // clicks the field, waits until it has the keyboard, presses the keys one by one and types the text
  std::string edit(const std::string& id, const std::vector<std::string>& keys, const std::string& text)
  {
    std::string state = dump();
    click_control(state, id);
    wait_for([](const std::string& s) { return s.find("\"keyboard_to_text\": true") != std::string::npos; });
    for (const std::string& key : keys)
    {
      EXPECT_EQ(xdotool({"key", key}), 0) << key;
    }
    if (!text.empty())
    {
      EXPECT_EQ(xdotool({"type", text}), 0);
    }
    // a click on the scene ends the editing
    const std::vector<double> scene = numbers_after(state, "scene");
    EXPECT_EQ(scene.size(), 4u);
    if (scene.size() == 4u) click(scene[0] + 5, scene[1] + 5);
    return wait_for([](const std::string& s) { return s.find("\"keyboard_to_text\": false") != std::string::npos; });
  }
};

TEST_F(Editing, EditingKeysTypeWhatRuns)
{
  write_cloud("a.las", 1000.0, 5000.0);
  start_gui({"a.las"});
  std::string state = wait_for([](const std::string& s) { return drawn(s) && s.find("a.las") != std::string::npos; });
  // "4", End, Backspace and a new value: the Backspace is let go before the value is typed
  edit("step_xy", {"End", "BackSpace"}, "0.1234567");
  // the whole text replaced, and a value beyond the old limits of the field
  state = edit("isolated", {"ctrl+a"}, "1000");
  EXPECT_NE(state.find("\"panel_refusal\": \"\""), std::string::npos) << state;
  click_control(state, "tool_1");
  state = wait_for([](const std::string& s) { return s.find("\"start_open\": true") != std::string::npos; });
  EXPECT_NE(state.find(" -step_xy 0.1234567 -step_z 1 -isolated 1000 -opcz"), std::string::npos) << state;
  click_control(state, "start_3");
  state = wait_for([](const std::string& s) { return s.find("\"start_open\": false") != std::string::npos; });

  // a half-typed value is refused with its reason, and RUN runs nothing
  state = edit("step_z", {"ctrl+a", "BackSpace"}, "0.0");
  EXPECT_NE(state.find("\"panel_refusal\": \"step_z must be a number above 0, not '0.0'\""), std::string::npos)
      << state;
  click_control(state, "tool_1");
  EXPECT_EQ(dump().find("\"start_open\": true"), std::string::npos);
  // typed on to its end, it runs
  state = edit("step_z", {"End"}, "5");
  EXPECT_NE(state.find("\"panel_refusal\": \"\""), std::string::npos) << state;
  click_control(state, "tool_1");
  state = wait_for([](const std::string& s) { return s.find("\"start_open\": true") != std::string::npos; });
  EXPECT_NE(state.find("-step_xy 0.1234567 -step_z 0.05 -isolated 1000"), std::string::npos) << state;
}
