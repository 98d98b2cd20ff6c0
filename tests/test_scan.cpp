// Checking a whole library: a small library made here (plain and compressed files, two
// runtimes, missing geometry and textures, a damaged file, a parentage error, an absolute
// path) whose findings are known exactly, in both formats, with one worker and four.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <numeric>
#include <set>
#include <thread>

#include <zlib.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#if __has_include(<nlohmann/json.hpp>) && !defined(_WIN32)
#include <nlohmann/json.hpp>
#define HAVE_JSON 1
#endif

#include "scan/scan.h"
#include "shell/settings.h"
#include "support.h"

// The library: P is the Poser folder, R1 and R2 runtimes; the Poser files lie in
// P/Runtime/Libraries.
struct library {
    tempdir t;
    std::string poser, r1, r2, lib;
    library() {
        poser = (t.path / "P").string();
        r1 = (t.path / "R1").string();
        r2 = (t.path / "R2").string();
        lib = native(poser + "/Runtime/Libraries");
        t.write("P/Runtime/Geometries/Tallyman/crate.obj", "v 0 0 0\nusemtl Wood\nf 1 1 1\n");
        t.write("P/Runtime/Textures/wood.png", "png");
        t.write("R1/Runtime/Geometries/Tallyman/ball.obz", gzipped("v 0 0 0\nusemtl Rubber\n"));
        t.write("R2/Runtime/Textures/ball.png", "png");
        // Clean: everything found, in the Poser folder and in both runtimes.
        t.write(
            "P/Runtime/Libraries/Props/good.pp2",
            "{\nprop crate_1\n\t{\n\tobjFileGeom 0 0 :Runtime:Geometries:Tallyman:crate.obj\n\t}\n"
            "prop crate_1\n\t{\n\tname Crate\n\tparent UNIVERSE\n\tmaterial Wood\n\t\t{\n"
            "\t\ttextureMap \":Runtime:Textures:wood.png\"\n\t\t}\n\t}\n}\n");
        t.write(
            "P/Runtime/Libraries/Props/ball.PPZ",
            gzipped("{\nprop ball_1\n\t{\n\tobjFileGeom 0 0 "
                    ":Runtime:Geometries:Tallyman:ball.obz\n\t}\n"
                    "prop ball_1\n\t{\n\tname Ball\n\tparent UNIVERSE\n\tmaterial Rubber\n\t\t{\n"
                    "\t\ttextureMap \":Runtime:Textures:ball.png\"\n\t\t}\n\t}\n}\n"));
        // Missing geometry and textures, an absolute path, an unused entry.
        t.write("P/Runtime/Libraries/Props/broken.pp2",
                "{\nprop box_1\n\t{\n\tobjFileGeom 0 0 :Runtime:Geometries:gone.obj\n\t}\n"
                "prop box_1\n\t{\n\tname Box\n\tparent UNIVERSE\n\tmaterial Paint\n\t\t{\n"
                "\t\ttextureMap \":Runtime:Textures:gone.png\"\n"
                "\t\tbumpMap \"C:\\Textures\\abs.png\"\n\t\t}\n\t}\n"
                "prop pot_1\n\t{\n\tobjFileGeom 0 0 :Runtime:Geometries:Tallyman:crate.obj\n\t}\n"
                "prop pot_1\n\t{\n\tname Pot\n\tparent UNIVERSE\n\tmaterial "
                "Glaze\n\t\t{\n\t\t}\n\t}\n}\n");
        // A damaged compressed file.
        t.write("P/Runtime/Libraries/Character/damaged.crz", gzipped("{\n}\n").substr(0, 12));
        // A parentage error and a name never declared.
        t.write("P/Runtime/Libraries/Character/weld.cr2",
                "{\nactor BODY:1\n\t{\n\t}\nactor chest:1\n\t{\n\tparent BODY:1\n\t}\n"
                "actor lShldr:1\n\t{\n\tparent chest:1\n\t}\n"
                "actor tail:1\n\t{\n\tparent ghost:1\n\t}\n"
                "figure\n\t{\n\tweld lShldr:1\n\t\tBODY:1\n\t}\n}\n");
        // Not a Poser file: not read.
        t.write("P/Runtime/Libraries/readme.txt", "x");
    }
    // The Poser folder and both runtimes, as a scan is given them.
    settings roots() const {
        settings st;
        st.setposer(poser.c_str());
        st.addruntime(r1.c_str());
        st.addruntime(r2.c_str());
        return st;
    }
    std::vector<std::string> args(const std::vector<std::string>& more) const {
        std::vector<std::string> a = {"--poser", poser, "--runtime", r1, "--runtime", r2, "scan"};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }
};

// The report less its last line (the elapsed time).
static std::string withouttime(const std::string& s) {
    const size_t at = s.rfind("elapsed: ");
    return at == std::string::npos ? s : s.substr(0, at);
}

TEST(Scan, FindingsOfALibrary) {
    library l;
    const settings st = l.roots();
    std::vector<std::string> missing;
    const std::vector<std::string> files =
        findposerfiles({l.lib, (l.t.path / "nothing").string()}, missing);
    EXPECT_EQ(missing, std::vector<std::string>{(l.t.path / "nothing").string()});
    ASSERT_EQ(files.size(), 5u);
    const scanresult r = scanfiles(files, st.place(), 2);
    std::vector<std::string> got;
    for (const finding& f : r.findings)
        got.push_back(fs::path(f.file).filename().string() + " " + std::to_string(f.line) + " " +
                      kindname(f.kind) + " " + f.item + " " + f.reference);
    const std::vector<std::string> expected = {
        "damaged.crz 0 unreadable  ",
        "weld.cr2 0 unresolved-name ghost:1 ",
        "weld.cr2 20 parentage lShldr:1 ",
        "broken.pp2 4 missing-geometry box_1 :Runtime:Geometries:gone.obj",
        "broken.pp2 12 missing-texture Paint :Runtime:Textures:gone.png",
        "broken.pp2 13 absolute-path Paint C:\\Textures\\abs.png",
        "broken.pp2 13 missing-texture Paint C:\\Textures\\abs.png",
        "broken.pp2 16 material-without-entry pot_1 Wood",
        "broken.pp2 24 unused-material Glaze Glaze",
    };
    ASSERT_EQ(got, expected); // the lines below index the findings
    EXPECT_EQ(r.errors, 6);
    EXPECT_EQ(r.warnings, 3);
    EXPECT_EQ(r.withproblems, 3);
    EXPECT_EQ(r.bykind[int(findingkind::missingtexture)], 2);
    // The messages are the window's own texts where the window has them; a parentage
    // line's number is the finding's line, not part of its text (the error log adds it).
    EXPECT_EQ(r.findings[0].message, "This compressed file is damaged");
    EXPECT_EQ(r.findings[1].message, "unsatisfied reference: ghost:1 (= ghost:1)");
    EXPECT_EQ(r.findings[2].line, 20);
    EXPECT_EQ(r.findings[2].message, "`weld lShldr:1 1' does not follow parentage: parent=chest:1");
    EXPECT_EQ(r.findings[8].message,
              "The material 'Glaze' is not in any of prop Pot's geometries.");
    EXPECT_EQ(r.findings[7].message,
              "Prop Pot has no Poser material entry for Wood, which is in its geometries.");
    EXPECT_EQ(r.findings[4].message, "material Paint's texture file " +
                                         native(l.poser + "/Runtime/Textures/gone.png") +
                                         " is missing.");
    EXPECT_EQ(r.findings[3].path, native(l.poser + "/Runtime/Geometries/gone.obj"));
}

TEST(Scan, TextAndJsonFromTheCommandLine) {
    library l;
    run one = runcli(l.args({"--jobs", "1", l.lib}));
    run four = runcli(l.args({"--jobs", "4", l.lib}));
    EXPECT_EQ(one.code, 1) << one.err;
    EXPECT_EQ(one.err, "") << "no progress when stderr is no terminal";
    EXPECT_EQ(withouttime(one.out), withouttime(four.out));
    const std::string broken = native(l.lib + "/Props/broken.pp2");
    EXPECT_NE(
        one.out.find(broken +
                     "\n  line 4     error   missing-geometry       prop box_1's geometry file " +
                     native(l.poser + "/Runtime/Geometries/gone.obj") + " is missing.\n"),
        std::string::npos)
        << one.out;
    EXPECT_NE(one.out.find(
                  "5 files read, 3 with errors; 6 errors, 3 warnings; unreadable 1; parentage 1; "
                  "unresolved-name 1; missing-geometry 1; missing-texture 2; unused-material 1; "
                  "material-without-entry 1; absolute-path 1\nelapsed: "),
              std::string::npos)
        << one.out;

    run json1 = runcli(l.args({"--format", "json", "--jobs", "1", l.lib}));
    run json4 = runcli(l.args({"--format", "json", "--jobs", "4", l.lib}));
    EXPECT_EQ(json1.code, 1);
    EXPECT_EQ(json1.out, json4.out);
    std::vector<std::string> lines;
    std::stringstream ss(json1.out);
    for (std::string line; std::getline(ss, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(
        lines.back(),
        "{\"summary\": {\"files\": 5, \"files_with_errors\": 3, \"errors\": 6, \"warnings\": 3, "
        "\"by_kind\": "
        "{\"unreadable\": 1, \"parentage\": 1, \"unresolved-name\": 1, \"missing-geometry\": 1, "
        "\"missing-texture\": 2, \"unused-material\": 1, \"material-without-entry\": 1, "
        "\"absolute-path\": 1, \"skipped\": 0, \"missing-morph\": 0, \"missing-script\": 0}}}");
    EXPECT_EQ(lines[5].find("{\"file\": " + jsonstring(broken) +
                            ", \"line\": 13, \"kind\": \"absolute-path\", "
                            "\"severity\": \"warning\", \"item\": \"Paint\", \"reference\": "
                            "\"C:\\\\Textures\\\\abs.png\""),
              0u)
        << lines[5];
    EXPECT_NE(lines[1].find("\"line\": null, \"kind\": \"unresolved-name\""), std::string::npos)
        << lines[1];
#ifdef HAVE_JSON
    for (const std::string& line : lines) {
        const nlohmann::json j = nlohmann::json::parse(line); // throws (fails) when it is not JSON
        if (&line == &lines.back()) continue;
        for (const char* key :
             {"file", "line", "kind", "severity", "item", "reference", "path", "message"}) {
            EXPECT_TRUE(j.contains(key)) << key << " in " << line;
        }
    }
#endif
}

TEST(Scan, ExitCodes) {
    library l;
    const std::string props = native(l.lib + "/Props");
    // Clean files: 0.
    EXPECT_EQ(runcli(l.args({native(props + "/good.pp2"), native(props + "/ball.PPZ")})).code, 0);
    // Warnings alone: 0, or 1 with --strict.
    l.t.write("P/Runtime/Libraries/Warn/abs.pp2",
              "{\nprop a_1\n\t{\n\tobjFileGeom 0 0 \"" +
                  native(l.poser + "/Runtime/Geometries/Tallyman/crate.obj") + "\"\n\t}\n}\n");
    const std::string warn = native(l.lib + "/Warn");
    run r = runcli(l.args({warn}));
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("absolute-path"), std::string::npos) << r.out;
    EXPECT_EQ(runcli(l.args({"--strict", warn})).code, 1);
    // Errors: 1. Nothing to scan: 2.
    EXPECT_EQ(runcli(l.args({props})).code, 1);
    r = runcli(l.args({(l.t.path / "nothing").string()}));
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("I found no Poser file to check"), std::string::npos) << r.err;
    EXPECT_EQ(runcli(l.args({"--format", "xml", props})).code, 2);
    EXPECT_EQ(runcli(l.args({"--jobs", "0", props})).code, 2);
}

TEST(Scan, LinkedFoldersAreWalkedOnce) {
#ifdef _WIN32
    GTEST_SKIP() << "no folder links made here on Windows";
#else
    timelimit limit(60); // folders known by the walked path would be walked without end
    library l;
    fs::create_directory_symlink(l.lib, fs::path(l.lib) / "Props" / "loop");
    fs::create_directory_symlink(fs::path(l.lib) / "Props", fs::path(l.lib) / "again");
    std::vector<std::string> missing;
    const std::vector<std::string> files = findposerfiles({l.lib}, missing);
    EXPECT_EQ(files.size(), 5u);
#endif
}

// The window's command: any file in the folder chosen, the report in the log file and the
// editor, progress in the title.
TEST(Scan, TheWindowsFolderCheck) {
    library l;
    program p(l.poser);
    p.a.st.addruntime(l.r1.c_str());
    p.a.st.addruntime(l.r2.c_str());
    p.wn.log.clear();
    p.wn.files.push_back(native(l.lib));
    shellcommand(p.a, CMD_FOLDERCHECK);
    auto d = p.wn.dialogs();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0]->text, "find the folder to check");
    EXPECT_EQ(d[0]->style, 2u); // the folder chooser, opened at the Poser folder
    EXPECT_EQ(d[0]->extra.substr(0, d[0]->extra.find('|')), l.poser);
    const std::string report = slurp(p.a.st.scanname);
    EXPECT_NE(report.find("5 files read, 3 with errors; 6 errors, 3 warnings"), std::string::npos)
        << report;
    int titles = 0;
    bool editor = false;
    for (const recorded& r : p.wn.log) {
        titles += r.what == recorded::title && r.text.rfind("tallyman: checking ", 0) == 0;
        editor |= r.what == recorded::editor && r.text == p.a.st.scanname;
    }
    EXPECT_EQ(titles, 5);
    EXPECT_TRUE(editor);
    EXPECT_EQ(p.wn.title, "tallyman");
    // A folder without Poser files: a box, no report.
    p.wn.log.clear();
    l.t.write("empty/x.txt", "x");
    p.wn.files.push_back((l.t.path / "empty").string());
    shellcommand(p.a, CMD_FOLDERCHECK);
    ASSERT_EQ(p.wn.boxes().size(), 1u);
    EXPECT_EQ(p.wn.boxes()[0]->caption, "I found no Poser file to check in this folder");
}

// With any number of workers, the progress comes on the calling thread (a window's title
// is set there), counts every file once, 1 to N in turn, and streamed findings on the same
// thread too.
TEST(Scan, ProgressOnTheCallingThread) {
    library l;
    const settings st = l.roots();
    std::vector<std::string> missing;
    const std::vector<std::string> files = findposerfiles({l.lib}, missing);
    ASSERT_GE(files.size(), 4u);
    for (int jobs : {1, 2, 4}) {
        std::vector<int> counts;
        std::multiset<std::string> named;
        bool elsewhere = false;
        const auto me = std::this_thread::get_id();
        scanfiles(
            files, st.place(), jobs,
            [&](int done, int total, const std::string& f) {
                counts.push_back(done);
                named.insert(f);
                elsewhere |= std::this_thread::get_id() != me || total != (int)files.size();
            },
            {},
            [&](const std::vector<finding>&) { elsewhere |= std::this_thread::get_id() != me; });
        std::vector<int> want(files.size());
        std::iota(want.begin(), want.end(), 1);
        EXPECT_EQ(counts, want) << jobs;
        EXPECT_EQ(named, std::multiset<std::string>(files.begin(), files.end())) << jobs;
        EXPECT_FALSE(elsewhere) << jobs;
    }
}

// Streamed findings come in the same order as kept ones, the walk's problems among them
// by path, and the counts are the same; none is kept.
TEST(Scan, StreamedAsKept) {
    library l;
    const settings st = l.roots();
    std::vector<std::string> missing;
    const std::vector<std::string> files = findposerfiles({l.lib}, missing);
    const std::vector<finding> problems = {
        {findingkind::unreadable, (fs::path(l.lib) / "Character").string(), 0, "", "", "", "a"},
        {findingkind::skipped, (fs::path(l.lib) / "Zzz").string(), 0, "", "", "", "b"},
        {findingkind::skipped, (fs::path(l.lib) / "A").string(), 0, "", "", "", "c"}};
    for (int jobs : {1, 3}) {
        const scanresult kept = scanfiles(files, st.place(), jobs, nullptr, problems);
        std::vector<std::string> streamed;
        const scanresult s = scanfiles(files, st.place(), jobs, nullptr, problems,
                                       [&](const std::vector<finding>& fs) {
                                           for (const finding& f : fs)
                                               streamed.push_back(f.file + " " + f.message);
                                       });
        std::vector<std::string> want;
        for (const finding& f : kept.findings)
            want.push_back(f.file + " " + f.message);
        EXPECT_EQ(streamed, want) << jobs;
        EXPECT_TRUE(s.findings.empty());
        EXPECT_EQ(s.errors, kept.errors);
        EXPECT_EQ(s.warnings, kept.warnings);
        EXPECT_EQ(s.withproblems, kept.withproblems);
        ASSERT_GE(want.size(), 3u);
        EXPECT_EQ(want.front(), (fs::path(l.lib) / "A").string() + " c");
        EXPECT_EQ(want.back(), (fs::path(l.lib) / "Zzz").string() + " b");
        EXPECT_EQ(kept.errors, 7); // the library's six and one problem
    }
}

// The workers' texts share one budget: a file that does not fit beside the others' waits
// for them (and is read whole), one that alone is larger is one "too large" finding, and
// the other files' findings are all there, as one worker finds them.
TEST(Scan, WorkersShareOneMemoryBudget) {
    timelimit limit(300);
    library l;
    // Compressed files of 2 MiB of text each: three fit the budget at once, not four.
    for (int i = 0; i < 6; ++i)
        l.t.write(textf("P/Runtime/Libraries/Props/big%d.ppz", i),
                  gzipped("{\nprop big\n\t{\n" + std::string(2 << 20, 'x') + "\n\t}\n}\n"));
    // Files of many lines: a worker holding its text asks for its line table (9 bytes a
    // line) while others hold theirs, and reads again holding what it needs.
    for (int i = 0; i < 3; ++i)
        l.t.write(textf("P/Runtime/Libraries/Props/lines%d.pp2", i), std::string(3 << 17, '\n'));
    // A bomb of 10 MiB, over the whole budget.
    l.t.write("P/Runtime/Libraries/Props/bomb.ppz", gzipped(std::string(10 << 20, '\n')));
    const settings st = l.roots();
    std::vector<std::string> missing;
    const std::vector<std::string> files = findposerfiles({l.lib}, missing);
    const long long budget = 7LL << 20;
    const scanresult one =
        scanfiles(files, st.place(), 1, nullptr, {}, nullptr, nullptr, nullptr, budget);
    const scanresult four =
        scanfiles(files, st.place(), 4, nullptr, {}, nullptr, nullptr, nullptr, budget);
    auto said = [](const scanresult& r) {
        std::string s;
        for (const finding& f : r.findings)
            s += f.file + " " + kindname(f.kind) + " " + f.message + "\n";
        return s;
    };
    EXPECT_EQ(said(four), said(one));
    int toolarge = 0;
    for (const finding& f : four.findings)
        toolarge += f.message == "This file is too large for me to read";
    EXPECT_EQ(toolarge, 1) << said(four);
    EXPECT_NE(said(four).find("bomb.ppz unreadable This file is too large"), std::string::npos);
    EXPECT_EQ(said(four).find("enough memory"), std::string::npos) << said(four);
}

// The cgroup limits the budget takes: v1's and v2's, the tightest of a group and those
// above it, below where the hierarchy is mounted (a container sees its group as "/").
TEST(Scan, BudgetSeesEveryCgroupLimit) {
    const std::string v1mounts =
        "30 25 0:26 / /sys/fs/cgroup/memory rw,nosuid - cgroup cgroup rw,memory\n"
        "31 25 0:27 / /sys/fs/cgroup/cpu rw,nosuid - cgroup cgroup rw,cpu,cpuacct\n";
    const std::string v2mounts = "28 25 0:25 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";
    const std::string container =
        "40 35 0:26 /docker/abc /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n";
    const struct {
        const char* name;
        std::string cgroups, mounts;
        std::map<std::string, long long> files;
        long long want;
    } cases[] = {
        {"v1, its own group",
         "5:memory:/job\n4:cpu,cpuacct:/job\n",
         v1mounts,
         {{"/sys/fs/cgroup/memory/job/memory.limit_in_bytes", 3LL << 30},
          {"/sys/fs/cgroup/memory/memory.limit_in_bytes", 9223372036854771712LL},
          {"/sys/fs/cgroup/cpu/job/memory.limit_in_bytes", 1}},
         3LL << 30},
        {"v1, a group above is tighter",
         "5:memory:/a/b/c\n",
         v1mounts,
         {{"/sys/fs/cgroup/memory/a/b/c/memory.limit_in_bytes", 8LL << 30},
          {"/sys/fs/cgroup/memory/a/memory.limit_in_bytes", 2LL << 30}},
         2LL << 30},
        {"v1 in a container: its group is the mount's top",
         "5:memory:/docker/abc\n",
         container,
         {{"/sys/fs/cgroup/memory/memory.limit_in_bytes", 1LL << 30}},
         1LL << 30},
        {"v2, nested",
         "0::/user.slice/run\n",
         v2mounts,
         {{"/sys/fs/cgroup/user.slice/run/memory.max", -1},
          {"/sys/fs/cgroup/user.slice/memory.max", 5LL << 30}},
         5LL << 30},
        {"v1 and v2 together: the tighter",
         "0::/x\n5:memory:/x\n",
         v1mounts + v2mounts,
         {{"/sys/fs/cgroup/x/memory.max", 6LL << 30},
          {"/sys/fs/cgroup/memory/x/memory.limit_in_bytes", 4LL << 30}},
         4LL << 30},
        {"no limit", "0::/\n", v2mounts, {}, -1},
    };
    for (const auto& c : cases) {
        const long long got = fsys::cgrouplimit(c.cgroups, c.mounts, [&](const std::string& path) {
            std::string p = path;
            for (size_t at; (at = p.find("//")) != std::string::npos;)
                p.erase(at, 1);
            const auto it = c.files.find(p);
            return it == c.files.end() ? -1LL : it->second;
        });
        EXPECT_EQ(got, c.want) << c.name;
    }
}

// The budget itself: a worker holding some never waits; one holding none waits until
// what it asks for is given back.
TEST(Scan, BudgetHoldersNeverWaitOnEachOther) {
    fsys::sharedbudget b(100);
    EXPECT_FALSE(b.take(101, 0)); // more than all of it
    EXPECT_TRUE(b.take(60, 0));
    EXPECT_FALSE(b.take(50, 60)); // holds some: no wait, no
    std::atomic<bool> got{false};
    std::thread waiter([&] { got = b.take(50, 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got);
    b.give(60);
    waiter.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(b.peak(), 60);
}

#ifndef _WIN32
// A folder swapped for a link between its listing and the opening of a folder below it
// leads elsewhere: the folder below is known by its parent (".." is the folder listed),
// so what lies elsewhere is never walked.
TEST(Walk, AFolderSwappedForALinkMidWalkIsNotFollowed) {
    tempdir t;
    t.write("lib/a/b/c/mine.pp2", "{\n}\n");
    t.write("elsewhere/c/theirs.pp2", "{\n}\n");
    const fs::path b = t.path / "lib/a/b";
    walktesthook = [&](const std::string& path) {
        if (fs::path(path).filename() != "c" || fs::is_symlink(b)) return;
        fs::rename(b, t.path / "lib/a/b.old");
        fs::create_directory_symlink(t.path / "elsewhere", b);
    };
    std::vector<std::string> missing;
    std::vector<finding> problems;
    const std::vector<std::string> files =
        findposerfiles({(t.path / "lib").string()}, missing, &problems);
    walktesthook = nullptr;
    EXPECT_TRUE(files.empty()) << files[0];
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].path, (t.path / "lib/a/b/c").string());
    EXPECT_EQ(problems[0].message, "I can't follow this link");
}

// The budget takes the address-space limit: under 1 GiB, three quarters of it.
TEST(Scan, BudgetSeesTheAddressSpaceLimit) {
#ifdef SANITIZED
    GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than the cap";
#endif
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit one{rlim_t(1) << 30, rlim_t(1) << 30};
        setrlimit(RLIMIT_AS, &one);
        _exit(fsys::memoryallowed() == (768LL << 20) ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Links that name the system's own folders are not walked, whatever their real path: the
// real path of /proc/self/root is "/", of /proc/self/cwd the current folder.
TEST(Scan, LinksIntoTheSystemAreRefusedByTheirText) {
    timelimit limit(30);
    library l;
    const fs::path lib = l.t.path / "P/Runtime/Libraries";
    fs::create_directory_symlink("/proc/self/root", lib / "root");
    fs::create_directory_symlink("/proc/self/cwd", lib / "cwd");
    fs::create_directory_symlink("../../../../../../../../../../../../proc/self/root",
                                 lib / "Props/climb");
    fs::create_directory_symlink("/proc/self/root", l.t.path / "given");
    // Chains whose links' texts name no system folder, but whose way leads through one.
    const fs::path chains = lib / "Chains";
    fs::create_directories(chains);
    fs::create_directory_symlink("/proc", chains / "p");
    fs::create_directory_symlink("p/self/root", chains / "x");
    fs::create_directory_symlink("/proc", chains / "p2");
    fs::create_directory_symlink("p2", chains / "p1");
    fs::create_directory_symlink("p1/self/root", chains / "y");
    fs::create_directory_symlink("/proc/self", chains / "s");
    fs::create_directory_symlink("s/root", chains / "z");
    std::vector<std::string> missing;
    std::vector<finding> problems;
    const std::vector<std::string> files =
        findposerfiles({l.lib, (l.t.path / "given").string()}, missing, &problems);
    EXPECT_EQ(files.size(), 5u);
    std::set<std::string> skipped;
    for (const finding& f : problems)
        if (f.kind == findingkind::skipped) skipped.insert(fs::path(f.path).filename().string());
    EXPECT_EQ(skipped, (std::set<std::string>{"root", "cwd", "climb", "given", "p", "x", "p1", "p2",
                                              "y", "s", "z"}));
}
#endif
