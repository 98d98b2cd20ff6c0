// The file editing commands: write the text in memory to a Poser file (273), extract a
// prop's embedded mesh to an OBJ file (274), point the selected item at another
// geometry (275), copy the model's files into a second Poser tree (279), make texture
// paths relative (280), and find the missing files (283). They change only line-table
// entries (new text from the work space, or in place when it only gets shorter; null for
// a removed line) and a few fields of the selected item; a new read discards their edits.
// Files are written whole or not at all, and never outside the Poser folder or the echo
// folder.
#pragma once

#include <string>
#include <vector>

#include "scene/geomref.h"
#include "scene/scene.h"
#include "services/services.h"

namespace fsys {
class safewriter;
}

// What a tool works on: the loaded scene (its selected item), where files are looked for
// (the Poser folder first, then the runtimes), and the window's boxes and file choice.
struct toolenv {
    scene& sc;
    poserplace pl;
    services& ui;
};

// The write command: true when the file was written whole (its name then in written, when
// given). A name chosen in the dialog without an extension gets the read file's, unless
// asgiven (a command line's -o OUT writes OUT).
bool writefile(const toolenv& t, bool asgiven = false, std::string* written = nullptr);

// How an item is selected, for the tools that work on the selected one.
constexpr const char* HOWTOSELECT =
    "Hold Z and click the item's line in the listing to select it (a # marks it); then "
    "choose this command again, or press Escape.";
// What extraction did: the mesh written to its file, and the text in memory changed to
// point at it (the user may decline that).
struct extracted {
    bool written = false;
    bool pointed = false;
};
extracted extractgeometry(const toolenv& t);
// The pointer change: true when the selected item's geometry line now names the file chosen.
bool changepointer(const toolenv& t);

// What a copy of the model's tree did: files copied, references refused (outside the
// Poser folder, or landing outside the echo folder), and the destinations that could not
// be written, in the order met.
struct copyreport {
    int copied = 0;
    int refused = 0;
    std::vector<std::string> failed;
    // Every referenced file not copied, with why: "missing", "outside your Poser folder
    // and runtimes", "its place in the echo folder leads elsewhere", "there already in
    // your Poser folder: not replaced", "failed"; and, said but no failure, files copied
    // whose path is longer than Poser's lists take, and files there already in the echo
    // folder (an earlier copy), kept.
    struct skip {
        std::string path;
        std::string why;
        bool copied = false; // said, but no failure: copied (its long path), or there already
    };
    std::vector<skip> skipped;
    bool ran = false; // false when the command stopped before copying (box shown)
};
copyreport copytree(const toolenv& t);
// Makes texture paths inside a root relative to it; answers how many changed (the box
// saying so has been shown, the listing repainted).
int relativetextures(const toolenv& t);

// Finds the examined file's missing files (and absolute references inside a root): those
// found in one place are listed and changed to their relative form when the user says
// yes; for one found in several places the user picks with the file chooser. Changes the
// text in memory only; answers how many references changed.
int findmissing(const toolenv& t);

// Writes every line-table entry but removed ones, each with a line break; the text after
// the file's last line break, when there is any, without one, so nothing is lost.
void writetext(const scene& sc, fsys::safewriter& w);

// True when a folder component of path is ".." (the path could leave its tree).
bool climbsout(const char* path);

// True when a tool may write path as a file of the Poser folder: inside it by name,
// without "..", and inside its real path once links are followed.
bool inposer(const poserplace& pl, const char* path);

// True when path is the file that was read (by name, or the same file on disk).
bool isexamined(const scene& sc, const char* path);

// The Poser form of a file the user chose to be pointed at (":Runtime:..."), relative to
// the root that holds it; empty, with a box saying why, when it lies in no root, cannot
// be opened, its name cannot be written into a Poser line (unpointable), or an earlier
// root holds the same name (Poser would find that file instead).
std::string pointableref(const toolenv& t, const char* file);

// Why a file's path below its root (tail, with the machine's separators) cannot become a
// reference in a Poser line (a control byte, a quote, a ':' or '\\' inside a name), shown
// in a box naming the file; false when it can.
bool unpointable(const toolenv& t, const char* file, const std::string& tail);

// A line's new text, and the least room its block of the work space takes.
struct lineedit {
    int line;
    std::string text;
    size_t size = 0;
};
// Each edit's line made a block of the work space holding its text, when all of them fit;
// else none (one box says so) and false: an edit is whole or not at all.
bool newlines(const toolenv& t, const std::vector<lineedit>& edits);

// path without its first n characters, each separator turned into a colon: the Poser
// form of a file below the Poser folder.
std::string poserform(const char* path, size_t n, char sep);

// The folder of path into out (PATHLEN bytes): cut at its last separator, empty when it
// has none.
void folderof(char* out, const char* path, char sep);
