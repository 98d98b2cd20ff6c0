// Reading a file into one buffer (inflated when gzip), within its budget; lines, depths, parsing.
#include <algorithm>
#include <functional>
#include <cassert>
#include <climits>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "files/fsys.h"
#include "platform/platform.h"
#include "scene/filetypes.h"
#include "scene/parser.h"
#include "scene/reader.h"
#include "scene/references.h"
#include "text/text.h"

// Buffer layout behind the file's bytes: up to 1000 bytes of growth and the NUL, the
// work space 1024 bytes after the size found at open, then 1024 bytes of slack.
constexpr long long GROWTH = 1000;
constexpr long long WSOFFSET = 1024;
constexpr long long EXTRA = WSOFFSET + WORKSPACE + 1024;

void beginread(scene& sc, const readenv& env) {
    scopy(sc.orig, sc.filename, PATHLEN);
    sc.blankitems();
    sc.redmat = false;
    sc.found.clear();
    if (sc.ERR) fclose(sc.ERR);
    const bool logging = env.errname && *env.errname;
    sc.ERR = logging ? fsys::openlog(env.errname) : nullptr;
    sc.err = 0;
    if (sc.ERR)
        fprintf(sc.ERR, "TALLYMAN FOUND THESE ERRORS IN %s\n", printable(sc.orig).c_str());
    else if (logging && env.wn)
        env.wn->messagebox(env.errname, "I can't open my error log", BOX_WARNING, false);
    sc.is_pose = isposename(sc.orig);
    sc.releasetext();
    sc.sharpline = -1;
}

// Takes n bytes of the run's shared budget for the text or its tables: from what the scene
// holds already when it is enough (a read again after a busy answer holds what it wanted),
// else from the budget. False when the budget cannot give them now (wanted then says how
// much the read needs).
static bool charge(scene& sc, const readenv& env, long long n) {
    if (!env.shared) return true;
    sc.budget = env.shared;
    const long long more = sc.charged + n - sc.held;
    if (more > 0) {
        if (!env.shared->take(more, sc.held)) {
            sc.wanted = sc.charged + n;
            return false;
        }
        sc.held += more;
    }
    sc.charged += n;
    return true;
}

// Gives back what a buffer freed during the read held (kept by the scene for the read's
// next charges).
static void uncharge(scene& sc, long long n) {
    sc.charged -= std::min(n, sc.charged);
}

// Why a charge failed: the whole budget is too small for the file, or others hold it now.
static readstatus overbudget(const scene& sc, const readenv& env) {
    return sc.wanted > env.shared->total() ? readstatus::toolarge : readstatus::busy;
}

// Allocates the text buffer for a file of `size` bytes; false when it cannot be had.
static bool allocbuffer(scene& sc, long long size) {
    if (size < 0 || size > INT_MAX - EXTRA) return false;
    sc.file.reset(static_cast<char*>(fsys::bigalloc(size_t(size + EXTRA))));
    if (!sc.file) return false;
    sc.ww = sc.file.get() + size + WSOFFSET;
    sc.wwe = sc.ww + WORKSPACE;
    return true;
}

const char* const TOOLARGE = "This file is too large for me to read";

const char* readfailure(readstatus s) {
    switch (s) {
    case readstatus::read:
    case readstatus::folder:
        return nullptr;
    case readstatus::cannotopen:
        return "I can't open this file";
    case readstatus::damaged:
        return "This compressed file is damaged";
    case readstatus::toolarge:
        return TOOLARGE;
    case readstatus::nomemory:
        return "I haven't got enough memory to read this file in.";
    case readstatus::toomanyitems:
        return "I haven't got enough work space to read this file in.";
    case readstatus::notposer:
        return "This is not a Poser file";
    case readstatus::busy:
        return "I haven't got enough memory to read this file in just now.";
    }
    return nullptr;
}

// A read that cannot go on: nothing read, and the log keeps its heading only and is not
// shown. Answers s.
static readstatus failed(scene& sc, readstatus s) {
    sc.releasetext();
    if (sc.ERR) fclose(sc.ERR);
    sc.ERR = nullptr;
    sc.indexvalid = false;
    return s;
}

// Inflates the gzip file f (compressed bytes long) into the text buffer, which grows as
// the text comes, up to `limit` bytes: a small file that inflates to gigabytes stops
// there. The trailer's size is only a first guess. The buffer grows in place where the
// system can (realloc), so a grown buffer is not held twice.
enum class inflated { ok, damaged, toolarge, nomemory, overbudget };
static inflated inflatefile(scene& sc, const readenv& env, FILE* f, long long compressed,
                            long long limit) {
    long long guess = 1 << 16;
    unsigned char t[4];
    if (fseek(f, -4, SEEK_END) == 0 && fread(t, 1, 4, f) == 4)
        guess = std::max<long long>(guess, t[0] | t[1] << 8 | t[2] << 16 | (long long)t[3] << 24);
    rewind(f);
    // Deflate shrinks by 1032 at the most: a larger claim is a lie.
    long long capacity = std::min({guess, compressed * 1032 + (1 << 16), limit});
    if (!charge(sc, env, capacity + EXTRA)) return inflated::overbudget;
    if (!allocbuffer(sc, capacity)) return inflated::nomemory;
    long long total = 0;
    // A trailer that tells the size: one call where the build can (a member's CRC and size
    // are checked); anything else, and every failure, goes the streaming way below.
    size_t whole = 0;
    // (inflatewhole holds the compressed bytes while it inflates them.)
    const bool inone =
        fsys::inflateswhole && capacity == guess && charge(sc, env, compressed) &&
        (fsys::inflatewhole(f, compressed, reinterpret_cast<unsigned char*>(sc.file.get()),
                            size_t(capacity), whole) ||
         (uncharge(sc, compressed), false));
    if (inone) uncharge(sc, compressed);
    if (inone)
        total = (long long)whole;
    else
        rewind(f);
    fsys::gunzipper g(f);
    while (!inone) {
        size_t got;
        const fsys::gunzipper::result r = g.fill(
            reinterpret_cast<unsigned char*>(sc.file.get()) + total, size_t(capacity - total), got);
        total += (long long)got;
        assert(total <= capacity);
        if (r == fsys::gunzipper::done) break;
        if (r == fsys::gunzipper::damaged) {
            sc.releasetext();
            return inflated::damaged;
        }
        if (capacity >= limit) {
            sc.releasetext();
            return inflated::toolarge;
        }
        long long grown = std::min(capacity * 2, limit);
        // The trailer told only the last member's size: never ask for more than the whole
        // budget could give, as the text may end before that.
        if (env.shared)
            grown = std::max(capacity + 1,
                             std::min(grown, capacity + env.shared->total() - sc.charged));
        if (!charge(sc, env, grown - capacity)) {
            sc.releasetext();
            return inflated::overbudget;
        }
        char* more = static_cast<char*>(std::realloc(sc.file.get(), size_t(grown + EXTRA)));
        if (!more) {
            sc.releasetext();
            return inflated::nomemory;
        }
        (void)sc.file.release(); // realloc took it
        sc.file.reset(more);
        capacity = grown;
    }
    // What the growth took beyond the text is given back (the buffer shrunk where it can),
    // so the line table has the room a plain read of the same text would have.
    if (total < capacity) {
        if (char* less = static_cast<char*>(std::realloc(sc.file.get(), size_t(total + EXTRA)))) {
            (void)sc.file.release();
            sc.file.reset(less);
        }
        uncharge(sc, capacity - total);
    }
    sc.fileleng = (int)total;
    sc.file[total] = 0;
    sc.ww =
        sc.file.get() + total + WSOFFSET; // the work space follows the text, as for a plain read
    sc.wwe = sc.ww + WORKSPACE;
    return inflated::ok;
}

// Line ends. Files with only LF line ends (nearly all) are scanned 16 bytes at a time;
// reading up to 15 bytes past the data is safe, the buffer has its work space behind.
struct textshape {
    long long lfs = 0;
    bool hascr = false, hasnul = false;
};

static textshape measure(const char* buf, int len) {
    textshape t;
    int i = 0;
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), zero = _mm_setzero_si128();
    int crmask = 0, nulmask = 0;
    // Line feeds counted per byte lane (a match is -1), summed every 255 blocks before a
    // lane can overflow: no population count, which many builds turn into a call.
    __m128i lanes = zero;
    int blocks = 0;
    auto sum = [&] {
        const __m128i s = _mm_sad_epu8(lanes, zero);
        t.lfs += _mm_cvtsi128_si32(s) + _mm_extract_epi16(s, 4);
        lanes = zero;
        blocks = 0;
    };
    for (; i + 16 <= len; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + i));
        lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, lf));
        crmask |= _mm_movemask_epi8(_mm_cmpeq_epi8(v, cr));
        nulmask |= _mm_movemask_epi8(_mm_cmpeq_epi8(v, zero));
        if (++blocks == 255) sum();
    }
    sum();
    t.hascr = crmask != 0;
    t.hasnul = nulmask != 0;
#endif
    for (; i < len; ++i) {
        t.lfs += buf[i] == '\n';
        t.hascr |= buf[i] == '\r';
        t.hasnul |= buf[i] == 0;
    }
    return t;
}

// Calls each(start, eol) for every line; eol is its terminator, or the end for the last.
template <class F> static void eachlf(char* buf, int len, F&& each) {
    char* start = buf;
    int i = 0;
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi8('\n');
    for (; i < len; i += 16) {
        unsigned mask = (unsigned)_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + i)), lf));
        if (len - i < 16) mask &= (1u << (len - i)) - 1;
        while (mask) {
            char* eol = buf + i + __builtin_ctz(mask);
            mask &= mask - 1;
            each(start, eol);
            start = eol + 1;
        }
    }
#else
    for (; i < len; ++i)
        if (buf[i] == '\n') {
            each(start, buf + i);
            start = buf + i + 1;
        }
#endif
    each(start, buf + len);
}

// The same for texts with CR: CR LF, CR and LF each end one line.
template <class F> static void eachany(char* buf, int len, F&& each) {
    char* start = buf;
    for (int i = 0; i < len; ++i) {
        if (buf[i] != '\r' && buf[i] != '\n') continue;
        const bool crlf = buf[i] == '\r' && i + 1 < len && buf[i + 1] == '\n';
        each(start, buf + i); // may overwrite the terminator
        i += crlf;
        start = buf + i + 1;
    }
    each(start, buf + len);
}

// A line of a text that holds NUL bytes: the text ends at its first NUL, but a write
// gives back the whole line: the bytes after the NUL stay in the buffer; only the blanks
// trimmed before it are kept. Returns the line's trimmed end, made NUL.
static char* cutatnul(scene& sc, int n, char* start, char* eol) {
    char* stop = start + strlen(start);
    const bool nul = stop != eol;
    char* const text = stop;
    while (stop > start && (stop[-1] == ' ' || stop[-1] == '\t'))
        --stop;
    if (nul)
        sc.nullines.push_back(
            {n, start, size_t(stop - start), size_t(eol - start), std::string(stop, text)});
    std::fill(stop, text, '\0');
    return stop;
}

#if defined(__GNUC__)
#define TALLYMAN_INLINE __attribute__((always_inline))
#else
#define TALLYMAN_INLINE
#endif

// What a read costs per line: a pointer in the line table and a depth.
constexpr long long PERLINE = sizeof(char*) + sizeof(int8_t);

// Splits the text into lines (CR, LF, CR LF end a line; each becomes NUL), trims
// trailing blanks, sets depths, and hands each line of depth 1 to 3 to the rules. The
// line tables are counted against `budget` with the text before they are taken.
enum class split { ok, toolarge, nomemory, overbudget };
static split splitandparse(scene& sc, const readenv& env, long long budget) {
    char* buf = sc.file.get();
    const int len = sc.fileleng;
    const textshape shape = measure(buf, len);
    sc.hascr = shape.hascr;
    // A byte order mark (an editor's UTF-8) is no part of the first line.
    sc.bom = len >= 3 && memcmp(buf, "\xEF\xBB\xBF", 3) == 0;
    long long terminators = shape.lfs;
    if (shape.hascr) {
        terminators = 0;
        eachany(buf, len, [&](char*, char*) { ++terminators; });
        --terminators; // the last line has none
    }
    const long long entries = terminators + 128;
    if (len + entries * PERLINE > budget) return split::toolarge;
    if (!charge(sc, env, entries * PERLINE)) return split::overbudget;
    sc.lines.reset(static_cast<char**>(fsys::bigalloc(size_t(entries) * sizeof(char*))));
    sc.bnest.reset(static_cast<int8_t*>(fsys::bigalloc(size_t(entries))));
    if (!sc.lines || !sc.bnest) return split::nomemory;

    if (env.wn) SetTitle(*env.wn, "I have read the file in: I am now parsing it.");

    parser ps(sc, env);
    int depth = 0;
    int n = 0;
    char** const lines = sc.lines.get();
    int8_t* const bnest = sc.bnest.get();
    // Inlined into the splitters' loops: a call per line cost a tenth of the read.
    auto line = [&](char* start, char* eol) TALLYMAN_INLINE {
        if (n == 0 && sc.bom) start += 3;
        *eol = 0; // for the last line this is the NUL after the data
        char* stop = eol;
        if (shape.hasnul) {
            stop = cutatnul(sc, n, start, eol);
        } else {
            while (stop > start && (stop[-1] == ' ' || stop[-1] == '\t'))
                --stop;
            std::fill(stop, eol, '\0');
        }
        lines[n] = start;
        char* q = start;
        while (*q == ' ' || *q == '\t')
            ++q;
        if (*q == '{') {
            bnest[n] = clampdepth(depth++);
        } else if (*q == '}') {
            bnest[n] = clampdepth(--depth);
        } else {
            bnest[n] = clampdepth(depth);
        }
        if (depth >= 1 && depth <= 3 && (depth < 3 || ps.insubitem())) ps.recognise(n, q, depth);
        // Noted while the line is at hand: the references' walk then reads only these.
        if (mayreference(q) && namesfile(q)) sc.reflines.push_back(n);
        ++n;
    };
    if (shape.hascr)
        eachany(buf, len, line);
    else
        eachlf(buf, len, line);
    assert(n <= entries); // every line has its slot in the tables
    sc.filelines = n;
    sc.reflinesknown = true;
    return split::ok;
}

// The most memory a read may take for the text and its line tables.
static long long readbudget(const readenv& env) {
    return env.limit > 0 && env.limit < READBUDGET ? env.limit : READBUDGET;
}

// True when the text opens as every Poser file does, with "{" after a byte order mark and
// blanks, or holds nothing else (an empty file reads as an empty file).
bool opensasposer(const char* p, const char* end) {
    if (end - p >= 3 && memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
        ++p;
    return p == end || *p == '{';
}

// Splits and parses the text in the buffer, then the closing passes.
static readstatus finish(scene& sc, const readenv& env, long long budget) {
    const split r = splitandparse(sc, env, budget);
    if (r == split::toolarge) return failed(sc, readstatus::toolarge);
    if (r == split::nomemory) return failed(sc, readstatus::nomemory);
    if (r == split::overbudget) return failed(sc, overbudget(sc, env));
    closingpasses(sc, env);
    return sc.nn >= MAXITEMS ? readstatus::toomanyitems : readstatus::read;
}

readstatus parsefilled(scene& sc, const readenv& env, size_t n,
                       const std::function<bool(char* into)>& fill) {
    if (n > (size_t)(INT_MAX - EXTRA) || !allocbuffer(sc, (long long)n))
        return failed(sc, readstatus::nomemory);
    if (n && !fill(sc.file.get())) return failed(sc, readstatus::damaged);
    sc.fileleng = (int)n;
    sc.file[n] = 0;
    return finish(
        sc, env,
        std::max<long long>(readbudget(env), (long long)n * (1 + PERLINE) + 128 * PERLINE));
}

readstatus parsetext(scene& sc, const readenv& env, const char* data, size_t n) {
    return parsefilled(sc, env, n, [&](char* into) {
        memcpy(into, data, n);
        return true;
    });
}

readstatus readposerfile(scene& sc, const readenv& env) {
    // Only a regular file is read: a FIFO or a device is refused without waiting on it.
    // Opened before the scene changes: a folder leaves it as it was (and only a failed
    // open asks whether it was one).
    FILE* f = fsys::openread(sc.filename);
    if (!f && is_dir(sc.filename)) return readstatus::folder;
    // Every read below is large or its bytes are wanted once: the stream's own buffer
    // would only cost a system call or two per file (a scan reads thousands).
    if (f) setvbuf(f, nullptr, _IONBF, 0);
    beginread(sc, env);
    const long long size = fsys::filesize(f);
    if (size < 0) {
        if (f) fclose(f);
        return failed(sc, readstatus::cannotopen);
    }
    const long long budget = readbudget(env);
    if (size > budget) {
        fclose(f);
        return failed(sc, readstatus::toolarge);
    }
    // A gzip-compressed file (.crz, .pzz, ..., or any name) is read inflated.
    if (fsys::isgzip(f)) {
        const inflated r = inflatefile(sc, env, f, size, budget);
        fclose(f);
        if (r == inflated::overbudget) return failed(sc, overbudget(sc, env));
        if (r == inflated::damaged) return failed(sc, readstatus::damaged);
        if (r == inflated::toolarge) return failed(sc, readstatus::toolarge);
        if (r == inflated::nomemory) return failed(sc, readstatus::nomemory);
        if (!opensasposer(sc.file.get(), sc.file.get() + sc.fileleng))
            return failed(sc, readstatus::notposer);
        return finish(sc, env, budget);
    }
    if (!charge(sc, env, size + EXTRA)) {
        fclose(f);
        return failed(sc, overbudget(sc, env));
    }
    if (!allocbuffer(sc, size)) {
        fclose(f);
        return failed(sc, readstatus::nomemory);
    }
    // One call for the whole file, and room for a file that grew since its size was taken.
    size_t got = fread(sc.file.get(), 1, (size_t)(size + GROWTH), f);
    // Still more: the file is not what its size says (a /proc file, one being written);
    // a read that would wait fails as well.
    const bool more = got == (size_t)(size + GROWTH) && fgetc(f) != EOF;
    const bool bad = ferror(f) != 0;
    fclose(f);
    if (more || bad) return failed(sc, readstatus::cannotopen);
    sc.fileleng = (int)got;
    sc.file[got] = 0;
    if (!opensasposer(sc.file.get(), sc.file.get() + got)) return failed(sc, readstatus::notposer);
    return finish(sc, env, budget);
}

readstatus readwithin(scene& sc, const readenv& env) {
    readstatus r = readposerfile(sc, env);
    // Each busy answer wants more than the last (the read stops at a later allocation),
    // and a want past the whole budget is too large: the loop ends.
    while (r == readstatus::busy && env.shared) {
        const long long want = sc.wanted;
        sc.releasetext();
        if (!env.shared->take(want, 0)) return readstatus::toolarge;
        sc.budget = env.shared;
        sc.held = sc.reserved = want;
        r = readposerfile(sc, env);
        sc.reserved = 0;
        if (!sc.file) sc.releasetext(); // failed otherwise: nothing is kept held
    }
    return r;
}
