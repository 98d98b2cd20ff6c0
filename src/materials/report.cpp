#include <cstring>

#include "materials/materials.h"
#include "shell/app.h"
#include "shell/window.h"

namespace {

struct report {
    app& a;
    FILE* LOG;
    bool e = false; // something the user must see: a missing geometry, an unmatched entry
    bool f = false; // a geometry of the item under check is missing
    const char* nam(const item& it) const { return it.nam(a.v.opt.showidf); }
};

// The first character above it (following parent links), or null.
const item* owningcharacter(const item& it) {
    const item* p = it.parent;
    for (int steps = 0; p && steps <= MAXITEMS; ++steps, p = p->parent)
        if (p->type == T_CHAR) return p;
    return nullptr;
}

bool proplike(const item* it) {
    return it && (it->type == T_PROP || (it->type >= T_LIGHT && it->type <= T_WAVE));
}

// Marks the list's names that an entry names; an entry naming none is red. Then writes
// the names no entry named. `owns` picks the item's material entries.
template <class Owns> void match(report& r, const char* kind, const item& owner, Owns owns) {
    matlist& m = *r.a.mats;
    memset(m.matlchk, 0, sizeof m.matlchk);
    // With a geometry missing the list is incomplete: nothing is matched or listed.
    if (r.f) return;
    scene& sc = r.a.sc;
    for (int i = 0; i < sc.nn; ++i) {
        item& ent = sc.items[i];
        if (ent.type != T_MATERIAL || !owns(ent)) continue;
        int k = 0;
        while (k < m.nmats && strcmp(m.materials[k], ent.idf) != 0) ++k;
        if (k < m.nmats) {
            m.matlchk[k] = 1;
        } else {
            ent.error = 2;
            r.e = true;
        }
    }
    for (int k = 0; k < m.nmats; ++k)
        if (!m.matlchk[k])
            fprintf(r.LOG, "%s %s's Poser material entry for %s, which is in its geometries.\n", kind,
                    r.nam(owner), m.materials[k]);
}

void missing(report& r) { r.f = r.e = true; }

void propcheck(report& r, const item& P) {
    scene& sc = r.a.sc;
    r.a.mats->nmats = 0;
    if (const char* s = readmats(r.a, P)) {
        fprintf(r.LOG, "Prop %s's geometry file %s.\n", r.nam(P), s);
        missing(r);
    }
    for (int i = 0; i < sc.nn; ++i) {
        const item& alt = sc.items[i];
        if (alt.type != T_ALTGEOM || alt.parent != &P) continue;
        if (const char* s = readmats(r.a, alt)) {
            fprintf(r.LOG, "Prop %s's altgeom %s (= %s)'s geometry file, which is\n    %s.\n",
                    r.nam(P), r.nam(alt), alt.idf, s);
            missing(r);
        }
    }
    match(r, "Prop", P, [&](const item& ent) { return ent.parent == &P; });
}

void charactercheck(report& r, const item& C) {
    scene& sc = r.a.sc;
    r.a.mats->nmats = 0;
    // A character all of whose parts carry embedded meshes has no geometry of its own.
    if (C.x / 2 != C.y) {
        if (const char* s = readmats(r.a, C)) {
            fprintf(r.LOG, "Character %s's geometry file, which is\n    %s.\n", r.nam(C), s);
            missing(r);
        }
    }
    for (int i = 0; i < sc.nn; ++i) {
        const item& j = sc.items[i];
        if (j.type != T_JOINT || j.parent != &C) continue;
        if (const char* s = readmats(r.a, j)) {
            fprintf(r.LOG, "Character %s's joint %s's geometry file, which is\n    %s.\n", r.nam(C),
                    r.nam(j), s);
            missing(r);
        }
    }
    for (int i = 0; i < sc.nn; ++i) {
        const item& alt = sc.items[i];
        if (alt.type != T_ALTGEOM || owningcharacter(alt) != &C) continue;
        if (const char* s = readmats(r.a, alt)) {
            fprintf(r.LOG, "Character %s's altgeom %s (= %s)'s geometry file, which is\n    %s.\n",
                    r.nam(C), r.nam(alt), alt.idf, s);
            missing(r);
        }
    }
    // The entries of its figure (and of anything but props hanging on the character);
    // a prop's entries belong to the prop's own check.
    match(r, "Character", C, [&](const item& ent) {
        return ent.parent && ent.parent->parent == &C && !proplike(ent.parent);
    });
}

} // namespace

bool checkmaterials(app& a) {
    report r{a, fsys::openlog(a.st.logname)};
    if (!r.LOG) {
        messagebox(a, "I can't open my log file", "TALLYMAN", BOX_WARNING, false);
        return false;
    }
    scene& sc = a.sc;
    fprintf(r.LOG, "REPORT ON FILE %s\nThese seem to be missing-\n", sc.orig);
    sc.redmat = true;
    for (int i = 0; i < sc.nn; ++i)
        if (sc.items[i].type == T_MATERIAL) sc.items[i].error = 0;
    std::unordered_map<std::string, matlist::geometry> cache; // one report's reads
    a.mats->cache = &cache;
    fsys::foldercache folders;
    a.mats->folders = &folders;
    for (int i = 0; i < sc.nn; ++i) {
        r.f = false;
        if (sc.items[i].type == T_PROP) propcheck(r, sc.items[i]);
        if (sc.items[i].type == T_CHAR) charactercheck(r, sc.items[i]);
    }
    a.mats->cache = nullptr;
    a.mats->folders = nullptr;
    for (int i = 0; i < sc.nn; ++i) {
        const item& ent = sc.items[i];
        if (ent.type != T_MATERIAL || !(ent.error & 2)) continue;
        const item* owner = ent.parent;
        if (owner && owner->type == T_FIGURE) owner = owner->parent;
        fprintf(r.LOG, "The material '%s' in any of %s %s's geometries.\n", r.nam(ent),
                owner && owner->type == T_PROP ? "prop" : "character", owner ? r.nam(*owner) : "");
    }
    fclose(r.LOG);
    if (r.e) a.wn.openineditor(a.st.logname);
    menurepaint(a);
    return true;
}
