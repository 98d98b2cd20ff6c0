// The write command and the helpers the tools share (the text written back, paths).
#include <cassert>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "scene/filetypes.h"
#include "text/text.h"
#include "tools/tools.h"

// Appends the text at s and a line break, finding its end while copying it 16 bytes at a
// time. s must be followed by at least 15 readable bytes after its NUL, as the lines in
// the text buffer and its work space are (the buffer has slack behind both).
static void copyline(fsys::safewriter& w, const char* s) {
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (;;) {
        size_t avail;
        char* out = w.space(avail);
        size_t k = 0;
        for (; k + 16 <= avail; k += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), v);
            if (const unsigned m = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))) {
                const size_t n = k + __builtin_ctz(m);
                out[n] = '\n';
                w.advance(n + 1);
                return;
            }
        }
        w.advance(k);
        s += k;
    }
#else
    w.writeline(s, strlen(s));
#endif
}

// Writes a line that held a NUL byte as it was read.
static void writenulline(fsys::safewriter& w, const scene::nulline& b) {
    assert(b.textlen + b.blanks.size() <= b.length);
    w.write(b.start, b.textlen);
    w.write(b.blanks.data(), b.blanks.size());
    const size_t rest = b.textlen + b.blanks.size();
    w.write(b.start + rest, b.length - rest);
}

void writetext(const scene& sc, fsys::safewriter& w) {
    // Where the fast copy may read: the whole allocation behind the text, less 16 bytes.
    const char* lo = sc.file.get();
    const char* hi = sc.wwe ? sc.wwe + 1024 - 16 : lo;
    auto nul = sc.nullines.begin();
    if (sc.bom) w.write("\xEF\xBB\xBF", 3);
    // The line's NUL record when the line is as read, else null.
    auto asread = [&](int i, const char* l) -> const scene::nulline* {
        while (nul != sc.nullines.end() && nul->line < i)
            ++nul;
        return nul != sc.nullines.end() && nul->line == i && nul->start == l &&
                       strlen(l) == nul->textlen
                   ? &*nul
                   : nullptr;
    };
    for (int i = 0; i + 1 < sc.filelines; ++i) {
        const char* l = sc.lines[i];
        if (!l) continue;
        if (const scene::nulline* b = asread(i, l)) {
            writenulline(w, *b);
            w.write("\n", 1);
        } else if (l >= lo && l < hi)
            copyline(w, l);
        else
            w.writeline(l, strlen(l));
    }
    if (sc.filelines > 0)
        if (const char* last = sc.lines[sc.filelines - 1]) {
            if (const scene::nulline* b = asread(sc.filelines - 1, last))
                writenulline(w, *b);
            else
                w.write(last, strlen(last));
        }
}

bool inposer(const poserplace& pl, const char* path) {
    const size_t n = strlen(pl.posername);
    return fsys::inside(path, pl.posername, pl.style) && !climbsout(path + n) &&
           fsys::writeinside(path, pl.posername);
}

bool isexamined(const scene& sc, const char* path) {
    return samenocase(path, sc.orig) || fsys::samefile(path, sc.orig);
}

bool climbsout(const char* path) {
    if (!path) return false;
    for (const char* p = path; *p; ++p) {
        const bool start = p == path || p[-1] == '\\' || p[-1] == '/' || p[-1] == ':';
        if (start && p[0] == '.' && p[1] == '.' &&
            (!p[2] || p[2] == '\\' || p[2] == '/' || p[2] == ':'))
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

bool writefile(const toolenv& t, bool asgiven, std::string* written) {
    // Nothing read: no empty text ever replaces a file.
    if (!t.sc.lines || t.sc.filelines <= 0) {
        t.ui.messagebox(READFIRST, READFIRSTCAPTION, BOX_WARNING, false);
        return false;
    }
    char name[PATHLEN] = "";
    char folder[PATHLEN];
    folderof(folder, t.sc.orig, fsys::separator(t.pl.style));
    if (!t.ui.choosefile(name, folder, "file to write to? (no .RSR file is made)", filterCR2etc,
                         true))
        return false;
    // A name without an extension gets the read file's (its compressed form when it was
    // compressed): Poser lists only files with its own extensions.
    const char sep = fsys::separator(t.pl.style);
    const char* base = strrchr(name, sep) ? strrchr(name, sep) + 1 : name;
    const char* ext = strrchr(t.sc.orig, '.');
    if (!asgiven && *base && !strchr(base, '.') && ext && isposername(t.sc.orig) &&
        strlen(name) + strlen(ext) < PATHLEN)
        strcat(name, ext);
    fsys::safewriter w;
    if (!w.open(name, true, iscompressedname(name))) {
        t.ui.messagebox(name, w.why(), BOX_WARNING, false);
        return false;
    }
    writetext(t.sc, w);
    if (w.commit()) {
        t.sc.edited = false; // the changes are kept in a file now
        if (written) *written = name;
        return true;
    }
    t.ui.messagebox(name, "I couldn't write all of this file: it is left as it was", BOX_WARNING,
                    false);
    return false;
}
