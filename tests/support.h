// Helpers shared by the tests: a private temporary folder, and a program state whose
// start folder is that folder, read through the real reader and the headless window.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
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

// The texts a paint drew, keyed by their y; marks and lines at the same y are joined
// in drawing order with " / ".
inline std::map<int, std::string> byrow(const std::vector<drawn>& d) {
    std::map<int, std::string> m;
    for (const drawn& x : d) m[x.y] += (m[x.y].empty() ? "" : " / ") + x.text;
    return m;
}

// The first draw whose text starts with s, or null.
inline const drawn* drawnstarting(const std::vector<drawn>& d, const std::string& s) {
    for (const drawn& x : d)
        if (x.text.compare(0, s.size(), s) == 0) return &x;
    return nullptr;
}

// A program started as a user starts it: a start folder holding tallyman.ini that
// names the given Poser folder, created, shown (first paint).
struct program : session {
    explicit program(const std::string& poser = examplesdir(), int argc = 1,
                     const char* arg = nullptr) {
        dir.write("tallyman.ini", "[poserinfo]\nposeraddr=" + poser + "\n");
        start(argc, arg);
    }
    void start(int argc, const char* arg) {
        std::error_code ec;
        fs::path old = fs::current_path(ec);
        fs::current_path(dir.path);
        shellcreate(a, argc, arg);
        fs::current_path(old, ec);
        wn.repaint();
    }
    const std::vector<drawn>& screen() { return wn.lastpaint(); }
    std::string row(int r) { return byrow(screen())[r * a.v.lh]; }
    void key(int vk) {
        keymessage(a, vk, true);
        keymessage(a, vk, false);
    }
};

inline std::string examplefile(const std::string& rel) {
    return examplesdir() + "/Runtime/Libraries/" + rel;
}
