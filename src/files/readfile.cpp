// Reading regular files only, never waiting on anything else; inflating gzip.
#include "files/readfile.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <fcntl.h>
#include <algorithm>
#include <zlib.h>
#ifdef TALLYMAN_LIBDEFLATE
#include <libdeflate.h>
#include <memory>
#endif
#ifdef TALLYMAN_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include "files/system.h"

namespace fsys {

#ifndef _WIN32
// A stream on fd (opened without blocking) when it is a regular file, emptied first when
// asked; anything else is closed untouched. Null for a negative fd.
static FILE* regularstream(int fd, const char* mode, bool empty) {
    if (fd < 0) return nullptr;
    struct stat sb;
    if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode) || (empty && ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return nullptr;
    }
    // The descriptor stays non-blocking: a regular file whose reads would wait (a /proc
    // file) fails the read instead of hanging it; other regular files never wait.
    FILE* f = fdopen(fd, mode);
    if (!f) ::close(fd);
    return f;
}
#endif

// Opens path for reading when it is a regular file; a FIFO or device is opened without
// blocking, looked at and closed unread.
static FILE* openregular(const char* path) {
#ifdef _WIN32
    if (isdevicename(path)) return nullptr;
    FILE* f = fopen(path, "rb");
    if (!f) return nullptr;
    struct _stat64 sb;
    if (_fstat64(_fileno(f), &sb) != 0 || !S_ISREG(sb.st_mode)) {
        fclose(f);
        return nullptr;
    }
    return f;
#else
    return regularstream(::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC), "rb", false);
#endif
}

FILE* openread(const char* path, const char* root, foldercache* cache) {
    if (!path || !*path) return nullptr;
    if (FILE* f = openregular(path)) return f;
    std::string real;
    if (root && *root && findpath(path, root, real, cache) && real != path)
        return openregular(real.c_str());
    return nullptr;
}

FILE* openreadhere(const char* path) {
    if (!path || !*path) return nullptr;
#ifdef _WIN32
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(path, ec))) return nullptr;
    return openregular(path);
#else
    return regularstream(::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC),
                         "rb", false);
#endif
}

bool readgzipheader(FILE* f, gzipmeta& m) {
    m = gzipmeta{};
    unsigned char h[10];
    bool ok = f && fread(h, 1, 10, f) == 10 && h[0] == 0x1f && h[1] == 0x8b && h[2] == 8;
    // A field ends at its NUL; a header that never ends is no header.
    auto field = [&](std::string& out) {
        for (int c; (c = fgetc(f)) != EOF;) {
            if (c == 0) return true;
            if (out.size() >= 65535) return false;
            out += char(c);
        }
        return false;
    };
    if (ok) {
        m.mtime = h[4] | h[5] << 8 | h[6] << 16 | (unsigned long)h[7] << 24;
        m.os = h[9];
        if (h[3] & 4) {
            unsigned char x[2];
            ok = fread(x, 1, 2, f) == 2;
            const size_t n = x[0] | x[1] << 8;
            m.extrabytes.resize(ok ? n : 0);
            ok = ok && (n == 0 || fread(m.extrabytes.data(), 1, n, f) == n);
            m.extra = ok;
        }
        if (ok && (h[3] & 8)) ok = m.name = field(m.namebytes);
        if (ok && (h[3] & 16)) ok = m.comment = field(m.commentbytes);
    }
    if (f) rewind(f);
    return ok;
}

FILE* openlog(const char* path) {
    if (!path || !*path) return nullptr;
#ifdef _WIN32
    if (isdevicename(path)) return nullptr;
    struct _stat64 sb;
    if (_stat64(path, &sb) == 0 && !S_ISREG(sb.st_mode)) return nullptr;
    return fopen(path, "w");
#else
    // Made new beside it, exclusively (never through a link someone put there), then put
    // in its place: a link at path is replaced, its target never written.
    struct stat sb;
    if (lstat(path, &sb) == 0 && !S_ISREG(sb.st_mode) && !S_ISLNK(sb.st_mode)) return nullptr;
    const std::string temp = std::string(path) + ".new";
    for (int i = 0; i < 2; ++i) {
        const int fd =
            ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno != EEXIST || i > 0) return nullptr;
            // A leftover of an earlier run (or a planted link): the name, not its target.
            if (lstat(temp.c_str(), &sb) != 0 || S_ISDIR(sb.st_mode) || unlink(temp.c_str()) != 0)
                return nullptr;
            continue;
        }
        if (rename(temp.c_str(), path) != 0) {
            ::close(fd);
            unlink(temp.c_str());
            return nullptr;
        }
        return regularstream(fd, "w", false);
    }
    return nullptr;
#endif
}

bool isreadable(const char* path, const char* root, foldercache* cache) {
    FILE* f = openread(path, root, cache);
    if (f) fclose(f);
    return f != nullptr;
}

bool isgzip(FILE* f) {
    if (!f) return false;
    unsigned char m[2];
    const size_t got = fread(m, 1, 2, f);
    rewind(f);
    return got == 2 && m[0] == 0x1f && m[1] == 0x8b;
}

#ifdef TALLYMAN_ISAL
gunzipper::gunzipper(FILE* file) : f(file), isal(new (std::nothrow) inflate_state) {
    ok = f && isal;
    if (!ok) return;
    isal_inflate_init(isal);
    nextmember();
}

gunzipper::~gunzipper() {
    delete isal;
}

// A member's header, deflate data and trailer (its CRC and size checked).
void gunzipper::nextmember() {
    isal_inflate_reset(isal);
    isal->crc_flag = ISAL_GZIP;
}

gunzipper::stepped gunzipper::step(unsigned char* out, size_t give, size_t& made) {
    isal->next_in = next;
    isal->avail_in = (uint32_t)avail;
    isal->next_out = out;
    isal->avail_out = (uint32_t)give;
    const int rc = isal_inflate(isal);
    made = give - isal->avail_out;
    const bool moved = isal->avail_in != avail || made != 0;
    next = isal->next_in;
    avail = isal->avail_in;
    if (rc != ISAL_DECOMP_OK) return stepped::broken; // a broken stream, a wrong CRC or size
    if (isal->block_state == ISAL_BLOCK_FINISH) return stepped::memberend;
    return moved ? stepped::more : stepped::broken; // no progress with input and room
}
#else
gunzipper::gunzipper(FILE* file) : f(file), z(new z_stream{}) {
    ok = f && inflateInit2(z, 15 + 16) == Z_OK;
}

gunzipper::~gunzipper() {
    if (ok) inflateEnd(z);
    delete z;
}

void gunzipper::nextmember() {
    inflateReset(z);
}

gunzipper::stepped gunzipper::step(unsigned char* out, size_t give, size_t& made) {
    z->next_in = next;
    z->avail_in = (uInt)avail;
    z->next_out = out;
    z->avail_out = (uInt)give;
    const int rc = inflate(z, Z_NO_FLUSH);
    made = give - z->avail_out;
    next = z->next_in;
    avail = z->avail_in;
    if (rc == Z_STREAM_END) return stepped::memberend;
    if (rc != Z_OK && rc != Z_BUF_ERROR) return stepped::broken;
    if (rc == Z_BUF_ERROR && avail != 0 && made != give)
        return stepped::broken; // no progress with input and room: a broken stream
    return stepped::more;
}
#endif

gunzipper::result gunzipper::fill(unsigned char* out, size_t room, size_t& got) {
    got = 0;
    if (!ok) return damaged;
    for (;;) {
        if (avail == 0) {
            avail = fread(in, 1, sizeof in, f);
            next = in;
            if (avail == 0) return ended && !ferror(f) ? done : damaged;
        }
        if (ended) {               // more after a member: the next member, as gzip reads it
            if (next[0] != 0x1f) { // trailing bytes that are no member
                after = (long long)ftell(f) - (long long)avail;
                return done;
            }
            nextmember();
            ended = false;
        }
        if (got == room) return full;
        size_t made = 0;
        const stepped s = step(out + got, std::min<size_t>(room - got, size_t(1) << 30), made);
        got += made;
        if (s == stepped::broken) return damaged;
        ended = s == stepped::memberend;
    }
}

#if defined(TALLYMAN_LIBDEFLATE) && !defined(TALLYMAN_ISAL)
const bool inflateswhole = true;
#else
const bool inflateswhole = false;
#endif

bool inflatewhole(FILE* f, long long compressed, unsigned char* out, size_t cap, size_t& got) {
    got = 0;
#if defined(TALLYMAN_LIBDEFLATE) && !defined(TALLYMAN_ISAL)
    if (!f || compressed <= 0) return false;
    std::unique_ptr<unsigned char[]> in(new (std::nothrow) unsigned char[size_t(compressed)]);
    if (!in || fread(in.get(), 1, size_t(compressed), f) != size_t(compressed)) return false;
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    if (!d) return false;
    size_t used = 0;
    const libdeflate_result r =
        libdeflate_gzip_decompress_ex(d, in.get(), size_t(compressed), out, cap, &used, &got);
    libdeflate_free_decompressor(d);
    return r == LIBDEFLATE_SUCCESS && used == size_t(compressed);
#else
    (void)f;
    (void)compressed;
    (void)out;
    (void)cap;
    return false;
#endif
}

bool eachchunk(FILE* f, const std::function<void(const char*, size_t)>& each, long long limit,
               long long* trailing) {
    if (trailing) *trailing = -1;
    if (!f) return false;
    long long total = 0;
    // Counts what is handed over; false once past the limit.
    auto give = [&](const unsigned char* p, size_t n) {
        total += (long long)n;
        if (limit >= 0 && total > limit) return false;
        if (n) each((const char*)p, n);
        return true;
    };
    // Small buffers on the stack: a geometry is read per check, and fresh memory for each
    // costs page faults that hold up the other workers.
    unsigned char out[1 << 15];
    if (!isgzip(f)) {
        size_t got;
        while ((got = fread(out, 1, sizeof out, f)) > 0)
            if (!give(out, got)) return false;
        return !ferror(f);
    }
    gunzipper g(f);
    for (;;) {
        size_t got;
        const gunzipper::result r = g.fill(out, sizeof out, got);
        if (!give(out, got)) return false;
        if (r == gunzipper::done && trailing) *trailing = g.trailing();
        if (r != gunzipper::full) return r == gunzipper::done;
    }
}

long long filesize(FILE* f) {
    if (!f) return -1;
#ifdef _WIN32
    struct _stat64 sb;
    if (_fstat64(_fileno(f), &sb) != 0) return -1;
#else
    struct stat sb;
    if (fstat(fileno(f), &sb) != 0) return -1;
#endif
    return (long long)sb.st_size;
}

void* bigalloc(size_t n) {
    if (n == 0) n = 1;
#ifdef __linux__
    constexpr size_t huge = size_t(2) << 20;
    if (n >= huge) {
        const size_t rounded = (n + huge - 1) / huge * huge;
        void* p = aligned_alloc(huge, rounded);
        if (p) madvise(p, rounded, MADV_HUGEPAGE); // a hint; failure costs only speed
        return p;
    }
#endif
    return std::malloc(n);
}

} // namespace fsys
