// The run's memory budget: what the system allows, and its accounting.
#include "files/budget.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace fsys {

#ifdef __linux__
namespace {

// A number in a cgroup file ("max" or nothing: no limit).
long long cgroupnumber(const std::string& path) {
    std::ifstream in(path);
    std::string v;
    if (!(in >> v) || v == "max") return -1;
    try {
        return std::stoll(v);
    } catch (...) {
        return -1;
    }
}

// The tightest memory limit of the cgroups this process lies in, or -1.
long long cgrouplimit() {
    long long least = -1;
    auto consider = [&](long long v) {
        if (v > 0 && (least < 0 || v < least)) least = v;
    };
    std::ifstream self("/proc/self/cgroup");
    std::string line;
    for (int n = 0; n < 64 && std::getline(self, line); ++n) {
        if (line.rfind("0::", 0) == 0) { // v2: the limits of the group and each above it
            std::string group = line.substr(3);
            for (int up = 0; up < 64; ++up) {
                consider(cgroupnumber("/sys/fs/cgroup" + group + "/memory.max"));
                if (group.empty() || group == "/") break;
                group.erase(group.rfind('/'));
            }
        }
    }
    consider(cgroupnumber("/sys/fs/cgroup/memory/memory.limit_in_bytes")); // v1
    return least;
}

} // namespace
#endif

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
        consider((long long)(ms.ullTotalVirtual / 2));
    }
#else
    const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && size > 0) consider((long long)pages * size);
    struct rlimit as;
    if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY)
        consider((long long)as.rlim_cur);
#ifdef __linux__
    consider(cgrouplimit());
#endif
#endif
    const long long floor = 256LL << 20;
    return least < 0 ? 4 * floor : std::max(floor, least / 4 * 3);
}

bool sharedbudget::take(long long n, long long held) {
    if (n <= 0) return true;
    std::unique_lock<std::mutex> lock(m);
    if (n > all) return false;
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
    freed.notify_all();
}

long long sharedbudget::peak() const {
    std::lock_guard<std::mutex> lock(m);
    return most;
}

} // namespace fsys
