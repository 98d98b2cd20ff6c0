#include "shell/settings.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "text/text.h"

static void joinpath(char* out, const char* folder, char sep, const char* name) {
    std::string s = std::string(folder) + sep + name;
    scopy(out, s.c_str(), PATHLEN);
}

bool settings::setroot(const char* folder) {
    if (folder)
        scopy(rootdir, folder, PATHLEN);
    else if (!fsys::currentfolder(rootdir, sizeof rootdir))
        return false;
    const char sep = fsys::separator(style);
    joinpath(logname, rootdir, sep, "__result_of_run.txt");
    joinpath(errname, rootdir, sep, "t$error.txt");
    joinpath(helpname, rootdir, sep, "tallyman_readme.txt");
    joinpath(ininame, rootdir, sep, "tallyman.ini");
    return true;
}

const char* const POSERTOOLONG = "The name of this Poser folder is too long for me";

bool settings::setposer(const char* folder) {
    if (!folder) return false;
    size_t n = strlen(folder);
    while (n > 0 && (folder[n - 1] == fsys::separator(style) || folder[n - 1] == '/')) --n;
    // (the POSIX root becomes empty, the form the program has always used for it)
    if (n > POSERMAX) return false;
    memcpy(posername, folder, n);
    posername[n] = 0;
    return true;
}

bool readposerfolder(settings& st, bool& toolong) {
    std::string v;
    toolong = false;
    if (!readinivalue(st.ininame, "poserinfo", "poseraddr", v) || v.empty()) return false;
    toolong = !st.setposer(v.c_str());
    return !toolong;
}

// A settings file is a few lines; reading stops here.
constexpr size_t INIMAX = size_t(1) << 20;

// Trims blanks, tabs and line ends at both ends of [b, e).
static std::string trimmed(const char* b, const char* e) {
    while (b < e && (*b == ' ' || *b == '\t')) ++b;
    while (e > b && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r' || e[-1] == '\n')) --e;
    return std::string(b, e);
}

bool readinivalue(const char* path, const char* section, const char* key, char* out, int n) {
    std::string v;
    const bool found = readinivalue(path, section, key, v);
    scopy(out, v.c_str(), n);
    return found;
}

bool readinivalue(const char* path, const char* section, const char* key, std::string& out) {
    out.clear();
    FILE* f = fsys::openread(path);
    if (!f) return false;
    bool insection = false, found = false;
    std::string line;
    int c;
    for (bool more = true; more && !found;) {
        line.clear();
        while ((c = fgetc(f)) != EOF && c != '\n' && line.size() < INIMAX) line.push_back((char)c);
        more = c != EOF && ftell(f) < (long)INIMAX;
        std::string t = trimmed(line.data(), line.data() + line.size());
        if (t.empty() || t[0] == ';') continue;
        if (t[0] == '[') {
            size_t close = t.find(']');
            insection = close != std::string::npos &&
                        samenocase(trimmed(t.data() + 1, t.data() + close).c_str(), section);
            continue;
        }
        size_t eq = t.find('=');
        if (!insection || eq == std::string::npos) continue;
        if (samenocase(trimmed(t.data(), t.data() + eq).c_str(), key)) {
            std::string v = trimmed(t.data() + eq + 1, t.data() + t.size());
            // The private-profile reader drops one pair of enclosing quotes.
            if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0])
                v = v.substr(1, v.size() - 2);
            out = v;
            found = true;
        }
    }
    fclose(f);
    return found;
}

bool writeinivalue(const char* path, const char* section, const char* key, const char* value) {
    std::string text;
    if (FILE* f = fsys::openread(path)) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0 && text.size() <= INIMAX) text.append(buf, n);
        fclose(f);
        if (text.size() > INIMAX) return false; // not a settings file this program wrote
    }
    const std::string entry = std::string(key) + "=" + value;
    std::string out;
    bool insection = false, done = false, sawsection = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t e = text.find('\n', pos);
        std::string line = text.substr(pos, e == std::string::npos ? std::string::npos : e - pos);
        pos = e == std::string::npos ? text.size() : e + 1;
        std::string t = trimmed(line.data(), line.data() + line.size());
        if (!t.empty() && t[0] == '[') {
            if (insection && !done) {
                out += entry + "\n";
                done = true;
            }
            size_t close = t.find(']');
            insection = close != std::string::npos &&
                        samenocase(trimmed(t.data() + 1, t.data() + close).c_str(), section);
            sawsection |= insection;
        } else if (insection && !done) {
            size_t eq = t.find('=');
            if (eq != std::string::npos && samenocase(trimmed(t.data(), t.data() + eq).c_str(), key)) {
                out += entry + "\n";
                done = true;
                continue;
            }
        }
        out += line + "\n";
    }
    if (!done) {
        if (!sawsection) out += std::string("[") + section + "]\n";
        out += entry + "\n";
    }
    return fsys::writewhole(path, out.data(), out.size());
}
