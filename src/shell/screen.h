// The screen side of the main window: painting (the listing, or the help text once
// after the help command), keys (scrolling, option letters, Escape to the tools), the
// selection of an item by a left click while Z is held.
// Keys arrive as Win32 virtual-key codes on every platform.
#pragma once

struct app;
class Surface;

// A paint of the client area of the given height; afterwards hands a file named on the
// command line to the read step (once). The two halves are separate for a window system
// that must end the paint before the read repaints.
void paint(app& a, Surface& dc, int clientheight);
void paintclient(app& a, Surface& dc, int clientheight);
void commandlinehandoff(app& a);

// A key going down (repeats included) or up; `down` keys act, every key updates KEYS.
// Page Up / Page Down scroll a page (two with Control), Up / Down a row, Home / End to
// the ends; option letters flip their options; Escape runs a tool on the selection. A
// system key (`system`: with Alt, which opens the menus) only updates KEYS.
void keymessage(app& a, int vk, bool down, bool system = false);

// The mouse wheel turned by notches (positive: away from the user, towards the top):
// three rows a notch, within the limits of paging.
void wheel(app& a, int notches);

// The view scrolled sideways by columns (positive: to the right, the text moving left),
// within the widest row of the last paint: the arrow keys, a tilted or Shift-turned wheel.
void sideways(app& a, int columns);
constexpr int SIDESTEP = 8; // columns an arrow key scrolls

// The help text's row height, and its first row: how to move in it and leave it.
constexpr int HELPROW = 16;
constexpr const char* HELPKEYS =
    "HELP - Page Up, Page Down, the arrow keys and the wheel move through it; Escape or any "
    "command goes back to the listing.";

// Left button released at client y (only selects while Z is held).
void click(app& a, int y);
