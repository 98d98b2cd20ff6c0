#include <cstring>
#include <string>
#include <unordered_set>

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

void copytree(app& a) {
    scene& sc = a.sc;
    const char sep = fsys::separator(a.st.style);
    const char* poser = a.st.posername;
    const size_t n = strlen(poser);
    if (!samestartnocase(sc.orig, poser, (int)n) || sc.orig[n] != sep || climbsout(sc.orig + n)) {
        messagebox(a, sc.orig, "The file that I am looking at is not in your Poser area", BOX_WARNING,
                   false);
        return;
    }
    char chosen[PATHLEN];
    scopy(chosen, poser, PATHLEN);
    if (!GetFileName(a, chosen, poser,
                     "Any file in the Poser echo folder that you want me to copy this model's files to?",
                     filterall, 1))
        return;
    char echo[PATHLEN];
    folderof(echo, chosen, sep);
    int count = 0;
    std::unordered_set<std::string> done;    // each destination is handled once per run
    std::unordered_set<std::string> folders; // folders known to be there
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
        if (!samestartnocase(src.c_str(), poser, (int)n) || climbsout(src.c_str() + n)) {
            messagebox(a, src.c_str(), "this file is not in your Poser setup", BOX_WARNING, false);
            continue;
        }
        const std::string dest = echo + src.substr(n);
        if (!done.insert(dest).second) continue;
        const std::string folder = dest.substr(0, dest.rfind(sep));
        if (folders.insert(folder).second) fopentree(dest.c_str(), a.st.style);
        if (samepathnocase(dest, src)) continue;
        if (i == 0) {
            // The examined file comes from memory, with the tools' edits.
            fsys::safewriter w;
            if (!w.open(dest.c_str(), true)) {
                messagebox(a, dest.c_str(), "I can't open this file", BOX_WARNING, false);
                return;
            }
            writetext(a, w);
            if (!w.commit()) {
                messagebox(a, dest.c_str(), "I couldn't write all of this file: it is left as it was",
                           BOX_WARNING, false);
                return;
            }
            ++count;
            if (src.size() > 4 && dest.size() > 4 && !samepathnocase(withrsr(src), withrsr(dest)) &&
                fsys::copyunlessexists(withrsr(src).c_str(), withrsr(dest).c_str(), poser))
                ++count;
        } else if (fsys::copyunlessexists(src.c_str(), dest.c_str(), poser)) {
            ++count;
        }
    }
    char text[3 * PATHLEN];
    snprintf(text, sizeof text, "I copied %d files from %s\\-- to %s\\--", count, poser, echo);
    messagebox(a, text, "copying", BOX_OK, false);
}
