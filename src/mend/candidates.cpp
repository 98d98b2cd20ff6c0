// The index of the files below the roots' Runtime folders, and where a reference's file
// may lie now.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>

#include "mend/mend.h"

namespace fs = std::filesystem;

namespace {

// A content folder is hostile: a walk goes at most this deep, and takes at most this
// many entries in all, whatever the folders hold.
constexpr size_t MAXDEPTH = 256;
constexpr size_t MAXENTRIES = 20'000'000;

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

} // namespace

candidateindex::candidateindex(const poserplace& pl, fsys::foldercache* cache) {
    const char sep = fsys::separator(fsys::nativestyle());
    style = pl.style;
    for (int r = 0; r < pl.nroots(); ++r) {
        std::error_code ec;
        const fs::path real = fs::canonical(pl.root(r), ec);
        if (!ec) reals.push_back(real.string());
    }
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
            const std::string runtime = top + sep + n;
            std::error_code e2;
            if (lowered(n) == "runtime" && fs::is_directory(fs::symlink_status(runtime, e2)))
                walk(r, runtime, cache);
        }
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::vector<std::string> parts = components(entries[i].path);
        // The path below the Runtime folder the walk started in: found from the root's end.
        const size_t skip = components(withoutend(pl.root(entries[i].root), sep)).size() + 1;
        std::string tail;
        for (size_t k = skip; k < parts.size(); ++k)
            tail += tail.empty() ? lowered(parts[k]) : '/' + lowered(parts[k]);
        bytail[tail].push_back(i);
        byname[lowered(parts.back())].push_back(i);
    }
}

void candidateindex::walk(int root, const std::string& runtime, fsys::foldercache* cache) {
    const char sep = fsys::separator(fsys::nativestyle());
    std::vector<std::pair<std::string, size_t>> todo{{runtime, 0}};
    size_t taken = 0;
    while (!todo.empty()) {
        const auto [folder, depth] = todo.back();
        todo.pop_back();
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator d(folder, ec), end; !ec && d != end && taken < MAXENTRIES;
             d.increment(ec)) {
            ++taken;
            std::string name = d->path().filename().string();
            const std::string path = folder + sep + name;
            std::error_code e2;
            const fs::file_status st = d->symlink_status(e2); // folder links not followed
            if (fs::is_directory(st)) {
                if (depth + 1 < MAXDEPTH) todo.emplace_back(path, depth + 1);
            } else if (fs::is_regular_file(st) ||
                       (fs::is_symlink(st) && fs::is_regular_file(d->status(e2)) &&
                        insideroots(path))) {
                entries.push_back({root, path});
            }
            names.push_back(std::move(name));
        }
        ++folders;
        if (cache) cache->keep(folder, names);
    }
}

bool candidateindex::insideroots(const std::string& link) const {
    std::error_code ec;
    const std::string real = fs::canonical(link, ec).string();
    return !ec && std::any_of(reals.begin(), reals.end(), [&](const std::string& r) {
        return fsys::inside(real.c_str(), r.c_str(), style);
    });
}

std::vector<std::string> candidateindex::pick(const std::vector<size_t>& found) const {
    std::vector<std::string> paths;
    for (size_t i : found)
        paths.push_back(entries[i].path);
    std::sort(paths.begin(), paths.end());
    if (paths.size() < 2) return paths;
    // One file reached through two roots (a runtime inside another, a link) is one.
    std::vector<std::string> once;
    std::set<std::string> ids;
    for (std::string& p : paths) {
        const std::string id = fsys::fileid(p.c_str());
        if (id.empty() || ids.insert(id).second) once.push_back(std::move(p));
    }
    return once;
}

std::vector<std::string> candidateindex::find(const std::string& ref) const {
    const std::vector<std::string> parts = components(ref);
    if (parts.empty()) return {};
    for (size_t i = parts.size() - 1; i-- > 0;) {
        if (lowered(parts[i]) != "runtime") continue;
        std::string tail;
        for (size_t k = i + 1; k < parts.size(); ++k)
            tail += tail.empty() ? lowered(parts[k]) : '/' + lowered(parts[k]);
        auto it = bytail.find(tail);
        if (it != bytail.end()) return pick(it->second);
        break; // the last Runtime folder only
    }
    auto it = byname.find(lowered(parts.back()));
    return it == byname.end() ? std::vector<std::string>{} : pick(it->second);
}

std::string relativeform(const std::string& path, const poserplace& pl) {
    const int r = pl.rootof(path.c_str());
    if (r < 0) return "";
    const char sep = fsys::separator(pl.style);
    size_t n = strlen(pl.root(r));
    while (n > 0 && pl.root(r)[n - 1] == sep)
        --n;
    if (path.size() <= n + 1) return "";
    std::string s = path.substr(n);
    for (char& c : s)
        if (c == sep) c = ':';
    return s;
}
