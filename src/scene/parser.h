// The recognition rules' running state for one read, and the rules themselves: each
// line of depth 1, 2 or 3 (the depth after the line's own brace) goes through
// recognise in file order.
// Internal to the reader.
#pragma once

#include <cstdint>

#include "scene/reader.h"
#include "scene/scene.h"

// A line's depth in the signed byte table; the running depth itself is not bounded
// by it, so 128 or more open braces cannot wrap round to a shallow depth.
inline int8_t clampdepth(int d) {
    return d > 127 ? 127 : d < -128 ? -128 : (int8_t)d;
}

class parser {
  public:
    parser(scene& sc, const readenv& env);
    // `line` starts at its first non-blank and lies in the reader's buffer, which has
    // room behind its text (the rules load 16 bytes at a time).
    void recognise(int ln, char* line, int depth);
    // Depth-3 lines matter only inside an alternate geometry, IK chain or material.
    bool insubitem() const { return cursub != nullptr; }
    struct keyword; // a word the rules know (recognise.cpp)

  private:
    struct words {
        const char* w1;
        int n1;             // first word (n1 0 when none)
        const keyword* key; // what the first word is to the rules, or null
        const char* w2;
        int n2;            // second word
        const char* rest1; // from the first word to the end
        const char* rest2; // from the second word to the end ("" when none)
        bool is2(const char* k) const;
    };
    void depth1(int ln, const words& w);
    void depth2(int ln, const words& w);
    void depth3(int ln, const words& w);
    void weldline(int ln, const words& w);
    bool mapline(const words& w) const;
    void closejoint();
    item* lookup(const char* t) { return findidf(sc, -1, t, -1); }
    item* subitem(int8_t type, const words& w, int ln);

    scene& sc;
    const readenv& env;
    int itemtype = 0;
    item* curchar = nullptr;
    item* curitem = nullptr;
    item* cursub = nullptr;
    int weld = 0; // 1 weld, 2 addChild pending
    char weldname[128] = "";
    char acpar[IDLEN] = "", acikpar[IDLEN] = "", acnikpar[IDLEN] = "";
    int pendinggeom = -1; // the latest "figureResFile" line not "none"
};
