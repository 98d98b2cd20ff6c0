// The run's memory budget: what the system allows, and its accounting.
#include "files/budget.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace fsys {

namespace {

// A number in a cgroup file ("max" or nothing: no limit).
[[maybe_unused]] long long cgroupnumber(const std::string& path) {
    std::ifstream in(path);
    std::string v;
    // A file that can't be opened, or is empty, fails the extraction and so counts as no limit,
    // just as "max" does.
    if (!(in >> v) || v == "max") return -1;
    try {
        // stoll throws on text that is no number and on one too large for long long; both become
        // -1 below, so no exception leaves here.
        return std::stoll(v);
    } catch (...) {
        return -1;
    }
}

[[maybe_unused]] std::string slurpsmall(const char* path) {
    std::ifstream in(path);
    std::string text, line;
    // Read by lines until the end, since files under /proc report no useful size; the cap bounds
    // the work. A file that can't be opened gives an empty text.
    for (int n = 0; n < 4096 && std::getline(in, line); ++n)
        text += line + '\n';
    return text;
}

std::vector<std::string> fields(const std::string& line, char sep) {
    std::vector<std::string> out;
    std::string f;
    std::istringstream in(line);
    while (std::getline(in, f, sep))
        out.push_back(f);
    return out;
}

bool listed(const std::string& list, const char* word) {
    for (const std::string& w : fields(list, ','))
        if (w == word) return true;
    return false;
}

} // namespace

long long cgrouplimit(const std::string& cgroups, const std::string& mountinfo,
                      const std::function<long long(const std::string&)>& number) {
    // Where each hierarchy is mounted, and which of its groups the mount shows at its top
    // (a container sees its own group as "/").
    struct mount {
        std::string root, point;
    };
    std::vector<mount> v1, v2;
    std::istringstream mounts(mountinfo);
    std::string line;
    for (int n = 0; n < 4096 && std::getline(mounts, line); ++n) {
        // The number of optional fields before " - " varies, so each side is split on its own:
        // before it, field 3 is the group shown at the mount's top and field 4 the mount point;
        // after it come the file system type and, third, the options, where v1 names its
        // controllers.
        const size_t dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        const std::vector<std::string> head = fields(line.substr(0, dash), ' ');
        const std::vector<std::string> tail = fields(line.substr(dash + 3), ' ');
        if (head.size() < 5 || tail.size() < 3) continue;
        if (tail[0] == "cgroup2") v2.push_back({head[3], head[4]});
        if (tail[0] == "cgroup" && listed(tail[2], "memory")) v1.push_back({head[3], head[4]});
    }
    // With no such mount in the text, the customary mount points are tried; where nothing is
    // there, number answers -1 and consider ignores it.
    if (v2.empty()) v2.push_back({"/", "/sys/fs/cgroup"});
    if (v1.empty()) v1.push_back({"/", "/sys/fs/cgroup/memory"});
    long long least = -1;
    auto consider = [&](long long v) {
        if (v > 0 && (least < 0 || v < least)) least = v;
    };
    // The limits of the group and of each group above it, up to the mount's top.
    auto walkup = [&](const std::vector<mount>& ms, const std::string& group, const char* file) {
        for (const mount& m : ms) {
            // "/" becomes empty so that rel keeps its leading slash. With root "/box" and group
            // "/box/a/b", rel is "/a/b", then "/a", then empty, and the file is read at each of
            // the three.
            const std::string root = m.root == "/" ? "" : m.root;
            if (group.compare(0, root.size(), root) != 0) continue;
            std::string rel = group.substr(root.size());
            if (!rel.empty() && rel[0] != '/') continue; // "/a" is not the mount of "/ab"
            for (int up = 0; up < 64; ++up) {
                consider(number(m.point + rel + "/" + file));
                if (rel.empty() || rel == "/") break;
                rel.erase(rel.rfind('/'));
            }
        }
    };
    std::istringstream self(cgroups);
    for (int n = 0; n < 64 && std::getline(self, line); ++n) {
        // Only the first two colons split the line, so a group name may hold colons itself.
        // "0::/user" gives no controllers and the group "/user", the form of a v2 line.
        const size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) continue;
        const std::string controllers = line.substr(a + 1, b - a - 1), group = line.substr(b + 1);
        if (line.compare(0, a, "0") == 0 && controllers.empty())
            walkup(v2, group, "memory.max");
        else if (listed(controllers, "memory"))
            walkup(v1, group, "memory.limit_in_bytes");
    }
    return least;
}

long long memoryallowed() {
    long long least = -1;
    auto consider = [&](long long v) {
        if (v > 0 && (least < 0 || v < least)) least = v;
    };
#ifdef _WIN32
    MEMORYSTATUSEX ms;
    ms.dwLength = sizeof ms;
    if (GlobalMemoryStatusEx(&ms)) {
        consider((long long)ms.ullTotalPhys);
        // Half the address space matters to a 32-bit process: with 2 GiB of it this offers 1 GiB,
        // however much memory the machine has.
        consider((long long)(ms.ullTotalVirtual / 2));
    }
#else
    const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
    // Widened before multiplying, as the product can overflow a 32-bit long.
    if (pages > 0 && size > 0) consider((long long)pages * size);
    struct rlimit as;
    if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY)
        consider((long long)as.rlim_cur);
#ifdef __linux__
    consider(cgrouplimit(slurpsmall("/proc/self/cgroup"), slurpsmall("/proc/self/mountinfo"),
                         cgroupnumber));
#endif
#endif
    const long long floor = 256LL << 20;
    // Divided first, so the product can't overflow: 8 GiB gives 6 GiB, while 300 MiB would give
    // 225 and is raised to 256 MiB. With no limit found, the answer is 1 GiB.
    return least < 0 ? 4 * floor : std::max(floor, least / 4 * 3);
}

bool sharedbudget::take(long long n, long long held) {
    if (n <= 0) return true;
    std::unique_lock<std::mutex> lock(m);
    // Without this the wait below could never end, as used doesn't fall below zero when callers
    // give back just what they took.
    if (n > all) return false;
    // With 80 of 100 used, a request for 30 fails here if the caller holds some; a caller holding
    // nothing sleeps until used is 70 or less.
    if (held > 0 && used + n > all) return false;
    freed.wait(lock, [&] { return used + n <= all; });
    used += n;
    most = std::max(most, used);
    return true;
}

void sharedbudget::give(long long n) {
    if (n <= 0) return;
    {
        std::lock_guard<std::mutex> lock(m);
        used -= n;
    }
    // Wakes every waiter, since they ask for different amounts: a single one woken might still not
    // fit while another would.
    freed.notify_all();
}

long long sharedbudget::peak() const {
    std::lock_guard<std::mutex> lock(m);
    return most;
}

} // namespace fsys
