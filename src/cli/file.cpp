// The commands on one Poser file: errors, items, list, check, write, extract, repoint,
// relative and copytree, each a scripted run of the window's own command.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cli/cli.h"
#include "listing/view.h"
#include "mend/mend.h"
#include "shell/app.h"
#include "shell/screen.h"
#include "shell/window.h"
#include "text/text.h"
#include "tools/tools.h"

namespace cli {

namespace {

std::string slotname(const scene& sc, const item* p) {
    if (!p) return "-1";
    int s = slotof(sc, p);
    return s == MAXITEMS ? "junk" : std::to_string(s);
}

void printitems(const scene& sc) {
    for (int i = 0; i < sc.nn; ++i) {
        const item& it = sc.items[i];
        printf("%d\t%d\t%s\t%s\t%s\t%d\t%d\t%s\t%s\t%s\t%d\t%d\t%d\t%d\t%d\t%d\n", i, it.type,
               it.type >= 0 && it.type < 16 ? typenames[it.type] : "?", it.idf, it.name, it.line,
               it.geomline, slotname(sc, it.parent).c_str(), slotname(sc, it.ikparent).c_str(),
               slotname(sc, it.conf).c_str(), it.ik, it.sp, it.ge, it.on, it.x, it.y);
    }
}

item* finditem(scene& sc, const std::string& id) {
    if (id.size() > 1 && id[0] == '#') {
        char* end;
        long s = strtol(id.c_str() + 1, &end, 10);
        return (*end || s < 0 || s >= sc.nn) ? nullptr : &sc.items[s];
    }
    for (int i = 0; i < sc.nn; ++i)
        if (id == sc.items[i].idf) return &sc.items[i];
    return nullptr;
}

// The write command, its save dialog answered with out: 0 written, 2 not (the box said why).
int writeout(app& a, headless& wn, const std::string& out) {
    wn.files.push_back(out);
    const bool written = writefile(a.tools(), true);
    reportboxes(wn);
    return written ? 0 : 2;
}

} // namespace

int filecommand(options& opt, const given& g, const std::string& command, std::string file) {
    const std::string toggles = opt.count("--toggle") ? opt["--toggle"] : "";
    const bool tool = command == "write" || command == "extract" || command == "repoint" ||
                      command == "relative" || command == "copytree";
    auto need = [&](const char* o) { return opt.count(o) && !opt[o].empty(); };
    if ((command == "write" || command == "repoint" || command == "relative") && !need("-o"))
        return fail(("'" + command + "' needs -o OUT").c_str());
    if ((command == "extract" || command == "repoint") && !(need("--item") && need("--obj")))
        return fail(("'" + command + "' needs --item ID and --obj OBJ").c_str());
    if (command == "copytree" && !need("--echo")) return fail("'copytree' needs --echo DIR");
    for (char c : toggles)
        if (!optionbykey((char)toupper((unsigned char)c))) {
            fprintf(stderr, "tallyman-cli: '%c' is not an option key (K I M C F G A J T H L N)\n",
                    c);
            return 2;
        }

    headless wn;
    app a(wn);
    a.reportsaid = false; // the report itself goes to standard output
    if (!memorygiven(opt, a.readlimit)) return 2;
    // Every repaint paints the listing, as the window does.
    wn.paint = [&a](Surface& s, int h) { paint(a, s, h); };
    wn.yesno = ANSWER_YES;
    // The settings file is the window's (the current folder's tallyman.ini, else the
    // user's); the logs go to a scratch folder.
    if (!usersettings(a.st)) return fail("I can't tell the current folder");
    bool poserknown;
    if (const int rc = roots(a.st, opt, g, poserknown)) return rc;
    // errors, items and write look no file up: they need neither the roots nor the index.
    const bool looksup = command != "errors" && command != "items" && command != "write";
    // The deep search asks an index of the roots' files, made once.
    fsys::foldercache indexed;
    std::unique_ptr<candidateindex> deep;
    if (a.st.search == searchmode::deep && looksup) {
        deep = std::make_unique<candidateindex>(a.st.place(), &indexed);
        a.st.finder = deep.get();
        // A folder it could not look into may hold a file the search takes elsewhere.
        for (const finding& f : deep->unwalked())
            fprintf(stderr, "tallyman-cli: %s: %s\n", printable(f.path).c_str(),
                    printable(f.message).c_str());
    }
    if (looksup && !poserknown) return fail(needposer(a.st).c_str());
    fsys::removeoninterrupt();
    scratch tmp;
    if (tmp.dir.empty()) return fail("I can't make a scratch folder for my log files");
    a.st.setroot(tmp.dir.string().c_str());
    tmp.listforinterrupt(a.st);

    if (tool) file = fsys::absolutepath(file);
    if (is_dir(file.c_str())) {
        fprintf(stderr, "I can't open this file: %s (it is a folder)\n", printable(file).c_str());
        return 2;
    }
    if (file.size() >= PATHLEN) {
        fprintf(stderr, "I can't open this file: %s (the path is too long)\n",
                printable(file).c_str());
        return 2;
    }
    scopy(a.sc.filename, file.c_str(), PATHLEN);
    readstep(a);
    if (reportboxes(wn)) return 2;

    if (command == "errors") {
        if (!printfile(a.st.errname)) {
            fprintf(stderr, "I can't open my error log: %s\n", a.st.errname);
            return 2;
        }
        return a.sc.err > 0 ? 1 : 0;
    }
    if (command == "items") {
        printitems(a.sc);
        return 0;
    }
    for (char c : toggles)
        runcommand(a, optionbykey((char)toupper((unsigned char)c))->id);
    wn.log.clear();
    if (command == "list" || command == "check") {
        runcommand(a, command == "list" ? CMD_OUTPUT : CMD_MATERIALS);
        bool opened = false;
        for (const recorded& r : wn.log)
            opened |= r.what == recorded::editor;
        if (reportboxes(wn) || !printfile(command == "list" ? a.st.logname : a.st.matname))
            return 2;
        return command == "list" ? (a.sc.misobj ? 1 : 0) : (opened ? 1 : 0);
    }
    if (command == "write") return writeout(a, wn, fsys::absolutepath(opt["-o"]));
    if (command == "extract" || command == "repoint") {
        item* it = finditem(a.sc, opt["--item"]);
        if (!it) return fail(("no item '" + opt["--item"] + "' in this file").c_str());
        a.sc.selitem = it;
        wn.files.push_back(fsys::absolutepath(opt["--obj"]));
        const bool done =
            command == "extract" ? extractgeometry(a.tools()).pointed : changepointer(a.tools());
        reportboxes(wn);
        if (!done) return 2;
        return need("-o") ? writeout(a, wn, fsys::absolutepath(opt["-o"])) : 0;
    }
    if (command == "relative") {
        runcommand(a, CMD_RELATIVE);
        reportboxes(wn);
        return writeout(a, wn, fsys::absolutepath(opt["-o"]));
    }
    // copytree: the folder chooser asks for the echo folder.
    wn.files.push_back(fsys::absolutepath(opt["--echo"]));
    const copyreport r = copytree(a.tools());
    reportboxes(wn, true);
    // Every file not copied, with why; a copy said for its long path is no failure.
    bool left = false;
    for (const copyreport::skip& s : r.skipped) {
        left |= !s.copied;
        fprintf(stderr, s.copied ? "tallyman-cli: %s: %s\n" : "tallyman-cli: not copied: %s (%s)\n",
                printable(s.path).c_str(), s.why.c_str());
    }
    return !r.ran ? 2 : left ? 1 : 0;
}

} // namespace cli
