// Finding what a path names below a root whatever the case of its names (content is
// authored on Windows, where case does not matter): each component taken with its exact
// case when that entry exists, else the one entry that matches it without regard to case;
// linear in the depth, each folder listed at most once per cache. On Windows, paths as
// they stand.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "files/paths.h"

namespace fsys {

// Folder listings kept for a pass, so lookups below a root list each folder at most once
// and then cost no system call. Safe to share between threads.
class foldercache {
  public:
    // The entry of folder named comp: with its exact case when there is one, else the
    // first in the listing that matches without regard to case; into out. False when
    // there is none or the folder cannot be listed.
    bool find(const std::string& folder, const std::string& comp, std::string& out);
    int listed() const; // folders listed so far
    // Keeps a listing made elsewhere (a walk that lists every folder anyway), so finding
    // an entry of that folder lists nothing; a folder already listed keeps its listing.
    void keep(const std::string& folder, const std::vector<std::string>& names);

    // Where a reference was found during the pass (the caller's key names it, found or
    // not), so each is looked up once however many files name it.
    struct resolved {
        bool found;
        int root;
        std::string path;
        bool toolong = false;
        bool elsewhere = false; // found by the deep search
        std::string said;       // see located::said
    };
    // True and out when key was remembered.
    bool recall(const std::string& key, resolved& out) const;
    void remember(const std::string& key, const resolved& r);
    int lookups() const; // references looked up (remembered) so far
    int recalls() const; // answers given from memory so far

  private:
    struct listing {
        std::unordered_map<std::string, std::string> folded; // lower case -> first name
        std::unordered_map<std::string, bool> exact;         // every name
        void add(std::string name);
    };
    mutable std::mutex m;
    std::unordered_map<std::string, std::unique_ptr<const listing>> lists;
    std::unordered_map<std::string, resolved> answers;
    mutable int hits = 0;
};

// The existing path that `path` names below `root`, each component after root taken with
// its exact case when that entry exists, else as the one entry that matches it without
// regard to case: linear in the depth, each folder listed at most once (per cache). With
// a cache, the walk below root uses only its listings. On Windows, and for a path not
// below root, the path as it stands. False when nothing is there, or with regular set,
// when what is there is not a regular file: the answer then costs one stat of the file.
bool findpath(const char* path, const char* root, std::string& out, foldercache* cache = nullptr,
              bool regular = false);

// True for a path longer than this system lets a program open by its name (PATH_MAX on
// POSIX, MAX_PATH on Windows): a file there cannot be looked at, whether it is there or not.
bool pathtoolong(const std::string& path);

// path (below root) spelled as the disk spells it: each component after root that exists
// with another case takes the disk's case, the rest stays as given, so a copy lands
// beside what is there instead of in a second folder differing in case. On Windows, and
// for a path not below root, path as it stands.
std::string diskspelling(const std::string& path, const char* root, foldercache& cache);

} // namespace fsys
