// Materials: the reader collects the material names ("usemtl") that an item's geometries
// use into one shared list, from a geometry file or from a mesh embedded in the loaded
// file; the check compares each prop's and character's material entries with that list,
// marks unmatched entries red, and records missing geometries and unmatched names as
// findings, which the "check &materials" report renders. The list lives for the run;
// each item's check refills it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "files/fsys.h"
#include "scene/findings.h"
#include "scene/geomref.h"
#include "scene/reader.h"
#include "scene/scene.h"

constexpr int MAXMATS = 1024;

struct matlist {
    char materials[MAXMATS][64]; // names as read, at most 63 characters each
    int nmats = 0;
    uint8_t matlchk[MAXMATS]; // matched flags, set by the report
    // Each geometry reference met during the current report, looked up and read once
    // however many items name it. Null outside a report.
    struct geometry {
        bool missing;
        std::string path;               // where it was found, or the path tried
        std::vector<std::string> names; // distinct, in order of first appearance
    };
    std::unordered_map<std::string, geometry>* cache = nullptr;
    fsys::foldercache* folders = nullptr; // the report's folder listings
    struct objcache* objs = nullptr;      // the run's geometry files; null outside a report
    // Where geometry files are found and read instead, when they are not on disk (a
    // product's zip): fills a geometry for a reference as findgeom answers it. Null: on disk.
    const std::function<void(const char* ref, geometry& g)>* lookup = nullptr;
};

// The distinct material names ("usemtl") of an OBJ file's text, in order of first appearance.
void objnames(const char* text, size_t n, std::vector<std::string>& out);

// The material names of each geometry file read during a run, by the file's identity
// (so two spellings of one file, or two Poser files naming it, read it once); each
// spelling is looked up on disk once, so a run answers as the files were. A file
// larger than `limit` (READBUDGET) inflated is not read to its end (answered as
// unreadable). Safe to share between threads; lives as long as its owner (a report, or a
// whole scan).
struct objcache {
    explicit objcache(long long most = READBUDGET) : limit(most) {}
    struct names {
        bool ok = false;                // read whole
        std::vector<std::string> names; // distinct, in order of first appearance
    };
    // The names of the regular file at path (found on disk as it is spelled), read on
    // first use; null when nothing is there.
    std::shared_ptr<const names> get(const std::string& path);
    int reads() const; // files read so far

  private:
    const long long limit;
    mutable std::mutex m;
    std::unordered_map<std::string, std::shared_ptr<const names>> byid;
    // Each spelling's answer: a scan meets the same few geometries thousands of times,
    // and asking the disk for a file's identity costs more than the rest of the lookup.
    std::unordered_map<std::string, std::shared_ptr<const names>> bypath;
    int count = 0;
};

// What the check works on: the scene (its material entries are marked), where geometry
// files are looked for, the name list it fills, and whether names are shown as Poser's
// internal names (the listing's N option), as the report's texts name items.
struct matcheck {
    scene& sc;
    poserplace pl;
    matlist& mats;
    bool showidf = false;
};

// File mode (fn: a line holding a geometry reference) or embedded mode (fn null: the
// block starting at line ln of the loaded text). Adds every new name to the list.
// Answers null when nothing is missing (names read, or a line without a colon); else,
// in a static buffer that the next call overwrites, the path that did not open, or for
// an embedded mesh not found the line that closed its block.
const char* readmats(const matcheck& a, const char* fn, int ln);

// An item's geometries: embedded when ge is set, else its geometry line, else nothing.
const char* readmats(const matcheck& a, const item& it);

// The materials check of every prop and character, without a window: findings for
// geometries that cannot be found (missing-geometry), materials the geometries use
// without an entry (material-without-entry) and entries no geometry uses
// (unused-material, also marked red), in the report's order, with the report's texts
// (names as the listing shows them). Geometry folders are listed through `folders`,
// geometry files read through objs (a check's own when null).
// With lookup, geometry files are found and read through it (see matlist::lookup).
void materialfindings(
    const matcheck& a, fsys::foldercache* folders, std::vector<finding>& out,
    objcache* objs = nullptr,
    const std::function<void(const char* ref, matlist::geometry& g)>* lookup = nullptr);

// The report: its heading for the file orig, then each finding's text, then every file
// the Poser file refers to that cannot be found (files: filefindings' records; absolute
// references are left out), each with its line, into LOG. Answers the number of problems
// that make the report worth showing (a geometry or file missing, an entry naming no
// material of its geometries); 0 when there are none.
int writematerialsreport(FILE* LOG, const char* orig, const std::vector<finding>& found,
                         const std::vector<finding>& files);
