#include "shell/window.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

#include "listing/listing.h"
#include "listing/screen.h"
#include "materials/materials.h"
#include "scan/scan.h"
#include "scene/filetypes.h"
#include "shell/app.h"
#include "text/text.h"
#include "tools/tools.h"

busyscope::busyscope(app& ap) : a(ap), was(ap.busy) { a.busy = true; }
busyscope::~busyscope() { a.busy = was; }

const menuentry mainmenu[] = {
    {"&read Poser file and list the items in it", 256, 0},
    {"&recent", 0, 3},
    {"&write Poser file", 273, 0},
    {"&tools", 0, 1},
    {"extract &embedded geometry", 274, 1},
    {"check or change my memory of your &Poser setup's address", 276, 1},
    {"change selected item's .&OBJ file pointer", 275, 1},
    {"check &materials", 277, 1},
    {"copy the &tree of the files that a model needs", 279, 1},
    {"make all &texture map addresses relative if possible", 280, 1},
    {"&runtimes...", 281, 1},
    {"check a whole &folder...", 282, 1},
    {"&options", 0, 2},
    {"showing I&K goals whose IKchains are set on", 260, 2},
    {"showing all I&K goals", 261, 2},
    {"showing &magnets and waves", 262, 2},
    {"showing &cameras and lights", 263, 2},
    {"showing c&haracters only", 264, 2},
    {"showing &geometry filenames with full pathnames", 265, 2},
    {"showing &alternate geometry refs", 266, 2},
    {"showing all &joints", 267, 2},
    {"showing &trees of joints in full", 268, 2},
    {"showing IKchain entries in t&he figures", 269, 2},
    {"showing materia&ls", 270, 2},
    {"showing Poser internal names or normal &names", 278, 2},
    {"get &output", 272, 0},
    {"&help", 257, 0},
    {"e&xit", 258, 0},
};
const int mainmenucount = sizeof mainmenu / sizeof *mainmenu;

const filter filterCR2etc = {"files to be checked",
                             "*.CR2;*.PP2;*.PZ3;*.CM2;*.FC2;*.HR2;*.HD2;*.LT2;*.PZ2;"
                             "*.CRZ;*.PPZ;*.PZZ;*.CMZ;*.FCZ;*.HRZ;*.HDZ;*.LTZ;*.P2Z"};
const filter filterOBJ = {"OBJ mesh geometry files", "*.OBJ"};
const filter filterGEOM = {"OBJ mesh geometry files", "*.OBJ;*.OBZ"};
const filter filterall = {"all files", "*.*"};

int messagebox(app& a, const char* text, const char* caption, unsigned style, bool owned) {
    busyscope b(a);
    return a.wn.messagebox(text, caption, style, owned);
}

int GetFileName(app& a, char* filename, const char* initdir, const char* t, const filter& f,
                int write) {
    busyscope b(a);
    const filechoice c{t, f.desc, f.patterns, initdir, write != 0};
    return a.wn.choosefile(c, filename, PATHLEN) ? 1 : 0;
}

int isposerfile(const char* name) { return isposername(name) ? 1 : 0; }

int dellocalname(char* fn, char sep) {
    char* last = fn ? strrchr(fn, sep) : nullptr;
    if (!last) return 0;
    *last = 0;
    return 1;
}

void menurepaint(app& a) {
    a.wn.redrawmenu();
    a.wn.repaint();
}

// The recent files into the settings file and the menu.
static void saverecent(app& a) {
    writerecent(a.st);
    a.wn.setrecent(a.st.recent);
}

// Puts a file that was read at the top of the recent files.
static void remember(app& a, const char* path) {
    if (haslinebreak(path)) return; // never written into the settings file
    std::vector<std::string>& r = a.st.recent;
    const bool windows = a.st.style == fsys::PathStyle::windows;
    r.erase(std::remove_if(r.begin(), r.end(),
                           [&](const std::string& x) { return windows ? samenocase(x.c_str(), path) : x == path; }),
            r.end());
    r.insert(r.begin(), path);
    if (r.size() > RECENTMAX) r.resize(RECENTMAX);
    saverecent(a);
}

void readstep(app& a) {
    readposerfile(a.sc, a.env());
    if (a.sc.nn >= MAXITEMS) {
        a.sc.nn = 0;
        messagebox(a, a.sc.filename, "I haven't got enough work space to read this file in.",
                   BOX_WARNING, false);
    } else if (a.sc.file) {
        remember(a, a.sc.orig);
    }
    a.v.scroffset = 0;
    a.v.displaymode = 0;
    a.wn.repaint();
}

// The program ends: release, and nothing more is handled.
static void endprogram(app& a) { shelldestroy(a); }

// A folder chosen as "any file in it", starting at the Poser folder: 1 and the folder in
// name (PATHLEN bytes), 0 when the user cancelled, -1 when the name has no folder (name
// holds the chosen name).
static int choosefolder(app& a, const char* title, char* name) {
    const char sep = fsys::separator(a.st.style);
    char dir[512];
    scopy(dir, a.st.posername, sizeof dir);
    snprintf(name, PATHLEN, "%.500s%c*.*", a.st.posername, sep);
    if (!GetFileName(a, name, dir, title, filterall, 0)) return 0;
    return dellocalname(name, sep) ? 1 : -1;
}

bool poserfolderrequest(app& a) {
    char name[PATHLEN];
    const int ok = choosefolder(a, "find any file in your Poser installation's root folder", name);
    if (!ok) {
        messagebox(a, "I need this information to be able to run some commands.", "Exiting",
                   BOX_WARNING, true);
        endprogram(a);
        return false;
    }
    if (ok < 0) {
        messagebox(a, name, "This is not a valid file name. Exiting", BOX_WARNING, true);
        endprogram(a);
        return false;
    }
    if (!a.st.setposer(name)) {
        messagebox(a, printable(name).c_str(), (std::string(badfoldername(name, a.st.style)) + ". Exiting").c_str(),
                   BOX_WARNING, true);
        endprogram(a);
        return false;
    }
    messagebox(a, a.st.posername,
               "I have remembered in an *.ini file that your Poser installation is at", BOX_OK,
               false);
    writeinivalue(a.st.ininame, "poserinfo", "poseraddr", a.st.posername);
    return true;
}

// Command 281: shows the runtimes and adds one (any file in a folder that holds
// Runtime, chosen as the Poser folder is) or removes some; the settings file keeps them.
static void runtimescommand(app& a) {
    settings& st = a.st;
    std::string list;
    for (size_t i = 0; i < st.runtimes.size(); ++i)
        list += std::to_string(i + 1) + ". " + st.runtimes[i] + "\n";
    if (list.empty()) list = "I look for content in your Poser folder only.\n";
    list += "\nShall I add a runtime folder?";
    if (messagebox(a, list.c_str(), "runtimes", BOX_YESNO, false) == ANSWER_YES) {
        char name[PATHLEN];
        const int ok = choosefolder(a, "find any file in the runtime's folder (the one that holds Runtime)", name);
        if (!ok) return;
        if (ok > 0 && haslinebreak(name)) {
            messagebox(a, printable(name).c_str(), LINEBREAKNAME, BOX_WARNING, false);
            return;
        }
        if (ok < 0 || !st.addruntime(name)) {
            messagebox(a, name, "I can't add this folder: it is listed already, or it is no folder",
                       BOX_WARNING, false);
            return;
        }
    } else {
        const size_t before = st.runtimes.size();
        for (size_t i = 0; i < st.runtimes.size();) {
            if (messagebox(a, st.runtimes[i].c_str(), "Shall I stop looking in this runtime folder?",
                           BOX_YESNO, false) == ANSWER_YES)
                st.runtimes.erase(st.runtimes.begin() + (long)i);
            else
                ++i;
        }
        if (st.runtimes.size() == before) return;
    }
    if (!writeruntimes(st))
        messagebox(a, st.ininame, "I couldn't write all of this file: it is left as it was", BOX_WARNING,
                   false);
    menurepaint(a); // the listing looks again
}

// Command 282: every Poser file below a folder (any file in it chosen) checked with the
// Poser folder and the runtimes, progress in the title; the report goes to the log file
// and opens in the text editor, as the materials report does.
static void foldercheck(app& a) {
    char name[PATHLEN];
    if (choosefolder(a, "find any file in the folder to check", name) <= 0) return;
    std::vector<std::string> missing;
    std::vector<finding> problems;
    const std::vector<std::string> files = findposerfiles({name}, missing, &problems);
    if (files.empty() && problems.empty()) {
        messagebox(a, name, "I found no Poser file to check in this folder", BOX_WARNING, false);
        return;
    }
    const int jobs = (int)std::max(1u, std::thread::hardware_concurrency());
    scanresult r = scanfiles(files, a.st, jobs, [&](int done, int total, const std::string& f) {
        SetTitle(a.wn, textf("tallyman: checking %d of %d files: %s", done, total, printable(f).c_str()).c_str());
    });
    addwalkproblems(r, std::move(problems));
    SetTitle(a.wn, a.sc.nn > 0 ? (std::string("tallyman: ") + a.sc.orig).c_str() : "tallyman");
    FILE* LOG = fsys::openlog(a.st.logname);
    if (!LOG) {
        messagebox(a, "I can't open my log file", "TALLYMAN", BOX_WARNING, false);
        return;
    }
    writetextreport(LOG, r);
    fclose(LOG);
    a.wn.openineditor(a.st.logname);
}

// A recent file chosen from the menu: read; one that is gone gives the box and leaves
// the list.
static void readrecentfile(app& a, int i) {
    std::vector<std::string>& r = a.st.recent;
    if (i < 0 || i >= (int)r.size()) return;
    const std::string path = r[(size_t)i];
    if (!fsys::isreadable(path.c_str())) {
        messagebox(a, path.c_str(), "I can't open this file", BOX_WARNING, false);
        r.erase(r.begin() + i);
        saverecent(a);
        return;
    }
    scopy(a.sc.filename, path.c_str(), PATHLEN);
    readstep(a);
}

bool shellcreate(app& a, int argc, const char* argv1) {
    a.Argc = (uint8_t)std::min(argc, 255);
    scopy(a.argfile, argv1 ? argv1 : "", PATHLEN);
    const bool windows = a.st.style == fsys::PathStyle::windows;
    scopy(a.st.posername, windows ? "c:\\" : "/", PATHLEN);
    memset(a.KEYS, 0, sizeof a.KEYS);
    a.st.setroot(nullptr);
    a.sc.blankitems();
    a.sc.nn = 0;
    a.wn.checkmenu(260, true);
    a.wn.checkmenu(262, true);
    a.wn.checkmenu(263, true);
    a.st.runtimes.clear();
    if (settingstoolarge(a.st)) messagebox(a, a.st.ininame, SETTINGSTOOLARGE, BOX_WARNING, false);
    readruntimes(a.st);
    for (const std::string& f : readrecent(a.st))
        messagebox(a, f.c_str(), "This recent file's name is too long for me: I have forgotten it", BOX_WARNING,
                   false);
    a.wn.setrecent(a.st.recent);
    bool toolong;
    if (readposerfolder(a.st, toolong)) return true;
    if (toolong) messagebox(a, a.st.ininame, POSERTOOLONG, BOX_WARNING, false);
    scopy(a.st.posername, windows ? "c:" : "", PATHLEN);
    return poserfolderrequest(a);
}

static void readcommand(app& a) {
    if (!GetFileName(a, a.sc.filename, a.st.posername, "file to check?", filterCR2etc, 0)) return;
    readstep(a);
}

static void outputcommand(app& a) {
    if (a.sc.nn == 0) {
        messagebox(a, "I haven't read a file yet", "tallyman", BOX_OK, false);
        return;
    }
    if (disptree(a, nullptr)) a.wn.openineditor(a.st.logname);
}

void runcommand(app& a, int id) {
    if (optionbyid(id)) {
        optioncommand(a, id);
        return;
    }
    switch (id) {
    case 256: readcommand(a); break;
    case 257:
        a.v.displaymode = 1;
        a.wn.repaint();
        break;
    case 258: shelldestroy(a); break;
    case 272: outputcommand(a); break;
    case 273: writefile(a); break;
    case 274: extractgeometry(a); break;
    case 275: changepointer(a); break;
    case 276: poserfolderrequest(a); break;
    case 277: checkmaterials(a); break;
    case 279: copytree(a); break;
    case 280: relativetextures(a); break;
    case 281: runtimescommand(a); break;
    case 282: foldercheck(a); break;
    case RECENTFIRST + 0: case RECENTFIRST + 1: case RECENTFIRST + 2: case RECENTFIRST + 3:
    case RECENTFIRST + 4: case RECENTFIRST + 5: case RECENTFIRST + 6: case RECENTFIRST + 7:
        readrecentfile(a, id - RECENTFIRST);
        break;
    default: break; // 259, 271 and anything else unknown do nothing
    }
}

void shellcommand(app& a, int id) {
    if (a.ended || a.busy) return;
    busyscope b(a);
    runcommand(a, id);
}

void shelldrop(app& a, const std::vector<std::string>& paths) {
    if (a.ended || a.busy) return;
    busyscope b(a);
    if (Draghowmanyfiles(paths) != 1) {
        messagebox(a, "one file at a time please", "drag-and-drop", BOX_WARNING, true);
        return;
    }
    scopy(a.sc.filename, paths[0].c_str(), PATHLEN);
    if (isposerfile(a.sc.filename))
        readstep(a);
    else
        messagebox(a, a.sc.filename, "I can't handle this sort of file", BOX_WARNING, false);
}

void shelldestroy(app& a) {
    if (a.ended) return;
    a.ended = true;
    a.sc.releasetext();
    a.sc.nn = 0;
    a.wn.quit();
    if (a.sc.ERR) {
        fclose(a.sc.ERR);
        a.sc.ERR = nullptr;
    }
}
