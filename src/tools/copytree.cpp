#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "scene/filetypes.h"
#include "shell/app.h"
#include "shell/window.h"
#include "text/text.h"
#include "tools/tools.h"

// The file a line refers to, as a path on disk.
static std::string sourceof(const app& a, const char* line, char sep) {
    const size_t len = strlen(line);
    std::string src;
    auto appendpath = [&](const char* t) {
        src = a.st.posername;
        for (; *t; ++t) src += *t == ':' ? sep : *t;
    };
    if (len && line[len - 1] == '"') {
        const char* t = findfirstquote(line) + 1;
        if (fsys::isabsolute(a.st.style, t))
            src = t;
        else if (strcmp(t, "GetStringRes(1029,7)\"") == 0)
            appendpath(":Runtime:Textures:Ground Default Texture.tif\"");
        else
            appendpath(t);
    } else {
        appendpath(findfirstcolon(line));
    }
    if (!src.empty() && src.back() == '"') src.pop_back();
    return src;
}

static bool samepathnocase(const std::string& x, const std::string& y) {
    return samenocase(x.c_str(), y.c_str());
}

static std::string withrsr(std::string p) {
    if (p.size() > 4) p.replace(p.size() - 4, 4, ".rsr");
    return p;
}

copyreport copytree(app& a) {
    copyreport r;
    scene& sc = a.sc;
    const char sep = fsys::separator(a.st.style);
    const char* poser = a.st.posername;
    const size_t n = strlen(poser);
    if (!fsys::inside(sc.orig, poser, a.st.style) || !sc.orig[n] || climbsout(sc.orig + n)) {
        messagebox(a, sc.orig, "The file that I am looking at is not in your Poser area", BOX_WARNING,
                   false);
        return r;
    }
    char chosen[PATHLEN];
    scopy(chosen, poser, PATHLEN);
    if (!GetFileName(a, chosen, poser,
                     "Any file in the Poser echo folder that you want me to copy this model's files to?",
                     filterall, 1))
        return r;
    r.ran = true;
    char echo[PATHLEN];
    folderof(echo, chosen, sep);
    std::unordered_set<std::string> done;          // each destination is handled once per run
    std::unordered_map<std::string, bool> folders; // folders made (or not) this run
    std::unordered_map<std::string, bool> within;  // folders whose real path is in the echo folder
    auto refuse = [&](const std::string& path) {
        messagebox(a, path.c_str(), "this file is not in your Poser setup", BOX_WARNING, false);
        ++r.refused;
    };
    // Copies src to dest; a source that is not there is not a failure (the listing shows
    // it missing), anything else that leaves dest unwritten is.
    auto copy = [&](const std::string& src, const std::string& dest) {
        switch (fsys::copyunlessexists(src.c_str(), dest.c_str(), poser)) {
        case fsys::copyresult::copied: ++r.copied; break;
        case fsys::copyresult::exists: break;
        case fsys::copyresult::failed:
            if (fsys::isreadable(src.c_str(), poser)) r.failed.push_back(dest);
            break;
        }
    };
    for (int i = 0; i < sc.nn; ++i) {
        std::string src;
        if (i == 0) {
            src = sc.orig;
        } else {
            const int g = sc.items[i].geomline;
            if (g < 0 || g >= sc.filelines || !sc.lines[g] || !sc.lines[g][0]) continue;
            src = sourceof(a, sc.lines[g], sep);
        }
        // A reference outside the Poser folder, or climbing out of it, is not copied.
        if (!fsys::inside(src.c_str(), poser, a.st.style) || climbsout(src.c_str() + n)) {
            refuse(src);
            continue;
        }
        const std::string dest = echo + src.substr(n);
        if (!done.insert(dest).second) continue;
        // Nothing is written where the echo folder's real path does not lead (a link
        // inside it to elsewhere). A folder is looked at once; a file only when it is a
        // link itself.
        const std::string folder = dest.substr(0, dest.rfind(sep));
        auto in = within.find(folder);
        if (in == within.end()) in = within.emplace(folder, fsys::writeinside(folder.c_str(), echo)).first;
        if (!in->second || (fsys::islink(dest.c_str()) && !fsys::writeinside(dest.c_str(), echo))) {
            refuse(dest);
            continue;
        }
        auto made = folders.find(folder);
        if (made == folders.end())
            made = folders.emplace(folder, fopentree(dest.c_str(), a.st.style) != 0).first;
        if (samepathnocase(dest, src) || fsys::samefile(dest.c_str(), src.c_str())) continue;
        if (!made->second) {
            r.failed.push_back(dest);
            continue;
        }
        if (i == 0) {
            // The examined file comes from memory, with the tools' edits.
            fsys::safewriter w;
            if (!w.open(dest.c_str(), true, iscompressedname(dest.c_str()))) {
                r.failed.push_back(dest);
                continue;
            }
            writetext(a, w);
            if (!w.commit()) {
                r.failed.push_back(dest);
                continue;
            }
            ++r.copied;
            if (src.size() > 4 && dest.size() > 4 && !samepathnocase(withrsr(src), withrsr(dest)))
                copy(withrsr(src), withrsr(dest));
        } else {
            copy(src, dest);
        }
    }
    char text[3 * PATHLEN];
    snprintf(text, sizeof text, "I copied %d files from %s\\-- to %s\\--", r.copied, poser, echo);
    messagebox(a, text, "copying", BOX_OK, false);
    if (!r.failed.empty()) {
        snprintf(text, sizeof text, "I couldn't copy %d file%s; the first of them is",
                 (int)r.failed.size(), r.failed.size() == 1 ? "" : "s");
        messagebox(a, r.failed[0].c_str(), text, BOX_WARNING, false);
    }
    return r;
}
