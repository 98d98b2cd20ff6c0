#include "platform/fsys.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>
#include <fcntl.h>
#include <zlib.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#ifndef S_ISDIR // MSVC's <sys/stat.h> has only the masks
#define S_ISDIR(m) (((m) & S_IFMT) == S_IFDIR)
#define S_ISREG(m) (((m) & S_IFMT) == S_IFREG)
#endif
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace fsys {

const char* const CANTOPEN = "I can't open this file";
const char* const NOTREGULAR = "This is not an ordinary file: I won't write over it";

PathStyle nativestyle() {
#ifdef _WIN32
    return PathStyle::windows;
#else
    return PathStyle::posix;
#endif
}

char separator(PathStyle st) { return st == PathStyle::windows ? '\\' : '/'; }

bool isabsolute(PathStyle st, const char* path) {
    if (!path || !*path) return false;
    if (path[1] == ':') return true;
    if (st == PathStyle::windows) return path[0] == '\\' && path[1] == '\\';
    return path[0] == '/';
}

static bool issep(PathStyle st, char c) { return c == '/' || (st == PathStyle::windows && c == '\\'); }

static inline char lower8(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

bool inside(const char* path, const char* folder, PathStyle st) {
    if (!path || !folder) return false;
    size_t n = strlen(folder);
    while (n > 0 && issep(st, folder[n - 1])) --n;
    if (n == 0) return *folder ? issep(st, path[0]) : false; // "/": every absolute path
    for (size_t i = 0; i < n; ++i) {
        const char a = path[i], b = folder[i];
        if (!a) return false;
        if (st == PathStyle::windows ? (lower8(a) != lower8(b) && !(issep(st, a) && issep(st, b)))
                                     : a != b)
            return false;
    }
    return path[n] == 0 || issep(st, path[n]);
}

bool isdevicename(const char* path) {
    if (!path) return false;
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == ':') name = p + 1;
    size_t n = 0;
    while (name[n] && name[n] != '.') ++n;
    while (n > 0 && name[n - 1] == ' ') --n; // "NUL .txt" is the device too
    char low[5] = {};
    if (n < 3 || n > 4) return false;
    for (size_t i = 0; i < n; ++i) low[i] = lower8(name[i]);
    if (n == 3)
        return !strcmp(low, "con") || !strcmp(low, "prn") || !strcmp(low, "aux") || !strcmp(low, "nul");
    return (!strncmp(low, "com", 3) || !strncmp(low, "lpt", 3)) && low[3] >= '1' && low[3] <= '9';
}

bool isfolder(const char* path) {
    if (!path || !*path) return false;
    struct stat sb;
    return stat(path, &sb) == 0 && S_ISDIR(sb.st_mode);
}

bool islink(const char* path) {
    if (!path || !*path) return false;
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

bool foldercache::find(const std::string& folder, const std::string& comp, std::string& out) {
    std::unique_lock<std::mutex> lock(m);
    auto it = lists.find(folder);
    if (it == lists.end()) {
        lock.unlock(); // listing a big folder must not hold up the other workers
        auto l = std::make_unique<listing>();
        std::error_code ec;
        for (fs::directory_iterator d(folder.empty() ? "/" : folder, ec), end; !ec && d != end;
             d.increment(ec)) {
            std::string name = d->path().filename().string(), low = name;
            for (char& c : low) c = lower8(c);
            l->folded.emplace(std::move(low), name); // the first of several spellings wins
            l->exact.emplace(std::move(name), true);
        }
        lock.lock();
        it = lists.emplace(folder, std::move(l)).first; // another worker's list wins
    }
    const listing& l = *it->second; // never changed once listed
    lock.unlock();
    if (l.exact.count(comp)) {
        out = comp;
        return true;
    }
    std::string low = comp;
    for (char& c : low) c = lower8(c);
    auto f = l.folded.find(low);
    if (f == l.folded.end()) return false;
    out = f->second;
    return true;
}

int foldercache::listed() const {
    std::lock_guard<std::mutex> lock(m);
    return (int)lists.size();
}

bool findpath(const char* path, const char* root, std::string& out, foldercache* cache) {
    if (!path || !*path) return false;
    struct stat sb;
#ifdef _WIN32
    (void)root;
    (void)cache;
    if (stat(path, &sb) != 0) return false; // Windows finds names whatever their case
    out = path;
    return true;
#else
    const bool below = root && *root && inside(path, root, PathStyle::posix);
    if (!cache || !below) {
        if (stat(path, &sb) == 0) {
            out = path;
            return true;
        }
        if (!below) return false;
    }
    foldercache local;
    foldercache& c = cache ? *cache : local;
    size_t rl = strlen(root);
    while (rl > 0 && root[rl - 1] == '/') --rl;
    std::string at(root, rl);
    // One step per component: the exact entry when there is one, else the first that
    // matches without regard to case. Never a second try, so the work is linear.
    for (const char* p = path + rl;;) {
        while (*p == '/') ++p;
        if (!*p) break;
        const char* e = strchr(p, '/');
        if (!e) e = p + strlen(p);
        std::string real;
        const std::string comp(p, e - p);
        if (comp == "." || comp == "..") {
            real = comp; // not in a listing; the system resolves them
        } else if (!c.find(at, comp, real)) {
            return false;
        }
        at += "/" + real;
        p = e;
    }
    if (stat(at.c_str(), &sb) != 0) return false;
    out = at;
    return true;
#endif
}

std::string diskspelling(const std::string& path, const char* root, foldercache& cache) {
#ifdef _WIN32
    (void)root;
    (void)cache;
    return path; // Windows finds names whatever their case
#else
    if (!root || !*root || !inside(path.c_str(), root, PathStyle::posix)) return path;
    size_t rl = strlen(root);
    while (rl > 0 && root[rl - 1] == '/') --rl;
    std::string at(root, rl);
    bool there = true; // the folder `at` exists, so its entries can be looked up
    for (size_t p = rl;;) {
        while (p < path.size() && path[p] == '/') ++p;
        if (p >= path.size()) break;
        size_t e = path.find('/', p);
        if (e == std::string::npos) e = path.size();
        const std::string comp = path.substr(p, e - p);
        std::string real;
        there = there && comp != "." && comp != ".." && cache.find(at, comp, real);
        at += "/" + (there ? real : comp);
        p = e;
    }
    return at;
#endif
}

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

FILE* openlog(const char* path) {
    if (!path || !*path) return nullptr;
#ifdef _WIN32
    if (isdevicename(path)) return nullptr;
    struct _stat64 sb;
    if (_stat64(path, &sb) == 0 && !S_ISREG(sb.st_mode)) return nullptr;
    return fopen(path, "w");
#else
    return regularstream(::open(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666), "w", true);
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

bool eachchunk(FILE* f, const std::function<void(const char*, size_t)>& each, long long limit) {
    if (!f) return false;
    long long total = 0;
    // Counts what is handed over; false once past the limit.
    auto give = [&](const unsigned char* p, size_t n) {
        total += (long long)n;
        if (limit >= 0 && total > limit) return false;
        each((const char*)p, n);
        return true;
    };
    // Small buffers on the stack: a geometry is read per check, and fresh memory for each
    // costs page faults that hold up the other workers.
    unsigned char in[1 << 15], out[1 << 15];
    if (!isgzip(f)) {
        size_t got;
        while ((got = fread(in, 1, sizeof in, f)) > 0)
            if (!give(in, got)) return false;
        return !ferror(f);
    }
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) return false;
    int rc = Z_OK;
    bool ended = false; // the last member came to its end
    bool over = false;
    for (;;) {
        if (z.avail_in == 0) {
            z.avail_in = (uInt)fread(in, 1, sizeof in, f);
            z.next_in = in;
            if (z.avail_in == 0) break;
        }
        if (ended) { // more after a member: the next member, as gzip reads it
            if (z.next_in[0] != 0x1f) break; // trailing bytes that are no member
            inflateReset(&z);
            ended = false;
        }
        z.next_out = out;
        z.avail_out = (uInt)sizeof out;
        rc = inflate(&z, Z_NO_FLUSH);
        if (sizeof out - z.avail_out && !give(out, sizeof out - z.avail_out)) {
            over = true;
            break;
        }
        if (rc == Z_STREAM_END) ended = true;
        else if (rc != Z_OK) break;
    }
    inflateEnd(&z);
    return !over && ended && !ferror(f);
}

std::string fileid(const char* path) {
    if (!path || !*path) return "";
#ifdef _WIN32
    struct _stat64 sb;
    if (_stat64(path, &sb) != 0) return "";
    std::string id = path;
    for (char& c : id) c = lower8(c == '/' ? '\\' : c);
    return id;
#else
    struct stat sb;
    if (stat(path, &sb) != 0) return "";
    return std::to_string((unsigned long long)sb.st_dev) + ":" + std::to_string((unsigned long long)sb.st_ino);
#endif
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

bool samefile(const char* a, const char* b) {
    if (!a || !b || !*a || !*b) return false;
    std::error_code ec;
    const bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}

bool writeinside(const char* path, const char* root) {
    if (!path || !root || !*path || !*root) return false;
    std::error_code ec;
    const fs::path realroot = fs::canonical(root, ec);
    if (ec) return false;
    // The deepest part of path that exists (links followed), then what is still to be made.
    fs::path p = fs::path(path).lexically_normal(), tail;
    for (const fs::path& c : fs::path(path))
        if (c == "..") return false;
    for (int guard = 0; !fs::exists(fs::status(p, ec)); ++guard) {
        if (!p.has_relative_path() || p.filename().empty() || guard > 4096) return false;
        tail = tail.empty() ? p.filename() : p.filename() / tail;
        p = p.parent_path();
    }
    fs::path real = fs::canonical(p, ec);
    if (ec) return false;
    if (!tail.empty()) real /= tail;
    return inside(real.string().c_str(), realroot.string().c_str(), nativestyle());
}

bool makefolder(const char* path) {
    if (!path || !*path) return false;
    if (isfolder(path)) return true;
#ifdef _WIN32
    _mkdir(path);
#else
    mkdir(path, 0777);
#endif
    return isfolder(path);
}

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
    return fs::is_regular_file(fs::symlink_status(to, ec)) ? copyresult::exists : copyresult::failed;
}

bool currentfolder(char* buf, size_t n) {
    if (!buf || n == 0) return false;
#ifdef _WIN32
    return _getcwd(buf, (int)n) != nullptr;
#else
    return getcwd(buf, n) != nullptr;
#endif
}

// The list of paths an interrupt removes. Slots are claimed with an atomic exchange, so
// the handler only reads paths that are completely written.
namespace {
constexpr int SLOTS = 32;
constexpr size_t SLOTLEN = 4096;
char listedpath[SLOTS][SLOTLEN];
std::atomic<int> slotstate[SLOTS]; // 0 free, 1 being written, 2 listed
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
    // Files first, then the folders they were in; only calls that are safe in a handler.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < SLOTS; ++i) {
            if (slotstate[i].load() != 2) continue;
#ifdef _WIN32
            if (pass == 0) _unlink(listedpath[i]);
            else _rmdir(listedpath[i]);
#else
            if (pass == 0) unlink(listedpath[i]);
            else rmdir(listedpath[i]);
#endif
        }
    signal(sig, SIG_DFL);
    raise(sig);
}

void removeoninterrupt() {
    signal(SIGINT, fsys_oninterrupt);
    signal(SIGTERM, fsys_oninterrupt);
#ifndef _WIN32
    // A closed terminal, a quit key, and a reader that went away (| head) end the program
    // as well: they clean up the same way.
    signal(SIGHUP, fsys_oninterrupt);
    signal(SIGQUIT, fsys_oninterrupt);
    signal(SIGPIPE, fsys_oninterrupt);
#endif
#ifdef SIGXFSZ
    // Past a file-size limit a write fails and is reported, instead of ending the program.
    signal(SIGXFSZ, SIG_IGN);
#endif
}

safewriter::~safewriter() { discard(); }

void safewriter::zend::operator()(z_stream_s* s) const {
    deflateEnd(s);
    delete s;
}

void safewriter::discard() {
    z.reset();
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
    reason = CANTOPEN;
    if (!path || !*path || f) return false;
    if (gzip) text = false; // the compressed bytes are written as they are
    (void)text;             // POSIX writes the same bytes either way
    target = path;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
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
    if (exists && S_ISREG(sb.st_mode) && (!(sb.st_mode & _S_IWRITE) || _access(target.c_str(), 2) != 0))
        return false;
#else
    struct stat sb;
    const bool exists = stat(target.c_str(), &sb) == 0;
    if (!exists && errno != ENOENT) return false;
    if (exists && S_ISREG(sb.st_mode) && (!(sb.st_mode & 0222) || access(target.c_str(), W_OK) != 0))
        return false; // read-only: refused as a plain open would be, even for root
#endif
    if (exists && S_ISDIR(sb.st_mode)) return false;
    if (exists && !S_ISREG(sb.st_mode)) {
        reason = NOTREGULAR;
        return false;
    }
    int fd = -1;
    for (int i = 0; i < 100 && fd < 0; ++i) {
        temp = target + uniquesuffix();
#ifdef _WIN32
        fd = _open(temp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | (text ? _O_TEXT : _O_BINARY),
                   _S_IREAD | _S_IWRITE);
#else
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
#endif
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        temp.clear();
        return false;
    }
#ifndef _WIN32
    if (exists) {
        // The new file takes the place of the old one with its permissions and, where
        // allowed, its owner.
        if (fchown(fd, sb.st_uid, sb.st_gid) != 0) { /* only root may give files away */ }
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
        remove(temp.c_str());
        temp.clear();
        return false;
    }
    if (gzip) {
        z.reset(new z_stream{});
        if (deflateInit2(z.get(), Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            z.reset(); // (ending a stream never set up does nothing)
            fclose(f);
            f = nullptr;
            remove(temp.c_str());
            temp.clear();
            return false;
        }
    }
    slot = listforinterrupt(temp.c_str());
    ok = true;
    used = 0;
    reason = "";
    return true;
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
        for (size_t at = 0; at < n; at += CAP) put(p + at, std::min(CAP, n - at), false);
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
        while ((got = copy_file_range(fileno(in), nullptr, fileno(f), nullptr, size_t(1) << 30, 0)) > 0)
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
