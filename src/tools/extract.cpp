// Extraction of a prop's embedded mesh to an OBJ file.
#include <cstring>
#include <string>

#include "text/text.h"
#include "tools/tools.h"

extracted extractgeometry(const toolenv& t) {
    extracted r;
    scene& sc = t.sc;
    item* it = sc.selitem;
    if (!it || it->type != T_PROP || !it->ge) {
        t.ui.messagebox(
            (std::string("you must select a prop whose geometry is embedded. ") + HOWTOSELECT)
                .c_str(),
            "", BOX_WARNING, false);
        return r;
    }
    if (it->line < 0) return r;
    int first = it->line;
    while (first < sc.filelines && sc.bnest[first] < 3)
        ++first;
    if (first >= sc.filelines) return r;

    const char sep = fsys::separator(t.pl.style);
    // Proposed: the prop's name in the Poser folder's Runtime/Geometries (as the disk spells
    // it), where a mesh belongs; the file's own folder when there is none.
    char name[PATHLEN], folder[PATHLEN];
    std::string geometries;
    if (fsys::findpath((std::string(t.pl.posername) + sep + "Runtime" + sep + "Geometries").c_str(),
                       t.pl.posername, geometries) &&
        fsys::isfolder(geometries.c_str()))
        scopy(folder, geometries.c_str(), PATHLEN);
    else
        folderof(folder, sc.orig, sep);
    std::string base;
    for (const char* c = it->name; *c; ++c)
        base += (unsigned char)*c < ' ' || strchr("/\\:*?\"<>|", *c) ? '_' : *c;
    if (base.empty() || base[0] == '.') base = "prop" + base;
    scopy(name, (std::string(folder) + sep + base + ".obj").c_str(), PATHLEN);
    if (!t.ui.choosefile(name, folder, "file to write to?", filterOBJ, true)) return r;

    const size_t n = strlen(t.pl.posername);
    if (!inposer(t.pl, name)) {
        t.ui.messagebox(name, "This file must be in your Poser installation", BOX_WARNING, false);
        return r;
    }
    if (unpointable(t, name, name + n)) return r;
    if (isexamined(sc, name)) {
        t.ui.messagebox(name,
                        "This is the file that I am looking at: I won't write the mesh over it",
                        BOX_WARNING, false);
        return r;
    }
    fsys::safewriter w;
    const size_t nl = strlen(name);
    const bool obz = nl > 4 && samenocase(name + nl - 4, ".obz"); // a compressed geometry
    if (!w.open(name, true, obz)) {
        t.ui.messagebox(name, w.why(), BOX_WARNING, false);
        return r;
    }
    // The mesh: its lines of depth 3 without their indentation, less the "numb" headers.
    int e = first;
    for (; e < sc.filelines && sc.bnest[e] == 3; ++e) {
        if (!sc.line(e)) continue;
        const char* text = skipsp(sc.line(e));
        if (strncmp(text, "numb", 4) == 0) continue;
        w.writeline(text, strlen(text));
    }
    if (e >= sc.filelines) e = sc.filelines - 1; // the table ended inside the mesh
    if (!w.commit()) {
        t.ui.messagebox(name, "I couldn't write all of this file: it is left as it was",
                        BOX_WARNING, false);
        return r;
    }
    r.written = true;
    if (t.ui.messagebox("shall I change my copy of the file to non-embedded format?", "", BOX_YESNO,
                        false) != ANSWER_YES)
        return r;

    int k = it->line;
    while (k < sc.filelines && sc.bnest[k] < 2)
        ++k;
    if (k + 1 >= sc.filelines) return r;
    // New lines come from the work space, so no line that stays is overwritten.
    static const char offset[] = "\tstorageOffset 0 0 0";
    const std::string geom = "\tobjFileGeom 0 0 " + poserform(name, n, sep);
    if (!newlines(t, {{k, offset}, {k + 1, geom}})) return r;
    for (int i = k + 2; i <= e; ++i)
        sc.lines[i] = nullptr;
    const int after = std::max(e, k + 1) + 1;
    if (after < sc.filelines && sc.lines[after] && !sc.lines[after][0]) sc.lines[after] = nullptr;
    it->ge = 0;
    it->geomline = k + 1;
    r.pointed = true;
    sc.edited = true;
    t.ui.menurepaint();
    return r;
}
