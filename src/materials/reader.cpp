// The material names that geometries use: from OBJ files (read once per run) and embedded meshes.
#include <cstring>
#include <unordered_set>

#include "materials/materials.h"
#include "scene/geomref.h"
#include "scene/reader.h"
#include "text/text.h"

static thread_local char L[512]; // the current line, the path, and the answer (one per worker)

static void addname(matlist& m, const char* name, size_t n) {
    char cut[64];
    n = std::min(n, sizeof cut - 1); // a longer name is cut, as identifiers are
    memcpy(cut, name, n);
    cut[n] = 0;
    for (int i = 0; i < m.nmats; ++i)
        if (strcmp(m.materials[i], cut) == 0) return;
    if (m.nmats >= MAXMATS) return; // a full list drops further names silently
    memcpy(m.materials[m.nmats++], cut, n + 1);
}

static bool blank(char c) {
    return c == ' ' || c == '\t';
}

// The distinct names of one file in order of first appearance (the list keeps the same).
struct namesread {
    std::vector<std::string>& names;
    std::unordered_set<std::string> seen;
    void add(const char* s, size_t n) {
        auto [it, fresh] = seen.emplace(s, n);
        if (fresh) names.push_back(*it);
    }
};

// One line of an OBJ file: "usemtl" as the first word, the rest of the line the name.
static void objline(char* s, size_t n, namesread& names) {
    while (n && (blank(s[n - 1]) || s[n - 1] == '\r' || s[n - 1] == '\n'))
        --n;
    size_t i = 0;
    while (i < n && blank(s[i]))
        ++i;
    if (n - i < 6 || memcmp(s + i, "usemtl", 6) != 0) return;
    i += 6;
    if (i < n && !blank(s[i])) return; // "usemtlskin" is another word
    while (i < n && blank(s[i]))
        ++i;
    if (i < n) names.add(s + i, n - i);
}

// An OBJ file's lines as they come in pieces: lines end at CR or LF; a line longer than
// 511 characters is taken in pieces.
struct objreader {
    explicit objreader(std::vector<std::string>& out) : names{out, {}} {}
    namesread names;
    char line[512];
    size_t len = 0;
    void feed(const char* buf, size_t got) {
        for (size_t k = 0; k < got; ++k) {
            const char c = buf[k];
            if (c == '\r' || c == '\n') {
                objline(line, len, names);
                len = 0;
                continue;
            }
            line[len++] = c;
            if (len == 511) {
                objline(line, len, names);
                len = 0;
            }
        }
    }
    void end() { // a last line without a line break counts too
        if (len) objline(line, len, names);
        len = 0;
    }
};

void objnames(const char* text, size_t n, std::vector<std::string>& out) {
    objreader r(out);
    r.feed(text, n);
    r.end();
}

// Reads the names a geometry file uses, inflated when it is gzip (.obz); false when it
// does not open, its compressed stream is damaged, or it is over the read budget.
static bool readobj(const char* path, std::vector<std::string>& out, long long limit = READBUDGET) {
    FILE* f = fsys::openread(path);
    if (!f) return false;
    objreader r(out);
    const bool whole = fsys::eachchunk(
        f, [&](const char* buf, size_t got) { r.feed(buf, got); }, limit);
    fclose(f);
    r.end();
    return whole;
}

std::shared_ptr<const objcache::names> objcache::get(const std::string& path) {
    {
        std::lock_guard<std::mutex> lock(m);
        auto it = bypath.find(path);
        if (it != bypath.end()) return it->second;
    }
    const std::string id = fsys::fileid(path.c_str());
    if (id.empty()) return nullptr;
    {
        std::lock_guard<std::mutex> lock(m);
        auto it = byid.find(id);
        if (it != byid.end()) return bypath.emplace(path, it->second).first->second;
    }
    // Read outside the lock; two workers meeting a new file at once may both read it,
    // and the first answer is kept.
    auto n = std::make_shared<names>();
    n->ok = readobj(path.c_str(), n->names, limit);
    std::lock_guard<std::mutex> lock(m);
    auto [it, fresh] = byid.emplace(id, std::move(n));
    count += fresh;
    bypath.emplace(path, it->second);
    return it->second;
}

int objcache::reads() const {
    std::lock_guard<std::mutex> lock(m);
    return count;
}

static const char* filemode(const matcheck& a, const char* fn) {
    // The reference as the listing finds it: quoted (an empty one names no usable file,
    // and is looked for as the Poser folder itself), or the word holding the first colon.
    const size_t n = strlen(fn);
    const bool quoted = n && fn[n - 1] == '"';
    const char* colon = strchr(fn, ':');
    if (!quoted && !colon) return nullptr;
    // Whole, as every check reads it (a Mac volume's name may hold a blank).
    const char* whole = findgeom(fn);
    const char* ref = whole ? whole : quoted ? findfirstquote(fn) + 1 : findspbk(colon, fn);
    matlist& m = a.mats;
    // Looked up and read once per reference in a report.
    auto lookup = [&](matlist::geometry& g) {
        if (m.lookup) return (*m.lookup)(ref, g);
        const located where = locate(ref, a.pl, m.folders);
        g.path = where.path;
        g.missing = true;
        if (where.found && m.objs)
            if (const auto read = m.objs->get(where.path)) {
                g.missing = !read->ok;
                g.names = read->names;
            }
        if (where.found && !m.objs) g.missing = !readobj(where.path.c_str(), g.names);
    };
    matlist::geometry* g = nullptr;
    matlist::geometry fresh;
    if (m.cache) {
        auto it = m.cache->find(ref);
        if (it == m.cache->end()) {
            lookup(fresh);
            it = m.cache->emplace(ref, std::move(fresh)).first;
        }
        g = &it->second;
    } else {
        lookup(fresh);
        g = &fresh;
    }
    scopy(L, g->path.c_str(), sizeof L);
    if (g->missing) return L;
    for (const std::string& s : g->names)
        addname(m, s.data(), s.size());
    return nullptr;
}

// The lines are looked at where they lie; only the closing line said when no mesh is
// found is copied out.
static const char* embeddedmode(const matcheck& a, int ln) {
    if (ln < 0) return nullptr;
    const scene& sc = a.sc;
    bool inmesh = false;
    for (int i = ln; i < sc.filelines; ++i) {
        const char* line = sc.lines[i];
        if (!line) continue; // removed by a tool
        const char* p = skipsp(line);
        if (*p == '}') {
            if (inmesh) return nullptr;
            scopy(L, line, sizeof L);
            return L;
        }
        const char* e = findsp(p);
        if (!inmesh) {
            if (e - p == 10 && memcmp(p, "geomCustom", 10) == 0) inmesh = true;
            continue;
        }
        if (e - p != 6 || memcmp(p, "usemtl", 6) != 0) continue;
        const char* w = skipsp(e);
        const char* we = findsp(w);
        if (we > w) addname(a.mats, w, we - w);
    }
    return nullptr; // the text ended inside the block: nothing more to read
}

const char* readmats(const matcheck& a, const char* fn, int ln) {
    return fn ? filemode(a, fn) : embeddedmode(a, ln);
}

const char* readmats(const matcheck& a, const item& it) {
    if (it.ge) return readmats(a, nullptr, it.line);
    if (!a.sc.hasline(it.geomline)) return nullptr;
    return readmats(a, a.sc.lines[it.geomline], 0);
}
