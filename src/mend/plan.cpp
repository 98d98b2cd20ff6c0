// Planning what each missing or absolute reference becomes, and mending a file's bytes.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "mend/mend.h"
#include "scene/reader.h"
#include "scene/references.h"
#include "text/text.h"

namespace fs = std::filesystem;

const char* mendstatusname(mendstatus s) {
    switch (s) {
    case mendstatus::planned:
        return "planned";
    case mendstatus::mended:
        return "mended";
    case mendstatus::ambiguous:
        return "ambiguous";
    case mendstatus::notfound:
        return "not-found";
    case mendstatus::unwritable:
        return "unwritable";
    case mendstatus::uncertain:
        return "uncertain";
    }
    return "?";
}

void suggest(finding& f, const poserplace& pl, const candidateindex& ix,
             fsys::foldercache* folders) {
    switch (f.kind) {
    case findingkind::missinggeometry:
    case findingkind::missingtexture:
    case findingkind::missingmorph:
    case findingkind::missingscript:
        f.candidates = ix.find(f.reference);
        break;
    case findingkind::absolutepath: {
        const located where = locate(f.reference.c_str(), pl, folders);
        if (!where.found || where.elsewhere)
            f.candidates = ix.find(f.reference);
        else if (!relativeform(where.path, ix.realroots()).empty()) {
            f.candidates = {where.path}; // the file it names, which fix makes relative
            f.path = where.path;
        }
        break;
    }
    default:
        return;
    }
    f.suggested = true;
}

namespace {

const char* kindof(refkind k) {
    switch (k) {
    case refkind::nodeimage:
        return "node-image";
    case refkind::morph:
        return "morph";
    case refkind::script:
        return "script";
    }
    return "?";
}

// The plan for one reference, or false when there is nothing to mend: it is found and
// relative, or absolute and found outside every root.
bool plan(mendplan& m, const located& where, bool absolute, const poserplace& pl,
          const candidateindex& ix, fsys::foldercache* folders) {
    // Poser's deep search loads what it finds as it is; for an absolute reference its pick
    // is one of perhaps several, so the plan asks the index as the shallow search does.
    if (where.elsewhere && !absolute) return false;
    const bool found = where.found && !where.elsewhere;
    const char* why = nullptr;
    if (found && !absolute) return false; // where it says: nothing to plan
    std::string to = found ? relativeform(where.path, ix.realroots(), &why) : "";
    if (found && to.empty() && !why) return false;
    m.candidates = found ? std::vector<std::string>{where.path} : ix.find(m.reference);
    m.status = m.candidates.empty() ? mendstatus::notfound : mendstatus::ambiguous;
    if (m.candidates.size() != 1) return true;
    if (!found) to = relativeform(m.candidates[0], ix.realroots(), &why);
    if (!why) why = unwritablename(to);
    if (why || to.empty()) {
        m.status = why ? mendstatus::unwritable : m.status;
        m.why = why ? why : "";
        return true;
    }
    if (!found && ix.mayhide(m.reference)) {
        m.status = mendstatus::uncertain;
        m.why = ix.unwalkedsaid();
        return true;
    }
    // Poser takes the first root that holds the name: it must lead back to this file.
    const located lands = locate(to.c_str(), pl, folders);
    if (lands.found && fsys::samefile(lands.path.c_str(), m.candidates[0].c_str())) {
        m.newref = to;
        m.status = mendstatus::planned;
    } else if (lands.found) {
        m.candidates.push_back(lands.path);
        std::sort(m.candidates.begin(), m.candidates.end());
    } else if (pl.search == searchmode::none) {
        // No reference written in this file's root leads to another root.
        m.status = mendstatus::notfound;
        m.why = "it lies in another root than this file's, where the search none does not look";
    }
    return true;
}

} // namespace

std::vector<mendplan> planmends(const scene& sc, const poserplace& pl, const candidateindex& ix,
                                fsys::foldercache* folders) {
    std::vector<mendplan> out;
    std::set<int> seen; // a line two items share (a figure's and its character's) once
    for (int i = 1; i < sc.nn; ++i) {
        const item& it = sc.items[i];
        eachgeomline(sc, it, [&](int g) {
            if (!sc.hasline(g) || seen.count(g)) return;
            const char* line = sc.lines[g];
            const char* ref = findgeom(line);
            if (!ref || !*ref) return;
            seen.insert(g);
            const bool texture = it.type == T_MATERIAL || it.type == T_MATCONT;
            if (isgroundtexture(ref)) {
                // Poser's own texture, named by its internal name: never pointed elsewhere,
                // but said when it is missing, as every check says it.
                if (!locate(ref, pl, folders).found)
                    out.push_back({g,
                                   "texture",
                                   unquoted(ref),
                                   size_t(ref - line),
                                   "",
                                   {},
                                   mendstatus::notfound,
                                   "Poser's own ground texture: it comes with Poser, in "
                                   "Runtime:Textures"});
                return;
            }
            mendplan m{g,
                       texture ? "texture" : "geometry",
                       unquoted(ref),
                       size_t(ref - line),
                       "",
                       {},
                       mendstatus::notfound,
                       ""};
            if (plan(m, locate(ref, pl, folders), isabsolutereference(ref), pl, ix, folders))
                out.push_back(std::move(m));
        });
    }
    eachfileref(sc, [&](const fileref& r) {
        if (seen.count(r.line)) return;
        if (r.own) {
            // No text names a file's own .pmd: a missing one is said, never pointed at.
            if (!locatefileref(r, sc, pl, folders).found)
                out.push_back({r.line,
                               kindof(r.kind),
                               r.text,
                               r.at,
                               "",
                               {},
                               mendstatus::notfound,
                               "no line names it: Poser looks for it beside the file, by the "
                               "file's name"});
            return;
        }
        mendplan m{r.line, kindof(r.kind), r.text, r.at, "", {}, mendstatus::notfound, ""};
        if (plan(m, locatefileref(r, sc, pl, folders), isabsolutereference(r.text.c_str()), pl, ix,
                 folders))
            out.push_back(std::move(m));
    });
    std::stable_sort(out.begin(), out.end(),
                     [](const mendplan& a, const mendplan& b) { return a.line < b.line; });
    return out;
}

std::string filestamp(const std::string& path) {
#ifdef _WIN32
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(path, ec);
    if (ec || !fs::exists(st)) return "";
    if (fs::is_symlink(st)) return "link";
    const auto size = fs::file_size(path, ec);
    if (ec) return "";
    const auto when = fs::last_write_time(path, ec);
    if (ec) return "";
    return fsys::fileid(path.c_str()) + "|" + std::to_string(size) + "|" +
           std::to_string(when.time_since_epoch().count());
#else
    struct stat sb;
    if (lstat(path.c_str(), &sb) != 0) return "";
    return textf("%llu:%llu|%o|%lld|%lld.%09ld|%lld.%09ld", (unsigned long long)sb.st_dev,
                 (unsigned long long)sb.st_ino, (unsigned)sb.st_mode, (long long)sb.st_size,
                 (long long)sb.st_mtim.tv_sec, sb.st_mtim.tv_nsec, (long long)sb.st_ctim.tv_sec,
                 sb.st_ctim.tv_nsec);
#endif
}

std::vector<std::string> realpaths(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const std::string& p : paths) {
        std::error_code ec;
        const fs::path real = fs::canonical(p, ec);
        if (!ec) out.push_back(real.string());
    }
    return out;
}

namespace {

// Streams a file's bytes into a writer with the planned references replaced. Lines are
// counted by the reader's rule (at LF; in a text holding CR, at CR, LF and CR LF alike),
// the first after a byte order mark when the text had one; a reference not found where
// its plan has it, or a text whose shape is not the one read, fails the rewrite.
class rewriter {
  public:
    rewriter(const filemend& m, const std::function<void(const char*, size_t)>& out)
        : w(out), cr(m.cr), bomleft(m.bom ? 3 : 0) {
        for (const mendplan& p : m.plans)
            if (p.status == mendstatus::planned) todo.push_back(&p);
    }

    void feed(const char* p, size_t n) {
        size_t i = 0;
        while (i < n && ok) {
            if (bomleft) { // the byte order mark: given back, counted in no line
                ok = (unsigned char)p[i] == (unsigned char)"\xEF\xBB\xBF"[3 - bomleft];
                w(p + i++, 1);
                --bomleft;
                continue;
            }
            if (aftercr) { // the LF of a CR LF ends the same line
                aftercr = false;
                if (p[i] == '\n') {
                    w(p + i++, 1);
                    continue;
                }
            }
            const mendplan* m =
                next < todo.size() && todo[next]->line == line ? todo[next] : nullptr;
            if (matching) {
                const size_t k = std::min(n - i, m->reference.size() - matched);
                ok = memcmp(p + i, m->reference.data() + matched, k) == 0;
                matched += k;
                col += k;
                i += k;
                if (ok && matched == m->reference.size()) {
                    w(m->newref.data(), m->newref.size());
                    matching = false;
                    ++next;
                }
                continue;
            }
            size_t stop = n;
            if (m && m->at - col < n - i) stop = i + (m->at - col);
            const char* e = lineend(p + i, stop - i);
            if (e) {
                const size_t k = size_t(e - (p + i)) + 1;
                w(p + i, k);
                i += k;
                if (m) ok = false; // the line ended before its reference
                aftercr = *e == '\r';
                ++line;
                col = 0;
                continue;
            }
            w(p + i, stop - i);
            col += stop - i;
            i = stop;
            if (m && col == m->at) {
                matching = true;
                matched = 0;
            }
        }
    }

    // True when every planned reference was replaced and the text was as read.
    bool finish() const {
        return ok && !matching && next == todo.size() && sawcr == cr && !bomleft;
    }

  private:
    const char* lineend(const char* p, size_t n) {
        const char* lf = static_cast<const char*>(memchr(p, '\n', n));
        const char* c = static_cast<const char*>(memchr(p, '\r', lf ? size_t(lf - p) : n));
        if (c) sawcr = true;
        return cr && c ? c : lf;
    }
    const std::function<void(const char*, size_t)>& w;
    std::vector<const mendplan*> todo; // in line order, one a line
    size_t next = 0, col = 0, matched = 0;
    int line = 0;
    bool cr;
    int bomleft; // bytes of the byte order mark still to come
    bool aftercr = false, matching = false, sawcr = false, ok = true;
};

const char* const CHANGED = "This file changed since I read it: I haven't written it";
const char* const NOMEMORY = "not enough memory";
const char* const OUTSIDE = "This file lies outside the folders you gave me (through a link): I "
                            "haven't written it";

// True when the file at path (itself, not a link's target) lies inside one of within.
bool withinpaths(const std::string& path, const std::vector<std::string>& within) {
    std::error_code ec;
    const fs::path p(path);
    const fs::path folder = fs::canonical(p.has_parent_path() ? p.parent_path() : ".", ec);
    if (ec) return false;
    const std::string real = (folder / p.filename()).string();
    return std::any_of(within.begin(), within.end(), [&](const std::string& w) {
        return real == w || fsys::inside(real.c_str(), w.c_str(), fsys::nativestyle());
    });
}

// mendfile with a scene of the caller's, kept from file to file by a worker.
filemend mendwith(scene& sc, const std::string& path, const poserplace& pl,
                  const candidateindex& ix, fsys::foldercache* folders, bool dry,
                  const std::vector<std::string>* within, fsys::sharedbudget* shared) {
    filemend r;
    if (path.size() >= PATHLEN) {
        r.problem = "I can't open this file (the path is too long)";
        return r;
    }
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
        r.problem = fsys::LINK;
        return r;
    }
    if (within && !withinpaths(path, *within)) {
        r.problem = OUTSIDE;
        return r;
    }
    try {
        const std::string before = filestamp(path);
        scopy(sc.filename, path.c_str(), PATHLEN);
        readenv env{nullptr, nullptr, nullptr, 0};
        env.shared = shared;
        if (const char* why = readfailure(readwithin(sc, env))) {
            r.problem = why;
            return r;
        }
        r.cr = sc.hascr;
        r.bom = sc.bom;
        poserplace here = pl; // the search none looks in this file's root and folder
        here.from = sc.orig;
        r.plans = planmends(sc, here, ix, folders);
        sc.releasetext(); // the rewrite streams from the file: the text is needed no more
        if (!dry) r.written = applymends(path, r, before);
    } catch (const std::bad_alloc&) {
        sc.releasetext();
        r.problem = NOMEMORY;
        r.written = false;
    }
    return r;
}

} // namespace

bool rewritetext(const filemend& m, const std::string& in, std::string& out, size_t piece) {
    out.clear();
    const std::function<void(const char*, size_t)> sink = [&](const char* p, size_t n) {
        out.append(p, n);
    };
    rewriter rw(m, sink);
    piece = std::max<size_t>(piece, 1);
    for (size_t at = 0; at < in.size(); at += piece)
        rw.feed(in.data() + at, std::min(piece, in.size() - at));
    return rw.finish();
}

std::function<void(const char*)> mendtesthook;

bool applymends(const std::string& path, filemend& m, const std::string& before) {
    const bool any = std::any_of(m.plans.begin(), m.plans.end(),
                                 [](const mendplan& p) { return p.status == mendstatus::planned; });
    if (!any) return false;
    // The bytes again, exactly as they are on disk (the reader trims and splits them),
    // from the file itself: one that became a link is left.
    FILE* f = fsys::openreadhere(path.c_str());
    if (!f || filestamp(path) != before) {
        if (f) fclose(f);
        m.problem = CHANGED;
        return false;
    }
    if (mendtesthook) mendtesthook("read");
    fsys::gzipmeta meta;
    const bool gz = fsys::isgzip(f);
    if (gz) fsys::readgzipheader(f, meta); // what it holds is kept; compressed either way
    fsys::safewriter w;
    if (!w.openhere(path.c_str(), gz ? &meta : nullptr)) {
        fclose(f);
        m.problem = w.why();
        return false;
    }
    const std::function<void(const char*, size_t)> out = [&](const char* p, size_t n) {
        w.write(p, n);
    };
    rewriter rw(m, out);
    long long trailing = -1;
    const bool whole = fsys::eachchunk(
        f, [&](const char* p, size_t n) { rw.feed(p, n); }, READBUDGET, &trailing);
    bool read = whole && rw.finish();
    if (read && gz && trailing >= 0) {
        // The bytes after the last member, as they were (a signature, padding).
        read = fseek(f, long(trailing), SEEK_SET) == 0;
        char buf[1 << 15];
        for (size_t got; read && (got = fread(buf, 1, sizeof buf, f)) > 0;)
            w.keepafter(buf, got);
        read = read && !ferror(f);
    }
    fclose(f);
    if (mendtesthook) mendtesthook("commit");
    // The last look: a file changed while the new one was written is left as it is now.
    if (!read || filestamp(path) != before) {
        m.problem = CHANGED;
        return false;
    }
    if (!w.commit()) {
        m.problem = "I can't write this file";
        return false;
    }
    for (mendplan& p : m.plans)
        if (p.status == mendstatus::planned) p.status = mendstatus::mended;
    return true;
}

filemend mendfile(const std::string& path, const poserplace& pl, const candidateindex& ix,
                  fsys::foldercache* folders, bool dry, const std::vector<std::string>* within) {
    try {
        auto sc = std::make_unique<scene>();
        return mendwith(*sc, path, pl, ix, folders, dry, within, nullptr);
    } catch (const std::bad_alloc&) {
        filemend r;
        r.problem = NOMEMORY;
        return r;
    }
}

void mendfiles(const std::vector<std::string>& files, const poserplace& pl,
               const candidateindex& ix, fsys::foldercache* folders, bool dry, int jobs,
               const std::function<void(size_t, filemend&)>& deliver,
               const std::vector<std::string>* within, long long memory) {
    fsys::sharedbudget budget(memory > 0 ? memory : fsys::memoryallowed()); // texts together
    std::vector<filemend> done(files.size());
    std::vector<char> ready(files.size(), 0);
    std::atomic<size_t> next{0};
    std::mutex m;
    std::condition_variable cv;
    // Delivered in order on the calling thread, each as soon as it and all before it are
    // done: between the calling thread's own files, then waiting for the last ones.
    size_t delivered = 0;
    auto deliverready = [&](bool wait) {
        for (;;) {
            std::unique_lock<std::mutex> lock(m);
            if (wait) cv.wait(lock, [&] { return ready[delivered] != 0; });
            if (!ready[delivered]) return;
            filemend f = std::move(done[delivered]);
            lock.unlock();
            deliver(delivered, f);
            if (++delivered == files.size()) return;
        }
    };
    // A worker's loop. The calling thread is one of the n workers (n threads in all: on
    // two cores a third woken for each file took a worker's core from it), and delivers
    // after each of its files.
    auto work = [&](bool calling) {
        std::unique_ptr<scene> sc; // one a worker: a fresh item table costs
        try {
            sc = std::make_unique<scene>();
        } catch (const std::bad_alloc&) {
        }
        for (size_t i; (i = next++) < files.size();) {
            filemend f;
            if (sc)
                f = mendwith(*sc, files[i], pl, ix, folders, dry, within, &budget);
            else
                f.problem = NOMEMORY;
            {
                std::lock_guard<std::mutex> lock(m);
                done[i] = std::move(f);
                ready[i] = 1;
                cv.notify_one(); // only the calling thread's last waits listen
            }
            if (calling && delivered < files.size()) deliverready(false);
        }
    };
    std::vector<std::thread> workers;
    const int n = std::min<int>(std::max(jobs, 1), (int)files.size());
    for (int k = 1; k < n; ++k)
        workers.emplace_back(work, false);
    work(true);
    while (delivered < files.size())
        deliverready(true);
    for (std::thread& t : workers)
        t.join();
}
