// The index of the files below the roots' Runtime folders, and where a reference's file
// may lie now.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>

#include "mend/mend.h"
#include "text/text.h"

namespace fs = std::filesystem;

namespace {

std::string lowered(std::string s) {
    for (char& c : s)
        c = fsys::lower8(c);
    return s;
}

// A reference's folder names and file name, whatever separators it was written with.
std::vector<std::string> components(const std::string& ref) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : ref) {
        if (c == ':' || c == '/' || c == '\\') {
            if (!part.empty()) parts.push_back(std::move(part));
            part.clear();
        } else if (c != '"') {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(std::move(part));
    return parts;
}

std::string withoutend(std::string s, char sep) {
    while (s.size() > 1 && s.back() == sep)
        s.pop_back();
    return s;
}

// The key of a path below a Runtime folder or of a name: lower case, '/' between names.
std::string keyof(const char* p, size_t n) {
    std::string k;
    for (size_t i = 0; i < n; ++i)
        k += (p[i] == '/' || p[i] == '\\') ? '/' : fsys::lower8(p[i]);
    return k;
}

uint64_t hashof(const std::string& k) {
    uint64_t h = 1469598103934665603ull; // FNV-1a
    for (unsigned char c : k)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

// A reference's path below its last Runtime folder (lower case, '/' between names), or
// false when it names no Runtime folder.
bool tailof(const std::vector<std::string>& parts, std::string& tail) {
    for (size_t i = parts.size() - 1; i-- > 0;) {
        if (lowered(parts[i]) != "runtime") continue;
        tail.clear();
        for (size_t k = i + 1; k < parts.size(); ++k)
            tail += (tail.empty() ? "" : "/") + lowered(parts[k]);
        return true;
    }
    return false;
}

} // namespace

candidateindex::candidateindex(const poserplace& pl, fsys::foldercache* cache) {
    const char sep = fsys::separator(fsys::nativestyle());
    style = pl.style;
    for (int r = 0; r < pl.nroots(); ++r) {
        std::error_code ec;
        const fs::path real = fs::canonical(pl.root(r), ec);
        if (!ec) reals.push_back(real.string());
        rootreals.push_back(ec || !*pl.root(r) ? std::string() : withoutend(real.string(), sep));
    }
    // Each root's Runtime folders (any case), each folder once however many roots lead
    // to it (by device and inode), known before any is walked.
    std::set<std::string> ids;
    std::vector<std::string> todo;
    for (int r = 0; r < pl.nroots(); ++r) {
        if (!pl.root(r) || !*pl.root(r)) continue;
        const std::string top = withoutend(pl.root(r), sep);
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator d(top, ec), end; !ec && d != end; d.increment(ec))
            names.push_back(d->path().filename().string());
        ++folders;
        if (cache) cache->keep(top, names);
        for (const std::string& n : names) {
            if (lowered(n) != "runtime") continue;
            const std::string runtime = top + sep + n;
            std::error_code e2;
            if (!fs::is_directory(fs::status(runtime, e2))) continue;
            const std::string id = fsys::fileid(runtime.c_str());
            if (!id.empty() && !ids.insert(id).second) continue; // one folder, two roots
            // A Runtime folder linked into the system's folders, or to a folder that holds
            // its own root ("/"), would have the walk take in the machine.
            const fs::path real = fs::canonical(runtime, e2);
            const fs::path toproot = fs::canonical(top, e2);
            if (fsys::systemfolder(runtime)) {
                notwalked(findingkind::skipped, runtime,
                          "This leads into the system's own folders (/proc, /sys, /dev): I "
                          "don't look there",
                          "");
                continue;
            }
            if (!e2 && !real.empty() &&
                (real == toproot ||
                 fsys::inside(toproot.string().c_str(), real.string().c_str(), style))) {
                notwalked(findingkind::skipped, runtime,
                          "This Runtime folder is a link to a folder that holds it: I haven't "
                          "looked into it",
                          "");
                continue;
            }
            todo.push_back(runtime);
            if (!real.empty()) runtimes.push_back(real.string());
        }
    }
    for (const std::string& runtime : todo)
        walk(runtime, cache);
    std::sort(bytail.begin(), bytail.end());
    std::sort(byname.begin(), byname.end());
    std::sort(skippedtails.begin(), skippedtails.end());
    skippedtails.erase(std::unique(skippedtails.begin(), skippedtails.end()), skippedtails.end());
}

size_t candidateindex::bytes() const {
    return paths.size() + entries.size() * ENTRYBYTES;
}

void candidateindex::notwalked(findingkind k, const std::string& path, const char* why,
                               const std::string& tail) {
    skipped.push_back({k, path, 0, "", "", path, why});
    skippedtails.push_back(tail);
}

void candidateindex::walk(const std::string& runtime, fsys::foldercache* cache) {
    const char sep = fsys::separator(fsys::nativestyle());
    const size_t tailat = runtime.size() + 1;
    std::vector<std::pair<std::string, size_t>> todo{{runtime, 0}};
    while (!todo.empty()) {
        const auto [folder, depth] = todo.back();
        todo.pop_back();
        const std::string tail =
            folder.size() > tailat ? keyof(folder.data() + tailat, folder.size() - tailat) : "";
        if (full) {
            notwalked(findingkind::skipped, folder,
                      "My index of your runtimes is full: I haven't looked into this folder", tail);
            continue;
        }
        std::vector<std::string> names;
        std::error_code ec;
        fs::directory_iterator d(folder, ec), end;
        if (ec) notwalked(findingkind::unreadable, folder, "I can't read this folder", tail);
        for (; !ec && d != end; d.increment(ec)) {
            std::string name = d->path().filename().string();
            const std::string path = folder + sep + name;
            std::error_code e2;
            const fs::file_status st = d->symlink_status(e2);
            if (fs::is_directory(st)) {
                if (depth + 1 < MAXDEPTH)
                    todo.emplace_back(path, depth + 1);
                else
                    notwalked(findingkind::unreadable, path,
                              "This folder lies too deep for me: I haven't looked into it",
                              keyof(path.data() + tailat, path.size() - tailat));
            } else if (fs::is_symlink(st) && fs::is_directory(d->status(e2))) {
                // A folder link may lead anywhere, or loop: not followed. One that leads
                // into a Runtime folder walked here hides nothing; any other is said.
                if (leadsinto(path, runtimes)) continue;
                notwalked(findingkind::skipped, path,
                          "This is a link to a folder: I haven't looked into it",
                          keyof(path.data() + tailat, path.size() - tailat));
            } else if (fs::is_regular_file(st) ||
                       (fs::is_symlink(st) && fs::is_regular_file(d->status(e2)) &&
                        leadsinto(path, reals))) {
                if (bytes() + path.size() + ENTRYBYTES > MAXINDEXBYTES) {
                    full = true;
                    notwalked(findingkind::skipped, folder,
                              "My index of your runtimes is full: I haven't looked at all of "
                              "this folder",
                              tail);
                    break;
                }
                const uint32_t i = uint32_t(entries.size());
                entries.push_back({paths.size(), uint32_t(path.size()), uint32_t(tailat)});
                paths += path;
                bytail.emplace_back(hashof(keyof(path.data() + tailat, path.size() - tailat)), i);
                byname.emplace_back(hashof(keyof(name.data(), name.size())), i);
            }
            names.push_back(std::move(name));
        }
        if (ec && !names.empty())
            notwalked(findingkind::unreadable, folder, "I can't read this folder", tail);
        ++folders;
        if (cache) cache->keep(folder, names);
    }
}

bool candidateindex::leadsinto(const std::string& link,
                               const std::vector<std::string>& within) const {
    std::error_code ec;
    const std::string real = fs::canonical(link, ec).string();
    return !ec && std::any_of(within.begin(), within.end(), [&](const std::string& r) {
        return fsys::inside(real.c_str(), r.c_str(), style);
    });
}

std::vector<std::string> candidateindex::lookup(const std::vector<key>& keys, const std::string& k,
                                                bool tails) const {
    const uint64_t h = hashof(k);
    auto it = std::lower_bound(keys.begin(), keys.end(), key{h, 0});
    std::vector<std::string> found;
    for (; it != keys.end() && it->first == h; ++it) {
        const entry& e = entries[it->second];
        const char* p = paths.data() + e.at;
        size_t from = e.tailat;
        if (!tails) { // the name: after the last separator
            from = e.length;
            while (from > 0 && p[from - 1] != '/' && p[from - 1] != '\\')
                --from;
        }
        if (keyof(p + from, e.length - from) == k) found.push_back(pathof(it->second));
    }
    std::sort(found.begin(), found.end());
    if (found.size() < 2) return found;
    // One file reached through two roots (a runtime inside another, a link) is one.
    std::vector<std::string> once;
    std::set<std::string> ids;
    for (std::string& p : found) {
        const std::string id = fsys::fileid(p.c_str());
        if (id.empty() || ids.insert(id).second) once.push_back(std::move(p));
    }
    return once;
}

std::vector<std::string> candidateindex::find(const std::string& ref) const {
    const std::vector<std::string> parts = components(ref);
    if (parts.empty()) return {};
    std::string tail;
    if (tailof(parts, tail)) {
        std::vector<std::string> found = lookup(bytail, tail, true);
        if (!found.empty()) return found;
    }
    return lookup(byname, lowered(parts.back()), false);
}

bool candidateindex::mayhide(const std::string& ref) const {
    if (skippedtails.empty()) return false;
    const std::vector<std::string> parts = components(ref);
    std::string tail;
    if (parts.empty() || !tailof(parts, tail) || lookup(bytail, tail, true).empty())
        return true; // answered by name: any folder not walked may hold that name
    // Answered by its path below Runtime: only a folder on that path may hold another.
    return std::any_of(skippedtails.begin(), skippedtails.end(), [&](const std::string& s) {
        return s.empty() || (tail.size() > s.size() && tail.compare(0, s.size(), s) == 0 &&
                             tail[s.size()] == '/');
    });
}

std::string candidateindex::unwalkedsaid() const {
    if (skipped.empty()) return "";
    std::string s =
        "a folder I could not look into may hold another: " + printable(skipped[0].path) + " (" +
        skipped[0].message + ")";
    if (skipped.size() > 1) s += textf(", and %d more", int(skipped.size() - 1));
    return s;
}

std::string relativeform(const std::string& path, const std::vector<std::string>& realroots,
                         const char** why) {
    // From real paths: a name that climbs out with ".." or leads through a link is made
    // from where the file really lies, and only when that is inside a root.
    std::error_code ec;
    const std::string real = fs::canonical(path, ec).string();
    if (ec) return "";
    const char sep = fsys::separator(fsys::nativestyle());
    for (const std::string& root : realroots) {
        if (root.empty() || !fsys::inside(real.c_str(), root.c_str(), fsys::nativestyle()))
            continue;
        const std::string tail = real.substr(root.size());
        if (const char* breaks = foldbreakname(tail, sep)) {
            if (why) *why = breaks;
            return "";
        }
        // Each name below the root, as it is on disk, after a ':' (Poser's folder break).
        std::string s;
        for (char c : tail) {
            if (c != sep)
                s += s.empty() ? std::string{':', c} : std::string(1, c);
            else if (!s.empty() && s.back() != ':')
                s += ':';
        }
        if (s.size() < 2 || s.back() == ':' || s.find(":..:") != std::string::npos ||
            s.find(":.:") != std::string::npos)
            return "";
        return s;
    }
    return "";
}
