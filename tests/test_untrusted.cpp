// Content and names made by an attacker: compressed bombs, folder trees laid to trap the
// scan, names that would forge report lines or drive the terminal, folder names that
// would write the settings file. Each is refused or shown safely, and nothing may run
// away with the machine's memory or time: the bombs are made here (gzip members
// repeated), and the runs that could take the machine down are capped in memory.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <atomic>
#include <set>
#include <chrono>
#include <thread>
#ifndef _WIN32
#include <csignal>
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
#include "tools/tools.h"

// A gzip file of `members` members, each inflating to `mib` MiB of `byte`: a member is
// compressed once and repeated, so gigabytes cost a few kilobytes and no time.
static std::string bomb(int mib, int members, char byte = '\n') {
    const std::string one = gzipped(std::string(size_t(mib) << 20, byte));
    std::string all;
    for (int i = 0; i < members; ++i)
        all += one;
    return all;
}

// The command line run under a cap on its address space (not under a sanitizer, whose
// shadow memory needs more), so that a regression fails instead of taking the machine.
static run cappedcli(const std::vector<std::string>& args, long mib) {
#if defined(_WIN32) || defined(SANITIZED)
    (void)mib;
    return runcli(args);
#else
    std::vector<std::string> sh = {
        "-c", "ulimit -v " + std::to_string(mib * 1024) + " && exec \"$0\" \"$@\"", TALLYMAN_CLI};
    sh.insert(sh.end(), args.begin(), args.end());
    tempdir t;
    std::string cmd = "sh";
    for (const std::string& a : sh) {
        std::string q;
        for (char c : a)
            q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        cmd += " '" + q + "'";
    }
    const std::string out = (t.path / "out").string(), err = (t.path / "err").string();
    const int status = std::system((cmd + " >'" + out + "' 2>'" + err + "'").c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
#endif
}

// A compressed file of several members is read within the budget its plain text is read
// in: the trailer tells only the last member's size, so the buffer grows no further than
// the budget can give, and gives back what the text did not use.
TEST(Bombs, ManyMembersFitWhereThePlainTextFits) {
    tempdir t;
    std::string text = "{\nprop box\n\t{\n";
    while (text.size() < (size_t(7) << 19)) // 3.5 MiB in lines of 1,000 bytes
        text += "\tvalue " + std::string(992, '7') + "\n";
    text += "\t}\n}\n";
    const size_t cut = text.size() - (size_t(1) << 19); // the last member: 0.5 MiB
    const std::string plain = t.write("plain.pp2", text);
    const std::string two =
        t.write("two.ppz", gzipped(text.substr(0, cut)) + gzipped(text.substr(cut)));
    for (const std::string& f : {plain, two}) {
        fsys::sharedbudget budget(4 << 20);
        scene sc;
        scopy(sc.filename, f.c_str(), PATHLEN);
        readenv env{nullptr, nullptr, nullptr, 0};
        env.shared = &budget;
        EXPECT_EQ(readwithin(sc, env), readstatus::read) << f;
        EXPECT_EQ(sc.fileleng, int(text.size())) << f;
    }
}

TEST(Bombs, RefusedBeforeTheirMemoryIsTaken) {
    timelimit limit(60);
    tempdir t;
    // With 64 MiB for the texts read at once: 32 MiB of line feeds, whose text fits and
    // whose line table (9 bytes a line) does not; 80 MiB of text, over it by itself.
    const std::string lines = t.write("P/lines.crz", bomb(8, 4));
    const std::string text = t.write("P/text.crz", bomb(16, 5, 'x'));
    const std::string good = t.write("P/good.crz", gzipped("{\nprop box\n\t{\n\t}\n}\n"));
    for (const std::string& f : {lines, text}) {
        const run r =
            cappedcli({"--poser", (t.path / "P").string(), "--memory", "64", "items", f}, 400);
        EXPECT_EQ(r.code, 2) << f << r.err;
        EXPECT_EQ(r.err, "This file is too large for me to read: " + native(f) + "\n") << f;
    }
    // The scan with two workers: each bomb is one finding, the good file is checked.
    const run s = cappedcli({"--poser", (t.path / "P").string(), "scan", "--memory", "64", "--jobs",
                             "2", (t.path / "P").string()},
                            400);
    EXPECT_EQ(s.code, 1) << s.err;
    EXPECT_NE(s.out.find("3 files read, 2 with errors; 2 errors, 0 warnings; unreadable 2"),
              std::string::npos)
        << s.out;
    // No number of MiB, or too few: refused.
    for (const char* bad : {"x", "8", ""})
        EXPECT_EQ(runcli({"--poser", (t.path / "P").string(), "--memory", bad, "items", good}).code,
                  2)
            << bad;
    // The line budget scales with the limit: a small one refuses a file of many short
    // lines that a plain size test would let through.
    session p;
    p.a.readlimit = 8 << 20;
    p.read(std::string(2 << 20, '\n'), "many.cr2");
    ASSERT_EQ(p.wn.boxes().size(), 1u);
    EXPECT_EQ(p.wn.boxes()[0]->caption, "This file is too large for me to read");
    p.wn.log.clear();
    p.read("{\n" + std::string(6 << 20, 'x') + "\n}\n", "long.cr2");
    EXPECT_TRUE(p.wn.boxes().empty());
    EXPECT_EQ(p.a.sc.filelines, 4);
}

// A geometry that inflates past the cap is not read to its end (shown with a cap of a few
// MiB; the program's is READBUDGET), and every geometry is read once per scan, whatever
// spelling or file names it, each spelling looked up once.
TEST(Bombs, GeometryReadOncePerRunAndCapped) {
    timelimit limit(300);
    tempdir t;
    const std::string big = t.write("P/Runtime/Geometries/big.obz", bomb(1, 9, 'v'));
    const std::string ball =
        t.write("P/Runtime/Geometries/Ball.obz", gzipped("v 0 0 0\nusemtl Rubber\n"));
    objcache capped(8 << 20);
    EXPECT_FALSE(capped.get(big)->ok);
    EXPECT_TRUE(capped.get(ball)->ok);
    EXPECT_EQ(capped.get(ball)->names, std::vector<std::string>{"Rubber"});
    EXPECT_TRUE(objcache(16 << 20).get(big)->ok);
    const std::string prop =
        "{\nprop ball_1\n\t{\n\tobjFileGeom 0 0 %s\n\t}\nprop ball_1\n\t{\n\tname Ball\n\t"
        "parent UNIVERSE\n\tmaterial Rubber\n\t\t{\n\t\t}\n\t}\n}\n";
    const char* refs[] = {":Runtime:Geometries:Ball.obz", ":runtime:geometries:ball.obz",
                          ":Runtime:Geometries:BALL.OBZ"};
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i)
        files.push_back(t.write("P/Runtime/Libraries/Props/p" + std::to_string(i) + ".pp2",
                                textf(prop.c_str(), refs[i])));
    settings st;
    st.setposer((t.path / "P").string().c_str());
    const scanresult r = scanfiles(files, st.place(), 2);
#ifndef _WIN32
    EXPECT_EQ(r.geometryreads, 1); // ball.obz once for three spellings
#endif
    EXPECT_TRUE(r.findings.empty());
    // A spelling is asked of the disk once per run (a scan meets a few geometries thousands
    // of times): gone since, it is still answered as it was read.
    fs::remove(ball);
    ASSERT_TRUE(capped.get(ball));
    EXPECT_EQ(capped.get(ball)->names, std::vector<std::string>{"Rubber"});
    EXPECT_FALSE(objcache(16 << 20).get(ball));
}

// Lines holding NUL bytes come back byte for byte, blanks before the NUL included.
TEST(Bombs, NulLinesWrittenBackWhole) {
    session p;
    static const char raw[] = "{\nprop a \t\0x\0 y\t\nprop b\n\t{\n\t}\n}\n\0\0 ";
    const std::string text(raw, sizeof raw - 1);
    const std::string in = p.dir.write("in.cr2", text);
    p.readfile(in);
    EXPECT_STREQ(p.a.sc.lines[1], "prop a");
    const std::string out = (p.dir.path / "out.cr2").string();
    p.wn.files.push_back(out);
    shellcommand(p.a, CMD_WRITE);
    EXPECT_EQ(slurp(out), text); // (Windows writes CR LF: text mode)
}

#ifndef _WIN32
// Folder names with a line break: none may put a line of its own into tallyman.ini.
TEST(Settings, NoNameWritesALineOfItsOwn) {
    program p;
    const std::string ini = p.a.st.ininame, before = slurp(ini);
    tempdir t;
    const std::string evil = (t.path / "evil\n[poserinfo]\nruntime1=/tmp").string();
    const std::string file =
        t.write("evil\n[poserinfo]\nruntime1=/tmp/box.pp2", "{\nprop box\n\t{\n\t}\n}\n");
    // Read by a drop: read, but not remembered.
    shelldrop(p.a, {file});
    EXPECT_EQ(p.a.sc.nprops, 1);
    EXPECT_TRUE(p.a.st.recent.empty());
    // Chosen as a runtime, and as the Poser folder: refused with a box.
    p.wn.log.clear();
    p.wn.yesno = ANSWER_YES;
    fs::create_directories(fs::path(evil) / "Runtime"); // a root in all but its name
    p.wn.files.push_back(evil);
    shellcommand(p.a, CMD_RUNTIMES);
    ASSERT_EQ(p.wn.boxes().size(), 2u);
    EXPECT_EQ(p.wn.boxes()[1]->caption, LINEBREAKNAME);
    EXPECT_EQ(p.wn.boxes()[1]->text.find('\n'), std::string::npos);
    EXPECT_TRUE(p.a.st.runtimes.empty());
    p.wn.log.clear();
    p.wn.files.push_back(evil);
    shellcommand(p.a, CMD_POSERFOLDER);
    ASSERT_EQ(p.wn.boxes().size(), 1u);
    EXPECT_EQ(p.wn.boxes()[0]->caption, LINEBREAKNAME); // the old address stays
    EXPECT_FALSE(p.a.ended);
    EXPECT_EQ(slurp(ini), before);
    // Nor the writer itself, nor a --poser on the command line.
    EXPECT_FALSE(writeinivalue(ini.c_str(), "poserinfo", "poseraddr", evil.c_str()));
    EXPECT_EQ(slurp(ini), before);
    const run r = runcli({"--poser", evil, "items", file});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, std::string("tallyman-cli: ") + LINEBREAKNAME + "\n");
}
#endif

#ifndef _WIN32
// A tallyman.ini in the start folder that is no regular file is ignored and named; the
// user's own settings stay in use. With --poser, the runtimes are only those given.
TEST(Settings, OnlyARegularFileIsTheStartFoldersSettings) {
    session user; // the user's settings, in the test's XDG folders
    const std::string mine = (fs::path(getenv("XDG_CONFIG_HOME")) / "tallyman").string();
    tempdir t;
    const std::string poser = t.write("P/Runtime/Libraries/x.pp2", "{\nprop a\n\t{\n\t}\n}\n");
    fs::create_directories(mine);
    const std::string before = t.write("mine.ini", "");
    std::ofstream(mine + "/tallyman.ini")
        << "[poserinfo]\nposeraddr=" << (t.path / "P").string() << "\n";
    for (const char* kind : {"folder", "fifo", "device link"}) {
        SCOPED_TRACE(kind);
        tempdir cwd;
        const fs::path ini = cwd.path / "tallyman.ini";
        if (std::string(kind) == "folder") fs::create_directory(ini);
        if (std::string(kind) == "fifo") mkfifo(ini.c_str(), 0600);
        if (std::string(kind) == "device link") fs::create_symlink("/dev/zero", ini);
        const run r = runcli({"items", poser}, cwd.path.string());
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.err.find(ini.string() + ": " + IGNOREDINI), std::string::npos) << r.err;
        session s;
        fs::current_path(cwd.path);
        EXPECT_TRUE(s.a.st.setroot(nullptr, false));
        fs::current_path(user.dir.path);
        EXPECT_EQ(s.a.st.ignoredini, ini.string());
        EXPECT_EQ(std::string(s.a.st.ininame), mine + "/tallyman.ini");
    }
    // A planted tallyman.ini adds no runtime to a command given --poser.
    tempdir cwd;
    const std::string far = t.write("Far/Runtime/Geometries/ball.obj", "v 0 0 0\n");
    cwd.write("tallyman.ini", "[poserinfo]\nposeraddr=" + (t.path / "P").string() +
                                  "\nruntime1=" + (t.path / "Far").string() + "\n");
    const std::string prop =
        t.write("P/Runtime/Libraries/y.pp2",
                "{\nprop b\n\t{\n\tobjFileGeom 0 0 :Runtime:Geometries:ball.obj\n\t}\n}\n");
    run r = runcli({"--poser", (t.path / "P").string(), "list", prop}, cwd.path.string());
    EXPECT_EQ(r.code, 1) << "ball.obj lies in the planted runtime only\n" << r.out;
    r = runcli({"list", prop}, cwd.path.string());
    EXPECT_EQ(r.code, 0) << "without --poser, the start folder's settings are in use\n" << r.out;
    (void)far;
    (void)before;
}

// The window's logs are never written through a link someone put in their place.
TEST(Settings, TheLogsReplaceALinkNeverItsTarget) {
    session s;
    tempdir t;
    const std::string target = t.write("victim.txt", "keep me");
    fs::remove(s.a.st.errname);
    fs::create_symlink(target, s.a.st.errname);
    s.read("{\nprop p_1\n\t{\n\tparent gone\n\t}\n}\n");
    EXPECT_EQ(slurpbytes(target), "keep me");
    EXPECT_FALSE(fs::is_symlink(s.a.st.errname));
    EXPECT_NE(slurp(s.a.st.errname).find("TALLYMAN FOUND THESE ERRORS"), std::string::npos);
    EXPECT_FALSE(fs::exists(std::string(s.a.st.errname) + ".new"));
}
#endif

#ifndef _WIN32
// A NUL is a line break to the settings file: a value holding one is never written. The
// XDG variables count only when they are absolute paths.
TEST(Settings, NulValuesAndRelativeXdgFolders) {
    EXPECT_TRUE(haslinebreak(std::string("a\0b", 3)));
    EXPECT_TRUE(haslinebreak("a\rb"));
    EXPECT_FALSE(haslinebreak("a b"));
    session s;
    const std::string ini = s.dir.write("tallyman.ini", "[poserinfo]\n");
    settings& st = s.a.st;
    scopy(st.ininame, ini.c_str(), PATHLEN);
    st.runtimes = {"/a", std::string("/b\0[x]", 6)};
    EXPECT_FALSE(writeruntimes(st));
    EXPECT_EQ(slurp(ini), "[poserinfo]\n");
    // A relative XDG_CONFIG_HOME (or XDG_STATE_HOME) is ignored, as the XDG rules say.
    const std::string home = getenv("HOME") ? getenv("HOME") : "";
    const std::string config = getenv("XDG_CONFIG_HOME"), state = getenv("XDG_STATE_HOME");
    tempdir h;
    setenv("HOME", h.path.c_str(), 1);
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    setenv("XDG_STATE_HOME", "relative/state", 1);
    tempdir cwd;
    const std::string was = fs::current_path().string();
    fs::current_path(cwd.path);
    settings fresh;
    EXPECT_TRUE(fresh.setroot(nullptr, false));
    fs::current_path(was);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    EXPECT_EQ(std::string(fresh.ininame), h.path.string() + "/.config/tallyman/tallyman.ini");
    EXPECT_EQ(std::string(fresh.errname), h.path.string() + "/.local/state/tallyman/t$error.txt");
}

// The walk's depth bound at exactly its limit: a folder one level above it is walked, the
// folder at it is said to lie too deep. A link to /dev inside the tree is not followed.
TEST(Walk, TheDepthBoundAtItsLimit) {
    timelimit limit(120);
    tempdir t;
    const std::string top = (t.path / "top").string();
    fs::create_directory(top);
    fs::create_directory_symlink("/dev", t.path / "top" / "dev");
    const std::string cwd = fs::current_path().string();
    fs::current_path(top);
    for (size_t i = 1; i < MAXWALKDEPTH; ++i) {
        fs::create_directory("d");
        fs::current_path("d");
    }
    std::ofstream("last.cr2") << "{\n}\n"; // in the folder at depth MAXWALKDEPTH - 1
    fs::create_directory("d");
    std::ofstream("d/over.cr2") << "{\n}\n";
    fs::current_path(cwd);
    std::vector<std::string> missing;
    std::vector<finding> problems;
    const std::vector<std::string> files = findposerfiles({top}, missing, &problems);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(fs::path(files[0]).filename(), "last.cr2");
    std::map<std::string, std::string> said;
    for (const finding& f : problems)
        said[fs::path(f.path).filename().string() + " " + kindname(f.kind)] = f.message;
    EXPECT_EQ(said.size(), 2u);
    EXPECT_EQ(said["d unreadable"], "This folder lies too deep for me: I haven't looked into it");
    EXPECT_EQ(said["dev skipped"],
              "This leads into the system's own folders (/proc, /sys, /dev): I don't look there");
    fs::current_path(top);
    for (size_t i = 1; i < MAXWALKDEPTH; ++i)
        fs::current_path("d");
    fs::remove("d/over.cr2");
    fs::remove("d");
    fs::remove("last.cr2");
    for (size_t i = 1; i < MAXWALKDEPTH; ++i) {
        fs::current_path("..");
        fs::remove("d");
    }
    fs::current_path(cwd);
}
#endif

// A settings file over its limit is said to be so, read for nothing and never written
// over; an over-long recent file is said to be forgotten.
TEST(Settings, OverLimitIsSaid) {
    session s;
    const std::string ini = s.dir.write("tallyman.ini", "[poserinfo]\nposeraddr=" + examplesdir() +
                                                            "\n" + std::string(INIMAX, ';') + "\n");
    s.wn.files.push_back(std::nullopt); // the Poser folder is asked for: cancelled
    s.create();
    ASSERT_GE(s.wn.boxes().size(), 1u);
    EXPECT_EQ(s.wn.boxes()[0]->caption, SETTINGSTOOLARGE);
    EXPECT_EQ(s.wn.boxes()[0]->text, ini);
    EXPECT_FALSE(writeinivalue(ini.c_str(), "recent", "file1", "x"));
    const run r = runcli({"items", examplefile("Props/Tallyman/crate.pp2")}, s.dir.path.string());
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(SETTINGSTOOLARGE), std::string::npos) << r.err;

    session t;
    const std::string longname(PATHLEN + 10, 'a');
    t.dir.write("tallyman.ini",
                "[poserinfo]\nposeraddr=" + examplesdir() + "\n[recent]\nfile1=" + longname + "\n");
    t.create();
    ASSERT_EQ(t.wn.boxes().size(), 1u);
    EXPECT_EQ(t.wn.boxes()[0]->caption,
              "This recent file's name is too long for me: I have forgotten it");
    EXPECT_TRUE(t.a.st.recent.empty());
}

#ifndef _WIN32
// The walk: a link into /proc is skipped and said; a tree thousands of folders deep is
// walked in linear time, its deepest file found; an unreadable folder is an error.
TEST(Walk, SystemFoldersDeepTreesAndUnreadableFolders) {
    timelimit limit(120);
    tempdir t;
    t.write("lib/a.pp2", "{\n}\n");
    fs::create_directory_symlink("/proc", t.path / "lib" / "proc");
    fs::create_symlink("/proc/self/status", t.path / "lib" / "status.cr2");
    std::string deep = (t.path / "deep").string();
    fs::create_directory(deep);
    // Made by walking down, so the test itself stays within the system's path limit.
    const std::string cwd = fs::current_path().string();
    fs::current_path(deep);
    for (int i = 0; i < 3000; ++i) {
        fs::create_directory("d");
        fs::current_path("d");
    }
    std::ofstream("z.cr2") << "{\n}\n";
    fs::current_path(cwd);
    std::vector<std::string> missing;
    std::vector<finding> problems;
    // (A walk quadratic in the depth would not come back within the test's limit.)
    const std::vector<std::string> files =
        findposerfiles({(t.path / "lib").string(), deep}, missing, &problems);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].size(), deep.size() + 3000 * 2 + 6); // "/d" 3000 times, "/z.cr2"
    EXPECT_EQ(files[1], (t.path / "lib" / "a.pp2").string());
    ASSERT_EQ(problems.size(), 2u);
    for (const finding& f : problems) {
        EXPECT_EQ(f.kind, findingkind::skipped);
        EXPECT_EQ(
            f.message,
            "This leads into the system's own folders (/proc, /sys, /dev): I don't look there");
    }
    // The deep file's path is longer than a Poser file's path may be: said, not dropped.
    settings st;
    scanresult r = scanfiles({files[0]}, st.place(), 1);
    ASSERT_EQ(r.findings.size(), 1u);
    EXPECT_EQ(r.findings[0].kind, findingkind::unreadable);
    // Removed the way it was made: deeper than the system's path limit.
    fs::current_path(deep);
    for (int i = 0; i < 3000; ++i)
        fs::current_path("d");
    fs::remove("z.cr2");
    for (int i = 0; i < 3000; ++i) {
        fs::current_path("..");
        fs::remove("d");
    }
    fs::current_path(cwd);

    // An unreadable folder, walked by a user who may not read it (root may read anything).
    t.write("locked/in/b.cr2", "{\n}\n");
    fs::permissions(t.path / "locked" / "in", fs::perms::none);
    const pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        std::vector<std::string> m;
        std::vector<finding> pr;
        const auto f = findposerfiles({(t.path / "locked").string()}, m, &pr);
        const bool ok = f.empty() && pr.size() == 1 && pr[0].kind == findingkind::unreadable &&
                        pr[0].file == (t.path / "locked" / "in").string() &&
                        pr[0].message == "I can't read this folder";
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    fs::permissions(t.path / "locked" / "in", fs::perms::owner_all);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The command line: walk problems are findings, and make the exit code.
TEST(Walk, ProblemsAreFindings) {
    tempdir t;
    t.write("P/Runtime/Libraries/a.pp2", "{\n}\n");
    fs::create_directory_symlink("/proc", t.path / "P" / "Runtime" / "Libraries" / "proc");
    const run r = runcli(
        {"--poser", (t.path / "P").string(), "scan", "--format", "json", (t.path / "P").string()});
    EXPECT_EQ(r.code, 0) << r.err; // a warning
    EXPECT_NE(r.out.find("\"kind\": \"skipped\", \"severity\": \"warning\""), std::string::npos)
        << r.out;
    const run strict =
        runcli({"--poser", (t.path / "P").string(), "scan", "--strict", (t.path / "P").string()});
    EXPECT_EQ(strict.code, 1);
}
#endif

// Names from files and file names: every JSON line parses as UTF-8, and the text report
// and the command line's other output never pass a control byte or a line break.
TEST(Output, NamesCannotForgeLinesOrDriveTheTerminal) {
    tempdir t;
    const std::string prop =
        "{\nprop b\xe9\x1b]0;owned\x07\x01_1\n\t{\n\tobjFileGeom 0 0 :Runtime:Geometries:"
        "\x1b[2J\x93gone\x94.obj\n\t}\n}\n";
#ifdef _WIN32
    const std::string name = "Cafe.pp2"; // (a Latin-1 name is no name on Windows)
#else
    const std::string name = "Caf\xe9\x01\n\x1b[2Jforged.pp2";
#endif
    const std::string file = t.write("P/Runtime/Libraries/" + name, prop);
    const std::string lib = (t.path / "P" / "Runtime" / "Libraries").string();
    const run text = runcli({"--poser", (t.path / "P").string(), "scan", lib});
    EXPECT_EQ(text.code, 1);
    EXPECT_EQ(text.out.find('\x1b'), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find('\x01'), std::string::npos);
    EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 5)
        << text.out; // file, finding, blank, summary, time
    EXPECT_NE(text.out.find("\\x1b[2J"), std::string::npos);
    const run json = runcli({"--poser", (t.path / "P").string(), "scan", "--format", "json", lib});
#ifdef HAVE_JSON
    std::stringstream ss(json.out);
    int n = 0;
    for (std::string line; std::getline(ss, line); ++n) {
        nlohmann::json j;
        ASSERT_NO_THROW(j = nlohmann::json::parse(line)) << line;
        if (j.contains("file")) {
            EXPECT_EQ(j["file"].get<std::string>(), utf8text(file));
        }
        if (j.contains("item") && !j["item"].get<std::string>().empty()) {
            EXPECT_EQ(j["item"].get<std::string>(), "b\xc3\xa9\x1b]0;owned\x07\x01_1");
        }
    }
    EXPECT_EQ(n, 2);
#endif
    EXPECT_NE(json.out.find("\xe2\x80\x9cgone\xe2\x80\x9d"), std::string::npos)
        << json.out; // Windows-1252 quotes
    // The listing on the command line shows the escape as text.
    const run list = runcli({"--poser", (t.path / "P").string(), "list", file});
    EXPECT_EQ(list.out.find('\x1b'), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("\\x1b"), std::string::npos) << list.out;
}

#ifndef _WIN32
// A file whose name, or whose missing texture's folder, holds a line break: errors, list
// and check print it escaped, so no line of theirs is forged.
TEST(Output, NamesWithLineBreaksForgeNoLine) {
    tempdir t;
    const std::string poser = (t.path / "P").string();
    const std::string file = t.write("P/Runtime/Libraries/Props/x\nline 7: forged line.pp2",
                                     "{\nprop box\n\t{\n\tmaterial a\n\t\t{\n"
                                     "\t\ttextureMap \":Runtime:Textures:f\u2028line 9: "
                                     "forged:t.jpg\"\n\t\t}\n\t}\nprop b\n\t{\n"
                                     "\tparent nothere\n\t}\n}\n");
    for (const char* command : {"errors", "list", "check"}) {
        const run r = runcli({"--poser", poser, command, file});
        EXPECT_EQ(r.out.find("\nline 7: forged"), std::string::npos) << command << r.out;
        EXPECT_EQ(r.out.find("\u2028"), std::string::npos) << command << r.out;
        EXPECT_NE(r.out.find("x\\x0aline 7: forged line.pp2"), std::string::npos)
            << command << r.out;
    }
    const run check = runcli({"--poser", poser, "check", file});
    EXPECT_NE(check.out.find("f\\u2028line 9/ forged"), std::string::npos) << check.out;
}
#endif

TEST(Output, Utf8AndPrintable) {
    // breaks: a Poser line must not carry it (another reader would break the line there).
    struct {
        const char* in;
        const char* utf8;
        const char* printable;
        bool breaks;
    } cases[] = {
        {"plain", "plain", "plain", false},
        {"caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9", false}, // UTF-8 stays
        {"caf\xe9", "caf\xc3\xa9", "caf\xe9", false},         // Latin-1 / Windows-1252
        {"\x80\x9f\x81", "\xe2\x82\xac\xc5\xb8\xc2\x81", "\\x80\\x9f\\x81",
         false}, // C1 bytes are controls raw, letters of the code page in a name
        {"a\nb\x1b[0m\x7f", "a\nb\x1b[0m\x7f", "a\\x0ab\\x1b[0m\\x7f", true},
        {"\xc2\x9b"
         "2J",
         "\xc2\x9b"
         "2J",
         "\\x9b2J", true},                       // UTF-8 encoded CSI
        {"\xc2\x85", "\xc2\x85", "\\x85", true}, // UTF-8 encoded NEL
        {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xe2\x82\xac", "\xed\xa0\\x80",
         false}, // a surrogate is no UTF-8
        {"l\xe2\x80\xa8p\xe2\x80\xa9", "l\xe2\x80\xa8p\xe2\x80\xa9", "l\\u2028p\\u2029",
         true}, // line and paragraph separators
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8text(c.in), c.utf8) << c.in;
        EXPECT_EQ(printable(c.in), c.printable) << c.in;
        EXPECT_EQ(breakslines(c.in), c.breaks) << c.in;
    }
}

#ifndef _WIN32
// A reader that goes away (| head), a closed terminal, a quit key: the scratch folder
// goes with the program, as for Ctrl+C.
TEST(Signals, ScratchFolderRemovedOnPipeHangupAndQuit) {
    timelimit limit(120);
    // A listing far larger than a pipe holds.
    tempdir tmp, data;
    std::string text = "{\n";
    for (int i = 0; i < 9000; ++i)
        text += textf("prop a_rather_long_prop_name_%d\n\t{\n\t}\n", i);
    const std::string big = data.write("P/big.pp2", text + "}\n");
    const std::string poser = (data.path / "P").string();
    auto leftovers = [&] {
        return std::distance(fs::directory_iterator(tmp.path), fs::directory_iterator());
    };
    const std::string env =
        "TMPDIR='" + tmp.path.string() + "' '" + TALLYMAN_CLI + "' --poser '" + poser + "' ";
    std::system((env + "list '" + big + "' | head -1 >/dev/null").c_str());
    EXPECT_EQ(leftovers(), 0);
    for (int sig : {SIGHUP, SIGQUIT}) {
        // Its output blocks on a pipe nobody reads; the signal comes while it waits.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            setenv("TMPDIR", tmp.path.c_str(), 1);
            execl(TALLYMAN_CLI, TALLYMAN_CLI, "--poser", poser.c_str(), "list", big.c_str(),
                  (char*)nullptr);
            _exit(127);
        }
        close(fds[1]);
        for (int i = 0; i < 200 && leftovers() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(pid, sig);
        int status = 0;
        waitpid(pid, &status, 0);
        close(fds[0]);
        EXPECT_TRUE(WIFSIGNALED(status)) << sig;
        EXPECT_EQ(leftovers(), 0) << sig;
    }
}
#endif

// Concurrent copies of one file into one place: one copies, the others find it there;
// none reports a failure for a file that is there whole.
TEST(Copies, ARaceForOneFileIsNoFailure) {
    tempdir t;
    const std::string from = t.write("src.obj", std::string(1 << 20, 'v'));
    for (int round = 0; round < 5; ++round) {
        const std::string to = (t.path / ("dest" + std::to_string(round) + ".obj")).string();
        std::atomic<int> copied{0}, exists{0}, failed{0}, ready{0};
        std::vector<std::thread> th;
        for (int i = 0; i < 6; ++i)
            th.emplace_back([&] {
                ++ready;
                while (ready < 6)
                    std::this_thread::yield();
                switch (fsys::copyunlessexists(from.c_str(), to.c_str())) {
                case fsys::copyresult::copied:
                    ++copied;
                    break;
                case fsys::copyresult::exists:
                    ++exists;
                    break;
                case fsys::copyresult::failed:
                    ++failed;
                    break;
                }
            });
        for (std::thread& x : th)
            x.join();
        EXPECT_EQ(copied, 1);
        EXPECT_EQ(exists, 5);
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(slurpbytes(to), slurpbytes(from));
    }
}

// A repointed reference must lead to the file chosen: one that an earlier root also holds
// under that name is refused; one only the runtime holds is written.
TEST(Landing, ARepointedReferenceLeadsToTheChosenFile) {
    tempdir t;
    const std::string poser = (t.path / "P").string(), r1 = (t.path / "R1").string();
    t.write("P/Runtime/Geometries/r.obj", "v\n");
    t.write("R1/Runtime/Geometries/r.obj", "v\n");
    t.write("R1/Runtime/Geometries/s.obj", "v\n");
    const std::string file =
        t.write("P/Runtime/Libraries/a.pp2",
                "{\nprop a_1\n\t{\n\tobjFileGeom 0 0 :Runtime:Geometries:gone.obj\n\t}\n}\n");
    program p(poser);
    ASSERT_TRUE(p.a.st.addruntime(r1.c_str()));
    p.readfile(file);
    p.a.sc.selitem = p.find("a_1");
    ASSERT_NE(p.a.sc.selitem, nullptr);
    const int g = p.a.sc.selitem->geomline;
    p.wn.log.clear();
    p.wn.files.push_back(native(r1 + "/Runtime/Geometries/r.obj"));
    shellcommand(p.a, CMD_REPOINT);
    ASSERT_EQ(p.wn.boxes().size(), 1u);
    EXPECT_EQ(
        p.wn.boxes()[0]->caption,
        "Poser would find this file under that name first: I won't point at the one you chose");
    EXPECT_EQ(p.wn.boxes()[0]->text, native(poser + "/Runtime/Geometries/r.obj"));
    EXPECT_EQ(p.line(g), "\tobjFileGeom 0 0 :Runtime:Geometries:gone.obj");
    p.wn.log.clear();
    p.wn.files.push_back(native(r1 + "/Runtime/Geometries/s.obj"));
    shellcommand(p.a, CMD_REPOINT);
    EXPECT_TRUE(p.wn.boxes().empty());
    EXPECT_EQ(p.line(g), "\tobjFileGeom 0 0 :Runtime:Geometries:s.obj");
}

// The tree copy writes each file under the folder names the disk has, in the source and
// in the echo tree, never a second folder differing only in case.
TEST(Landing, TheTreeCopyKeepsTheDisksSpelling) {
    tempdir t;
    const std::string poser = (t.path / "P").string();
    t.write("P/Runtime/geometries/Antonia/body.obj", "v\n");
    t.write("P/Runtime/textures/skin.png", "png");
    const std::string file =
        t.write("P/Runtime/libraries/Character/a.cr2",
                "{\nactor BODY:1\n\t{\n\t}\nfigureResFile "
                ":Runtime:Geometries:Antonia:body.obj\nactor BODY:1\n\t{\n\t"
                "name Body\n\t}\nfigure\n\t{\n\tmaterial skin\n\t\t{\n\t\ttextureMap "
                "\":Runtime:TEXTURES:skin.png\"\n\t\t}\n\t}\n}\n");
    program p(poser);
    p.readfile(file);
    const fs::path echo = t.path / "E";
    fs::create_directories(echo / "runtime" / "TEXTURES"); // the echo tree's own spelling
    p.wn.files.push_back(echo.string());
    const copyreport c = copytree(p.a.tools());
    EXPECT_EQ(c.copied, 3);
    EXPECT_TRUE(c.failed.empty());
    std::set<std::string> made;
    for (const auto& e : fs::recursive_directory_iterator(echo))
        made.insert(fs::relative(e.path(), echo).generic_string());
#ifdef _WIN32
    EXPECT_TRUE(made.count("runtime/TEXTURES/skin.png"));
#else
    EXPECT_EQ(made, (std::set<std::string>{
                        "runtime", "runtime/TEXTURES", "runtime/TEXTURES/skin.png",
                        "runtime/geometries", "runtime/geometries/Antonia",
                        "runtime/geometries/Antonia/body.obj", "runtime/libraries",
                        "runtime/libraries/Character", "runtime/libraries/Character/a.cr2"}));
#endif
}

// A mesh extracted to a .obz name is written compressed, as Poser reads it.
TEST(Landing, ExtractToObzWritesGzip) {
    copiedposer p;
    p.readfile(p.lib("Props/Tallyman/Ball.pp2"));
    const std::string obz = native(p.poser + "/Runtime/Geometries/Tallyman/ball.obz");
    p.a.sc.selitem = p.find("ball_1");
    p.wn.files.push_back(obz);
    p.wn.answers.push_back(ANSWER_NO);
    shellcommand(p.a, CMD_EXTRACT);
    const std::string bytes = slurpbytes(obz);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\x1f\x8b");
    std::string text;
    FILE* f = fsys::openread(obz.c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(fsys::eachchunk(f, [&](const char* b, size_t n) { text.append(b, n); }));
    fclose(f);
    EXPECT_EQ(text.substr(0, 8), "v 0 0 0\n");
}

#ifndef _WIN32
// Links are followed out of the tree (content is linked in from other drives), each
// folder once.
TEST(Walk, LinksOutOfTheTreeAreFollowed) {
    timelimit limit(120);
    tempdir t;
    t.write("outside/figs/a.cr2", "{\n}\n");
    t.write("outside/b.pp2", "{\n}\n");
    t.write("lib/c.pz2", "{\n}\n");
    fs::create_directory_symlink(t.path / "outside" / "figs", t.path / "lib" / "figs");
    fs::create_symlink(t.path / "outside" / "b.pp2", t.path / "lib" / "b.pp2");
    fs::create_directory_symlink(t.path / "lib", t.path / "lib" / "figs2");
    std::vector<std::string> missing;
    const auto files = findposerfiles({(t.path / "lib").string()}, missing);
    const std::string lib = (t.path / "lib").string();
    EXPECT_EQ(files,
              (std::vector<std::string>{lib + "/b.pp2", lib + "/c.pz2", lib + "/figs/a.cr2"}));
}
#endif
