// Helpers shared by the tests: a private temporary folder, and a program state whose
// start folder is that folder, read through the real reader and the headless window.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/headless/headless.h"
#include "listing/screen.h"
#include "shell/app.h"
#include "shell/window.h"
#include "text/text.h"

namespace fs = std::filesystem;

struct tempdir {
    fs::path path;
    tempdir() {
        char tmpl[] = "/tmp/tallyman-test-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~tempdir() {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    // Writes bytes to a file below the folder (folders made as needed); returns its path.
    std::string write(const std::string& name, const std::string& bytes) const {
        fs::path p = path / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
};

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// One program run: start folder in a temp folder, a headless window.
struct session {
    tempdir dir;
    headless wn;
    app a{wn};
    session() {
        a.st.setroot(dir.path.string().c_str());
        wn.paint = [this](Surface& s, int h) { paint(a, s, h); };
    }

    // Reads a file from disk with the shell's read step.
    void readfile(const std::string& path) {
        scopy(a.sc.filename, path.c_str(), PATHLEN);
        readstep(a);
    }
    // Writes text to a Poser file in the temp folder and reads it.
    void read(const std::string& text, const std::string& name = "t.cr2") {
        readfile(dir.write(name, text));
    }
    std::string errorlog() const { return slurp(a.st.errname); }
    scene& sc() { return a.sc; }
    // The first item whose idf is `idf`, or null.
    item* find(const std::string& idf) {
        for (int i = 0; i < a.sc.nn; ++i)
            if (idf == a.sc.items[i].idf) return &a.sc.items[i];
        return nullptr;
    }
    int slot(const item* p) { return slotof(a.sc, p); }
    std::string line(int n) { return a.sc.lines[n] ? a.sc.lines[n] : "(removed)"; }
};

// Source-tree paths handed in by CMake.
inline std::string examplesdir() { return TALLYMAN_EXAMPLES; }
inline std::string corpusdir() { return TALLYMAN_CORPUS; }
