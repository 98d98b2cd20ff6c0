// Finding a reference on disk whatever the case of its names, each folder listed once.
#include "files/lookup.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/system.h"

namespace fsys {

void foldercache::listing::add(std::string name) {
    std::string low = name;
    for (char& c : low)
        c = lower8(c);
    folded.emplace(std::move(low), name); // the first of several spellings wins
    exact.emplace(std::move(name), true);
}

void foldercache::keep(const std::string& folder, const std::vector<std::string>& names) {
    auto l = std::make_unique<listing>();
    for (const std::string& n : names)
        l->add(n);
    std::lock_guard<std::mutex> lock(m);
    lists.emplace(folder, std::move(l));
}

bool foldercache::find(const std::string& folder, const std::string& comp, std::string& out) {
    std::unique_lock<std::mutex> lock(m);
    auto it = lists.find(folder);
    if (it == lists.end()) {
        lock.unlock(); // listing a big folder must not hold up the other workers
        auto l = std::make_unique<listing>();
        std::error_code ec;
        for (fs::directory_iterator d(folder.empty() ? "/" : folder, ec), end; !ec && d != end;
             d.increment(ec))
            l->add(d->path().filename().string());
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
    for (char& c : low)
        c = lower8(c);
    auto f = l.folded.find(low);
    if (f == l.folded.end()) return false;
    out = f->second;
    return true;
}

int foldercache::listed() const {
    std::lock_guard<std::mutex> lock(m);
    return (int)lists.size();
}

bool foldercache::recall(const std::string& key, resolved& out) const {
    std::lock_guard<std::mutex> lock(m);
    auto it = answers.find(key);
    if (it == answers.end()) return false;
    out = it->second;
    ++hits;
    return true;
}

void foldercache::remember(const std::string& key, const resolved& r) {
    std::lock_guard<std::mutex> lock(m);
    answers.emplace(key, r);
}

int foldercache::lookups() const {
    std::lock_guard<std::mutex> lock(m);
    return (int)answers.size();
}

int foldercache::recalls() const {
    std::lock_guard<std::mutex> lock(m);
    return hits;
}

bool findpath(const char* path, const char* root, std::string& out, foldercache* cache,
              bool regular) {
    if (!path || !*path) return false;
    struct stat sb;
    // What the final stat must show.
    auto fits = [&] { return !regular || S_ISREG(sb.st_mode); };
#ifdef _WIN32
    (void)root;
    (void)cache;
    if (regular && isdevicename(path)) return false;
    if (stat(path, &sb) != 0 || !fits()) return false; // Windows finds names whatever their case
    out = path;
    return true;
#else
    const bool below = root && *root && inside(path, root, PathStyle::posix);
    if (!cache || !below) {
        if (stat(path, &sb) == 0) {
            out = path;
            return fits();
        }
        if (!below) return false;
    }
    foldercache local;
    foldercache& c = cache ? *cache : local;
    size_t rl = strlen(root);
    while (rl > 0 && root[rl - 1] == '/')
        --rl;
    std::string at(root, rl);
    // One step per component: the exact entry when there is one, else the first that
    // matches without regard to case. Never a second try, so the work is linear.
    for (const char* p = path + rl;;) {
        while (*p == '/')
            ++p;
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
    if (stat(at.c_str(), &sb) != 0 || !fits()) return false;
    out = at;
    return true;
#endif
}

bool pathtoolong(const std::string& path) {
#ifdef _WIN32
    return path.size() >= _MAX_PATH;
#else
    return path.size() >= PATH_MAX;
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
    while (rl > 0 && root[rl - 1] == '/')
        --rl;
    std::string at(root, rl);
    bool there = true; // the folder `at` exists, so its entries can be looked up
    for (size_t p = rl;;) {
        while (p < path.size() && path[p] == '/')
            ++p;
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

} // namespace fsys
