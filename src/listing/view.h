// The listing's state for the whole run: the twelve display options (not stored between
// runs; they start from fixed values), the scroll offset, the row counter of the pass
// under way, the client height of the last paint, and the column widths. Also the
// table of option commands with their keys and menu texts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "files/fsys.h"
#include "scene/geomref.h"
#include "scene/scene.h"
#include "services/commands.h"

struct options {
    uint8_t showonik = 1, showallik = 0, showmag = 1, showcam = 1, showchar = 0, fullgeom = 0,
            showaltgeom = 0, showalljoints = 0, treefull = 0, showiks = 0, showmat = 0, showidf = 0;
};

struct optionentry {
    int id;        // command identifier
    char key;      // its letter key
    bool keytotop; // the key also scrolls to the top
    uint8_t options::*flag;
};
extern const optionentry optiontable[12];
// The entry of command id, or null.
const optionentry* optionbyid(int id);
const optionentry* optionbykey(char key);

// Work tables of one listing pass, kept between passes only to reuse their memory.
struct passwork {
    std::vector<int> par;         // par() slot per item, -1 for none
    std::vector<int> first, next; // children of each slot, in table order
    int rootfirst = -1;           // the first item whose par() is none
    std::vector<int> stack;       // the walk's pending siblings
    std::unique_ptr<idindex> ids{new idindex};
    std::unordered_map<std::string, located> opens; // reference -> where it is
    std::unique_ptr<fsys::foldercache> folders;     // listings for case-insensitive lookups
};

struct view {
    options opt;
    int displ = 0;
    int lh = 15;
    int scroffset = 0;
    int maxy = 0;
    int nlines = 0;
    int geomw = 1, namew = 1;
    uint8_t displaymode = 0; // 1: the help text is shown (until Escape or a command)
    int helptop = 0;         // the help text's first row shown
    int helprows = 0;        // the help text's rows at its last paint
    int xoffset = 0;         // columns scrolled sideways (the text's first ones not drawn)
    int widest = 0;          // the longest row of the last paint, in columns
    // The first row a line of the listing takes: row 1, or row 2 once scrolled down (row 1
    // then holds the "^" marks).
    int firstrow() const { return scroffset ? 2 : 1; }
    FILE* LOG = nullptr;
    passwork work;
};
