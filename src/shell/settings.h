// Where the program keeps its files and the Poser folder: the start folder (the current
// folder when the program starts, taken once), the log, error log, help text and
// settings file in it, and posername, the root of the user's Poser installation. The
// settings file is an INI text: section "poserinfo", key "poseraddr".
#pragma once

#include <string>
#include <vector>

#include "files/fsys.h"
#include "scene/geomref.h"
#include "scene/scene.h"

// The longest Poser folder name the program takes (as the settings file has always
// held it); references are resolved into 512-byte paths below it.
constexpr size_t POSERMAX = 255;

// The box shown when a Poser folder's name is longer than POSERMAX.
extern const char* const POSERTOOLONG;
// The box shown when a folder's name holds a line break (or a NUL): the settings file
// keeps one value a line, so such a name is never written there.
extern const char* const LINEBREAKNAME;
// The most the settings file may hold: a larger one is not read, nor written over.
constexpr size_t INIMAX = size_t(1) << 20;
// The most runtimes kept: their lines in the settings file stay far below INIMAX, so the
// file always reads back.
constexpr size_t MAXRUNTIMES = 1000;
extern const char* const SETTINGSTOOLARGE;
extern const char* const IGNOREDINI; // a tallyman.ini that is no regular file, ignored

// True when s holds CR, LF or NUL: such a value is never written into the settings file.
bool haslinebreak(const std::string& s);

// Why folder cannot be the Poser folder or a runtime: POSERTOOLONG, LINEBREAKNAME, or
// null when it can.
const char* badfoldername(const char* folder, fsys::PathStyle style);

// True when folder (its end separators aside) holds a folder of this name, in any case.
bool holdsfolder(const char* folder, const char* name, fsys::PathStyle style);
// A root is the folder that holds Runtime. For a Runtime folder given itself (its last
// name "Runtime" in any case, holding Libraries, Geometries or Textures), the folder that
// holds it; empty for any other folder.
std::string runtimeparent(const char* folder, fsys::PathStyle style);
// What the user is told when runtimeparent took the folder above the one given.
constexpr const char* TOOKPARENT = "You chose its Runtime folder: I take the folder that holds it";

struct settings {
    fsys::PathStyle style = fsys::nativestyle();
    char rootdir[PATHLEN] = "";
    // The reports, each its own file so one never replaces another: the listing ("get
    // output"), the materials check, the check of a whole folder.
    char logname[PATHLEN] = "";
    char matname[PATHLEN] = "";
    char scanname[PATHLEN] = "";
    char errname[PATHLEN] = "";
    char helpname[PATHLEN] = "";
    char ininame[PATHLEN] = "";
    char posername[PATHLEN] = "";
    // Where the program's own files were installed (the help text), tried after the
    // start folder; the front end fills it from the program's location.
    std::vector<std::string> datadirs;

    // Windows: the program's folder (the front end fills it), where the settings live
    // when it can be written.
    std::string programdir;

    // Builds the four file paths. With a folder, all of them in it. Without one: in the
    // current folder when it holds a tallyman.ini (a portable setup); else on Linux and
    // macOS the settings in $XDG_CONFIG_HOME/tallyman (~/.config/tallyman) and the logs in
    // $XDG_STATE_HOME/tallyman (~/.local/state/tallyman); on Windows both in programdir
    // when it holds a tallyman.ini or (with make) can be written, else in
    // %APPDATA%\tallyman. With make those folders are made. False when the current folder
    // cannot be told.
    // A tallyman.ini in the current folder counts only when it is a regular file (a link to
    // one included); anything else by that name is ignored, and named in `ignoredini`.
    bool setroot(const char* folder = nullptr, bool make = false);
    std::string ignoredini; // empty when none was ignored
    // Makes folder the Poser folder, its trailing separators dropped ("C:\Poser\" is
    // "C:\Poser", "/" is the empty POSIX root). False, and posername unchanged, when it
    // is longer than POSERMAX characters (such a name is refused, never cut) or holds a
    // line break (badfoldername tells which).
    bool setposer(const char* folder);
    // Further content folders, each holding a Runtime folder, tried after the Poser folder.
    std::vector<std::string> runtimes;
    // The files read last, most recent first (at most 8).
    std::vector<std::string> recent;

    // Adds a runtime (trailing separators dropped); false when it is too long, holds a
    // line break, is already listed (the Poser folder included), MAXRUNTIMES are listed,
    // or, with mustexist, is not a folder. One from the settings file need not exist now
    // (a drive not plugged in is kept in the list).
    bool addruntime(const char* folder, bool mustexist = true);
    // True when folder (trailing separators dropped) is the Poser folder or a runtime, by
    // the system's rule for case, or (when both are there) by their real paths.
    bool lists(const char* folder) const;
    // How far references are looked for (Poser's File Search), and for the deep search the
    // index it asks (null: none built).
    searchmode search = searchmode::shallow;
    const namefinder* finder = nullptr;
    poserplace place() const {
        poserplace p{posername, style, &runtimes};
        p.search = search;
        p.finder = finder;
        return p;
    }
};

// The File Search kept in the settings file ([search] mode=), shallow when none is kept;
// false (and shallow) for a word that is none of the three.
bool readsearch(settings& st);
bool writesearch(const settings& st);

// Reads key `key` of section `section` from the INI file at path into out (size n,
// values cut to n - 1 like the Windows private-profile reader; names compared without
// regard to case). Answers false and an empty out when the file, section or key is
// missing.
bool readinivalue(const char* path, const char* section, const char* key, char* out, int n);
// The same, the whole value into out.
bool readinivalue(const char* path, const char* section, const char* key, std::string& out);

// The Poser folder named in the settings file into st (setposer). False when there is
// none; also false, with toolong set, when the name is too long to take.
bool readposerfolder(settings& st, bool& toolong);

// The runtimes named in the settings file ("runtime1=", "runtime2=", ... of section
// poserinfo, in the order of their numbers; a gap ends nothing) added to st; answers
// the values that could not be added.
std::vector<std::string> readruntimes(settings& st);

// The recent files of the settings file's section "recent" ("file1=" the most recent, up
// to file8) into st.recent; answers the names too long to be taken (forgotten).
std::vector<std::string> readrecent(settings& st);

// True when the settings file is larger than INIMAX: nothing is taken from it, and
// nothing is written over it.
bool settingstoolarge(const settings& st);
// Writes st.recent into that section, keeping every other line. False when it cannot.
bool writerecent(const settings& st);

// Replaces the runtime keys of the settings file with st's runtimes, numbered from 1,
// keeping every other line. False when it cannot be written.
bool writeruntimes(const settings& st);

// Sets key `key` of section `section` in the INI file at path to value, keeping every
// other line; the section or the file is created when missing. The file is replaced
// only once the new text is completely written. False when it cannot be written, or
// when key or value holds a line break (nothing is written then).
bool writeinivalue(const char* path, const char* section, const char* key, const char* value);
