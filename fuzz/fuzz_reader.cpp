// libFuzzer target for the reader and what works on its tables: any bytes as a Poser
// file, then the geometry references of every item, the node images, morph files and
// scripts, a screen pass of the listing with options chosen by the input, and the
// material names of every embedded mesh; then the rewrite a mend makes, on the same
// bytes, which must find every geometry reference on the line the reader put it on.
#include <cstddef>
#include <cstdint>

#include "shell/screen.h"
#include <cstdlib>
#include <map>
#include <string>

#include "materials/materials.h"
#include "mend/mend.h"
#include "platform/headless/headless.h"
#include "scene/geomref.h"
#include "scene/references.h"
#include "shell/app.h"
#include "text/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static headless wn;
    static app a(wn);
    const uint8_t bits = size ? data[0] : 0;
    a.KEYS[VK_CONTROL_] = bits & 1 ? 255 : 0;
    a.st.style = bits & 2 ? fsys::PathStyle::windows : fsys::PathStyle::posix;
    scopy(a.st.posername, bits & 2 ? "C:\\Poser" : "/nonexistent/Poser", PATHLEN);
    readenv env{&wn, nullptr, a.KEYS};
    scopy(a.sc.filename, bits & 4 ? "fuzz.pz2" : "fuzz.cr2", PATHLEN);
    beginread(a.sc, env);
    parsetext(a.sc, env, reinterpret_cast<const char*>(data), size);
    const poserplace pl = a.st.place();
    for (int i = 0; i < a.sc.nn; ++i) {
        getfilename(a.sc, pl, a.sc.items[i].geomline);
        findsgeom(a.sc.hasline(a.sc.items[i].geomline) ? a.sc.line(a.sc.items[i].geomline)
                                                       : nullptr);
        if (a.sc.items[i].ge) {
            a.mats->nmats = 0;
            readmats(a.materials(), a.sc.items[i]);
        }
    }
    // Every line naming an item's geometry, its whole reference replaced as fix replaces it, the
    // bytes handed over in pieces of a size the input chooses: the rewrite must count lines as the
    // reader did, and give back every other byte.
    std::map<int, mendplan> byline;
    for (int i = 0; i < a.sc.nn; ++i)
        eachgeomline(a.sc, a.sc.items[i], [&](int n) {
            const char* line = a.sc.hasline(n) ? a.sc.line(n) : nullptr;
            const char* ref = findgeom(line);
            if (!ref || byline.count(n)) return;
            const std::string text = unquoted(ref);
            if (text.empty()) return;
            byline[n] = {n,  "geometry",          text, size_t(ref - line), ":Runtime:x.obj",
                         {}, mendstatus::planned, ""};
        });
    filemend m;
    m.cr = a.sc.hascr;
    m.bom = a.sc.bom;
    for (auto& [n, p] : byline)
        m.plans.push_back(p);
    std::string rewritten;
    const std::string in(reinterpret_cast<const char*>(data), size);
    if (!rewritetext(m, in, rewritten, 1 + (bits % 61))) abort();
    size_t grown = in.size();
    for (const mendplan& p : m.plans)
        grown = grown - p.reference.size() + p.newref.size();
    if (rewritten.size() != grown) abort();

    // The node images, morph files and scripts, each looked for (no file is there).
    eachfileref(a.sc, [&](const fileref& r) { locatefileref(r, a.sc, pl, nullptr); });
    options& o = a.v.opt;
    o.showalljoints = bits >> 3 & 1;
    o.treefull = bits >> 4 & 1;
    o.showmat = o.showiks = o.showaltgeom = bits >> 5 & 1;
    o.showidf = bits >> 6 & 1;
    a.v.scroffset = bits & 0x80 ? -7 : 0;
    std::vector<drawn> out;
    recordingsurface s(out);
    paint(a, s, 300);
    wn.log.clear();
    return 0;
}
