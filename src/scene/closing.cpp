// The read's closing passes: names, IK order, title, unresolved names, the error log.
#include <algorithm>
#include <cstring>
#include <string>

#include "names/gstr.h"
#include "platform/platform.h"
#include "scene/reader.h"
#include "text/text.h"

static void namepass(scene& sc) {
    sc.nchars = sc.nprops = 0;
    for (int i = 0; i < sc.nn; ++i) {
        item& it = sc.items[i];
        if (const char* r = getstringres(it.name)) scopy(it.name, r, IDLEN);
        if (const char* r = getstringres(it.idf)) scopy(it.idf, r, IDLEN);
        if (!it.name[0]) {
            scopy(it.name, it.idf, IDLEN);
        } else if (it.type == T_CHAR && strlen(it.idf) + strlen(it.name) < 62) {
            char both[2 * IDLEN]; // the sum is below 62, so it fits a name
            snprintf(both, sizeof both, "%s:%s", it.idf, it.name);
            scopy(it.name, both, IDLEN);
        }
        if (it.type == T_CHAR) ++sc.nchars;
        if (it.type == T_PROP) ++sc.nprops;
    }
}

// Moves each IK joint to the slot after its parent and keeps every pointer on the
// record it meant. A joint whose parent comes after it (or is not in the table) stays
// where it is, so no item is lost or duplicated.
static void ikpass(scene& sc) {
    item* base = sc.items.get();
    for (int old = 1; old < sc.nn; ++old) {
        if (!sc.items[old].ik) continue;
        const int p = slotof(sc, sc.items[old].parent);
        if (p < 0 || p + 1 >= old) continue;
        item moving = sc.items[old];
        memmove(&sc.items[p + 2], &sc.items[p + 1], sizeof(item) * (old - p - 1));
        sc.items[p + 1] = moving;
        auto fix = [&](item*& q) {
            if (!q) return;
            const int s = int(q - base);
            if (s == old)
                q = base + p + 1;
            else if (s > p && s < old)
                q = base + s + 1;
        };
        for (int i = 1; i < sc.nn; ++i) {
            fix(sc.items[i].parent);
            fix(sc.items[i].ikparent);
            fix(sc.items[i].conf);
        }
    }
}

void closingpasses(scene& sc, const readenv& env) {
    namepass(sc);
    ikpass(sc);
    std::sort(sc.moregeom.begin(), sc.moregeom.end());
    sc.indexvalid = false;
    std::string title = std::string("tallyman: ") + sc.orig;
    if (env.wn) SetTitle(*env.wn, title.c_str());
    for (int i = 1; i < sc.nn; ++i)
        if (sc.items[i].line < 0) {
            ++sc.err;
            sc.found.push_back(
                {findingkind::unresolvedname, sc.orig, 0, sc.items[i].idf, "", "",
                 textf("unsatisfied reference: %s (= %s)", sc.items[i].idf, sc.items[i].name)});
        }
    // The error log is the rendering of the read's findings, below its heading.
    if (sc.ERR) {
        // A parentage line names its line in the log; the finding holds it as data.
        for (const finding& f : sc.found)
            fprintf(sc.ERR, "%s%s\n",
                    f.kind == findingkind::parentage ? textf("line %d: ", f.line).c_str() : "",
                    f.message.c_str());
        fclose(sc.ERR);
        sc.ERR = nullptr;
        if (sc.err > 0 && env.errname && env.wn && !env.wn->openineditor(env.errname))
            env.wn->messagebox(env.errname, EDITORFAILED, BOX_WARNING, false);
    }
}
