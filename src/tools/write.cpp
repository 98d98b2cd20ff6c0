#include <cstring>

#include "shell/app.h"
#include "shell/window.h"
#include "text/text.h"
#include "tools/tools.h"

void writetext(const app& a, fsys::safewriter& w) {
    const scene& sc = a.sc;
    for (int i = 0; i + 1 < sc.filelines; ++i)
        if (const char* l = sc.lines[i]) {
            w.write(l, strlen(l));
            w.write("\n", 1);
        }
    if (sc.filelines > 0)
        if (const char* last = sc.lines[sc.filelines - 1]) w.write(last, strlen(last));
}

bool climbsout(const char* path) {
    if (!path) return false;
    for (const char* p = path; *p; ++p) {
        const bool start = p == path || p[-1] == '\\' || p[-1] == '/' || p[-1] == ':';
        if (start && p[0] == '.' && p[1] == '.' && (!p[2] || p[2] == '\\' || p[2] == '/' || p[2] == ':'))
            return true;
    }
    return false;
}

std::string poserform(const char* path, size_t n, char sep) {
    std::string s = strlen(path) > n ? path + n : "";
    for (char& c : s)
        if (c == sep) c = ':';
    return s;
}

void folderof(char* out, const char* path, char sep) {
    scopy(out, path, PATHLEN);
    char* last = strrchr(out, sep);
    if (last)
        *last = 0;
    else
        out[0] = 0;
}

void writefile(app& a) {
    char name[PATHLEN] = "";
    char folder[PATHLEN];
    folderof(folder, a.sc.orig, fsys::separator(a.st.style));
    if (!GetFileName(a, name, folder,
                     "file to write to? (This will not make an accompanying .RSR file)",
                     filterCR2etc, 1))
        return;
    fsys::safewriter w;
    if (!w.open(name, true)) {
        messagebox(a, name, "I can't open this file", BOX_WARNING, false);
        return;
    }
    writetext(a, w);
    if (!w.commit())
        messagebox(a, name, "I couldn't write all of this file: it is left as it was", BOX_WARNING,
                   false);
}
