// The tree copy: the examined file and every file it refers to, into an echo folder.
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "scene/filetypes.h"
#include "scene/geomref.h"
#include "scene/references.h"
#include "text/text.h"
#include "tools/tools.h"

static bool samepathnocase(const std::string& x, const std::string& y) {
    return samenocase(x.c_str(), y.c_str());
}

// p with its last four characters (".cr2") replaced by ext (".rsr").
static std::string withext(std::string p, const char* ext) {
    if (p.size() > 4) p.replace(p.size() - 4, 4, ext);
    return p;
}

copyreport copytree(const toolenv& t) {
    copyreport r;
    scene& sc = t.sc;
    const poserplace& pl = t.pl;
    const char sep = fsys::separator(pl.style);
    const char* poser = pl.posername;
    // The examined file may lie in the Poser folder or in any runtime.
    const int home = pl.rootof(sc.orig);
    if (home < 0 || !sc.orig[strlen(pl.root(home))] || climbsout(sc.orig + strlen(pl.root(home)))) {
        t.ui.messagebox(printable(sc.orig).c_str(),
                        "The file that I am looking at is not in your Poser area", BOX_WARNING,
                        false);
        return r;
    }
    char echo[PATHLEN];
    scopy(echo, poser, PATHLEN);
    if (!t.ui.choosefolder(echo, poser, "echo folder for this model's files?")) return r;
    for (size_t n = strlen(echo); n > 1 && echo[n - 1] == sep && echo[n - 2] != ':';)
        echo[--n] = 0;
    // A new echo folder is made (its parent must be there).
    if (!fsys::isfolder(echo) && !fsys::makefolder(echo)) {
        t.ui.messagebox(printable(echo).c_str(), "I can't make this folder", BOX_WARNING, false);
        return r;
    }
    r.ran = true;
    std::unordered_set<std::string> done;          // each destination is handled once per run
    std::unordered_map<std::string, bool> folders; // folders made (or not) this run
    std::unordered_map<std::string, bool> within;  // folders whose real path is in the echo folder
    auto refuse = [&](const std::string& path, const char* why) {
        t.ui.messagebox(printable(path).c_str(), "this file is not in your Poser setup",
                        BOX_WARNING, false);
        ++r.refused;
        r.skipped.push_back({path, why});
    };
    auto fail = [&](const std::string& dest) {
        r.failed.push_back(dest);
        r.skipped.push_back({dest, "failed"});
    };
    // An echo folder inside the Poser folder or a runtime holds their own files: what is
    // there already is never replaced by a file of another root.
    const bool intoroots = pl.rootof((std::string(echo) + sep).c_str()) >= 0;
    std::set<int> from; // the roots files were copied from
    // Copies src (below root i) to dest; a source that is not there is not a failure (the
    // listing shows it missing), anything else that leaves dest unwritten is. One there
    // already (an earlier copy) is kept, and said.
    auto copy = [&](const std::string& src, const std::string& dest, int i) {
        const char* root = pl.root(i);
        switch (fsys::copyunlessexists(src.c_str(), dest.c_str(), root)) {
        case fsys::copyresult::copied:
            ++r.copied;
            from.insert(i);
            break;
        case fsys::copyresult::exists:
            r.skipped.push_back({dest, "there already in the echo folder: not replaced", true});
            break;
        case fsys::copyresult::failed:
            if (fsys::isreadable(src.c_str(), root)) fail(dest);
            break;
        }
    };
    fsys::foldercache cache, echocache;
    // Places src (below root i) at the same place below the echo folder; the examined file
    // is written from memory, with the tools' edits, and its companions (.rsr, .png,
    // .xmp, when there) copied beside it.
    auto place = [&](const std::string& src, int root, bool examined) {
        // A reference outside every root, or climbing out of it, is not copied.
        const size_t n = root >= 0 ? strlen(pl.root(root)) : 0;
        if (root < 0 || climbsout(src.c_str() + n)) {
            refuse(src, "outside your Poser folder and runtimes");
            return;
        }
        // Into the folders of the echo tree that are there, whatever their case.
        const std::string dest = fsys::diskspelling(echo + src.substr(n), echo, echocache);
        if (!done.insert(dest).second) return;
        // Nothing is written where the echo folder's real path does not lead (a link
        // inside it to elsewhere). A folder is looked at once; a file only when it is a
        // link itself.
        const std::string folder = dest.substr(0, dest.rfind(sep));
        auto in = within.find(folder);
        if (in == within.end())
            in = within.emplace(folder, fsys::writeinside(folder.c_str(), echo)).first;
        if (!in->second || (fsys::islink(dest.c_str()) && !fsys::writeinside(dest.c_str(), echo))) {
            refuse(dest, "its place in the echo folder leads elsewhere");
            return;
        }
        auto made = folders.find(folder);
        if (made == folders.end())
            made = folders.emplace(folder, fopentree(dest.c_str(), pl.style) != 0).first;
        if (samepathnocase(dest, src) || fsys::samefile(dest.c_str(), src.c_str())) return;
        if (!made->second) {
            fail(dest);
            return;
        }
        if (src.size() >= 512)
            r.skipped.push_back({src,
                                 "copied, but its path is longer than the 511 characters "
                                 "Poser's lists take",
                                 true});
        if (!examined) {
            copy(src, dest, root);
            return;
        }
        if (intoroots && fsys::isreadable(dest.c_str())) {
            r.skipped.push_back({dest, "there already in your Poser folder: not replaced"});
            return;
        }
        fsys::safewriter w;
        if (!w.open(dest.c_str(), true, iscompressedname(dest.c_str()))) {
            fail(dest);
            return;
        }
        writetext(sc, w);
        if (!w.commit()) {
            fail(dest);
            return;
        }
        ++r.copied;
        from.insert(root);
        for (const char* ext : {".rsr", ".png", ".xmp"})
            if (src.size() > 4 && dest.size() > 4 &&
                !samepathnocase(withext(src, ext), withext(dest, ext)) &&
                fsys::isreadable(withext(src, ext).c_str(), pl.root(root)))
                copy(withext(src, ext), withext(dest, ext), root);
    };
    place(sc.orig, pl.rootof(sc.orig), true);
    std::unordered_map<std::string, located> where; // references looked up, each once
    std::unordered_set<std::string> missing;        // each missing file said once
    for (int i = 1; i < sc.nn; ++i)
        eachgeomline(sc, sc.items[i], [&](int g) {
            const char* ref = sc.hasline(g) ? findgeom(sc.lines[g]) : nullptr;
            if (!ref || !*ref) return;
            // Copied from where the resolver finds it (the root that holds it, as the disk
            // spells it), to the same place below the echo folder.
            auto known = where.find(ref); // many references name the same file
            if (known == where.end()) known = where.emplace(ref, locate(ref, pl, &cache)).first;
            const located& l = known->second;
            if (!l.found && !isgroundtexture(ref)) {
                if (missing.insert(l.path).second) r.skipped.push_back({l.path, notfound(l)});
                return;
            }
            place(l.path, l.root >= 0 ? l.root : pl.rootof(l.path.c_str()), false);
        });
    // Node images, morph files and scripts found (the check names the others); a bare name
    // lies beside the Poser file, so its copy lies beside the file's copy.
    eachfileref(sc, [&](const fileref& ref) {
        const located l = locatefileref(ref, sc, pl, &cache);
        if (l.found)
            place(l.path, l.root >= 0 ? l.root : pl.rootof(l.path.c_str()), false);
        else if (missing.insert(l.path).second)
            r.skipped.push_back({l.path, notfound(l)});
    });
    // After the count and the roots the files came from, every file not copied, with why.
    if (from.empty()) from.insert(home);
    std::string roots;
    for (auto i = from.begin(); i != from.end(); ++i)
        roots += (i == from.begin()            ? ""
                  : std::next(i) == from.end() ? " and "
                                               : ", ") +
                 printable(pl.root(*i));
    std::string text =
        "I copied " + counted(r.copied, "file") + " from " + roots + " to " + printable(echo);
    for (const copyreport::skip& s : r.skipped)
        text += "\n" + printable(s.path) + ": " + s.why;
    t.ui.messagebox(text.c_str(), "copying", BOX_OK, false);
    char text2[3 * PATHLEN];
    if (!r.failed.empty()) {
        snprintf(text2, sizeof text2, "I couldn't copy %d file%s; the first of them is",
                 (int)r.failed.size(), r.failed.size() == 1 ? "" : "s");
        t.ui.messagebox(printable(r.failed[0]).c_str(), text2, BOX_WARNING, false);
    }
    return r;
}
