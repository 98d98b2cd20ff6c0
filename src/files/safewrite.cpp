// Writing whole or not at all: the safe writer, the copy, the interrupt clean-up.
#include "files/safewrite.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>
#include <string>
#include <fcntl.h>
#include <zlib.h>

#include "files/system.h"

namespace fsys {

const char* const CANTOPEN = "I can't open this file";
const char* const NOTREGULAR = "This is not an ordinary file: I won't write over it";
const char* const LINK = "This is a link: I won't write through it";

struct safewriter::kept {
    gzipmeta meta;
    gz_header header{};
};

copyresult copyunlessexists(const char* from, const char* to, const char* root) {
    if (!from || !to || !*from || !*to) return copyresult::failed;
    std::error_code ec;
    const fs::file_status there = fs::symlink_status(to, ec);
    if (fs::exists(there)) {
        // A regular file is left as it is; a dangling link or a folder in the way is a
        // copy that could not be made.
        return fs::is_regular_file(fs::status(to, ec)) ? copyresult::exists : copyresult::failed;
    }
    FILE* in = openread(from, root);
    if (!in) return copyresult::failed;
    safewriter w;
    bool done = w.open(to, false);
    if (done) done = w.copyfrom(in);
    fclose(in);
    if (done && w.commit(false)) return copyresult::copied;
    // Another copy made it meanwhile (two copies into one tree): it is there, whole, as
    // every copy appears whole or not at all.
    return fs::is_regular_file(fs::symlink_status(to, ec)) ? copyresult::exists
                                                           : copyresult::failed;
}

// The list of paths an interrupt removes. Slots are claimed with an atomic exchange, so
// the handler only reads paths that are completely written.
namespace {
constexpr int SLOTS = 320; // every worker's file (256 at most) and the program's own
constexpr size_t SLOTLEN = 4096;
char listedpath[SLOTS][SLOTLEN];
std::atomic<int> slotstate[SLOTS]; // 0 free, 1 being written, 2 listed
// Set by the handler: no temporary file is made from then on. Each thread counts itself
// in `making` while it lists and creates one, so the handler waits for those under way
// (never for its own thread's) before it removes the files.
std::atomic<bool> ending{false};
std::atomic<int> making{0};
thread_local bool makinghere = false;

// The handler's short wait for a thread creating a file (only calls safe in a handler).
void pause() {
#ifdef _WIN32
    for (int i = 0; i < 1000; ++i)
        std::atomic_signal_fence(std::memory_order_seq_cst); // a spin the compiler keeps
#else
    const timespec t{0, 20000};
    nanosleep(&t, nullptr);
#endif
}
} // namespace

int listforinterrupt(const char* path) {
    if (!path || strlen(path) >= SLOTLEN) return -1;
    for (int i = 0; i < SLOTS; ++i) {
        int free = 0;
        if (!slotstate[i].compare_exchange_strong(free, 1)) continue;
        memcpy(listedpath[i], path, strlen(path) + 1);
        slotstate[i].store(2);
        return i;
    }
    return -1;
}

void unlistforinterrupt(int slot) {
    if (slot >= 0 && slot < SLOTS) slotstate[slot].store(0);
}

extern "C" void fsys_oninterrupt(int sig) {
    // The handler returns (the signal raised again ends the program once it does): the
    // interrupted code's errno is given back as it was.
    const int saved = errno;
    ending.store(true);
    // Other workers may be creating a temporary file just now: that file is listed before
    // it is made, and removed below once they are done (a second at most).
    for (int i = 0; i < 50000 && making.load() > (makinghere ? 1 : 0); ++i)
        pause();
    // Files first, then the folders they were in; only calls that are safe in a handler.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < SLOTS; ++i) {
            if (slotstate[i].load() != 2) continue;
#ifdef _WIN32
            if (pass == 0)
                _unlink(listedpath[i]);
            else
                _rmdir(listedpath[i]);
#else
            if (pass == 0)
                unlink(listedpath[i]);
            else
                rmdir(listedpath[i]);
#endif
        }
    signal(sig, SIG_DFL);
    raise(sig);
    errno = saved;
}

void removeoninterrupt() {
    signal(SIGINT, fsys_oninterrupt);
    signal(SIGTERM, fsys_oninterrupt);
#ifndef _WIN32
    // A closed terminal, a quit key, and a reader that went away (| head) end the program
    // as well: they clean up the same way.
    // Every other signal whose default is to end the program does the same.
    for (int sig :
         {SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGIO, SIGXCPU
#ifdef SIGPWR
          ,
          SIGPWR
#endif
         })
        signal(sig, fsys_oninterrupt);
#endif
#ifdef SIGXFSZ
    // Past a file-size limit a write fails and is reported, instead of ending the program.
    signal(SIGXFSZ, SIG_IGN);
#endif
}

safewriter::safewriter() = default;

safewriter::~safewriter() {
    discard();
}

void safewriter::zend::operator()(z_stream_s* s) const {
    deflateEnd(s);
    delete s;
}

void safewriter::discard() {
    z.reset();
    keep.reset();
    if (f) {
        fclose(f);
        f = nullptr;
    }
    if (!temp.empty()) remove(temp.c_str());
    temp.clear();
    unlistforinterrupt(slot);
    slot = -1;
}

// A name for the temporary file that nobody can guess ahead.
static std::string uniquesuffix() {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937_64 rng{std::random_device{}()};
    char s[32];
    snprintf(s, sizeof s, ".tallyman-%08x%04x", (unsigned)rng(), counter++ & 0xffff);
    return s;
}

bool safewriter::open(const char* path, bool text, bool gzip) {
    return begin(path, text, gzip, true, nullptr);
}

bool safewriter::openhere(const char* path, const gzipmeta* meta) {
    return begin(path, false, meta != nullptr, false, meta);
}

bool safewriter::begin(const char* path, bool text, bool gzip, bool follow, const gzipmeta* meta) {
    reason = CANTOPEN;
    if (!path || !*path || f) return false;
    if (gzip) text = false; // the compressed bytes are written as they are
    (void)text;             // POSIX writes the same bytes either way
    target = path;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        if (!follow) {
            reason = LINK;
            return false;
        }
        // The file the link points to is written; the link stays.
        const fs::path real = fs::canonical(target, ec);
        if (ec) return false;
        target = real.string();
    }
#ifdef _WIN32
    if (isdevicename(target.c_str())) {
        reason = NOTREGULAR;
        return false;
    }
    struct _stat64 sb;
    const bool exists = _stat64(target.c_str(), &sb) == 0;
    if (exists && S_ISREG(sb.st_mode) &&
        (!(sb.st_mode & _S_IWRITE) || _access(target.c_str(), 2) != 0))
        return false;
#else
    struct stat sb;
    const bool exists = (follow ? stat(target.c_str(), &sb) : lstat(target.c_str(), &sb)) == 0;
    if (!exists && errno != ENOENT) return false;
    if (exists && S_ISLNK(sb.st_mode)) { // became a link since the look above
        reason = LINK;
        return false;
    }
    if (exists && S_ISREG(sb.st_mode) &&
        (!(sb.st_mode & 0222) || access(target.c_str(), W_OK) != 0))
        return false; // read-only: refused as a plain open would be, even for root
#endif
    if (exists && S_ISDIR(sb.st_mode)) return false;
    if (exists && !S_ISREG(sb.st_mode)) {
        reason = NOTREGULAR;
        return false;
    }
    int fd = -1;
    // Counted while a temporary file is listed and made, so an interrupt waits for it.
    making.fetch_add(1);
    makinghere = true;
    struct counted {
        ~counted() {
            makinghere = false;
            making.fetch_sub(1);
        }
    } during;
    for (int i = 0; i < 100 && fd < 0 && !ending.load(); ++i) {
        temp = target + uniquesuffix();
        // Listed before it exists, so no moment passes where an interrupt would leave it.
        if ((slot = listforinterrupt(temp.c_str())) < 0) break;
#ifdef _WIN32
        fd = _open(temp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | (text ? _O_TEXT : _O_BINARY),
                   _S_IREAD | _S_IWRITE);
#else
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
#endif
        if (fd >= 0) break;
        const int e = errno;
        unlistforinterrupt(slot);
        slot = -1;
        if (e != EEXIST) break;
    }
    if (fd < 0) {
        temp.clear();
        return false;
    }
#ifndef _WIN32
    if (exists) {
        // The new file takes the place of the old one with its permissions and, where
        // allowed, its owner.
        if (fchown(fd, sb.st_uid, sb.st_gid) != 0) { /* only root may give files away */
        }
        fchmod(fd, sb.st_mode & 07777);
    }
    f = fdopen(fd, "wb");
#else
    f = _fdopen(fd, text ? "w" : "wb");
#endif
    if (!f) {
#ifdef _WIN32
        _close(fd);
#else
        ::close(fd);
#endif
        discard();
        return false;
    }
    if (gzip) {
        z.reset(new z_stream{});
        if (deflateInit2(z.get(), Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8,
                         Z_DEFAULT_STRATEGY) != Z_OK) {
            z.reset(); // (ending a stream never set up does nothing)
            discard();
            return false;
        }
        if (meta) {
            keep.reset(new kept{*meta, {}});
            gz_header& h = keep->header;
            const gzipmeta& m = keep->meta;
            h.time = m.mtime;
            h.os = m.os;
            if (m.extra) {
                h.extra = reinterpret_cast<Bytef*>(const_cast<char*>(m.extrabytes.data()));
                h.extra_len = (uInt)m.extrabytes.size();
            }
            if (m.name) h.name = reinterpret_cast<Bytef*>(const_cast<char*>(m.namebytes.c_str()));
            if (m.comment)
                h.comment = reinterpret_cast<Bytef*>(const_cast<char*>(m.commentbytes.c_str()));
            deflateSetHeader(z.get(), &h);
        }
    }
    ok = true;
    used = 0;
    reason = "";
    return true;
}

void safewriter::keepafter(const char* p, size_t n) {
    if (keep) keep->meta.after.append(p, n);
}

// Puts n bytes into the file, compressed when the writer makes a gzip file.
void safewriter::put(const char* p, size_t n, bool finish) {
    if (!z) {
        if (n && fwrite(p, 1, n, f) != n) ok = false;
        return;
    }
    z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p));
    z->avail_in = (uInt)n; // n <= CAP, far below 4 GiB
    unsigned char out[1 << 16];
    int rc;
    do {
        z->next_out = out;
        z->avail_out = sizeof out;
        rc = deflate(z.get(), finish ? Z_FINISH : Z_NO_FLUSH);
        const size_t have = sizeof out - z->avail_out;
        if (rc == Z_STREAM_ERROR || (have && fwrite(out, 1, have, f) != have)) {
            ok = false;
            return;
        }
    } while (z->avail_out == 0 || (finish && rc != Z_STREAM_END));
}

void safewriter::flush() {
    if (f && used) put(buf.get(), used, false);
    used = 0;
}

void safewriter::write(const char* p, size_t n) {
    if (!f) return;
    if (used + n > CAP) flush();
    if (n > CAP) {
        for (size_t at = 0; at < n; at += CAP)
            put(p + at, std::min(CAP, n - at), false);
        return;
    }
    memcpy(buf.get() + used, p, n);
    used += n;
}

void safewriter::writeline(const char* p, size_t n) {
    if (!f) return;
    if (used + n + 1 > CAP) {
        flush();
        if (n + 1 > CAP) {
            write(p, n);
            write("\n", 1);
            return;
        }
    }
    memcpy(buf.get() + used, p, n);
    buf[used + n] = '\n';
    used += n + 1;
}

char* safewriter::space(size_t& avail) {
    if (CAP - used < 4096) flush();
    avail = CAP - used;
    return buf.get() + used;
}

bool safewriter::copyfrom(FILE* in) {
    if (!f || !in) return false;
    flush();
#ifdef __linux__
    // In the kernel where the file systems allow; else by read and write below.
    if (!z && fflush(f) == 0 && ftell(in) == 0) {
        ssize_t got;
        bool any = false;
        while ((got = copy_file_range(fileno(in), nullptr, fileno(f), nullptr, size_t(1) << 30,
                                      0)) > 0)
            any = true;
        if (got == 0) return ok;
        if (any) return ok = false; // failed half-way (a full disk)
    }
#endif
    for (;;) {
        const size_t got = fread(buf.get(), 1, CAP, in);
        put(buf.get(), got, false);
        if (got < CAP) break;
    }
    if (ferror(in)) ok = false;
    return ok;
}

bool safewriter::commit(bool replace) {
    if (!f) return false;
    flush();
    if (z) {
        put(nullptr, 0, true);
        z.reset();
        if (keep && !keep->meta.after.empty() &&
            fwrite(keep->meta.after.data(), 1, keep->meta.after.size(), f) !=
                keep->meta.after.size())
            ok = false;
    }
    if (fflush(f) != 0 || ferror(f)) ok = false;
    if (fclose(f) != 0) ok = false;
    f = nullptr;
    if (ok) {
        if (replace) {
#ifdef _WIN32
            std::error_code ec;
            fs::rename(temp, target, ec); // replaces, as POSIX rename does
            ok = !ec;
#else
            ok = rename(temp.c_str(), target.c_str()) == 0;
#endif
        } else {
#ifdef _WIN32
            ok = rename(temp.c_str(), target.c_str()) == 0; // never replaces on Windows
            if (ok) temp.clear();
#else
            // A hard link never replaces; a file system without them gets the rename
            // after one more look.
            if (link(temp.c_str(), target.c_str()) != 0) {
                struct stat sb;
                ok = errno != EEXIST && lstat(target.c_str(), &sb) != 0 &&
                     rename(temp.c_str(), target.c_str()) == 0;
                if (ok) temp.clear();
            }
#endif
        }
    }
    if (ok && replace) temp.clear(); // renamed: nothing left to remove
    discard();
    return ok;
}

bool writewhole(const char* path, const char* data, size_t n) {
    safewriter w;
    if (!w.open(path, false)) return false;
    w.write(data, n);
    return w.commit();
}

} // namespace fsys
