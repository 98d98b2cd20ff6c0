// The main window's logic: the menu, the command dispatch, the read step, drops, release.
#include "shell/window.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>

#include "files/libraryprefs.h"
#include "listing/listing.h"
#include "materials/materials.h"
#include "scan/scan.h"
#include "scene/filetypes.h"
#include "scene/references.h"
#include "shell/app.h"
#include "shell/commands.h"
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
    {"check a pro&duct...", CMD_PRODUCT, 1},
    {"pac&k a product...", CMD_PACK, 1},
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

// The commands that work on the file read: greyed out until one is read, and answered
// with READFIRST when asked for anyway (a key).
static const int filecommands[] = {CMD_WRITE,       CMD_EXTRACT,  CMD_REPOINT,
                                   CMD_MATERIALS,   CMD_COPYTREE, CMD_RELATIVE,
                                   CMD_FINDMISSING, CMD_PACK,     CMD_OUTPUT};

static bool fileread(const app& a) {
    return a.sc.nn > 0 && a.sc.lines && a.sc.filelines > 0;
}

static void enablefilecommands(app& a) {
    for (int id : filecommands)
        a.wn.enablemenu(id, fileread(a));
}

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
std::string filetitle(const app& a) {
    if (a.sc.nn <= 0) return "tallyman";
    return std::string(a.sc.edited ? "tallyman: * " : "tallyman: ") + a.sc.orig;
}

// The roots changed: the deep search's index is made again when next needed.
void rootschanged(app& a) {
    a.st.finder = nullptr;
    a.deep.reset();
}

// The deep search's index, made once for the roots (every folder of them listed: the title
// says so), or none under another search.
void searchready(app& a) {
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
    a.v.xoffset = 0;
    a.v.displaymode = 0;
    enablefilecommands(a);
    a.wn.repaint();
}

void showlog(app& a, const char* report, const char* caption, const std::string& said) {
    const std::string lead = said.empty() ? "" : said + "\n\n";
    if (!a.wn.openineditor(report)) {
        a.ui.messagebox((lead + report).c_str(), EDITORFAILED, BOX_WARNING, false);
        return;
    }
    if (!a.reportsaid) return;
    a.ui.messagebox(
        (lead + "The report is open in your text editor; its file is\n" + printable(report))
            .c_str(),
        caption, BOX_OK, false);
}

// A recent file chosen from the menu: read; one that is gone gives the box and leaves
// the list.
static void readrecentfile(app& a, int i) {
    std::vector<std::string>& r = a.st.recent;
    if (i < 0 || i >= (int)r.size()) return;
    const std::string path = r[(size_t)i]; // the entry chosen: writing first adds one above it
    if (!keepwork(a)) return;
    if (!fsys::isreadable(path.c_str())) {
        a.ui.messagebox(path.c_str(),
                        "I can't open this file: I have taken it off the recent files", BOX_WARNING,
                        false);
        r.erase(std::remove(r.begin(), r.end(), path), r.end());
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
    enablefilecommands(a); // nothing read yet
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
    a.v.LOG = fsys::openlog(a.st.logname);
    if (!a.v.LOG) {
        a.ui.messagebox("I can't open my log file", "TALLYMAN", BOX_WARNING, false);
        return;
    }
    disptree(a.listing(), nullptr);
    showlog(a, a.st.logname, "get output",
            "I wrote the listing of " + printable(a.sc.orig) + " with the options shown.");
}

// The write command as every editor's "save as": the window then holds the file written
// (title, listing, recent files), and says so.
static bool writecommand(app& a) {
    std::string name;
    if (!writefile(a.tools(), false, &name)) return false;
    scopy(a.sc.orig, name.c_str(), PATHLEN);
    scopy(a.sc.filename, name.c_str(), PATHLEN);
    remember(a, a.sc.orig);
    a.titlemarked = false;
    SetTitle(a.wn, filetitle(a).c_str());
    a.wn.repaint();
    a.ui.messagebox(printable(name).c_str(), WROTE, BOX_OK, false);
    return true;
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
    const int problems = writematerialsreport(LOG, a.sc.orig, found, files);
    fclose(LOG);
    a.ui.menurepaint();
    if (problems)
        showlog(a, a.st.matname, "check materials",
                "I found " + counted(problems, "problem") +
                    " with the materials and the files they need.");
    else if (a.reportsaid)
        a.ui.messagebox("I found no missing geometry or texture, and no material outside its "
                        "item's geometries.",
                        "check materials", BOX_OK, false);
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
    if (a.v.displaymode && id != CMD_HELP) { // any command leaves the help
        a.v.displaymode = 0;
        a.v.xoffset = 0;
        a.wn.repaint();
    }
    if (std::find(std::begin(filecommands), std::end(filecommands), id) != std::end(filecommands) &&
        !fileread(a)) {
        a.ui.messagebox(READFIRST, READFIRSTCAPTION, BOX_WARNING, false);
        return;
    }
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
        a.v.helptop = 0;
        a.v.xoffset = 0;
        a.wn.repaint();
        break;
    case CMD_EXIT:
        if (keepwork(a)) shelldestroy(a);
        break;
    case CMD_OUTPUT:
        outputcommand(a);
        break;
    case CMD_WRITE:
        writecommand(a);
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
    case CMD_PRODUCT:
        productcheck(a);
        break;
    case CMD_PACK:
        packproduct(a);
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
        // Answered, with what came: the user drops the one to read.
        std::string text =
            paths.empty()
                ? std::string("Nothing I can read came with this drop: drop one Poser file.")
                : textf("You dropped %d files; I read one at a time. Drop the one to "
                        "read:",
                        (int)Draghowmanyfiles(paths));
        for (size_t i = 0; i < paths.size() && i < 10; ++i)
            text += "\n" + printable(paths[i]);
        if (paths.size() > 10) text += "\n...";
        a.ui.messagebox(text.c_str(), "one file at a time please", BOX_WARNING, true);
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
        return writecommand(a); // not written (cancelled, refused): stay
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
