#ifndef TOOLS_ECHOCHECK_ECHOCHECK_GUI_HPP
#define TOOLS_ECHOCHECK_ECHOCHECK_GUI_HPP

// echocheck in the graphical front-end: its title, README and panel. With an opener (-gui) its
// files are loaded at start. Returns only when no display exists (exit code 1, after the usage).

class LASreadOpener;

int start_echocheck_gui(int argc, char* argv[], LASreadOpener* opener);

#endif
