// A product as a store checks it and a customer installs it: a zip read where it lies
// (never unpacked), or the folder that holds it, whose paths start at Runtime (or at one
// top folder holding Runtime). Every entry's name is checked for what would write outside
// the folder or that Windows can't hold, for names that clash by case, and for files
// outside Runtime; every Poser file in it is read from the product and checked as the
// library scan checks a file under the search none, with the product as its one root:
// what it names must be in the product, or (with the user's content given) is a
// dependency the product's page must name. The product's own checks follow: meshes
// carried in library files, thumbnails, files nothing names. Findings are records
// (scene/findings.h), file being the entry's path inside the product ('/' between names);
// the same product as a zip and as a folder gives the same findings. Nothing is written,
// anywhere.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "files/fsys.h"
#include "scene/findings.h"
#include "scene/geomref.h"

// One entry of a product, by its path inside it.
struct productentry {
    std::string name;   // '/' between names; a folder's ends in '/'
    long long size = 0; // as the zip's directory or the folder says
    bool folder = false;
    bool link = false;        // a symbolic link: never followed, never read
    bool encrypted = false;   // a zip entry that needs a password
    bool unsupported = false; // a zip entry compressed in a way this build can't inflate
    bool special = false;     // in a folder: neither a file, a folder nor a link
};

// Where a product's entries come from: a zip or a folder. read() takes an entry's bytes
// (at most limit of them) and answers null, or why not as the end of a sentence.
class productsource {
  public:
    virtual ~productsource() = default;
    std::vector<productentry> entries;
    std::vector<std::string> notes; // what the opening left out (entries past the limit)
    // Both may be called from several threads at once.
    virtual const char* read(size_t i, std::string& out, long long limit) = 0;
    // Entry i's bytes into out, which holds exactly n (the entry's size): null, or why not
    // (an entry that gives more or fewer bytes is damaged, or changed while it was read).
    virtual const char* readinto(size_t i, char* out, size_t n) = 0;
};

// At most this many entries and names of this many bytes are taken; the rest is said.
constexpr size_t MAXPRODUCTENTRIES = fsys::MAXZIPENTRIES;
constexpr size_t MAXENTRYNAME = 4096;

// Opens path as a product: a zip (a regular file), or a folder walked (never through a
// link below it). Null, and why in one sentence, when it is neither, a zip's directory is
// damaged, or it can't be opened.
std::unique_ptr<productsource> openproduct(const std::string& path, std::string& why);

// Why an entry's name makes it unsafe to unpack (an absolute name, a drive, "..", a
// backslash, a control byte, a character or a name Windows can't hold, too long), or null.
const char* unsafename(const std::string& name);

struct productresult {
    // By entry (what its name and place say, then its Poser file's findings by line), then
    // the files no Poser file names; empty when they were handed to a sink.
    std::vector<finding> findings;
    int errors = 0, warnings = 0;
    int bykind[FINDINGKINDS] = {};
    size_t entries = 0, poserfiles = 0; // files (folders not counted), Poser files read
    std::string top;      // the one top folder that holds Runtime (the zip is unpacked one level
                          // up), or empty
    bool runtime = false; // the product has a Runtime folder
    struct dependency {
        std::string path; // where the user's content holds it
        std::string root; // the root that holds it
    };
    std::vector<dependency> dependencies; // each once, by path
    int rsronly = 0; // library files whose only thumbnail is an .rsr (Poser 4's)
};

// Checks the product. user: the user's content (the Poser folder and runtimes) where a
// reference the product lacks may be found, or null for none; memory: the most one
// entry's text may take, and all that the `jobs` workers read at once (each reads and
// checks one Poser file at a time); the findings are the same for any number. With a sink, the
// findings are handed to it as each Poser file is checked, in their order, and not kept, so memory
// does not grow with the product's files.
productresult checkproduct(productsource& src, const poserplace* user, long long memory, int jobs,
                           const std::function<void(const std::vector<finding>&)>& sink = nullptr);

// True when a finding of kind k is an error in a product: the scan's errors, and an
// absolute path (a product must never name its maker's disk).
bool producterror(findingkind k);

// The report: the findings as the scan's report writes them (reportwriter with
// producterror for their severity: JSON Lines, or text by entry), then this summary:
// {"summary": ...} with the counts by kind and the dependencies, or the text's closing
// lines and the dependencies.
void writeproductsummary(FILE* out, const productresult& r, bool json);

// checkproduct with its report written to out as the findings come, then the summary.
productresult reportproduct(FILE* out, bool json, productsource& src, const poserplace* user,
                            long long memory, int jobs);
