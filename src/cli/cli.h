// The command line's shared parts: the options every command reads (the roots, the
// memory), the settings it takes from the window, its scratch folder for the logs the
// window would keep, and the way it says a failure. Each command family has a file of its
// own: the single-file commands (file.cpp), the library check and mend (batch.cpp), the
// product check (product.cpp); main.cpp reads the arguments and calls them.
#pragma once

#include <filesystem>
#include <random>
#include <map>
#include <string>
#include <vector>

#include "files/fsys.h"
#include "platform/headless/headless.h"
#include "shell/settings.h"

namespace cli {

using options = std::map<std::string, std::string>; // --poser, -o, --item, ... and their values

// The content folders the command line names: those of --runtime, and the files of
// --library-prefs, whose folders follow them.
struct given {
    std::vector<std::string> runtimes, prefs;
    std::vector<std::string> includes; // pack's --include-root
};

// Says text on stderr as the command line's own; answers 2, the exit code of a command not done.
int fail(const char* text);

// The settings the window uses: the current folder's tallyman.ini when there is one, else
// the user's (on Windows beside the programs, else %APPDATA%\tallyman). Nothing is made.
bool usersettings(settings& st);

// Without a Poser folder: what to do, and which settings file was read.
std::string needposer(const settings& st);

// The Poser folder and the runtimes: --poser or the settings file in the current folder,
// then the file's runtimes, those of --runtime and those of --library-prefs. 0 when known,
// else the exit code.
int roots(settings& st, options& opt, const given& g, bool& known);

// The search a report names: the one asked for, or kept in the settings; null for the
// shallow search nobody asked for (the reports are then as they always were).
const char* searchsaid(options& opt, const settings& st);

// --memory's MiB as bytes into bytes (left as it is without --memory): false (said) when
// it is no number from 16 to 1 TiB's MiB.
bool memorygiven(options& opt, long long& bytes);

bool stderrterminal();

// The workers a check runs: --jobs (false, said, when it is no number from 1 to 256), else
// one a core, and no more than the memory allows a quarter GiB each.
bool jobsgiven(options& opt, int& jobs);

// Copies one of the program's logs to stdout. Names in it came from the file read, so a
// control byte other than a tab or a line end is shown as "\xNN", never sent as it is.
bool printfile(const char* path);

// Boxes shown since the log was cleared, on stderr; answers whether one was a warning.
// lines: the texts' line breaks are their layout (every name in them escaped already),
// printed as line breaks; else they are escaped like any other control byte.
bool reportboxes(headless& wn, bool lines = false);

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

// What product and pack read from the command line: the report's format, the memory, the
// workers, and the roots (into st; known says whether a Poser folder is known). 0, or the
// exit code (the reason said).
struct checkoptions {
    bool json = false;
    long long memory = 0; // --memory, else what the machine allows
    int jobs = 1;
    bool known = false;
};
int readcheckoptions(options& opt, const given& g, settings& st, checkoptions& c);

// The commands: each answers its exit code.
int filecommand(options& opt, const given& g, const std::string& command, std::string file);
int scan(options& opt, const given& g, const std::vector<std::string>& paths);
int fixcommand(options& opt, const given& g, const std::vector<std::string>& paths);
int productcommand(options& opt, const given& g, const std::vector<std::string>& paths);
int packcommand(options& opt, const given& g, const std::vector<std::string>& paths);

} // namespace cli
