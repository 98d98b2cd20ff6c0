// Texture paths made relative to the root that holds them.
#include <cstring>
#include <string>

#include "scene/references.h"
#include "text/text.h"
#include "tools/tools.h"

int relativetextures(const toolenv& t) {
    scene& sc = t.sc;
    int count = 0;
    const poserplace& pl = t.pl;
    const char sep = fsys::separator(pl.style);
    for (int i = 0; i < sc.nn; ++i) {
        const item& it = sc.items[i];
        if ((it.type != T_MATERIAL && it.type != T_MATCONT) || it.geomline <= 0 ||
            !sc.hasline(it.geomline))
            continue;
        char* line = sc.line(it.geomline);
        char* q = findfirstquote(line);
        if (*q != '"' || q == line) continue;
        char* ref = q + 1;
        // Inside the Poser folder or a runtime: relative to the one that holds it.
        const int root = pl.rootof(ref);
        const size_t n = root >= 0 ? strlen(pl.root(root)) : 0;
        if (root < 0 || !ref[n]) continue;
        // The line only gets shorter, so it is rewritten where it stands.
        char* to = ref;
        for (const char* from = ref + n; (*to = *from == sep ? ':' : *from); ++from)
            ++to;
        ++count;
    }
    // Node images the same way: an absolute path inside a root becomes relative to it.
    eachfileref(sc, [&](const fileref& r) {
        if (r.kind != refkind::nodeimage || !r.quoted) return;
        char* ref = sc.lines[r.line] + r.at;
        const int root = pl.rootof(ref);
        const size_t n = root >= 0 ? strlen(pl.root(root)) : 0;
        if (root < 0 || !ref[n] || ref[n] == '"') return;
        char* to = ref;
        for (const char* from = ref + n; (*to = *from == sep ? ':' : *from); ++from)
            ++to;
        ++count;
    });
    if (count) sc.edited = true;
    // What changed lives in memory only until the file is written: said, as the find-missing
    // tool says it.
    const std::string text =
        count == 0 ? std::string("I changed no texture map pointers")
        : count == 1
            ? std::string("I changed 1 texture map pointer: write the Poser file to keep it")
            : textf("I changed %d texture map pointers: write the Poser file to keep them", count);
    t.ui.messagebox(text.c_str(), "TALLYMAN", BOX_OK, false);
    t.ui.menurepaint();
    return count;
}
