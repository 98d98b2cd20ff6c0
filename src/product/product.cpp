// The product check: the entries' names, the layout, every Poser file read from the product
// and its references looked for in it, then the product's own rules; and its report.
#include "product/product.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>

#include "materials/materials.h"
#include "product/inorder.h"
#include "scene/filetypes.h"
#include "scene/reader.h"
#include "scene/references.h"
#include "text/text.h"

namespace {

std::string folded(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::string lastname(const std::string& path) {
    const size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string folderof(const std::string& path) {
    const size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// The name without its extension ("a/b/Box.pp2" -> "a/b/Box").
std::string stem(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t cut = path.find_last_of('/');
    return dot == std::string::npos || (cut != std::string::npos && dot < cut)
               ? path
               : path.substr(0, dot);
}

// What may lie at the top beside Runtime: a document for the customer.
const char* const documentends[] = {".txt", ".pdf", ".htm",  ".html", ".rtf",
                                    ".md",  ".doc", ".docx", ".odt"};
const char* const documentstarts[] = {"readme", "read me", "read_me", "licence", "license", "eula"};

bool isdocument(const std::string& name) {
    const std::string f = folded(name);
    for (const char* e : documentends)
        if (endsnocase(f, e)) return true;
    for (const char* s : documentstarts)
        if (f.compare(0, strlen(s), s) == 0) return true;
    return false;
}

// The library files that carry a figure, a prop or hair: the ones that should name an OBJ.
const char* const meshcarriers[] = {".cr2", ".crz", ".pp2", ".ppz", ".hr2", ".hrz"};

bool carriesmesh(const std::string& name) {
    for (const char* e : meshcarriers)
        if (endsnocase(name, e)) return true;
    return false;
}

// Companions a library file or an OBJ may have beside it, by extension.
const char* const companions[] = {".png", ".rsr", ".xmp"};

bool isgzip(const std::string& b) {
    return b.size() >= 2 && (unsigned char)b[0] == 0x1f && (unsigned char)b[1] == 0x8b;
}

// The path below the product's top that a reference names ('/' between names): a relative
// one whole (":Runtime:Textures:x.jpg" -> "Runtime/Textures/x.jpg"), an absolute one from
// its last Runtime folder on; empty when it names no such path.
std::string tailof(const std::string& ref, bool absolute) {
    std::vector<std::string> parts;
    std::string part;
    for (size_t i = 0; i <= ref.size(); ++i) {
        const char c = i < ref.size() ? ref[i] : '/';
        if (c == ':' || c == '/' || c == '\\') {
            if (!part.empty() && part != ".") parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    size_t from = 0;
    if (absolute) {
        from = parts.size();
        for (size_t i = 0; i < parts.size(); ++i)
            if (folded(parts[i]) == "runtime") from = i;
        if (from == parts.size()) return "";
    }
    std::string tail;
    for (size_t i = from; i < parts.size(); ++i)
        tail += (tail.empty() ? "" : "/") + parts[i];
    return tail;
}

class productcheck {
  public:
    productcheck(productsource& s, const poserplace* u, long long most, int workers,
                 productresult& res, const std::function<void(const std::vector<finding>&)>& out)
        : src(s), user(u), memory(most), jobs(std::max(1, workers)), budget(most), r(res),
          sink(out) {}
    void run();

  private:
    productsource& src;
    const poserplace* user;
    const long long memory; // the most one file may take, and all the workers' files together
    const int jobs;
    fsys::sharedbudget budget;
    productresult& r;
    const std::function<void(const std::vector<finding>&)>& sink;

    // Known before any Poser file is read, then read only (the workers share them).
    std::vector<size_t> order; // the entries by name
    std::vector<char> usable;  // a file whose name is safe: read, looked up
    // The usable files by the hash of their folded names (then by name): a lookup is a
    // binary search, and no second copy of the names is held.
    std::vector<std::pair<size_t, size_t>> folds;
    std::unordered_map<size_t, size_t> clashes; // a file to the one its name clashes with
    std::string base; // "" or the one top folder holding Runtime, with its '/'
    // What the workers find out together.
    std::unique_ptr<std::atomic<bool>[]> named; // a Poser file of the product names it
    std::mutex m;                               // for deps and objs
    std::map<std::string, std::string> deps;    // the user's file -> the root holding it
    std::unordered_map<size_t, std::shared_ptr<const objcache::names>> objs; // the product's OBJs
    objcache userobjs;
    fsys::foldercache folders;

    // A worker's own: the scene and the names its materials check fills.
    struct worker {
        scene sc;
        matlist mats;
    };

    finding entry(findingkind k, size_t i, std::string message) const {
        return {k, src.entries[i].name, 0, "", "", src.entries[i].name, std::move(message)};
    }
    void emit(std::vector<finding>& fs); // counted, handed over, cleared
    void names();
    void layout();
    void said(size_t i, std::vector<finding>& out); // what entry i's name and place say
    void poserfile(size_t i, worker& w, std::vector<finding>& out);
    void readtext(size_t i, worker& w, std::vector<finding>& out, bool& read);
    void unusedrules(std::vector<finding>& out); // once every Poser file is read
    // A usable file of the product by its name, exactly, else whatever its case; -1 none.
    long find(const std::string& name, bool& samecase) const;
    struct where {
        long entry = -1;      // in the product
        bool samecase = true; // found with the case written
        std::string tail;     // the path below the product's top it names
        std::string user;     // else found in the user's content
    };
    where resolve(const filereference& ref, const std::string& poser);
    std::shared_ptr<const objcache::names> objof(size_t i);
    bool library(const std::string& name) const;
    bool inruntime(const std::string& name) const {
        const std::string f = folded(name);
        return f.compare(0, base.size() + 8, folded(base) + "runtime/") == 0;
    }
};

void productcheck::names() {
    const std::vector<productentry>& es = src.entries;
    order.resize(es.size());
    for (size_t i = 0; i < es.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return es[a].name < es[b].name; });
    usable.assign(es.size(), 0);
    named.reset(new std::atomic<bool>[es.size()]);
    for (size_t i : order) {
        const productentry& e = es[i];
        named[i] = false;
        usable[i] = !e.folder && !e.link && !e.special && !e.encrypted && !e.unsupported &&
                    !unsafename(e.name);
        if (usable[i]) folds.emplace_back(std::hash<std::string>()(folded(e.name)), i);
    }
    // By hash, the names of one hash in order: the first of names that differ only in
    // case is the one a lookup finds; each later one clashes with it.
    std::stable_sort(folds.begin(), folds.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t k = 0; k < folds.size(); ++k)
        for (size_t j = k; j-- > 0 && folds[j].first == folds[k].first;)
            if (folded(es[folds[j].second].name) == folded(es[folds[k].second].name)) {
                clashes.emplace(folds[k].second, folds[j].second);
                break;
            }
}

void productcheck::said(size_t i, std::vector<finding>& out) {
    const productentry& e = src.entries[i];
    if (const char* why = unsafename(e.name))
        return out.push_back(
            entry(findingkind::unsafeentry, i, textf("Not safe to unpack: %s.", why)));
    if (e.link)
        return out.push_back(entry(findingkind::unsafeentry, i,
                                   "Not safe to unpack: it is a link, which unpacked may point "
                                   "anywhere."));
    if (e.special)
        return out.push_back(
            entry(findingkind::unreadable, i, "I can't read it: it is no regular file."));
    if (e.folder) return;
    if (e.encrypted || e.unsupported)
        return out.push_back(
            entry(findingkind::unreadable, i,
                  textf("I can't read it: %s.",
                        fsys::zipfailure(e.encrypted ? fsys::zipreader::got::encrypted
                                                     : fsys::zipreader::got::unsupported))));
    if (auto c = clashes.find(i); c != clashes.end()) {
        const std::string& other = src.entries[c->second].name;
        out.push_back(entry(findingkind::caseclash, i,
                            other == e.name
                                ? "This name is in the product twice: one replaces the other."
                                : textf("This name and %s differ only in case: on Windows and "
                                        "macOS one replaces the other.",
                                        printable(other).c_str())));
    }
    const std::string& n = e.name;
    bool same;
    if (library(n) && find(stem(n) + ".png", same) < 0) {
        if (find(stem(n) + ".rsr", same) >= 0)
            ++r.rsronly;
        else
            out.push_back(entry(findingkind::nothumbnail, i,
                                "This library file has no thumbnail (" + lastname(stem(n)) +
                                    ".png beside it): the library shows it blank."));
    }
    const bool top = n.find('/') == std::string::npos ||
                     (!base.empty() && n.compare(0, base.size(), base) == 0 &&
                      n.find('/', base.size()) == std::string::npos);
    if (!inruntime(n) && !(top && isdocument(lastname(n))))
        out.push_back(entry(findingkind::outsideruntime, i,
                            r.runtime ? "It lies outside Runtime: unpacked beside the customer's "
                                        "Runtime, Poser never sees it."
                                      : "The product has no Runtime folder: unpacked, Poser "
                                        "never sees this."));
}

void productcheck::layout() {
    // Runtime at the top, else in the one top folder that holds it.
    std::vector<std::string> tops;
    for (size_t i : order) {
        const std::string f = folded(src.entries[i].name);
        if (f.compare(0, 8, "runtime/") == 0) {
            r.runtime = true;
            return;
        }
        const size_t cut = f.find('/');
        if (cut != std::string::npos && f.compare(cut + 1, 8, "runtime/") == 0) {
            const std::string top = src.entries[i].name.substr(0, cut + 1);
            if (tops.empty() || tops.back() != top) tops.push_back(top);
        }
    }
    std::sort(tops.begin(), tops.end());
    tops.erase(std::unique(tops.begin(), tops.end()), tops.end());
    if (tops.size() == 1) {
        base = tops[0];
        r.top = base.substr(0, base.size() - 1);
        r.runtime = true;
    }
}

long productcheck::find(const std::string& name, bool& samecase) const {
    const std::string f = folded(name);
    const size_t h = std::hash<std::string>()(f);
    auto it = std::lower_bound(folds.begin(), folds.end(), h,
                               [](const auto& e, size_t v) { return e.first < v; });
    long first = -1;
    samecase = false;
    // Names that differ only in case are clashes, said apart: a few are looked through, not
    // the thousands a hostile zip may hold.
    for (int seen = 0; it != folds.end() && it->first == h && seen < 64; ++it, ++seen) {
        const std::string& n = src.entries[it->second].name;
        if (n == name) { // a later clashing name may match exactly
            samecase = true;
            return long(it->second);
        }
        if (first < 0 && folded(n) == f) first = long(it->second);
    }
    return first;
}

productcheck::where productcheck::resolve(const filereference& ref, const std::string& poser) {
    where w;
    const bool absolute = isabsolutereference(ref.ref.c_str());
    const bool bare =
        ref.file &&
        (ref.file->own || (ref.file->kind != refkind::nodeimage && isbarename(ref.file->text)));
    if (!bare) w.tail = tailof(ref.written, absolute);
    // Where it says, with a geometry file's compressed or inflated twin; then its name
    // beside the Poser file, as Poser's search none looks.
    std::vector<std::string> tries;
    if (!w.tail.empty()) {
        tries.push_back(base + w.tail);
        const std::string twin = geomtwin(base + w.tail);
        if (!twin.empty()) tries.push_back(twin);
    }
    tries.push_back(folderof(poser) + lastname(tailof(ref.written, false)));
    for (bool anycase : {false, true})
        for (const std::string& t : tries) {
            bool same;
            const long e = find(t, same);
            if (e >= 0 && (same || anycase)) {
                w.entry = e;
                w.samecase = same;
                return w;
            }
        }
    if (user && !w.tail.empty()) {
        std::string native = "/" + w.tail;
        std::replace(native.begin(), native.end(), '/', fsys::separator(user->style));
        const located l = locatetail(native, *user, &folders);
        if (l.found) w.user = l.path;
    }
    return w;
}

std::shared_ptr<const objcache::names> productcheck::objof(size_t i) {
    {
        std::lock_guard<std::mutex> lock(m);
        auto it = objs.find(i);
        if (it != objs.end()) return it->second;
    }
    // Read outside the lock; two workers meeting a new OBJ at once may both read it.
    auto n = std::make_shared<objcache::names>();
    std::string bytes;
    if (!src.read(i, bytes, memory)) {
        if (isgzip(bytes)) {
            std::string text;
            bool toolarge;
            n->ok = fsys::gunzipbytes(bytes, text, memory, toolarge);
            bytes.swap(text);
        } else {
            n->ok = true;
        }
        if (n->ok) objnames(bytes.data(), bytes.size(), n->names);
    }
    std::lock_guard<std::mutex> lock(m);
    return objs.emplace(i, std::move(n)).first->second;
}

// Memory of the run's budget held for one file: more is taken by giving back what is held
// and waiting for the whole (never holding some while waiting, so no two workers wait on
// each other); given back at the end.
struct holding {
    fsys::sharedbudget& budget;
    long long held = 0;
    void want(long long n) {
        n = std::min(n, budget.total());
        if (n <= held) return;
        budget.give(held);
        held = 0;
        if (budget.take(n, 0)) held = n;
    }
    ~holding() { budget.give(held); }
};

void productcheck::poserfile(size_t i, worker& wk, std::vector<finding>& out) {
    const std::string& name = src.entries[i].name;
    scene& sc = wk.sc;
    auto unreadable = [&](const std::string& why) {
        out.push_back(entry(findingkind::unreadable, i, "I can't read it: " + why + "."));
    };
    if (name.size() >= PATHLEN) return unreadable("its name is too long");
    scopy(sc.filename, name.c_str(), PATHLEN);
    readenv env{nullptr, nullptr, nullptr, memory};
    beginread(sc, env);
    const long long size = src.entries[i].size;
    if (size > memory) return unreadable(fsys::zipfailure(fsys::zipreader::got::toolarge));
    // Each file takes its share of the run's memory (the text and its tables: about twice
    // the text), so the workers' files together stay within it; what a file may take alone
    // is the same whatever the number of workers, and so are the findings.
    holding h{budget};
    // A plain text is read straight into the read's buffer; a compressed one (by its name,
    // or by its first bytes) is inflated first, and its text copied in.
    bool gzip = iscompressedname(name.c_str()), notposer = false;
    const char* why = nullptr;
    readstatus rs = readstatus::damaged;
    if (!gzip) {
        h.want(2 * size + (1 << 20));
        rs = parsefilled(sc, env, size_t(size), [&](char* into) {
            if ((why = src.readinto(i, into, size_t(size)))) return false;
            gzip = size >= 2 && (unsigned char)into[0] == 0x1f && (unsigned char)into[1] == 0x8b;
            notposer = !gzip && !opensasposer(into, into + size);
            return !gzip && !notposer;
        });
    }
    if (gzip) {
        h.want(24 * size + (1 << 20)); // its bytes, and a first guess at its text's share
        std::string bytes, text;
        if ((why = src.read(i, bytes, memory))) return unreadable(why);
        bool toolarge;
        const bool ok = fsys::gunzipbytes(bytes, text, memory - size, toolarge);
        std::string().swap(bytes);
        if (!ok)
            return unreadable(toolarge ? "inflated, it is larger than the memory I may take "
                                         "for one file"
                                       : "it is compressed, and its stream is damaged or cut "
                                         "short");
        h.want(3 * (long long)text.size() + (1 << 20)); // the text, its copy and tables
        notposer = !opensasposer(text.data(), text.data() + text.size());
        if (!notposer) rs = parsetext(sc, env, text.data(), text.size());
    }
    if (why) return unreadable(why);
    if (notposer) return unreadable(readfailure(readstatus::notposer));
    if (const char* failed = readfailure(rs)) return unreadable(failed);
    std::vector<finding> found = std::move(sc.found);
    sc.found.clear();
    eachreference(sc, [&](const filereference& ref) {
        if (isgroundtexture(ref.ref.c_str())) return; // Poser's own
        const bool absolute = ref.absolutechecked && isabsolutereference(ref.ref.c_str());
        if (absolute)
            found.push_back({findingkind::absolutepath, name, ref.line + 1, ref.idf, ref.written,
                             "",
                             "an absolute reference: " + ref.written +
                                 " (a product must never name its maker's disk)"});
        const where w = resolve(ref, name);
        const std::string said = w.tail.empty() ? ref.written : w.tail;
        if (w.entry >= 0) {
            named[size_t(w.entry)] = true;
            if (!w.samecase)
                found.push_back(
                    {findingkind::casemismatch, name, ref.line + 1, ref.idf, ref.written,
                     src.entries[size_t(w.entry)].name,
                     textf("%s %s is in the product as %s: it loads on Windows and on a Mac's "
                           "usual disk, not on a disk where case matters.",
                           ref.what.c_str(), said.c_str(),
                           src.entries[size_t(w.entry)].name.c_str())});
        } else if (!w.user.empty()) {
            const int root = user->rootof(w.user.c_str());
            {
                std::lock_guard<std::mutex> lock(m);
                deps.emplace(w.user, root >= 0 ? user->root(root) : "");
            }
            found.push_back({findingkind::dependency, name, ref.line + 1, ref.idf, ref.written,
                             w.user,
                             textf("%s %s%s is not in the product: your content has it (%s), "
                                   "so a customer needs it too.",
                                   ref.what.c_str(), said.c_str(), ref.need, w.user.c_str())});
        } else {
            found.push_back({ref.missing, name, ref.line + 1, ref.idf, ref.written, base + said,
                             textf("%s %s%s is not in the product%s.", ref.what.c_str(),
                                   said.c_str(), ref.need, user ? " nor in your content" : "")});
        }
    });
    // The materials check, its geometry files read from the product.
    const std::function<void(const char*, matlist::geometry&)> lookup = [&](const char* ref,
                                                                            matlist::geometry& g) {
        const std::string written = unquoted(ref);
        const where w = resolve(
            {0, "", written, ref, findingkind::missinggeometry, true, "", "", nullptr}, name);
        g.missing = true;
        g.path = w.tail.empty() ? written : base + w.tail;
        std::shared_ptr<const objcache::names> n;
        if (w.entry >= 0) {
            g.path = src.entries[size_t(w.entry)].name;
            n = objof(size_t(w.entry));
        } else if (!w.user.empty()) {
            g.path = w.user;
            n = userobjs.get(w.user);
        }
        if (n) {
            g.missing = !n->ok;
            g.names = n->names;
        }
    };
    materialfindings({sc, user ? *user : poserplace{"", fsys::nativestyle()}, wk.mats}, &folders,
                     found, nullptr, &lookup);
    // The mesh a figure, prop or hair file carries.
    if (inruntime(name) && carriesmesh(name))
        for (int k = 1; k < sc.nn; ++k)
            if (sc.items[k].ge)
                found.push_back({findingkind::embeddedgeometry, name, sc.items[k].line + 1,
                                 sc.items[k].idf, "", "",
                                 textf("%s %s carries its mesh: a store wants it in "
                                       "Runtime/Geometries, named by the file.",
                                       typenames[sc.items[k].type], sc.items[k].idf)});
    // As the scan: one missing geometry a line, in line order.
    std::stable_sort(found.begin(), found.end(),
                     [](const finding& x, const finding& y) { return x.line < y.line; });
    std::vector<int> geometrylines;
    for (finding& f : found) {
        if (f.kind == findingkind::missinggeometry) {
            if (std::find(geometrylines.begin(), geometrylines.end(), f.line) !=
                geometrylines.end())
                continue;
            geometrylines.push_back(f.line);
        }
        f.file = name;
        out.push_back(std::move(f));
    }
    sc.releasetext();
}

// A library file: a Poser file below Runtime/Libraries.
bool productcheck::library(const std::string& n) const {
    return inruntime(n) && isposername(n.c_str()) &&
           folded(n).compare(0, base.size() + 18, folded(base) + "runtime/libraries/") == 0;
}

void productcheck::unusedrules(std::vector<finding>& out) {
    const std::vector<productentry>& es = src.entries;
    // Library files and OBJs: their companions and the geometry caches are no strays.
    std::vector<char> companion(es.size(), 0);
    for (size_t i : order) {
        const std::string& n = es[i].name;
        if (!usable[i] || (!library(n) && !isgeomname(n.c_str()))) continue;
        for (const char* c : companions) {
            if (!library(n) && strcmp(c, ".rsr") != 0) continue; // an OBJ's cache only
            bool same;
            const long e = find(stem(n) + c, same);
            if (e >= 0) companion[size_t(e)] = 1;
        }
    }
    for (size_t i : order) {
        const std::string& n = es[i].name;
        if (!usable[i] || !inruntime(n) || named[i] || companion[i] || isposername(n.c_str()))
            continue;
        if (folded(n).find("template") != std::string::npos) continue; // texture templates
        out.push_back(
            entry(findingkind::unusedfile, i, "No Poser file of the product names this file."));
    }
}

void productcheck::emit(std::vector<finding>& fs) {
    for (const finding& f : fs) {
        ++r.bykind[int(f.kind)];
        (producterror(f.kind) ? r.errors : r.warnings) += 1;
    }
    if (sink) {
        if (!fs.empty()) sink(fs);
    } else {
        for (finding& f : fs)
            r.findings.push_back(std::move(f));
    }
    fs.clear();
}

void productcheck::run() {
    names();
    layout();
    // The Poser files, checked by the workers in any order and handed over in theirs: each
    // entry's own findings (what its name and place say), then its Poser file's by line;
    // last the files nothing names, known once every Poser file is read.
    std::vector<size_t> files; // positions in order
    for (size_t k = 0; k < order.size(); ++k)
        if (usable[order[k]] && isposername(src.entries[order[k]].name.c_str())) files.push_back(k);
    r.poserfiles = files.size();
    std::vector<std::vector<finding>> found(files.size());
    size_t next = 0; // the first entry in order not yet said
    std::vector<finding> out;
    auto sayupto = [&](size_t end) { // the entries before position end
        for (; next < end; ++next)
            said(order[next], out);
    };
    inorder<worker>(
        files.size(), jobs, [&] { return std::make_unique<worker>(); },
        [&](size_t k, worker& w) { poserfile(order[files[k]], w, found[k]); },
        [&](size_t k) {
            sayupto(files[k] + 1);
            for (finding& f : found[k])
                out.push_back(std::move(f));
            std::vector<finding>().swap(found[k]);
            emit(out);
        });
    sayupto(order.size());
    unusedrules(out);
    emit(out);
    for (const productentry& e : src.entries)
        r.entries += !e.folder; // a zip may list its folders or not
    for (const auto& [path, root] : deps)
        r.dependencies.push_back({path, root});
}

} // namespace

productresult checkproduct(productsource& src, const poserplace* user, long long memory, int jobs,
                           const std::function<void(const std::vector<finding>&)>& sink) {
    productresult r;
    productcheck(src, user, memory > 0 ? std::min(memory, READBUDGET) : READBUDGET, jobs, r, sink)
        .run();
    return r;
}
