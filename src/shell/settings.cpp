// The settings file (INI): the Poser folder, runtimes and recent files, never a line break.
#include "shell/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "text/text.h"

namespace fs = std::filesystem;

static void joinpath(char* out, const char* folder, char sep, const char* name) {
    std::string s = std::string(folder) + sep + name;
    scopy(out, s.c_str(), PATHLEN);
}

namespace {

// True when something (of any kind) is at path.
bool there(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

#ifdef _WIN32
// True when a file can be made in folder: one is made exclusively and removed.
bool canwrite(const std::string& folder) {
    const std::string probe = folder + fsys::separator(fsys::nativestyle()) + "tallyman.probe";
    FILE* f = fopen(probe.c_str(), "wx");
    if (!f) return false;
    fclose(f);
    remove(probe.c_str());
    return true;
}
#endif

// The user's folders for the settings (config) and the logs (state); false when the
// system names none (no HOME, no APPDATA).
bool userfolders(const settings& st, std::string& config, std::string& state, bool make) {
#ifdef _WIN32
    const std::string& prog = st.programdir;
    if (!prog.empty() && (there(prog + "\\tallyman.ini") || (make && canwrite(prog)))) {
        config = state = prog;
        return true;
    }
    const char* appdata = getenv("APPDATA");
    if (!appdata || !*appdata) return false;
    config = state = std::string(appdata) + "\\tallyman";
#else
    (void)st;
    const char* home = getenv("HOME");
    // An XDG variable that is not an absolute path is ignored, and its default taken.
    auto base = [&](const char* var, const char* under) -> std::string {
        const char* v = getenv(var);
        if (v && *v == '/') return v;
        return home && *home == '/' ? std::string(home) + under : "";
    };
    config = base("XDG_CONFIG_HOME", "/.config");
    state = base("XDG_STATE_HOME", "/.local/state");
    if (config.empty() || state.empty()) return false;
    config += "/tallyman";
    state += "/tallyman";
#endif
    if (make) {
        std::error_code ec;
        fs::create_directories(config, ec);
        fs::create_directories(state, ec);
    }
    return true;
}

} // namespace

bool settings::setroot(const char* folder, bool make) {
    std::string config, state;
    if (folder) {
        config = state = folder;
    } else {
        char cwd[PATHLEN];
        if (!fsys::currentfolder(cwd, sizeof cwd)) return false;
        config = state = cwd;
        const std::string portable = std::string(cwd) + fsys::separator(style) + "tallyman.ini";
        // A folder, FIFO or link to a device by that name would hide the user's settings.
        std::error_code ec;
        const bool regular = fs::is_regular_file(fs::status(portable, ec));
        ignoredini = there(portable) && !regular ? portable : "";
        if (!regular && !userfolders(*this, config, state, make)) config = state = cwd;
    }
    scopy(rootdir, config.c_str(), PATHLEN);
    const char sep = fsys::separator(style);
    joinpath(logname, state.c_str(), sep, "__result_of_run.txt");
    joinpath(matname, state.c_str(), sep, "__materials_check.txt");
    joinpath(scanname, state.c_str(), sep, "__folder_check.txt");
    joinpath(errname, state.c_str(), sep, "t$error.txt");
    joinpath(helpname, rootdir, sep, "tallyman_readme.txt");
    joinpath(ininame, rootdir, sep, "tallyman.ini");
    return true;
}

const char* const POSERTOOLONG = "The name of this Poser folder is too long for me";

const char* const LINEBREAKNAME = "This folder's name holds a line break: I can't remember it";
const char* const IGNOREDINI =
    "This tallyman.ini is not an ordinary file: I have ignored it and use your own settings";
const char* const SETTINGSTOOLARGE =
    "My settings file is larger than 1 MiB: I have taken nothing from it";

bool haslinebreak(const std::string& s) {
    return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// Drops trailing separators into out; false when what is left is longer than POSERMAX
// or holds a line break.
static bool folderfrom(const char* folder, fsys::PathStyle style, std::string& out) {
    if (!folder) return false;
    size_t n = strlen(folder);
    // (the POSIX root becomes empty, the form the program has always used for it)
    while (n > 0 && (folder[n - 1] == fsys::separator(style) || folder[n - 1] == '/'))
        --n;
    if (n > POSERMAX || haslinebreak(folder)) return false;
    out.assign(folder, n);
    return true;
}

const char* badfoldername(const char* folder, fsys::PathStyle style) {
    std::string f;
    if (folderfrom(folder, style, f)) return nullptr;
    return folder && haslinebreak(folder) ? LINEBREAKNAME : POSERTOOLONG;
}

// folder without the separators it ends with ("/" stays).
static std::string trimmed(const char* folder, char sep) {
    std::string s = folder;
    while (s.size() > 1 && s.back() == sep)
        s.pop_back();
    return s;
}

bool holdsfolder(const char* folder, const char* name, fsys::PathStyle style) {
    const char sep = fsys::separator(style);
    const std::string in = trimmed(folder, sep);
    std::string real;
    return fsys::findpath((in + sep + name).c_str(), in.c_str(), real) &&
           fsys::isfolder(real.c_str());
}

std::string runtimeparent(const char* given, fsys::PathStyle style) {
    const char sep = fsys::separator(style);
    const std::string folder = trimmed(given, sep);
    const size_t cut = folder.rfind(sep);
    if (cut == std::string::npos || cut == 0 || !samenocase(folder.c_str() + cut + 1, "Runtime"))
        return "";
    for (const char* sub : {"Libraries", "Geometries", "Textures"})
        if (holdsfolder(folder.c_str(), sub, style)) return folder.substr(0, cut);
    return "";
}

bool settings::setposer(const char* folder) {
    std::string f;
    if (!folderfrom(folder, style, f)) return false;
    memcpy(posername, f.c_str(), f.size() + 1);
    return true;
}

bool settings::lists(const char* folder) const {
    std::string f;
    if (!folderfrom(folder, style, f)) return false;
    const bool windows = style == fsys::PathStyle::windows;
    auto same = [&](const std::string& x) {
        return windows ? samenocase(x.c_str(), f.c_str()) : x == f;
    };
    if (same(posername) || std::any_of(runtimes.begin(), runtimes.end(), same)) return true;
    // Another spelling of a listed folder ("W/R1/.", "W//R1", a link to it) is that folder.
    auto one = [&](const std::string& x) { return fsys::samefile(x.c_str(), f.c_str()); };
    return fsys::isfolder(f.c_str()) &&
           (one(posername) || std::any_of(runtimes.begin(), runtimes.end(), one));
}

bool settings::addruntime(const char* folder, bool mustexist) {
    std::string f;
    if (!folderfrom(folder, style, f) || f.empty() || (mustexist && !fsys::isfolder(f.c_str())))
        return false;
    if (runtimes.size() >= MAXRUNTIMES || lists(f.c_str())) return false;
    runtimes.push_back(f);
    return true;
}

bool readposerfolder(settings& st, bool& toolong) {
    std::string v;
    toolong = false;
    if (!readinivalue(st.ininame, "poserinfo", "poseraddr", v) || v.empty()) return false;
    toolong = !st.setposer(v.c_str());
    return !toolong;
}

// Trims blanks, tabs and line ends at both ends of [b, e).
static std::string trimmed(const char* b, const char* e) {
    while (b < e && (*b == ' ' || *b == '\t'))
        ++b;
    while (e > b && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r' || e[-1] == '\n'))
        --e;
    return std::string(b, e);
}

// The settings file's text, whole; false (and no text) when it is larger than INIMAX.
static bool initext(const char* path, std::string& text) {
    text.clear();
    FILE* f = fsys::openread(path);
    if (!f) return true;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0 && text.size() <= INIMAX)
        text.append(buf, n);
    fclose(f);
    if (text.size() <= INIMAX) return true;
    text.clear();
    return false;
}

bool settingstoolarge(const settings& st) {
    std::string text;
    return !initext(st.ininame, text);
}

// Calls each(line, trimmed) for every line of text, with whether it lies in section.
template <class F> static void eachline(const std::string& text, const char* section, F&& each) {
    bool insection = false;
    for (size_t pos = 0; pos < text.size();) {
        size_t e = text.find('\n', pos);
        if (e == std::string::npos) e = text.size();
        const std::string line = text.substr(pos, e - pos);
        pos = e + 1;
        const std::string t = trimmed(line.data(), line.data() + line.size());
        const bool heading = !t.empty() && t[0] == '[';
        if (heading) {
            const size_t close = t.find(']');
            insection = close != std::string::npos &&
                        samenocase(trimmed(t.data() + 1, t.data() + close).c_str(), section);
        }
        each(line, t, heading, insection);
    }
}

// The key and value of a trimmed "key=value" line; false for anything else.
static bool keyvalue(const std::string& t, std::string& key, std::string& value) {
    const size_t eq = t.find('=');
    if (t.empty() || t[0] == ';' || eq == std::string::npos) return false;
    key = trimmed(t.data(), t.data() + eq);
    value = trimmed(t.data() + eq + 1, t.data() + t.size());
    // The private-profile reader drops one pair of enclosing quotes.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
        value = value.substr(1, value.size() - 2);
    return true;
}

// Every key and value of section, in the file's order.
static std::vector<std::pair<std::string, std::string>> readsection(const char* path,
                                                                    const char* section) {
    std::vector<std::pair<std::string, std::string>> out;
    std::string text;
    initext(path, text);
    eachline(text, section, [&](const std::string&, const std::string& t, bool heading, bool in) {
        std::string k, v;
        if (in && !heading && keyvalue(t, k, v)) out.emplace_back(k, v);
    });
    return out;
}

// Rewrites section: the keys that drop() names are taken out, and entries ("key=value"
// lines) are put where the first of them stood, or at the section's end; the section is
// made when missing. Every other line stays.
template <class Drop>
static bool rewritesection(const char* path, const char* section, Drop&& drop,
                           const std::vector<std::string>& entries) {
    for (const std::string& e : entries)
        if (haslinebreak(e)) return false; // one value a line: it would make lines of its own
    std::string text;
    if (!initext(path, text)) return false; // not a settings file this program wrote
    std::string out, add;
    for (const std::string& e : entries)
        add += e + "\n";
    bool done = false, sawsection = false, was = false;
    eachline(text, section,
             [&](const std::string& line, const std::string& t, bool heading, bool in) {
                 if (was && !in && !done) {
                     out += add; // the section ends here
                     done = true;
                 }
                 was = in;
                 sawsection |= in;
                 std::string k, v;
                 if (in && !heading && keyvalue(t, k, v) && drop(k)) {
                     if (!done) out += add;
                     done = true;
                     return;
                 }
                 out += line + "\n";
             });
    if (!done) {
        if (!sawsection) out += std::string("[") + section + "]\n";
        out += add;
    }
    return fsys::writewhole(path, out.data(), out.size());
}

bool readinivalue(const char* path, const char* section, const char* key, char* out, int n) {
    std::string v;
    const bool found = readinivalue(path, section, key, v);
    scopy(out, v.c_str(), n);
    return found;
}

bool readinivalue(const char* path, const char* section, const char* key, std::string& out) {
    out.clear();
    for (const auto& [k, v] : readsection(path, section))
        if (samenocase(k.c_str(), key)) {
            out = v;
            return true;
        }
    return false;
}

bool writeinivalue(const char* path, const char* section, const char* key, const char* value) {
    return rewritesection(path, section,
                          [&](const std::string& k) { return samenocase(k.c_str(), key); },
                          {std::string(key) + "=" + value});
}

// The number of a "<prefix>N" key, or 0 for any other key.
static long keynumber(const std::string& k, const char* prefix) {
    const size_t n = strlen(prefix);
    if (k.size() <= n || !samestartnocase(k.c_str(), prefix, (int)n)) return 0;
    long v = 0;
    for (size_t i = n; i < k.size(); ++i) {
        if (k[i] < '0' || k[i] > '9' || v > 100000) return 0;
        v = v * 10 + (k[i] - '0');
    }
    return v;
}

// The values of section's "<prefix>N" keys in the order of their numbers (gaps allowed).
static std::vector<std::string> readnumbered(const char* path, const char* section,
                                             const char* prefix) {
    std::vector<std::pair<long, std::string>> keys;
    for (auto& [k, v] : readsection(path, section))
        if (const long n = keynumber(k, prefix)) keys.emplace_back(n, v);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::string> values;
    for (auto& kv : keys)
        values.push_back(std::move(kv.second));
    return values;
}

// Replaces section's "<prefix>N" keys with values numbered from 1.
static bool writenumbered(const char* path, const char* section, const char* prefix,
                          const std::vector<std::string>& values) {
    std::vector<std::string> entries;
    for (size_t i = 0; i < values.size(); ++i)
        entries.push_back(prefix + std::to_string(i + 1) + "=" + values[i]);
    return rewritesection(
        path, section, [&](const std::string& k) { return keynumber(k, prefix) != 0; }, entries);
}

std::vector<std::string> readruntimes(settings& st) {
    std::vector<std::string> refused;
    for (const std::string& v : readnumbered(st.ininame, "poserinfo", "runtime"))
        if (!st.addruntime(v.c_str(), false)) refused.push_back(v);
    return refused;
}

bool readsearch(settings& st) {
    std::string v;
    st.search = searchmode::shallow;
    if (!readinivalue(st.ininame, "search", "mode", v) || v.empty()) return true;
    if (searchfromname(v, st.search)) return true;
    st.search = searchmode::shallow;
    return false;
}

bool writesearch(const settings& st) {
    return writeinivalue(st.ininame, "search", "mode", searchname(st.search));
}

std::vector<std::string> readrecent(settings& st) {
    std::vector<std::string> toolong;
    st.recent.clear();
    for (const std::string& v : readnumbered(st.ininame, "recent", "file")) {
        if (v.size() >= PATHLEN)
            toolong.push_back(v);
        else if (st.recent.size() < RECENTMAX && !v.empty())
            st.recent.push_back(v);
    }
    return toolong;
}

bool writerecent(const settings& st) {
    return writenumbered(st.ininame, "recent", "file", st.recent);
}

bool writeruntimes(const settings& st) {
    return writenumbered(st.ininame, "poserinfo", "runtime", st.runtimes);
}
