// The main window's logic: the menu, the command dispatch, the read step, drops, release.
#include "shell/window.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

#include "files/libraryprefs.h"
#include "listing/listing.h"
#include "materials/materials.h"
#include "scan/scan.h"
#include "scene/filetypes.h"
#include "scene/references.h"
#include "shell/app.h"
#include "text/text.h"
#include "tools/tools.h"
#include "version.h"

// Every entry's mnemonic is unique in its menu; an option's entry shows its letter key.
const menuentry mainmenu[] = {
    {"&read Poser file and list the items in it", CMD_READ, 0},
    {"re&cent", 0, 3},
    {"&write Poser file", CMD_WRITE, 0},
    {"&tools", 0, 1},
    {"extract &embedded geometry", CMD_EXTRACT, 1},
    {"check or change my memory of your &Poser setup's address", CMD_POSERFOLDER, 1},
    {"change selected item's .&OBJ file pointer", CMD_REPOINT, 1},
    {"check &materials", CMD_MATERIALS, 1},
    {"copy the &tree of the files that a model needs", CMD_COPYTREE, 1},
    {"make all texture map addresses re&lative if possible", CMD_RELATIVE, 1},
    {"&find the missing files...", CMD_FINDMISSING, 1},
    {"&runtimes...", CMD_RUNTIMES, 1},
    {"&import runtimes from Poser...", CMD_IMPORTRUNTIMES, 1},
    {"Poser's file &search...", CMD_SEARCH, 1},
    {"check a &whole folder...", CMD_FOLDERCHECK, 1},
    {"&options", 0, 2},
    {"showing I&K goals whose IKchains are set on\tK", CMD_SHOWONIK, 2},
    {"showing all &IK goals\tI", CMD_SHOWALLIK, 2},
    {"showing &magnets and waves\tM", CMD_SHOWMAG, 2},
    {"showing &cameras and lights\tC", CMD_SHOWCAM, 2},
    {"showing characte&rs only\tF", CMD_SHOWCHAR, 2},
    {"showing &geometry filenames with full pathnames\tG", CMD_FULLGEOM, 2},
    {"showing &alternate geometry refs\tA", CMD_SHOWALTGEOM, 2},
    {"showing all &joints\tJ", CMD_SHOWALLJOINTS, 2},
    {"showing &trees of joints in full\tT", CMD_TREEFULL, 2},
    {"showing IKchain entries in t&he figures\tH", CMD_SHOWIKS, 2},
    {"showing materia&ls\tL", CMD_SHOWMAT, 2},
    {"showing Poser internal names or normal &names\tN", CMD_SHOWIDF, 2},
    {"&get output", CMD_OUTPUT, 0},
    {"&help", CMD_HELP, 0},
    {"e&xit", CMD_EXIT, 0},
};
const int mainmenucount = sizeof mainmenu / sizeof *mainmenu;

std::string windowflag(const char* arg) {
    if (!arg) return "";
    const std::string a = arg;
    const std::string version = std::string("tallyman ") + TALLYMAN_VERSION + "\n";
    if (a == "--version") return version;
    if (a != "--help" && a != "-h") return "";
    return version +
           "usage: tallyman [FILE]\n"
           "  FILE        a Poser file (.cr2, .pz3, .pp2, ..., plain or compressed) to read and\n"
           "              list once the window is shown\n"
           "  --help      this text\n"
           "  --version   the version\n"
#ifdef _WIN32
           "Settings (tallyman.ini) and logs: in the folder the program starts in when it holds\n"
           "a tallyman.ini; else in the program's folder when it can be written there; else\n"
           "in %APPDATA%\\tallyman.\n"
#else
           "Settings: tallyman.ini in the folder the program starts in when there is one;\n"
           "else $XDG_CONFIG_HOME/tallyman/tallyman.ini (~/.config/tallyman). Logs beside a\n"
           "start folder's tallyman.ini, else in $XDG_STATE_HOME/tallyman\n"
           "(~/.local/state/tallyman).\n"
#endif
           "Inside the window, the help menu explains the keys and menus. Checks and edits\n"
           "without a window: tallyman-cli --help\n";
}

int isposerfile(const char* name) {
    return isposername(name) ? 1 : 0;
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
                           [&](const std::string& x) {
                               return windows ? samenocase(x.c_str(), path) : x == path;
                           }),
            r.end());
    r.insert(r.begin(), path);
    if (r.size() > RECENTMAX) r.resize(RECENTMAX);
    saverecent(a);
}

// The window's title for the file shown: its name, with a "*" while the text differs from
// it; the program's name alone before a read.
static std::string filetitle(const app& a) {
    if (a.sc.nn <= 0) return "tallyman";
    return std::string(a.sc.edited ? "tallyman: *" : "tallyman: ") + a.sc.orig;
}

// The roots changed: the deep search's index is made again when next needed.
static void rootschanged(app& a) {
    a.st.finder = nullptr;
    a.deep.reset();
}

// The deep search's index, made once for the roots (every folder of them listed: the title
// says so), or none under another search.
static void searchready(app& a) {
    if (a.st.search != searchmode::deep) return rootschanged(a);
    if (a.deep) return;
    SetTitle(a.ui.wn, "tallyman: looking through your Poser folder and runtimes...");
    fsys::foldercache folders; // each folder listed once while the index is made
    a.deep = std::make_unique<candidateindex>(a.st.place(), &folders);
    a.st.finder = a.deep.get();
    SetTitle(a.ui.wn, filetitle(a).c_str());
}

void readstep(app& a) {
    searchready(a);
    const readstatus r = readposerfile(a.sc, a.env());
    if (r == readstatus::toomanyitems) {
        a.sc.nn = 0;
        a.ui.messagebox(a.sc.filename, readfailure(r), BOX_WARNING, false);
    } else if (const char* why = readfailure(r)) {
        a.ui.messagebox(a.sc.orig, why, BOX_WARNING, false);
    } else if (r == readstatus::read) {
        remember(a, a.sc.orig);
    }
    a.v.scroffset = 0;
    a.v.displaymode = 0;
    a.wn.enablemenu(CMD_WRITE, a.sc.lines && a.sc.filelines > 0);
    a.wn.repaint();
}

// A report in the text editor; when the editor cannot be started, a box names the file
// so the user can open it.
static void showlog(app& a, const char* report) {
    if (!a.wn.openineditor(report)) a.ui.messagebox(report, EDITORFAILED, BOX_WARNING, false);
}

// The program ends: release, and nothing more is handled.
static void endprogram(app& a) {
    shelldestroy(a);
}

// A folder chosen with the platform's folder chooser, opened at the Poser folder, or at
// the home folder before one is known: 1 and the folder in name (PATHLEN bytes), 0 when
// the user cancelled, -1 when what came back is no folder (name holds it).
static int choosefolder(app& a, const char* title, char* name) {
    std::string start = a.st.posername;
    if (start.empty() || !fsys::isfolder(start.c_str())) {
        const char* home = getenv(a.st.style == fsys::PathStyle::windows ? "USERPROFILE" : "HOME");
        start = home ? home : "";
    }
    scopy(name, start.c_str(), PATHLEN);
    if (!a.ui.choosefolder(name, start.c_str(), title)) return 0;
    return fsys::isfolder(name) ? 1 : -1;
}

// A root (the Poser folder, a runtime) is the folder that holds Runtime. The Runtime folder
// chosen itself (it holds Libraries, Geometries or Textures) gives the folder above it, and
// says so; a folder that holds no Runtime is asked for again, when the user wants, with what
// is wanted. Answers as choosefolder does.
static int chooseroot(app& a, const char* title, char* name) {
    const char sep = fsys::separator(a.st.style);
    for (;;) {
        const int ok = choosefolder(a, title, name);
        if (ok <= 0) return ok;
        std::string folder = name;
        while (folder.size() > 1 && folder.back() == sep)
            folder.pop_back();
        const size_t cut = folder.rfind(sep);
        auto holds = [&](const std::string& in, const char* sub) {
            std::string real;
            return fsys::findpath((in + sep + sub).c_str(), in.c_str(), real) &&
                   fsys::isfolder(real.c_str());
        };
        if (cut != std::string::npos && cut > 0 &&
            samenocase(folder.c_str() + cut + 1, "Runtime") &&
            (holds(folder, "Libraries") || holds(folder, "Geometries") ||
             holds(folder, "Textures"))) {
            scopy(name, folder.substr(0, cut).c_str(), PATHLEN);
            a.ui.messagebox(printable(name).c_str(),
                            "You chose its Runtime folder: I take the folder that holds it", BOX_OK,
                            false);
            return 1;
        }
        if (holds(folder, "Runtime") ||
            a.ui.messagebox(printable(name).c_str(),
                            "This folder holds no Runtime folder. The one I need holds Runtime, "
                            "which holds Libraries, Geometries and Textures. Shall I ask again?",
                            BOX_YESNO, false) != ANSWER_YES)
            return 1;
    }
}

bool poserfolderrequest(app& a, bool atstart) {
    char name[PATHLEN];
    // At the first start, said before the chooser opens: what to choose, and that Cancel
    // there ends the program.
    if (atstart)
        a.ui.messagebox("In the next window, please choose the folder of your Poser installation: "
                        "the one that holds Runtime (which holds Libraries, Geometries and "
                        "Textures). I find the files your Poser files name through it, and I "
                        "can't go on without it: Cancel there ends the program.",
                        "your Poser folder", BOX_OK, false);
    const int ok = chooseroot(a, "your Poser folder (it holds Runtime)?", name);
    // At the start the program cannot go on without it; later the old address stays.
    if (!ok) {
        if (!atstart) return false;
        a.ui.messagebox("I need this information to be able to run some commands.", "Exiting",
                        BOX_WARNING, true);
        endprogram(a);
        return false;
    }
    const char* const exiting = atstart ? ". Exiting" : "";
    if (ok < 0) {
        a.ui.messagebox(name, (std::string("This is not a valid file name") + exiting).c_str(),
                        BOX_WARNING, true);
        if (atstart) endprogram(a);
        return false;
    }
    if (!a.st.setposer(name)) {
        a.ui.messagebox(printable(name).c_str(),
                        (std::string(badfoldername(name, a.st.style)) + exiting).c_str(),
                        BOX_WARNING, true);
        if (atstart) endprogram(a);
        return false;
    }
    a.ui.messagebox(a.st.posername,
                    "I have remembered in an *.ini file that your Poser installation is at", BOX_OK,
                    false);
    rootschanged(a);
    writeinivalue(a.st.ininame, "poserinfo", "poseraddr", a.st.posername);
    return true;
}

// The runtimes changed: kept in the settings file, and looked in from now on.
static void keepruntimes(app& a) {
    rootschanged(a);
    if (!writeruntimes(a.st))
        a.ui.messagebox(a.st.ininame, "I couldn't write all of this file: it is left as it was",
                        BOX_WARNING, false);
    a.ui.menurepaint(); // the listing looks again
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
    if (a.ui.messagebox(list.c_str(), "runtimes", BOX_YESNO, false) == ANSWER_YES) {
        char name[PATHLEN];
        const int ok = chooseroot(a, "a runtime folder (it holds Runtime)?", name);
        if (!ok) return;
        if (ok > 0 && haslinebreak(name)) {
            a.ui.messagebox(printable(name).c_str(), LINEBREAKNAME, BOX_WARNING, false);
            return;
        }
        if (ok < 0 || !st.addruntime(name)) {
            a.ui.messagebox(name,
                            "I can't add this folder: it is listed already, or it is no folder",
                            BOX_WARNING, false);
            return;
        }
    } else {
        const size_t before = st.runtimes.size();
        for (size_t i = 0; i < st.runtimes.size();) {
            if (a.ui.messagebox(st.runtimes[i].c_str(),
                                "Shall I stop looking in this runtime folder?", BOX_YESNO,
                                false) == ANSWER_YES)
                st.runtimes.erase(st.runtimes.begin() + (long)i);
            else
                ++i;
        }
        if (st.runtimes.size() == before) return;
    }
    keepruntimes(a);
}

// Command 284: the content folders of Poser's library preferences (LibraryPrefs.xml) as
// runtimes: the files in the places Poser keeps them, else one the user chooses; every
// folder listed, those that are not folders here with why; then all added, none, or
// each asked for. The settings file keeps them.
static void importruntimes(app& a) {
    settings& st = a.st;
    std::vector<std::string> files = fsys::findlibraryprefs();
    if (files.empty()) {
        char name[PATHLEN] = "LibraryPrefs.xml";
        const char* home = getenv(st.style == fsys::PathStyle::windows ? "APPDATA" : "HOME");
        if (a.ui.messagebox("I found no library preferences of Poser (LibraryPrefs.xml) where "
                            "Poser keeps them. Shall I read one you choose?",
                            "import runtimes", BOX_YESNO, false) != ANSWER_YES ||
            !a.ui.choosefile(name, home ? home : "", "Poser's LibraryPrefs.xml?", filterXML, false))
            return;
        files.push_back(name);
    }
    std::string list;
    std::vector<std::string> usable;
    for (const std::string& file : files) {
        const fsys::libraryprefs lp = fsys::readlibraryprefs(file.c_str());
        list += printable(file) + ":\n";
        if (!lp.problem.empty()) list += "  " + lp.problem + "\n";
        for (const fsys::contentfolder& c : lp.folders) {
            const bool listed = st.lists(c.root.c_str()) ||
                                std::find(usable.begin(), usable.end(), c.root) != usable.end();
            const std::string why = !c.problem.empty() ? c.problem : listed ? "listed already" : "";
            list += "  " + printablecut(why.empty() ? c.root : c.written) +
                    (why.empty() ? "" : ": " + why) + "\n";
            if (why.empty()) usable.push_back(c.root);
        }
        for (const std::string& s : fsys::leftout(lp))
            list += "  " + s + "\n";
    }
    if (usable.empty()) {
        a.ui.messagebox(list.c_str(), "I found no runtime to add", BOX_OK, false);
        return;
    }
    list += textf("\nShall I add all %d? (No: I ask for each)", int(usable.size()));
    const int all = a.ui.messagebox(list.c_str(), "import runtimes", BOX_YESNOCANCEL, false);
    if (all == ANSWER_CANCEL) return;
    int added = 0;
    for (const std::string& r : usable)
        if (all == ANSWER_YES ||
            a.ui.messagebox(printable(r).c_str(), "Shall I look in this runtime folder?", BOX_YESNO,
                            false) == ANSWER_YES)
            added += st.addruntime(r.c_str());
    if (!added) return;
    keepruntimes(a);
}

// Command 285: how far a reference is looked for, as Poser's File Search preference says;
// the settings file keeps it.
static void searchcommand(app& a) {
    settings& st = a.st;
    const std::string now = textf("I look for each file as Poser's File Search \"%s\" does.\n\n",
                                  searchname(st.search));
    searchmode m = searchmode::shallow;
    if (a.ui.messagebox((now + "None: only where the file says, in the runtime that holds it, "
                               "or beside it: what your customers without your other runtimes "
                               "will meet.\n\nShall I search as None does?")
                            .c_str(),
                        "Poser's file search", BOX_YESNO, false) == ANSWER_YES)
        m = searchmode::none;
    else if (a.ui.messagebox("Deep: where the file says in every runtime, then its name anywhere "
                             "below their Runtime folders (what Poser does by default); a file "
                             "found so is a warning, not a missing file.\n\nShall I search as "
                             "Deep does? (No: Shallow, where the file says in every runtime)",
                             "Poser's file search", BOX_YESNO, false) == ANSWER_YES)
        m = searchmode::deep;
    if (m == st.search) return;
    st.search = m;
    searchready(a);
    // The marks of files not found are the old search's: the next listing marks anew.
    for (int i = 0; i < a.sc.nn; ++i)
        unmarkmissing(a.sc, a.sc.items[i]);
    if (!writesearch(st))
        a.ui.messagebox(st.ininame, "I couldn't write all of this file: it is left as it was",
                        BOX_WARNING, false);
    a.ui.menurepaint(); // the listing looks again
}

// Command 282: every Poser file below a folder (any file in it chosen) checked with the
// Poser folder and the runtimes, progress in the title; the report goes to the log file
// and opens in the text editor, as the materials report does.
static void foldercheck(app& a) {
    char name[PATHLEN];
    if (choosefolder(a, "find the folder to check", name) <= 0) return;
    std::vector<std::string> missing;
    std::vector<finding> problems;
    const std::vector<std::string> files = findposerfiles({name}, missing, &problems);
    if (files.empty() && problems.empty()) {
        a.ui.messagebox(name, "I found no Poser file to check in this folder", BOX_WARNING, false);
        return;
    }
    const int jobs = (int)std::max(1u, std::thread::hardware_concurrency());
    searchready(a); // the deep search asks its index
    scanresult r = scanfiles(
        files, a.st.place(), jobs,
        [&](int done, int total, const std::string& f) {
            SetTitle(a.wn, textf("tallyman: checking %d of %d files: %s", done, total,
                                 printable(f).c_str())
                               .c_str());
        },
        std::move(problems));
    SetTitle(a.wn, filetitle(a).c_str());
    FILE* LOG = fsys::openlog(a.st.scanname);
    if (!LOG) {
        a.ui.messagebox("I can't open my log file", "TALLYMAN", BOX_WARNING, false);
        return;
    }
    writetextreport(LOG, r);
    fclose(LOG);
    showlog(a, a.st.scanname);
}

// A recent file chosen from the menu: read; one that is gone gives the box and leaves
// the list.
static void readrecentfile(app& a, int i) {
    std::vector<std::string>& r = a.st.recent;
    if (i < 0 || i >= (int)r.size()) return;
    if (!keepwork(a)) return;
    const std::string path = r[(size_t)i];
    if (!fsys::isreadable(path.c_str())) {
        a.ui.messagebox(path.c_str(), "I can't open this file", BOX_WARNING, false);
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
    a.st.setroot(nullptr, true);
    if (!a.st.ignoredini.empty())
        a.ui.messagebox(a.st.ignoredini.c_str(), IGNOREDINI, BOX_WARNING, false);
    a.sc.blankitems();
    a.sc.nn = 0;
    a.wn.checkmenu(CMD_SHOWONIK, true);
    a.wn.checkmenu(CMD_SHOWMAG, true);
    a.wn.checkmenu(CMD_SHOWCAM, true);
    a.wn.enablemenu(CMD_WRITE, false); // nothing read yet
    a.st.runtimes.clear();
    if (settingstoolarge(a.st)) a.ui.messagebox(a.st.ininame, SETTINGSTOOLARGE, BOX_WARNING, false);
    readruntimes(a.st);
    if (!readsearch(a.st))
        a.ui.messagebox(a.st.ininame,
                        "The file search kept here is none of none, shallow and deep: I search "
                        "shallow",
                        BOX_WARNING, false);
    for (const std::string& f : readrecent(a.st))
        a.ui.messagebox(f.c_str(),
                        "This recent file's name is too long for me: I have forgotten it",
                        BOX_WARNING, false);
    a.wn.setrecent(a.st.recent);
    bool toolong;
    if (readposerfolder(a.st, toolong)) return true;
    if (toolong) a.ui.messagebox(a.st.ininame, POSERTOOLONG, BOX_WARNING, false);
    scopy(a.st.posername, windows ? "c:" : "", PATHLEN);
    return poserfolderrequest(a, true);
}

static void readcommand(app& a) {
    if (!keepwork(a)) return;
    if (!a.ui.choosefile(a.sc.filename, a.st.posername, "file to check?", filterCR2etc, false))
        return;
    readstep(a);
}

static void outputcommand(app& a) {
    if (a.sc.nn == 0) {
        a.ui.messagebox("I haven't read a file yet", "tallyman", BOX_OK, false);
        return;
    }
    a.v.LOG = fsys::openlog(a.st.logname);
    if (!a.v.LOG) {
        a.ui.messagebox("I can't open my log file", "TALLYMAN", BOX_WARNING, false);
        return;
    }
    disptree(a.listing(), nullptr);
    showlog(a, a.st.logname);
}

// Command 277: the materials report in its file, opened in the text editor when it
// found a missing geometry or an unmatched entry, then a repaint (entries turn red).
static void materialscommand(app& a) {
    FILE* LOG = fsys::openlog(a.st.matname);
    if (!LOG) {
        a.ui.messagebox("I can't open my log file", "TALLYMAN", BOX_WARNING, false);
        return;
    }
    std::vector<finding> found;
    fsys::foldercache folders;
    materialfindings(a.materials(), &folders, found);
    std::vector<finding> files;
    filefindings(a.sc, a.place(), folders, files);
    const bool show = writematerialsreport(LOG, a.sc.orig, found, files);
    fclose(LOG);
    if (show) showlog(a, a.st.matname);
    a.ui.menurepaint();
}

// The title shows a text that differs from its file with a "*" before its name, and
// drops it once the text is written (or read anew).
static void marktitle(app& a) {
    if (a.ended || a.sc.edited == a.titlemarked) return;
    a.titlemarked = a.sc.edited;
    SetTitle(a.wn, filetitle(a).c_str());
}

// An option's command: flips it, ticks its menu entry, repaints.
static void optioncommand(app& a, int id) {
    const optionentry* e = optionbyid(id);
    if (!e) return;
    uint8_t& flag = a.v.opt.*(e->flag);
    flag ^= 1;
    a.wn.checkmenu(id, flag);
    a.ui.menurepaint();
}

void runcommand(app& a, int id) {
    if (optionbyid(id)) {
        optioncommand(a, id);
        return;
    }
    const toolenv t = a.tools();
    switch (id) {
    case CMD_READ:
        readcommand(a);
        break;
    case CMD_HELP:
        a.v.displaymode = 1;
        a.wn.repaint();
        break;
    case CMD_EXIT:
        if (keepwork(a)) shelldestroy(a);
        break;
    case CMD_OUTPUT:
        outputcommand(a);
        break;
    case CMD_WRITE:
        writefile(t);
        break;
    case CMD_EXTRACT:
        extractgeometry(t);
        break;
    case CMD_REPOINT:
        changepointer(t);
        break;
    case CMD_POSERFOLDER:
        poserfolderrequest(a, false);
        break;
    case CMD_MATERIALS:
        materialscommand(a);
        break;
    case CMD_COPYTREE:
        copytree(t);
        break;
    case CMD_RELATIVE:
        a.v.opt.showmat = 1; // the changed materials are listed
        relativetextures(t);
        break;
    case CMD_FINDMISSING:
        findmissing(t);
        break;
    case CMD_RUNTIMES:
        runtimescommand(a);
        break;
    case CMD_IMPORTRUNTIMES:
        importruntimes(a);
        break;
    case CMD_SEARCH:
        searchcommand(a);
        break;
    case CMD_FOLDERCHECK:
        foldercheck(a);
        break;
    default:
        if (id >= CMD_RECENTFIRST && id < CMD_RECENTFIRST + RECENTMAX)
            readrecentfile(a, id - CMD_RECENTFIRST);
        break; // 259, 271 and anything else unknown do nothing
    }
    marktitle(a);
}

void shellcommand(app& a, int id) {
    if (a.ended || a.ui.busy) return;
    busyscope b(a.ui);
    runcommand(a, id);
}

void shelldrop(app& a, const std::vector<std::string>& paths) {
    if (a.ended || a.ui.busy) return;
    busyscope b(a.ui);
    if (Draghowmanyfiles(paths) != 1) {
        a.ui.messagebox("one file at a time please", "drag-and-drop", BOX_WARNING, true);
        return;
    }
    scopy(a.sc.filename, paths[0].c_str(), PATHLEN);
    if (!isposerfile(a.sc.filename)) {
        a.ui.messagebox(a.sc.filename, "I can't handle this sort of file", BOX_WARNING, false);
        return;
    }
    if (!keepwork(a)) return;
    readstep(a);
    marktitle(a);
}

bool keepwork(app& a) {
    if (!a.sc.edited || !a.sc.lines) return true;
    const std::string ask = "Write the changes to " + printable(a.sc.orig) + " first?";
    switch (a.ui.messagebox("Your changes to this file are in memory only. Yes writes them to a "
                            "file you choose, No drops them, Cancel goes back to them.",
                            ask.c_str(), BOX_YESNOCANCEL | BOX_WARNING, true)) {
    case ANSWER_YES:
        return writefile(a.tools()); // not written (cancelled, refused): stay
    case ANSWER_NO:
        return true;
    default:
        return false;
    }
}

bool shellclose(app& a) {
    if (a.ended) return true;
    if (a.ui.busy) return false; // a command is running: it ends first
    busyscope b(a.ui);
    return keepwork(a);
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
