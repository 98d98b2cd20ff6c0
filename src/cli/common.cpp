// The command line's shared parts (cli.h).
#include <algorithm>
#include <cstdio>
#include <thread>
#include <cstring>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "cli/cli.h"
#include "files/libraryprefs.h"
#include "text/text.h"

namespace cli {

// The escaping looks at one byte at a time, so the cut between two 64 KiB blocks can't split
// anything. Byte 0x1B goes out as the four characters \x1b; bytes from 0x80 up pass unchanged,
// which keeps UTF-8 names whole.
bool printfile(const char* path) {
    FILE* f = fsys::openread(path);
    if (!f) return false;
    char buf[65536];
    size_t n;
    std::string out;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        out.clear();
        for (size_t i = 0; i < n; ++i) {
            // Unsigned, because where char is signed a byte from 0x80 up would be negative, pass
            // the test for c < 0x20 and be escaped too.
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

bool reportboxes(headless& wn, bool lines) {
    bool warning = false;
    for (const recorded* b : wn.boxes()) {
        // With lines, the text's own line breaks lay it out (the names in it are escaped
        // already): each of its lines is a line of output.
        std::string text;
        // The test is <= so that an empty text still gets one pass. With lines, "a\nb" gives "a"
        // (at 0, end 1), then a break and "b" (at 2, end 3), and at 4 ends the loop. Without
        // lines, end is the whole size and one pass takes it all.
        for (size_t at = 0, end; at <= b->text.size(); at = end + 1) {
            end = lines ? std::min(b->text.find('\n', at), b->text.size()) : b->text.size();
            text += (at ? "\n" : "") + printable(b->text.substr(at, end - at));
        }
        fprintf(stderr, "%s: %s\n", printable(b->caption).c_str(), text.c_str());
        warning |= (b->style & BOX_WARNING) != 0;
    }
    wn.log.clear();
    return warning;
}

bool usersettings(settings& st) {
#ifdef _WIN32
    char exe[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, exe, sizeof exe);
    // The call answers 0 when it fails and the buffer's size when the path was cut short; in both
    // cases programdir stays as it was.
    if (n > 0 && n < sizeof exe) {
        st.programdir.assign(exe, n);
        st.programdir.erase(st.programdir.find_last_of('\\') == std::string::npos
                                ? 0
                                : st.programdir.find_last_of('\\'));
    }
#endif
    // Kept until the end, so that an ignored settings file is named even when the folder can't be
    // told.
    const bool known = st.setroot(nullptr, false);
    if (!st.ignoredini.empty())
        fprintf(stderr, "tallyman-cli: %s: %s\n", printable(st.ignoredini).c_str(), IGNOREDINI);
    return known;
}

int fail(const char* text) {
    fprintf(stderr, "tallyman-cli: %s\n", printable(text).c_str());
    return 2;
}

std::string needposer(const settings& st) {
    return std::string("I need your Poser folder: give --poser DIR, or choose it once in the "
                       "window (tools > your Poser setup's address); the settings I read, ") +
           printable(st.ininame) + ", name none";
}

// The folders of Poser's library preferences file as runtimes: each one that is not a
// folder here, or is listed already, said and left out. 0, or the exit code for a file
// that is not one.
static int addprefs(settings& st, const std::string& file) {
    const fsys::libraryprefs lp = fsys::readlibraryprefs(file.c_str());
    if (!lp.problem.empty()) return fail((printable(file) + ": " + lp.problem).c_str());
    if (lp.folders.empty())
        fprintf(stderr, "%s: it names no content folder\n", printable(file).c_str());
    for (const fsys::contentfolder& c : lp.folders) {
        // The order of the tests matters: addruntime does the adding as it is asked, so it is
        // reached only for a folder without a problem and while there is room. A null why means
        // the folder has been added.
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

// A root given on the command line: a Runtime folder given itself stands for the folder
// that holds it, as in the window, and standard error says so.
static std::string rootgiven(const std::string& given, const char* option, const settings& st) {
    // Made absolute first, so that a bare "Runtime" carries the folder above it in its text.
    const std::string folder = fsys::absolutepath(given);
    const std::string above = runtimeparent(folder.c_str(), st.style);
    if (above.empty()) return folder;
    fprintf(stderr, "tallyman-cli: %s %s: %s: %s\n", option, printable(given).c_str(), TOOKPARENT,
            printable(above).c_str());
    return above;
}

int roots(settings& st, options& opt, const given& g, bool& known) {
    bool toolong = false;
    known = false;
    if (settingstoolarge(st))
        return fail((std::string(SETTINGSTOOLARGE) + ": " + st.ininame).c_str());
    // Asked with count, since opt[...] would create a missing key and the later tests for --poser
    // would then find it.
    if (opt.count("--poser")) {
        const std::string poser = rootgiven(opt["--poser"], "--poser", st);
        known = st.setposer(poser.c_str());
        if (!known) return fail(badfoldername(poser.c_str(), st.style));
    } else {
        // No Poser folder is no failure here: the answer can be 0 with known false, and the caller
        // must look at known.
        known = readposerfolder(st, toolong);
    }
    if (toolong) return fail((std::string(POSERTOOLONG) + ": " + st.ininame).c_str());
    // The settings file's runtimes, then those of the command line; with --poser the
    // command line says them all (a settings file in the current folder adds none).
    if (!opt.count("--poser")) readruntimes(st);
    // These come before the preferences' folders: a repeated --runtime ends the command, while a
    // preferences folder already listed is only reported.
    for (const std::string& r : g.runtimes)
        if (!st.addruntime(rootgiven(r, "--runtime", st).c_str()))
            return fail(("this runtime is no folder, or is listed already: " + r).c_str());
    for (const std::string& file : g.prefs)
        if (const int rc = addprefs(st, file)) return rc;
    // Poser's File Search: --search, else the settings file's (without --poser).
    if (opt.count("--search")) {
        // With --search the settings file's own value isn't read, so a bad one there can't stop
        // the command.
        if (!searchfromname(opt["--search"], st.search))
            return fail("--search takes none, shallow or deep");
    } else if (!opt.count("--poser") && !readsearch(st)) {
        return fail(("the settings file's search is none of none, shallow and deep: " +
                     std::string(st.ininame))
                        .c_str());
    }
    return 0;
}

const char* searchsaid(options& opt, const settings& st) {
    // Needs roots to have run, which settles st.search. An explicit "--search shallow" is still
    // named.
    return opt.count("--search") || st.search != searchmode::shallow ? searchname(st.search)
                                                                     : nullptr;
}

bool memorygiven(options& opt, long long& bytes) {
    if (!opt.count("--memory")) return true;
    const std::string& v = opt["--memory"];
    char* end;
    const long long mib = strtoll(v.c_str(), &end, 10);
    // *end catches trailing text such as "64M"; an empty value leaves *end at 0 and needs its own
    // test. A number too large for strtoll comes back as the largest long long and fails the upper
    // limit.
    if (*end || v.empty() || mib < 16 || mib > (1LL << 20)) {
        fail("--memory takes a number of MiB from 16 to 1048576");
        return false;
    }
    // The range check keeps this shift from overflowing: 16 gives 16777216, and the most, 1048576,
    // gives 2 to the 40th.
    bytes = mib << 20;
    return true;
}

bool stderrterminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr));
#else
    return isatty(fileno(stderr));
#endif
}

bool jobsgiven(options& opt, int& jobs) {
    // Shifting by 28 counts quarter GiBs: 2 GiB allows 8 workers, so 16 cores still get 8. Both
    // sides are at least 1, as the core count may be told as 0 and a small memory shifts to 0.
    jobs = (int)std::min<long long>(std::max(1u, std::thread::hardware_concurrency()),
                                    std::max(1LL, fsys::memoryallowed() >> 28));
    if (!opt.count("--jobs")) return true;
    char* end;
    const long j = strtol(opt["--jobs"].c_str(), &end, 10);
    // An empty value is read as 0 and fails j < 1. A number given here replaces the default
    // outright, memory share included.
    if (*end || j < 1 || j > 256) {
        fail("--jobs takes a number from 1 to 256");
        return false;
    }
    jobs = (int)j;
    return true;
}

int readcheckoptions(options& opt, const given& g, settings& st, checkoptions& c) {
    const std::string format = opt.count("--format") ? opt["--format"] : "text";
    if (format != "text" && format != "json") return fail("--format takes text or json");
    c.json = format == "json";
    if (!memorygiven(opt, c.memory) || !jobsgiven(opt, c.jobs)) return 2;
    // Still 0 when --memory wasn't given; settled here so that callers get a number of bytes.
    if (c.memory <= 0) c.memory = fsys::memoryallowed();
    if (!usersettings(st)) return fail("I can't tell the current folder");
    // Comes after usersettings, whose settings file roots reads and names in its messages.
    return roots(st, opt, g, c.known);
}

} // namespace cli
