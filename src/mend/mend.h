// Mending what is missing: an index of every file below the roots' Runtime folders
// (each root walked once, each folder listed once) says where a missing or absolute
// reference's file may lie now; a plan says, for each such reference of a loaded text,
// what it would become; a file is mended by changing those references' bytes only,
// through the safe writer. Plans are data: the command line and the window render them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "files/fsys.h"
#include "scene/findings.h"
#include "scene/geomref.h"
#include "scene/scene.h"

// Every regular file below each root's Runtime folder (any case), by its path below that
// folder and by its name, both without regard to case. Folder links are not followed (one
// into a Runtime folder it walks hides nothing: its files are indexed where they lie) and
// a linked file counts only when its real path lies inside a root, so no candidate lies
// outside the roots. Roots that are one folder (by device and inode, through links) are
// walked once. What it could not walk (a folder it can't read, one too deep, a folder
// link, a folder past its memory bound) is kept as findings, and a reference whose file
// such a folder may hold is not answered with the one file seen (mayhide). An entry costs
// its path's bytes and 48 more; the index takes at most MAXINDEXBYTES in all.
// Built once, then only read: safe to share between threads. The folders it lists are
// kept in `folders` (when given), so lookups do not list them again.
class candidateindex : public namefinder {
  public:
    static constexpr size_t MAXINDEXBYTES = size_t(1) << 30;
    static constexpr size_t MAXDEPTH = 256;
    // bytes per entry besides its path: the entry and its two keys
    static constexpr size_t ENTRYBYTES = 48;

    candidateindex(const poserplace& pl, fsys::foldercache* folders = nullptr);

    // Where the file of a reference (as written: Poser form, drive, POSIX or Mac volume
    // path) may be: its part after its last "Runtime" folder below every root; else its
    // name anywhere below the roots' Runtime folders. Sorted, one path per file.
    std::vector<std::string> find(const std::string& ref) const override;
    // True when a folder the index could not walk may hold the reference's file: one
    // whose path below its Runtime folder leads toward the reference's, or (a reference
    // answered by name) any.
    bool mayhide(const std::string& ref) const;
    // What could not be walked: unreadable and skipped findings, path and reason.
    const std::vector<finding>& unwalked() const { return skipped; }
    // A sentence naming the first folder not walked (and how many), for a plan's why.
    std::string unwalkedsaid() const;
    int listed() const { return folders; } // folders listed by the walk
    size_t files() const { return entries.size(); }
    size_t bytes() const; // what the index holds now
    // Each root's real path, its end separator dropped ("" when it has none), in pl's order.
    const std::vector<std::string>& realroots() const { return rootreals; }

  private:
    struct entry {
        uint64_t at;     // where its path starts in `paths`
        uint32_t length; // of its path
        uint32_t tailat; // where its path below the Runtime folder starts
    };
    using key = std::pair<uint64_t, uint32_t>; // hash of the lower-case key, entry
    void walk(const std::string& runtime, fsys::foldercache* cache);
    void notwalked(findingkind k, const std::string& path, const char* why,
                   const std::string& tail);
    // True when what a link leads to lies (by its real path) inside one of within (real
    // paths: the roots', or the Runtime folders' the index walks).
    bool leadsinto(const std::string& link, const std::vector<std::string>& within) const;
    std::string pathof(uint32_t i) const { return paths.substr(entries[i].at, entries[i].length); }
    std::vector<std::string> lookup(const std::vector<key>& keys, const std::string& k,
                                    bool bytail) const;
    std::string paths; // every entry's path, one after another
    std::vector<entry> entries;
    std::vector<key> bytail, byname;    // sorted
    std::vector<std::string> reals;     // the roots' real paths
    std::vector<std::string> rootreals; // the same, one a root ("" for none), in order
    std::vector<std::string> runtimes;  // the Runtime folders' real paths
    std::vector<finding> skipped;
    std::vector<std::string> skippedtails; // lower case, '/' between names; "" a whole Runtime
    fsys::PathStyle style = fsys::nativestyle();
    int folders = 0;
    bool full = false;
};

// Candidates for a finding of a missing file (where it may lie now) or of an absolute
// reference (its file when it lies in a root, else where it may lie): sets suggested and
// candidates. Findings of other kinds are left as they are.
void suggest(finding& f, const poserplace& pl, const candidateindex& ix,
             fsys::foldercache* folders);

// What becomes of one reference: planned (then mended when written); several candidates;
// none; one that cannot be written into a Poser line (unwritable); one file seen where a
// folder the index could not look in may hold another (uncertain). The last two say why.
enum class mendstatus { planned, mended, ambiguous, notfound, unwritable, uncertain };
constexpr int MENDSTATUSES = 6;
// "planned", "mended", "ambiguous", "not-found", "unwritable", "uncertain".
const char* mendstatusname(mendstatus s);

struct mendplan {
    int line;              // from 0
    const char* kind;      // "geometry", "texture", "node-image", "morph", "script"
    std::string reference; // as written, without quotes
    size_t at;             // where it starts in its line
    std::string newref;    // Poser's relative form of its one candidate; empty when none
    std::vector<std::string> candidates;
    mendstatus status;
    std::string why; // for unwritable and uncertain, and a file's own .pmd not found
};

// The references of the loaded text that are missing, or absolute, with what each would
// become: a missing one with exactly one candidate, or an absolute one whose file lies in
// a root, gets the relative form (":Runtime:...", spelled as on disk) of that file, when
// that form leads back to it (a file of the same name in an earlier root would be found
// instead: then both are listed, status ambiguous). In line order, each line once.
std::vector<mendplan> planmends(const scene& sc, const poserplace& pl, const candidateindex& ix,
                                fsys::foldercache* folders);

// Poser's relative form (":Runtime:Textures:x.jpg") of a file whose real path lies inside
// a root, made from that real path (never a ".."), with the names spelled as on disk; empty
// when it lies in no root, or (why set, when given) when a name on disk holds a ':' or
// '\\' that Poser would read as a folder break. realroots: the roots' real paths, in order
// (candidateindex::realroots(), looked up once for a run).
std::string relativeform(const std::string& path, const std::vector<std::string>& realroots,
                         const char** why = nullptr);

// Mending one file: read as the scan reads it, planned, and (unless dry) rewritten with
// only the planned references' bytes changed, compressed when it was (its gzip header and
// any bytes after its last member kept), through the safe writer, and only when the file
// on disk is still the one that was read. Only a regular file is mended, never a link
// (said as the problem), and only one whose real path lies in `within` when given (the
// real paths of the files and folders a user named). The bytes stream from the file to
// the new one: a mend holds the read's text and no second copy of it. A failure, running
// out of memory included, is the file's problem, never an abort.
struct filemend {
    std::vector<mendplan> plans;
    bool written = false;
    std::string problem;          // why it was not read or not written; empty when none
    bool cr = false, bom = false; // the text's shape as read: its lines end at CR too; a BOM
};
filemend mendfile(const std::string& path, const poserplace& pl, const candidateindex& ix,
                  fsys::foldercache* folders, bool dry,
                  const std::vector<std::string>* within = nullptr);

// What the file at path is now, itself and not a link's target (identity, kind, size,
// times of change); empty when nothing is there. Two stamps differ when the file was
// replaced, swapped for a link or written between them.
std::string filestamp(const std::string& path);

// The planned references of m (as mendfile read and planned them) changed in the file at
// path (their status then mended), when the file's stamp is still `before` and each
// reference is still where it was planned; false (m.problem said, the file untouched)
// when not, or when nothing was planned.
bool applymends(const std::string& path, filemend& m, const std::string& before);

// The rewrite applymends streams, on bytes in memory handed over `piece` bytes at a time:
// out is in with m's planned references replaced; false when one is not where its plan has
// it, or the text's shape (CR line ends, byte order mark) is not m's.
bool rewritetext(const filemend& m, const std::string& in, std::string& out, size_t piece);

// For tests: called by applymends with "read" once the file is opened and its stamp found
// unchanged (before its bytes are read), and with "commit" once the new file is written
// (before the last look at the stamp). Null in the program.
extern std::function<void(const char* stage)> mendtesthook;

// The real paths of the paths given (files or folders), for mendfile's `within`.
std::vector<std::string> realpaths(const std::vector<std::string>& paths);

// mendfile for each of files with `jobs` workers; deliver(i, result) is called on the
// calling thread in the files' order, each as soon as it and all before it are done. The
// workers' texts together take at most `memory` bytes (0: fsys::memoryallowed()).
void mendfiles(const std::vector<std::string>& files, const poserplace& pl,
               const candidateindex& ix, fsys::foldercache* folders, bool dry, int jobs,
               const std::function<void(size_t, filemend&)>& deliver,
               const std::vector<std::string>* within = nullptr, long long memory = 0);
