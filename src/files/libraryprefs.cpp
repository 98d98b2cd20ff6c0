// Poser's library preferences file, read with pugixml.
#include "files/libraryprefs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <pugixml.hpp>

#include "files/paths.h"
#include "files/readfile.h"
#include "files/system.h"

namespace fsys {

namespace {

bool sameword(const std::string& a, const char* b) {
    if (a.size() != strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower8(a[i]) != lower8(b[i])) return false;
    return true;
}

// A path of another system than this one: a drive letter or UNC share read on POSIX, a
// POSIX path read on Windows.
const char* foreign(const std::string& p) {
    const bool windows = p.size() >= 2 && (p[1] == ':' || (p[0] == '\\' && p[1] == '\\'));
#ifdef _WIN32
    if (!windows && !p.empty() && p[0] == '/')
        return "a macOS or Linux path: no folder on this system";
    return nullptr;
#else
    return windows ? "a Windows path: no folder on this system" : nullptr;
#endif
}

// The folder holding the Runtime folder that `written` lies in: "...\Runtime\libraries"
// and "...\Runtime" give the folder above Runtime; anything else is taken as it is.
std::string rootof(const std::string& written) {
    const bool windows = written.size() >= 2 && (written[1] == ':' || written[0] == '\\');
    auto sep = [&](char c) { return c == '/' || (windows && c == '\\'); };
    std::string p = written;
    while (p.size() > 1 && sep(p.back()))
        p.pop_back();
    auto cut = [&](const char* last) {
        size_t at = p.size();
        while (at > 0 && !sep(p[at - 1]))
            --at;
        if (at == 0 || !sameword(p.substr(at), last)) return false;
        p.resize(at - 1);
        while (p.size() > 1 && sep(p.back()))
            p.pop_back();
        return true;
    };
    if (cut("libraries")) {
        if (!cut("Runtime")) return written; // "...\libraries" without Runtime: as written
    } else {
        cut("Runtime");
    }
    return p;
}

// What one folder is known by, however it is spelled: its real path, in one form (on
// Windows, where case does not matter, in lower case).
std::string folderkey(const std::string& folder) {
    std::error_code ec;
    fs::path real = fs::canonical(folder, ec);
    if (ec) real = folder;
    std::string key = real.lexically_normal().string();
    while (key.size() > 1 && (key.back() == '/' || key.back() == '\\'))
        key.pop_back();
#ifdef _WIN32
    for (char& c : key)
        c = lower8(c == '/' ? '\\' : c);
#endif
    return key;
}

} // namespace

libraryprefs readlibraryprefs(const char* path) {
    libraryprefs r;
    FILE* f = openread(path);
    const long long size = filesize(f);
    if (size < 0) {
        if (f) fclose(f);
        r.problem = "I can't open this file";
        return r;
    }
    if (size > PREFSBYTES) {
        fclose(f);
        r.problem = "This file is larger than Poser's library preferences (1 MiB at most)";
        return r;
    }
    std::unique_ptr<char[]> buf(new (std::nothrow) char[size_t(size) + 1]);
    const size_t got = buf ? fread(buf.get(), 1, size_t(size), f) : 0;
    fclose(f);
    if (!buf || got != size_t(size)) {
        r.problem = "I can't read this file";
        return r;
    }
    // No DTD is processed: a document type is skipped, its entities never expanded, and
    // nothing outside this buffer is ever read.
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(buf.get(), got, pugi::parse_default & ~pugi::parse_doctype);
    const pugi::xml_node root = doc.document_element();
    if (!parsed) {
        r.problem = std::string("This is not XML (") + parsed.description() + ")";
        return r;
    }
    if (strcmp(root.name(), "LibraryPreferences") != 0) {
        r.problem = "This is not Poser's library preferences file (LibraryPrefs.xml)";
        return r;
    }
    std::set<std::string> seen; // real paths, and the spellings of folders not there
    for (pugi::xml_node n = root.child("ContentFolder"); n; n = n.next_sibling("ContentFolder")) {
        contentfolder c;
        c.written = n.attribute("folder").as_string();
        if (c.written.empty()) continue;
        c.root = rootof(c.written);
        if (const char* why = foreign(c.written))
            c.problem = why;
        else if (!isabsolute(nativestyle(), c.root.c_str()))
            c.problem = "a relative folder: it would depend on the current folder";
        else if (!isfolder(c.root.c_str()))
            c.problem = "not there";
        else if (!isfolder((c.root + separator(nativestyle()) + "Runtime").c_str()))
            c.problem = "holds no Runtime folder";
        // One folder is one runtime, however many spellings name it ("W/R1/.", "W//R1").
        if (!seen.insert(c.problem.empty() ? folderkey(c.root) : "\n" + c.written).second) {
            ++r.repeated;
            continue;
        }
        if (r.folders.size() >= PREFSFOLDERS) {
            ++r.more;
            continue;
        }
        r.folders.push_back(std::move(c));
    }
    return r;
}

std::vector<std::string> leftout(const libraryprefs& lp) {
    std::vector<std::string> out;
    if (lp.repeated)
        out.push_back(std::to_string(lp.repeated) +
                      (lp.repeated == 1 ? " folder is" : " folders are") +
                      " named again (another spelling of a folder above): not added again");
    if (lp.more)
        out.push_back(std::to_string(lp.more) + (lp.more == 1 ? " folder" : " folders") +
                      " after the first " + std::to_string(PREFSFOLDERS) + ": not added");
    return out;
}

std::vector<std::string> findlibraryprefs() {
    std::vector<std::string> out;
    auto look = [&](const fs::path& base, const char* prefix) {
        std::error_code ec;
        // Each installation's folder ("Poser", "Poser Pro", "Poser 7"), and each version's
        // folder inside it ("13", "9.0"); bounded, as every walk of a user's folders is.
        int seen = 0;
        for (fs::directory_iterator d(base, ec), end; !ec && d != end && seen < 256;
             d.increment(ec), ++seen) {
            const std::string name = d->path().filename().string();
            if (name.compare(0, strlen(prefix), prefix) != 0) continue;
            const fs::path file = d->path() / "LibraryPrefs.xml";
            if (fs::is_regular_file(file, ec)) out.push_back(file.string());
            int inner = 0;
            for (fs::directory_iterator v(d->path(), ec), vend; !ec && v != vend && inner < 256;
                 v.increment(ec), ++inner) {
                const fs::path vf = v->path() / "LibraryPrefs.xml";
                if (fs::is_regular_file(vf, ec)) out.push_back(vf.string());
            }
            ec.clear();
        }
    };
#ifdef _WIN32
    if (const char* appdata = getenv("APPDATA")) look(appdata, "Poser");
#else
    if (const char* home = getenv("HOME")) {
        look(fs::path(home) / "Library" / "Application Support", "Poser");
        look(fs::path(home) / "Library" / "Preferences", "Poser");
    }
#endif
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace fsys
