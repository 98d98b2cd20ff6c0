// tallyman-cli: the core without a window, for scripts and batch checks. Each command is
// a scripted run of the headless front end: the arguments answer the dialogs the window
// would show, and a yes/no question is answered yes. What the window would write into its
// log files goes to stdout, the boxes it would show to stderr. Exit 0 all well, 1
// problems found, 2 the command could not run. Nothing is written into the current
// folder but the files the command is asked to write.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "files/libraryprefs.h"
#include "shell/screen.h"
#include "listing/view.h"
#include "platform/headless/headless.h"
#include "shell/app.h"
#include "shell/window.h"
#include "text/text.h"
#include "mend/mend.h"
#include "scan/scan.h"
#include "tools/tools.h"
#include "version.h"

namespace {

const char usage[] =
    "usage: tallyman-cli [--poser DIR] [--runtime DIR]... [--library-prefs FILE]...\n"
    "                    [--toggle LETTERS] COMMAND FILE [ARGS]\n"
    "  errors   FILE                      the error log a read writes (exit 1: problems)\n"
    "  items    FILE                      the item table after the read, one slot a line\n"
    "  list     FILE                      the listing \"get output\" writes (exit 1: a listed\n"
    "                                     file is missing)\n"
    "  check    FILE                      the materials report (exit 1: the window would open it)\n"
    "  write    FILE -o OUT               the text in memory written to OUT\n"
    "  extract  FILE --item ID --obj OBJ [-o OUT]  embedded mesh to OBJ; with -o the\n"
    "                                     rewritten file\n"
    "  repoint  FILE --item ID --obj OBJ -o OUT    point an item at another geometry\n"
    "  relative FILE -o OUT               texture paths made relative\n"
    "  copytree FILE --echo DIR           the file and all it refers to, into a second tree\n"
    "  scan [--jobs N] [--format text|json] [--strict] [--suggest] PATH...\n"
    "                                     every Poser file below the paths checked: exit 1\n"
    "                                     when an error (with --strict: a warning) was found;\n"
    "                                     --suggest: where each missing file may lie now\n"
    "  fix [--dry-run] [--jobs N] [--format text|json] PATH...\n"
    "                                     in every Poser file below the paths, each missing\n"
    "                                     reference found in one place, and each absolute one\n"
    "                                     inside the Poser folder or a runtime, made relative\n"
    "                                     (--dry-run: the plan only, nothing written); exit 1\n"
    "                                     when a reference is left missing\n"
    "--poser DIR       the Poser folder (default: the window's settings: tallyman.ini in\n"
    "                  the current folder when there is one, else the user's, on Linux\n"
    "                  ~/.config/tallyman/tallyman.ini, on Windows beside the programs\n"
    "                  or in %APPDATA%\\tallyman)\n"
    "--runtime DIR     a further content folder holding a Runtime folder, looked in after\n"
    "                  the Poser folder and those of tallyman.ini (repeatable; with\n"
    "                  --poser, only those given here)\n"
    "--search none|shallow|deep  how far check, list, scan and fix look for a file, as\n"
    "                  Poser's File Search: none, only in the root that holds the file\n"
    "                  and beside it; shallow (the default), the same path in every root;\n"
    "                  deep, then its name anywhere below the roots' Runtime folders (a\n"
    "                  found-elsewhere warning)\n"
    "--library-prefs FILE  the content folders of Poser's LibraryPrefs.xml (on Windows in\n"
    "                  %APPDATA%\\Poser\\<version>), each the folder above its Runtime,\n"
    "                  looked in after those of --runtime (repeatable); each folder not\n"
    "                  added is said, with why\n"
    "--toggle LETTERS  flip display options by their keys: K I M C F G A J T H L N\n"
    "--item ID         an item by its identifier, or #N by its slot\n"
    "--memory MIB      the most memory the files read at once may take (default: three\n"
    "                  quarters of what the machine, its cgroup or ulimit -v allows)\n"
    "--version         the version\n"
    "exit status: 0 done, nothing to report; 1 done, and what the command's line above\n"
    "             says was found (problems, a missing file, a reference left missing, a\n"
    "             file not copied); 2 not done: a wrong command line, no Poser folder, a\n"
    "             file that could not be read or written\n";

// What each --toggle letter switches, from the window's options menu (its entries end in
// their key after a tab).
std::string togglekeys() {
    std::string out = "the --toggle letters, as the window's options menu has them:\n";
    for (int i = 0; i < mainmenucount; ++i) {
        const char* tab = strchr(mainmenu[i].text, '\t');
        if (!optionbyid(mainmenu[i].id) || !tab) continue;
        std::string what;
        for (const char* c = mainmenu[i].text; c < tab; ++c)
            if (*c != '&') what += *c;
        out += textf("  %s  %s\n", tab + 1, what.c_str());
    }
    return out;
}

// A private folder for the log files the window would keep in its start folder.
struct scratch {
    std::filesystem::path dir;
    scratch() {
        std::error_code ec;
        auto base = std::filesystem::temp_directory_path(ec);
        if (ec) base = ".";
        std::random_device rd;
        for (int i = 0; i < 100; ++i) {
            auto d = base / ("tallyman-" + std::to_string(rd()));
            if (std::filesystem::create_directory(d, ec)) {
                dir = d;
                return;
            }
        }
    }
    ~scratch() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    // An interrupt removes the folder and the files the program keeps in it (the logs,
    // and the settings file that remembers the file read).
    void listforinterrupt(const settings& st) const {
        const std::string folder = dir.string();
        for (const char* p :
             {folder.c_str(), st.logname, st.matname, st.scanname, st.errname, st.ininame})
            fsys::listforinterrupt(p);
    }
};

// Copies one of the program's logs to stdout. Names in it came from the file read, so a
// control byte other than a tab or a line end is shown as "\xNN", never sent as it is.
bool printfile(const char* path) {
    FILE* f = fsys::openread(path);
    if (!f) return false;
    char buf[65536];
    size_t n;
    std::string out;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        out.clear();
        for (size_t i = 0; i < n; ++i) {
            const unsigned char c = (unsigned char)buf[i];
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f)
                out += textf("\\x%02x", c);
            else
                out += char(c);
        }
        fwrite(out.data(), 1, out.size(), stdout);
    }
    fclose(f);
    return true;
}

// Boxes shown since the log was cleared, on stderr; answers whether one was a warning.
bool reportboxes(headless& wn) {
    bool warning = false;
    for (const recorded* b : wn.boxes()) {
        fprintf(stderr, "%s: %s\n", printable(b->caption).c_str(), printable(b->text).c_str());
        warning |= (b->style & BOX_WARNING) != 0;
    }
    wn.log.clear();
    return warning;
}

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

// The settings the window uses: the current folder's tallyman.ini when there is one, else
// the user's (on Windows beside the programs, else %APPDATA%\tallyman). Nothing is made.
bool usersettings(settings& st) {
#ifdef _WIN32
    char exe[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, exe, sizeof exe);
    if (n > 0 && n < sizeof exe) {
        st.programdir.assign(exe, n);
        st.programdir.erase(st.programdir.find_last_of('\\') == std::string::npos
                                ? 0
                                : st.programdir.find_last_of('\\'));
    }
#endif
    const bool known = st.setroot(nullptr, false);
    if (!st.ignoredini.empty())
        fprintf(stderr, "tallyman-cli: %s: %s\n", printable(st.ignoredini).c_str(), IGNOREDINI);
    return known;
}

int fail(const char* text) {
    fprintf(stderr, "tallyman-cli: %s\n", printable(text).c_str());
    return 2;
}

// The write command, its save dialog answered with out: 0 written, 2 not (the box said why).
int writeout(app& a, headless& wn, const std::string& out) {
    wn.files.push_back(out);
    const bool written = writefile(a.tools(), true);
    reportboxes(wn);
    return written ? 0 : 2;
}

// Without a Poser folder: what to do, and which settings file was read (a tallyman.ini
// in the current folder wins over the user's, and may name none).
std::string needposer(const settings& st) {
    return std::string("I need your Poser folder: give --poser DIR, or choose it once in the "
                       "window (tools > your Poser setup's address); the settings I read, ") +
           printable(st.ininame) + ", name none";
}

// The content folders the command line names: those of --runtime, and the files of
// --library-prefs, whose folders follow them.
struct given {
    std::vector<std::string> runtimes, prefs;
};

// The folders of Poser's library preferences file as runtimes: each one that is not a
// folder here, or is listed already, said and left out. 0, or the exit code for a file
// that is not one.
int addprefs(settings& st, const std::string& file) {
    const fsys::libraryprefs lp = fsys::readlibraryprefs(file.c_str());
    if (!lp.problem.empty()) return fail((printable(file) + ": " + lp.problem).c_str());
    if (lp.folders.empty())
        fprintf(stderr, "%s: it names no content folder\n", printable(file).c_str());
    for (const fsys::contentfolder& c : lp.folders) {
        const char* why = !c.problem.empty()                  ? c.problem.c_str()
                          : st.runtimes.size() >= MAXRUNTIMES ? "I keep 1000 runtimes at most"
                          : !st.addruntime(c.root.c_str())    ? "listed already"
                                                              : nullptr;
        if (why)
            fprintf(stderr, "%s: %s: not added: %s\n", printable(file).c_str(),
                    printablecut(c.written).c_str(), why);
    }
    for (const std::string& s : fsys::leftout(lp))
        fprintf(stderr, "%s: %s\n", printable(file).c_str(), s.c_str());
    return 0;
}

// The Poser folder and the runtimes: --poser or the settings file in the current folder,
// then the file's runtimes, those of --runtime and those of --library-prefs. 0 when known,
// else the exit code.
int roots(settings& st, std::map<std::string, std::string>& opt, const given& g, bool& known) {
    bool toolong = false;
    known = false;
    if (settingstoolarge(st))
        return fail((std::string(SETTINGSTOOLARGE) + ": " + st.ininame).c_str());
    if (opt.count("--poser")) {
        const std::string poser = fsys::absolutepath(opt["--poser"]);
        known = st.setposer(poser.c_str());
        if (!known) return fail(badfoldername(poser.c_str(), st.style));
    } else {
        known = readposerfolder(st, toolong);
    }
    if (toolong) return fail((std::string(POSERTOOLONG) + ": " + st.ininame).c_str());
    // The settings file's runtimes, then those of the command line; with --poser the
    // command line says them all (a settings file in the current folder adds none).
    if (!opt.count("--poser")) readruntimes(st);
    for (const std::string& r : g.runtimes)
        if (!st.addruntime(fsys::absolutepath(r).c_str()))
            return fail(("this runtime is no folder, or is listed already: " + r).c_str());
    for (const std::string& file : g.prefs)
        if (const int rc = addprefs(st, file)) return rc;
    // Poser's File Search: --search, else the settings file's (without --poser).
    if (opt.count("--search")) {
        if (!searchfromname(opt["--search"], st.search))
            return fail("--search takes none, shallow or deep");
    } else if (!opt.count("--poser") && !readsearch(st)) {
        return fail(("the settings file's search is none of none, shallow and deep: " +
                     std::string(st.ininame))
                        .c_str());
    }
    return 0;
}

// The search a report names: the one asked for, or kept in the settings; null for the
// shallow search nobody asked for (the reports are then as they always were).
const char* searchsaid(std::map<std::string, std::string>& opt, const settings& st) {
    return opt.count("--search") || st.search != searchmode::shallow ? searchname(st.search)
                                                                     : nullptr;
}

// What scan and fix share: the report's format, the workers, the roots (in st) and the
// Poser files below the paths.
struct batch {
    std::string format;
    int jobs = 1;
    long long memory = 0; // bytes for the texts read at once; 0: what the machine allows
    std::vector<std::string> files;
    std::vector<finding> problems; // what the walk could not walk
};

// --memory's MiB as bytes into bytes (left as it is without --memory): false (said) when
// it is no number from 16 to 1 TiB's MiB.
bool memorygiven(std::map<std::string, std::string>& opt, long long& bytes) {
    if (!opt.count("--memory")) return true;
    const std::string& v = opt["--memory"];
    char* end;
    const long long mib = strtoll(v.c_str(), &end, 10);
    if (*end || v.empty() || mib < 16 || mib > (1LL << 20)) {
        fail("--memory takes a number of MiB from 16 to 1048576");
        return false;
    }
    bytes = mib << 20;
    return true;
}

// 0 and b filled, or the exit code (the reason said).
int preparebatch(const char* command, std::map<std::string, std::string>& opt, const given& g,
                 const std::vector<std::string>& paths, settings& st, batch& b) {
    if (paths.empty()) return fail(textf("'%s' needs a file or folder to check", command).c_str());
    b.format = opt.count("--format") ? opt["--format"] : "text";
    if (b.format != "text" && b.format != "json") return fail("--format takes text or json");
    // One worker a core, and no more than the memory allows a quarter GiB each.
    b.jobs = (int)std::min<long long>(std::max(1u, std::thread::hardware_concurrency()),
                                      std::max(1LL, fsys::memoryallowed() >> 28));
    if (opt.count("--jobs")) {
        char* end;
        const long j = strtol(opt["--jobs"].c_str(), &end, 10);
        if (*end || j < 1 || j > 256) return fail("--jobs takes a number from 1 to 256");
        b.jobs = (int)j;
    }
    if (!memorygiven(opt, b.memory)) return 2;
    if (!usersettings(st)) return fail("I can't tell the current folder");
    bool known;
    if (const int rc = roots(st, opt, g, known)) return rc;
    if (!known) return fail(needposer(st).c_str());
    std::vector<std::string> missing;
    b.files = findposerfiles(paths, missing, &b.problems);
    for (const std::string& m : missing)
        fprintf(stderr, "tallyman-cli: nothing at %s\n", printable(m).c_str());
    if (b.files.empty() && b.problems.empty()) return fail("I found no Poser file to check");
    return 0;
}

bool stderrterminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr));
#else
    return isatty(fileno(stderr));
#endif
}

// tallyman-cli scan: every Poser file below the paths, checked; the report on stdout,
// progress on stderr when it is a terminal.
int scan(std::map<std::string, std::string>& opt, const given& g,
         const std::vector<std::string>& paths) {
    settings st;
    batch b;
    if (const int rc = preparebatch("scan", opt, g, paths, st, b)) return rc;
    const auto t0 = std::chrono::steady_clock::now();
    auto progress = [&](int done, int total, const std::string& f) {
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        fprintf(stderr, "\r\033[K%d of %d files, %.0f a second: %s", done, total,
                s > 0 ? done / s : 0.0, printable(f).c_str());
        if (done == total) fputc('\n', stderr);
    };
    // Where missing files may lie now: every root's Runtime folder walked once, first.
    fsys::foldercache folders; // each folder listed once, by the index or by a lookup
    std::unique_ptr<candidateindex> index;
    if (opt.count("--suggest") || st.search == searchmode::deep) {
        index = std::make_unique<candidateindex>(st.place(), &folders);
        st.finder = index.get(); // the deep search asks it
        // What the index could not walk may hold what is missing: said with the rest.
        b.problems.insert(b.problems.end(), index->unwalked().begin(), index->unwalked().end());
    }
    // The report is written as the findings come, so it holds no library in memory.
    reportwriter w(stdout, b.format == "json", searchsaid(opt, st));
    const scanresult r = scanfiles(
        b.files, st.place(), b.jobs,
        stderrterminal() ? std::function<void(int, int, const std::string&)>(progress) : nullptr,
        std::move(b.problems), [&](const std::vector<finding>& fs) { w.add(fs); },
        opt.count("--suggest") ? index.get() : nullptr, &folders, b.memory);
    w.finish(r);
    if (r.errors) return 1;
    return opt.count("--strict") && r.warnings ? 1 : 0;
}

// tallyman-cli fix: in every Poser file below the paths, each missing reference with one
// candidate and each absolute one inside a root made relative; the plan (or what was
// done) on stdout, file by file.
int fixcommand(std::map<std::string, std::string>& opt, const given& g,
               const std::vector<std::string>& paths) {
    settings st;
    batch b;
    if (const int rc = preparebatch("fix", opt, g, paths, st, b)) return rc;
    const bool dry = opt.count("--dry-run") != 0, json = b.format == "json";
    // An interrupt, a closed pipe or a file-size limit leaves no temporary file behind.
    fsys::removeoninterrupt();
    fsys::foldercache folders;
    const candidateindex index(st.place(), &folders);
    st.finder = &index; // the deep search asks it
    if (dry && !json) printf("A plan only (--dry-run): I write nothing.\n\n");
    int counts[MENDSTATUSES] = {}, files = 0, unwritten = 0;
    // What could not be walked first: such a folder may hold what is missing.
    for (const std::vector<finding>* list :
         {(const std::vector<finding>*)&b.problems, &index.unwalked()})
        for (const finding& f : *list)
            fprintf(stderr, "tallyman-cli: %s: %s\n", printable(f.path).c_str(),
                    printable(f.message).c_str());
    // Only what lies in the paths given is written, by its real path (a link leads out).
    const std::vector<std::string> within = realpaths(paths);
    auto deliver = [&](size_t i, filemend& m) {
        const std::string& file = b.files[i];
        if (m.plans.empty() && m.problem.empty()) return;
        unwritten += !m.problem.empty(); // not read, or not written: said under its name
        files += !m.plans.empty();
        if (!json) {
            printf("%s\n", printable(file).c_str());
            if (!m.problem.empty()) printf("  %s\n", printable(m.problem).c_str());
        } else if (!m.problem.empty()) {
            printf("{\"file\": %s, \"problem\": %s}\n", jsonstring(file).c_str(),
                   jsonstring(m.problem).c_str());
        }
        for (const mendplan& p : m.plans) {
            ++counts[int(p.status)];
            if (json) {
                printf("{\"file\": %s, \"line\": %d, \"kind\": \"%s\", \"reference\": %s, "
                       "\"status\": \"%s\", \"new_reference\": %s, \"candidates\": %s%s}\n",
                       jsonstring(file).c_str(), p.line + 1, p.kind,
                       jsonstring(p.reference).c_str(), mendstatusname(p.status),
                       p.newref.empty() ? "null" : jsonstring(p.newref).c_str(),
                       jsonlist(p.candidates).c_str(),
                       p.why.empty() ? "" : (", \"why\": " + jsonstring(p.why)).c_str());
                continue;
            }
            const std::string old = printable(p.reference);
            std::string list;
            for (const std::string& c : p.candidates)
                list += (list.empty() ? "" : ", ") + printable(c);
            if (!p.newref.empty())
                printf("  line %d: %s -> %s\n", p.line + 1, old.c_str(),
                       printable(p.newref).c_str());
            else if (!p.why.empty())
                printf("  line %d: %s: %s: %s%s\n", p.line + 1, old.c_str(),
                       mendstatusname(p.status), printable(p.why).c_str(),
                       list.empty() ? "" : (" (" + list + ")").c_str());
            else if (p.candidates.empty())
                printf("  line %d: %s: not found\n", p.line + 1, old.c_str());
            else
                printf("  line %d: %s: %zu candidates: %s\n", p.line + 1, old.c_str(),
                       p.candidates.size(), list.c_str());
        }
        if (!json) printf("\n");
        fflush(stdout); // each file said as it is done
    };
    mendfiles(b.files, st.place(), index, &folders, dry, b.jobs, deliver, &within, b.memory);
    const int planned = counts[int(mendstatus::planned)], mended = counts[int(mendstatus::mended)],
              ambiguous = counts[int(mendstatus::ambiguous)],
              notfound = counts[int(mendstatus::notfound)],
              unwritable = counts[int(mendstatus::unwritable)],
              uncertain = counts[int(mendstatus::uncertain)];
    if (json)
        printf("{\"summary\": {\"files\": %zu, \"files_to_mend\": %d, \"mended\": %d, "
               "\"planned\": %d, \"ambiguous\": %d, \"not_found\": %d, \"unwritable\": %d, "
               "\"uncertain\": %d, \"not_written\": %d, \"folders_listed\": %d, "
               "\"folders_not_walked\": %zu}}\n",
               b.files.size(), files, mended, planned, ambiguous, notfound, unwritable, uncertain,
               unwritten, folders.listed(), index.unwalked().size());
    else
        printf("%zu files read, %d with references to mend: %d %s, %d with several candidates, "
               "%d not found%s%s%s\n",
               b.files.size(), files, dry ? planned : mended, dry ? "planned" : "mended", ambiguous,
               notfound,
               unwritable ? textf(", %d that a Poser line can't carry", unwritable).c_str() : "",
               uncertain
                   ? textf(", %d where a folder I couldn't look into may hold another", uncertain)
                         .c_str()
                   : "",
               unwritten ? textf("; %d files not written", unwritten).c_str() : "");
    // Left missing: what no run could mend, and what a dry run only planned.
    return ambiguous || notfound || unwritable || uncertain || unwritten || planned ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // The logs are copied through as they are, with the line ends the program wrote.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string toggles, command, file;
    std::map<std::string, std::string> opt; // --poser, -o, --item, --obj, --echo
    std::vector<std::string> words;
    given g;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& w = args[i];
        if (w == "-h" || w == "--help") {
            printf("tallyman-cli %s\n", TALLYMAN_VERSION);
            fputs(usage, stdout);
            fputs(togglekeys().c_str(), stdout);
            settings st; // which settings file a command run here reads
            if (usersettings(st))
                printf("the settings read here: %s\n", printable(st.ininame).c_str());
            return 0;
        }
        if (w == "--version") {
            printf("tallyman-cli %s\n", TALLYMAN_VERSION);
            return 0;
        }
        if (w == "--strict" || w == "--suggest" || w == "--dry-run") {
            opt[w].assign(1, '1'); // (= "1" trips a false -Wrestrict of GCC 12)
        } else if (w == "--poser" || w == "--toggle" || w == "-o" || w == "--item" ||
                   w == "--obj" || w == "--echo" || w == "--runtime" || w == "--jobs" ||
                   w == "--format" || w == "--memory" || w == "--library-prefs" ||
                   w == "--search") {
            if (i + 1 >= args.size()) return fail(("'" + w + "' needs a value").c_str());
            if (w == "--runtime")
                g.runtimes.push_back(args[++i]);
            else if (w == "--library-prefs")
                g.prefs.push_back(args[++i]);
            else
                opt[w] = args[++i];
        } else {
            words.push_back(w);
        }
    }
    if (!words.empty() && words[0] == "scan") return scan(opt, g, {words.begin() + 1, words.end()});
    if (!words.empty() && words[0] == "fix")
        return fixcommand(opt, g, {words.begin() + 1, words.end()});
    if (words.size() != 2) {
        fputs(usage, stderr);
        return 2;
    }
    command = words[0];
    file = words[1];
    toggles = opt.count("--toggle") ? opt["--toggle"] : "";
    static const char* const commands[] = {"errors",  "items",   "list",     "check",   "write",
                                           "extract", "repoint", "relative", "copytree"};
    bool known = false;
    for (const char* c : commands)
        known |= command == c;
    if (!known) {
        fprintf(stderr, "tallyman-cli: unknown command '%s'\n%s", printable(command).c_str(),
                usage);
        return 2;
    }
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
    reportboxes(wn);
    // Every file not copied, with why; a copy said for its long path is no failure.
    bool left = false;
    for (const copyreport::skip& s : r.skipped) {
        left |= !s.copied;
        fprintf(stderr, s.copied ? "tallyman-cli: %s: %s\n" : "tallyman-cli: not copied: %s (%s)\n",
                printable(s.path).c_str(), s.why.c_str());
    }
    return !r.ran ? 2 : left ? 1 : 0;
}
