#include "text/text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

static inline bool isblank8(char c) { return c == ' ' || c == '\t'; }

int is_dir(const char* path) { return fsys::isfolder(path) ? 1 : 0; }

void scopy(char* s, const char* t, int n) {
    if (!s || n <= 0) return;
    int i = 0;
    if (t)
        for (; i < n - 1 && t[i]; ++i) s[i] = t[i];
    s[i] = 0;
}

void scopy64(char* s, const char* t) { scopy(s, t ? skipsp(t) : nullptr, 64); }

const char* skipsp(const char* s) {
    if (!s) return nullptr;
    while (isblank8(*s)) ++s;
    return s;
}

const char* findsp(const char* s) {
    if (!s) return nullptr;
    while (*s && !isblank8(*s) && *s != '\n') ++s;
    return s;
}

const char* skipspbk(const char* s, const char* whoa) {
    if (!s || !whoa) return s;
    while (s > whoa && isblank8(s[-1])) --s;
    return s;
}

const char* findspbk(const char* s, const char* whoa) {
    if (!s || !whoa) return s;
    while (s > whoa && !isblank8(s[-1])) --s;
    return s;
}

const char* findfirstquote(const char* s) {
    if (!s) return nullptr;
    const char* p = strchr(s, '"');
    return p ? p : s;
}

const char* findfirstcolon(const char* s) {
    if (!s) return nullptr;
    const char* p = strchr(s, ':');
    return p ? p : s;
}

const char* findlastcolon(const char* s) {
    if (!s) return nullptr;
    const char* p = strrchr(s, ':');
    return p ? p : s;
}

const char* findlastbackslash(const char* s) {
    if (!s) return nullptr;
    const char* p = strrchr(s, '\\');
    return p ? p : s;
}

void copyfirstword(char* s, const char* t) {
    if (!s || !t) return;
    t = skipsp(t);
    const char* e = findsp(t);
    memcpy(s, t, e - t);
    s[e - t] = 0;
}

int fopentree(const char* fn, fsys::PathStyle st) {
    if (!fn || !*fn) return 0;
    const char sep = fsys::separator(st);
    std::string full;
    if (fsys::isabsolute(st, fn)) {
        full = fn;
    } else {
        char cwd[1024];
        if (!fsys::currentfolder(cwd, sizeof cwd)) return 0;
        if (fn[0] == sep && st == fsys::PathStyle::windows)
            full = std::string(cwd, 2) + fn;
        else
            full = std::string(cwd) + sep + fn;
    }
    if (full.size() >= 1024) return 0;
    // The root ("C:\" or "/") is never made; the last component is the file.
    size_t from = st == fsys::PathStyle::windows ? 3 : 1;
    for (size_t i = from; i < full.size(); ++i) {
        if (full[i] != sep) continue;
        std::string folder = full.substr(0, i);
        if (!fsys::isfolder(folder.c_str()) && !fsys::makefolder(folder.c_str())) return 0;
    }
    return 1;
}

static inline char lower8(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

bool samestartnocase(const char* a, const char* b, int n) {
    if (!a || !b) return false;
    for (int i = 0; i < n; ++i) {
        if (lower8(a[i]) != lower8(b[i])) return false;
        if (!a[i]) return true;
    }
    return true;
}

bool samenocase(const char* a, const char* b) {
    if (!a || !b) return false;
    for (;; ++a, ++b) {
        if (lower8(*a) != lower8(*b)) return false;
        if (!*a) return true;
    }
}

std::string textf(const char* fmt, ...) {
    va_list ap, again;
    va_start(ap, fmt);
    va_copy(again, ap);
    const int n = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string s(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0) vsnprintf(s.data(), s.size() + 1, fmt, again);
    va_end(again);
    return s;
}
