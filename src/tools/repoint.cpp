// The pointer change: an item pointed at another geometry file.
#include <cstring>
#include <string>

#include "scene/geomref.h"
#include "text/text.h"
#include "tools/tools.h"

char* newline(const toolenv& t, const std::string& text, size_t size) {
    char* block = getws(t.sc, int(std::max(size, text.size() + 1)));
    if (!block) {
        t.ui.messagebox("I ran out of work space", "", BOX_WARNING, false);
        return nullptr;
    }
    memcpy(block, text.c_str(), text.size() + 1);
    return block;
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
    if (!it) return false;
    static const char nopointer[] = "you must select an item that has a pointer to a geometry file";
    if (!sc.hasline(it->geomline)) {
        t.ui.messagebox(nopointer, "", BOX_WARNING, false);
        return false;
    }
    // The whole line: lines have no length limit, and its end must not be lost.
    const std::string work = sc.line(it->geomline);
    const char* g = findgeom(work.c_str());
    if (!g) {
        t.ui.messagebox(nopointer, "", BOX_WARNING, false);
        return false;
    }
    const size_t at = g - work.c_str();
    const bool quoted = work.back() == '"';

    const poserplace& pl = t.pl;
    char old[512];
    const located where = locate(g, pl);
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

    // The line up to the old reference, then the new one; a quoted reference stays quoted.
    const std::string text = work.substr(0, at) + ref + (quoted ? "\"" : "");
    const size_t block = work.size() + 20;
    char* l = newline(t, text, block);
    if (!l) return false;
    sc.lines[it->geomline] = l;
    if (it->type == T_CHAR) {
        // The figures of this character follow it.
        for (int i = 0; i < sc.nn; ++i) {
            item& fig = sc.items[i];
            if (fig.type != T_FIGURE || fig.parent != it) continue;
            char* fl = newline(t, text, block);
            if (!fl) return false;
            if (fig.geomline >= 0 && fig.geomline < sc.filelines) sc.lines[fig.geomline] = fl;
        }
    }
    sc.edited = true;
    t.ui.menurepaint();
    return true;
}
