// Memory for file texts, shared by the workers of one run: a budget taken from what the
// machine, its cgroup and the process's address-space limit allow, so that many files
// read at once (compressed bombs among them) become "too large" findings instead of an
// out-of-memory kill. Thread-safe; answers false, never throws.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace fsys {

// The bytes this process may spend on file texts: three quarters of the least of the
// machine's memory, its cgroup's limit (v2 or v1, the tightest on the way up) and its
// address-space limit; at least 256 MiB.
long long memoryallowed();

// The tightest memory limit of the cgroups a process lies in, from the texts of its
// /proc/self/cgroup and /proc/self/mountinfo: cgroup v2's memory.max and v1's
// memory.limit_in_bytes, of its group and of each group above it, each read through
// number (a file's path; -1 for none or no limit). -1 when none is set.
long long cgrouplimit(const std::string& cgroups, const std::string& mountinfo,
                      const std::function<long long(const std::string&)>& number);

// A number of bytes workers take and give back. A worker that holds nothing waits until
// what it asks for is free (false at once when it is more than the whole budget); one
// that holds some already never waits (false when it is not free now): it gives back
// what it holds and asks again holding nothing, so no two workers wait on each other.
class sharedbudget {
  public:
    explicit sharedbudget(long long total) : all(total) {}
    long long total() const { return all; }
    bool take(long long n, long long held);
    void give(long long n);
    long long peak() const; // the most held at once

  private:
    mutable std::mutex m;
    std::condition_variable freed;
    const long long all;
    long long used = 0, most = 0;
};

} // namespace fsys
