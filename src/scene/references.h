// The file references that content made since Poser 5 writes beside the items' geometry
// and map lines: images of material nodes (`file "PATH"` in a shader tree's nodeInput),
// binary morph files (morphBinaryFile, morphPmdFile, injectPMDFileMorphs,
// removePMDFileMorphs, and a file's own .pmd beside it once a channel says
// `useBinaryMorph 1`) and scripts (runPythonScript, readScript). One scanner yields them, in line
// order, for every caller (the library check, the materials report, the tree copy, relative paths);
// the listing and the error log do not show them. Text only, except locatefileref.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "files/fsys.h"
#include "scene/findings.h"
#include "scene/geomref.h"
#include "scene/scene.h"

enum class refkind { nodeimage, morph, script };

// "node image", "morph", "script".
const char* refkindname(refkind k);

struct fileref {
    int line; // from 0
    refkind kind;
    std::string text;  // as written, without its quotes
    bool quoted;       // written in double quotes
    const item* owner; // the item whose block holds the line (the last to start before it;
                       // none at the top level), or null
    size_t at;         // where text starts in the line
    bool own = false;  // named by no text: the Poser file's own .pmd beside it, which a
                       // channel saying `useBinaryMorph` other than 0 needs when neither
                       // its object (morphPmdFile) nor the file (morphBinaryFile,
                       // injectPMDFileMorphs) names a .pmd (text: its name; at: 0); handed
                       // over last, at the first such channel's line
};

// The first two letters of the keywords eachfileref reads (references.cpp checks that
// each has its pair here): most lines start with none of them.
inline constexpr char REFSTARTS[][3] = {"fi", "mo", "in", "re", "ru", "us"};
// By a line's first byte, the second bytes that may follow it (two at the most, a byte
// each): one look-up a line.
inline constexpr std::array<uint16_t, 256> REFSECONDS = [] {
    std::array<uint16_t, 256> t{};
    for (const char* s : REFSTARTS) {
        uint16_t& e = t[(unsigned char)s[0]];
        e = uint16_t(e << 8 | (unsigned char)s[1]);
    }
    return t;
}();
constexpr bool mayreference(const char* p) {
    const unsigned e = REFSECONDS[(unsigned char)p[0]];
    if (!e) return false; // (the second byte is read only after a letter)
    const unsigned c = (unsigned char)p[1];
    return c && ((e & 0xff) == c || (e >> 8) == c);
}
// True when line (blanks before its first word allowed) starts with one of those keywords:
// the reader notes such lines (scene::reflines) while it splits the text.
bool namesfile(const char* line);

// The name of a Poser file's own binary morph file: its name with ".pmd" for its
// extension ("Scene.pz3" -> "Scene.pmd"); empty for a name without an extension.
std::string ownpmdname(const char* poserfile);

// Calls each for every reference of the loaded text, in line order (the own .pmd last, see
// fileref::own). `file NO_MAP`, an
// empty `file ""` and a keyword without a value are none.
void eachfileref(const scene& sc, const std::function<void(const fileref&)>& each);

// True for a name with no folder in it ("setCameraYon.py"): looked for beside the Poser
// file first.
bool isbarename(const std::string& s);

// Where a reference is on disk: a node image as a texture reference, a morph file as a
// geometry reference, a script's path as a geometry reference; a bare name of a morph or
// script beside the Poser file. When nothing is there, path is the place tried.
located locatefileref(const fileref& r, const scene& sc, const poserplace& pl,
                      fsys::foldercache* cache);

// One file reference as the checks meet it.
struct filereference {
    int line;             // from 0
    std::string idf;      // the item whose block holds it; empty when none
    std::string written;  // as written, without its quotes
    std::string ref;      // as the resolver takes it (findgeom's form: a quoted one keeps its
                          // closing quote)
    findingkind missing;  // what it is when it can't be found
    bool absolutechecked; // an absolute one is a finding of its own (all but scripts)
    std::string what;     // whose file it is, as the reports say: "prop box_1's geometry file"
    const char* need;     // why it is needed, for a file's own .pmd; else ""
    const fileref* file;  // the node image, morph or script (null for a geometry or map
                          // line): locatefileref finds it; valid during the call only
};

// Every file reference of the loaded text: the items' geometry and map lines (item by
// item), then the node images, morph files and scripts in line order (eachfileref).
void eachreference(const scene& sc, const std::function<void(const filereference&)>& each);

// Every file the loaded text refers to that cannot be found, as findings: the items'
// geometry and map lines (missing-geometry, missing-texture), then node images
// (missing-texture), morph files (missing-morph) and scripts (missing-script), each at its
// line with the item that holds it; and absolute references (absolute-path warnings) of
// map lines, node images and morph files. Folders are listed through `folders`.
void filefindings(const scene& sc, const poserplace& pl, fsys::foldercache& folders,
                  std::vector<finding>& out);

// True for a reference that only works on the machine it was written on: a drive, POSIX
// or UNC path, or a Mac volume path ("Macintosh HD:Users:..."); never the ground texture.
bool isabsolutereference(const char* r);
