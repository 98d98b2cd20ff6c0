// The main window's logic, written against Platform only: creation (tables, paths in
// the start folder, menu ticks, the Poser folder), the command dispatch (services/
// commands.h), the read step, dropped files, and release. Front ends turn their events
// into these calls; painting, keys and clicks are in shell/screen.h.
//
// Re-entrancy: boxes and dialogs run nested event loops, so events can arrive while a
// command waits in one. While a command, key action, drop or click is running (`busy`),
// further commands, key actions, clicks and drops are ignored; painting goes on. After
// release (`ended`) nothing is handled.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "services/services.h"

struct app;

// The menu: its bar entries and popups, in order, with the command ids.
struct menuentry {
    const char* text;
    int id;    // 0 for a popup's title
    int popup; // 0 on the bar, else the number of the popup it belongs to (1 tools,
               // 2 options, 3 recent: its entries come from Platform::setrecent)
};
extern const menuentry mainmenu[];
extern const int mainmenucount;

// Creation: argc counts the program itself; argv1 is the first argument or null. Reads
// the Poser folder setting and asks for it when missing; false when the user refused
// it and the program has ended.
bool shellcreate(app& a, int argc, const char* argv1);

// What the window prints on standard output for a flag it answers before any window is
// made ("--version", "--help", "-h"); empty for any other argument (a file to read).
std::string windowflag(const char* arg);

// A command from the menu (ignored while busy or after release).
void shellcommand(app& a, int id);
// A command from inside another action (a key): not guarded.
void runcommand(app& a, int id);

// Files dropped on the window.
void shelldrop(app& a, const std::vector<std::string>& paths);

// Release: tables freed, quit posted, error log closed; nothing is handled afterwards.
void shelldestroy(app& a);

// The window is to close: edits in memory are asked about first ("Write the changes to
// FILE first?": Yes writes them, No drops them, Cancel keeps the window). True when the
// window may close (the program then releases as shelldestroy does).
bool shellclose(app& a);

// True when nothing in memory would be lost by what comes next (a read, the end): no
// edits, or the user had them written, or chose to drop them. False: stay as it is.
bool keepwork(app& a);

// The caption of the box that names the file a write made.
constexpr const char* WROTE = "I wrote this file";

// Reads sc.filename, refuses a table that filled every slot, resets the view, repaints;
// a file read goes to the top of the recent files (kept in the settings file).
void readstep(app& a);

// 1 when name ends in one of the Poser extensions, plain or compressed (any case), else 0.
int isposerfile(const char* name);

// The number of files in a drop.
inline int16_t Draghowmanyfiles(const std::vector<std::string>& drop) {
    return (int16_t)std::min<size_t>(drop.size(), 32767);
}

// The Poser-folder request of command 276 and of the first start: true when a new
// address was taken and remembered. At the start, a cancel or a refused folder ends the
// program; from the command they leave the old address and the program as they were.
bool poserfolderrequest(app& a, bool atstart);
