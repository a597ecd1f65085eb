/*
 * Builds the user interface anew in each frame with ImGui: three columns around the scene, and the
 * START, browse and README windows over them, all working on one FrontEnd. draw_columns sets the
 * order, with the columns first because their buttons open the windows drawn after them. Controls
 * change the state directly or through the command assembly, the browser and the opener. A
 * control's rectangle has to be recorded right after its widget, since ImGui reports only the last
 * item. New file names go to the opener first and are then taken in by load_and_select.
 */
#include "gui/gui_window.hpp"

#include "gui/gui_platform.hpp"
#include "gui/readme_epsg.hpp"
#include "gui/text_format.hpp"
#include "gui/tool_panels.hpp"
#include "io/openers/LASreadOpener.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

const char* PRODUCT_NAME = "Vantrell point tools";
const int VERSION = 170828;
// a field is never narrowed below this many pixels for its label
const float MIN_FIELD_WIDTH = 40.0f;
// NoBringToFrontOnFocus keeps a clicked column from rising above the START, browse and README
// windows.
const ImGuiWindowFlags COLUMN_FLAGS = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                      ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                      ImGuiWindowFlags_NoBringToFrontOnFocus;

// A combo over (id, text) entries that sets the value to the chosen id; true when it changed. Each
// entry has an id of its own on the stack, and a blank entry shows a blank: a label that is empty
// has no id at the root of the list's window. The rectangle of the combo's box (without its label)
// is recorded as `control`, and while the list is open each visible entry's as "<control>:<index>";
// not in the frame the list appears, which places it before it knows its size, so that an entry is
// recorded only where it stays. The index of the entry shown is recorded as the combo's choice.
bool combo(FrontEnd& fe, const char* label, const std::string& control, I32* value,
           const std::vector<std::pair<I32, std::string>>& entries)
{
  std::string shown;
  int choice = -1;
  // A value that matches no entry leaves the box blank and the choice at -1. The loop does not
  // stop at a match, so among entries with the same id the last one is shown.
  for (size_t i = 0; i < entries.size(); i++)
  {
    if (entries[i].first != *value) continue;
    shown = entries[i].second;
    choice = static_cast<int>(i);
  }
  fe.combo_choices[control] = choice;
  bool changed = false;
  const std::string entry_prefix = control + ":";
  const char* fitted = gui_fitted(label);
  // Read after gui_fitted, which may narrow the box, and before BeginCombo, which uses up a width
  // set for the next item.
  const float box_width = ImGui::CalcItemWidth();
  // the list as tall as the window lets it be, so that the projection types show all at once
  const bool open = ImGui::BeginCombo(fitted, shown.c_str(), ImGuiComboFlags_HeightLargest);
  if (open)
  {
    // Between BeginCombo and EndCombo the current window is the open list, so this asks about the
    // list and not about the column.
    const bool placed = !ImGui::IsWindowAppearing();
    for (size_t i = 0; i < entries.size(); i++)
    {
      const auto& entry = entries[i];
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(entry.second.empty() ? " " : entry.second.c_str(), entry.first == *value))
      {
        *value = entry.first;
        changed = true;
      }
      ImGui::PopID();
      if (placed && ImGui::IsItemVisible()) record_control_rect(fe, (entry_prefix + std::to_string(i)).c_str());
    }
    ImGui::EndCombo();
  }
  // After EndCombo the last item is the combo again and not a list entry. Its rectangle includes
  // the label, so the right edge is cut back to the width of the box.
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  fe.control_rects[control] = {min.x, min.y, std::min(max.x, min.x + box_width), max.y};
  if (!open)
  {
    // The map is sorted by key, so the entries of one list lie next to each other. For control
    // "40" the prefix "40:" removes "40:0" and "40:10" but neither "40" itself nor "41:0"; a
    // closed list thus leaves no old rectangles behind.
    auto first = fe.control_rects.lower_bound(entry_prefix);
    auto last = first;
    while (last != fe.control_rects.end() && last->first.compare(0, entry_prefix.size(), entry_prefix) == 0) ++last;
    fe.control_rects.erase(first, last);
  }
  return changed;
}

// Gives names consecutive ids. With blank_first, id 0 is the blank entry and the names move up by
// one: {"a", "b"} becomes (0, ""), (1, "a"), (2, "b").
std::vector<std::pair<I32, std::string>> numbered(const std::vector<const char*>& names, bool blank_first)
{
  std::vector<std::pair<I32, std::string>> entries;
  if (blank_first) entries.emplace_back(0, "");
  for (size_t i = 0; i < names.size(); i++) entries.emplace_back(static_cast<I32>(i + (blank_first ? 1 : 0)), names[i]);
  return entries;
}

void apply_extension_filter(FrontEnd& fe)
{
  // The filter has to be in place before refresh() builds the list again.
  fe.browser.set_filter(fe.extensions.filter());
  fe.browser.refresh();
  if (fe.directory_changed) fe.browser.go(fe.directory_text);
}

// Opens the one browse window there can be at a time. The target must stay valid until the window
// closes, because draw_browse_window writes the result through it in a later frame; the callers
// pass strings that live in the FrontEnd.
void open_browse(FrontEnd& fe, std::string* target, const char* title, bool directories,
                 const std::vector<std::string>& extensions)
{
  if (fe.browse.open)
  {
    fprintf(stderr, "WARNING: complete or cancel current BROWSE window first ...\n");
    return;
  }
  // Starting from a fresh struct drops the extensions and check marks of the previous use.
  fe.browse = BrowseWindow();
  fe.browse.open = true;
  fe.browse.target = target;
  fe.browse.title = title;
  fe.browse.directories = directories;
  fe.browse.browser.reset(new FileBrowser(fe.browser.directory(), fe.browser));
  fe.browse.directory_text = fe.browser.directory();
  fe.browse.browser->set_directories_only(directories);
  // The two lists grow together and share their index; at most 20 extensions are taken, all of
  // them checked at first.
  for (size_t i = 0; i < extensions.size() && i < 20; i++)
  {
    fe.browse.extensions.push_back(extensions[i]);
    fe.browse.checked.push_back(true);
  }
  if (!directories) fe.browse.browser->set_filter(browse_window_filter(fe.browse.extensions, fe.browse.checked));
  fe.browse.browser->refresh();
}

// Replacing the whole struct lets go of the browser, the target pointer and the check boxes in one
// step. A caller must not use references to the old title or browser afterwards.
void close_browse(FrontEnd& fe) { fe.browse = BrowseWindow(); }

void open_readme(FrontEnd& fe)
{
  if (fe.readme_open)
  {
    fprintf(stderr, "WARNING: close README window first ... \n");
    return;
  }
  const std::string name = readme_file_name(fe.panel.readme_id);
  // A tool without a README file name makes the button do nothing.
  if (name.empty()) return;
  if (!read_readme_entries(join_path(fe.program_dir, name), &fe.readme_entries))
  {
    fprintf(stderr, "WARNING: cannot open '%s' ... \n", name.c_str());
    return;
  }
  // The title and the flag are set only after the entries were read, so a file that cannot be read
  // opens no window.
  fe.readme_title = name;
  fe.readme_open = true;
}

// how far the widest item of the column drawn so far reaches past the column's content region (for
// the end-to-end tests' dump: a label cut off shows here)
void record_column_overflow(FrontEnd& fe, const char* column)
{
  // Must run before End(), while the column is still the current window. An item that reaches x =
  // 260 where the content region ends at 250 gives 10; one that ends at 240 gives 0.
  const ImGuiWindow* window = ImGui::GetCurrentWindow();
  fe.column_overflow[column] = std::max(0.0f, window->DC.CursorMaxPos.x - window->WorkRect.Max.x);
}

// the file list (61): a click on the selected file toggles the focus, on another file selects it
void click_file(FrontEnd& fe, I32 i)
{
  if (i == fe.files.selected_file)
  {
    fe.files.focus_mode = !fe.files.focus_mode;
  }
  else
  {
    // Focus ends when the selection changes, so the first click on another file only selects it
    // and a second click focuses it.
    fe.files.selected_file = i;
    fe.files.focus_mode = false;
  }
}

void draw_file_list(FrontEnd& fe)
{
  // A row's position is used as the file's index, so list_entries() has to keep the files in their
  // own order.
  const std::vector<std::string> entries = fe.files.list_entries();
  if (ImGui::BeginListBox("##files", ImVec2(-1, 120)))
  {
    for (I32 i = 0; i < static_cast<I32>(entries.size()); i++)
    {
      ImGui::PushID(i);
      if (ImGui::Selectable(entries[static_cast<size_t>(i)].c_str(), i == fe.files.selected_file)) click_file(fe, i);
      ImGui::PopID();
    }
    ImGui::EndListBox();
  }
  record_control_rect(fe, "61");
}

// a browser's entries, directories with a leading '/'; a double click enters a directory (true) or
// picks a file (its absolute path in `picked`)
bool draw_browser_list(FileBrowser* browser, const char* id, const ImVec2& size, std::string* picked)
{
  bool entered = false;
  if (!ImGui::BeginListBox(id, size)) return false;
  // The entries are held in a local list while choose() may move the browser to another directory.
  // The loop stops once that has happened, because the remaining indices belong to the directory
  // just left.
  const std::vector<DirectoryEntry> entries = browser->entries();
  for (size_t i = 0; i < entries.size() && !entered; i++)
  {
    const std::string label = (entries[i].is_directory ? "/" : "") + entries[i].name;
    ImGui::PushID(static_cast<int>(i));
    // With AllowDoubleClick, Selectable reports single clicks as well, so the second test is what
    // makes a single click do nothing.
    if (ImGui::Selectable(label.c_str(), false, ImGuiSelectableFlags_AllowDoubleClick) &&
        ImGui::IsMouseDoubleClicked(0))
      entered = browser->choose(i, picked);
    ImGui::PopID();
  }
  ImGui::EndListBox();
  return entered;
}

void draw_browse_rollout(FrontEnd& fe)
{
  const bool open = ImGui::CollapsingHeader("browse ...");
  record_control_rect(fe, "browse");
  if (!open) return;
  std::string picked;
  if (draw_browser_list(&fe.browser, "##browser", ImVec2(-1, 129), &picked))
  {
    // The browser has moved, so the text field is brought in line with it.
    fe.directory_text = fe.browser.directory();
  }
  else if (!picked.empty())
  {
    fe.opener->add_file_name(picked.c_str(), true);
    load_and_select(fe);
  }
  record_control_rect(fe, "63");
  ImGui::SetNextItemWidth(131);
  ImGui::InputText("##wildcard", &fe.wildcard);
  ImGui::SameLine();
  if (ImGui::Button("add"))
  {
    // The pattern is joined to the browser's directory, not to the text in the directory field,
    // which may have been edited without pressing "go".
    fe.opener->add_file_name(join_path(fe.browser.directory(), fe.wildcard).c_str(), true);
    load_and_select(fe);
  }
  record_control_rect(fe, "64");
  ImGui::SetNextItemWidth(131);
  ImGui::InputText("##directory", &fe.directory_text);
  record_control_rect(fe, "directory");
  ImGui::SameLine();
  // The button comes first in the test because the call also draws it; the other way round it
  // would vanish while the field is empty.
  if (ImGui::Button("go") && !fe.directory_text.empty())
  {
    fe.browser.go(fe.directory_text);
    // Read back from the browser, so the field shows where the browser ended up and not merely
    // what was typed.
    fe.directory_text = fe.browser.directory();
  }
  record_control_rect(fe, "65");
  // The changes are gathered with |=, which evaluates its right side each time. With || the
  // widgets after the first changed one would not be drawn in that frame.
  bool changed = false;
  changed |= ImGui::Checkbox(".las", &fe.extensions.las);
  ImGui::SameLine();
  changed |= ImGui::Checkbox(".pcz", &fe.extensions.pcz);
  ImGui::SameLine();
  changed |= ImGui::Checkbox(".bin", &fe.extensions.bin);
  changed |= ImGui::Checkbox(".asc", &fe.extensions.asc);
  ImGui::SameLine();
  changed |= ImGui::Checkbox(".bil", &fe.extensions.bil);
  ImGui::SameLine();
  changed |= ImGui::Checkbox(".dtm", &fe.extensions.dtm);
  const bool ascii_open = ImGui::TreeNode("ASCII files ...");
  record_control_rect(fe, "ascii");
  if (ascii_open)
  {
    changed |= ImGui::Checkbox(".txt", &fe.extensions.txt);
    ImGui::SameLine();
    changed |= ImGui::Checkbox(".pts", &fe.extensions.pts);
    ImGui::SameLine();
    changed |= ImGui::Checkbox(".xyz", &fe.extensions.xyz);
    changed |= ImGui::Checkbox("custom", &fe.extensions.custom);
    ImGui::BeginDisabled(!fe.extensions.custom);
    changed |= ImGui::InputText(gui_fitted("extensions:"), &fe.extensions.custom_text);
    ImGui::EndDisabled();
    // The parse string, the line skip and the header option go to the opener as they change and
    // leave the browser's filter alone.
    if (ImGui::InputText(gui_fitted("parse string:"), &fe.parse_string))
      fe.opener->set_parse_string(fe.parse_string.c_str());
    record_control_rect(fe, "77");
    if (ImGui::InputInt(gui_fitted("skip n lines:"), &fe.skip_lines))
    {
      // The field takes negative numbers, so -3 becomes 0 before the opener sees it.
      if (fe.skip_lines < 0) fe.skip_lines = 0;
      fe.opener->set_skip_lines(fe.skip_lines);
    }
    if (ImGui::Checkbox("scan & populate header", &fe.populate_header))
    {
      fe.opener->set_populate_header(fe.populate_header);
    }
    ImGui::TreePop();
  }
  // Applied once after the last check box, so the browser is refreshed at most once a frame from
  // here.
  if (changed) apply_extension_filter(fe);
}

// the filter and the transform rollouts: list boxes that each reset the others, a value, "ADD" and
// the list of items (a second click on an item deletes it)
struct ItemRollout
{
  const char* title;
  const char* key;  // makes the controls' labels unique
  I32 first_id;     // id of the first list box; "ADD" and the item list follow the last
  std::vector<const char*> labels;
  // Gives the names for one list box. They are shown behind a blank entry, so choice 0 means
  // nothing chosen and choice n is names[n - 1].
  const std::vector<const char*>& (*entries)(I32 box);
  // One choice for each label, held by the item lists and changed only through choose.
  I32* choices;
  void (ItemLists::*choose)(I32 box, I32 entry);
  F64* value;
  // Both flags are taken when the rollout is set up, before its widgets are drawn, so a choice
  // made in this frame shows in them from the next frame on.
  bool needs_value, can_add;
  bool (ItemLists::*add)();
  std::vector<std::string>* items;
  I32 clicked;
  void (ItemLists::*click)(I32 index);
};

// Draws either rollout from its description. Changes to the item lists go through the member
// pointers, so the filters and the transforms share this code and differ only in their data.
void draw_item_rollout(FrontEnd& fe, const ItemRollout& r)
{
  const bool open = ImGui::CollapsingHeader(r.title);
  record_control_rect(fe, r.key);
  if (!open) return;
  ItemLists& items = fe.assembly.items;
  ImGui::PushID(r.key);
  const I32 boxes = static_cast<I32>(r.labels.size());
  for (I32 b = 0; b < boxes; b++)
  {
    ImGui::TextUnformatted(r.labels[static_cast<size_t>(b)]);
    // The combo changes a copy, and the choice is made through r.choose, which has to see the
    // change to reset the other boxes.
    I32 value = r.choices[b];
    // All the combos here are labelled "##box", so the box number is what tells them apart.
    ImGui::PushID(b);
    if (combo(fe, "##box", text_format("%d", r.first_id + b), &value, numbered(r.entries(b), true)))
      (items.*r.choose)(b, value);
    ImGui::PopID();
  }
  ImGui::BeginDisabled(!r.needs_value);
  ImGui::InputDouble(gui_fitted("number or value:"), r.value, 0, 0, "%.15g");
  ImGui::EndDisabled();
  ImGui::BeginDisabled(!r.can_add);
  if (ImGui::Button("ADD", ImVec2(120, 0))) (items.*r.add)();
  ImGui::EndDisabled();
  // The ids count on from the first box: the filter's three boxes are 10, 11 and 12, its "ADD" is
  // 13 and its item list 14.
  record_control_rect(fe, text_format("%d", r.first_id + boxes).c_str());
  if (ImGui::BeginListBox("##items", ImVec2(-1, 90)))
  {
    // The size is read again in each round because a click can delete an item while the loop runs.
    for (size_t i = 0; i < r.items->size(); i++)
    {
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable((*r.items)[i].c_str(), static_cast<I32>(i) == r.clicked))
        (items.*r.click)(static_cast<I32>(i));
      ImGui::PopID();
    }
    ImGui::EndListBox();
  }
  record_control_rect(fe, text_format("%d", r.first_id + boxes + 1).c_str());
  ImGui::PopID();
}

void draw_filter_rollout(FrontEnd& fe)
{
  // The description lives only for this call, but its pointers reach into the assembly's item
  // lists, which outlast it. The values in braces must keep the order of ItemRollout's fields.
  ItemLists& i = fe.assembly.items;
  draw_item_rollout(fe, {"filter ...",
                         "filter",
                         10,
                         {"by coordinates:", "by classification or return:", "by various criteria:"},
                         filter_entries,
                         i.filter_choice,
                         &ItemLists::choose_filter,
                         &i.filter_value,
                         i.filter_needs_value(),
                         i.filter_can_add(),
                         &ItemLists::add_filter,
                         &i.filter_items,
                         i.filter_clicked,
                         &ItemLists::click_filter});
}

void draw_transform_rollout(FrontEnd& fe)
{
  // Two boxes starting at 31 give "ADD" the id 33 and the item list 34.
  ItemLists& i = fe.assembly.items;
  draw_item_rollout(fe, {"transform ...",
                         "transform",
                         31,
                         {"coordinates:", "other items:"},
                         transform_entries,
                         i.transform_choice,
                         &ItemLists::choose_transform,
                         &i.transform_value,
                         i.transform_needs_value(),
                         i.transform_can_add(),
                         &ItemLists::add_transform,
                         &i.transform_items,
                         i.transform_clicked,
                         &ItemLists::click_transform});
}

void draw_projection_rollout(FrontEnd& fe)
{
  const bool open = ImGui::CollapsingHeader("projection ...");
  record_control_rect(fe, "projection");
  if (!open) return;
  ProjectionChoice& p = fe.assembly.projection;
  // The ids need not be consecutive, because the combo looks for the id while its recorded entries
  // count positions: there is no type 5, so type 6 is recorded as "40:5".
  const std::vector<std::pair<I32, std::string>> types = {{0, ""},
                                                          {1, "UTM"},
                                                          {2, "state plane NAD83"},
                                                          {3, "state plane NAD27"},
                                                          {4, "longitude latitude"},
                                                          {6, "lambert conic conformal"},
                                                          {7, "transverse mercator"},
                                                          {8, "EPSG code"},
                                                          {9, "ECEF"}};
  // A copy, so that the type changes only through choose_type. That call comes before the fields
  // below are drawn, and what it changes shows in the same frame.
  I32 type = p.type;
  // the whole column's width: the longest type ("transverse mercator") shows whole
  ImGui::SetNextItemWidth(-FLT_MIN);
  if (combo(fe, "##type", "40", &type, types))
  {
    if (type == 8)
    {
      // The list is read again whenever this type is clicked, even if it is already the current
      // one, because the combo reports such a click too. An edited file is thus picked up without
      // a restart.
      fe.epsg_list.clear();
      for (const EpsgEntry& e : read_user_epsg(user_epsg_path(fe.converter.get_program_path())))
        fe.epsg_list.emplace_back(e.code, e.name);
    }
    p.choose_type(type, fe.converter, fe.epsg_list);
  }
  const std::vector<std::pair<I32, std::string>> units = {{0, "meter"}, {1, "feet"}, {2, "survey feet"}};
  // Steps of 0 leave out the plus and minus buttons, and a disabled field still shows its value.
  auto field = [](bool enabled, const char* label, F64* value) {
    ImGui::BeginDisabled(!enabled);
    ImGui::InputDouble(gui_fitted(label), value, 0, 0, "%.10g");
    ImGui::EndDisabled();
  };
  ImGui::BeginDisabled(!p.enabled.zone);
  combo(fe, "zone / name: ", "zone", &p.zone, p.zones);
  ImGui::EndDisabled();
  ImGui::BeginDisabled(!p.enabled.northern);
  ImGui::Checkbox("northern hemisphere", &p.northern);
  ImGui::EndDisabled();
  field(p.enabled.false_easting, "false easting: ", &p.false_easting);
  field(p.enabled.false_northing, "false northing: ", &p.false_northing);
  ImGui::BeginDisabled(!p.enabled.units);
  combo(fe, "units: ", "units", &p.units, units);
  ImGui::EndDisabled();
  field(p.enabled.center_long, "center long: ", &p.center_long);
  field(p.enabled.origin_lat, "nat origin lat: ", &p.origin_lat);
  field(p.enabled.parallels, "1st std parallel: ", &p.first_parallel);
  field(p.enabled.parallels, "2nd std parallel: ", &p.second_parallel);
  field(p.enabled.scale_factor, "scale factor: ", &p.scale_factor);
  ImGui::BeginDisabled(!p.enabled.datum);
  // The first name is replaced by the blank entry with id 0, so the other ids stay equal to their
  // positions in datum_names(). That list must hold at least one name.
  combo(fe, "datum: ", "datum", &p.datum,
        numbered(std::vector<const char*>(datum_names().begin() + 1, datum_names().end()), true));
  ImGui::EndDisabled();
  ImGui::BeginDisabled(!p.enabled.elevation_units);
  combo(fe, "elevation units: ", "elevation_units", &p.elevation_units, units);
  ImGui::EndDisabled();
  ImGui::BeginDisabled(!p.enabled.vertical_datum);
  // Handled like the type: the combo works on a copy and choose_vertical_datum makes the change,
  // before the geoid's enabled flag is read below.
  I32 vertical = p.vertical_datum;
  if (combo(fe, "vertical datum: ", "41", &vertical,
            {{0, ""},
             {5030, "wgs84"},
             {5103, "navd88"},
             {5102, "ngvd29"},
             {1127, "cgvd2013"},
             {5114, "cgvd28"},
             {5206, "dvr90"},
             {5941, "nn2000"},
             {5776, "nn54"},
             {5783, "dhhn92"}}))
    p.choose_vertical_datum(vertical);
  ImGui::EndDisabled();
  ImGui::BeginDisabled(!p.enabled.geoid);
  combo(fe, "geoid: ", "geoid", &p.geoid,
        {{0, ""},
         {1145103, "geoid12b"},
         {1135103, "geoid12a"},
         {1125103, "geoid12"},
         {1095103, "geoid09"},
         {1065103, "geoid06"},
         {1035103, "geoid03"},
         {995103, "geoid99"},
         {965103, "geoid96"}});
  ImGui::EndDisabled();
}

void draw_overlay_rollout(FrontEnd& fe)
{
  const bool open = ImGui::CollapsingHeader("overlays ...");
  record_control_rect(fe, "overlays");
  if (!open) return;
  for (int i = 0; i < 3; i++)
  {
    // The pushed index separates the three "..." buttons and the three text fields, which carry
    // the same labels.
    ImGui::PushID(i);
    // The picked path is written into the slot's name, which draw_scene looks up whenever it
    // draws. Typing a name into the field has the same effect.
    if (ImGui::Button("...")) open_browse(fe, &fe.overlay_names[i], "browse for shape file ...", false, {".shp"});
    record_control_rect(fe, text_format("%d", 997 + i).c_str());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(152);
    ImGui::InputText(gui_fitted("shp:"), &fe.overlay_names[i]);
    ImGui::PopID();
  }
}

void draw_left_column(FrontEnd& fe)
{
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(LEFT_COLUMN_WIDTH, static_cast<float>(fe.window_height - BOTTOM_COLUMN_HEIGHT)));
  ImGui::Begin("left", nullptr, COLUMN_FLAGS);
  // A negative width makes fields end 90 pixels before the right edge, which leaves room for their
  // labels.
  ImGui::PushItemWidth(-90);
  draw_file_list(fe);
  draw_browse_rollout(fe);
  draw_filter_rollout(fe);
  draw_transform_rollout(fe);
  draw_projection_rollout(fe);
  draw_overlay_rollout(fe);
  ImGui::Separator();
  const std::vector<std::string> texts = fe.files.info_texts();
  // the selected file's name stands in the bottom column
  for (size_t i = 1; i < texts.size(); i++)
  {
    // wrapped: a header's texts (names, numbers) can be wider than the column
    ImGui::TextWrapped("%s", texts[i].c_str());
    // These positions count in info_texts() with the file's name as 0, so a change to the order or
    // number of its texts moves the separators.
    if (i == 10 || i == 20) ImGui::Separator();
  }
  ImGui::PopItemWidth();
  // Has to come before End(), as it measures the current window.
  record_column_overflow(fe, "left");
  ImGui::End();
}

void draw_right_column(FrontEnd& fe)
{
  ImGui::SetNextWindowPos(ImVec2(static_cast<float>(fe.window_width - RIGHT_COLUMN_WIDTH), 0));
  ImGui::SetNextWindowSize(ImVec2(RIGHT_COLUMN_WIDTH, static_cast<float>(fe.window_height - BOTTOM_COLUMN_HEIGHT)));
  ImGui::Begin("right", nullptr, COLUMN_FLAGS);
  ImGui::PushItemWidth(-110);
  RunChoices& run = fe.assembly.run;
  if (fe.panel.with_cores)
  {
    ImGui::BeginDisabled(!run.jobs_enabled);
    // A disabled header cannot be clicked shut, so it is folded from here.
    if (!run.jobs_enabled) ImGui::SetNextItemOpen(false);
    // ImGui takes the id from "###jobs" alone, so the header stays open or closed when the title
    // changes with the chosen jobs.
    const std::string title = run.jobs_title() + "###jobs";
    if (ImGui::CollapsingHeader(title.c_str()))
    {
      const char* choices[8] = {"run 1 job",   "run 2 jobs",  "run 4 jobs",       "run 8 jobs",
                                "run 16 jobs", "run 32 jobs", "run on all cores", "run on all-1 cores"};
      for (I32 c = 0; c < 8; c++)
      {
        if (ImGui::RadioButton(choices[c], run.jobs_choice == c)) run.choose_jobs(c);
        record_control_rect(fe, text_format("993_%d", c).c_str());
      }
    }
    record_control_rect(fe, "jobs");
    ImGui::EndDisabled();
  }
  if (ImGui::RadioButton("selected file only", run.scope == 0)) run.choose_scope(0);
  record_control_rect(fe, "994_0");
  if (ImGui::RadioButton("process all files", run.scope == 1)) run.choose_scope(1);
  record_control_rect(fe, "994_1");
  if (fe.panel.with_output)
  {
    // The check box flips a copy and choose_merge carries out the change, as the jobs and the
    // scope go through their own choose functions.
    bool merge = run.merge;
    ImGui::BeginDisabled(!run.merge_enabled);
    if (ImGui::Checkbox("merge files into one", &merge)) run.choose_merge(merge);
    ImGui::EndDisabled();
    record_control_rect(fe, "995");
    const bool output_open = ImGui::CollapsingHeader("output ... ");
    record_control_rect(fe, "output");
    if (output_open)
    {
      // The browse window later writes the directory into run.output_dir, the same string that the
      // field beside the button edits.
      if (ImGui::Button("...##output")) open_browse(fe, &run.output_dir, "browse for output directory ...", true, {});
      record_control_rect(fe, "996");
      ImGui::SameLine();
      ImGui::InputText(gui_fitted("dir:"), &run.output_dir);
      ImGui::InputText(gui_fitted("appendix:"), &run.appendix);
      ImGui::BeginDisabled(!run.file_name_enabled);
      ImGui::InputText(gui_fitted("filename:"), &run.file_name);
      ImGui::EndDisabled();
      record_control_rect(fe, "filename");
    }
  }
  ImGui::Checkbox("verbose", &run.verbose);
  record_control_rect(fe, "verbose");
  ImGui::Separator();
  // The tool's own panel is drawn inside this column and inherits the item width pushed above, so
  // it must leave ImGui's stacks as it found them.
  fe.panel.draw_panel();
  ImGui::Separator();
  if (ImGui::Button("README")) open_readme(fe);
  // The number that selects the README file also serves as the button's id.
  record_control_rect(fe, text_format("%d", fe.panel.readme_id).c_str());
  ImGui::SameLine();
  if (ImGui::Button("<Q>UIT")) platform::quit();
  record_control_rect(fe, "0");
  draw_messages(fe);
  ImGui::PopItemWidth();
  record_column_overflow(fe, "right");
  ImGui::End();
}

// a small drag widget over the values: dragging changes them by the mouse movement times the speed
bool drag_pad(const char* label, float* a, float* b, float speed)
{
  ImGui::Button(label, ImVec2(60, 40));
  // The button stays active while the mouse button is held, even when the pointer has left it, so
  // a drag is not limited to the pad.
  if (!ImGui::IsItemActive()) return false;
  const ImVec2 delta = ImGui::GetIO().MouseDelta;
  // Either pointer may be null, as in "Zoom", which follows only the vertical movement.
  if (a) *a += delta.x * speed;
  // Window y grows downwards, so the sign is turned: dragging up by 20 pixels at speed 0.005 adds
  // 0.1.
  if (b) *b -= delta.y * speed;
  return delta.x != 0.0f || delta.y != 0.0f;
}

// Turns the view by angles in radians; the "Rotate" pad passes 0.01 per pixel, so 10 pixels give
// 0.1.
void rotate(ViewState& view, float dx, float dy)
{
  // small rotations about the y and x axes, applied to the current rotation
  const float ax = dy, ay = dx;
  const float cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay);
  // The product of the x rotation and the y rotation, stored column by column as OpenGL expects:
  // element (row, column) is at column * 4 + row.
  const float r[16] = {cy, sx * sy, -cx * sy, 0, 0, cx, sx, 0, sy, -sx * cy, cx * cy, 0, 0, 0, 0, 1};
  float m[16];
  for (int c = 0; c < 4; c++)
    for (int row = 0; row < 4; row++)
    {
      float sum = 0;
      // The new rotation stands to the left of the current one, so the view turns about the
      // screen's axes however it is already turned.
      for (int k = 0; k < 4; k++) sum += r[k * 4 + row] * view.rotation[c * 4 + k];
      m[c * 4 + row] = sum;
    }
  // Copied back only when complete, because the sums above need the old matrix throughout.
  for (int i = 0; i < 16; i++) view.rotation[i] = m[i];
}

// "disable" / "enable" and DEL: a box switched off ends picking and with it the crosshair
void toggle_clip_box(FrontEnd& fe)
{
  fe.clip.toggle();
  if (!fe.clip.pick_mode) platform::set_cursor(platform::Cursor::INHERIT);
}

// a number field of the clip row with its label before it: a label after its field, as the toolkit
// places it, reads as the next field's
bool clip_field(const char* label, double* value)
{
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(label);
  ImGui::SameLine();
  // The "##" keeps ImGui from drawing the label a second time after the field, while the text
  // still gives each field its own id.
  const std::string id = std::string("##") + label;
  return ImGui::InputDouble(id.c_str(), value, 0, 0, "%.10g");
}

void draw_bottom_column(FrontEnd& fe)
{
  ImGui::SetNextWindowPos(ImVec2(0, static_cast<float>(fe.window_height - BOTTOM_COLUMN_HEIGHT)));
  ImGui::SetNextWindowSize(ImVec2(static_cast<float>(fe.window_width), BOTTOM_COLUMN_HEIGHT));
  // a window narrower than the row scrolls it sideways
  ImGui::Begin("bottom", nullptr, COLUMN_FLAGS | ImGuiWindowFlags_HorizontalScrollbar);
  // The group turns the name and the version into one item, so that SameLine() places "Reset"
  // beside both lines.
  ImGui::BeginGroup();
  ImGui::TextUnformatted(PRODUCT_NAME);
  ImGui::Text(" (version %d)", VERSION);
  ImGui::EndGroup();
  ImGui::SameLine();
  // Reset and the three pads work on one view: the focus view while a selected file is in focus,
  // otherwise the overview.
  ViewState& view = fe.files.focus_mode && fe.files.has_selection() ? fe.focus : fe.overview;
  if (ImGui::Button("Reset", ImVec2(60, 40))) view.reset();
  record_control_rect(fe, "62");
  ImGui::SameLine();
  // Starts at zero in each frame, so rotate() gets only this frame's movement, whereas "Move" and
  // "Zoom" add theirs straight to the view.
  float dx = 0.0f, dy = 0.0f;
  if (drag_pad("Rotate", &dx, &dy, 0.01f)) rotate(view, dx, dy);
  ImGui::SameLine();
  drag_pad("Move", &view.translation_x, &view.translation_y, 0.005f);
  ImGui::SameLine();
  drag_pad("Zoom", nullptr, &view.zoom, 0.005f);
  ImGui::SameLine();
  ImGui::BeginGroup();
  ClipBox& clip = fe.clip;
  if (ImGui::Button("pick", ImVec2(60, 0)))
  {
    clip.pick();
    // The crosshair stays until scene_mouse has taken the corners or toggle_clip_box has ended
    // picking.
    platform::set_cursor(platform::Cursor::CROSSHAIR);
  }
  record_control_rect(fe, "21");
  ImGui::SameLine();
  ImGui::BeginDisabled(!clip.toggle_enabled);
  // the label changes, the id stays
  const std::string toggle_label = std::string(clip.toggle_label()) + "###toggle";
  if (ImGui::Button(toggle_label.c_str(), ImVec2(60, 0))) toggle_clip_box(fe);
  ImGui::EndDisabled();
  record_control_rect(fe, "20");
  ImGui::PushItemWidth(110);
  // Covers the fields, the tile button and the tile size; the inner BeginDisabled calls can only
  // add to it, not lift it.
  ImGui::BeginDisabled(!clip.active);
  bool lower_changed = clip_field("lower left x:", &clip.lower_left_x);
  ImGui::SameLine();
  // The |= keeps the second field drawn even when the first one has changed.
  lower_changed |= clip_field("lower left y:", &clip.lower_left_y);
  if (lower_changed)
  {
    // A moved lower left corner either carries the square along with it or has the two corners put
    // in order again.
    if (clip.square_tile)
      clip.square_up();
    else
      clip.order();
  }
  // For a square tile the upper right corner follows from the lower left one and the tile size, so
  // it cannot be typed.
  ImGui::BeginDisabled(clip.square_tile);
  clip_field("upper right x:", &clip.upper_right_x);
  ImGui::SameLine();
  clip_field("upper right y:", &clip.upper_right_y);
  ImGui::EndDisabled();
  if (ImGui::Button("use square tile", ImVec2(115, 0)))
  {
    clip.square_tile = !clip.square_tile;
    // Only switching the tile on recomputes the corner; switching it off leaves the box as it was.
    if (clip.square_tile) clip.square_up();
  }
  record_control_rect(fe, "23");
  ImGui::SameLine();
  ImGui::BeginDisabled(!clip.square_tile);
  if (clip_field("tile size:", &clip.tile_size))
  {
    // The size is held between 0 and 10000000 before square_up() uses it, so a typed -5 gives a
    // tile of size 0.
    if (clip.tile_size < 0.0) clip.tile_size = 0.0;
    if (clip.tile_size > 10000000.0) clip.tile_size = 10000000.0;
    clip.square_up();
  }
  ImGui::EndDisabled();
  ImGui::EndDisabled();
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  // info_texts() must have a first entry even when no file is selected, because it is read here
  // without a check.
  ImGui::TextWrapped("%s", fe.files.info_texts()[0].c_str());
  record_column_overflow(fe, "bottom");
  ImGui::End();
}

void draw_start_window(FrontEnd& fe)
{
  StartWindow& window = fe.assembly.start_window;
  if (!window.open) return;
  // Placed only when it appears, so the user can move the window afterwards.
  ImGui::SetNextWindowPos(ImVec2(0, 50), ImGuiCond_Appearing);
  ImGui::SetNextWindowSize(ImVec2(1016, 0), ImGuiCond_Appearing);
  ImGui::Begin("RUN", nullptr, ImGuiWindowFlags_NoCollapse);
  // The box edits start_text and not the assembly's command; "START" and "COPY" both use the
  // edited text.
  ImGui::InputTextMultiline("##command", &fe.start_text, ImVec2(1006, 40));
  record_control_rect(fe, "start_text");
  // the whole command, wrapped: a long input name in the box above hides the options after it
  ImGui::PushTextWrapPos(1006.0f);
  ImGui::TextDisabled("%s", fe.start_text.c_str());
  ImGui::PopTextWrapPos();
  const std::string listed_header = "files in '" + fe.assembly.list_name() + "' ...";
  if (!window.listed_files.empty() && ImGui::CollapsingHeader(listed_header.c_str()))
  {
    if (ImGui::BeginListBox("##listed", ImVec2(850, 100)))
    {
      for (const std::string& name : window.listed_files) ImGui::TextUnformatted(name.c_str());
      ImGui::EndListBox();
    }
  }
  // The clicks are kept until after End(), because start() and cancel() may change the window
  // state that the lines above are still drawing from.
  const bool start = ImGui::Button("START", ImVec2(150, 0));
  record_control_rect(fe, "start_1");
  ImGui::SameLine();
  if (ImGui::Button("COPY", ImVec2(150, 0))) platform::copy_to_clipboard(fe.start_text);
  record_control_rect(fe, "start_2");
  ImGui::SameLine();
  const bool cancel = ImGui::Button("CANCEL", ImVec2(150, 0));
  record_control_rect(fe, "start_3");
  ImGui::End();
  if (start)
  {
    platform::set_cursor(platform::Cursor::WAIT);
    fe.assembly.start(fe.start_text);
    platform::set_cursor(platform::Cursor::INHERIT);
  }
  if (cancel) fe.assembly.cancel();
}

void draw_browse_window(FrontEnd& fe)
{
  BrowseWindow& b = fe.browse;
  if (!b.open) return;
  ImGui::SetNextWindowPos(ImVec2(50, 150), ImGuiCond_Appearing);
  ImGui::SetNextWindowSize(ImVec2(340, 0), ImGuiCond_Appearing);
  ImGui::Begin(b.title.c_str(), nullptr, ImGuiWindowFlags_NoCollapse);
  // Closing is only noted here. close_browse() replaces the struct that b refers to, together with
  // the browser and the lists still in use below.
  bool close = false;
  std::string picked;
  if (draw_browser_list(b.browser.get(), "##browse", ImVec2(300, 300), &picked))
  {
    b.directory_text = b.browser->directory();
  }
  else if (!picked.empty() && !b.directories)
  {
    *b.target = picked;
    close = true;
  }
  for (size_t i = 0; i < b.extensions.size(); i++)
  {
    bool checked = b.checked[i];
    // Five check boxes to a row: numbers 0 to 4 share the first, and number 5 starts the next.
    if (i % 5) ImGui::SameLine();
    // The check box writes to a copy, which is stored back before the filter is built from the
    // whole list.
    if (ImGui::Checkbox(b.extensions[i].c_str(), &checked))
    {
      b.checked[i] = checked;
      b.browser->set_filter(browse_window_filter(b.extensions, b.checked));
      b.browser->refresh();
    }
  }
  // Testing the flag first leaves the button out of a window for files, whereas "go" below calls
  // its button first so that it is drawn with an empty field too.
  if (b.directories && ImGui::Button("USE CURRENT", ImVec2(150, 0)))
  {
    *b.target = b.browser->directory();
    close = true;
  }
  ImGui::SetNextItemWidth(260);
  ImGui::InputText(b.directories ? "##change" : "##go", &b.directory_text);
  ImGui::SameLine();
  if (ImGui::Button(b.directories ? "change" : "go") && !b.directory_text.empty())
  {
    b.browser->go(b.directory_text);
    b.directory_text = b.browser->directory();
    fe.directory_changed = true;
  }
  if (b.directories)
  {
    ImGui::SetNextItemWidth(260);
    ImGui::InputText("##create", &b.new_directory);
    ImGui::SameLine();
    if (ImGui::Button("create")) b.browser->create(b.new_directory);
  }
  if (ImGui::Button("CLOSE", ImVec2(150, 0))) close = true;
  record_control_rect(fe, "browse_close");
  ImGui::End();
  // Runs after End(), when nothing below uses b any more.
  if (close) close_browse(fe);
}

void draw_readme_window(FrontEnd& fe)
{
  if (!fe.readme_open) return;
  ImGui::SetNextWindowPos(ImVec2(0, 50), ImGuiCond_Appearing);
  ImGui::SetNextWindowSize(ImVec2(1006, 0), ImGuiCond_Appearing);
  ImGui::Begin(fe.readme_title.c_str(), nullptr, ImGuiWindowFlags_NoCollapse);
  if (ImGui::BeginListBox("##readme", ImVec2(996, 300)))
  {
    // Printed without formatting, so a percent sign in the text appears as it is.
    for (const std::string& line : fe.readme_entries) ImGui::TextUnformatted(line.c_str());
    ImGui::EndListBox();
  }
  if (ImGui::Button("CLOSE", ImVec2(150, 0))) fe.readme_open = false;
  ImGui::End();
}

}  // namespace

// Works with the opener it is given, which stays the caller's, or creates and owns one. Members
// are initialised in the order of their declaration, so own_opener has to be declared before
// opener, and opener before files, which receives it.
FrontEnd::FrontEnd(const ToolPanel& tool, LASreadOpener* given, const std::string& path, const std::string& dir,
                   const std::string& start)
    : panel(tool), own_opener(given ? nullptr : new LASreadOpener()), opener(given ? given : own_opener.get()),
      program_path(path), program_dir(dir), start_dir(start), files(opener, path), assembly(&files, &clip, start, dir),
      browser(start), directory_text(start)
{
  assembly.run.processors = static_cast<I32>(sysconf(_SC_NPROCESSORS_ONLN));
  // sysconf returns -1 when it cannot tell, and that counts as one processor.
  if (assembly.run.processors < 1) assembly.run.processors = 1;
  assembly.run.with_cores = panel.with_cores;
  assembly.run.with_output = panel.with_output;
  converter.set_program_path(program_path.c_str());
  // Only the opener created here gets these settings; a given one keeps those of its caller.
  if (!given)
  {
    opener->set_populate_header(false);
    opener->set_io_ibuffer_size(512);
  }
  browser.set_filter(extensions.filter());
  browser.refresh();
}

void load_and_select(FrontEnd& fe)
{
  // The names must have been added to the opener before this call. Frames are requested because
  // the file list stands above the controls that lead here and has already been drawn with the old
  // files.
  fe.files.load_files();
  fe.frames_wanted = 3;
}

// Narrows the next field so that its label still fits in the row, and returns the label unchanged,
// so the call can stand as the widget's first argument and take effect before the widget is drawn.
const char* gui_fitted(const char* label)
{
  // The last argument leaves out the part after "##", so a hidden label measures 0 and the field
  // keeps its width.
  const float label_width = ImGui::CalcTextSize(label, nullptr, true).x;
  if (label_width <= 0.0f) return label;
  // With 200 pixels free, a label of 120 and a spacing of 4, 76 remain, and a field of 110 is cut
  // to 76. A label of 180 would leave 16, which is raised to 40.
  const float room = ImGui::GetContentRegionAvail().x - label_width - ImGui::GetStyle().ItemInnerSpacing.x;
  if (ImGui::CalcItemWidth() > room) ImGui::SetNextItemWidth(std::max(room, MIN_FIELD_WIDTH));
  return label;
}

// Must directly follow the widget it is meant for. Recording an id again replaces its rectangle,
// so the map holds the latest position.
void record_control_rect(FrontEnd& fe, const char* id)
{
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  fe.control_rects[id] = {min.x, min.y, max.x, max.y};
}

void window_key(FrontEnd& fe, unsigned char key)
{
  switch (key)
  {
  // 27 is the Escape key.
  case 27:
  case 'q':
  case 'Q': platform::quit();
  case 'C':
    if (fe.files.count() > 0) platform::copy_to_clipboard(fe.files.all_names());
    break;
  case 'c':
    if (fe.files.has_selection()) platform::copy_to_clipboard(fe.files.name(fe.files.selected_file));
    break;
  // 127 is the Delete key: with an active clip box it removes the files of the box, otherwise the
  // selected file.
  case 127:
    if (fe.clip.active)
    {
      // The files go first, while the box is still active, and only then is it switched off.
      fe.files.remove_files_in_clip_box(fe.clip);
      toggle_clip_box(fe);
    }
    else
    {
      fe.files.remove_file(fe.files.selected_file);
    }
    break;
  default: break;
  }
}

void draw_columns(FrontEnd& fe)
{
  // Taken before anything is drawn, so that frame_pointer is the position this frame's widgets
  // work with.
  const ImVec2 pointer = ImGui::GetIO().MousePos;
  fe.frame_pointer = {pointer.x, pointer.y};
  draw_left_column(fe);
  draw_right_column(fe);
  draw_bottom_column(fe);
  // the START window shows the command it was opened with until it closes
  if (fe.assembly.start_window.open && fe.start_text.empty()) fe.start_text = fe.assembly.start_window.command;
  // Clearing the text at closing lets the next opening take its new command. While the window is
  // open, a box that has been emptied is filled with the opening command again in the next frame.
  if (!fe.assembly.start_window.open) fe.start_text.clear();
  draw_start_window(fe);
  draw_browse_window(fe);
  draw_readme_window(fe);
}
