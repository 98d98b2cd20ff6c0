// The library check and its mend: scan and fix over every Poser file below the paths.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "cli/cli.h"
#include "mend/mend.h"
#include "scan/scan.h"
#include "text/text.h"

namespace cli {

namespace {

// What scan and fix share: the report's format, the workers, the roots (in st) and the
// Poser files below the paths.
struct batch {
    std::string format;
    int jobs = 1;
    long long memory = 0; // bytes for the texts read at once; 0: what the machine allows
    std::vector<std::string> files;
    std::vector<finding> problems; // what the walk could not walk
};

// 0 and b filled, or the exit code (the reason said).
int preparebatch(const char* command, options& opt, const given& g,
                 const std::vector<std::string>& paths, settings& st, batch& b) {
    if (paths.empty()) return fail(textf("'%s' needs a file or folder to check", command).c_str());
    b.format = opt.count("--format") ? opt["--format"] : "text";
    if (b.format != "text" && b.format != "json") return fail("--format takes text or json");
    if (!jobsgiven(opt, b.jobs)) return 2;
    if (!memorygiven(opt, b.memory)) return 2;
    if (!usersettings(st)) return fail("I can't tell the current folder");
    bool known;
    if (const int rc = roots(st, opt, g, known)) return rc;
    if (!known) return fail(needposer(st).c_str());
    std::vector<std::string> missing;
    b.files = findposerfiles(paths, missing, &b.problems);
    for (const std::string& m : missing)
        fprintf(stderr, "tallyman-cli: nothing at %s\n", printable(m).c_str());
    if (b.files.empty() && b.problems.empty()) return fail("I found no Poser file to check");
    return 0;
}

} // namespace

// tallyman-cli scan: every Poser file below the paths, checked; the report on stdout,
// progress on stderr when it is a terminal.
int scan(options& opt, const given& g, const std::vector<std::string>& paths) {
    settings st;
    batch b;
    if (const int rc = preparebatch("scan", opt, g, paths, st, b)) return rc;
    const auto t0 = std::chrono::steady_clock::now();
    auto progress = [&](int done, int total, const std::string& f) {
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        fprintf(stderr, "\r\033[K%d of %d files, %.0f a second: %s", done, total,
                s > 0 ? done / s : 0.0, printable(f).c_str());
        if (done == total) fputc('\n', stderr);
    };
    // Where missing files may lie now: every root's Runtime folder walked once, first.
    fsys::foldercache folders; // each folder listed once, by the index or by a lookup
    std::unique_ptr<candidateindex> index;
    if (opt.count("--suggest") || st.search == searchmode::deep) {
        index = std::make_unique<candidateindex>(st.place(), &folders);
        st.finder = index.get(); // the deep search asks it
        // What the index could not walk may hold what is missing: said with the rest.
        b.problems.insert(b.problems.end(), index->unwalked().begin(), index->unwalked().end());
    }
    // The report is written as the findings come, so it holds no library in memory.
    reportwriter w(stdout, b.format == "json", searchsaid(opt, st));
    const scanresult r = scanfiles(
        b.files, st.place(), b.jobs,
        stderrterminal() ? std::function<void(int, int, const std::string&)>(progress) : nullptr,
        std::move(b.problems), [&](const std::vector<finding>& fs) { w.add(fs); },
        opt.count("--suggest") ? index.get() : nullptr, &folders, b.memory);
    w.finish(r);
    if (r.errors) return 1;
    return opt.count("--strict") && r.warnings ? 1 : 0;
}

// tallyman-cli fix: in every Poser file below the paths, each missing reference with one
// candidate and each absolute one inside a root made relative; the plan (or what was
// done) on stdout, file by file.
int fixcommand(options& opt, const given& g, const std::vector<std::string>& paths) {
    settings st;
    batch b;
    if (const int rc = preparebatch("fix", opt, g, paths, st, b)) return rc;
    const bool dry = opt.count("--dry-run") != 0, json = b.format == "json";
    // An interrupt, a closed pipe or a file-size limit leaves no temporary file behind.
    fsys::removeoninterrupt();
    fsys::foldercache folders;
    const candidateindex index(st.place(), &folders);
    st.finder = &index; // the deep search asks it
    if (dry && !json) printf("A plan only (--dry-run): I write nothing.\n\n");
    int counts[MENDSTATUSES] = {}, files = 0, unwritten = 0;
    // What could not be walked first: such a folder may hold what is missing.
    for (const std::vector<finding>* list :
         {(const std::vector<finding>*)&b.problems, &index.unwalked()})
        for (const finding& f : *list)
            fprintf(stderr, "tallyman-cli: %s: %s\n", printable(f.path).c_str(),
                    printable(f.message).c_str());
    // Only what lies in the paths given is written, by its real path (a link leads out).
    const std::vector<std::string> within = realpaths(paths);
    auto deliver = [&](size_t i, filemend& m) {
        const std::string& file = b.files[i];
        if (m.plans.empty() && m.problem.empty()) return;
        unwritten += !m.problem.empty(); // not read, or not written: said under its name
        files += !m.plans.empty();
        if (!json) {
            printf("%s\n", printable(file).c_str());
            if (!m.problem.empty()) printf("  %s\n", printable(m.problem).c_str());
        } else if (!m.problem.empty()) {
            printf("{\"file\": %s, \"problem\": %s}\n", jsonstring(file).c_str(),
                   jsonstring(m.problem).c_str());
        }
        for (const mendplan& p : m.plans) {
            ++counts[int(p.status)];
            if (json) {
                printf("{\"file\": %s, \"line\": %d, \"kind\": \"%s\", \"reference\": %s, "
                       "\"status\": \"%s\", \"new_reference\": %s, \"candidates\": %s%s}\n",
                       jsonstring(file).c_str(), p.line + 1, p.kind,
                       jsonstring(p.reference).c_str(), mendstatusname(p.status),
                       p.newref.empty() ? "null" : jsonstring(p.newref).c_str(),
                       jsonlist(p.candidates).c_str(),
                       p.why.empty() ? "" : (", \"why\": " + jsonstring(p.why)).c_str());
                continue;
            }
            const std::string old = printable(p.reference);
            std::string list;
            for (const std::string& c : p.candidates)
                list += (list.empty() ? "" : ", ") + printable(c);
            if (!p.newref.empty())
                printf("  line %d: %s -> %s\n", p.line + 1, old.c_str(),
                       printable(p.newref).c_str());
            else if (!p.why.empty())
                printf("  line %d: %s: %s: %s%s\n", p.line + 1, old.c_str(),
                       mendstatusname(p.status), printable(p.why).c_str(),
                       list.empty() ? "" : (" (" + list + ")").c_str());
            else if (p.candidates.empty())
                printf("  line %d: %s: not found\n", p.line + 1, old.c_str());
            else
                printf("  line %d: %s: %zu candidates: %s\n", p.line + 1, old.c_str(),
                       p.candidates.size(), list.c_str());
        }
        if (!json) printf("\n");
        fflush(stdout); // each file said as it is done
    };
    mendfiles(b.files, st.place(), index, &folders, dry, b.jobs, deliver, &within, b.memory);
    const int planned = counts[int(mendstatus::planned)], mended = counts[int(mendstatus::mended)],
              ambiguous = counts[int(mendstatus::ambiguous)],
              notfound = counts[int(mendstatus::notfound)],
              unwritable = counts[int(mendstatus::unwritable)],
              uncertain = counts[int(mendstatus::uncertain)];
    if (json)
        printf("{\"summary\": {\"files\": %zu, \"files_to_mend\": %d, \"mended\": %d, "
               "\"planned\": %d, \"ambiguous\": %d, \"not_found\": %d, \"unwritable\": %d, "
               "\"uncertain\": %d, \"not_written\": %d, \"folders_listed\": %d, "
               "\"folders_not_walked\": %zu}}\n",
               b.files.size(), files, mended, planned, ambiguous, notfound, unwritable, uncertain,
               unwritten, folders.listed(), index.unwalked().size());
    else
        printf("%s read, %d with references to mend: %d %s, %d with several candidates, "
               "%d not found%s%s%s\n",
               counted((long long)b.files.size(), "file").c_str(), files, dry ? planned : mended,
               dry ? "planned" : "mended", ambiguous, notfound,
               unwritable ? textf(", %d that a Poser line can't carry", unwritable).c_str() : "",
               uncertain
                   ? textf(", %d where a folder I couldn't look into may hold another", uncertain)
                         .c_str()
                   : "",
               unwritten ? ("; " + counted(unwritten, "file") + " not written").c_str() : "");
    // Left missing: what no run could mend, and what a dry run only planned.
    return ambiguous || notfound || unwritable || uncertain || unwritten || planned ? 1 : 0;
}

} // namespace cli
