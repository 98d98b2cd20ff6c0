// The loaded Poser file: one buffer holding the text and its work space, the line
// table pointing into it, a brace depth per line, and the item table built from it.
// Lives from one read to the next. Content problems go to the error log and never
// stop a read; functions answer null or 0 for nothing.
//
// The item table has MAXITEMS slots; slot 0 is the root item "UNIVERSE". One more
// record after the last slot is the junk item, which collects unrecognised top-level
// blocks and stands in for any item asked for once the table is full, so nothing is
// ever written outside the allocation.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "files/fsys.h"
#include "scene/findings.h"

class Platform;

constexpr int MAXITEMS = 10240;
constexpr int IDLEN = 64;         // identifiers and names: 63 characters and a NUL
constexpr int WORKSPACE = 131072; // bytes getws can hand out per read
constexpr int PATHLEN = 1024;

// The item's error flags: RED marks a line the listing draws red (a geometry or texture
// file that cannot be found; a material entry that names no material of its geometries).
constexpr uint8_t RED_ERROR = 2;

// An IK joint's state: IK_JOINT always, plus IK_PARENTIK when its parent is its IK parent
// (IK on) and IK_PARENTNONIK when it is its non-IK parent (IK off); both: ambiguous,
// neither: set wrong.
constexpr int8_t IK_JOINT = 1, IK_PARENTNONIK = 2, IK_PARENTIK = 4;

class item {
  public:
    int8_t type;      // an itemtype
    uint8_t s, t;     // listed / to be listed in the current listing pass
    char idf[IDLEN];  // Poser's identifier ("lShldr:1"), the key of findidf
    char name[IDLEN]; // the display name ("Left Shoulder"), the idf when none is given
    int8_t tl;        // tree level in the listing
    uint8_t sp;       // 1: its parent came from a "smartparent" line
    uint8_t error;    // RED_ERROR when its listing line is red
    int8_t ik;        // 0 no IK joint, else IK_JOINT with the IK_PARENT... bits
    uint8_t ge;       // 1: its geometry is embedded in the file (a character: none of its own)
    uint8_t builtin;  // 1: declared as an object Poser makes itself (controlProp, ...): without
                      // a geometry line or mesh it has no geometry to check
    uint8_t on;       // an IK chain: 1 on, 0 off
    int16_t x, y;     // character: joint "actor" lines, "geomCustom" lines in joint blocks
    int16_t lp;       // listing position on screen, -9999 when not drawn
    int32_t line;     // the line of its first block (from 0), -1 when only named
    int32_t geomline; // the line of its geometry or texture reference, -1 for none
    item* parent;     // its parent (a joint's non-IK parent), null for none
    item* ikparent;   // an IK joint's IK parent
    item* conf;       // the character a figure or prop conforms to

    void blank();        // everything empty except lp
    void setline(int n); // only when line is still negative
    // The item the listing hangs this one under: parent with trees in full; otherwise
    // the nearest non-joint ancestor, null when the chain ends first (or loops).
    item* par(bool treefull) const;
    const char* nam(bool showidf) const { return showidf ? idf : name; }
};

extern const char* const typenames[16];

enum itemtype : int8_t {
    T_NONE,
    T_CHAR,
    T_JOINT,
    T_PROP,
    T_FIGURE,
    T_JUNK,
    T_LIGHT,
    T_CAMERA,
    T_ALTGEOM,
    T_MAGBASE,
    T_MAGNET,
    T_MAGZONE,
    T_WAVE,
    T_IKCHAIN,
    T_MATERIAL,
    T_MATCONT
};

// True for the types that hang in the scene as props do: props, lights, cameras,
// alternate geometries, magnets and waves.
inline bool proplike(int type) {
    return type == T_PROP || (type >= T_LIGHT && type <= T_WAVE);
}

// Index from identifier to the first slot holding it, so a lookup answers exactly what
// a scan in table order would, in constant time. Valid while slots are only appended.
struct idindex {
    static constexpr int SIZE = 16384; // power of two above MAXITEMS + 1
    int32_t slot[SIZE];
    void clear();
    // Records slot i of items under its idf unless an earlier slot holds that idf.
    void add(const item* items, int i);
    // The first slot whose idf is k, or -1.
    int find(const item* items, const char* k) const;
};

struct scene {
    scene();
    ~scene();
    scene(const scene&) = delete;
    scene& operator=(const scene&) = delete;

    std::unique_ptr<item[]> items; // MAXITEMS slots + the junk item
    int nn = 0;
    int used = MAXITEMS; // slots below this may hold something; the rest are blank
    item* selitem = nullptr;
    item* junk() { return &items[MAXITEMS]; }

    char filename[PATHLEN] = "";
    char orig[PATHLEN] = "";

    // The text: file bytes, NUL, then at +size+1024 the work space [ww, wwe), then slack.
    std::unique_ptr<char[], fsys::freer> file;
    int fileleng = 0;
    std::unique_ptr<char*[], fsys::freer> lines;
    std::unique_ptr<int8_t[], fsys::freer> bnest;
    int filelines = 0;
    char* ww = nullptr;
    char* wwe = nullptr;

    // Lines holding a NUL byte, in line order: their text ends there, but a write gives
    // back the bytes as read: the text (textlen bytes from start), the blanks the read
    // trimmed before the NUL, then the rest of the line's bytes, still in the buffer up to
    // length. A line edited since no longer starts at start with textlen bytes.
    struct nulline {
        int line;
        const char* start;
        size_t textlen, length;
        std::string blanks;
    };
    std::vector<nulline> nullines;
    // Geometry lines an item names besides its geomline (a light's declaration block and
    // its definition block each name its geometry): {the item's line, the other line},
    // sorted once the read ends. See eachgeomline().
    std::vector<std::pair<int32_t, int32_t>> moregeom;
    // The lines the read found starting with a keyword of eachfileref (references.h), in
    // order; known until a tool replaces a line, and then every line is looked at again.
    std::vector<int32_t> reflines;
    bool reflinesknown = false;
    // The text opened with a UTF-8 byte order mark (line 0 starts after it; a write
    // gives it back); the text holds a CR (then CR, LF and CR LF each end a line).
    bool bom = false, hascr = false;
    // The text in memory differs from its file: a tool changed it since the read, and it
    // has not been written since.
    bool edited = false;
    // What the text and its tables hold of a run's shared budget (readenv::shared): taken
    // as they are allocated, given back when the text is released.
    fsys::sharedbudget* budget = nullptr;
    long long held = 0, charged = 0;
    long long reserved = 0; // held across a release: taken before a read again
    long long wanted = 0;   // after a busy read: what it would have held

    bool is_pose = false;
    int sharpline = -1;
    bool redmat = false, misobj = false;
    int nchars = 0, nprops = 0;
    int typecount[16] = {};

    FILE* ERR = nullptr;        // the error log while a read writes it
    int err = 0;                // problems written during the current read
    std::vector<finding> found; // the read's findings, in the error log's order

    std::unique_ptr<idindex> index;
    bool indexvalid = false; // only while a read appends items; slots move afterwards

    // Blanks every slot and the junk item, nn = 1, slot 0 = "UNIVERSE".
    void blankitems();
    // Releases the text, line and depth tables.
    void releasetext();
    // True when line n exists and was not removed by a tool.
    bool hasline(int n) const { return n >= 0 && n < filelines && lines && lines[n]; }
    // Line n, which the caller knows to be in the table (it may be removed: null).
    char* line(int n) const {
        assert(n >= 0 && n < filelines);
        return lines[n];
    }
};

// Calls f(line) for every line that names its geometry or texture: the lines of its
// earlier blocks that name one (scene::moregeom), then its geomline.
template <class F> void eachgeomline(const scene& sc, const item& it, F f) {
    if (it.line >= 0 && !sc.moregeom.empty()) {
        auto e = std::lower_bound(sc.moregeom.begin(), sc.moregeom.end(),
                                  std::make_pair(it.line, int32_t(-1)));
        for (; e != sc.moregeom.end() && e->first == it.line; ++e)
            f(int(e->second));
    }
    if (it.geomline >= 0) f(int(it.geomline));
}

// 1 and one more slot counted when a slot is free; 0 and nothing changed when full.
int nnadd(scene& sc);

// n bytes of work space, or null (nothing changed) when they do not fit before wwe.
char* getws(scene& sc, int n);
// Clears its mark of a file not found (a listing pass only ever sets it); a material's
// mark the materials check made (redmat: its material is not in its geometries) stays
// until the next check.
inline void unmarkmissing(const scene& sc, item& it) {
    if (!(sc.redmat && (it.type == T_MATERIAL || it.type == T_MATCONT))) it.error &= ~RED_ERROR;
}

// The bytes of work space getws can still hand out; 0 before a read.
inline size_t wsleft(const scene& sc) {
    return sc.ww ? size_t(sc.wwe - sc.ww) : 0;
}

// The item whose idf is text (leading blanks and a "BODY:" prefix dropped), or a new
// one with that idf (cut to 63), type (negative: 0) and line. Never null: once the
// table is full the junk item is answered instead of a new item.
item* findidf(scene& sc, int8_t type, const char* text, int ln);

// The next free slot, blanked and counted, or the junk item when the table is full.
item* newitem(scene& sc);

// Makes it findable by findidf; called once its idf is final (after newitem).
void indexitem(scene& sc, item* it);

// Slot of p in the table, MAXITEMS for the junk item, -1 for null.
int slotof(const scene& sc, const item* p);
