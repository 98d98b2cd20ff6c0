// Mending what is missing: where a missing file may lie now (each cause users meet: a
// moved folder, another runtime, another case, a path from another machine's drive or
// Mac volume, node images, compressed files), references with several candidates or
// none left alone, the fix changing only the mended references' bytes, the dry run and a
// file changed on disk changing nothing, and a link out of the roots never offered.
#include <gtest/gtest.h>

#include <thread>

#include "mend/mend.h"
#include "scan/scan.h"
#include "support.h"
#if __has_include(<nlohmann/json.hpp>) && !defined(_WIN32)
#include <nlohmann/json.hpp>
#define HAVE_JSON 1
#endif

namespace {

// A Poser folder P and a runtime R, with files where their authors did not put them.
struct library {
    tempdir t;
    std::string poser, runtime, props;
    std::vector<std::string> runtimes;
    library() {
        poser = (t.path / "P").string();
        runtime = (t.path / "R").string();
        props = (t.path / "P" / "Runtime" / "Libraries" / "Props").string();
        runtimes = {runtime};
        t.write("P/Runtime/Textures/moved/Skin.jpg", "jpg");      // a folder renamed
        t.write("P/Runtime/Geometries/props/box.obj", "v 0 0 0"); // a folder added
        t.write("R/Runtime/Textures/Other/bark.png", "png");      // another runtime
        t.write("P/Runtime/Textures/a/twin.jpg", "1");            // two of one name
        t.write("P/Runtime/Textures/b/twin.jpg", "2");
        t.write("P/Runtime/Textures/here.jpg", "here");
        fs::create_directories(props);
    }
    poserplace place() const { return {poser.c_str(), fsys::nativestyle(), &runtimes}; }
    std::string path(const std::string& rel) const { return native((t.path / rel).string()); }
};

// A prop whose material names `ref` on line 7 as a texture map, quoted.
std::string propwith(const std::string& ref) {
    return "{\n"
           "prop box\n"
           "\t{\n"
           "\tname Box\n"
           "\tmaterial a\n"
           "\t\t{\n"
           "\t\ttextureMap \"" +
           ref +
           "\"\n"
           "\t\t}\n"
           "\t}\n"
           "}\n";
}

TEST(Mend, EachCauseFindsItsFile) {
    library lib;
    const poserplace pl = lib.place();
    const std::string skin = lib.path("P/Runtime/Textures/moved/Skin.jpg");
    const std::string bark = lib.path("R/Runtime/Textures/Other/bark.png");
    struct testcase {
        const char* cause;
        std::string ref, kind, wanted, newref;
    };
    const std::vector<testcase> cases = {
        {"moved folder", ":Runtime:Textures:Skin.jpg", "texture", skin,
         ":Runtime:Textures:moved:Skin.jpg"},
        {"other case", ":Runtime:Textures:SKIN.JPG", "texture", skin,
         ":Runtime:Textures:moved:Skin.jpg"},
        {"other runtime", ":Runtime:Textures:Kim:bark.png", "texture", bark,
         ":Runtime:Textures:Other:bark.png"},
        {"foreign drive", "C:\\Program Files\\Poser 4\\Runtime\\Textures\\moved\\Skin.jpg",
         "texture", skin, ":Runtime:Textures:moved:Skin.jpg"},
        {"Mac volume", "Macintosh HD:Users:kim:Poser:Runtime:Textures:Other:bark.png", "texture",
         bark, ":Runtime:Textures:Other:bark.png"},
        {"geometry", ":Runtime:Geometries:box.obj", "geometry",
         lib.path("P/Runtime/Geometries/props/box.obj"), ":Runtime:Geometries:props:box.obj"},
    };
    candidateindex ix(pl);
    for (const testcase& c : cases) {
        SCOPED_TRACE(c.cause);
        EXPECT_EQ(ix.find(c.ref), std::vector<std::string>{c.wanted});
        const std::string text = c.kind == "geometry"
                                     ? "{\nprop box\n\t{\n\tobjFileGeom 0 0 " + c.ref + "\n\t}\n}\n"
                                     : propwith(c.ref);
        const std::string file = lib.t.write("P/Runtime/Libraries/Props/x.pp2", text);
        fsys::foldercache folders;
        const filemend m = mendfile(file, pl, ix, &folders, false);
        ASSERT_EQ(m.plans.size(), 1u) << m.problem;
        EXPECT_EQ(m.plans[0].kind, c.kind);
        EXPECT_EQ(m.plans[0].status, mendstatus::mended);
        EXPECT_EQ(m.plans[0].newref, c.newref);
        std::string expected = text;
        expected.replace(expected.find(c.ref), c.ref.size(), c.newref);
        EXPECT_EQ(slurpbytes(file), expected);
        // Mended, it needs nothing more.
        EXPECT_TRUE(mendfile(file, pl, ix, &folders, false).plans.empty());
    }
}

// A node image in a compressed scene with CR LF line ends: the file stays compressed, and
// every byte but the reference's stays as it was.
TEST(Mend, CompressedNodeImageKeepsEveryOtherByte) {
    library lib;
    const std::string text = "{\r\n"
                             "prop box\r\n"
                             "\t{\r\n"
                             "\tmaterial a  \r\n"
                             "\t\t{\r\n"
                             "\t\tnodeInput \"Image_Source\"\r\n"
                             "\t\t\t{\r\n"
                             "\t\t\tfile \"D:\\Content\\Runtime\\Textures\\Other\\bark.png\"  \r\n"
                             "\t\t\t}\r\n"
                             "\t\t}\r\n"
                             "\t}\r\n"
                             "}";
    const std::string file = lib.t.write("P/Runtime/Libraries/Props/x.ppz", gzipped(text));
    const run r = runcli({"--poser", lib.poser, "--runtime", lib.runtime, "fix", lib.props});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("line 8: D:\\Content\\Runtime\\Textures\\Other\\bark.png -> "
                         ":Runtime:Textures:Other:bark.png"),
              std::string::npos)
        << r.out;
    const std::string bytes = slurpbytes(file);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\x1f\x8b");
    std::string expected = text;
    const std::string old = "D:\\Content\\Runtime\\Textures\\Other\\bark.png";
    expected.replace(expected.find(old), old.size(), ":Runtime:Textures:Other:bark.png");
    std::string inflated;
    FILE* f = fsys::openread(file.c_str());
    ASSERT_TRUE(f);
    EXPECT_TRUE(fsys::eachchunk(f, [&](const char* p, size_t n) { inflated.append(p, n); }));
    fclose(f);
    EXPECT_EQ(inflated, expected);
}

// Several candidates, none, and an absolute reference found in place: the first two are
// listed and left; the third becomes relative.
TEST(Mend, AmbiguousAndHopelessAreLeft) {
    library lib;
    const std::string here = lib.path("P/Runtime/Textures/here.jpg");
    const std::string text = "{\n"
                             "prop box\n"
                             "\t{\n"
                             "\tmaterial a\n"
                             "\t\t{\n"
                             "\t\ttextureMap \":Runtime:Textures:twin.jpg\"\n"
                             "\t\tbumpMap \":Runtime:Textures:nowhere.jpg\"\n"
                             "\t\treflectionMap \"" +
                             here +
                             "\"\n"
                             "\t\t}\n"
                             "\t}\n"
                             "}\n";
    const std::string file = lib.t.write("P/Runtime/Libraries/Props/x.pp2", text);
    run r = runcli({"--poser", lib.poser, "--runtime", lib.runtime, "fix", lib.props});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    const std::string twins = lib.path("P/Runtime/Textures/a/twin.jpg") + ", " +
                              lib.path("P/Runtime/Textures/b/twin.jpg");
    for (const std::string& want :
         {"line 6: :Runtime:Textures:twin.jpg: 2 candidates: " + twins,
          std::string("line 7: :Runtime:Textures:nowhere.jpg: not found"),
          "line 8: " + here + " -> :Runtime:Textures:here.jpg",
          std::string("1 files read, 1 with references to mend: 1 mended, 1 with several "
                      "candidates, 1 not found")})
        EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
    std::string expected = text;
    expected.replace(expected.find(here), here.size(), ":Runtime:Textures:here.jpg");
    EXPECT_EQ(slurpbytes(file), expected);
    // A second run changes nothing and still says what is left.
    r = runcli({"--poser", lib.poser, "--runtime", lib.runtime, "fix", lib.props});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(slurpbytes(file), expected);
    EXPECT_NE(r.out.find("0 mended, 1 with several candidates, 1 not found"), std::string::npos)
        << r.out;
}

TEST(Mend, DryRunChangesNothing) {
    library lib;
    const std::string text = propwith(":Runtime:Textures:Skin.jpg");
    const std::string file = lib.t.write("P/Runtime/Libraries/Props/x.pp2", text);
    const std::string before = filestamp(file);
    const run r = runcli({"--poser", lib.poser, "--runtime", lib.runtime, "fix", "--dry-run",
                          "--format", "json", lib.props});
    EXPECT_EQ(r.code, 1) << r.out << r.err; // something is still missing
    EXPECT_NE(r.out.find("\"status\": \"planned\""), std::string::npos) << r.out;
    EXPECT_EQ(slurpbytes(file), text);
    EXPECT_EQ(filestamp(file), before);
    size_t entries = 0;
    for (auto it = fs::directory_iterator(lib.props); it != fs::directory_iterator(); ++it)
        ++entries;
    EXPECT_EQ(entries, 1u); // no backup, no temporary file left
}

// A file changed between its read and its write is left as it is now.
TEST(Mend, FileChangedOnDiskIsLeft) {
    library lib;
    const poserplace pl = lib.place();
    const candidateindex ix(pl);
    const std::string file =
        lib.t.write("P/Runtime/Libraries/Props/x.pp2", propwith(":Runtime:Textures:Skin.jpg"));
    const std::string before = filestamp(file);
    filemend m = mendfile(file, pl, ix, nullptr, true);
    ASSERT_EQ(m.plans.size(), 1u);
    ASSERT_EQ(m.plans[0].status, mendstatus::planned);
    // Another program writes it meanwhile (a later time, another length).
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string changed = propwith(":Runtime:Textures:Skin.jpg") + "\n";
    lib.t.write("P/Runtime/Libraries/Props/x.pp2", changed);
    EXPECT_FALSE(applymends(file, m, before));
    EXPECT_EQ(m.problem, "This file changed since I read it: I haven't written it");
    EXPECT_EQ(slurpbytes(file), changed);
    EXPECT_EQ(m.plans[0].status, mendstatus::planned);
    // With the stamp of what is there now, the mend goes through.
    m.problem.clear();
    EXPECT_TRUE(applymends(file, m, filestamp(file))) << m.problem;
    EXPECT_EQ(m.plans[0].status, mendstatus::mended);
}

#ifndef _WIN32
// A link that leads out of the roots is never offered, nor is anything below a linked
// folder; a link to a file inside a root is.
TEST(Mend, LinksOutOfTheRootsAreNeverCandidates) {
    library lib;
    const std::string outside = lib.t.write("elsewhere/Textures/far.jpg", "far");
    lib.t.write("elsewhere/Textures/deep.jpg", "deep");
    fs::create_directories(lib.t.path / "P/Runtime/Textures/links");
    fs::create_symlink(outside, lib.t.path / "P/Runtime/Textures/links/far.jpg");
    fs::create_directory_symlink(lib.t.path / "elsewhere/Textures",
                                 lib.t.path / "P/Runtime/Textures/folder");
    fs::create_symlink(lib.t.path / "R/Runtime/Textures/Other/bark.png",
                       lib.t.path / "P/Runtime/Textures/links/bark2.png");
    const poserplace pl = lib.place();
    const candidateindex ix(pl);
    EXPECT_TRUE(ix.find(":Runtime:Textures:far.jpg").empty());
    EXPECT_TRUE(ix.find(":Runtime:Textures:deep.jpg").empty());
    EXPECT_EQ(ix.find(":Runtime:Textures:bark2.png"),
              std::vector<std::string>{lib.path("P/Runtime/Textures/links/bark2.png")});
    // One file reached through two names is one candidate.
    fs::create_symlink(lib.t.path / "P/Runtime/Textures/here.jpg",
                       lib.t.path / "R/Runtime/Textures/here.jpg");
    EXPECT_EQ(candidateindex(pl).find("X:\\Runtime\\Textures\\here.jpg").size(), 1u);
}
#endif

// The scan says where each missing file may be; the fix lists each folder once, in the
// index's walk, and no lookup lists one again.
TEST(Mend, ScanSuggestsAndFoldersAreListedOnce) {
    library lib;
    lib.t.write("P/Runtime/Libraries/Props/x.pp2", propwith(":Runtime:Textures:Skin.jpg"));
    lib.t.write("P/Runtime/Libraries/Props/y.pp2", propwith(":Runtime:Textures:twin.jpg"));
    const std::string skin = lib.path("P/Runtime/Textures/moved/Skin.jpg");
    run r =
        runcli({"--poser", lib.poser, "--runtime", lib.runtime, "scan", "--suggest", lib.props});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("found elsewhere: " + skin), std::string::npos) << r.out;
    r = runcli({"--poser", lib.poser, "scan", lib.props}); // without --suggest: as before
    EXPECT_EQ(r.out.find("found elsewhere"), std::string::npos) << r.out;
#ifdef HAVE_JSON
    r = runcli({"--poser", lib.poser, "--runtime", lib.runtime, "scan", "--suggest", "--format",
                "json", lib.props});
    std::istringstream lines(r.out);
    int missing = 0;
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json j = nlohmann::json::parse(line);
        if (!j.contains("kind") || j["kind"] != "missing-texture") {
            EXPECT_FALSE(j.contains("candidates")) << line;
            continue;
        }
        ++missing;
        ASSERT_TRUE(j.contains("candidates")) << line;
        EXPECT_EQ(j["candidates"].size(),
                  j["file"].get<std::string>().find("x.pp2") != std::string::npos ? 1u : 2u);
    }
    EXPECT_EQ(missing, 2);
#endif
    const poserplace pl = lib.place();
    fsys::foldercache folders;
    const candidateindex ix(pl, &folders);
    const int listed = folders.listed();
    EXPECT_EQ(listed, ix.listed());
    for (const char* f : {"x.pp2", "y.pp2"})
        mendfile((fs::path(lib.props) / f).string(), pl, ix, &folders, true);
    EXPECT_EQ(folders.listed(), listed);
    // The scan with suggestions shares the index's listings the same way.
    const std::vector<std::string> files = {(fs::path(lib.props) / "x.pp2").string(),
                                            (fs::path(lib.props) / "y.pp2").string()};
    size_t suggested = 0;
    const scanresult scanned = scanfiles(
        files, pl, 2, nullptr, {},
        [&](const std::vector<finding>& fs) {
            for (const finding& f : fs)
                suggested += f.suggested;
        },
        &ix, &folders);
    EXPECT_EQ(suggested, 2u);
    EXPECT_EQ(scanned.listed, listed);
}

// Several workers plan and write the files of one library: what they print is in the
// files' order, the same as one worker's, and every file is mended once.
TEST(Mend, WorkersReportInOrder) {
    library lib;
    for (int i = 0; i < 12; ++i)
        lib.t.write("P/Runtime/Libraries/Props/f" + std::to_string(i) + ".pp2",
                    propwith(i % 3 ? ":Runtime:Textures:Skin.jpg" : ":Runtime:Textures:twin.jpg"));
    const std::vector<std::string> common = {"--poser", lib.poser, "--runtime", lib.runtime, "fix"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = common;
        args.insert(args.end(), more.begin(), more.end());
        return runcli(args);
    };
    const run one = with({"--dry-run", "--jobs", "1", lib.props});
    const run four = with({"--dry-run", "--jobs", "4", lib.props});
    EXPECT_EQ(one.code, 1);
    EXPECT_EQ(four.out, one.out);
    const run mended = with({"--jobs", "4", lib.props});
    EXPECT_NE(mended.out.find("12 files read, 12 with references to mend: 8 mended, 4 with "
                              "several candidates, 0 not found"),
              std::string::npos)
        << mended.out;
    EXPECT_EQ(slurpbytes(lib.props + "/f1.pp2"), propwith(":Runtime:Textures:moved:Skin.jpg"));
}

} // namespace

namespace {

// The window's tool: the sure ones offered in one box, the rest picked with the chooser.
struct windowcase {
    library lib;
    session s;
    windowcase() {
        s.a.st.setposer(lib.poser.c_str());
        s.a.st.addruntime(lib.runtime.c_str());
        s.readfile(lib.t.write("P/Runtime/Libraries/Props/x.pp2",
                               "{\n"
                               "prop box\n"
                               "\t{\n"
                               "\tmaterial a\n"
                               "\t\t{\n"
                               "\t\ttextureMap \":Runtime:Textures:Skin.jpg\"\n"
                               "\t\tbumpMap \":Runtime:Textures:twin.jpg\"\n"
                               "\t\t}\n"
                               "\t}\n"
                               "}\n"));
        s.a.v.opt.showmat = 1; // the materials listed, and their missing maps red
        s.wn.repaint();
        EXPECT_TRUE(s.find("a")->error & RED_ERROR);
        s.wn.log.clear();
    }
};

TEST(MendWindow, YesChangesTheTextInMemory) {
    windowcase w;
    w.s.wn.answers.push_back(ANSWER_YES);
    const std::string twin = w.lib.path("P/Runtime/Textures/b/twin.jpg");
    w.s.wn.files.push_back(twin);
    shellcommand(w.s.a, CMD_FINDMISSING);
    const auto boxes = w.s.wn.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0]->caption, "Shall I change these 1 references?");
    EXPECT_EQ(boxes[0]->text,
              "line 6: :Runtime:Textures:Skin.jpg -> :Runtime:Textures:moved:Skin.jpg\n");
    EXPECT_EQ(boxes[1]->text, "I changed 2 references: write the Poser file to keep them");
    // The long part said in the title meanwhile, then the file's title again.
    bool looking = false;
    for (const recorded& r : w.s.wn.log)
        looking |= r.what == recorded::title && r.text.find("looking through") != std::string::npos;
    EXPECT_TRUE(looking);
    EXPECT_EQ(w.s.wn.title, std::string("tallyman: ") + w.s.a.sc.orig);
    const auto dialogs = w.s.wn.dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0]->text, "Which file did line 7 mean by :Runtime:Textures:twin.jpg?");
    // Opened at the first candidate's folder.
    EXPECT_EQ(dialogs[0]->extra.substr(0, dialogs[0]->extra.find('|')),
              w.lib.path("P/Runtime/Textures/a"));
    EXPECT_EQ(w.s.line(5), "\t\ttextureMap \":Runtime:Textures:moved:Skin.jpg\"");
    EXPECT_EQ(w.s.line(6), "\t\tbumpMap \":Runtime:Textures:b:twin.jpg\"");
    // The listing shows the material's files found: red before, black now.
    EXPECT_FALSE(w.s.find("a")->error & RED_ERROR);
    // Nothing is left to find.
    w.s.wn.log.clear();
    shellcommand(w.s.a, CMD_FINDMISSING);
    ASSERT_EQ(w.s.wn.boxes().size(), 1u);
    EXPECT_EQ(w.s.wn.boxes()[0]->text, "Every file this one refers to is where it says");
}

TEST(MendWindow, CancelChangesNothing) {
    windowcase w;
    w.s.wn.answers.push_back(ANSWER_NO); // and the chooser is cancelled
    shellcommand(w.s.a, CMD_FINDMISSING);
    EXPECT_EQ(w.s.wn.boxes().size(), 1u);
    EXPECT_EQ(w.s.line(5), "\t\ttextureMap \":Runtime:Textures:Skin.jpg\"");
    EXPECT_EQ(w.s.line(6), "\t\tbumpMap \":Runtime:Textures:twin.jpg\"");
}

} // namespace
