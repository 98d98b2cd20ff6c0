// The walk below the paths a scan is given: every Poser file, in linear time, never into
// the system's own folders; what it could not walk is said as findings.
#include "scan/scan.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <set>
#ifndef _WIN32
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif
#endif

#include "scene/filetypes.h"

namespace fs = std::filesystem;

std::function<void(const std::string&)> walktesthook;

namespace {

// What the walk reports about a path it could not walk, or did not.
finding walkproblem(findingkind kind, const std::string& path, const char* why) {
    return {kind, path, 0, "", "", path, why};
}

const char* const CANTWALK = "I can't read this folder";
const char* const TOODEEP = "This folder lies too deep for me: I haven't looked into it";
const char* const SYSTEMFOLDER =
    "This leads into the system's own folders (/proc, /sys, /dev): I don't look there";
const char* const CANTFOLLOW = "I can't follow this link";

// The names sorted, each once. Gathered in a vector rather than a set: the list is the
// only part of a scan's memory that grows with the library, and a set's nodes and the
// copy made from them held it three times over at the peak.
std::vector<std::string> sortedonce(std::vector<std::string> files) {
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    files.shrink_to_fit();
    return files;
}

} // namespace

#ifdef _WIN32
std::vector<std::string> findposerfiles(const std::vector<std::string>& paths,
                                        std::vector<std::string>& missing,
                                        std::vector<finding>* problems) {
    std::vector<std::string> files;
    std::set<std::string> seen; // real paths of the folders walked
    std::vector<std::pair<fs::path, size_t>> todo;
    auto problem = [&](findingkind k, const std::string& p, const char* why) {
        if (problems) problems->push_back(walkproblem(k, p, why));
    };
    for (const std::string& p : paths) {
        std::error_code ec;
        const fs::file_status st = fs::status(p, ec);
        if (fs::is_directory(st))
            todo.emplace_back(p, 0);
        else if (fs::is_regular_file(st) && isposername(p.c_str()))
            files.push_back(p);
        else if (!fs::exists(st))
            missing.push_back(p);
    }
    while (!todo.empty()) {
        const auto [dir, depth] = todo.back();
        todo.pop_back();
        std::error_code ec;
        const fs::path real = fs::canonical(dir, ec);
        if (ec || !seen.insert(real.string()).second) continue;
        fs::directory_iterator d(dir, ec), end;
        if (ec) problem(findingkind::unreadable, dir.string(), CANTWALK);
        for (; !ec && d != end; d.increment(ec)) {
            std::error_code e2;
            const fs::file_status st = d->status(e2); // links followed
            const std::string name = d->path().string();
            if (fs::is_directory(st)) {
                if (depth + 1 >= MAXWALKDEPTH)
                    problem(findingkind::unreadable, name, TOODEEP);
                else
                    todo.emplace_back(d->path(), depth + 1);
            } else if (fs::is_regular_file(st) && isposername(name.c_str()))
                files.push_back(name);
        }
    }
    return sortedonce(std::move(files));
}
#else
namespace {

// A walk below the paths given, each folder opened relative to an open ancestor so the
// work stays linear in the depth and no path grows past what the system takes; folders
// are known by device and inode, so a linked folder is entered once and loops end.
class walker {
  public:
    std::vector<std::string> files;
    std::vector<finding>* problems;

    explicit walker(std::vector<finding>* p) : problems(p) {}
    ~walker() {
        for (frame& f : stack)
            if (f.fd >= 0) close(f.fd);
    }
    void walk(const std::string& top);

  private:
    struct frame {
        int fd = -1;                   // open while its children are walked (an anchor), else -1
        size_t anchor = 0;             // the nearest frame at or above it that is open
        std::string rel;               // its path from that anchor (empty for an anchor)
        std::string path;              // as the user sees it
        std::vector<std::string> subs; // its folders, walked in turn
        size_t next = 0;
        dev_t dev = 0; // what it is, to know it again through a longer path
        ino_t ino = 0;
    };
    // An anchor every so many levels, or sooner when names are long: each open names at
    // most this much from an open folder.
    static constexpr size_t EVERY = 32, RELMAX = 2048;
    std::vector<frame> stack;
    std::set<std::pair<dev_t, ino_t>> seen;

    void problem(findingkind k, const std::string& p, const char* why) {
        if (problems) problems->push_back(walkproblem(k, p, why));
    }
    // Opens folder `rel` from `base` and lists it onto the stack; false when it is not
    // walked (reported, or seen before).
    bool enter(int base, const std::string& rel, const std::string& path, size_t anchor,
               bool linked);
};

void problemat(std::vector<finding>* problems, const std::string& p) {
    if (problems) problems->push_back(walkproblem(findingkind::unreadable, p, CANTWALK));
}

// A folder on a file system of the system's own (a mount inside the tree).
bool systemfs(int fd) {
#ifdef __linux__
    struct statfs sf;
    if (fstatfs(fd, &sf) != 0) return false;
    const unsigned long t = (unsigned long)sf.f_type;
    return t == 0x9fa0 /* proc */ || t == 0x62656572 /* sysfs */ || t == 0x1cd1 /* devpts */ ||
           t == 0x64626720 /* debugfs */ || t == 0x74726163 /* tracefs */ ||
           t == 0x1373 /* devtmpfs */ || t == 0x27e0eb /* cgroup */ ||
           t == 0x63677270 /* cgroup2 */ || t == 0x73636673 /* securityfs */ ||
           t == 0xcafe4a11 /* bpf */;
#else
    (void)fd;
    return false;
#endif
}

bool walker::enter(int base, const std::string& rel, const std::string& path, size_t anchor,
                   bool linked) {
    // A folder listed as a folder is opened as one: if it was swapped for a link since,
    // the open fails rather than follow it.
    const int fd =
        openat(base, rel.c_str(),
               O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC | (linked ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        problem(findingkind::unreadable, path, errno == ELOOP ? CANTFOLLOW : CANTWALK);
        return false;
    }
    struct stat sb;
    if (fstat(fd, &sb) != 0 || !seen.insert({sb.st_dev, sb.st_ino}).second) {
        close(fd);
        return false;
    }
    // Opened through a longer path from an anchor: a folder on the way swapped for a link
    // leads elsewhere, and then this folder's parent is not the one listed.
    if (!linked && !stack.empty() && rel.find('/') != std::string::npos) {
        struct stat up;
        const frame& parent = stack.back();
        if (fstatat(fd, "..", &up, AT_SYMLINK_NOFOLLOW) != 0 || up.st_dev != parent.dev ||
            up.st_ino != parent.ino) {
            close(fd);
            problem(findingkind::unreadable, path, CANTFOLLOW);
            return false;
        }
    }
    // A link entered: what it says now must not lead into the system's folders (it may
    // have changed since it was listed), nor may the file system it leads to be theirs.
    if (linked && fsys::systemfolder(path)) {
        close(fd);
        problem(findingkind::skipped, path, SYSTEMFOLDER);
        return false;
    }
    if (systemfs(fd)) {
        problem(findingkind::skipped, path, SYSTEMFOLDER);
        close(fd);
        return false;
    }
    const int listfd = dup(fd);
    DIR* d = listfd >= 0 ? fdopendir(listfd) : nullptr;
    if (!d) {
        if (listfd >= 0) close(listfd);
        close(fd);
        problem(findingkind::unreadable, path, CANTWALK);
        return false;
    }
    frame f;
    const size_t depth = stack.size();
    const bool anchorhere = depth == 0 || depth % EVERY == 0 || rel.size() > RELMAX || linked;
    if (anchorhere) {
        f.fd = fd;
        f.anchor = depth;
    } else {
        close(fd);
        f.anchor = anchor;
        f.rel = rel;
    }
    f.path = path;
    f.dev = sb.st_dev;
    f.ino = sb.st_ino;
    for (;;) {
        errno = 0;
        const dirent* e = readdir(d);
        if (!e) break;
        const char* name = e->d_name;
        if (!strcmp(name, ".") || !strcmp(name, "..")) continue;
        const std::string child = path + "/" + name;
        unsigned char type = e->d_type;
        struct stat cs;
        bool link = type == DT_LNK;
        if (type == DT_UNKNOWN) {
            if (fstatat(dirfd(d), name, &cs, AT_SYMLINK_NOFOLLOW) != 0) continue;
            link = S_ISLNK(cs.st_mode);
            type = S_ISDIR(cs.st_mode) ? DT_DIR : S_ISREG(cs.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (link) {
            // Links are followed (content is often linked in from other drives), never into
            // the system's own folders, whether their text or their real path says so.
            if (fsys::systemfolder(child)) {
                problem(findingkind::skipped, child, SYSTEMFOLDER);
                continue;
            }
            if (fstatat(dirfd(d), name, &cs, 0) != 0) continue; // dangling: nothing there
            char real[PATH_MAX];
            if (!realpath(child.c_str(), real)) {
                problem(findingkind::unreadable, child, CANTFOLLOW);
                continue;
            }
            type = S_ISDIR(cs.st_mode) ? DT_DIR : S_ISREG(cs.st_mode) ? DT_REG : DT_UNKNOWN;
            if (type == DT_DIR) {
                f.subs.push_back(std::string("\x01") + name); // marked: entered as a link
                continue;
            }
        }
        if (type == DT_DIR)
            f.subs.emplace_back(name);
        else if (type == DT_REG && isposername(name))
            files.push_back(child);
    }
    const bool failed = errno != 0;
    closedir(d);
    if (failed) problem(findingkind::unreadable, path, CANTWALK);
    std::sort(f.subs.begin(), f.subs.end());
    stack.push_back(std::move(f));
    return true;
}

void walker::walk(const std::string& top) {
    if (!enter(AT_FDCWD, top, top, 0, true)) return;
    while (!stack.empty()) {
        frame& f = stack.back();
        if (f.next == f.subs.size()) {
            if (f.fd >= 0) close(f.fd);
            stack.pop_back();
            continue;
        }
        std::string name = f.subs[f.next++];
        const bool linked = name[0] == '\x01';
        if (linked) name.erase(0, 1);
        const std::string path = f.path + "/" + name;
        if (stack.size() >= MAXWALKDEPTH) {
            problem(findingkind::unreadable, path, TOODEEP);
            continue;
        }
        if (walktesthook) walktesthook(path);
        const int base = f.fd >= 0 ? f.fd : stack[f.anchor].fd;
        const std::string rel = f.fd >= 0 ? name : f.rel + "/" + name;
        const size_t anchor = f.fd >= 0 ? stack.size() - 1 : f.anchor;
        enter(base, rel, path, anchor, linked); // (f may move: not used after this)
    }
}

} // namespace

std::vector<std::string> findposerfiles(const std::vector<std::string>& paths,
                                        std::vector<std::string>& missing,
                                        std::vector<finding>* problems) {
    walker w(problems);
    for (const std::string& p : paths) {
        struct stat sb;
        if (stat(p.c_str(), &sb) != 0) {
            if (errno == ENOENT || errno == ENOTDIR)
                missing.push_back(p);
            else
                problemat(problems, p);
            continue;
        }
        if (fsys::systemfolder(p)) {
            if (problems) problems->push_back(walkproblem(findingkind::skipped, p, SYSTEMFOLDER));
            continue;
        }
        if (S_ISDIR(sb.st_mode))
            w.walk(p);
        else if (S_ISREG(sb.st_mode) && isposername(p.c_str()))
            w.files.push_back(p);
    }
    return sortedonce(std::move(w.files));
}
#endif
