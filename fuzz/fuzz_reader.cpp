// libFuzzer target for the reader: any bytes as a Poser file, then the geometry
// references of every line, as the listing would ask for them.
#include <cstddef>
#include <cstdint>

#include "platform/headless/headless.h"
#include "scene/geomref.h"
#include "shell/app.h"
#include "text/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static headless wn;
    static app a(wn);
    a.KEYS[VK_CONTROL_] = size & 1 ? 255 : 0;
    readenv env{wn, nullptr, a.KEYS};
    scopy(a.sc.filename, "fuzz.cr2", PATHLEN);
    beginread(a.sc, env);
    parsetext(a.sc, env, reinterpret_cast<const char*>(data), size);
    poserplace pl{"C:\\Poser", fsys::PathStyle::windows};
    for (int i = 0; i < a.sc.nn; ++i) {
        getfilename(a.sc, pl, a.sc.items[i].geomline);
        findsgeom(a.sc.items[i].geomline >= 0 ? a.sc.lines[a.sc.items[i].geomline] : nullptr);
        a.sc.items[i].par(false);
    }
    wn.log.clear();
    return 0;
}
