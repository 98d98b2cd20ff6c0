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
#include "shell/app.h"
#include "text/text.h"

namespace fs = std::filesystem;

namespace {

// A window that is not there: the read's boxes become the file's "unreadable" findings.
class quietwindow : public Platform {
  public:
    std::vector<std::string> captions;
    void settitle(const char*) override {}
    int messagebox(const char*, const char* caption, unsigned, bool) override {
        captions.push_back(caption);
        return ANSWER_NO;
    }
    void openineditor(const char*) override {}
    bool choosefile(const filechoice&, char*, size_t) override { return false; }
    void repaint() override {}
    void redrawmenu() override {}
    void checkmenu(int, bool) override {}
    std::unique_ptr<Surface> windowsurface() override { return nullptr; }
    void quit() override {}
    void setrecent(const std::vector<std::string>&) override {}
};

// A reference that only works on the machine it was written on.
bool absolutereference(const char* r) {
    if (!r || !*r || strcmp(r, "GetStringRes(1029,7)\"") == 0) return false;
    if (r[1] == ':' || r[0] == '/' || (r[0] == '\\' && r[1] == '\\')) return true; // drive, POSIX, UNC
    return r[0] != ':' && strchr(r, ':') != nullptr;                               // "Macintosh HD:..."
}

// Every referenced geometry and texture file of the table, looked for as the listing
// looks for it; absolute references are warnings of their own.
void referencefindings(const scene& sc, const poserplace& pl, fsys::foldercache& folders,
                       std::vector<finding>& out) {
    for (int i = 1; i < sc.nn; ++i) {
        const item& it = sc.items[i];
        if (it.geomline < 0 || it.geomline >= sc.filelines || !sc.lines[it.geomline]) continue;
        const char* ref = findgeom(sc.lines[it.geomline]);
        if (!ref || !*ref) continue;
        std::string written = ref;
        if (!written.empty() && written.back() == '"') written.pop_back();
        const bool texture = it.type == T_MATERIAL || it.type == T_MATCONT;
        const int line = it.geomline + 1;
        if (absolutereference(ref))
            out.push_back({findingkind::absolutepath, sc.orig, line, it.idf, written, "",
                           "an absolute reference: " + written});
        const located where = locate(ref, pl, &folders);
        if (!where.found)
            out.push_back({texture ? findingkind::missingtexture : findingkind::missinggeometry, sc.orig,
                           line, it.idf, written, where.path,
                           textf("%s %s's %s file %s is missing.", texture ? "material" : typenames[it.type],
                                 it.idf, texture ? "texture" : "geometry", where.path.c_str())});
    }
}

} // namespace

std::vector<std::string> findposerfiles(const std::vector<std::string>& paths,
                                        std::vector<std::string>& missing) {
    std::set<std::string> files;
    std::set<std::string> seen; // real paths of the folders walked
    std::vector<fs::path> todo;
    for (const std::string& p : paths) {
        std::error_code ec;
        const fs::file_status st = fs::status(p, ec);
        if (fs::is_directory(st))
            todo.push_back(p);
        else if (fs::is_regular_file(st) && isposername(p.c_str()))
            files.insert(p);
        else if (!fs::exists(st))
            missing.push_back(p);
    }
    // Each folder once by its real path, so linked folders that loop end.
    while (!todo.empty()) {
        const fs::path dir = todo.back();
        todo.pop_back();
        std::error_code ec;
        const fs::path real = fs::canonical(dir, ec);
        if (ec || !seen.insert(real.string()).second) continue;
        for (fs::directory_iterator d(dir, ec), end; !ec && d != end; d.increment(ec)) {
            std::error_code e2;
            const fs::file_status st = d->status(e2); // links followed
            const std::string name = d->path().string();
            if (fs::is_directory(st))
                todo.push_back(d->path());
            else if (fs::is_regular_file(st) && isposername(name.c_str()))
                files.insert(name);
        }
    }
    return {files.begin(), files.end()};
}

namespace {

// One worker's program state, kept from file to file: a read resets what it uses, and a
// fresh item table for every file would cost more than reading most files.
struct checker {
    quietwindow wn;
    app a{wn};
    explicit checker(const settings& st) {
        a.st.style = st.style;
        scopy(a.st.posername, st.posername, PATHLEN);
        a.st.runtimes = st.runtimes;
        a.st.errname[0] = 0; // no error log on disk: the findings are the log
    }
    void check(const std::string& file, fsys::foldercache& folders, std::vector<finding>& out);
};

void checker::check(const std::string& file, fsys::foldercache& folders, std::vector<finding>& out) {
    if (file.size() >= PATHLEN) {
        out.push_back({findingkind::unreadable, file, 0, "", "", file, "I can't open this file (the path is too long)"});
        return;
    }
    wn.captions.clear();
    scopy(a.sc.filename, file.c_str(), PATHLEN);
    readposerfile(a.sc, a.env());
    if (a.sc.nn >= MAXITEMS) wn.captions.push_back("I haven't got enough work space to read this file in.");
    if (!wn.captions.empty()) {
        for (const std::string& c : wn.captions) out.push_back({findingkind::unreadable, file, 0, "", "", file, c});
        return;
    }
    std::vector<finding> found = std::move(a.sc.found);
    a.sc.found.clear();
    referencefindings(a.sc, a.st.place(), folders, found);
    materialfindings(a, &folders, found);
    // One finding per line for a missing geometry (the materials check meets the same
    // missing files as the reference check).
    std::stable_sort(found.begin(), found.end(), [](const finding& x, const finding& y) { return x.line < y.line; });
    std::set<int> once;
    for (finding& f : found) {
        if (f.kind == findingkind::missinggeometry && !once.insert(f.line).second) continue;
        f.file = file;
        out.push_back(std::move(f));
    }
}

} // namespace

scanresult scanfiles(const std::vector<std::string>& files, const settings& st, int jobs,
                     const std::function<void(int, int, const std::string&)>& progress) {
    const auto t0 = std::chrono::steady_clock::now();
    scanresult r;
    r.files = files;
    fsys::foldercache folders;
    std::vector<std::vector<finding>> perfile(files.size());
    std::atomic<size_t> next{0};
    std::mutex m;
    std::condition_variable cv;
    std::vector<size_t> finished; // files done, for the progress on the calling thread
    auto work = [&] {
        checker c(st);
        for (size_t i; (i = next++) < files.size();) {
            c.check(files[i], folders, perfile[i]);
            std::lock_guard<std::mutex> lock(m);
            finished.push_back(i);
            cv.notify_one();
        }
    };
    const int n = std::max(1, std::min<int>(jobs, (int)std::max<size_t>(files.size(), 1)));
    std::vector<std::thread> workers;
    if (n > 1) // the calling thread reports the progress meanwhile
        for (int k = 0; k < n; ++k) workers.emplace_back(work);
    if (n == 1) {
        // One worker: the calling thread does the work and reports as it goes.
        checker c(st);
        for (size_t i; (i = next++) < files.size();) {
            c.check(files[i], folders, perfile[i]);
            if (progress) progress(int(i + 1), (int)files.size(), files[i]);
        }
    } else {
        for (size_t done = 0; done < files.size();) {
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return !finished.empty(); });
            std::vector<size_t> now;
            now.swap(finished);
            lock.unlock();
            for (size_t i : now) {
                ++done;
                if (progress) progress((int)done, (int)files.size(), files[i]);
            }
        }
    }
    for (std::thread& w : workers) w.join();
    for (std::vector<finding>& f : perfile) {
        bool error = false;
        for (finding& x : f) {
            ++r.bykind[int(x.kind)];
            (iserror(x.kind) ? r.errors : r.warnings) += 1;
            error |= iserror(x.kind);
            r.findings.push_back(std::move(x));
        }
        r.withproblems += error;
    }
    r.listed = folders.listed();
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return r;
}

void writetextreport(FILE* out, const scanresult& r) {
    const std::string* file = nullptr;
    for (const finding& f : r.findings) {
        if (!file || *file != f.file) {
            fprintf(out, "%s%s\n", file ? "\n" : "", f.file.c_str());
            file = &f.file;
        }
        std::string where = f.line > 0 ? textf("line %d", f.line) : std::string("-");
        std::string text = f.message;
        for (char& c : text)
            if (c == '\n') c = ' ';
        fprintf(out, "  %-10s %-7s %-22s %s\n", where.c_str(), severityname(f.kind), kindname(f.kind),
                text.c_str());
    }
    if (!r.findings.empty()) fprintf(out, "\n");
    fprintf(out, "%zu files read, %d with errors; %d errors, %d warnings", r.files.size(), r.withproblems,
            r.errors, r.warnings);
    for (int k = 0; k < FINDINGKINDS; ++k)
        if (r.bykind[k]) fprintf(out, "; %s %d", kindname(findingkind(k)), r.bykind[k]);
    fprintf(out, "\nelapsed: %.2f s\n", r.seconds);
}

std::string jsonstring(const std::string& s) {
    std::string o = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"': o += "\\\""; break;
        case '\\': o += "\\\\"; break;
        case '\n': o += "\\n"; break;
        case '\r': o += "\\r"; break;
        case '\t': o += "\\t"; break;
        default:
            if (c < 0x20)
                o += textf("\\u%04x", c);
            else
                o += char(c);
        }
    }
    return o + "\"";
}

void writejsonreport(FILE* out, const scanresult& r) {
    for (const finding& f : r.findings)
        fprintf(out,
                "{\"file\": %s, \"line\": %s, \"kind\": \"%s\", \"severity\": \"%s\", \"item\": %s, "
                "\"reference\": %s, \"path\": %s, \"message\": %s}\n",
                jsonstring(f.file).c_str(), f.line > 0 ? std::to_string(f.line).c_str() : "null",
                kindname(f.kind), severityname(f.kind), jsonstring(f.item).c_str(),
                jsonstring(f.reference).c_str(), jsonstring(f.path).c_str(), jsonstring(f.message).c_str());
    std::string kinds;
    for (int k = 0; k < FINDINGKINDS; ++k)
        kinds += textf("%s\"%s\": %d", k ? ", " : "", kindname(findingkind(k)), r.bykind[k]);
    fprintf(out,
            "{\"summary\": {\"files\": %zu, \"files_with_errors\": %d, \"errors\": %d, \"warnings\": %d, "
            "\"by_kind\": {%s}}}\n",
            r.files.size(), r.withproblems, r.errors, r.warnings, kinds.c_str());
}
