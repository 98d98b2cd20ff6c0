// Packing a product: what the Poser files need, gathered and written as one zip.
#include "product/pack.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "product/product.h"
#include "scene/reader.h"
#include "scene/references.h"
#include "text/text.h"

namespace fs = std::filesystem;

namespace {

// The entry a file below root has in the zip, or why it has none.
const char* entryof(const std::string& path, const char* root, char sep, std::string& entry) {
    const size_t n = strlen(root);
    if (path.size() <= n + 1 || path.compare(0, n, root) != 0 || path[n] != sep)
        return "it lies in none of your content folders";
    entry = path.substr(n + 1);
    std::replace(entry.begin(), entry.end(), sep, '/');
    if (!samestartnocase(entry.c_str(), "runtime/", 8)) return "it lies outside Runtime";
    return unsafename(entry);
}

// Companions a library file has beside it.
const char* const companions[] = {".png", ".rsr", ".xmp"};

} // namespace

packplan planpack(const std::vector<std::string>& poserfiles, const poserplace& pl,
                  const std::vector<int>& own) {
    packplan p;
    const char sep = fsys::separator(pl.style);
    std::set<int> packed(own.begin(), own.end());
    for (const std::string& f : poserfiles)
        if (const int r = pl.rootof(f.c_str()); r >= 0) packed.insert(r);
    std::map<std::string, std::string> files; // entry -> path
    std::map<std::string, std::string> deps;  // path -> root
    std::set<std::string> said;               // problems said once
    fsys::foldercache folders;
    // A file found in root r: packed, or a dependency.
    auto take = [&](const std::string& path, int r) {
        if (r < 0) r = pl.rootof(path.c_str());
        if (r >= 0 && !packed.count(r)) {
            deps.emplace(path, pl.root(r));
            return;
        }
        std::string entry;
        if (const char* why = r < 0 ? "it lies in none of your content folders"
                                    : entryof(path, pl.root(r), sep, entry)) {
            if (said.insert(path).second)
                p.problems.push_back(printable(path) + ": not packed: " + why);
            return;
        }
        files.emplace(entry, path);
    };
    scene sc;
    for (const std::string& f : poserfiles) {
        const int home = pl.rootof(f.c_str());
        take(f, home);
        // Its thumbnail and companions, when there.
        const size_t dot = f.find_last_of('.');
        for (const char* c : companions) {
            std::string real;
            if (dot != std::string::npos &&
                fsys::findpath((f.substr(0, dot) + c).c_str(), home >= 0 ? pl.root(home) : nullptr,
                               real, &folders, true))
                take(real, home);
        }
        if (f.size() >= PATHLEN) continue;
        scopy(sc.filename, f.c_str(), PATHLEN);
        readenv env{nullptr, nullptr, nullptr, 0};
        if (const char* why = readfailure(readposerfile(sc, env))) {
            p.problems.push_back(printable(f) + ": packed as it is, but I can't read it: " + why);
            continue;
        }
        poserplace here = pl;
        here.from = sc.orig;
        eachreference(sc, [&](const filereference& r) {
            if (isgroundtexture(r.ref.c_str())) return; // Poser's own, in every Poser
            if (r.absolutechecked && isabsolutereference(r.ref.c_str())) ++p.absolutes;
            const located where = r.file ? locatefileref(*r.file, sc, here, &folders)
                                         : locate(r.ref.c_str(), here, &folders);
            if (!where.found) {
                p.notfound.push_back({f, r.line + 1, r.written});
                return;
            }
            take(where.path, where.root);
        });
        sc.releasetext();
    }
    for (auto& [entry, path] : files)
        p.files.push_back({path, entry});
    for (auto& [path, root] : deps)
        p.dependencies.push_back({path, root});
    return p;
}

namespace {

void put16(std::string& s, unsigned v) {
    s += char(v & 0xff);
    s += char((v >> 8) & 0xff);
}
void put32(std::string& s, unsigned long v) {
    put16(s, unsigned(v & 0xffff));
    put16(s, unsigned((v >> 16) & 0xffff));
}

// Already compressed: stored as they are (deflating them again gains nothing).
const char* const storedends[] = {".png", ".jpg", ".jpeg", ".gif", ".zip", ".gz",
                                  ".obz", ".crz", ".pzz",  ".ppz", ".p2z", ".hrz",
                                  ".fcz", ".hdz", ".cmz",  ".ltz", ".mcz", ".mz5"};

bool storedname(const std::string& name) {
    for (const char* e : storedends)
        if (endsnocase(name, e)) return true;
    return false;
}

// Raw deflate of in, or empty when it would not be smaller.
std::string deflateraw(const std::string& in) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return "";
    std::string out(deflateBound(&z, (uLong)in.size()) + 64, '\0');
    z.next_in = (Bytef*)in.data();
    z.avail_in = (uInt)in.size();
    z.next_out = (Bytef*)out.data();
    z.avail_out = (uInt)out.size();
    const int r = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return r == Z_STREAM_END && out.size() < in.size() ? out : "";
}

// The file's bytes, when it is a regular file that stays as it was while read.
const char* readstill(const std::string& path, std::string& bytes) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    const auto time = fs::last_write_time(path, ec);
    if (ec) return "I can't look at it";
    if (size >= 0xFFFFFFFFull) return "it is larger than a zip without zip64 holds (4 GiB)";
    FILE* f = fsys::openread(path.c_str());
    if (!f) return "I can't open it as a file";
    bytes.resize(size_t(size));
    const bool whole = fread(bytes.data(), 1, bytes.size(), f) == bytes.size() && fgetc(f) == EOF;
    fclose(f);
    std::error_code ec2;
    if (!whole || fs::file_size(path, ec2) != size || fs::last_write_time(path, ec2) != time || ec2)
        return "it changed while I read it";
    return nullptr;
}

} // namespace

bool writepack(const packplan& plan, const std::string& out, std::string& why,
               std::vector<std::string>& leftout) {
    if (plan.files.size() > 0xFFFF) {
        why = "more than 65,535 files: I don't write zip64";
        return false;
    }
    fsys::safewriter w;
    if (!w.open(out.c_str(), false)) {
        why = w.why();
        return false;
    }
    std::string central;
    unsigned long at = 0;
    unsigned count = 0;
    for (const packplan::file& f : plan.files) {
        std::string bytes;
        if (const char* no = readstill(f.path, bytes)) {
            leftout.push_back(printable(f.path) + ": " + no);
            continue;
        }
        const unsigned long crc = crc32(0, (const Bytef*)bytes.data(), (uInt)bytes.size());
        std::string body = storedname(f.entry) ? std::string() : deflateraw(bytes);
        const bool deflated = !body.empty();
        if (!deflated) body.swap(bytes);
        if (at + body.size() + 30 + 4 * f.entry.size() >= 0xFFFFFFFFul) {
            why = "the zip would pass 4 GiB: I don't write zip64";
            return false;
        }
        // One fixed time (1980-01-01 00:00), no owner, no extra fields: the same files give
        // the same bytes.
        // A name beyond ASCII is written as UTF-8 (Windows-1252 bytes read as such), flagged
        // so, as every unzip tool then reads it.
        const std::string name = utf8text(f.entry);
        const bool ascii =
            std::all_of(name.begin(), name.end(), [](char c) { return (unsigned char)c < 0x80; });
        std::string common;
        put16(common, 20);                 // version needed: 2.0
        put16(common, ascii ? 0 : 0x0800); // flags: a UTF-8 name
        put16(common, deflated ? 8 : 0);   // method
        put16(common, 0);                  // time
        put16(common, 0x21);               // date
        put32(common, crc);
        put32(common, (unsigned long)body.size());
        put32(common, (unsigned long)(deflated ? bytes.size() : body.size()));
        put16(common, (unsigned)name.size());
        put16(common, 0); // extra
        std::string local;
        put32(local, 0x04034b50);
        local += common + name;
        w.write(local.data(), local.size());
        w.write(body.data(), body.size());
        put32(central, 0x02014b50);
        put16(central, 20); // made by: MS-DOS, 2.0 (no Unix owner or mode)
        central += common;
        put16(central, 0); // comment
        put16(central, 0); // disk
        put16(central, 0); // internal attributes
        put32(central, 0); // external attributes
        put32(central, at);
        central += name;
        at += (unsigned long)(local.size() + body.size());
        ++count;
    }
    std::string end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, count);
    put16(end, count);
    put32(end, (unsigned long)central.size());
    put32(end, at);
    put16(end, 0);
    w.write(central.data(), central.size());
    w.write(end.data(), end.size());
    if (!w.commit()) {
        why = w.why();
        return false;
    }
    return true;
}
