#ifndef TOOLS_SPECKTRIM_SPECKTRIM_GUI_HPP
#define TOOLS_SPECKTRIM_SPECKTRIM_GUI_HPP

// specktrim in the graphical front-end: its title, README and panel. With an opener (-gui) its
// files are loaded at start. Returns only when no display exists (exit code 1, after the usage).

class LASreadOpener;

int start_gui(int argc, char* argv[], LASreadOpener* opener);

#endif
