// Mending what is missing: an index of every file below the roots' Runtime folders
// (each root walked once, each folder listed once) says where a missing or absolute
// reference's file may lie now; a plan says, for each such reference of a loaded text,
// what it would become; a file is mended by changing those references' bytes only,
// through the safe writer. Plans are data: the command line and the window render them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "files/fsys.h"
#include "scene/geomref.h"
#include "scene/scene.h"

// Every regular file below each root's Runtime folder (any case), by its path below that
// folder and by its name, both without regard to case. Folder links are not followed and
// a linked file counts only when its real path lies inside a root, so no candidate lies
// outside the roots. Built once, then only read: safe to share between threads. The
// folders it lists are kept in `folders` (when given), so lookups do not list them again.
class candidateindex {
  public:
    candidateindex(const poserplace& pl, fsys::foldercache* folders = nullptr);

    // Where the file of a reference (as written: Poser form, drive, POSIX or Mac volume
    // path) may be: its part after its last "Runtime" folder below every root; else its
    // name anywhere below the roots' Runtime folders. Sorted, one path per file.
    std::vector<std::string> find(const std::string& ref) const;
    int listed() const { return folders; } // folders listed by the walk
    size_t files() const { return entries.size(); }

  private:
    struct entry {
        int root;
        std::string path; // as the disk spells it
    };
    void walk(int root, const std::string& runtime, fsys::foldercache* cache);
    // True when the file a link leads to lies inside a root (by its real path).
    bool insideroots(const std::string& link) const;
    std::vector<std::string> pick(const std::vector<size_t>& found) const;
    std::vector<entry> entries;
    std::unordered_map<std::string, std::vector<size_t>> bytail, byname; // lower case keys
    std::vector<std::string> reals;                                      // the roots' real paths
    fsys::PathStyle style = fsys::nativestyle();
    int folders = 0;
};

// Candidates for a finding of a missing file (where it may lie now) or of an absolute
// reference (its file when it lies in a root, else where it may lie): sets suggested and
// candidates. Findings of other kinds are left as they are.
void suggest(finding& f, const poserplace& pl, const candidateindex& ix,
             fsys::foldercache* folders);

// What becomes of one reference.
enum class mendstatus { planned, mended, ambiguous, notfound };
// "planned", "mended", "ambiguous", "not-found".
const char* mendstatusname(mendstatus s);

struct mendplan {
    int line;              // from 0
    const char* kind;      // "geometry", "texture", "node-image", "morph", "script"
    std::string reference; // as written, without quotes
    size_t at;             // where it starts in its line
    std::string newref;    // Poser's relative form of its one candidate; empty when none
    std::vector<std::string> candidates;
    mendstatus status;
};

// The references of the loaded text that are missing, or absolute, with what each would
// become: a missing one with exactly one candidate, or an absolute one whose file lies in
// a root, gets the relative form (":Runtime:...", spelled as on disk) of that file, when
// that form leads back to it (a file of the same name in an earlier root would be found
// instead: then both are listed, status ambiguous). In line order, each line once.
std::vector<mendplan> planmends(const scene& sc, const poserplace& pl, const candidateindex& ix,
                                fsys::foldercache* folders);

// Poser's relative form of a file inside a root (":Runtime:Textures:x.jpg"), or empty.
std::string relativeform(const std::string& path, const poserplace& pl);

// Mending one file: read as the scan reads it, planned, and (unless dry) rewritten with
// only the planned references' bytes changed, compressed when it was, through the safe
// writer, and only when the file on disk is still the one that was read.
struct filemend {
    std::vector<mendplan> plans;
    bool written = false;
    std::string problem; // why it was not read or not written; empty when none
};
filemend mendfile(const std::string& path, const poserplace& pl, const candidateindex& ix,
                  fsys::foldercache* folders, bool dry);

// What a file on disk is now (identity, size, time of change); empty when nothing is there.
// Two stamps differ when the file was replaced or written between them.
std::string filestamp(const std::string& path);

// The planned references of the file at path changed (their status then mended), when
// the file's stamp is still `before` and each reference is still where it was planned;
// false (problem said, the file untouched) when not, or when nothing was planned.
bool applymends(const std::string& path, std::vector<mendplan>& plans, const std::string& before,
                std::string& problem);

// mendfile for each of files with `jobs` workers; deliver(i, result) is called on the
// calling thread in the files' order, each as soon as it and all before it are done.
void mendfiles(const std::vector<std::string>& files, const poserplace& pl,
               const candidateindex& ix, fsys::foldercache* folders, bool dry, int jobs,
               const std::function<void(size_t, filemend&)>& deliver);
