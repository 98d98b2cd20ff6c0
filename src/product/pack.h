// Packing a product: Poser files and every file they name (found as the check finds them,
// through the Poser folder and the runtimes), with each library file's thumbnail and
// companions, gathered from the roots that are the product's own into one zip whose paths
// start at Runtime. A file found only in another root is a dependency, named and never
// packed. The Poser files are packed byte for byte. The zip is written through the safe
// writer (whole or not at all), its entries sorted by name with a fixed time and no owner,
// so the same files give the same bytes.
#pragma once

#include <string>
#include <vector>

#include "scene/geomref.h"

struct packplan {
    struct file {
        std::string path;  // on disk
        std::string entry; // in the zip ('/' between names, from Runtime)
    };
    std::vector<file> files; // by entry, each once
    struct dependency {
        std::string path, root;
    };
    std::vector<dependency> dependencies; // by path, each once
    struct missing {
        std::string file; // the Poser file
        int line;         // from 1
        std::string reference;
    };
    std::vector<missing> notfound;
    std::vector<std::string> problems; // what was not packed, and why, one sentence each
    int absolutes = 0;                 // absolute references in the Poser files packed
};

// What packing the Poser files (absolute paths) gathers: each file's root and the roots
// named by own (indexes of pl's roots) are packed; the other roots' files are dependencies.
packplan planpack(const std::vector<std::string>& poserfiles, const poserplace& pl,
                  const std::vector<int>& own);

// Writes the plan's files into the zip at out; false and why when it can't be written.
// A file that can't be read, or that changes while it is read, is left out and said in
// leftout ("PATH: why").
bool writepack(const packplan& plan, const std::string& out, std::string& why,
               std::vector<std::string>& leftout);
