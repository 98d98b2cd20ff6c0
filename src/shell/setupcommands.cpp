// The commands about where content is: the Poser folder, the runtimes, Poser's library
// preferences, the File Search, and the check of a whole folder.
#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

#include "files/libraryprefs.h"
#include "product/pack.h"
#include "product/product.h"
#include "scan/scan.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/window.h"
#include "text/text.h"

int choosefolder(app& a, const char* title, char* name) {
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
    for (;;) {
        const int ok = choosefolder(a, title, name);
        if (ok <= 0) return ok;
        const std::string above = runtimeparent(name, a.st.style);
        if (!above.empty()) {
            scopy(name, above.c_str(), PATHLEN);
            a.ui.messagebox(printable(name).c_str(), TOOKPARENT, BOX_OK, false);
            return 1;
        }
        if (holdsfolder(name, "Runtime", a.st.style) ||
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
        shelldestroy(a);
        return false;
    }
    const char* const exiting = atstart ? ". Exiting" : "";
    if (ok < 0) {
        a.ui.messagebox(name, (std::string("This is not a valid file name") + exiting).c_str(),
                        BOX_WARNING, true);
        if (atstart) shelldestroy(a);
        return false;
    }
    if (!a.st.setposer(name)) {
        a.ui.messagebox(printable(name).c_str(),
                        (std::string(badfoldername(name, a.st.style)) + exiting).c_str(),
                        BOX_WARNING, true);
        if (atstart) shelldestroy(a);
        return false;
    }
    a.ui.messagebox(a.st.posername,
                    "I have remembered in an *.ini file that your Poser installation is at", BOX_OK,
                    false);
    rootschanged(a);
    writeinivalue(a.st.ininame, "poserinfo", "poseraddr", a.st.posername);
    return true;
}

// The runtimes changed: kept in the settings file, and looked in from now on; a box says
// what changed (done) and where content is looked for now.
static void keepruntimes(app& a, const std::string& done) {
    rootschanged(a);
    if (!writeruntimes(a.st))
        a.ui.messagebox(a.st.ininame, "I couldn't write all of this file: it is left as it was",
                        BOX_WARNING, false);
    a.ui.menurepaint(); // the listing looks again
    std::string text = done + "\n\nI look for content in your Poser folder";
    text += a.st.runtimes.empty() ? " only." : " and in these runtimes:";
    for (size_t i = 0; i < a.st.runtimes.size(); ++i)
        text += "\n" + std::to_string(i + 1) + ". " + printable(a.st.runtimes[i]);
    a.ui.messagebox(text.c_str(), "runtimes", BOX_OK, false);
}

// Command 281: shows the runtimes and adds one (any file in a folder that holds
// Runtime, chosen as the Poser folder is) or removes some; the settings file keeps them.
void runtimescommand(app& a) {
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
        keepruntimes(a, "I added the runtime " + printable(name) + ".");
        return;
    }
    const size_t before = st.runtimes.size();
    for (size_t i = 0; i < st.runtimes.size();) {
        if (a.ui.messagebox(st.runtimes[i].c_str(), "Shall I stop looking in this runtime folder?",
                            BOX_YESNO, false) == ANSWER_YES)
            st.runtimes.erase(st.runtimes.begin() + (long)i);
        else
            ++i;
    }
    if (st.runtimes.size() == before) return;
    keepruntimes(a, "I stopped looking in " +
                        counted((long long)(before - st.runtimes.size()), "runtime") + ".");
}

// Command 284: the content folders of Poser's library preferences (LibraryPrefs.xml) as
// runtimes: the files in the places Poser keeps them, else one the user chooses; every
// folder listed, those that are not folders here with why; then all added, none, or
// each asked for. The settings file keeps them.
void importruntimes(app& a) {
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
    keepruntimes(a, "I added " + counted(added, "runtime") + " from Poser's library preferences.");
}

// Command 285: how far a reference is looked for, as Poser's File Search preference says;
// the settings file keeps it.
void searchcommand(app& a) {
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
    a.ui.messagebox(
        textf("I now look for each file as Poser's File Search \"%s\" does.", searchname(st.search))
            .c_str(),
        "Poser's file search", BOX_OK, false);
}

// Command 282: every Poser file below a folder (any file in it chosen) checked with the
// Poser folder and the runtimes, progress in the title; the report goes to the log file
// and opens in the text editor, as the materials report does.
void foldercheck(app& a) {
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
    showlog(a, a.st.scanname, "check a whole folder",
            "I checked " + counted((long long)r.files, "Poser file") + " below " + printable(name) +
                ": " + counted(r.errors, "error") + " and " + counted(r.warnings, "warning") +
                (r.withproblems ? " (" + counted(r.withproblems, "file") + " with errors)." : "."));
}

void productcheck(app& a) {
    const int zip = a.ui.messagebox("Is the product a zip? Yes chooses the zip, No the folder that "
                                    "holds its Runtime.",
                                    "check a product", BOX_YESNOCANCEL, true);
    if (zip != ANSWER_YES && zip != ANSWER_NO) return;
    char name[PATHLEN] = "";
    if (zip == ANSWER_YES) {
        // Opened where the user keeps things: the home folder.
        const char* home = getenv(a.st.style == fsys::PathStyle::windows ? "USERPROFILE" : "HOME");
        if (!a.ui.choosefile(name, home ? home : "", "the product's zip?", filterZIP, false))
            return;
    } else if (choosefolder(a, "the product's folder?", name) <= 0) {
        return;
    }
    std::string why;
    const std::unique_ptr<productsource> src = openproduct(name, why);
    if (!src) {
        a.ui.messagebox(name, ("I can't check this product: " + why).c_str(), BOX_WARNING, false);
        return;
    }
    SetTitle(a.wn, "tallyman: checking the product...");
    poserplace user = a.st.place();
    user.search = searchmode::shallow; // a customer's own content, where the path says
    FILE* LOG = fsys::openlog(a.st.scanname);
    if (!LOG) {
        SetTitle(a.wn, filetitle(a).c_str());
        a.ui.messagebox("I can't open my log file", "TALLYMAN", BOX_WARNING, false);
        return;
    }
    fprintf(LOG, "PRODUCT %s\n", printable(name).c_str());
    for (const std::string& n : src->notes)
        fprintf(LOG, "%s\n", n.c_str());
    fprintf(LOG, "\n");
    const productresult r = reportproduct(LOG, false, *src, &user, fsys::memoryallowed(),
                                          (int)std::max(1u, std::thread::hardware_concurrency()));
    fclose(LOG);
    SetTitle(a.wn, filetitle(a).c_str());
    showlog(a, a.st.scanname, "check a product",
            "I checked " + printable(name) + ": " + counted(r.errors, "error") + " and " +
                counted(r.warnings, "warning") + ".");
}

void packproduct(app& a) {
    const poserplace pl = a.st.place();
    if (pl.rootof(a.sc.orig) < 0) {
        a.ui.messagebox(a.sc.orig,
                        "This file is in none of your Poser folder and runtimes: I pack a "
                        "product from the content folder that holds it",
                        BOX_WARNING, false);
        return;
    }
    // <name>.zip beside the file, to start with.
    std::string suggested = a.sc.orig;
    const size_t dot = suggested.find_last_of('.');
    const size_t cut = suggested.find_last_of(fsys::separator(a.st.style));
    if (dot != std::string::npos && (cut == std::string::npos || dot > cut)) suggested.erase(dot);
    suggested += ".zip";
    char name[PATHLEN];
    scopy(name, suggested.c_str(), PATHLEN);
    const std::string folder = cut == std::string::npos ? "" : suggested.substr(0, cut);
    if (!a.ui.choosefile(name, folder.c_str(), "the product's zip to write?", filterZIP, true))
        return;
    SetTitle(a.wn, "tallyman: packing the product...");
    const packplan plan = planpack({a.sc.orig}, pl, {});
    std::string why;
    std::vector<std::string> leftout;
    if (!writepack(plan, name, why, leftout)) {
        SetTitle(a.wn, filetitle(a).c_str());
        a.ui.messagebox(name, why.c_str(), BOX_WARNING, false);
        return;
    }
    FILE* LOG = fsys::openlog(a.st.scanname);
    std::unique_ptr<productsource> src = openproduct(name, why);
    productresult r;
    if (LOG) {
        fprintf(LOG, "PACKED %s\n", printable(name).c_str());
        for (const packplan::file& f : plan.files)
            fprintf(LOG, "  %s\n", printable(f.entry).c_str());
        if (!plan.dependencies.empty()) fprintf(LOG, "Dependencies (not packed):\n");
        for (const packplan::dependency& d : plan.dependencies)
            fprintf(LOG, "  %s (in %s)\n", printable(d.path).c_str(), printable(d.root).c_str());
        if (!plan.notfound.empty()) fprintf(LOG, "Not found anywhere:\n");
        for (const packplan::missing& m : plan.notfound)
            fprintf(LOG, "  line %d: %s\n", m.line, printable(m.reference).c_str());
        for (const std::string& s : plan.problems)
            fprintf(LOG, "%s\n", s.c_str());
        for (const std::string& s : leftout)
            fprintf(LOG, "Left out: %s\n", s.c_str());
        fprintf(LOG, "\nTHE PRODUCT CHECK\n");
        if (src)
            r = reportproduct(LOG, false, *src, &pl, fsys::memoryallowed(),
                              (int)std::max(1u, std::thread::hardware_concurrency()));
        fclose(LOG);
    }
    SetTitle(a.wn, filetitle(a).c_str());
    const std::string verdict =
        "I packed " + counted((long long)plan.files.size(), "file") + " into " + printable(name) +
        ". " + counted((long long)plan.dependencies.size(), "dependency", "dependencies") +
        " (files of your other content folders) named, not packed; " +
        counted((long long)plan.notfound.size(), "reference") +
        " found nowhere. The product check found " + counted(r.errors, "error") + " and " +
        counted(r.warnings, "warning") + ".";
    if (LOG)
        showlog(a, a.st.scanname, "pack a product", verdict);
    else
        a.ui.messagebox(verdict.c_str(), "pack a product", BOX_OK, true);
}
