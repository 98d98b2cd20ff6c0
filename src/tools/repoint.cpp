// The pointer change: an item pointed at another geometry file.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "scene/geomref.h"
#include "text/text.h"
#include "tools/tools.h"

bool newlines(const toolenv& t, const std::vector<lineedit>& edits) {
    scene& sc = t.sc;
    size_t need = 0;
    for (const lineedit& e : edits)
        need += std::max(e.size, e.text.size() + 1);
    if (need > wsleft(sc)) {
        t.ui.messagebox("I ran out of work space, so I changed none of these lines", "",
                        BOX_WARNING, false);
        return false;
    }
    for (const lineedit& e : edits) {
        char* block = getws(sc, int(std::max(e.size, e.text.size() + 1)));
        memcpy(block, e.text.c_str(), e.text.size() + 1);
        sc.lines[e.line] = block;
    }
    sc.reflinesknown = false; // a new line may name a file where the old did not
    return true;
}

bool unpointable(const toolenv& t, const char* file, const std::string& tail) {
    // The name becomes text in a Poser line: it must read back as this file.
    const char* why = unwritablename(tail);
    if (!why) why = foldbreakname(tail, fsys::separator(t.pl.style));
    if (!why) return false;
    t.ui.messagebox(printable(file).c_str(),
                    textf("I can't write this file's name into a Poser file: %s", why).c_str(),
                    BOX_WARNING, false);
    return true;
}

std::string pointableref(const toolenv& t, const char* file) {
    const poserplace& pl = t.pl;
    // The file may lie in the Poser folder or in any runtime; the reference is written
    // relative to the one that holds it.
    const int root = pl.rootof(file);
    const size_t n = root >= 0 ? strlen(pl.root(root)) : 0;
    if (root < 0 || !file[n] || climbsout(file + n)) {
        t.ui.messagebox(file, "This file must be in your Poser installation", BOX_WARNING, false);
        return "";
    }
    FILE* f = fsys::openread(file, pl.root(root));
    if (!f) {
        t.ui.messagebox(file, "I can't open this file", BOX_WARNING, false);
        return "";
    }
    fclose(f);
    const char sep = fsys::separator(pl.style);
    if (unpointable(t, file, file + n)) return "";
    // A reference is looked for in the roots in order: one that an earlier root also holds
    // would lead to that root's file, not to the one chosen.
    const std::string ref = poserform(file, n, sep);
    const located lands = locate(ref.c_str(), pl);
    if (lands.found && !fsys::samefile(lands.path.c_str(), file)) {
        t.ui.messagebox(
            lands.path.c_str(),
            "Poser would find this file under that name first: I won't point at the one you chose",
            BOX_WARNING, false);
        return "";
    }
    return ref;
}

bool changepointer(const toolenv& t) {
    scene& sc = t.sc;
    item* it = sc.selitem;
    static const char nopointer[] = "you must select an item that has a pointer to a geometry file";
    if (!it) {
        t.ui.messagebox((std::string(nopointer) + ". " + HOWTOSELECT).c_str(), "", BOX_WARNING,
                        false);
        return false;
    }
    if (!sc.hasline(it->geomline)) {
        t.ui.messagebox(nopointer, "", BOX_WARNING, false);
        return false;
    }
    const char* current = findgeom(sc.line(it->geomline));
    if (!current) {
        t.ui.messagebox(nopointer, "", BOX_WARNING, false);
        return false;
    }

    const poserplace& pl = t.pl;
    char old[512];
    const located where = locate(current, pl);
    scopy(old, where.path.c_str(), sizeof old);
    if (where.found && t.ui.messagebox(old, "this file exists: do you want to change the pointer?",
                                       BOX_YESNO, false) != ANSWER_YES)
        return false;
    const char sep = fsys::separator(pl.style);
    char folder[PATHLEN];
    folderof(folder, old, sep);
    char name[PATHLEN];
    scopy(name, old, PATHLEN);
    if (!t.ui.choosefile(name, folder, "new geometry file?", filterGEOM, false)) return false;

    const std::string ref = pointableref(t, name);
    if (ref.empty()) return false;

    // Every line that names the item's geometry (each of its blocks may), and for a
    // character those of its figures, which follow it.
    std::set<int> lines;
    eachgeomline(sc, *it, [&](int g) { lines.insert(g); });
    if (it->type == T_CHAR)
        for (int i = 0; i < sc.nn; ++i)
            if (sc.items[i].type == T_FIGURE && sc.items[i].parent == it)
                eachgeomline(sc, sc.items[i], [&](int g) { lines.insert(g); });
    std::vector<lineedit> edits;
    for (int g : lines) {
        if (!sc.hasline(g)) continue;
        const std::string was = sc.line(g);
        const char* r = findgeom(was.c_str());
        if (!r) continue;
        // The line up to the old reference, then the new one; a quoted one stays quoted.
        // The whole line: lines have no length limit, and its end must not be lost.
        edits.push_back({g, was.substr(0, r - was.c_str()) + ref + (was.back() == '"' ? "\"" : ""),
                         was.size() + 20});
    }
    if (!newlines(t, edits)) return false;
    // The new file is there (pointableref opened it): the item and its figures are no longer
    // red. A listing pass never clears the mark, so the tool that mended it does.
    it->error &= ~RED_ERROR;
    if (it->type == T_CHAR)
        for (int i = 0; i < sc.nn; ++i)
            if (sc.items[i].type == T_FIGURE && sc.items[i].parent == it)
                sc.items[i].error &= ~RED_ERROR;
    sc.edited = true;
    t.ui.menurepaint();
    return true;
}
