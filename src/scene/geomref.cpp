// Geometry and texture references in a line, and the one resolver over the roots.
#include "scene/geomref.h"

#include <algorithm>
#include <cstring>

#include "names/gstr.h"

#include "text/text.h"

bool isgeomname(const char* s) {
    const size_t n = s ? strlen(s) : 0;
    return n >= 4 && (samenocase(s + n - 4, ".obj") || samenocase(s + n - 4, ".obz"));
}

// The numbers each geometry keyword takes before its reference; a volume name may start
// with a number ("objFileGeom 0 0 2024 Backup:Poser:Runtime:x.obj"), so no more are taken.
struct geomkeyword {
    const char* word;
    int numbers;
};
const geomkeyword geomkeywords[] = {{"objFileGeom", 2}, {"objFile", 1}, {"figureResFile", 0}};

// Where the whole unquoted reference that begins at or before ref starts, as Poser reads
// it: after the line's keyword and the numbers it takes, blanks included ("objFileGeom 0 0
// Macintosh HD:Poser 4:Runtime:x.obj"); after another keyword, past every number.
static const char* wholegeom(const char* line, const char* ref) {
    const char* word = skipsp(line);
    const char* p = skipsp(findsp(word)); // past the keyword
    int numbers = -1;
    for (const geomkeyword& k : geomkeywords)
        if (size_t(findsp(word) - word) == strlen(k.word) &&
            memcmp(word, k.word, strlen(k.word)) == 0)
            numbers = k.numbers;
    for (const char* e; numbers != 0 && p < ref && (e = findsp(p)) < ref;
         p = skipsp(e), --numbers) {
        const char* q = p + (*p == '-' || *p == '+');
        if (q == e || strspn(q, "0123456789.") < size_t(e - q)) break; // not a number
    }
    return p < ref ? p : ref;
}

// A quoted "GetStringRes(g,i)": one of Poser's own files by its string table, no path.
static bool isresource(const char* r) {
    const size_t n = strlen(r);
    return n > 15 && strncmp(r, "GetStringRes(", 13) == 0 && strcmp(r + n - 2, ")\"") == 0;
}

const char* findgeom(const char* line) {
    if (!line || !*line) return nullptr;
    const size_t n = strlen(line);
    if (line[n - 1] == '"') {
        const char* r = findfirstquote(line) + 1;
        // The ground texture's internal name is resolved to its file; the others name
        // nothing the program could look for.
        return isresource(r) && !isgroundtexture(r) ? nullptr : r;
    }
    if (n < 5 || !isgeomname(line + n - 4)) return nullptr;
    const char* colon = strchr(line, ':');
    if (colon) return wholegeom(line, findspbk(colon, line));
    // No colon: an absolute POSIX path ("/Volumes/Content/.../Camera.obz", as Poser on a
    // Mac writes it), from its first '/' after a blank.
    for (const char* p = strchr(line, '/'); p; p = strchr(p + 1, '/'))
        if (p > line && (p[-1] == ' ' || p[-1] == '\t')) return p;
    return nullptr;
}

const char* unwritablename(const std::string& name) {
    if (breakslines(name))
        return "its name holds a control character or a line separator (a line break, ...)";
    if (name.find('"') != std::string::npos) return "its name holds a double quote";
    if (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        return "its name ends in a blank";
    return nullptr;
}

const char* foldbreakname(const std::string& tail, char sep) {
    return tail.find_first_of(sep == '/' ? ":\\" : ":") == std::string::npos
               ? nullptr
               : "a folder's or file's name holds ':' or '\\', which Poser reads as a folder "
                 "break";
}

const char* findsgeom(const char* line) {
    const char* r = findgeom(line);
    if (!r) return nullptr;
    // The last part, with the separator before it, of a drive path, a Poser path or a
    // POSIX one.
    const char* seps = *r && r[1] == ':' ? "\\/" : strchr(r, ':') ? ":" : "/\\";
    const char* last = r;
    for (const char* p = r; *p; ++p)
        if (strchr(seps, *p)) last = p;
    return last;
}

// Appends t to the buffer at *len, bounded by cap - 1; colons become sep when asked.
static void append(char* buf, size_t cap, size_t* len, const char* t, char colonto) {
    for (; *t && *len + 1 < cap; ++t)
        buf[(*len)++] = (colonto && *t == ':') ? colonto : *t;
    buf[*len] = 0;
}

// "Runtime:..." (any case) without its leading colon: relative to the roots, as Poser and
// the tools that write injection poses read it, not a volume named "Runtime".
static bool runtimefirst(const char* r) {
    return samestartnocase(r, "runtime:", 8);
}

bool isvolumereference(const char* r) {
    return r && *r && r[0] != ':' && r[0] != '/' && r[0] != '\\' && r[1] != ':' &&
           !isgroundtexture(r) && strchr(r, ':') != nullptr && !runtimefirst(r);
}

const char* resourcename(const char* line) {
    thread_local char name[64];
    if (!line || !*line || line[strlen(line) - 1] != '"' || findgeom(line)) return nullptr;
    const char* r = findfirstquote(line) + 1;
    if (!isresource(r)) return nullptr;
    scopy(name, r, int(std::min(strlen(r), sizeof name))); // without its closing quote
    const char* known = getstringres(name);
    return known ? known : name;
}

bool isgroundtexture(const char* ref) {
    return ref && strcmp(ref, "GetStringRes(1029,7)\"") == 0;
}

char* resolvereference(const char* ref, const poserplace& pl, char* out, size_t n) {
    const char sep = fsys::separator(pl.style);
    size_t len = 0;
    out[0] = 0;
    if (isgroundtexture(ref)) {
        append(out, n, &len, pl.posername, 0);
        append(out, n, &len, ":Runtime:Textures:Ground Default Texture.tif", sep);
        return out;
    }
    if (isvolumereference(ref)) {
        // Where a Mac mounts the volume ("/Volumes/Macintosh HD/Users/..."); on Windows
        // there is no such place: the reference as written.
        if (pl.style == fsys::PathStyle::posix) append(out, n, &len, "/Volumes/", 0);
        append(out, n, &len, ref, pl.style == fsys::PathStyle::posix ? '/' : 0);
    } else if (fsys::isabsolute(pl.style, ref)) {
        append(out, n, &len, ref, 0);
    } else {
        append(out, n, &len, pl.posername, 0);
        // A name without the leading ':' still lies below the Poser folder, not glued to it.
        if (*ref && *ref != ':' && *ref != '"') append(out, n, &len, ":", sep);
        append(out, n, &len, ref, sep);
    }
    if (len && out[len - 1] == '"') out[--len] = 0;
    return out;
}

const char* getfilename(const scene& sc, const poserplace& pl, int n) {
    thread_local char path[512];
    if (!sc.hasline(n)) return nullptr;
    const char* ref = findgeom(sc.line(n));
    if (!ref) return nullptr;
    return resolvereference(ref, pl, path, sizeof path);
}

int poserplace::rootof(const char* path) const {
    for (int i = 0; i < nroots(); ++i)
        if (*root(i) && fsys::inside(path, root(i), style)) return i;
    return -1;
}

// True when a regular file is at path (found by case below root); its real path in out. A
// geometry file not there may be there compressed, or inflated (".obj" named, ".obz" on
// disk, as content compressed after it was written is): its twin is taken, and named.
static bool present(const std::string& path, const char* root, fsys::foldercache* cache,
                    std::string& out) {
    if (fsys::findpath(path.c_str(), root, out, cache, true)) return true; // one stat
    const std::string twin = geomtwin(path);
    return !twin.empty() && fsys::findpath(twin.c_str(), root, out, cache, true);
}

std::string geomtwin(const std::string& path) {
    if (!isgeomname(path.c_str())) return "";
    std::string twin = path;
    char& last = twin.back(); // "j" <-> "z", in its case
    last = last == 'j' ? 'z' : last == 'J' ? 'Z' : last == 'z' ? 'j' : 'J';
    return twin;
}

located locatetail(const std::string& tail, const poserplace& pl, fsys::foldercache* cache) {
    located r;
    r.path = pl.posername + tail;
    int toolong = 0;
    for (int i = 0; i < pl.nroots(); ++i) {
        std::string real;
        const std::string path = pl.root(i) + tail;
        toolong += fsys::pathtoolong(path);
        if (present(path, pl.root(i), cache, real)) {
            r.path = std::move(real);
            r.root = i;
            r.found = true;
            break;
        }
    }
    r.toolong = !r.found && toolong == pl.nroots() && toolong > 0;
    return r;
}

// True for a reference resolved as it stands: a drive, POSIX, UNC or Mac volume path.
static bool standsalone(const char* ref, const poserplace& pl) {
    return !isgroundtexture(ref) && (isvolumereference(ref) || fsys::isabsolute(pl.style, ref));
}

static located resolve(const char* ref, const poserplace& pl, fsys::foldercache* cache) {
    // Room for any reference: a path as long as the file system takes is found.
    std::string room(strlen(ref) + strlen(pl.posername) + 64, '\0');
    const char* path = resolvereference(ref, pl, room.data(), room.size());
    if (standsalone(ref, pl)) {
        const bool volume = isvolumereference(ref);
        located r;
        r.path = path;
        const int in = pl.rootof(path); // case-insensitive below a root, as relative ones
        std::string real;
        const bool somewhere = !volume || pl.style == fsys::PathStyle::posix;
        if (somewhere && present(path, in >= 0 ? pl.root(in) : nullptr, cache, real)) {
            r.path = std::move(real);
            r.found = true;
        }
        r.toolong = !r.found && fsys::pathtoolong(r.path);
        return r;
    }
    // The part after the Poser folder, tried under every root.
    return locatetail(path + strlen(pl.posername), pl, cache);
}

const char* searchname(searchmode m) {
    return m == searchmode::none ? "none" : m == searchmode::deep ? "deep" : "shallow";
}

bool searchfromname(const std::string& name, searchmode& m) {
    for (searchmode k : {searchmode::none, searchmode::shallow, searchmode::deep})
        if (name == searchname(k)) {
            m = k;
            return true;
        }
    return false;
}

std::string unquoted(const char* ref) {
    std::string s = ref;
    if (!s.empty() && s.back() == '"') s.pop_back();
    return s;
}

// The search none: the root that holds the file being checked, then the reference's file
// name beside that file; when both fail, said names where the shallow search finds it.
static located resolvenear(const char* ref, const poserplace& pl, fsys::foldercache* cache) {
    poserplace all = pl;
    all.search = searchmode::shallow;
    if (standsalone(ref, pl)) return resolve(ref, all, cache); // where the file says
    // The file being checked, absolute: one named by a relative path lies in its root too.
    const std::string fromabs = pl.from ? fsys::absolutepath(pl.from) : "";
    const char* from = pl.from ? fromabs.c_str() : nullptr;
    const int own = from ? pl.rootof(from) : -1;
    located r;
    if (own >= 0) {
        poserplace mine{pl.root(own), pl.style};
        r = resolve(ref, mine, cache);
    }
    if (!r.found && from) {
        const char sep = fsys::separator(pl.style);
        const char* cut = strrchr(from, sep);
        const std::string name = unquoted(ref);
        const size_t last = name.find_last_of(":/\\");
        const std::string beside = (cut ? std::string(from, cut + 1) : std::string()) +
                                   (last == std::string::npos ? name : name.substr(last + 1));
        std::string real;
        if (fsys::findpath(beside.c_str(), own >= 0 ? pl.root(own) : nullptr, real, cache, true)) {
            r.path = real;
            r.root = own;
            r.found = true;
            r.toolong = false;
        }
    }
    if (!r.found) {
        const located wide = resolve(ref, all, cache);
        if (own < 0) { // in no root: the path tried is the one under the Poser folder
            std::string room(strlen(ref) + strlen(pl.posername) + 64, '\0');
            r.path = resolvereference(ref, all, room.data(), room.size());
        }
        if (wide.found) r.said = wide.path;
    }
    return r;
}

// The search deep: the shallow one, then the finder's candidate in the earliest root.
static located resolvewide(const char* ref, const poserplace& pl, fsys::foldercache* cache) {
    located r = resolve(ref, pl, cache);
    if (r.found || !pl.finder || isgroundtexture(ref)) return r;
    const std::vector<std::string> c = pl.finder->find(unquoted(ref));
    if (c.empty()) return r;
    const std::string* best = &c[0];
    int bestroot = pl.rootof(c[0].c_str());
    for (const std::string& p : c) {
        const int in = pl.rootof(p.c_str());
        if (in >= 0 && (bestroot < 0 || in < bestroot)) best = &p, bestroot = in;
    }
    r.said = r.path;
    r.path = *best;
    r.root = bestroot;
    r.found = r.elsewhere = true;
    r.toolong = false;
    return r;
}

static located resolvesearch(const char* ref, const poserplace& pl, fsys::foldercache* cache) {
    switch (pl.search) {
    case searchmode::none:
        return resolvenear(ref, pl, cache);
    case searchmode::deep:
        return resolvewide(ref, pl, cache);
    default:
        return resolve(ref, pl, cache);
    }
}

located locate(const char* ref, const poserplace& pl, fsys::foldercache* cache) {
    if (!cache) return resolvesearch(ref, pl, cache);
    // Once per pass: the cache lives no longer than the roots it was made for. The search
    // none answers per file: its root and folder are part of the key.
    std::string key = ref;
    if (pl.search == searchmode::none && pl.from) key = std::string(pl.from) + '\n' + key;
    fsys::foldercache::resolved known;
    if (cache->recall(key, known)) {
        return {known.path, known.root, known.found, known.toolong, known.elsewhere, known.said};
    }
    located r = resolvesearch(ref, pl, cache);
    cache->remember(key, {r.found, r.root, r.path, r.toolong, r.elsewhere, r.said});
    return r;
}
