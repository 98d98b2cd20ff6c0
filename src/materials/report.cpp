// The materials check of props and characters, and the report that renders its findings.
#include <algorithm>
#include <cstring>
#include <set>

#include "materials/materials.h"
#include "scene/geomref.h"
#include "text/text.h"

namespace {

struct report {
    const matcheck& a;
    std::vector<finding>& out;
    bool f = false; // a geometry of the item under check is missing
    const char* nam(const item& it) const { return it.nam(a.showidf); }
    void add(findingkind k, const item& it, int line, std::string ref, std::string path,
             std::string text) {
        out.push_back(
            {k, a.sc.orig, line, it.idf, std::move(ref), std::move(path), std::move(text)});
    }
    // A geometry of `it` (its own file or its embedded block) that readmats did not find:
    // s is the path tried, or for an embedded block the line that closed it.
    void missing(const item& it, const char* s, std::string text) {
        f = true;
        const scene& sc = a.sc;
        if (it.ge) {
            add(findingkind::missinggeometry, it, it.line + 1, "", "", std::move(text));
        } else {
            const char* line = sc.lines[it.geomline];
            const char* ref = findgeom(line);
            add(findingkind::missinggeometry, it, it.geomline + 1, ref ? ref : "", s,
                std::move(text));
        }
    }
};

// The first character above it (following parent links), or null.
const item* owningcharacter(const item& it) {
    const item* p = it.parent;
    for (int steps = 0; p && steps <= MAXITEMS; ++steps, p = p->parent)
        if (p->type == T_CHAR) return p;
    return nullptr;
}

// Marks the list's names that an entry names; an entry naming none is red. Then writes
// the names no entry named. `owns` picks the item's material entries.
template <class Owns> void match(report& r, const char* kind, const item& owner, Owns owns) {
    matlist& m = r.a.mats;
    memset(m.matlchk, 0, sizeof m.matlchk);
    // With a geometry missing the list is incomplete: nothing is matched or listed.
    if (r.f) return;
    scene& sc = r.a.sc;
    for (int i = 0; i < sc.nn; ++i) {
        item& ent = sc.items[i];
        if (ent.type != T_MATERIAL || !owns(ent)) continue;
        int k = 0;
        while (k < m.nmats && strcmp(m.materials[k], ent.idf) != 0)
            ++k;
        if (k < m.nmats)
            m.matlchk[k] = 1;
        else if (strcmp(ent.idf, "Preview") != 0) // Poser adds it to every object it loads
            ent.error = RED_ERROR;
    }
    for (int k = 0; k < m.nmats; ++k)
        if (!m.matlchk[k])
            r.add(findingkind::materialwithoutentry, owner, owner.line + 1, m.materials[k], "",
                  textf("%s %s has no Poser material entry for %s, which is in its geometries.",
                        kind, r.nam(owner), m.materials[k]));
}

void propcheck(report& r, const item& P) {
    // An object Poser makes itself (a control, a force field) with no geometry line and no
    // mesh has no geometry to compare its materials with.
    if (P.builtin && P.geomline < 0 && !P.ge) return;
    scene& sc = r.a.sc;
    r.a.mats.nmats = 0;
    if (const char* s = readmats(r.a, P))
        r.missing(P, s, textf("Prop %s's geometry file %s.", r.nam(P), s));
    for (int i = 0; i < sc.nn; ++i) {
        const item& alt = sc.items[i];
        if (alt.type != T_ALTGEOM || alt.parent != &P) continue;
        if (const char* s = readmats(r.a, alt))
            r.missing(alt, s,
                      textf("Prop %s's altgeom %s (= %s)'s geometry file, which is\n    %s.",
                            r.nam(P), r.nam(alt), alt.idf, s));
    }
    match(r, "Prop", P, [&](const item& ent) { return ent.parent == &P; });
}

void charactercheck(report& r, const item& C) {
    scene& sc = r.a.sc;
    r.a.mats.nmats = 0;
    // A character all of whose parts carry embedded meshes has no geometry of its own; nor
    // has a pose's, which names no geometry file (it poses a figure that has one).
    if (C.x / 2 != C.y && !(sc.is_pose && C.geomline < 0)) {
        if (const char* s = readmats(r.a, C))
            r.missing(C, s, textf("Character %s's geometry file, which is\n    %s.", r.nam(C), s));
    }
    for (int i = 0; i < sc.nn; ++i) {
        const item& j = sc.items[i];
        if (j.type != T_JOINT || j.parent != &C) continue;
        if (const char* s = readmats(r.a, j))
            r.missing(j, s,
                      textf("Character %s's joint %s's geometry file, which is\n    %s.", r.nam(C),
                            r.nam(j), s));
    }
    for (int i = 0; i < sc.nn; ++i) {
        const item& alt = sc.items[i];
        if (alt.type != T_ALTGEOM || owningcharacter(alt) != &C) continue;
        if (const char* s = readmats(r.a, alt))
            r.missing(alt, s,
                      textf("Character %s's altgeom %s (= %s)'s geometry file, which is\n    %s.",
                            r.nam(C), r.nam(alt), alt.idf, s));
    }
    // The entries of its figure (and of anything but props hanging on the character);
    // a prop's entries belong to the prop's own check.
    match(r, "Character", C, [&](const item& ent) {
        return ent.parent && ent.parent->parent == &C && !proplike(ent.parent->type);
    });
}

} // namespace

void materialfindings(const matcheck& a, fsys::foldercache* folders, std::vector<finding>& out,
                      objcache* objs,
                      const std::function<void(const char* ref, matlist::geometry& g)>* lookup) {
    report r{a, out};
    scene& sc = a.sc;
    sc.redmat = true;
    for (int i = 0; i < sc.nn; ++i)
        if (sc.items[i].type == T_MATERIAL) sc.items[i].error = 0;
    std::unordered_map<std::string, matlist::geometry> cache; // one check's reads
    objcache own; // a report's own, when the caller keeps none for its run
    a.mats.cache = &cache;
    a.mats.folders = folders;
    a.mats.objs = objs ? objs : &own;
    a.mats.lookup = lookup;
    for (int i = 0; i < sc.nn; ++i) {
        r.f = false;
        if (sc.items[i].type == T_PROP) propcheck(r, sc.items[i]);
        if (sc.items[i].type == T_CHAR) charactercheck(r, sc.items[i]);
    }
    a.mats.cache = nullptr;
    a.mats.folders = nullptr;
    a.mats.objs = nullptr;
    a.mats.lookup = nullptr;
    for (int i = 0; i < sc.nn; ++i) {
        const item& ent = sc.items[i];
        if (ent.type != T_MATERIAL || !(ent.error & RED_ERROR)) continue;
        const item* owner = ent.parent;
        if (owner && owner->type == T_FIGURE) owner = owner->parent;
        const std::string of =
            owner ? textf("%s %s's geometries", owner->type == T_PROP ? "prop" : "character",
                          r.nam(*owner))
                  : std::string("its geometries");
        r.add(findingkind::unusedmaterial, ent, ent.line + 1, ent.idf, "",
              textf("The material '%s' is not in any of %s.", r.nam(ent), of.c_str()));
    }
}

int writematerialsreport(FILE* LOG, const char* orig, const std::vector<finding>& found,
                         const std::vector<finding>& files) {
    fprintf(LOG, "REPORT ON FILE %s\nThese seem to be missing-\n", printable(orig).c_str());
    int problems = 0;
    for (const finding& f : found) {
        // Its own line breaks lay the sentence out; everything else is escaped.
        std::string text;
        for (size_t at = 0, end; at <= f.message.size(); at = end + 1) {
            end = std::min(f.message.find('\n', at), f.message.size());
            text += (at ? "\n" : "") + printable(f.message.substr(at, end - at));
        }
        fprintf(LOG, "%s\n", text.c_str());
        problems += f.kind == findingkind::missinggeometry || f.kind == findingkind::unusedmaterial;
    }
    // The geometries named above are not named again.
    std::set<int> named;
    for (const finding& f : found)
        if (f.kind == findingkind::missinggeometry) named.insert(f.line);
    // In line order, whichever check found them.
    std::vector<const finding*> inorder;
    for (const finding& f : files)
        inorder.push_back(&f);
    std::stable_sort(inorder.begin(), inorder.end(),
                     [](const finding* x, const finding* y) { return x->line < y->line; });
    bool heading = false;
    for (const finding* p : inorder) {
        const finding& f = *p;
        if (f.kind == findingkind::absolutepath || f.kind == findingkind::foundelsewhere) continue;
        if (f.kind == findingkind::missinggeometry && named.count(f.line)) continue;
        if (!heading) fprintf(LOG, "Every file it refers to that I can't find-\n");
        heading = true;
        ++problems;
        fprintf(LOG, "line %d: %s\n", f.line, printable(f.message).c_str());
    }
    // Found by Poser's deep search, not where they say: Poser loads them, so they are said
    // apart and are no reason to open the report.
    heading = false;
    for (const finding* p : inorder) {
        if (p->kind != findingkind::foundelsewhere) continue;
        if (!heading) fprintf(LOG, "Not where it says, but Poser's deep search finds it-\n");
        heading = true;
        fprintf(LOG, "line %d: %s\n", p->line, printable(p->message).c_str());
    }
    return problems;
}
