// Paths: styles, the inside test, device names, folders, identities, real-path checks.
#include "files/paths.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "files/system.h"

namespace fsys {

// Answers questions about paths in two ways: some functions compare text alone, others ask the
// disk. The inside test joins them: writeinside hands it two resolved paths, and systemfolder
// hands it each stage of a walk through links. The functions keep nothing between calls, but
// relative paths given to those that ask the disk depend on the process's current folder.
PathStyle nativestyle() {
#ifdef _WIN32
    return PathStyle::windows;
#else
    return PathStyle::posix;
#endif
}

char separator(PathStyle st) {
    return st == PathStyle::windows ? '\\' : '/';
}

bool isabsolute(PathStyle st, const char* path) {
    if (!path || !*path) return false;
    // path[0] is not the terminator here, so reading path[1] stays within the text.
    if (path[1] == ':') return true;
    if (st == PathStyle::windows) return path[0] == '\\' && path[1] == '\\';
    return path[0] == '/';
}

static bool issep(PathStyle st, char c) {
    return c == '/' || (st == PathStyle::windows && c == '\\');
}

bool inside(const char* path, const char* folder, PathStyle st) {
    if (!path || !folder) return false;
    size_t n = strlen(folder);
    // "C:\" shrinks to "C:", so for "C:\x" the separator is found at path[2] by the last line.
    while (n > 0 && issep(st, folder[n - 1]))
        --n;
    // An empty folder also gets here with n at 0, and contains nothing.
    if (n == 0) return *folder ? issep(st, path[0]) : false; // "/": every absolute path
    for (size_t i = 0; i < n; ++i) {
        const char a = path[i], b = folder[i];
        // Stopping at the end of a shorter path also keeps path[n] below readable.
        if (!a) return false;
        if (st == PathStyle::windows ? (lower8(a) != lower8(b) && !(issep(st, a) && issep(st, b)))
                                     : a != b)
            return false;
    }
    // For folder "/a/b" n is 4: "/a/b/c" has '/' there and is inside, "/a/bc" has 'c' and is not.
    return path[n] == 0 || issep(st, path[n]);
}

bool isdevicename(const char* path) {
    if (!path) return false;
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == ':') name = p + 1;
    size_t n = 0;
    // The name ends at its first dot, so "nul.tar.gz" is tested as "nul".
    while (name[n] && name[n] != '.')
        ++n;
    while (n > 0 && name[n - 1] == ' ')
        --n; // "NUL .txt" is the device too
    char low[5] = {};
    // This bound keeps the copy within low, whose fifth byte stays zero as the terminator; it also
    // rules out "com10".
    if (n < 3 || n > 4) return false;
    for (size_t i = 0; i < n; ++i)
        low[i] = lower8(name[i]);
    if (n == 3)
        return !strcmp(low, "con") || !strcmp(low, "prn") || !strcmp(low, "aux") ||
               !strcmp(low, "nul");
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

std::string fileid(const char* path) {
    if (!path || !*path) return "";
#ifdef _WIN32
    struct _stat64 sb;
    if (_stat64(path, &sb) != 0) return "";
    std::string id = path;
    for (char& c : id)
        c = lower8(c == '/' ? '\\' : c);
    return id;
#else
    struct stat sb;
    if (stat(path, &sb) != 0) return "";
    // The colon keeps device 1, inode 23 ("1:23") apart from device 12, inode 3 ("12:3").
    return std::to_string((unsigned long long)sb.st_dev) + ":" +
           std::to_string((unsigned long long)sb.st_ino);
#endif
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
    // The original text is searched because p is already normalised: "a/../b" has become "b"
    // there.
    for (const fs::path& c : fs::path(path))
        if (c == "..") return false;
    // With only "/r" existing, "/r/new/x" moves "x" and then "new" into tail, leaving p as "/r"
    // and tail as "new/x".
    for (int guard = 0; !fs::exists(fs::status(p, ec)); ++guard) {
        if (!p.has_relative_path() || p.filename().empty() || guard > 4096) return false;
        // Joining an empty tail would add a trailing separator, so the first name is taken alone.
        tail = tail.empty() ? p.filename() : p.filename() / tail;
        p = p.parent_path();
    }
    fs::path real = fs::canonical(p, ec);
    if (ec) return false;
    if (!tail.empty()) real /= tail;
    return inside(real.string().c_str(), realroot.string().c_str(), nativestyle());
}

bool systemfolder(const std::string& path) {
#ifdef _WIN32
    (void)path;
    return false;
#else
    auto system = [](const std::string& p) {
        for (const char* s : {"/proc", "/sys", "/dev"})
            if (inside(p.c_str(), s, PathStyle::posix)) return true;
        return false;
    };
    // Resolved as the system resolves it, one name at a time, so that every link on the
    // way is looked at: "x -> p/self/root" with "p -> /proc" leads through /proc, though
    // neither link's text names it and the end (/proc/self/root) is "/".
    std::string done;
    if (path.empty() || path[0] != '/') {
        char here[PATH_MAX];
        if (!getcwd(here, sizeof here)) return false;
        done = here;
    }
    std::vector<std::string> todo; // names still to resolve, the next one last
    // Splits from the end so that the first name is popped first: "a/b" pushes "b", then "a".
    // Empty names, as in "a//b", are dropped.
    auto push = [&](const std::string& p) {
        for (size_t end = p.size(), at; end > 0; end = at) {
            at = p.rfind('/', end - 1);
            at = at == std::string::npos ? 0 : at;
            const size_t from = p[at] == '/' ? at + 1 : at;
            if (end > from) todo.push_back(p.substr(from, end - from));
            if (at == 0) break;
        }
    };
    push(path);
    for (int links = 0; !todo.empty();) {
        const std::string name = std::move(todo.back());
        todo.pop_back();
        if (name == ".") continue;
        if (name == "..") {
            // ".." drops the last resolved name, "/a/b" becoming "/a"; an empty done stays empty.
            done.erase(done.empty() ? 0 : done.rfind('/'));
            continue;
        }
        const std::string next = done + "/" + name;
        if (system(next)) return true;
        if (next.size() >= PATH_MAX) return false;
        char to[PATH_MAX];
        // readlink writes no terminator, so one byte is kept back for the zero stored below.
        const ssize_t n = readlink(next.c_str(), to, sizeof to - 1);
        if (n < 0) {
            if (errno != EINVAL && errno != ENOENT && errno != ENOTDIR) return false;
            done = next; // no link: a name of its own (or nothing, which leads nowhere)
            continue;
        }
        // The count covers the whole walk, not one chain: the 41st link ends it.
        if (++links > 40) return false; // a loop, which leads nowhere
        to[n] = 0;
        // An absolute target restarts at the root. A relative one continues from done, which still
        // names the link's own folder because next was not stored in it.
        if (to[0] == '/') {
            if (system(fs::path(to).lexically_normal().string())) return true;
            done.clear();
        }
        // The target's names go on top of those still waiting: for "l/c" with "l -> a/b", the walk
        // takes a, b, then c.
        push(to);
    }
    return system(done.empty() ? "/" : done);
#endif
}

std::string absolutepath(const std::string& path) {
    std::error_code ec;
    const fs::path a = fs::absolute(path, ec);
    if (ec) return path;
    std::string s = a.lexically_normal().string();
    // Normalising "/a/b/" keeps its last separator, so it is dropped here; the size test leaves
    // "/" whole.
    while (s.size() > 1 && (s.back() == '/' || s.back() == '\\'))
        s.pop_back();
    return s;
}

bool makefolder(const char* path) {
    if (!path || !*path) return false;
    if (isfolder(path)) return true;
#ifdef _WIN32
    _mkdir(path);
#else
    mkdir(path, 0777);
#endif
    // The outcome is judged by what is there now, so a folder that something else made in the
    // meantime counts as success.
    return isfolder(path);
}

bool currentfolder(char* buf, size_t n) {
    if (!buf || n == 0) return false;
#ifdef _WIN32
    return _getcwd(buf, (int)n) != nullptr;
#else
    // n must also hold the terminating zero: "/abc" needs 5 bytes.
    return getcwd(buf, n) != nullptr;
#endif
}

} // namespace fsys
