// One listing pass: which items show, their depths and columns, red for missing files.
#include <algorithm>
#include <cstring>

#include "listing/listing.h"
#include "scene/geomref.h"
#include "text/text.h"

// Rows above firstrow() hold no text (row 1 is the "^" marks' once the listing is
// scrolled); a row scrolled sideways loses its first columns.
void show(const lister& a, Surface* dc, const char* s) {
    if (dc) {
        const int n = (int)strlen(s);
        a.v.widest = std::max(a.v.widest, n);
        if (a.v.displ >= a.v.firstrow())
            dc->text(2, a.v.lh * a.v.displ, s + std::min(a.v.xoffset, n));
    } else if (a.v.LOG)
        fprintf(a.v.LOG, "%s\n", s);
    ++a.v.displ;
}

std::string geomtext(const lister& a, const item& it) {
    if (it.geomline >= 0) {
        if (!a.sc.hasline(it.geomline)) return "";
        const char* line = a.sc.line(it.geomline);
        const char* r = a.v.opt.fullgeom ? findgeom(line) : findsgeom(line);
        if (!r) {
            // One of Poser's own files by its internal name: its name, as Poser shows it.
            if (const char* own = resourcename(line)) return std::string("Poser's ") + own;
        }
        // The full view shows where a reference was found when a runtime holds it, or its
        // compressed (or inflated) twin was taken.
        if (r && a.v.opt.fullgeom) {
            auto f = a.v.work.opens.find(r);
            const std::string said = unquoted(r);
            if (f != a.v.work.opens.end() && f->second.found && !said.empty() &&
                (f->second.root > 0 ||
                 fsys::lower8(f->second.path.back()) != fsys::lower8(said.back())))
                return f->second.path;
        }
        return r ? r : "";
    }
    if (it.ge) return a.sc.is_pose ? "          " : "<embedded>";
    return "";
}

static bool visible(const options& o, item& it) {
    switch (it.type) {
    case T_NONE:
        return true;
    case T_CHAR:
        if (it.geomline < 0) it.ge = 1;
        return true;
    case T_JOINT:
        return o.showalljoints || (it.ik && o.showallik) || ((it.ik & IK_PARENTIK) && o.showonik);
    case T_PROP:
        return true;
    case T_LIGHT:
    case T_CAMERA:
        return o.showcam;
    case T_ALTGEOM:
        return o.showaltgeom;
    case T_MAGBASE:
    case T_MAGNET:
    case T_MAGZONE:
    case T_WAVE:
        return o.showmag;
    case T_IKCHAIN:
        return o.showiks;
    case T_MATERIAL:
    case T_MATCONT:
        return o.showmat;
    default:
        return false; // figures, junk
    }
}

// par() of every item as a slot (the junk item as nn, none as -1), the children lists,
// and the depths. One pass over the table; a parent chain that loops ends at depth 127.
static void buildtree(const lister& a) {
    scene& sc = a.sc;
    passwork& w = a.v.work;
    const int n = sc.nn;
    const bool full = a.v.opt.treefull;
    w.par.assign(n + 1, -1);
    for (int i = 0; i <= n; ++i) {
        const item* p = (i < n ? sc.items[i] : *sc.junk()).par(full);
        const int s = slotof(sc, p);
        w.par[i] = s == MAXITEMS ? n : s;
    }
    w.first.assign(n + 1, -1);
    w.next.assign(n + 1, -1);
    w.rootfirst = -1;
    std::vector<int> last(n + 1, -1);
    int rootlast = -1;
    for (int i = 0; i < n; ++i) {
        const int p = w.par[i];
        if (p < 0) {
            if (rootlast < 0)
                w.rootfirst = i;
            else
                w.next[rootlast] = i;
            rootlast = i;
        } else {
            if (last[p] < 0)
                w.first[p] = i;
            else
                w.next[last[p]] = i;
            last[p] = i;
        }
    }
    // Depths: follow each chain up to a known depth, then fill in on the way back.
    std::vector<int> depth(n + 1, -1), chain;
    for (int i = 0; i <= n; ++i) {
        chain.clear();
        int k = i;
        while (k >= 0 && depth[k] == -1) {
            depth[k] = -2; // on the chain being followed
            chain.push_back(k);
            k = w.par[k];
        }
        int d = k < 0 ? -1 : depth[k] == -2 ? 126 : depth[k]; // -2: the chain loops
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            d = d >= 127 ? 127 : d + 1;
            depth[*it] = d;
        }
    }
    for (int i = 0; i < n; ++i)
        sc.items[i].tl = (int8_t)depth[i];
    w.ids->clear();
    for (int i = 0; i < n; ++i)
        w.ids->add(sc.items.get(), i);
    w.opens.clear();
    w.folders.reset(new fsys::foldercache);
}

// Makes the listing parents of shown items shown, up their chains.
static void propagate(const lister& a) {
    scene& sc = a.sc;
    const std::vector<int>& par = a.v.work.par;
    const int n = sc.nn;
    for (int i = n - 1; i >= 1; --i) {
        if (!sc.items[i].t) continue;
        for (int p = par[i]; p >= 0;) {
            item& it = p < n ? sc.items[p] : *sc.junk();
            if (it.t) break;
            it.t = 1;
            if (p == 0 || p == n) break; // the root and the junk item are never children
            p = par[p];
        }
    }
}

// Where the reference on a geometry line is: each distinct reference is looked up once
// per pass, in the Poser folder and then the runtimes.
static const located* findgeometry(const lister& a, int line) {
    if (!a.sc.hasline(line)) return nullptr;
    const char* ref = findgeom(a.sc.line(line));
    if (!ref) return nullptr;
    passwork& w = a.v.work;
    auto found = w.opens.find(ref);
    if (found == w.opens.end())
        found = w.opens.emplace(ref, locate(ref, a.pl, w.folders.get())).first;
    return &found->second;
}

void disptree(const lister& a, Surface* dc) {
    scene& sc = a.sc;
    view& v = a.v;
    for (;;) {
        if (dc && sc.nn == 0) {
            v.displ = 1;
            show(a, dc, "I haven't read a file yet");
            return;
        }
        v.displ = v.scroffset + 1;
        v.widest = 0;
        std::string s;
        show(a, dc, "listing of items in Poser file");
        show(a, dc, printable(sc.orig).c_str());
        s = counted(sc.nchars, "character") + ", " + counted(sc.nprops, "prop") + ", has " +
            counted(sc.fileleng, "byte") + ", " + counted(sc.filelines, "line");
        show(a, dc, s.c_str());
        sc.misobj = false;

        memset(sc.typecount, 0, sizeof sc.typecount);
        buildtree(a);
        for (int i = 0; i < sc.nn; ++i) {
            item& it = sc.items[i];
            it.s = 0;
            if (it.type >= 0 && it.type < 16) ++sc.typecount[it.type];
            it.t = visible(v.opt, it);
            if (v.opt.showchar && it.type != T_CHAR) it.t = 0;
            if (dc) it.lp = -9999;
        }
        propagate(a);

        bool geometries = false, textures = false; // what the legend says is red
        for (int i = 0; i < sc.nn; ++i) {
            item& it = sc.items[i];
            if (!it.t) continue;
            // Red when any line that names its geometry names a file that is not there.
            eachgeomline(sc, it, [&](int line) {
                const located* g = findgeometry(a, line);
                if (g && !g->found) {
                    it.error |= RED_ERROR;
                    sc.misobj = true;
                    (it.type == T_MATERIAL || it.type == T_MATCONT ? textures : geometries) = true;
                }
            });
        }

        v.nlines = 0;
        size_t gw = 0, nw = 0;
        for (int i = 0; i < sc.nn; ++i) {
            const item& it = sc.items[i];
            if (!it.t) continue;
            ++v.nlines;
            gw = std::max(gw, it.geomline > 0 ? geomtext(a, it).size() : size_t(10));
            nw = std::max(nw, strlen(it.nam(v.opt.showidf)) + 2 * size_t(it.tl));
        }
        v.geomw = v.nlines ? int(gw) + 1 : 1;
        v.namew = v.nlines ? int(nw) + 1 : 1;

        if (dc) {
            if (geometries) show(a, dc, "Items with missing geometry files are in red.");
            if (textures) show(a, dc, "Materials with missing texture files are in red.");
            if (sc.redmat && v.opt.showmat)
                show(a, dc,
                     "Materials which are not in their item's geometries, are in red: I can't "
                     "check this where geometries are missing.");
        }
        // Each heading over its column, as compose() lays the rows out.
        s = textf(" %-7s %-*s %-*s %-25s INFO", "TYPE", v.geomw, "GEOMETRY", v.namew, "NAME",
                  "PARENT");
        show(a, dc, s.c_str());

        const int complete = walktree(a, dc, nullptr);

        if (dc && v.displ <= v.firstrow()) {
            // Every line lay above the window: back by whole windows (at least a row).
            v.scroffset += std::max(1, v.maxy / v.lh);
            continue;
        }
        if (dc) {
            // Row 1 is the "^" marks' own when more lies above.
            if (!complete)
                for (int x = 2; x <= 982; x += 20)
                    dc->text(x, (v.maxy / v.lh) * v.lh + v.lh, "V");
            if (v.scroffset != 0)
                for (int x = 2; x <= 982; x += 20)
                    dc->text(x, v.lh, "^");
            if (sc.selitem && sc.selitem->lp == -9999) sc.selitem = nullptr;
            if (sc.selitem) {
                sc.sharpline = sc.selitem->lp;
                dc->text(2, sc.sharpline, "#");
            }
        } else {
            fprintf(v.LOG, "~~~~~~~~~~~~~~~~\n");
            for (int t = 1; t < 16; ++t)
                if (sc.typecount[t]) fprintf(v.LOG, "%4d %s\n", sc.typecount[t], typenames[t]);
            fclose(v.LOG);
            v.LOG = nullptr;
        }
        return;
    }
}
