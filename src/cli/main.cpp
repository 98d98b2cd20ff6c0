// tallyman-cli: the core without a window, for scripts and batch checks. Each command is
// a scripted run of the headless front end; what the window would write into its log
// files goes to stdout, problems to stderr. Exit 0 all well, 1 problems found, 2 the
// command could not run. Nothing is written into the current folder.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "listing/screen.h"
#include "listing/view.h"
#include "shell/app.h"
#include "shell/window.h"
#include "text/text.h"

namespace {

const char usage[] =
    "usage: tallyman-cli [--poser DIR] [--toggle LETTERS] COMMAND FILE [ARGS]\n"
    "  errors FILE   the error log a read writes, heading included (exit 1: problems)\n"
    "  items  FILE   the item table after the read, one slot a line\n"
    "  list   FILE   the listing \"get output\" writes (exit 1: a listed file is missing)\n"
    "  check  FILE   the materials report (exit 1: the window would open it)\n"
    "--poser DIR     the Poser folder (default: tallyman.ini in the current folder)\n"
    "--toggle LETTERS  flip display options by their keys: K I M C F G A J T H L N\n";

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
};

bool printfile(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) fwrite(buf, 1, n, stdout);
    fclose(f);
    return true;
}

// Boxes the window would have shown, on stderr; true when there was one.
bool reportboxes(const headless& wn) {
    bool any = false;
    for (const recorded* b : wn.boxes()) {
        fprintf(stderr, "%s: %s\n", b->caption.c_str(), b->text.c_str());
        any = true;
    }
    return any;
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

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string poser, toggles, command, file;
    bool haveposer = false;
    size_t i = 0;
    for (; i < args.size(); ++i) {
        if (args[i] == "--poser" && i + 1 < args.size()) {
            poser = args[++i];
            haveposer = true;
        } else if (args[i] == "--toggle" && i + 1 < args.size()) {
            toggles = args[++i];
        } else if (args[i] == "-h" || args[i] == "--help") {
            fputs(usage, stdout);
            return 0;
        } else {
            break;
        }
    }
    if (i + 2 > args.size()) {
        fputs(usage, stderr);
        return 2;
    }
    command = args[i];
    file = args[i + 1];
    if (command != "errors" && command != "items" && command != "list" && command != "check") {
        fprintf(stderr, "tallyman-cli: unknown command '%s'\n%s", command.c_str(), usage);
        return 2;
    }

    headless wn;
    app a(wn);
    // Every repaint paints the listing, as the window does, into a window of 40 rows.
    wn.paint = [&a](Surface& s, int h) { paint(a, s, h); };
    // The settings file is read from the current folder; the logs go to a scratch folder.
    if (!a.st.setroot()) {
        fputs("tallyman-cli: I can't tell the current folder\n", stderr);
        return 2;
    }
    if (haveposer)
        scopy(a.st.posername, poser.c_str(), PATHLEN);
    else
        readinivalue(a.st.ininame, "poserinfo", "poseraddr", a.st.posername, 256);
    for (char c : toggles)
        if (!optionbykey((char)toupper((unsigned char)c))) {
            fprintf(stderr, "tallyman-cli: '%c' is not an option key (K I M C F G A J T H L N)\n", c);
            return 2;
        }
    if ((command == "list" || command == "check") && !a.st.posername[0]) {
        fputs("tallyman-cli: I need your Poser folder: give --poser DIR, or put a tallyman.ini "
              "in the current folder\n", stderr);
        return 2;
    }
    scratch tmp;
    if (tmp.dir.empty()) {
        fputs("tallyman-cli: I can't make a scratch folder for my log files\n", stderr);
        return 2;
    }
    a.st.setroot(tmp.dir.string().c_str());

    if (is_dir(file.c_str())) {
        fprintf(stderr, "I can't open this file: %s (it is a folder)\n", file.c_str());
        return 2;
    }
    scopy(a.sc.filename, file.c_str(), PATHLEN);
    if (file.size() >= PATHLEN) {
        fprintf(stderr, "I can't open this file: %s (the path is too long)\n", file.c_str());
        return 2;
    }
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
    for (char c : toggles) runcommand(a, optionbykey((char)toupper((unsigned char)c))->id);
    wn.log.clear();
    runcommand(a, command == "list" ? 272 : 277);
    if (reportboxes(wn) || !printfile(a.st.logname)) return 2;
    if (command == "list") return a.sc.misobj ? 1 : 0;
    for (const recorded& r : wn.log)
        if (r.what == recorded::editor) return 1;
    return 0;
}
