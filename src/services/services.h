// What the tools, the checks and the listing may ask of the window, and nothing more:
// message boxes, the file choice, repaints, the dialog filters. A box or dialog runs a
// nested event loop, so the program counts as busy while one is open (busyscope): the
// shell then ignores further commands, keys, clicks and drops. The shell owns one
// services object for the program's life; the layers below it get a reference.
#pragma once

#include "platform/platform.h"
#include "services/commands.h"

// The dialog filters: Poser files (plain and compressed), OBJ files (what extraction
// writes), geometry files (.obj and .obz, what a pointer may name), Poser's library
// preferences, a product's zip, all files.
struct filter {
    const char* desc;
    const char* patterns;
};
extern const filter filterCR2etc, filterOBJ, filterGEOM, filterXML, filterZIP, filterall;

// The box of a command that works on the file read, before one is read.
constexpr const char* READFIRSTCAPTION = "Read a Poser file first";
constexpr const char* READFIRST =
    "This command works on the Poser file read: read one with \"read Poser file\" in the menu, "
    "from the recent files, or by dropping it on the window.";

class services {
  public:
    explicit services(Platform& w) : wn(w) {}
    Platform& wn;
    bool busy = false; // a command, key action, drop, click, box or dialog is running

    // A box through the window, busy while it is open; answers as Platform::messagebox.
    int messagebox(const char* text, const char* caption, unsigned style, bool owned);
    // The file dialog: filename is in/out (PATHLEN bytes), starting in initdir. True when
    // the user confirmed a file, false when refused (filename then unchanged).
    bool choosefile(char* filename, const char* initdir, const char* title, const filter& f,
                    bool save);
    // The platform's folder chooser, opened at initdir: true and the folder in name
    // (PATHLEN bytes) when the user chose one.
    bool choosefolder(char* name, const char* initdir, const char* title);
    // Redraws the menu bar (its check marks), then repaints.
    void menurepaint();
};

// Marks the program busy for its lifetime (nesting keeps the outer state).
class busyscope {
  public:
    explicit busyscope(services& s) : ui(s), was(s.busy) { ui.busy = true; }
    ~busyscope() { ui.busy = was; }
    busyscope(const busyscope&) = delete;
    busyscope& operator=(const busyscope&) = delete;

  private:
    services& ui;
    bool was;
};
