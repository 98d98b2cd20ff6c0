// Geometry and texture references in a line of the loaded text: where the reference
// begins, its short form for the listing, and the path on disk. References are
// Poser-form (":Runtime:Geometries:x.obj", relative to a content root), absolute
// ("C:\x.obj"), or quoted ("...path"); geometry files end in ".obj" or ".obz" (gzip).
//
// One resolver, locate(), answers where a reference is for every caller (listing,
// materials check, tools): a relative reference is looked for in the Poser folder, then
// in each runtime the user named, and the first root that holds it wins. Everything else
// here is text only and touches no disk.
#pragma once

#include <string>
#include <vector>

#include "files/fsys.h"
#include "scene/scene.h"

// Where the line's reference begins (it runs to the line's end, a closing quote kept),
// or null when the line has none (a quoted internal name of Poser's, but the ground
// texture's, is none: see resourcename): a quoted one; a Poser-form, drive or volume path, whole
// as Poser reads it (after the keyword and the numbers that follow it, blanks included:
// "objFileGeom 0 0 Macintosh HD:Poser 4:Runtime:x.obj"); or on a line ending in
// ".obj"/".obz" an absolute POSIX path (from its first '/' after a blank). Null line gives
// null.
const char* findgeom(const char* line);

// Why a reference cannot be written into a Poser line, quoted or not, or null when it
// can: a control character or line separator (a line break would start a line of its own,
// in Poser or in another reader), a double quote (it
// would end a quoted reference, and make an unquoted one read as quoted), a blank at its
// end (a read drops it). Text only.
const char* unwritablename(const std::string& ref);

// Why a path below a root (names between sep) cannot become a reference's folder and file
// names, or null when it can: a name holding ':' (or, where sep is '/', '\\'), which
// Poser reads as a folder break. Text only.
const char* foldbreakname(const std::string& tail, char sep);

// Poser's own file that a line names by its internal name ("GetStringRes(1029,9)" in quotes,
// other than the ground texture, which findgeom answers): its name from Poser's string
// table ("female casual texture.tif"), or the internal name as written when the table has
// none; null when the line names none. Such a value is no path: findgeom answers null for
// it, so nothing looks for it, calls it missing, copies or mends it. Lives in a buffer per
// thread that the next call overwrites.
const char* resourcename(const char* line);

// The short form: from the last ':' of a Poser-form reference, the last '\' or '/' of a
// drive path, or the last '/' or '\' of a path without a colon (a POSIX one), the
// separator included; the whole reference when it has none. Null when the line has no
// reference.
const char* findsgeom(const char* line);

// How far a reference is looked for, as Poser's "File Search" preference says: none, only
// in the root that holds the file being checked and beside that file; shallow, the same
// relative path under every root in order; deep, when that fails, the file's name anywhere
// below the roots' Runtime folders.
enum class searchmode { none, shallow, deep };
// "none", "shallow", "deep"; and back (false for another word).
const char* searchname(searchmode m);
bool searchfromname(const std::string& name, searchmode& m);

// What the deep search asks: every file a reference (without its closing quote) may name,
// by its name below the roots' Runtime folders, sorted.
struct namefinder {
    virtual ~namefinder() = default;
    virtual std::vector<std::string> find(const std::string& ref) const = 0;
};

// Where the listing and the tools look for files: the Poser folder, the further content
// folders ("runtimes", each holding a Runtime folder; null for none) in the order they
// are tried, and the machine's path style; how far (search), the file being checked
// (from: the search none looks in its root and beside it) and the deep search's finder
// (null: the deep search is the shallow one).
struct poserplace {
    const char* posername;
    fsys::PathStyle style;
    const std::vector<std::string>* runtimes = nullptr;
    searchmode search = searchmode::shallow;
    const char* from = nullptr;
    const namefinder* finder = nullptr;

    int nroots() const { return 1 + (runtimes ? (int)runtimes->size() : 0); }
    // Root i: 0 the Poser folder, then the runtimes.
    const char* root(int i) const { return i == 0 ? posername : (*runtimes)[i - 1].c_str(); }
    // The first root that path lies inside (by name), or -1.
    int rootof(const char* path) const;
};

// Where a reference is on disk.
struct located {
    std::string path; // the file found, as it is spelled on disk; when none, the
                      // reference under the Poser folder
    int root = -1;    // the root that holds it (0 the Poser folder); -1 absolute or none
    bool found = false;
    bool toolong = false;   // not found: every path tried was longer than the system opens
    bool elsewhere = false; // found by the deep search, not where the reference says; the
                            // path where it says is then in `said`
    std::string said;       // search none: when not found, where the shallow search would
                            // find it (another root), else empty; deep: see elsewhere
};

// Why a reference was not found, as the reports say it: "missing", or "too long for me to
// open" when no path tried could be opened by its name.
inline const char* notfound(const located& l) {
    return l.toolong ? "too long for me to open" : "missing";
}

// Resolves a reference (as findgeom answers it): an absolute one as it stands; a relative
// one (Poser form, the ground texture's internal name) under each root in order, the
// first that holds a regular file winning (case-insensitively on POSIX); a geometry file
// that is not there is found as its compressed or inflated twin (".obz" for ".obj" and
// back), whose path is then the answer; a file is known by one stat, never opened. With a cache
// (whose life is one pass over one set of roots and one search), each reference is resolved once
// and then remembered. found is false when no root holds it. The search none tries only the root
// holding pl.from, then the reference's file name beside it; the search deep, when the shallow one
// fails, takes the finder's candidate in the earliest root (elsewhere set).
located locate(const char* ref, const poserplace& pl, fsys::foldercache* cache = nullptr);

// The same for a path tail relative to every root ("/Runtime/x.obj" in the machine's
// style, starting with a separator).
located locatetail(const std::string& tail, const poserplace& pl,
                   fsys::foldercache* cache = nullptr);

// True when ref (as findgeom answers it) is Poser's ground texture by its internal name,
// "GetStringRes(1029,7)" in quotes: the one internal name file resolution knows.
bool isgroundtexture(const char* ref);

// A reference as findgeom answers it, without the closing quote it leaves on a quoted one.
std::string unquoted(const char* ref);

// True for a classic Mac volume path ("Macintosh HD:Users:kim:x.obj", as findgeom answers
// it): a name before its first ':' that is no drive letter, nor "Runtime" (any case:
// "Runtime:Geometries:x.obj" lies below the roots, as ":Runtime:Geometries:x.obj").
bool isvolumereference(const char* ref);

// True when the line's last four characters name a geometry file: ".obj" or ".obz", any case.
bool isgeomname(const char* s);

// A geometry file's compressed or inflated twin ("x.obj" <-> "x.obz", in its case), as
// content compressed after it was written names it; empty for a name that is no geometry's.
std::string geomtwin(const std::string& path);

// The disk path of a reference (as findgeom answers it) into out (size n, cut to n - 1):
// an absolute reference as it stands, a Mac volume path where a Mac mounts the volume
// ("/Volumes/Macintosh HD/Users/...", on Windows as written and looked for nowhere), a
// Poser-form one under the Poser folder with its colons as separators, the quoted internal name of
// Poser's ground texture as that texture; a closing quote dropped. Answers out.
char* resolvereference(const char* ref, const poserplace& pl, char* out, size_t n);

// The disk path of the reference on line n: null for a negative n, n past the table,
// a removed line or a line without a reference. Lives in a static 512-byte buffer (one
// per thread) that the next call overwrites; a longer path is cut to 511 characters (no such file
// can exist, so the item still shows as missing).
const char* getfilename(const scene& sc, const poserplace& pl, int n);
