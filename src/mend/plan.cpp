// Planning what each missing or absolute reference becomes, and mending a file's bytes.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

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
        if (!where.found)
            f.candidates = ix.find(f.reference);
        else if (pl.rootof(where.path.c_str()) >= 0)
            f.candidates = {where.path};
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
    if (where.found && (!absolute || pl.rootof(where.path.c_str()) < 0)) return false;
    m.candidates = where.found ? std::vector<std::string>{where.path} : ix.find(m.reference);
    m.status = m.candidates.empty() ? mendstatus::notfound : mendstatus::ambiguous;
    if (m.candidates.size() != 1) return true;
    const std::string to = relativeform(m.candidates[0], pl);
    if (to.empty()) return true;
    // Poser takes the first root that holds the name: it must lead back to this file.
    const located lands = locate(to.c_str(), pl, folders);
    if (lands.found && fsys::samefile(lands.path.c_str(), m.candidates[0].c_str())) {
        m.newref = to;
        m.status = mendstatus::planned;
    } else if (lands.found) {
        m.candidates.push_back(lands.path);
        std::sort(m.candidates.begin(), m.candidates.end());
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
        if (!sc.hasline(it.geomline) || seen.count(it.geomline)) continue;
        const char* line = sc.lines[it.geomline];
        const char* ref = findgeom(line);
        if (!ref || !*ref || isgroundtexture(ref)) continue;
        seen.insert(it.geomline);
        const bool texture = it.type == T_MATERIAL || it.type == T_MATCONT;
        mendplan m{
            it.geomline,         texture ? "texture" : "geometry", ref, size_t(ref - line), "", {},
            mendstatus::notfound};
        if (!m.reference.empty() && m.reference.back() == '"') m.reference.pop_back();
        if (plan(m, locate(ref, pl, folders), isabsolutereference(ref), pl, ix, folders))
            out.push_back(std::move(m));
    }
    eachfileref(sc, [&](const fileref& r) {
        if (seen.count(r.line)) return;
        mendplan m{r.line, kindof(r.kind), r.text, r.at, "", {}, mendstatus::notfound};
        if (plan(m, locatefileref(r, sc, pl, folders), isabsolutereference(r.text.c_str()), pl, ix,
                 folders))
            out.push_back(std::move(m));
    });
    std::stable_sort(out.begin(), out.end(),
                     [](const mendplan& a, const mendplan& b) { return a.line < b.line; });
    return out;
}

std::string filestamp(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) return "";
    const auto when = fs::last_write_time(path, ec);
    if (ec) return "";
    return fsys::fileid(path.c_str()) + "|" + std::to_string(size) + "|" +
           std::to_string(when.time_since_epoch().count());
}

namespace {

// Where each line starts in the bytes as the reader splits them: at LF, or (in a text
// holding CR) at CR, LF and CR LF alike.
std::vector<size_t> linestarts(const std::string& b) {
    const bool cr = b.find('\r') != std::string::npos;
    std::vector<size_t> starts{0};
    for (size_t i = 0; i < b.size(); ++i) {
        if (b[i] == '\n' || (cr && b[i] == '\r')) {
            if (b[i] == '\r' && i + 1 < b.size() && b[i + 1] == '\n') ++i;
            starts.push_back(i + 1);
        }
    }
    return starts;
}

// The file's bytes with the planned references changed; false when a reference is not
// where the plan has it (then nothing is changed).
bool rewrite(std::string& bytes, const std::vector<mendplan>& plans) {
    const std::vector<size_t> starts = linestarts(bytes);
    std::string out;
    out.reserve(bytes.size() + 64 * plans.size());
    size_t from = 0;
    for (const mendplan& m : plans) {
        if (m.status != mendstatus::planned) continue;
        if (size_t(m.line) >= starts.size()) return false;
        const size_t at = starts[m.line] + m.at;
        if (at < from || bytes.compare(at, m.reference.size(), m.reference) != 0) return false;
        out.append(bytes, from, at - from);
        out += m.newref;
        from = at + m.reference.size();
    }
    out.append(bytes, from, std::string::npos);
    bytes = std::move(out);
    return true;
}

// mendfile with a scene of the caller's, kept from file to file by a worker.
filemend mendwith(scene& sc, const std::string& path, const poserplace& pl,
                  const candidateindex& ix, fsys::foldercache* folders, bool dry) {
    filemend r;
    if (path.size() >= PATHLEN) {
        r.problem = "I can't open this file (the path is too long)";
        return r;
    }
    const std::string before = filestamp(path);
    scopy(sc.filename, path.c_str(), PATHLEN);
    if (const char* why = readfailure(readposerfile(sc, {nullptr, nullptr, nullptr, 0}))) {
        r.problem = why;
        return r;
    }
    r.plans = planmends(sc, pl, ix, folders);
    if (!dry) r.written = applymends(path, r.plans, before, r.problem);
    return r;
}

} // namespace

bool applymends(const std::string& path, std::vector<mendplan>& plans, const std::string& before,
                std::string& problem) {
    const bool any = std::any_of(plans.begin(), plans.end(),
                                 [](const mendplan& m) { return m.status == mendstatus::planned; });
    if (!any) return false;
    static const char* const CHANGED = "This file changed since I read it: I haven't written it";
    // The bytes again, exactly as they are on disk (the reader trims and splits them).
    std::string bytes;
    bool gz = false;
    FILE* f = fsys::openread(path.c_str());
    const bool whole = f && (gz = fsys::isgzip(f), rewind(f), true) &&
                       fsys::eachchunk(
                           f, [&](const char* p, size_t n) { bytes.append(p, n); }, READBUDGET);
    if (f) fclose(f);
    if (!whole || filestamp(path) != before || !rewrite(bytes, plans)) {
        problem = CHANGED;
        return false;
    }
    fsys::safewriter w;
    if (!w.open(path.c_str(), false, gz)) {
        problem = w.why();
        return false;
    }
    w.write(bytes.data(), bytes.size());
    // The last look: a file changed while the new one was written is left as it is now.
    if (filestamp(path) != before) {
        problem = CHANGED;
        return false;
    }
    if (!w.commit()) {
        problem = "I can't write this file";
        return false;
    }
    for (mendplan& m : plans)
        if (m.status == mendstatus::planned) m.status = mendstatus::mended;
    return true;
}

filemend mendfile(const std::string& path, const poserplace& pl, const candidateindex& ix,
                  fsys::foldercache* folders, bool dry) {
    auto sc = std::make_unique<scene>();
    return mendwith(*sc, path, pl, ix, folders, dry);
}

void mendfiles(const std::vector<std::string>& files, const poserplace& pl,
               const candidateindex& ix, fsys::foldercache* folders, bool dry, int jobs,
               const std::function<void(size_t, filemend&)>& deliver) {
    std::vector<filemend> done(files.size());
    std::vector<char> ready(files.size(), 0);
    std::atomic<size_t> next{0};
    std::mutex m;
    std::condition_variable cv;
    auto work = [&] {
        auto sc = std::make_unique<scene>(); // one a worker: a fresh item table costs
        for (size_t i; (i = next++) < files.size();) {
            filemend f = mendwith(*sc, files[i], pl, ix, folders, dry);
            std::lock_guard<std::mutex> lock(m);
            done[i] = std::move(f);
            ready[i] = 1;
            cv.notify_one();
        }
    };
    std::vector<std::thread> workers;
    const int n = std::min<int>(std::max(jobs, 1), (int)files.size());
    if (n > 1) // the calling thread delivers meanwhile
        for (int k = 0; k < n; ++k)
            workers.emplace_back(work);
    else
        work();
    // Delivered in order on the calling thread, each as soon as it and all before it are done.
    for (size_t i = 0; i < files.size(); ++i) {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return ready[i] != 0; });
        filemend f = std::move(done[i]);
        lock.unlock();
        deliver(i, f);
    }
    for (std::thread& t : workers)
        t.join();
}
