// A product's entries: from a zip's directory or a folder's walk, and the names that are
// unsafe to unpack.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "product/product.h"
#include "text/text.h"

namespace fs = std::filesystem;

namespace {

// Both kinds of product fill one list of entries and then read an entry's bytes by its index in
// that list. openproduct picks the kind by looking at the path, fills the list and returns the
// source, or returns null with the reason in why. The list's order must not change afterwards,
// because a zip's index is also its place in the archive's directory. Reads answer with a reason
// when they fail, and unsafename judges a name by its text alone, without touching the disk.
class zipproduct : public productsource {
  public:
    fsys::zipreader zip;
    const char* read(size_t i, std::string& out, long long limit) override {
        return fsys::zipfailure(zip.read(i, out, limit));
    }
    const char* readinto(size_t i, char* out, size_t n) override {
        return fsys::zipfailure(zip.readinto(i, out, n));
    }
};

// Folders this deep below the product are said, not walked: no product needs them.
constexpr size_t MAXFOLDERDEPTH = 256;

class folderproduct : public productsource {
  public:
    std::string root; // with its separator at the end
    // Entry i opened: a regular file, never through a link; null when it can't be.
    FILE* open(size_t i) const {
        const productentry& e = entries[i];
        if (e.link) return nullptr;
        std::string path = root + e.name;
#ifdef _WIN32
        // Only the part after root is changed, since entry names use '/' while root stays as the
        // caller wrote it.
        std::replace(path.begin() + long(root.size()), path.end(), '/', '\\');
#endif
        return fsys::openreadhere(path.c_str());
    }
    const char* readinto(size_t i, char* out, size_t n) override {
        FILE* f = open(i);
        if (!f) return "I can't open it as a file";
        // The file must hold exactly n bytes. If 100 were expected and it now has 101, fread fills
        // all 100 but fgetc still finds a byte, so growth is noticed as well as shrinking.
        const bool whole = fread(out, 1, n, f) == n && fgetc(f) == EOF;
        fclose(f);
        return whole ? nullptr : "it changed while I read it";
    }
    const char* read(size_t i, std::string& out, long long limit) override {
        out.clear();
        FILE* f = open(i);
        if (!f) return "I can't open it as a file";
        char buf[1 << 16];
        size_t n;
        const char* why = nullptr;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
            // The check comes before the append, so out never grows past limit; a file of exactly
            // limit bytes passes. With a limit of 100,000 and a file of 120,000, the first 65,536
            // bytes are kept and the second block stops the read.
            if ((long long)(out.size() + n) > limit) {
                why = "it is larger than the memory I may take for one file";
                break;
            }
            out.append(buf, n);
        }
        // fread gives 0 both at the end and on an error, and only ferror tells them apart.
        if (!why && ferror(f)) why = "I can't read it";
        fclose(f);
        // After a failure the caller gets an empty string whose memory is given back, which clear
        // alone need not do.
        if (why) std::string().swap(out);
        return why;
    }
};

// The entries below root, '/' between names, sorted; links are entries (never followed).
bool walkfolder(folderproduct& p, std::string& why) {
    std::error_code ec;
    const fs::path top(p.root);
    std::vector<std::pair<fs::path, size_t>> todo{{top, 0}};
    size_t left = 0;
    while (!todo.empty()) {
        // The pair is copied, not referenced, so it outlives the pop_back that follows.
        const auto [dir, depth] = todo.back();
        todo.pop_back();
        fs::directory_iterator it(dir, ec), end;
        if (ec) {
            // Only the product's own folder is fatal when it can't be read; a folder further down
            // costs a note and the walk goes on.
            if (dir == top) {
                why = "I can't read this folder";
                return false;
            }
            p.notes.push_back("I can't read the folder " +
                              printable(dir.lexically_relative(top).generic_string()));
            continue;
        }
        for (; it != end; it.increment(ec)) {
            if (ec) break;
            // Once the list is full nothing more is added, but the loop keeps counting so that the
            // note can say how many were left out.
            if (p.entries.size() >= MAXPRODUCTENTRIES) {
                ++left;
                continue;
            }
            productentry e;
            e.name = it->path().lexically_relative(top).generic_string();
            // This status describes a link itself and not its target. A link to a folder is thus
            // never walked, and a loop of links can't trap the walk.
            const fs::file_status st = it->symlink_status(ec);
            e.link = fs::is_symlink(st);
            e.folder = !e.link && fs::is_directory(st);
            // Whatever is neither link, folder nor regular file lands here, such as a pipe, and so
            // does an entry whose status can't be read.
            e.special = !e.link && !e.folder && !fs::is_regular_file(st);
            if (!e.link && !e.folder && !e.special) e.size = (long long)it->file_size(ec);
            if (e.folder) {
                // The product's own folder has depth 0, so a folder found at depth 255 is listed
                // but not opened, as 255 + 1 reaches the limit.
                if (depth + 1 >= MAXFOLDERDEPTH)
                    p.notes.push_back("This folder lies too deep for me: I haven't looked into "
                                      "it: " +
                                      printable(e.name));
                else
                    todo.emplace_back(it->path(), depth + 1);
                // The closing '/' marks a folder in its name, and unsafename looks for it.
                e.name += '/';
            }
            p.entries.push_back(std::move(e));
        }
    }
    if (left)
        p.notes.push_back("It holds more than " + std::to_string(MAXPRODUCTENTRIES) +
                          " entries: I left " + std::to_string(left) + " out");
    // Directories are read in no fixed order; sorting makes the same folder give the same list
    // each time.
    std::sort(p.entries.begin(), p.entries.end(),
              [](const productentry& a, const productentry& b) { return a.name < b.name; });
    return true;
}

// Windows' device names: no file may carry one, with or without an extension.
const char* const devices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
                               "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                               "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

bool devicename(const std::string& part) {
    // The stem ends at the first dot, so "nul.tar.gz" counts as NUL. The lengths must match as
    // well, or "console" would be taken for CON.
    const std::string stem = part.substr(0, part.find('.'));
    for (const char* d : devices)
        if (stem.size() == strlen(d) && samestartnocase(stem.c_str(), d, stem.size())) return true;
    return false;
}

} // namespace

// The answer is null when no rule is broken, else the reason for the first one that is, so the
// order of the checks decides what the user reads.
const char* unsafename(const std::string& name) {
    if (name.empty()) return "it has no name";
    if (name.size() > MAXENTRYNAME) return "its name is longer than 4,096 bytes";
    if (name[0] == '/') return "its name is absolute: it would be written from the disk's top";
    if (name.size() > 1 && name[1] == ':' && isalpha((unsigned char)name[0]))
        return "its name starts with a drive";
    if (name.find('\\') != std::string::npos)
        return "its name holds a backslash (a folder break on Windows, a name elsewhere)";
    // The bytes are taken as unsigned because signed ones from 0x80 up would be negative and fall
    // below 0x20, refusing names with accents.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) return "its name holds a control character";
    if (name.find_first_of("<>:\"|?*") != std::string::npos)
        return "its name holds a character Windows can't hold in a name (< > : \" | ? *)";
    const bool folder = name.back() == '/';
    const std::string body = folder ? name.substr(0, name.size() - 1) : name;
    for (size_t at = 0; at <= body.size();) {
        size_t end = body.find('/', at);
        if (end == std::string::npos) end = body.size();
        const std::string part = body.substr(at, end - at);
        // This comes before the check for a closing dot, which ".." would also meet and which
        // would give the wrong reason.
        if (part == "..") return "its name holds \"..\": it would be written outside the folder";
        if (!part.empty() && part != "." && (part.back() == '.' || part.back() == ' '))
            return "a name in it ends in a dot or a blank, which Windows drops";
        if (devicename(part)) return "a name in it is a device's on Windows (CON, NUL, COM1...)";
        at = end + 1;
    }
    return nullptr;
}

std::unique_ptr<productsource> openproduct(const std::string& path, std::string& why) {
    std::error_code ec;
    // Links are followed here, unlike in the walk, so the product's own path may be a link.
    const fs::file_status st = fs::status(path, ec);
    if (ec || !fs::exists(st)) {
        why = "there is nothing there";
        return nullptr;
    }
    if (fs::is_directory(st)) {
        auto p = std::make_unique<folderproduct>();
        p->root = path;
        const char sep = fsys::separator(fsys::nativestyle());
        // open joins root and the entry's name directly, so root needs its separator. An empty
        // path has already been turned away above, so back() has a character to look at.
        if (p->root.back() != sep && p->root.back() != '/') p->root += sep;
        if (!walkfolder(*p, why)) return nullptr;
        return p;
    }
    auto z = std::make_unique<zipproduct>();
    if (!z->zip.open(path.c_str(), why)) return nullptr;
    std::vector<fsys::zipentry> list = z->zip.takeentries();
    z->entries.reserve(list.size());
    // The entries are copied one for one and in order, as read and readinto pass their index
    // straight to the zip.
    for (fsys::zipentry& e : list) {
        productentry p;
        p.name = std::move(e.name);
        p.size = e.size;
        p.folder = e.folder;
        p.link = e.link;
        p.encrypted = e.encrypted;
        p.unsupported = e.unsupported;
        z->entries.push_back(std::move(p));
    }
    if (z->zip.leftout())
        z->notes.push_back("It holds more than " + std::to_string(MAXPRODUCTENTRIES) +
                           " entries: I left " + std::to_string(z->zip.leftout()) + " out");
    return z;
}
