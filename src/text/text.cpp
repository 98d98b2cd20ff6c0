// Small scanners over 8-bit text, bounded copies, and what is printed of names.
#include "text/text.h"

#include <cassert>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

// A line feed is no blank here, so the two backward scanners pass over it as part of a word, while
// findsp stops at it.
static inline bool isblank8(char c) {
    return c == ' ' || c == '\t';
}

int is_dir(const char* path) {
    return fsys::isfolder(path) ? 1 : 0;
}

void scopy(char* s, const char* t, int n) {
    assert(n > 0); // a buffer of no size is a caller's mistake
    // Where assert is compiled out, a null s or a size below 1 comes back here with nothing
    // written, not even the terminator.
    if (!s || n <= 0) return;
    // The loop leaves room for the NUL: with n = 4, "abcdef" stops at i = 3 and gives "abc".
    int i = 0;
    if (t)
        for (; i < n - 1 && t[i]; ++i)
            s[i] = t[i];
    s[i] = 0;
}

void scopy64(char* s, const char* t) {
    // Leading blanks are dropped before the copy, so they take none of the 63 characters.
    scopy(s, t ? skipsp(t) : nullptr, 64);
}

const char* skipspbk(const char* s, const char* whoa) {
    if (!s || !whoa) return s;
    // The character at s itself is not looked at, only the one before it, so s may be the end of
    // the text.
    while (s > whoa && isblank8(s[-1]))
        --s;
    return s;
}

const char* findspbk(const char* s, const char* whoa) {
    if (!s || !whoa) return s;
    while (s > whoa && !isblank8(s[-1]))
        --s;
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

// There is no bound on the copy: s needs the word's length plus one, and must not overlap it. A
// text of blanks gives an empty s.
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
        // A Windows path that starts with a separator but names no drive takes the drive of the
        // current folder: "\out\f.txt" in "D:\work" becomes "D:\out\f.txt".
        if (fn[0] == sep && st == fsys::PathStyle::windows)
            full = std::string(cwd, 2) + fn;
        else
            full = std::string(cwd) + sep + fn;
    }
    // The root ("C:\" or "/") is never made; the last component is the file.
    size_t from = st == fsys::PathStyle::windows ? 3 : 1;
    // Parents come before their children: "C:\a\b\f.txt" is cut at 4 and 6, making "C:\a", then
    // "C:\a\b". On a failure the folders made so far stay.
    for (size_t i = from; i < full.size(); ++i) {
        if (full[i] != sep) continue;
        std::string folder = full.substr(0, i);
        if (!fsys::isfolder(folder.c_str()) && !fsys::makefolder(folder.c_str())) return 0;
    }
    return 1;
}

using fsys::lower8;

bool samestartnocase(const char* a, const char* b, int n) {
    if (!a || !b) return false;
    for (int i = 0; i < n; ++i) {
        if (lower8(a[i]) != lower8(b[i])) return false;
        // Both texts ended together before n characters, which counts as equal; going on would
        // read past their ends.
        if (!a[i]) return true;
    }
    return true;
}

bool samenocase(const char* a, const char* b) {
    if (!a || !b) return false;
    for (;; ++a, ++b) {
        // This also catches texts of different length, since the NUL of the shorter differs from
        // the other's character.
        if (lower8(*a) != lower8(*b)) return false;
        if (!*a) return true;
    }
}

bool endsnocase(const std::string& s, const char* end) {
    const size_t n = strlen(end);
    return s.size() >= n && samenocase(s.c_str() + s.size() - n, end);
}

std::string textf(const char* fmt, ...) {
    va_list ap, again;
    va_start(ap, fmt);
    // The measuring pass uses up ap, so the writing pass needs its own copy.
    va_copy(again, ap);
    const int n = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string s(n > 0 ? size_t(n) : 0, '\0');
    // The extra byte is for the NUL, which lands on the string's own terminator. A format error (n
    // below 0) gives an empty string.
    if (n > 0) vsnprintf(s.data(), s.size() + 1, fmt, again);
    va_end(again);
    return s;
}

std::string counted(long long n, const char* noun, const char* plural) {
    if (n != 1 && plural) return std::to_string(n) + " " + plural;
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// The length of the valid UTF-8 sequence at s[i] (of n bytes) and its code point, or 0.
static size_t utf8seq(const unsigned char* s, size_t i, size_t n, unsigned& cp) {
    const unsigned c = s[i];
    size_t len;
    if (c < 0x80) {
        cp = c;
        // 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could only start overlong forms,
        // and bytes above 0xF4 would pass U+10FFFF.
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        len = 2, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4, cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + len > n) return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC. As cp changes
        // even when the sequence then fails, callers test the length first.
        cp = cp << 6 | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

static bool iscontrol(unsigned cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

std::string printablecut(const std::string& s, size_t most) {
    // The limit counts bytes of s before escaping, so the printed text can be longer than it.
    if (s.size() <= most) return printable(s);
    return printable(s.substr(0, most)) + "... (" + std::to_string(s.size()) + " bytes)";
}

static bool isseparator(unsigned cp) {
    return cp == 0x2028 || cp == 0x2029;
}

bool breakslines(const std::string& s) {
    const unsigned char* u = reinterpret_cast<const unsigned char*>(s.data());
    for (size_t i = 0; i < s.size();) {
        unsigned cp = 0;
        const size_t len = utf8seq(u, i, s.size(), cp);
        if (len == 0) {
            if (u[i] < 0x20 || u[i] == 0x7F) return true;
            ++i;
            continue;
        }
        if (iscontrol(cp) || isseparator(cp)) return true;
        i += len;
    }
    return false;
}

std::string printable(const std::string& s) {
    const unsigned char* u = reinterpret_cast<const unsigned char*>(s.data());
    std::string o;
    o.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        unsigned cp = 0;
        const size_t len = utf8seq(u, i, s.size(), cp);
        if (len == 0) { // not UTF-8: a C1 byte is escaped, a Latin letter stays
            // A raw 0x85 and its UTF-8 form C2 85 both print as \x85.
            if (iscontrol(u[i]))
                o += textf("\\x%02x", u[i]);
            else
                o += char(u[i]);
            ++i;
        } else if (iscontrol(cp)) {
            o += textf("\\x%02x", cp);
            i += len;
        } else if (isseparator(cp)) {
            o += textf("\\u%04x", cp);
            i += len;
        } else {
            o.append(s, i, len);
            i += len;
        }
    }
    return o;
}

std::string utf8text(const std::string& s) {
    // Windows-1252's 0x80..0x9F; 0 where the code page defines nothing.
    static const unsigned short cp1252[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    const unsigned char* u = reinterpret_cast<const unsigned char*>(s.data());
    std::string o;
    o.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        unsigned cp = 0;
        const size_t len = utf8seq(u, i, s.size(), cp);
        if (len) {
            o.append(s, i, len);
            i += len;
            continue;
        }
        cp = u[i++];
        // Byte 0x92 becomes U+2019, written E2 80 99; 0x81 has no entry and stays U+0081, written
        // C2 81.
        if (cp >= 0x80 && cp <= 0x9F && cp1252[cp - 0x80]) cp = cp1252[cp - 0x80];
        // ASCII was already copied above, so two bytes are the least needed: 0xE9 gives C3 A9. The
        // table's largest value is 0x2122, so three are enough.
        if (cp < 0x800) {
            o += char(0xC0 | cp >> 6);
        } else {
            o += char(0xE0 | cp >> 12);
            o += char(0x80 | ((cp >> 6) & 0x3F));
        }
        o += char(0x80 | (cp & 0x3F));
    }
    return o;
}
