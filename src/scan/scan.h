// Checking a whole content library: every Poser file (plain or compressed, any case of
// extension) below the given files and folders is read as the window reads it and
// checked — the read itself, the error log's rules, every referenced geometry and
// texture file (Poser folder and runtimes), the materials check, absolute references —
// and each finding is a record (scene/findings.h). Each file is read and checked by one
// worker with program state of its own; the only state the workers share is the folder
// listing cache. Findings come out ordered by file path, then line, whatever the number
// of workers, and are rendered as text or as JSON Lines.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "files/fsys.h"
#include "mend/mend.h"
#include "scene/findings.h"
#include "scene/geomref.h"

// The Poser files below paths (a file is taken when it is a regular Poser file, a folder
// is walked, a linked folder entered once: no cycles), sorted by path, each once. Paths
// that name nothing go to missing. What could not be walked (a folder that cannot be
// read, one too deep, a link that cannot be followed) is an "unreadable" problem, and
// what leads into the system's own folders (/proc, /sys, /dev: never entered) a
// "skipped" one, into problems when given.
// Folders this deep below a path given (the path itself at depth 0) are reported as too
// deep, not walked; one level less is walked.
constexpr size_t MAXWALKDEPTH = 10000;

std::vector<std::string> findposerfiles(const std::vector<std::string>& paths,
                                        std::vector<std::string>& missing,
                                        std::vector<finding>* problems = nullptr);

struct scanresult {
    size_t files = 0;              // files checked (the caller holds their names)
    std::vector<finding> findings; // by file (in files' order), then line; empty when streamed
    int withproblems = 0;          // files with at least one error
    int errors = 0, warnings = 0;
    int bykind[FINDINGKINDS] = {};
    int listed = 0;        // folders listed, each once
    int geometryreads = 0; // geometry files read, each once
    int lookups = 0;       // references resolved, each once
    double seconds = 0;
};

// Checks files with `jobs` workers (at least 1), each reading and checking one file at a
// time with a scene of its own; the roots are pl's (Poser folder, runtimes).
// A file's findings are deduplicated (one missing geometry a line) and ordered by line.
// progress, when given, is called on the calling thread after each file with the files
// done, the total and that file. The walk's problems (findposerfiles) join the findings in
// path order and the counts. With a sink, the findings are handed to it on the calling
// thread as soon as they are ready, in the same order, and not kept, so the scan's memory
// does not grow with the library; without one they are kept in r.findings.
// With an index (suggest), each missing file's and absolute reference's finding carries
// its candidates (mend/mend.h). listings: the run's folder listings when the caller keeps
// them (the index's walk filled them, so no folder is listed twice); else the scan's own.
// The workers' texts together take at most `memory` bytes (0: fsys::memoryallowed()): a
// worker whose file does not fit beside the others' waits for them, and a file that
// alone would take more is "too large".
// For tests: called with a folder's path just before the walk opens it below a folder it
// listed. Null in the program.
extern std::function<void(const std::string& path)> walktesthook;

using findingsink = std::function<void(const std::vector<finding>&)>;
scanresult scanfiles(const std::vector<std::string>& files, const poserplace& pl, int jobs,
                     const std::function<void(int, int, const std::string&)>& progress = nullptr,
                     std::vector<finding> problems = {}, const findingsink& sink = nullptr,
                     const candidateindex* suggest = nullptr, fsys::foldercache* listings = nullptr,
                     long long memory = 0);

// A report written as the findings come: add() them in order, then finish() with the
// scan's result for the summary.
class reportwriter {
  public:
    // search: the File Search a run was told to use, said in the JSON summary (with the
    // found-elsewhere count); null when none was given (the output is then as it always was).
    // error: which kinds are errors (the scan's own when null).
    reportwriter(FILE* to, bool asjson, const char* search = nullptr,
                 bool (*error)(findingkind) = nullptr)
        : out(to), json(asjson), searched(search), iserr(error ? error : iserror) {}
    void add(const std::vector<finding>& fs);
    void finish(const scanresult& r);

  private:
    FILE* out;
    bool json;
    const char* searched;
    bool (*iserr)(findingkind);
    std::string file; // the text report's current heading
    bool any = false;
};

// The text report: the findings grouped by file, one line each, then the summary, and
// last the elapsed time on a line of its own (the only line two runs may differ in).
// Names are printed as printable() gives them, so no name can forge a line or reach the
// terminal as a control sequence.
void writetextreport(FILE* out, const scanresult& r);

// JSON Lines: one object per finding (file, line, kind, severity, item, reference, path,
// message; line null when there is none; candidates when suggested), then
// {"summary": {...}}. In text, each candidate is a "found elsewhere: PATH" line.
void writejsonreport(FILE* out, const scanresult& r);

// A JSON string literal for s, valid UTF-8 (utf8text: bytes that are not UTF-8 read as
// Windows-1252), quotes, backslashes and control characters escaped.
std::string jsonstring(const std::string& s);
// A JSON array of those strings.
std::string jsonlist(const std::vector<std::string>& items);
