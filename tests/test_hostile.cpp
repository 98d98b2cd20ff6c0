// Hostile or damaged content folders: planted links, special files, sibling folders whose
// names start like the Poser folder's, read-only and unwritable targets, interrupted and
// failing writes, exponential name lookups, NUL bytes. Nothing may be written outside
// where it belongs, nothing lost, nothing hang. Links, FIFOs, permissions and signals
// cannot be made on Windows; there the device names and drive paths are tested.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <csignal>
#include <set>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "support.h"
#include "tools/tools.h"

using fsys::PathStyle;

// The names in a folder that a safe write may leave behind by mistake.
static std::vector<std::string> strays(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().find(".tallyman-") != std::string::npos)
            out.push_back(e.path().filename().string());
    return out;
}

struct poserprogram : copiedposer {
    std::string caption(size_t i = 0) {
        auto b = wn.boxes();
        return i < b.size() ? b[i]->caption : "(no box)";
    }
};

TEST(Paths, InsideNeedsASeparatorAfterTheFolder) {
    struct {
        const char* path;
        const char* folder;
        PathStyle st;
        bool in;
    } cases[] = {
        {"/tmp/Poser/Runtime/a.obj", "/tmp/Poser", PathStyle::posix, true},
        {"/tmp/Poser", "/tmp/Poser", PathStyle::posix, true},
        {"/tmp/Poser/a", "/tmp/Poser/", PathStyle::posix, true},
        {"/tmp/Poser2/a.obj", "/tmp/Poser", PathStyle::posix, false},
        {"/tmp/Poser 5/a.obj", "/tmp/Poser", PathStyle::posix, false},
        {"/tmp/Pevil", "/tmp/P", PathStyle::posix, false},
        {"/tmp/poser/a.obj", "/tmp/Poser", PathStyle::posix, false}, // another folder on POSIX
        {"/tmp", "/tmp/Poser", PathStyle::posix, false},
        {"/a", "/", PathStyle::posix, true},
        {"C:\\PoserX\\a.obj", "C:\\Poser", PathStyle::windows, false},
        {"c:\\poser\\Runtime\\a.obj", "C:\\Poser", PathStyle::windows, true},
        {"C:\\Poser/Runtime", "C:\\Poser\\", PathStyle::windows, true},
        {"C:\\Poser", "C:\\", PathStyle::windows, true},
        {"D:\\Poser\\a", "C:\\", PathStyle::windows, false},
        {"\\\\server\\share\\Poser\\a.obj", "\\\\server\\share\\Poser", PathStyle::windows, true},
        {"\\\\server\\share\\Poser2", "\\\\server\\share\\Poser", PathStyle::windows, false},
    };
    for (auto& c : cases)
        EXPECT_EQ(fsys::inside(c.path, c.folder, c.st), c.in) << c.path << " in " << c.folder;
    EXPECT_FALSE(fsys::inside(nullptr, "/tmp", PathStyle::posix));
    EXPECT_TRUE(fsys::isabsolute(PathStyle::windows, "\\\\server\\share"));
    EXPECT_FALSE(fsys::isabsolute(PathStyle::posix, "\\\\server\\share"));
}

TEST(Paths, WindowsDeviceNames) {
    for (const char* d :
         {"CON", "nul", "Aux.cr2", "C:\\x\\PRN.txt", "com1", "LPT9.obj", "x/NUL .txt"})
        EXPECT_TRUE(fsys::isdevicename(d)) << d;
    for (const char* d : {"CONS", "null.cr2", "com0", "com10", "lpt", "C:\\con\\a.cr2", "acon"})
        EXPECT_FALSE(fsys::isdevicename(d)) << d;
}

// The Poser folder, wherever it comes from: a trailing separator dropped, a name too long
// to hold refused and never cut.
TEST(Paths, PoserFolderIntake) {
    tempdir t;
    const std::string poser = (t.path / "P").string();
    fs::create_directories(t.path / "P" / "Runtime" / "Textures");
    const std::string sep(1, fsys::separator(fsys::nativestyle()));
    const std::string longname = poser + sep + std::string(300, 'x');

    settings st;
    EXPECT_TRUE(st.setposer((poser + sep + sep).c_str()));
    EXPECT_EQ(std::string(st.posername), poser);
    EXPECT_FALSE(st.setposer(longname.c_str()));
    EXPECT_EQ(std::string(st.posername), poser) << "a refused name changes nothing";

    // From the settings file at start: too long is a box, then the folder is asked for.
    {
        session s;
        s.dir.write("tallyman.ini", "[poserinfo]\nposeraddr=" + longname + "\n");
        s.wn.files.push_back(poser);
        EXPECT_TRUE(s.create());
        auto boxes = s.wn.boxes();
        ASSERT_GE(boxes.size(), 1u);
        EXPECT_EQ(boxes[0]->caption, POSERTOOLONG);
        EXPECT_EQ(std::string(s.a.st.posername), poser);
    }
    // From the settings file and --poser on the command line, with a trailing separator:
    // relative writes its leading colon.
    tempdir cwd;
    cwd.write("tallyman.ini", "[poserinfo]\nposeraddr=" + poser + sep + "\n");
    const std::string scene =
        t.write("P/Runtime/Libraries/s.pp2",
                "{\nprop a_1\n\t{\n\tmaterial m\n\t\t{\n\t\ttextureMap \"" +
                    native(poser + "/Runtime/Textures/skin.png") + "\"\n\t\t}\n\t}\n}\n");
    const std::string out = (t.path / "out.pp2").string();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"relative", scene, "-o", out},
          // (on Windows a '\' before the closing quote would escape it on the command line)
          std::vector<std::string>{"--poser", poser + "/", "relative", scene, "-o", out}}) {
        run r = runcli(args, cwd.path.string());
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(slurp(out).find("textureMap \":Runtime:Textures:skin.png\""), std::string::npos);
        fs::remove(out);
    }
    run r = runcli({"--poser", longname, "list", scene});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(POSERTOOLONG), std::string::npos) << r.err;
    cwd.write("tallyman.ini", "[poserinfo]\nposeraddr=" + longname + "\n");
    r = runcli({"list", scene}, cwd.path.string());
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(POSERTOOLONG), std::string::npos) << r.err;
}

// The case-insensitive lookup takes one entry per component: a folder holding both "a"
// and "A" no longer doubles the work at each level.
TEST(Paths, CaseLookupIsLinear) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows ignores case itself";
#else
    timelimit limit(60); // an exponential lookup would not come back
    tempdir t;
    fs::create_directories(t.path / "Runtime" / "Geometries" / "Sub");
    t.write("Runtime/Geometries/Sub/Body.OBJ", "v 0 0 0\n");
    fs::create_directory_symlink(".", t.path / "a");
    fs::create_directory_symlink(".", t.path / "A");
    const std::string root = t.path.string();
    std::string real;
    fsys::foldercache cache;
    EXPECT_TRUE(fsys::findpath((root + "/runtime/GEOMETRIES/sub/body.obj").c_str(), root.c_str(),
                               real, &cache));
    EXPECT_EQ(real, root + "/Runtime/Geometries/Sub/Body.OBJ");
    EXPECT_EQ(cache.listed(), 4); // each folder on the way, once
    EXPECT_TRUE(fsys::findpath((root + "/RUNTIME/geometries/SUB/BODY.obj").c_str(), root.c_str(),
                               real, &cache));
    EXPECT_EQ(cache.listed(), 4) << "listed folders are not listed again";

    std::string deep = root;
    for (int i = 0; i < 40; ++i)
        deep += "/a";
    deep += "/missing.obj";
    // Not a timing test (see the benchmark): an exponential lookup would not come back.
    EXPECT_FALSE(fsys::findpath(deep.c_str(), root.c_str(), real));
    EXPECT_EQ(fsys::openread(deep.c_str(), root.c_str()), nullptr);
    // Outside the root nothing is matched by case.
    EXPECT_FALSE(fsys::findpath((root + "/runtime").c_str(), (root + "/Runtime").c_str(), real));
#endif
}

TEST(Reading, OnlyRegularFilesAreRead) {
#ifdef _WIN32
    GTEST_SKIP() << "no FIFOs or /dev on Windows";
#else
    tempdir t;
    const fs::path fifo = t.path / "pipe.cr2";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(t.path / "Runtime" / "Geometries");
    ASSERT_EQ(mkfifo((t.path / "Runtime/Geometries/pipe.obj").c_str(), 0600), 0);
    fs::create_directory_symlink("/dev", t.path / "Runtime" / "dev");
    const std::string poser = t.path.string();
    // As the file to read: refused at once, whatever it is.
    for (const std::string& f : {fifo.string(), std::string("/dev/zero"),
                                 std::string("/dev/urandom"), std::string("/proc/self/maps")}) {
        run r = runcli({"--poser", poser, "list", f});
        EXPECT_EQ(r.code, 2) << f;
        EXPECT_NE(r.err.find("I can't open this file"), std::string::npos) << f << ": " << r.err;
    }
    // As references: missing, in the listing and in the materials check.
    const std::string scene =
        t.write("s.pp2", "{\nprop a_1\n\t{\n\tobjFileGeom 0 0 :Runtime:Geometries:pipe.obj\n\t}\n"
                         "prop b_1\n\t{\n\tobjFileGeom 0 0 \"/dev/zero\"\n\t}\n"
                         "prop c_1\n\t{\n\tobjFileGeom 0 0 :Runtime:dev:zero.obj\n\t}\n"
                         "prop d_1\n\t{\n\tobjFileGeom 0 0 :Runtime:dev:..:dev:zero\n\t}\n"
                         "prop e_1\n\t{\n\tobjFileGeom 0 0 \"\n\t}\n}\n");
    run r = runcli({"--poser", poser, "list", scene});
    EXPECT_EQ(r.code, 1) << r.err;
    // Every prop is listed as missing (red); the empty quoted reference names the Poser
    // folder itself, which is no geometry either.
    session s;
    scopy(s.a.st.posername, poser.c_str(), PATHLEN);
    s.readfile(scene);
    s.wn.repaint();
    for (const char* p : {"a_1", "b_1", "c_1", "e_1"}) { // d_1 names no .obj: no geometry
        ASSERT_NE(s.find(p), nullptr) << p;
        EXPECT_TRUE(s.find(p)->error & 2) << p << " is missing";
    }
    r = runcli({"--poser", poser, "check", scene});
    EXPECT_EQ(r.code, 1) << r.err;
    for (const char* p : {"a_1's geometry file", "c_1's geometry file", "d_1's geometry file"})
        EXPECT_NE(r.out.find(p), std::string::npos) << p << " reported missing:\n" << r.out;

    // The program's own logs as FIFOs (nobody reads them): refused, never waited on.
    {
        session l;
        scopy(l.a.st.posername, poser.c_str(), PATHLEN);
        ASSERT_EQ(mkfifo(l.a.st.errname, 0600), 0);
        ASSERT_EQ(mkfifo(l.a.st.logname, 0600), 0);
        ASSERT_EQ(mkfifo(l.a.st.matname, 0600), 0);
        l.readfile(scene);
        shellcommand(l.a, CMD_OUTPUT);
        shellcommand(l.a, CMD_MATERIALS);
        std::vector<std::string> captions;
        for (const recorded* b : l.wn.boxes())
            captions.push_back(b->caption + "|" + b->text);
        EXPECT_EQ(captions,
                  (std::vector<std::string>{
                      std::string("I can't open my error log|") + l.a.st.errname,
                      "TALLYMAN|I can't open my log file", "TALLYMAN|I can't open my log file"}));
        EXPECT_EQ(l.a.sc.nn, 6) << "the read went on";
    }
    // The settings file as a FIFO or a link to /dev/zero: no Poser folder, no hang.
    tempdir cwd;
    ASSERT_EQ(mkfifo((cwd.path / "tallyman.ini").c_str(), 0600), 0);
    r = runcli({"list", scene}, cwd.path.string());
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("I need your Poser folder"), std::string::npos) << r.err;
    fs::remove(cwd.path / "tallyman.ini");
    fs::create_symlink("/dev/zero", cwd.path / "tallyman.ini");
    r = runcli({"list", scene}, cwd.path.string());
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(fs::is_symlink(cwd.path / "tallyman.ini"));
#endif
}

TEST(Reading, AFileTooLargeSaysSo) {
#ifdef _WIN32
    GTEST_SKIP() << "sparse files are made here with POSIX truncate";
#else
    tempdir t;
    const fs::path big = t.path / "big.pz3";
    { std::ofstream(big) << "{\n"; }
    std::error_code ec;
    fs::resize_file(big, (uintmax_t(5) << 30) / 2, ec); // 2.5 GiB, sparse
    if (ec) GTEST_SKIP() << "no sparse file here: " << ec.message();
    session s;
    s.readfile(big.string());
    auto boxes = s.wn.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->caption, "This file is too large for me to read");
    EXPECT_EQ(boxes[0]->text, big.string());
#endif
}

// A NUL byte ends a line's text for the listing, but writing the file gives back every byte.
TEST(Reading, NulBytesAreKeptWhenWriting) {
    using namespace std::string_literals;
    struct {
        const char* name;
        std::string in, out;
    } cases[] = {
        {"mid-line", "{\nprop a_1\n\tname A\0tail text\n}\n"s,
         "{\nprop a_1\n\tname A\0tail text\n}\n"s},
        {"blanks before", "{\nname x  \0  y\t\nz \n}\n"s, "{\nname x  \0  y\t\nz\n}\n"s},
        {"last line", "{\n}\nab\0c"s, "{\n}\nab\0c"s},
        {"crlf", "{\r\nx\0y\r\n}\r\n"s, "{\nx\0y\n}\n"s},
        {"several", "{\n\0\0\n\0a\0b\n"s, "{\n\0\0\n\0a\0b\n"s},
    };
    for (auto& c : cases) {
        session s;
        s.read(c.in, "in.pp2");
        const std::string out = (s.dir.path / "out.pp2").string();
        s.wn.files.push_back(out);
        shellcommand(s.a, CMD_WRITE);
        EXPECT_EQ(slurp(out), c.out) << c.name;
    }
    // A line a tool rewrote is written as it now reads.
    poserprogram p;
    const std::string text = "{\nprop a_1\n\t{\n\tmaterial m\n\t\t{\n\t\ttextureMap \"" +
                             native(p.poser + "/Runtime/Textures/skin.png") +
                             "\"\0junk\n\t\t}\n\t}\n}\n"s;
    p.read(text, "in.pp2");
    shellcommand(p.a, CMD_RELATIVE);
    const std::string out = (p.dir.path / "out.pp2").string();
    p.wn.files.push_back(out);
    shellcommand(p.a, CMD_WRITE);
    EXPECT_NE(slurp(out).find("\t\ttextureMap \":Runtime:Textures:skin.png\"\n"),
              std::string::npos);
}

#ifdef _WIN32
// Windows' device names are no files, in any folder and with any extension.
TEST(SafeWrite, DeviceNamesAreNotFiles) {
    tempdir t;
    for (const char* name : {"CON", "nul.cr2", "Aux.obj", "COM1.txt", "lpt9"}) {
        const std::string p = (t.path / name).string();
        fsys::safewriter w;
        EXPECT_FALSE(w.open(p.c_str(), false)) << name;
        EXPECT_STREQ(w.why(), fsys::NOTREGULAR) << name;
        EXPECT_EQ(fsys::openread(p.c_str()), nullptr) << name;
    }
    EXPECT_TRUE(strays(t.path).empty());
}
#else
// Every kind of target a write may meet, for the safe writer every tool writes through.
TEST(SafeWrite, TargetsOfEveryKind) {
    tempdir t;
    const std::string victim = t.write("victim.txt", "precious");
    struct kase {
        const char* name;
        std::function<std::string(const fs::path&)> make; // makes the target, answers its path
        bool written;
        const char* why;
        std::function<void(const std::string&)> after;
    };
    auto regular = [&](const fs::path& d) {
        return t.write((d / "t.cr2").lexically_relative(t.path).string(), "old");
    };
    std::vector<kase> cases = {
        {"new file", [&](const fs::path& d) { return (d / "new.cr2").string(); }, true, "", {}},
        {"regular 0640 keeps its bits",
         [&](const fs::path& d) {
             std::string p = regular(d);
             chmod(p.c_str(), 0640);
             return p;
         },
         true, "",
         [](const std::string& p) {
             EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms(0640));
         }},
        {"read-only",
         [&](const fs::path& d) {
             std::string p = regular(d);
             chmod(p.c_str(), 0444);
             return p;
         },
         false, fsys::CANTOPEN, [](const std::string& p) { EXPECT_EQ(slurp(p), "old"); }},
        {"link to a file: written there, the link stays",
         [&](const fs::path& d) {
             std::string real = regular(d);
             fs::create_symlink(real, d / "link.cr2");
             return (d / "link.cr2").string();
         },
         true, "",
         [](const std::string& p) {
             EXPECT_TRUE(fs::is_symlink(p));
             EXPECT_EQ(slurp(p), "new text");
         }},
        {"dangling link",
         [&](const fs::path& d) {
             fs::create_symlink(d / "nowhere", d / "dangling.cr2");
             return (d / "dangling.cr2").string();
         },
         false, fsys::CANTOPEN, [](const std::string& p) { EXPECT_TRUE(fs::is_symlink(p)); }},
        {"FIFO",
         [&](const fs::path& d) {
             mkfifo((d / "fifo.cr2").c_str(), 0600);
             return (d / "fifo.cr2").string();
         },
         false, fsys::NOTREGULAR, [](const std::string& p) { EXPECT_TRUE(fs::is_fifo(p)); }},
        {"link to a FIFO",
         [&](const fs::path& d) {
             mkfifo((d / "fifo2").c_str(), 0600);
             fs::create_symlink(d / "fifo2", d / "l.cr2");
             return (d / "l.cr2").string();
         },
         false, fsys::NOTREGULAR, [](const std::string& p) { EXPECT_TRUE(fs::is_fifo(p)); }},
        {"socket",
         [&](const fs::path& d) {
             const std::string p = (d / "s.cr2").string();
             int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un sa{};
             sa.sun_family = AF_UNIX;
             snprintf(sa.sun_path, sizeof sa.sun_path, "%s", p.c_str());
             EXPECT_EQ(bind(fd, (sockaddr*)&sa, sizeof sa), 0);
             close(fd);
             return p;
         },
         false, fsys::NOTREGULAR, [](const std::string& p) { EXPECT_TRUE(fs::is_socket(p)); }},
        {"folder",
         [&](const fs::path& d) {
             fs::create_directory(d / "dir.cr2");
             return (d / "dir.cr2").string();
         },
         false, fsys::CANTOPEN, [](const std::string& p) { EXPECT_TRUE(fs::is_directory(p)); }},
        {"the old fixed temporary name planted as a link",
         [&](const fs::path& d) {
             std::string p = regular(d);
             fs::create_symlink(victim, p + ".tallyman-new");
             return p;
         },
         true, "",
         [&](const std::string& p) {
             EXPECT_EQ(slurp(victim), "precious");
             EXPECT_TRUE(fs::is_symlink(p + ".tallyman-new"));
             EXPECT_FALSE(fs::is_symlink(p));
             fs::remove(p + ".tallyman-new"); // planted by the test, not left by the write
         }},
    };
    int n = 0;
    for (kase& c : cases) {
        const fs::path d = t.path / ("case" + std::to_string(n++));
        fs::create_directory(d);
        const std::string target = c.make(d);
        fsys::safewriter w;
        const bool opened = w.open(target.c_str(), false);
        if (opened) {
            w.write("new text", 8);
            EXPECT_TRUE(w.commit()) << c.name;
        }
        EXPECT_EQ(opened, c.written) << c.name;
        if (!c.written) {
            EXPECT_STREQ(w.why(), c.why) << c.name;
        }
        if (c.written && !fs::is_symlink(target)) {
            EXPECT_EQ(slurp(target), "new text") << c.name;
        }
        if (c.after) c.after(target);
        EXPECT_TRUE(strays(d).empty()) << c.name;
    }
    EXPECT_EQ(slurp(victim), "precious");
}

// Two writers of one target each have their own temporary file: the target ends as one of
// the two texts, whole.
TEST(SafeWrite, TwoWritersOfOneTarget) {
    tempdir t;
    const std::string target = t.write("t.cr2", "old");
    fsys::safewriter a, b;
    ASSERT_TRUE(a.open(target.c_str(), false));
    ASSERT_TRUE(b.open(target.c_str(), false));
    EXPECT_NE(a.temppath(), b.temppath());
    const std::string ta(5000, 'a'), tb(3000, 'b');
    a.write(ta.data(), ta.size());
    b.write(tb.data(), tb.size());
    EXPECT_TRUE(b.commit());
    EXPECT_TRUE(a.commit());
    EXPECT_EQ(slurp(target), ta);
    EXPECT_TRUE(strays(t.path).empty());
}

// A write whose data cannot all be stored (a file-size limit stands in for a full disk):
// reported, the old file kept, the temporary file gone; through the write command too.
TEST(SafeWrite, AFailingWriteIsReported) {
    poserprogram p;
    p.readfile(p.lib("Scene/Tallyman/Workshop.pz3"));
    const std::string target = p.dir.write("out.pz3", "old");
    const std::string other = p.dir.write("other.bin", "old");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit rl{1024, 1024}; // the scene is larger
        setrlimit(RLIMIT_FSIZE, &rl);
        int bad = 0;
        fsys::safewriter w;
        if (!w.open(other.c_str(), false)) bad |= 1;
        const std::string big(100000, 'x');
        w.write(big.data(), big.size());
        if (w.commit()) bad |= 2;
        p.wn.log.clear();
        p.wn.files.push_back(target);
        shellcommand(p.a, CMD_WRITE);
        auto boxes = p.wn.boxes();
        if (boxes.size() != 1 ||
            boxes[0]->caption != "I couldn't write all of this file: it is left as it was")
            bad |= 4;
        _exit(bad);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "bits: 1 open, 2 commit succeeded, 4 no box";
    EXPECT_EQ(slurp(target), "old");
    EXPECT_EQ(slurp(other), "old");
    EXPECT_TRUE(strays(p.dir.path).empty());
}

// An interrupt removes the temporary file and the listed scratch folder with its logs.
TEST(SafeWrite, AnInterruptLeavesNothingBehind) {
    tempdir t;
    const std::string target = t.write("t.cr2", "old");
    const fs::path scratch = t.path / "scratch";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        fsys::removeoninterrupt();
        fs::create_directory(scratch);
        fsys::listforinterrupt(scratch.c_str());
        const std::string log = (scratch / "__result_of_run.txt").string();
        std::ofstream(log) << "log";
        fsys::listforinterrupt(log.c_str());
        fsys::safewriter w;
        if (!w.open(target.c_str(), false)) _exit(3);
        w.write("half", 4);
        raise(SIGTERM);
        _exit(4);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(slurp(target), "old");
    EXPECT_TRUE(strays(t.path).empty());
    EXPECT_FALSE(fs::exists(scratch));
}

// The tools' writes land only inside the real path of their folder; the examined file is
// never overwritten by extraction.
TEST(Writes, ExtractStaysInThePoserFolder) {
    struct {
        const char* name;
        std::function<std::string(poserprogram&)> obj;
        const char* caption;
    } cases[] = {
        {"the examined file", [](poserprogram& p) { return p.lib("Props/Tallyman/Ball.pp2"); },
         "This is the file that I am looking at: I won't write the mesh over it"},
        {"a sibling whose name starts alike",
         [](poserprogram& p) {
             fs::create_directory(p.tree.path / "PoserX");
             return (p.tree.path / "PoserX" / "outside.obj").string();
         },
         "This file must be in your Poser installation"},
        {"through a linked folder to elsewhere",
         [](poserprogram& p) {
             fs::create_directory(p.tree.path / "elsewhere");
             fs::create_directory_symlink(p.tree.path / "elsewhere",
                                          fs::path(p.poser) / "Runtime" / "out");
             return p.poser + "/Runtime/out/ball.obj";
         },
         "This file must be in your Poser installation"},
        {"a folder",
         [](poserprogram& p) {
             fs::create_directory(fs::path(p.poser) / "Runtime" / "ball.obj");
             return p.poser + "/Runtime/ball.obj";
         },
         "I can't open this file"},
    };
    for (auto& c : cases) {
        poserprogram p;
        const std::string scene = p.lib("Props/Tallyman/Ball.pp2");
        const std::string before = slurp(scene);
        p.readfile(scene);
        p.a.sc.selitem = p.find("ball_1");
        ASSERT_NE(p.a.sc.selitem, nullptr);
        p.wn.log.clear();
        p.wn.files.push_back(c.obj(p));
        shellcommand(p.a, CMD_EXTRACT);
        EXPECT_EQ(p.caption(), c.caption) << c.name;
        EXPECT_EQ(slurp(scene), before) << c.name;
        EXPECT_TRUE(p.a.sc.selitem->ge) << c.name << ": the prop still embeds its mesh";
        for (const char* outside : {"elsewhere", "PoserX"})
            if (fs::exists(p.tree.path / outside)) {
                EXPECT_TRUE(fs::is_empty(p.tree.path / outside)) << c.name;
            }
    }
}

TEST(Writes, CopyTreeStaysInTheEchoFolder) {
    // A reference into a sibling of the Poser folder, and an echo tree whose Runtime links
    // to elsewhere: refused, nothing written outside, exit 1.
    poserprogram p;
    fs::create_directories(p.tree.path / "Poser2" / "Runtime");
    p.tree.write("Poser2/Runtime/a.obj", "v 0 0 0\n");
    const std::string scene = p.tree.write(
        "Poser/Runtime/Libraries/Props/s.pp2",
        "{\nprop a_1\n\t{\n\tobjFileGeom 0 0 \"" + p.poser +
            "2/Runtime/a.obj\"\n\t}\n"
            "prop b_1\n\t{\n\tobjFileGeom 0 0 :Runtime:Geometries:Tallyman:crate.obj\n\t}\n}\n");
    const fs::path echo = p.tree.path / "Echo";
    fs::create_directories(echo);
    fs::create_directory(p.tree.path / "elsewhere");
    fs::create_directory_symlink(p.tree.path / "elsewhere", echo / "Runtime");
    run r = runcli({"--poser", p.poser, "copytree", scene, "--echo", echo.string()});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("this file is not in your Poser setup: " + p.poser + "2/Runtime/a.obj"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::is_empty(p.tree.path / "elsewhere"));
    EXPECT_FALSE(fs::exists(p.tree.path / "Echo2"));
    EXPECT_NE(r.err.find("I copied 0 files"), std::string::npos) << r.err;

    // A copy that cannot be made (a dangling link where the copy goes) is counted and
    // named, not reported as done.
    fs::remove(echo / "Runtime");
    fs::create_directories(echo / "Runtime" / "Geometries" / "Tallyman");
    fs::create_symlink(p.tree.path / "nowhere",
                       echo / "Runtime" / "Geometries" / "Tallyman" / "crate.obj");
    r = runcli({"--poser", p.poser, "copytree", scene, "--echo", echo.string()});
    EXPECT_EQ(r.code, 1) << r.err;
    const std::string dest = (echo / "Runtime" / "Geometries" / "Tallyman" / "crate.obj").string();
    EXPECT_NE(r.err.find("I couldn't copy 1 file; the first of them is: " + dest),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("tallyman-cli: not copied: " + dest), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("I copied 1 file "), std::string::npos) << r.err; // the scene itself
    EXPECT_FALSE(fs::exists(p.tree.path / "nowhere"));

    // In the window: the summary, then the warning with the number and the first path.
    p.readfile(scene);
    p.wn.log.clear();
    p.wn.files.push_back(echo.string());
    shellcommand(p.a, CMD_COPYTREE);
    auto boxes = p.wn.boxes();
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_EQ(boxes[boxes.size() - 2]->caption, "copying");
    EXPECT_EQ(boxes.back()->caption, "I couldn't copy 1 file; the first of them is");
    EXPECT_EQ(boxes.back()->text, dest);
}
#endif
