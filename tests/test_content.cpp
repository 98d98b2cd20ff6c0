// Real content: gzip-compressed Poser files and .obz geometry, and content spread over
// several runtimes besides the Poser folder. The compressed fixtures are made here with
// zlib, so no binary is stored.
#include <gtest/gtest.h>

#include <zlib.h>

#include "listing/listing.h"
#include "scene/filetypes.h"
#include "scene/geomref.h"
#include "support.h"
#include "tools/tools.h"

// The text of a gzip file (or of a plain one, as it is).
static std::string gunzipped(const std::string& path) {
    std::string out;
    FILE* f = fsys::openread(path.c_str());
    EXPECT_NE(f, nullptr) << path;
    if (!f) return out;
    EXPECT_TRUE(fsys::eachchunk(f, [&](const char* p, size_t n) { out.append(p, n); }));
    fclose(f);
    return out;
}

static const char scene[] =
    "{\nversion\n\t{\n\tnumber 4.01\n\t}\n"
    "prop ball_1\n\t{\n\tobjFileGeom 0 0 :Runtime:Geometries:Tallyman:ball.obz\n\t}\n"
    "prop crate_1\n\t{\n\tobjFileGeom 0 0 :Runtime:Geometries:Tallyman:crate.obj\n\t}\n"
    "prop ball_1\n\t{\n\tname Ball\n\tparent UNIVERSE\n"
    "\tmaterial Rubber\n\t\t{\n\t\t}\n\t}\n"
    "prop crate_1\n\t{\n\tname Crate\n\tparent UNIVERSE\n\t}\n}\n";

// A Poser folder (P) and two runtimes (R1, R2) in one private folder.
struct contentprogram : program {
    tempdir t;
    std::string poser, r1, r2;
    contentprogram() {
        poser = (t.path / "P").string();
        r1 = (t.path / "R1").string();
        r2 = (t.path / "R2").string();
        for (const std::string& d : {poser, r1, r2})
            fs::create_directories(fs::path(d) / "Runtime");
        scopy(a.st.posername, poser.c_str(), PATHLEN);
    }
    std::string put(const std::string& rel, const std::string& bytes) {
        return t.write(rel, bytes);
    }
    void runtimes(std::initializer_list<std::string> rs) {
        a.st.runtimes.clear();
        for (const std::string& r : rs)
            EXPECT_TRUE(a.st.addruntime(r.c_str())) << r;
    }
};

TEST(Compressed, EveryExtensionReadAndWritten) {
    struct {
        const char* plain;
        const char* compressed;
        bool pose;
    } kinds[] = {
        {"cr2", "crz", false}, {"pp2", "ppz", false}, {"pz3", "pzz", false}, {"cm2", "cmz", false},
        {"fc2", "fcz", true},  {"hr2", "hrz", false}, {"hd2", "hdz", true},  {"lt2", "ltz", false},
        {"pz2", "p2z", true},  {"mt5", "mz5", true},  {"mc6", "mcz", true},
    };
    for (auto& k : kinds) {
        contentprogram p;
        const std::string file =
            p.put(std::string("P/Runtime/Libraries/x.") + k.compressed, gzipped(scene));
        EXPECT_TRUE(isposername(file.c_str()) && isposerfile(file.c_str())) << k.compressed;
        EXPECT_TRUE(iscompressedname(file.c_str())) << k.compressed;
        p.readfile(file);
        EXPECT_TRUE(p.wn.boxes().empty()) << k.compressed;
        EXPECT_EQ(p.a.sc.nprops, 2) << k.compressed;
        EXPECT_EQ(p.a.sc.fileleng, (int)strlen(scene)) << k.compressed;
        EXPECT_EQ(p.a.sc.is_pose, k.pose) << k.compressed;
        EXPECT_NE(p.wn.title.find(file), std::string::npos) << "the title names the file";
        // Written under a compressed name: gzip, the same text; under a plain one: text.
        const std::string gz = (p.t.path / (std::string("out.") + k.compressed)).string();
        const std::string plain = (p.t.path / (std::string("out.") + k.plain)).string();
        p.wn.files.push_back(gz);
        shellcommand(p.a, CMD_WRITE);
        p.wn.files.push_back(plain);
        shellcommand(p.a, CMD_WRITE);
        EXPECT_TRUE(otherboxes(p.wn).empty()) << k.compressed;
        const std::string raw = slurpbytes(gz);
        ASSERT_GE(raw.size(), 2u);
        EXPECT_EQ((unsigned char)raw[0], 0x1f);
        EXPECT_EQ((unsigned char)raw[1], 0x8b);
        EXPECT_EQ(gunzipped(gz), scene) << k.compressed;
        EXPECT_EQ(slurp(plain), scene) << k.compressed;
    }
    EXPECT_FALSE(iscompressedname("a.cr2"));
    EXPECT_FALSE(isposername("a.obz"));
    EXPECT_TRUE(isposername("A.CRZ"));
}

TEST(Compressed, MislabelledDamagedTruncatedAndBombs) {
    timelimit limit(120); // a trailer trusted for the buffer's size would take the machine
    const std::string gz = gzipped(scene);
    std::string damaged = gz;
    damaged[damaged.size() / 2] ^= 0x55;
    damaged[damaged.size() / 2 + 1] ^= 0x55;
    // The trailer's CRC, and its size, each wrong by one bit: every inflater checks both.
    std::string badcrc = gz, badsize = gz;
    badcrc[badcrc.size() - 8] ^= 1;
    badsize[badsize.size() - 4] ^= 1;
    std::string zeros(4 << 20, '\0');
    struct {
        const char* name;
        std::string bytes;
        const char* caption; // "" for a good read
        int props;
    } cases[] = {
        {"mislabelled.cr2", gz, "", 2},
        {"two members.crz",
         gzipped(std::string(scene).substr(0, 100)) + gzipped(std::string(scene).substr(100)), "",
         2},
        {"damaged.crz", damaged, "This compressed file is damaged", 0},
        {"wrong checksum.crz", badcrc, "This compressed file is damaged", 0},
        {"wrong size.crz", badsize, "This compressed file is damaged", 0},
        {"bytes after.crz", gz + "not a member", "", 2},
        {"truncated.crz", gz.substr(0, gz.size() - 9), "This compressed file is damaged", 0},
        {"header only.crz", gz.substr(0, 10), "This compressed file is damaged", 0},
        {"bomb.crz", gzipped(zeros), "This file is too large for me to read", 0},
        {"lying trailer.crz",
         gzipped(zeros).substr(0, gzipped(zeros).size() - 4) + std::string("\x10\0\0\0", 4),
         "This file is too large for me to read", 0},
    };
    for (auto& c : cases) {
        contentprogram p;
        p.a.readlimit = 1 << 20; // a bomb of 4 MiB stands for one past the real limit
        const std::string file = p.put(std::string("P/") + c.name, c.bytes);
        p.readfile(file);
        auto boxes = p.wn.boxes();
        if (!*c.caption) {
            EXPECT_TRUE(boxes.empty()) << c.name;
        } else {
            ASSERT_EQ(boxes.size(), 1u) << c.name;
            EXPECT_EQ(boxes[0]->caption, c.caption) << c.name;
            EXPECT_EQ(boxes[0]->text, file) << c.name;
            EXPECT_EQ(p.a.sc.filelines, 0) << c.name << ": nothing listed";
        }
        EXPECT_EQ(p.a.sc.nprops, c.props) << c.name;
    }
    // On the command line: the box on stderr, exit 2.
    contentprogram p;
    const std::string file = p.put("P/damaged.crz", damaged);
    run r = runcli({"--poser", p.poser, "list", file});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "This compressed file is damaged: " + native(file) + "\n");
}

TEST(Compressed, ObzGeometry) {
    EXPECT_TRUE(isgeomname("x.OBZ") && isgeomname("x.obj") && !isgeomname("x.obx"));
    contentprogram p;
    const std::string obj = "v 0 0 0\nusemtl Rubber\nf 1 1 1\nusemtl Stripe\n";
    const std::string file = p.put("P/Runtime/Libraries/s.pz3", scene);
    p.put("P/Runtime/Geometries/Tallyman/crate.obj", "v 0 0 0\n");
    // Missing: red, like a missing .obj.
    p.readfile(file);
    p.wn.repaint();
    EXPECT_TRUE(p.find("ball_1")->error & 2);
    EXPECT_FALSE(p.find("crate_1")->error & 2);
    const drawn* row = drawnstarting(p.screen(), " prop    :ball.obz");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->color, RED);
    // There, compressed: found, and its materials read inflated.
    p.put("P/Runtime/Geometries/Tallyman/ball.obz", gzipped(obj));
    p.readfile(file);
    p.wn.repaint();
    EXPECT_FALSE(p.find("ball_1")->error & 2);
    run r = runcli({"--poser", p.poser, "check", file});
    EXPECT_NE(r.out.find("Stripe"), std::string::npos) << r.out; // used, no entry
    EXPECT_EQ(r.out.find("Rubber"), std::string::npos) << r.out; // matched
    // A damaged .obz cannot be read: the check names it.
    p.put("P/Runtime/Geometries/Tallyman/ball.obz", gzipped(obj).substr(0, 12));
    r = runcli({"--poser", p.poser, "check", file});
    EXPECT_NE(r.out.find("ball.obz"), std::string::npos) << r.out;
    // The tree copy takes it along.
    p.put("P/Runtime/Geometries/Tallyman/ball.obz", gzipped(obj));
    const fs::path echo = p.t.path / "E";
    fs::create_directory(echo);
    r = runcli({"--poser", p.poser, "copytree", file, "--echo", echo.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(gunzipped((echo / "Runtime/Geometries/Tallyman/ball.obz").string()), obj);
}

// The first root that holds a file wins; a file is missing only when none holds it.
TEST(Runtimes, ResolutionOrder) {
    contentprogram p;
    p.runtimes({p.r1, p.r2});
    const std::string ref = ":Runtime:Geometries:x.obj";
    const char sep = fsys::separator(fsys::nativestyle());
    const std::string tail = std::string(1, sep) + "Runtime" + sep + "Geometries" + sep + "x.obj";
    struct {
        const char* name;
        std::vector<std::string> holders; // roots holding the file
        int root;                         // -1: missing
    } cases[] = {
        {"only the second runtime", {p.r2}, 2},
        {"two runtimes", {p.r1, p.r2}, 1},
        {"Poser folder and a runtime", {p.poser, p.r2}, 0},
        {"nowhere", {}, -1},
    };
    for (auto& c : cases) {
        for (const std::string& d : {p.poser, p.r1, p.r2})
            fs::remove(d + tail);
        for (const std::string& h : c.holders)
            p.t.write(fs::path(h + tail).lexically_relative(p.t.path).string(), "v\n");
        fsys::foldercache cache;
        const located l = locate(ref.c_str(), p.a.st.place(), &cache);
        EXPECT_EQ(l.found, c.root >= 0) << c.name;
        EXPECT_EQ(l.root, c.root) << c.name;
        EXPECT_EQ(l.path, (c.root >= 0 ? std::string(p.a.st.place().root(c.root)) : p.poser) + tail)
            << c.name;
    }
    // With no runtime, only the Poser folder is looked in.
    p.runtimes({});
    p.t.write("R1/Runtime/Geometries/x.obj", "v\n");
    EXPECT_FALSE(locate(ref.c_str(), p.a.st.place()).found);
}

// Below a runtime as below the Poser folder, a reference finds its file whatever the case
// of its names; runtime keys written out of order are taken by their numbers, the lower
// number first.
TEST(Runtimes, CaseAndKeyOrder) {
    contentprogram p;
    p.put("R1/Runtime/geometries/Ball.obj", "v\n");
    p.put("R2/Runtime/geometries/Ball.obj", "v\n");
    p.dir.write("tallyman.ini", "[poserinfo]\nposeraddr=" + p.poser + "\nruntime2=" + p.r2 +
                                    "\nruntime1=" + p.r1 + "\n");
    p.a.st.runtimes.clear();
    readruntimes(p.a.st);
    EXPECT_EQ(p.a.st.runtimes, (std::vector<std::string>{p.r1, p.r2}));
    const located l = locate(":Runtime:Geometries:BALL.OBJ", p.a.st.place());
    EXPECT_TRUE(l.found);
    EXPECT_EQ(l.root, 1);
#ifndef _WIN32
    EXPECT_EQ(l.path, p.r1 + "/Runtime/geometries/Ball.obj"); // as the disk spells it
#endif
}

TEST(Runtimes, FromTheSettingsFileAndTheCommandLine) {
    contentprogram p;
    const std::string file = p.put("P/Runtime/Libraries/s.pz3", scene);
    p.put("R2/Runtime/Geometries/Tallyman/ball.obz", gzipped("usemtl Rubber\n"));
    p.put("R1/Runtime/Geometries/Tallyman/crate.obj", "v 0 0 0\n");
    // The settings file: numbered keys in order, a gap ending nothing.
    tempdir cwd;
    cwd.write("tallyman.ini", "[poserinfo]\nposeraddr=" + p.poser + "\nruntime3=" + p.r2 +
                                  "\nruntime1=" + p.r1 + "\n");
    run r = runcli({"--toggle", "G", "list", file}, cwd.path.string());
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(native(p.r2 + "/Runtime/Geometries/Tallyman/ball.obz")), std::string::npos)
        << "the full view shows where it was found:\n"
        << r.out;
    // --runtime, after the settings file's; a missing folder is refused.
    r = runcli({"--poser", p.poser, "--runtime", p.r1, "--runtime", p.r2, "check", file});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    r = runcli({"--poser", p.poser, "--runtime", p.r1, "list", file});
    EXPECT_EQ(r.code, 1) << "ball.obz is in R2 only";
    r = runcli({"--poser", p.poser, "--runtime", (p.t.path / "nowhere").string(), "list", file});
    EXPECT_EQ(r.code, 2);
    // The window reads them at start.
    program w(p.poser);
    w.dir.write("tallyman.ini", "[poserinfo]\nposeraddr=" + p.poser + "\nruntime1=" + p.r1 +
                                    "\nruntime2=" + p.r2 + "\n");
    w.start(1, nullptr);
    EXPECT_EQ(w.a.st.runtimes, (std::vector<std::string>{p.r1, p.r2}));
}

TEST(Runtimes, TheRuntimesCommand) {
    contentprogram p;
    p.dir.write("tallyman.ini", "[poserinfo]\nposeraddr=" + p.poser + "\n[other]\nkeep=1\n");
    // Add: yes, then the folder. One that holds only Runtime can be chosen.
    fs::create_directories(p.r1 + "/Runtime");
    p.wn.answers = {ANSWER_YES};
    p.wn.files.push_back(native(p.r1));
    shellcommand(p.a, CMD_RUNTIMES);
    EXPECT_EQ(p.a.st.runtimes, std::vector<std::string>{p.r1});
    auto boxes = p.wn.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0]->caption, "runtimes");
    EXPECT_EQ(boxes[0]->text,
              "I look for content in your Poser folder only.\n\nShall I add a runtime folder?");
    // Then what was done, and where content is looked for now.
    EXPECT_EQ(boxes[1]->text, "I added the runtime " + p.r1 +
                                  ".\n\nI look for content in your Poser folder and in these "
                                  "runtimes:\n1. " +
                                  p.r1);
    p.wn.log.clear();
    p.wn.answers = {ANSWER_YES};
    fs::create_directories(p.r2);
    p.wn.files.push_back(native(p.r2));
    shellcommand(p.a, CMD_RUNTIMES);
    EXPECT_EQ(p.a.st.runtimes, (std::vector<std::string>{p.r1, p.r2}));
    EXPECT_EQ(p.wn.boxes()[0]->text, "1. " + p.r1 + "\n\nShall I add a runtime folder?");
    EXPECT_EQ(slurp(p.a.st.ininame), "[poserinfo]\nposeraddr=" + p.poser + "\nruntime1=" + p.r1 +
                                         "\nruntime2=" + p.r2 + "\n[other]\nkeep=1\n");
    // Adding one listed already, or the Poser folder: refused.
    p.wn.log.clear();
    p.wn.answers = {ANSWER_YES};
    p.wn.files.push_back(native(p.poser));
    shellcommand(p.a, CMD_RUNTIMES);
    EXPECT_EQ(p.a.st.runtimes.size(), 2u);
    EXPECT_EQ(p.wn.boxes().back()->caption,
              "I can't add this folder: it is listed already, or it is no folder");
    // Remove: no to adding, then yes for the first, no for the second.
    p.wn.log.clear();
    p.wn.answers = {ANSWER_NO, ANSWER_YES, ANSWER_NO};
    shellcommand(p.a, CMD_RUNTIMES);
    EXPECT_EQ(p.a.st.runtimes, std::vector<std::string>{p.r2});
    EXPECT_EQ(p.wn.boxes()[1]->caption, "Shall I stop looking in this runtime folder?");
    EXPECT_EQ(p.wn.boxes()[1]->text, p.r1);
    EXPECT_EQ(p.wn.boxes().back()->text.rfind("I stopped looking in 1 runtime.", 0), 0u);
    EXPECT_EQ(slurp(p.a.st.ininame),
              "[poserinfo]\nposeraddr=" + p.poser + "\nruntime1=" + p.r2 + "\n[other]\nkeep=1\n");
    // And the listing looks in the new list at once.
    const std::string file = p.put("P/Runtime/Libraries/s.pz3", scene);
    p.put("R2/Runtime/Geometries/Tallyman/crate.obj", "v\n");
    p.readfile(file);
    p.wn.repaint();
    EXPECT_FALSE(p.find("crate_1")->error & 2);
}

TEST(Runtimes, ToolsUseTheSameResolution) {
    contentprogram p;
    p.runtimes({p.r1});
    const std::string file = p.put(
        "R1/Runtime/Libraries/s.pz3",
        std::string(scene).replace(std::string(scene).find("\t\t{\n\t\t}"), 7,
                                   "\t\t{\n\t\ttextureMap \"" +
                                       native(p.r1 + "/Runtime/Textures/t.png") + "\"\n\t\t}"));
    p.put("R1/Runtime/Geometries/Tallyman/ball.obz", gzipped("usemtl Rubber\n"));
    p.put("P/Runtime/Geometries/Tallyman/crate.obj", "v\n");
    p.readfile(file);
    // The tree copy: the examined file lives in a runtime; each file comes from where it
    // was found, to the same place below the echo folder.
    const fs::path echo = p.t.path / "E";
    fs::create_directory(echo);
    p.wn.files.push_back(echo.string());
    const copyreport c = copytree(p.a.tools());
    EXPECT_TRUE(c.ran);
    EXPECT_EQ(c.copied, 3);
    EXPECT_TRUE(c.failed.empty());
    for (const char* f : {"Runtime/Libraries/s.pz3", "Runtime/Geometries/Tallyman/ball.obz",
                          "Runtime/Geometries/Tallyman/crate.obj"})
        EXPECT_TRUE(fs::exists(echo / f)) << f;
    // Relative textures: a path inside a runtime becomes relative to it.
    p.wn.log.clear();
    shellcommand(p.a, CMD_RELATIVE);
    EXPECT_EQ(p.wn.boxes()[0]->text,
              "I changed 1 texture map pointer: write the Poser file to keep it");
    // The pointer change: the old file was found in the runtime; the new one may lie there.
    p.a.sc.selitem = p.find("ball_1");
    p.put("R1/Runtime/Geometries/Tallyman/other.obz", gzipped("v\n"));
    p.wn.log.clear();
    p.wn.answers = {ANSWER_YES};
    p.wn.files.push_back(native(p.r1 + "/Runtime/Geometries/Tallyman/other.obz"));
    shellcommand(p.a, CMD_REPOINT);
    auto boxes = p.wn.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->caption, "this file exists: do you want to change the pointer?");
    EXPECT_EQ(boxes[0]->text, native(p.r1 + "/Runtime/Geometries/Tallyman/ball.obz"));
    EXPECT_EQ(p.line(p.find("ball_1")->geomline),
              "\tobjFileGeom 0 0 :Runtime:Geometries:Tallyman:other.obz");
}

// The Reality scenes of the corpus name every camera's Camera.obz and the GROUND prop's
// ground.obz, which are not in the corpus: now seen, and red.
TEST(Runtimes, RealityScenesListTheirObzGeometry) {
    const fs::path reality = fs::path(corpusdir()) / "reality";
    if (!fs::exists(reality)) GTEST_SKIP() << "no corpus here";
    const fs::path poser = reality / "assets" / "Poser" / "Reality";
    int cameras = 0, ground = 0, scenes = 0;
    for (const auto& e : fs::recursive_directory_iterator(reality)) {
        if (e.path().extension() != ".pz3") continue;
        session s;
        scopy(s.a.st.posername, poser.string().c_str(), PATHLEN);
        s.readfile(e.path().string());
        s.wn.repaint();
        bool any = false;
        for (int i = 0; i < s.a.sc.nn; ++i) {
            const item& it = s.a.sc.items[i];
            const std::string g = geomtext(s.a.listing(), it);
            const bool cam = g == ":Camera.obz", gr = g == ":ground.obz";
            if (!cam && !gr) continue;
            cameras += cam;
            ground += gr;
            any = true;
            EXPECT_TRUE(it.error & 2) << e.path() << " " << it.idf;
        }
        scenes += any;
        if (any) {
            EXPECT_NE(
                drawnstarting(s.wn.lastpaint(), "Items with missing geometry files are in red."),
                nullptr);
        }
    }
    EXPECT_EQ(cameras, 223); // every camera line of the .pz3 files (one more is in a light set)
    EXPECT_EQ(ground, 15);
    EXPECT_GE(scenes, 10);
}
