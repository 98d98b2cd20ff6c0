#include "platform/fsys.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <sys/stat.h>

#ifdef _WIN32
#include <direct.h>
#ifndef S_ISDIR // MSVC's <sys/stat.h> has only the mask
#define S_ISDIR(m) (((m) & S_IFMT) == S_IFDIR)
#endif
#else
#include <dirent.h>
#include <sys/mman.h>
#include <strings.h>
#include <unistd.h>
#endif

namespace fsys {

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
    return st == PathStyle::posix && path[0] == '/';
}

bool isfolder(const char* path) {
    if (!path || !*path) return false;
    struct stat sb;
    return stat(path, &sb) == 0 && S_ISDIR(sb.st_mode);
}

#ifndef _WIN32
// Finds a file for the components [p, ...) below folder `at`, each component matched
// exactly or else without regard to case, trying every candidate (a tree may hold both
// "Runtime" and "runtime"). On success `out` is the real path.
static bool matchfrom(const std::string& at, const char* p, std::string& out, int depth) {
    while (*p == '/') ++p;
    if (!*p) {
        out = at;
        return !isfolder(at.c_str());
    }
    if (depth > 64) return false;
    const char* e = strchr(p, '/');
    if (!e) e = p + strlen(p);
    const std::string comp(p, e - p);
    const std::string exact = at + "/" + comp;
    struct stat sb;
    if (stat(exact.c_str(), &sb) == 0 && matchfrom(exact, e, out, depth + 1)) return true;
    DIR* d = opendir(at.empty() ? "/" : at.c_str());
    if (!d) return false;
    std::vector<std::string> names;
    while (dirent* de = readdir(d))
        if (strcasecmp(de->d_name, comp.c_str()) == 0 && comp != de->d_name) names.push_back(de->d_name);
    closedir(d);
    for (const std::string& n : names)
        if (matchfrom(at + "/" + n, e, out, depth + 1)) return true;
    return false;
}

// The real path of `path` below `root`, components matched without regard to case.
static bool matchcase(const char* path, const char* root, std::string& out) {
    size_t rl = strlen(root);
    while (rl > 1 && root[rl - 1] == '/') --rl;
    if (strncmp(path, root, rl) != 0 || (path[rl] != '/' && path[rl] != 0)) return false;
    return matchfrom(std::string(root, rl), path + rl, out, 0);
}
#endif

FILE* openread(const char* path, const char* root) {
    if (!path || !*path) return nullptr;
    if (isfolder(path)) return nullptr;
    FILE* f = fopen(path, "rb");
#ifndef _WIN32
    if (!f && root && *root) {
        std::string real;
        if (matchcase(path, root, real)) f = fopen(real.c_str(), "rb");
    }
#else
    (void)root;
#endif
    return f;
}

long long filesize(FILE* f) {
    if (!f) return -1;
    struct stat sb;
#ifdef _WIN32
    if (fstat(_fileno(f), &sb) != 0) return -1;
#else
    if (fstat(fileno(f), &sb) != 0) return -1;
#endif
    return (long long)sb.st_size;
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

bool copyunlessexists(const char* from, const char* to, const char* root) {
    if (!from || !to || !*from || !*to) return false;
    struct stat sb;
    if (stat(to, &sb) == 0) return false;
    std::string real = from;
#ifndef _WIN32
    if (stat(from, &sb) != 0 && !(root && *root && matchcase(from, root, real))) return false;
#else
    (void)root; // Windows finds names whatever their case
#endif
    if (isfolder(real.c_str())) return false;
    // Never replaces a destination (also one that appeared meanwhile); the copy is done
    // by the system where it can.
    std::error_code ec;
    std::filesystem::copy_file(real, to, std::filesystem::copy_options::none, ec);
    if (!ec) return true;
    if (ec != std::errc::file_exists) remove(to);
    return false;
}

bool currentfolder(char* buf, size_t n) {
    if (!buf || n == 0) return false;
#ifdef _WIN32
    return _getcwd(buf, (int)n) != nullptr;
#else
    return getcwd(buf, n) != nullptr;
#endif
}

safewriter::~safewriter() {
    if (f) {
        fclose(f);
        remove(temp.c_str());
    }
}

bool safewriter::open(const char* path, bool text) {
    if (!path || !*path || f) return false;
    target = path;
    temp = target + ".tallyman-new";
    f = fopen(temp.c_str(), text ? "w" : "wb");
    ok = f != nullptr;
    used = 0;
    return ok;
}

void safewriter::flush() {
    if (f && used && fwrite(buf.get(), 1, used, f) != used) ok = false;
    used = 0;
}

void safewriter::write(const char* p, size_t n) {
    if (!f) return;
    if (used + n > CAP) flush();
    if (n > CAP) {
        if (fwrite(p, 1, n, f) != n) ok = false;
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

bool safewriter::commit() {
    if (!f) return false;
    flush();
    if (fclose(f) != 0) ok = false;
    f = nullptr;
    std::error_code ec;
    if (ok) std::filesystem::rename(temp, target, ec);
    if (!ok || ec) {
        remove(temp.c_str());
        return false;
    }
    return true;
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
