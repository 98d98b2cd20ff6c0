#include <climits>
#include <cstring>
#include <new>

#include "platform/fsys.h"
#include "platform/platform.h"
#include "scene/parser.h"
#include "scene/reader.h"
#include "text/text.h"

// Buffer layout behind the file's bytes: up to 1000 bytes of growth and the NUL, the
// work space 1024 bytes after the size found at open, then 1024 bytes of slack.
constexpr long long GROWTH = 1000;
constexpr long long WSOFFSET = 1024;
constexpr long long EXTRA = WSOFFSET + WORKSPACE + 1024;

static bool endsnocase(const char* s, const char* tail) {
    size_t n = strlen(s), t = strlen(tail);
    return n >= t && samenocase(s + n - t, tail);
}

void beginread(scene& sc, const readenv& env) {
    scopy(sc.orig, sc.filename, PATHLEN);
    sc.blankitems();
    sc.redmat = false;
    if (sc.ERR) fclose(sc.ERR);
    const bool logging = env.errname && *env.errname;
    sc.ERR = logging ? fopen(env.errname, "w") : nullptr;
    sc.err = 0;
    if (sc.ERR)
        fprintf(sc.ERR, "TALLYMAN FOUND THESE ERRORS IN %s\n", sc.orig);
    else if (logging)
        env.wn.messagebox(env.errname, "I can't open my error log", BOX_WARNING, false);
    sc.is_pose = strlen(sc.orig) >= 5 && (endsnocase(sc.orig, ".pz2") || endsnocase(sc.orig, ".fc2"));
    sc.releasetext();
    sc.sharpline = -1;
}

// A read that ends early: the log keeps its heading only and is not shown.
static void endearly(scene& sc) {
    if (sc.ERR) fclose(sc.ERR);
    sc.ERR = nullptr;
    sc.indexvalid = false;
}

// Allocates the text buffer for a file of `size` bytes; false when it cannot be had.
static bool allocbuffer(scene& sc, long long size) {
    if (size < 0 || size > INT_MAX - EXTRA) return false;
    sc.file.reset(new (std::nothrow) char[size + EXTRA]);
    if (!sc.file) return false;
    sc.ww = sc.file.get() + size + WSOFFSET;
    sc.wwe = sc.ww + WORKSPACE;
    return true;
}

static void memoryfailure(scene& sc, const readenv& env) {
    sc.releasetext();
    env.wn.messagebox(sc.orig, "I haven't got enough memory to read this file in.", BOX_WARNING,
                      false);
    endearly(sc);
}

// Splits the text into lines (CR, LF, CR LF end a line; each becomes NUL), trims
// trailing blanks, sets depths, and hands each line of depth 1 to 3 to the rules.
static bool splitandparse(scene& sc, const readenv& env) {
    char* buf = sc.file.get();
    const int len = sc.fileleng;
    const bool hascr = memchr(buf, '\r', len) != nullptr;
    const bool hasnul = memchr(buf, 0, len) != nullptr;

    long long terminators = 0;
    if (!hascr) {
        for (const char* p = buf; (p = (const char*)memchr(p, '\n', buf + len - p)); ++p)
            ++terminators;
    } else {
        for (int i = 0; i < len; ++i) {
            if (buf[i] == '\r') {
                ++terminators;
                if (i + 1 < len && buf[i + 1] == '\n') ++i;
            } else if (buf[i] == '\n') {
                ++terminators;
            }
        }
    }
    const long long entries = terminators + 128;
    sc.lines.reset(new (std::nothrow) char*[entries]);
    sc.bnest.reset(new (std::nothrow) int8_t[entries]);
    if (!sc.lines || !sc.bnest) return false;

    SetTitle(env.wn, "I have read the file in: I am now parsing it.");

    parser ps(sc, env);
    int depth = 0;
    int n = 0;
    char* p = buf;
    char* const end = buf + len;
    for (;;) {
        char* start = p;
        char* eol;
        if (!hascr) {
            eol = (char*)memchr(p, '\n', end - p);
            if (!eol) eol = end;
            p = eol < end ? eol + 1 : end;
        } else {
            eol = p;
            while (eol < end && *eol != '\r' && *eol != '\n') ++eol;
            p = eol;
            if (p < end) p += (p[0] == '\r' && p + 1 < end && p[1] == '\n') ? 2 : 1;
        }
        const bool last = eol == end;
        *eol = 0; // at `end` this is the NUL after the data
        char* stop = eol;
        if (hasnul) stop = start + strlen(start);
        while (stop > start && (stop[-1] == ' ' || stop[-1] == '\t')) *--stop = 0;

        sc.lines[n] = start;
        const char* q = start;
        while (*q == ' ' || *q == '\t') ++q;
        int8_t nest;
        if (*q == '{') {
            nest = clampdepth(depth);
            ++depth;
        } else if (*q == '}') {
            --depth;
            nest = clampdepth(depth);
        } else {
            nest = clampdepth(depth);
        }
        sc.bnest[n] = nest;
        if (depth >= 1 && depth <= 3) ps.recognise(n, start, depth);
        ++n;
        if (last) break;
    }
    sc.filelines = n;
    ps.finish();
    return true;
}

bool parsetext(scene& sc, const readenv& env, const char* data, size_t n) {
    if (n > (size_t)(INT_MAX - EXTRA) || !allocbuffer(sc, (long long)n)) {
        memoryfailure(sc, env);
        return false;
    }
    if (n) memcpy(sc.file.get(), data, n);
    sc.fileleng = (int)n;
    sc.file[n] = 0;
    if (!splitandparse(sc, env)) {
        memoryfailure(sc, env);
        return false;
    }
    closingpasses(sc, env);
    return true;
}

void readposerfile(scene& sc, const readenv& env) {
    if (is_dir(sc.filename)) return;
    beginread(sc, env);
    FILE* f = fsys::openread(sc.orig);
    if (!f) {
        env.wn.messagebox(sc.orig, "I can't open this file", BOX_WARNING, false);
        endearly(sc);
        return;
    }
    const long long size = fsys::filesize(f);
    if (size < 0) {
        fclose(f);
        env.wn.messagebox(sc.orig, "I can't open this file", BOX_WARNING, false);
        endearly(sc);
        return;
    }
    if (!allocbuffer(sc, size)) {
        fclose(f);
        memoryfailure(sc, env);
        return;
    }
    // One call for the whole file, and room for a file that grew since its size was taken.
    size_t got = fread(sc.file.get(), 1, (size_t)(size + GROWTH), f);
    fclose(f);
    sc.fileleng = (int)got;
    sc.file[got] = 0;
    if (!splitandparse(sc, env)) {
        memoryfailure(sc, env);
        return;
    }
    closingpasses(sc, env);
}
