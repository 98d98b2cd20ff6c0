// The scanner of node images, morph files and scripts, and where each is found.
#include "scene/references.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "text/text.h"

const char* refkindname(refkind k) {
    switch (k) {
    case refkind::nodeimage:
        return "node image";
    case refkind::morph:
        return "morph";
    case refkind::script:
        return "script";
    }
    return "?";
}

namespace {

// Where a channel's binary deltas are when it says useBinaryMorph: in the .pmd its object
// names, in one the whole file names, else in the file's own .pmd beside it.
enum class deltas { none, object, file };
struct keyword {
    std::string_view word;
    refkind kind;
    bool own;     // names no file: other than "0", its deltas are in a .pmd (see `deltas`)
    deltas holds; // a .pmd this names holds the deltas of its object's, or the file's, channels
};
constexpr keyword keywords[] = {
    {"file", refkind::nodeimage, false, deltas::none},
    {"morphBinaryFile", refkind::morph, false, deltas::file},
    {"morphPmdFile", refkind::morph, false, deltas::object},
    {"injectPMDFileMorphs", refkind::morph, false, deltas::file},
    {"removePMDFileMorphs", refkind::morph, false, deltas::none},
    {"runPythonScript", refkind::script, false, deltas::none},
    {"readScript", refkind::script, false, deltas::none},
    {"useBinaryMorph", refkind::morph, true, deltas::none},
};
static_assert(std::all_of(std::begin(keywords), std::end(keywords),
                          [](const keyword& k) { return mayreference(k.word.data()); }),
              "every keyword passes the reader's first look");

// The keyword a line starts with, its value after it (blanks skipped), or null.
const keyword* keywordof(const char* line, const char*& value) {
    const char* p = skipsp(line);
    if (!mayreference(p)) return nullptr; // most lines: no comparison
    const char* e = findsp(p);
    for (const keyword& k : keywords)
        if (k.word == std::string_view(p, size_t(e - p))) {
            value = skipsp(e);
            return &k;
        }
    return nullptr;
}

} // namespace

bool namesfile(const char* line) {
    const char* value;
    return keywordof(line, value) != nullptr;
}

std::string ownpmdname(const char* poserfile) {
    const char* cut = strrchr(poserfile, fsys::separator(fsys::nativestyle()));
    const char* base = cut ? cut + 1 : poserfile;
    const char* dot = strrchr(base, '.');
    if (!dot || dot == base) return "";
    return std::string(base, dot) + ".pmd";
}

void eachfileref(const scene& sc, const std::function<void(const fileref&)>& each) {
    if (!sc.lines) return;
    // Items by the line their block starts at, to name the item a reference lies in.
    std::vector<std::pair<int, int>> starts;
    for (int i = 1; i < sc.nn; ++i)
        if (sc.items[i].line >= 0) starts.emplace_back(sc.items[i].line, i);
    std::sort(starts.begin(), starts.end());
    size_t next = 0;
    const item* owner = nullptr;
    // The file's own .pmd is needed by a channel whose object names no .pmd, when the file
    // names none either; it is named once, at the first such channel, once all is known.
    // An object is known by its block's opening line ("prop MeshLight"): its declaration and
    // its definition are two blocks that open alike.
    std::string object;
    std::set<std::string> named;      // objects that name their .pmd
    std::map<std::string, int> asked; // objects with such channels: the first one's line
    bool filenamed = false;
    int walked = 0; // lines below this have been looked at for the block they open
    auto visit = [&](int n) {
        for (; sc.bnest && walked <= n; ++walked) {
            const char* l = sc.lines[walked];
            if (l && sc.bnest[walked] == 1 && *skipsp(l) != '{' && *skipsp(l) != '}')
                object = skipsp(l);
        }
        while (next < starts.size() && starts[next].first <= n)
            owner = &sc.items[starts[next++].second];
        const char* line = sc.lines[n];
        const char* value;
        const keyword* k = line ? keywordof(line, value) : nullptr;
        if (!k) return;
        // Inside an item's block (depth 2 and more), else (at the top level) no item's.
        fileref r{n, k->kind, "", false, sc.bnest && sc.bnest[n] >= 2 ? owner : nullptr, 0};
        const std::string whose = sc.bnest && sc.bnest[n] >= 2 ? object : "";
        if (k->own) {
            if (*value && strcmp(value, "0") != 0) asked.emplace(whose, n);
            return;
        }
        if (k->holds == deltas::file) filenamed = true;
        if (k->holds == deltas::object) named.insert(whose);
        if (*value == '"') {
            const char* close = strrchr(value + 1, '"');
            r.quoted = true;
            r.at = size_t(value + 1 - line);
            r.text.assign(value + 1, close ? close : value + strlen(value));
        } else {
            r.at = size_t(value - line);
            r.text = value;
        }
        if (r.text.empty() || (k->kind == refkind::nodeimage && !r.quoted && r.text == "NO_MAP"))
            return;
        each(r);
    };
    // The lines the read noted, while they are as it read them; else every line.
    if (sc.reflinesknown) {
        for (const int n : sc.reflines)
            if (n < sc.filelines) visit(n);
    } else {
        for (int n = 0; n < sc.filelines; ++n)
            visit(n);
    }
    if (filenamed) return;
    int first = -1;
    for (const auto& [of, n] : asked)
        if ((of.empty() || !named.count(of)) && (first < 0 || n < first)) first = n;
    fileref r{first, refkind::morph, ownpmdname(sc.orig), false, nullptr, 0};
    r.own = true; // the whole file's
    if (first >= 0 && !r.text.empty()) each(r);
}

bool isbarename(const std::string& s) {
    return s.find_first_of(":/\\") == std::string::npos;
}

bool isabsolutereference(const char* r) {
    if (!r || !*r || isgroundtexture(r)) return false;
    if (r[1] == ':' || r[0] == '/' || (r[0] == '\\' && r[1] == '\\'))
        return true; // drive, POSIX, UNC
    return isvolumereference(r);
}

located locatefileref(const fileref& r, const scene& sc, const poserplace& pl,
                      fsys::foldercache* cache) {
    if (r.own || (r.kind != refkind::nodeimage && isbarename(r.text))) {
        // Beside the Poser file, as Poser runs a library entry's script.
        located l;
        const char sep = fsys::separator(pl.style);
        const std::string orig = fsys::absolutepath(sc.orig); // its root known by name
        const size_t cut = orig.rfind(sep);
        l.path = (cut == std::string::npos ? std::string() : orig.substr(0, cut + 1)) + r.text;
        const int in = pl.rootof(l.path.c_str());
        std::string real;
        if (fsys::findpath(l.path.c_str(), in >= 0 ? pl.root(in) : nullptr, real, cache) &&
            fsys::isreadable(real.c_str())) {
            l.path = real;
            l.root = in;
            l.found = true;
        }
        l.toolong = !l.found && fsys::pathtoolong(l.path);
        return l;
    }
    // As the map lines' references are resolved: a quoted one with its closing quote.
    const std::string ref = r.quoted ? r.text + "\"" : r.text;
    return locate(ref.c_str(), pl, cache);
}

// Whose file a finding names: "prop box_1", or "the figure" for an item without a name
// (a figure's block names none).
static std::string whose(const char* kind, const char* idf) {
    return *idf ? textf("%s %s", kind, idf) : textf("the %s", kind);
}

// The sentence of a reference not found where it says: "WHAT PATH[NEED] is missing." (or
// "is too long for me to open."), with where another root holds it under the search none;
// or, found by the deep search, where it says and where Poser would take it.
static std::string notfoundsaid(const std::string& what, const located& where,
                                const char* need = "") {
    if (where.elsewhere)
        return textf("%s%s is not where it says (%s): Poser's deep search would take %s.",
                     what.c_str(), need, where.said.c_str(), where.path.c_str());
    std::string s =
        textf("%s %s%s is %s.", what.c_str(), where.path.c_str(), need, notfound(where));
    if (!where.said.empty())
        s += textf(" Another root holds it, where Poser's shallow search would find it: %s.",
                   where.said.c_str());
    return s;
}

void eachreference(const scene& sc, const std::function<void(const filereference&)>& each) {
    for (int i = 1; i < sc.nn; ++i) {
        const item& it = sc.items[i];
        eachgeomline(sc, it, [&](int g) {
            const char* ref = sc.hasline(g) ? findgeom(sc.lines[g]) : nullptr;
            if (!ref || !*ref) return;
            const bool texture = it.type == T_MATERIAL || it.type == T_MATCONT;
            each({g, it.idf, unquoted(ref), ref,
                  texture ? findingkind::missingtexture : findingkind::missinggeometry, true,
                  whose(texture ? "material" : typenames[it.type], it.idf) + "'s " +
                      (texture ? "texture" : "geometry") + " file",
                  "", nullptr});
        });
    }
    eachfileref(sc, [&](const fileref& r) {
        const item* o = r.owner;
        const bool mat = o && (o->type == T_MATERIAL || o->type == T_MATCONT);
        // As the map lines' references are resolved: a quoted one with its closing quote.
        each({r.line, o ? o->idf : "", r.text, r.quoted ? r.text + "\"" : r.text,
              r.kind == refkind::nodeimage ? findingkind::missingtexture
              : r.kind == refkind::morph   ? findingkind::missingmorph
                                           : findingkind::missingscript,
              r.kind != refkind::script,
              (o ? whose(mat ? "material" : typenames[o->type], o->idf) + "'s " : "") +
                  refkindname(r.kind) + " file",
              // A file's own .pmd says why it is needed.
              r.own ? ", which its useBinaryMorph channels need," : "", &r});
    });
}

void filefindings(const scene& sc, const poserplace& pl, fsys::foldercache& folders,
                  std::vector<finding>& out) {
    eachreference(sc, [&](const filereference& r) {
        if (r.absolutechecked && isabsolutereference(r.ref.c_str()))
            out.push_back({findingkind::absolutepath, sc.orig, r.line + 1, r.idf, r.written, "",
                           "an absolute reference: " + r.written});
        const located where =
            r.file ? locatefileref(*r.file, sc, pl, &folders) : locate(r.ref.c_str(), pl, &folders);
        if (!where.found || where.elsewhere)
            out.push_back({where.elsewhere ? findingkind::foundelsewhere : r.missing, sc.orig,
                           r.line + 1, r.idf, r.written, where.path,
                           notfoundsaid(r.what, where, r.need)});
    });
}
