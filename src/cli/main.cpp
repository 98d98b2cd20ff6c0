// tallyman-cli: the core without a window, for scripts and batch checks. Each command is
// a scripted run of the headless front end: the arguments answer the dialogs the window
// would show, and a yes/no question is answered yes. What the window would write into its
// log files goes to stdout, the boxes it would show to stderr. Exit 0 all well, 1
// problems found, 2 the command could not run. Nothing is written into the current
// folder but the files the command is asked to write.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "cli/cli.h"
#include "listing/view.h"
#include "shell/window.h"
#include "text/text.h"
#include "version.h"

using namespace cli;

namespace {

// --help prints this text to standard output, and a wrong command line prints it to standard
// error. It is handed to fputs, or to fprintf as the argument of a %s, never as a format, so its
// own percent signs, as in %APPDATA%, come out as written. An option or command added in main has
// to be added here by hand.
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
    "  product [--format text|json] [--strict] ZIP|FOLDER\n"
    "                                     a product checked as a store and a customer see\n"
    "                                     it: names, layout, every file its Poser files name\n"
    "                                     (in the product, else a dependency in your content,\n"
    "                                     else missing), thumbnails, strays; exit 1 when an\n"
    "                                     error (with --strict: a warning) was found\n"
    "  pack [--include-root DIR]... [--format text|json] PATH... -o OUT.zip\n"
    "                                     the Poser files below the paths and every file\n"
    "                                     they name, from the root that holds them, packed\n"
    "                                     into OUT.zip from Runtime (files of other roots are\n"
    "                                     dependencies, named, not packed), then checked as\n"
    "                                     product checks it; exit 1 when a file is found\n"
    "                                     nowhere or the check finds an error\n"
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
    // The letters are read from the menu table at run time, so the list follows the menu without a
    // second table to keep in step.
    std::string out = "the --toggle letters, as the window's options menu has them:\n";
    for (int i = 0; i < mainmenucount; ++i) {
        const char* tab = strchr(mainmenu[i].text, '\t');
        // An entry is listed only when its id is a display option and its text holds a tab. The
        // test also keeps a null tab from becoming the end of the copy loop below.
        if (!optionbyid(mainmenu[i].id) || !tab) continue;
        // The label is what stands before the tab, less the & that marks a menu's access key:
        // "Show &names\tN" would give the line "  N  Show names".
        std::string what;
        for (const char* c = mainmenu[i].text; c < tab; ++c)
            if (*c != '&') what += *c;
        out += textf("  %s  %s\n", tab + 1, what.c_str());
    }
    return out;
}

} // namespace

// Sorts the arguments into options and plain words in one pass, then lets the first word choose
// the command. The status that command returns is the exit status of the program.
int main(int argc, char** argv) {
#ifdef _WIN32
    // The logs are copied through as they are, with the line ends the program wrote.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string command, file;
    // A single-valued option given twice keeps its last value, since the map entry is overwritten;
    // the repeatable ones gather in g instead.
    std::map<std::string, std::string> opt; // --poser, -o, --item, --obj, --echo
    // Whatever is no option lands here in order: the command first, then its file or paths.
    // Options may therefore stand before, between or after them.
    std::vector<std::string> words;
    given g;
    for (size_t i = 0; i < args.size(); ++i) {
        // A reference is enough because args never changes size. It stays bound to the option's
        // name even after ++i has moved on to the value, which opt[w] = args[++i] relies on.
        const std::string& w = args[i];
        // Answered as soon as the loop reaches it, so "scan --help" prints the help and scans
        // nothing. Right after an option that takes a value it is that value instead.
        if (w == "-h" || w == "--help") {
            printf("tallyman-cli %s\n", TALLYMAN_VERSION);
            fputs(usage, stdout);
            fputs(togglekeys().c_str(), stdout);
            settings st; // which settings file a command run here reads
            // When no settings file can be settled on, only this line is left out; the help still
            // exits 0.
            if (usersettings(st))
                printf("the settings read here: %s\n", printable(st.ininame).c_str());
            return 0;
        }
        if (w == "--version") {
            printf("tallyman-cli %s\n", TALLYMAN_VERSION);
            return 0;
        }
        // These take no value. Being in the map is what counts: productcommand, for one, asks only
        // opt.count("--strict").
        if (w == "--strict" || w == "--suggest" || w == "--dry-run") {
            opt[w].assign(1, '1'); // (= "1" trips a false -Wrestrict of GCC 12)
        } else if (w == "--poser" || w == "--toggle" || w == "-o" || w == "--item" ||
                   w == "--obj" || w == "--echo" || w == "--runtime" || w == "--jobs" ||
                   w == "--format" || w == "--memory" || w == "--library-prefs" ||
                   w == "--search" || w == "--include-root") {
            // An option in last place has nothing after it: with 4 arguments and i at 3, i + 1 is
            // 4 and the command line is refused. Otherwise the next argument is taken whatever it
            // looks like, even with a leading dash.
            if (i + 1 >= args.size()) return fail(("'" + w + "' needs a value").c_str());
            if (w == "--runtime")
                g.runtimes.push_back(args[++i]);
            else if (w == "--include-root")
                g.includes.push_back(args[++i]);
            else if (w == "--library-prefs")
                g.prefs.push_back(args[++i]);
            else
                opt[w] = args[++i];
        } else {
            // A misspelt option ends here too. For a one-file command it makes a third word, so
            // "list FILE --foo" gets the usage text and exit 2.
            words.push_back(w);
        }
    }
    // scan, fix, product and pack are sent off before the count of two words below, since they
    // take a list of paths. The list leaves out the command's name and is empty when nothing
    // follows it, so each command has to deal with an empty list itself.
    if (!words.empty() && words[0] == "scan") return scan(opt, g, {words.begin() + 1, words.end()});
    if (!words.empty() && words[0] == "fix")
        return fixcommand(opt, g, {words.begin() + 1, words.end()});
    if (!words.empty() && words[0] == "product")
        return productcommand(opt, g, {words.begin() + 1, words.end()});
    if (!words.empty() && words[0] == "pack")
        return packcommand(opt, g, {words.begin() + 1, words.end()});
    // The commands left take exactly one file. Past this test words[0] and words[1] both exist,
    // also when the program was started with no arguments at all.
    if (words.size() != 2) {
        fputs(usage, stderr);
        return 2;
    }
    command = words[0];
    file = words[1];
    // These must be the names filecommand handles. It runs whatever it doesn't recognise as
    // copytree, its last branch, so an unknown name has to be stopped here.
    static const char* const commands[] = {"errors",  "items",   "list",     "check",   "write",
                                           "extract", "repoint", "relative", "copytree"};
    bool known = false;
    // command is a std::string, so == compares the text and not the pointers; known stays true
    // once one name has matched.
    for (const char* c : commands)
        known |= command == c;
    if (!known) {
        fprintf(stderr, "tallyman-cli: unknown command '%s'\n%s", printable(command).c_str(),
                usage);
        return 2;
    }
    return filecommand(opt, g, command, file);
}
