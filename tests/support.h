// Helpers shared by the tests: a private temporary folder, and a program state whose
// start folder is that folder, read through the real reader and the headless window.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <fstream>
#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <map>
#include <random>
#include <vector>
#include <sstream>
#include <string>
#include <zlib.h>

#include "platform/headless/headless.h"
#include "shell/screen.h"
#include "shell/app.h"
#include "shell/window.h"
#include "text/text.h"

namespace fs = std::filesystem;

// Built with a sanitizer, whose shadow memory no address-space cap leaves room for.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SANITIZED 1
#endif
#endif

struct tempdir {
    fs::path path;
    tempdir() {
        std::random_device rd;
        for (;;) {
            path = fs::temp_directory_path() / ("tallyman-test-" + std::to_string(rd()));
            if (fs::create_directory(path)) break;
        }
        path = fs::canonical(path);
    }
    ~tempdir() {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    // Writes bytes to a file below the folder (folders made as needed); returns its path.
    std::string write(const std::string& name, const std::string& bytes) const {
        fs::path p = (path / name).make_preferred();
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
};

// A file's bytes as they are.
inline std::string slurpbytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A file's bytes; on Windows its CR LF line ends read as LF, since the program writes its
// logs and Poser files in text mode (the machine's line ends).
inline std::string slurp(const std::string& path) {
    std::string s = slurpbytes(path);
#ifdef _WIN32
    std::string t;
    for (size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) t += s[i];
    s = t;
#endif
    return s;
}

// The user's settings and log folders of every program a test starts (in the process or
// as tallyman-cli) point into folder: nothing is read from or written to the real ones.
inline void userfoldersin(const fs::path& folder) {
#ifdef _WIN32
    _putenv_s("APPDATA", (folder / "appdata").string().c_str());
#else
    setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
#endif
}

// For the whole test program, before any test: a folder of its own, removed at its end.
struct testuserfolders {
    tempdir t;
    testuserfolders() { userfoldersin(t.path); }
};
inline testuserfolders testusers;

// One program run: start folder in a temp folder, a headless window.
struct session {
    tempdir dir;
    headless wn;
    app a{wn};
    session() {
        a.st.setroot(dir.path.string().c_str());
        wn.paint = [this](Surface& s, int h) { paint(a, s, h); };
    }

    // The program's creation, started in the temp folder (where it keeps its settings).
    bool create(int argc = 1, const char* arg = nullptr) {
        userfoldersin(dir.path); // a start without tallyman.ini keeps its settings there
        std::error_code ec;
        fs::path old = fs::current_path(ec);
        fs::current_path(dir.path);
        const bool ok = shellcreate(a, argc, arg);
        fs::current_path(old, ec);
        return ok;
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
    // Hands bytes to the reader's splitting and rules as a file's text, whatever it opens
    // with (a read of a file refuses one that does not open as a Poser file does).
    void parse(const std::string& bytes) {
        readenv env = a.env();
        beginread(a.sc, env);
        parsetext(a.sc, env, bytes.data(), bytes.size());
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
    // Line n's text; "(removed)" for a removed line, "(none)" past the table (a test that
    // fails then fails, and never reads outside it).
    std::string line(int n) {
        if (n < 0 || n >= a.sc.filelines || !a.sc.lines) return "(none)";
        return a.sc.lines[n] ? a.sc.lines[n] : "(removed)";
    }
};

// A path as the machine writes it: on Windows with backslashes (and, for the POSIX paths
// CMake hands a cross build run under Wine, on Wine's drive Z:).
inline std::string native(std::string p) {
#ifdef _WIN32
    if (!p.empty() && p[0] == '/') p = "Z:" + p;
    for (char& c : p)
        if (c == '/') c = '\\';
#endif
    return p;
}

// A time limit of its own for a test whose fault would be a hang or a walk without end:
// past it the test program says so and ends, failing, instead of waiting for ctest.
class timelimit {
  public:
    explicit timelimit(int seconds)
        : t([this, seconds] {
              std::unique_lock<std::mutex> lock(m);
              if (!cv.wait_for(lock, std::chrono::seconds(seconds), [this] { return done; })) {
                  fprintf(stderr, "this test took longer than its %d s\n", seconds);
                  fflush(stderr);
                  std::_Exit(1);
              }
          }) {}
    ~timelimit() {
        {
            std::lock_guard<std::mutex> lock(m);
            done = true;
        }
        cv.notify_one();
        t.join();
    }
    timelimit(const timelimit&) = delete;
    timelimit& operator=(const timelimit&) = delete;

  private:
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread t;
};

// text deflated: windowbits as zlib takes them (15 + 16 a gzip member, -15 raw deflate, as
// a zip holds it).
inline std::string deflated(const std::string& text, int windowbits, int level = 6) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, windowbits, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, (uLong)text.size()) + 64, '\0');
    z.next_in = (Bytef*)text.data();
    z.avail_in = (uInt)text.size();
    z.next_out = (Bytef*)out.data();
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// text gzip-compressed, as Poser and gzip write it (one member).
inline std::string gzipped(const std::string& text) {
    return deflated(text, 15 + 16);
}

// Source-tree paths handed in by CMake.
inline std::string examplesdir() {
    return native(TALLYMAN_EXAMPLES);
}
inline std::string corpusdir() {
    return native(TALLYMAN_CORPUS);
}

// Runs tallyman-cli with arguments from folder cwd (none: the current one): its exit
// code and what it printed.
struct run {
    int code;
    std::string out, err;
};
inline run runcli(const std::vector<std::string>& args, const std::string& cwd = "") {
    tempdir t;
    const std::string out = (t.path / "out").string(), err = (t.path / "err").string();
#ifdef _WIN32
    std::string cmd;
    if (!cwd.empty()) cmd = "cd /d \"" + cwd + "\" && ";
    cmd += "\"" + native(TALLYMAN_CLI) + "\"";
    for (const std::string& a : args)
        cmd += " \"" + a + "\"";
    cmd += " >\"" + out + "\" 2>\"" + err + "\"";
    const int code = std::system(("\"" + cmd + "\"").c_str()); // cmd.exe drops the outer quotes
#else
    std::string cmd;
    if (!cwd.empty()) cmd = "cd '" + cwd + "' && ";
    cmd += std::string("'") + TALLYMAN_CLI + "'";
    for (const std::string& a : args)
        cmd += " '" + a + "'";
    cmd += " >'" + out + "' 2>'" + err + "'";
    const int status = std::system(cmd.c_str());
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    return {code, slurp(out), slurp(err)};
}

// The boxes but those that name a file written (the window says so after each write).
inline std::vector<const recorded*> otherboxes(const headless& wn) {
    std::vector<const recorded*> r;
    for (const recorded* b : wn.boxes())
        if (b->caption != WROTE) r.push_back(b);
    return r;
}

// The texts a paint drew, keyed by their y; marks and lines at the same y are joined
// in drawing order with " / ".
inline std::map<int, std::string> byrow(const std::vector<drawn>& d) {
    std::map<int, std::string> m;
    for (const drawn& x : d)
        m[x.y] += (m[x.y].empty() ? "" : " / ") + x.text;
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
        create(argc, arg);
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
    return native(examplesdir() + "/Runtime/Libraries/" + rel);
}

// A program whose Poser folder is a private copy of the example tree, for the tools that
// change files.
struct copiedposer : program {
    tempdir tree;
    std::string poser;
    copiedposer() {
        fs::copy(examplesdir(), tree.path / "Poser", fs::copy_options::recursive);
        poser = (tree.path / "Poser").string();
        scopy(a.st.posername, poser.c_str(), PATHLEN);
    }
    std::string lib(const std::string& rel) { return native(poser + "/Runtime/Libraries/" + rel); }
};
