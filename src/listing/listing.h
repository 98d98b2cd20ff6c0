// The listing: one composition pass turns the item table into lines, either drawn on a
// paint's surface (screen pass) or written to the log file "__result_of_run.txt" (log
// pass, no surface). A pass decides which items the options show, their tree depths,
// the column widths, which geometry or texture files are missing (those lines are
// red), then walks the tree: each item under its listing parent (item::par), children
// in table order. Nothing is kept from one pass to the next but the item flags, the
// scroll offset and the selection.
#pragma once

#include <cstdint>
#include <string>

#include "listing/view.h"
#include "platform/platform.h"
#include "scene/geomref.h"
#include "scene/scene.h"

// What one listing pass works on: the loaded scene (its item flags are set), the view,
// and where files are looked for.
struct lister {
    scene& sc;
    view& v;
    poserplace pl;
};

constexpr uint32_t BLACK = RGB_(0, 0, 0);
constexpr uint32_t RED = RGB_(255, 0, 0);

// Writes one line: on dc at x 2, y lh * displ; or to the log with a newline. displ
// then counts one more row.
void show(const lister& a, Surface* dc, const char* s);

// One pass; dc null for the log pass (which the caller starts only with a file read,
// the log file open in v.LOG: the pass writes it and closes it).
void disptree(const lister& a, Surface* dc);

// Lists the shown, not yet listed children of parent (null: the roots) depth first.
// 1 when all were listed, 0 when a screen pass filled the window.
int walktree(const lister& a, Surface* dc, item* parent);

// The possessive display name of I ("1:Figure's Right Hand", "x (not in file)"), or 19
// blanks for null.
void genitive(const lister& a, std::string& pa, const item* I);

// The text shown in the GEOMETRY column for an item.
std::string geomtext(const lister& a, const item& it);

// Sets a surface's text colour for its lifetime (no surface: does nothing).
class TEXTCOLOR {
  public:
    TEXTCOLOR(Surface* dc, uint32_t c) : d(dc), col(c), old(dc ? dc->setcolor(c) : 0) {}
    ~TEXTCOLOR() {
        if (d) d->setcolor(old);
    }
    TEXTCOLOR(const TEXTCOLOR&) = delete;
    TEXTCOLOR& operator=(const TEXTCOLOR&) = delete;

    Surface* d;   // the surface, or null
    uint32_t col; // the colour it set
    uint32_t old; // the colour before
};
