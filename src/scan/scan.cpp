// The library check: the workers that read and check each file, and the text and JSON reports.
#include "scan/scan.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "materials/materials.h"
#include "scene/filetypes.h"
#include "scene/geomref.h"
#include "scene/reader.h"
#include "scene/references.h"
#include "text/text.h"

namespace fs = std::filesystem;

namespace {

// One worker's state, kept from file to file: a read resets what it uses, and a fresh
// item table for every file would cost more than reading most files.
struct checker {
    scene sc;
    matlist mats;
    const poserplace& pl;
    explicit checker(const poserplace& roots) : pl(roots) {}
    const candidateindex* index = nullptr;
    fsys::sharedbudget* shared = nullptr; // the run's memory for texts
    void check(const std::string& file, fsys::foldercache& folders, objcache& objs,
               std::vector<finding>& out);
};

void checker::check(const std::string& file, fsys::foldercache& folders, objcache& objs,
                    std::vector<finding>& out) {
    if (file.size() >= PATHLEN) {
        out.push_back({findingkind::unreadable, file, 0, "", "", file,
                       "I can't open this file (the path is too long)"});
        return;
    }
    scopy(sc.filename, file.c_str(), PATHLEN);
    // No window and no error log on disk: the findings are the log.
    readenv env{nullptr, nullptr, nullptr, 0};
    env.shared = shared;
    const readstatus r = readwithin(sc, env);
    if (const char* why = readfailure(r)) {
        out.push_back({findingkind::unreadable, file, 0, "", "", file, why});
        return;
    }
    std::vector<finding> found = std::move(sc.found);
    sc.found.clear();
    poserplace here = pl; // the search none looks in this file's root and folder
    here.from = sc.orig;
    filefindings(sc, here, folders, found);
    materialfindings({sc, here, mats}, &folders, found, &objs);
    // One finding per line for a missing geometry (the materials check meets the same
    // missing files as the reference check).
    std::stable_sort(found.begin(), found.end(),
                     [](const finding& x, const finding& y) { return x.line < y.line; });
    std::set<int> once;
    for (finding& f : found) {
        if (f.kind == findingkind::missinggeometry && !once.insert(f.line).second) continue;
        f.file = file;
        if (index) suggest(f, pl, *index, &folders);
        out.push_back(std::move(f));
    }
    sc.releasetext(); // its memory back to the run's budget for the other workers
}

} // namespace

scanresult scanfiles(const std::vector<std::string>& files, const poserplace& pl, int jobs,
                     const std::function<void(int, int, const std::string&)>& progress,
                     std::vector<finding> problems, const findingsink& sink,
                     const candidateindex* suggest, fsys::foldercache* listings, long long memory) {
    fsys::sharedbudget budget(memory > 0 ? memory : fsys::memoryallowed());
    const auto t0 = std::chrono::steady_clock::now();
    scanresult r;
    r.files = files.size();
    fsys::foldercache own;
    fsys::foldercache& folders = listings ? *listings : own; // shared by the workers
    objcache objs; // each geometry file read once for the whole scan
    std::vector<std::vector<finding>> perfile(files.size());
    std::vector<char> ready(files.size(), 0); // checked, known on the calling thread
    // Findings leave in order: the walk's problems by path, each before the findings of
    // the files at or after its path; each file's findings once it and all before it are
    // done. Counted as they leave.
    std::stable_sort(problems.begin(), problems.end(),
                     [](const finding& x, const finding& y) { return x.file < y.file; });
    size_t pending = 0, delivered = 0;
    auto emit = [&](std::vector<finding>&& fs) {
        for (const finding& x : fs) {
            ++r.bykind[int(x.kind)];
            (iserror(x.kind) ? r.errors : r.warnings) += 1;
        }
        if (sink) {
            if (!fs.empty()) sink(fs);
        } else {
            for (finding& x : fs)
                r.findings.push_back(std::move(x));
        }
    };
    auto deliver = [&](size_t i) {
        std::vector<finding> f = std::move(perfile[i]);
        perfile[i].shrink_to_fit();
        if (f.empty()) return;
        size_t upto = pending;
        while (upto < problems.size() && problems[upto].file <= files[i])
            ++upto;
        if (upto > pending) {
            emit(std::vector<finding>(problems.begin() + (long)pending,
                                      problems.begin() + (long)upto));
            pending = upto;
        }
        bool error = false;
        for (const finding& x : f)
            error |= iserror(x.kind);
        r.withproblems += error;
        emit(std::move(f));
    };
    auto advance = [&] {
        while (delivered < files.size() && ready[delivered])
            deliver(delivered++);
    };
    // The calling thread is one of the n workers: between its own files it takes in what
    // the others finished (progress and the reports in order), and once no file is left to
    // take it waits for theirs. n workers are n threads: on two cores a third that woke
    // for each file took a worker's core from it thousands of times.
    std::atomic<size_t> next{0};
    std::mutex m;
    std::condition_variable cv;
    std::vector<size_t> finished; // files done, not yet taken in by the calling thread
    // Checks the next file not yet taken; false when none is left.
    auto checknext = [&](checker& c) {
        const size_t i = next++;
        if (i >= files.size()) return false;
        c.check(files[i], folders, objs, perfile[i]);
        std::lock_guard<std::mutex> lock(m);
        finished.push_back(i);
        cv.notify_one(); // only the calling thread's last waits listen
        return true;
    };
    size_t done = 0;
    auto takein = [&](bool wait) {
        std::unique_lock<std::mutex> lock(m);
        if (wait) cv.wait(lock, [&] { return !finished.empty(); });
        std::vector<size_t> now;
        now.swap(finished);
        lock.unlock();
        for (size_t i : now) {
            ++done;
            ready[i] = 1;
            if (progress) progress((int)done, (int)files.size(), files[i]);
        }
        advance();
    };
    // A worker's loop; the calling thread's takes in after each of its files.
    auto work = [&](bool calling) {
        checker c(pl);
        c.index = suggest;
        c.shared = &budget;
        while (checknext(c))
            if (calling) takein(false);
    };
    const int n = std::max(1, std::min<int>(jobs, (int)std::max<size_t>(files.size(), 1)));
    std::vector<std::thread> workers;
    for (int k = 1; k < n; ++k)
        workers.emplace_back(work, false);
    work(true);
    while (done < files.size())
        takein(true);
    for (std::thread& w : workers)
        w.join();
    for (; delivered < files.size(); ++delivered)
        deliver(delivered);
    if (!problems.empty())
        emit(std::vector<finding>(problems.begin() + (long)pending, problems.end()));
    r.listed = folders.listed();
    r.lookups = folders.lookups();
    r.geometryreads = objs.reads();
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return r;
}

void reportwriter::add(const std::vector<finding>& fs) {
    for (const finding& f : fs) {
        any = true;
        if (json) {
            fprintf(out,
                    "{\"file\": %s, \"line\": %s, \"kind\": \"%s\", \"severity\": \"%s\", "
                    "\"item\": %s, "
                    "\"reference\": %s, \"path\": %s, \"message\": %s%s}\n",
                    jsonstring(f.file).c_str(),
                    f.line > 0 ? std::to_string(f.line).c_str() : "null", kindname(f.kind),
                    iserr(f.kind) ? "error" : "warning", jsonstring(f.item).c_str(),
                    jsonstring(f.reference).c_str(), jsonstring(f.path).c_str(),
                    jsonstring(f.message).c_str(),
                    f.suggested ? (", \"candidates\": " + jsonlist(f.candidates)).c_str() : "");
            continue;
        }
        if (file.empty() || file != f.file) {
            fprintf(out, "%s%s\n", file.empty() ? "" : "\n", printable(f.file).c_str());
            file = f.file;
        }
        std::string where = f.line > 0 ? textf("line %d", f.line) : std::string("-");
        std::string text = f.message;
        for (char& c : text)
            if (c == '\n') c = ' '; // the report's own line breaks; a name's are escaped below
        text = printable(text);
        fprintf(out, "  %-10s %-7s %-22s %s\n", where.c_str(), iserr(f.kind) ? "error" : "warning",
                kindname(f.kind), text.c_str());
        for (const std::string& c : f.candidates)
            fprintf(out, "  %-10s %-7s %-22s %s: %s\n", "", "", "",
                    c == f.path ? "found in place" : "found elsewhere", printable(c).c_str());
    }
}

void reportwriter::finish(const scanresult& r) {
    if (json) {
        std::string kinds;
        for (int k = 0; k < SCANKINDS; ++k)
            if (searched || findingkind(k) != findingkind::foundelsewhere)
                kinds +=
                    textf("%s\"%s\": %d", k ? ", " : "", kindname(findingkind(k)), r.bykind[k]);
        fprintf(out,
                "{\"summary\": {\"files\": %zu, \"files_with_errors\": %d, \"errors\": %d, "
                "\"warnings\": %d, "
                "\"by_kind\": {%s}%s}}\n",
                r.files, r.withproblems, r.errors, r.warnings, kinds.c_str(),
                searched ? textf(", \"search\": \"%s\"", searched).c_str() : "");
        return;
    }
    if (any) fprintf(out, "\n");
    fprintf(out, "%s read, %d with errors; %s, %s", counted((long long)r.files, "file").c_str(),
            r.withproblems, counted(r.errors, "error").c_str(),
            counted(r.warnings, "warning").c_str());
    for (int k = 0; k < SCANKINDS; ++k)
        if (r.bykind[k]) fprintf(out, "; %s %d", kindname(findingkind(k)), r.bykind[k]);
    fprintf(out, "\nelapsed: %.2f s\n", r.seconds);
}

void writetextreport(FILE* out, const scanresult& r) {
    reportwriter w(out, false);
    w.add(r.findings);
    w.finish(r);
}

std::string jsonstring(const std::string& raw) {
    const std::string s = utf8text(raw);
    std::string o = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            o += "\\\"";
            break;
        case '\\':
            o += "\\\\";
            break;
        case '\n':
            o += "\\n";
            break;
        case '\r':
            o += "\\r";
            break;
        case '\t':
            o += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7f)
                o += textf("\\u%04x", c);
            else
                o += char(c);
        }
    }
    return o + "\"";
}

std::string jsonlist(const std::vector<std::string>& items) {
    std::string o = "[";
    for (const std::string& s : items)
        o += (o.size() > 1 ? ", " : "") + jsonstring(s);
    return o + "]";
}

void writejsonreport(FILE* out, const scanresult& r) {
    reportwriter w(out, true);
    w.add(r.findings);
    w.finish(r);
}
