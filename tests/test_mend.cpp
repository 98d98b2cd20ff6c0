// Mending what is missing: where a missing file may lie now (each cause users meet: a
// moved folder, another runtime, another case, a path from another machine's drive or
// Mac volume, node images, compressed files), references with several candidates or
// none left alone, the fix changing only the mended references' bytes, the dry run and a
// file changed on disk changing nothing, and a link out of the roots never offered.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>
#include <thread>
#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#endif

#include "mend/mend.h"
#include "scan/scan.h"
#include "scene/filetypes.h"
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

// A light names its geometry in its declaration block and again in its definition block:
// each line is a reference, each missing one a finding at its line, each mended by fix,
// and once mended the file is clean.
TEST(Mend, EveryLineThatNamesAGeometry) {
    library lib;
    const std::string text = "{\nlight Sun\n\t{\n\tobjFileGeom 0 0 :Runtime:Geometries:box.obj\n"
                             "\t}\nlight Sun\n\t{\n\tname Sun\n"
                             "\tobjFileGeom 0 0 :Runtime:Geometries:box.obj\n\t}\n}\n";
    const std::string file = lib.t.write("P/Runtime/Libraries/Props/sun.lt2", text);
    run r = runcli({"--poser", lib.poser, "check", file});
    EXPECT_EQ(r.code, 1);
    for (const char* line :
         {"line 4: light Sun's geometry file", "line 9: light Sun's geometry file"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    // Only the first line missing: the listing draws the light red (exit 1) all the same.
    std::string half = text;
    half.replace(half.rfind("box.obj"), 7, "props:box.obj");
    const std::string halffile = lib.t.write("half.lt2", half);
    EXPECT_EQ(runcli({"--poser", lib.poser, "list", halffile}).code, 1);
    r = runcli({"--poser", lib.poser, "fix", lib.props});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    std::string expected = text;
    for (size_t at; (at = expected.find(":Runtime:Geometries:box.obj")) != std::string::npos;)
        expected.replace(at, 27, ":Runtime:Geometries:props:box.obj");
    EXPECT_EQ(slurpbytes(file), expected);
    r = runcli({"--poser", lib.poser, "check", file});
    EXPECT_EQ(r.code, 0) << r.out;
    // Its one geometry is copied once, and the pointer change changes both lines.
    const std::string echo = (lib.t.path / "echo").string();
    fs::create_directory(echo);
    r = runcli({"--poser", lib.poser, "copytree", file, "--echo", echo});
    EXPECT_NE((r.out + r.err).find("I copied 2 files"), std::string::npos) << r.out << r.err;
    const std::string unmended = lib.t.write("P/Runtime/Libraries/Light/sun.lt2", text);
    const std::string out = (lib.t.path / "repointed.lt2").string();
    r = runcli({"--poser", lib.poser, "repoint", unmended, "--item", "Sun", "--obj",
                lib.path("P/Runtime/Geometries/props/box.obj"), "-o", out});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(slurp(out), expected); // written in the machine's line ends
}

// Material files (.mt5 .mc6 and their compressed forms .mz5 .mcz) are Poser files to the
// scan, fix and the tree copy; a .mc6 may hold a MAT pose's figure or actor block instead
// of an mtlCollection.
TEST(Mend, MaterialFiles) {
    library lib;
    const std::string version = "{\nversion\n\t{\n\tnumber 6\n\t}\n";
    const std::string skin = "\t{\n\tmaterial Skin\n\t\t{\n\t\ttextureMap "
                             "\":Runtime:Textures:Skin.jpg\"\n\t\t\t0 0\n\t\t}\n\t}\n}\n";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"one.mt5", version + "mtlCollection\n" + skin},
        {"one.mz5", version + "mtlCollection\n" + skin},
        {"all.mc6", version + "mtlCollection\n" + skin},
        {"pose.mcz", version + "figure\n" + skin},
        {"actor.mc6", version + "actor $CURRENT\n" + skin},
    };
    const std::string folder = (lib.t.path / "P/Runtime/Libraries/Materials/Kim").string();
    std::vector<std::string> files;
    for (const auto& c : cases) {
        files.push_back(lib.t.write("P/Runtime/Libraries/Materials/Kim/" + std::string(c.name),
                                    iscompressedname(c.name) ? gzipped(c.text) : c.text));
    }
    run r = runcli({"--poser", lib.poser, "scan", folder});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("5 files read, 5 with errors"), std::string::npos) << r.out;
    r = runcli({"--poser", lib.poser, "fix", folder});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        std::string text;
        FILE* f = fsys::openread(files[i].c_str());
        ASSERT_TRUE(f);
        EXPECT_TRUE(fsys::eachchunk(f, [&](const char* p, size_t n) { text.append(p, n); }));
        fclose(f);
        std::string expected = cases[i].text;
        expected.replace(expected.find("Skin.jpg"), 8, "moved:Skin.jpg");
        EXPECT_EQ(text, expected);
    }
    EXPECT_EQ(runcli({"--poser", lib.poser, "scan", folder}).code, 0);
    // A collection's materials are listed under it, as a MAT pose's under its figure.
    r = runcli({"--poser", lib.poser, "--toggle", "L", "list", files[2]});
    EXPECT_NE(r.out.find(" figure              mtlCollection"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" materia :Skin.jpg   | Skin"), std::string::npos) << r.out;
    // The tree copy takes a material file's textures where they lie in the Poser folder.
    const std::string echo = (lib.t.path / "echo").string();
    fs::create_directory(echo);
    r = runcli({"--poser", lib.poser, "copytree", files[3], "--echo", echo});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(fs::path(echo) / "Runtime/Textures/moved/Skin.jpg"));
    EXPECT_TRUE(fs::exists(fs::path(echo) / "Runtime/Libraries/Materials/Kim/pose.mcz"));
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
          std::string("1 file read, 1 with references to mend: 1 mended, 1 with several "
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
    // The text plan says on its first line that nothing is written.
    const run t =
        runcli({"--poser", lib.poser, "--runtime", lib.runtime, "fix", "--dry-run", lib.props});
    EXPECT_EQ(t.out.rfind("A plan only (--dry-run): I write nothing.\n", 0), 0u) << t.out;
    EXPECT_EQ(slurpbytes(file), text);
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

// What fix writes must read back as the reference it meant: the whole of an unquoted
// reference is replaced (blanks and all), a relative form never climbs out with "..", a
// byte order mark and the line ends stay, each for every way the bytes reach the rewrite.
TEST(MendSafety, TheWholeReferenceFromRealPaths) {
    library lib;
    const poserplace pl = lib.place();
    const candidateindex ix(pl);
    const std::string here = lib.path("P/Runtime/Textures/here.jpg");
    const std::string climb = lib.t.write("outside/climb.jpg", "out");
    const std::string poser = native(lib.poser);
    const char sep = fsys::separator(fsys::nativestyle());
    struct testcase {
        const char* what;
        std::string text, wanted; // wanted empty: nothing planned, the file left
    };
    const std::string geom = "{\nprop box\n\t{\n\tobjFileGeom 0 0 ";
    static const char nulline[] =
        "{\nprop caf\xe9\n\t{\n\tobjFileGeom 0 0 :Runtime:Geometries:box.obj\0junk\n\t}\n}\n";
    static const char nulmended[] =
        "{\nprop caf\xe9\n\t{\n\tobjFileGeom 0 0 :Runtime:Geometries:props:box.obj\0junk\n\t}\n}\n";
    const std::vector<testcase> cases = {
        {"a blank in the volume's name",
         geom + "Macintosh HD:Applications:Poser 4:Runtime:Geometries:box.obj\n\t}\n}\n",
         geom + ":Runtime:Geometries:props:box.obj\n\t}\n}\n"},
        {"trailing blanks kept", geom + "Poser 4:Runtime:Geometries:box.obj  \t\n\t}\n}\n",
         geom + ":Runtime:Geometries:props:box.obj  \t\n\t}\n}\n"},
        {"climbing out of the root to a file outside",
         propwith(poser + sep + "Runtime" + sep + ".." + sep + ".." + sep + "outside" + sep +
                  "climb.jpg"),
         ""},
        {"climbing out and back in",
         propwith(poser + sep + "Runtime" + sep + "Textures" + sep + ".." + sep + "Textures" + sep +
                  "here.jpg"),
         propwith(":Runtime:Textures:here.jpg")},
        {"a byte order mark", "\xEF\xBB\xBF" + propwith(":Runtime:Textures:Skin.jpg"),
         "\xEF\xBB\xBF" + propwith(":Runtime:Textures:moved:Skin.jpg")},
        {"a NUL byte after the reference, Windows-1252 before it",
         std::string(nulline, sizeof nulline - 1), std::string(nulmended, sizeof nulmended - 1)},
        {"CR line ends", "{\rprop box\r\t{\r\tobjFileGeom 0 0 :Runtime:Geometries:box.obj\r\t}\r}",
         "{\rprop box\r\t{\r\tobjFileGeom 0 0 :Runtime:Geometries:props:box.obj\r\t}\r}"},
    };
    for (const testcase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = lib.t.write("P/Runtime/Libraries/Props/x.pp2", c.text);
        fsys::foldercache folders;
        const filemend m = mendfile(file, pl, ix, &folders, false);
        EXPECT_EQ(m.written, !c.wanted.empty()) << m.problem;
        EXPECT_EQ(slurpbytes(file), c.wanted.empty() ? c.text : c.wanted);
        for (const mendplan& p : m.plans)
            EXPECT_EQ(p.newref.find(".."), std::string::npos) << p.newref;
        // Handed over in pieces of every size, the rewrite gives the same bytes.
        if (c.wanted.empty()) continue;
        filemend again = m;
        for (mendplan& p : again.plans)
            p.status = mendstatus::planned;
        for (size_t piece : {1, 2, 3, 7, 64}) {
            std::string out;
            EXPECT_TRUE(rewritetext(again, c.text, out, piece)) << piece;
            EXPECT_EQ(out, c.wanted) << piece;
        }
    }
#ifndef _WIN32
    // An unquoted absolute POSIX path (as Poser on a Mac writes it): a reference, found or
    // missing, absolute, and mended to the relative form.
    const std::string posix = geom + poser + "/Runtime/Geometries/props/box.obj\n\t}\n}\n";
    const std::string file = lib.t.write("P/Runtime/Libraries/Props/x.pp2", posix);
    EXPECT_TRUE(mendfile(file, pl, ix, nullptr, false).written);
    EXPECT_EQ(slurpbytes(file), geom + ":Runtime:Geometries:props:box.obj\n\t}\n}\n");
    lib.t.write("P/Runtime/Libraries/Props/x.pp2",
                geom + "/Volumes/Content/Runtime/Geometries/gone.obz\n\t}\n}\n");
    const run r = runcli({"--poser", lib.poser, "scan", lib.props});
    EXPECT_NE(r.out.find("absolute-path          an absolute reference: /Volumes/Content/"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("missing-geometry"), std::string::npos) << r.out;
#endif
    EXPECT_EQ(relativeform(climb, ix.realroots()), "");
    EXPECT_EQ(relativeform(poser + sep + "Runtime" + sep + "Textures" + sep + ".." + sep +
                               "Textures" + sep + "here.jpg",
                           ix.realroots()),
              ":Runtime:Textures:here.jpg");
    (void)here;
}

// A compressed file keeps what gzip keeps besides the text: the stored name, the comment,
// the time, and bytes after the last member.
TEST(MendSafety, CompressedFileKeepsItsHeaderAndTrailingBytes) {
    library lib;
    const std::string text = propwith(":Runtime:Textures:Skin.jpg");
    // The header gzip -N writes, with a comment; then padding a tool added after it.
    std::string member = gzipped(text);
    std::string header = std::string("\x1f\x8b\x08\x18", 4) + std::string("\x78\x56\x34\x12", 4) +
                         std::string("\x00\x03", 2) + "box.pp2" + std::string(1, '\0') +
                         "made by hand" + std::string(1, '\0');
    const std::string bytes = header + member.substr(10) + std::string("\0\0\0\0signature", 13);
    const std::string file = lib.t.write("P/Runtime/Libraries/Props/x.ppz", bytes);
    const run r = runcli({"--poser", lib.poser, "fix", lib.props});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    const std::string now = slurpbytes(file);
    ASSERT_GT(now.size(), header.size() + 13);
    EXPECT_EQ(now.substr(0, 4), header.substr(0, 4));
    EXPECT_EQ(now.substr(4, 4), header.substr(4, 4)) << "the time";
    EXPECT_EQ(now.substr(9, 1), header.substr(9, 1)) << "the system";
    EXPECT_EQ(now.substr(10, header.size() - 10), header.substr(10)) << "name and comment";
    EXPECT_EQ(now.substr(now.size() - 13), std::string("\0\0\0\0signature", 13));
    std::string inflated;
    FILE* f = fsys::openread(file.c_str());
    ASSERT_TRUE(f);
    EXPECT_TRUE(fsys::eachchunk(f, [&](const char* p, size_t n) { inflated.append(p, n); }));
    fclose(f);
    EXPECT_EQ(inflated, propwith(":Runtime:Textures:moved:Skin.jpg"));
}

#ifndef _WIN32
// Starts tallyman-cli fix on path with `jobs` workers, its output thrown away, under a
// file-size and an address-space limit when given (0: none); answers the child.
pid_t startfix(const std::string& poser, const std::string& path, int jobs, rlim_t filesize = 0,
               rlim_t space = 0) {
    const std::string cli = TALLYMAN_CLI, j = std::to_string(jobs);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    for (auto [what, n] : {std::pair{RLIMIT_FSIZE, filesize}, std::pair{RLIMIT_AS, space}}) {
        const rlimit rl{n, n};
        if (n) setrlimit(what, &rl);
    }
    execl(cli.c_str(), cli.c_str(), "--poser", poser.c_str(), "fix", "--jobs", j.c_str(),
          path.c_str(), (char*)nullptr);
    _exit(127);
}

// A folder someone else named decides what fix would write: a name a Poser line cannot
// carry is never written, but said (text, JSON, the window's box, each escaped), and the
// file is left as it was.
TEST(MendSafety, NamesALineCannotCarryAreLeft) {
    struct testcase {
        const char* what;
        std::string folder;
    };
    const std::vector<testcase> cases = {
        {"a line break and a script", "x\nreadScript evil.py\ny"},
        {"CR LF and a script", "x\r\nrunPythonScript evil.py\r\ny"},
        {"a bare CR", "x\ry"},
        {"a double quote", "a\" 1 \"b"},
        {"an escape sequence", "e\x1b[31mred"},
        {"other control bytes", std::string("c\x01") + "d\x7f"},
        {"C1 controls as UTF-8 (NEL, CSI)", "n\xc2\x85l\xc2\x9b"
                                            "c"},
        {"the line and paragraph separators", "s\xe2\x80\xa8p\xe2\x80\xa9q"},
        {"a colon in a name", "a:b"},
        {"a backslash in a name", "a\\b"},
    };
    int k = 0;
    for (const testcase& c : cases) {
        SCOPED_TRACE(c.what);
        library lib;
        const std::string name = textf("only%d.jpg", k++);
        lib.t.write("P/Runtime/Textures/" + c.folder + "/" + name, "jpg");
        const std::string text = propwith(":Runtime:Textures:" + name);
        const std::string file = lib.t.write("P/Runtime/Libraries/Props/x.pp2", text);
        const poserplace pl = lib.place();
        const candidateindex ix(pl);
        fsys::foldercache folders;
        const filemend m = mendfile(file, pl, ix, &folders, false);
        ASSERT_EQ(m.plans.size(), 1u);
        EXPECT_EQ(m.plans[0].status, mendstatus::unwritable);
        EXPECT_FALSE(m.plans[0].why.empty());
        EXPECT_TRUE(m.plans[0].newref.empty());
        EXPECT_EQ(slurpbytes(file), text);
        // The command line says it on one line, escaped, and exits 1.
        run r = runcli({"--poser", lib.poser, "fix", lib.props});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(slurpbytes(file), text);
        EXPECT_NE(r.out.find("line 7: :Runtime:Textures:" + name + ": unwritable: "),
                  std::string::npos)
            << r.out;
        for (char bad : {'\r', '\x1b', '\x01', '\x7f'})
            EXPECT_EQ(r.out.find(bad), std::string::npos) << int(bad);
        EXPECT_EQ(r.out.find("\nreadScript"), std::string::npos);
        for (const char* bad : {"\xc2\x85", "\xc2\x9b", "\xe2\x80\xa8", "\xe2\x80\xa9"})
            EXPECT_EQ(r.out.find(bad), std::string::npos);
#ifdef HAVE_JSON
        r = runcli({"--poser", lib.poser, "fix", "--format", "json", lib.props});
        auto line = nlohmann::json::parse(r.out.substr(0, r.out.find('\n')));
        EXPECT_EQ(line["status"], "unwritable");
        EXPECT_TRUE(line["new_reference"].is_null());
        EXPECT_FALSE(line["why"].get<std::string>().empty());
#endif
        // The window says so, escaped, and offers nothing.
        program w(lib.poser);
        w.a.st.runtimes.clear();
        w.readfile(file);
        w.wn.log.clear();
        shellcommand(w.a, CMD_FINDMISSING);
        const auto boxes = w.wn.boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0]->caption, "I found these, but won't write them");
        EXPECT_EQ(boxes[0]->text.find_first_of("\r\x1b\x01\x7f"), std::string::npos);
        // One reference, its file and the reason, each on a line of its own.
        EXPECT_EQ(std::count(boxes[0]->text.begin(), boxes[0]->text.end(), '\n'), 3);
        EXPECT_EQ(w.line(6), "\t\ttextureMap \":Runtime:Textures:" + name + "\"");
    }
}

// fix writes regular files whose real path lies in a path it was given, never a link's
// target: a library file that is a link, a folder link to another library, and a file
// swapped for a link between the read and the write are left; a path given that is a
// link counts by its real path.
TEST(MendSafety, WritesOnlyFilesInsideThePathsGiven) {
    library lib;
    const std::string text = propwith(":Runtime:Textures:Skin.jpg");
    const std::string mended = propwith(":Runtime:Textures:moved:Skin.jpg");
    const std::string other = lib.t.write("Other/lib/o.pp2", text);
    const std::string target = lib.t.write("Other/t.pp2", text);
    const std::string own = lib.t.write("Lib/own.pp2", text);
    fs::create_symlink(target, lib.t.path / "Lib/link.pp2");
    fs::create_directory_symlink(lib.t.path / "Other/lib", lib.t.path / "Lib/otherlib");
    run r = runcli({"--poser", lib.poser, "fix", (lib.t.path / "Lib").string()});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_EQ(slurpbytes(own), mended);
    EXPECT_EQ(slurpbytes(target), text) << "a link's target";
    EXPECT_EQ(slurpbytes(other), text) << "a library outside, through a folder link";
    EXPECT_TRUE(fs::is_symlink(lib.t.path / "Lib/link.pp2"));
    EXPECT_NE(r.out.find("This is a link: I won't write through it"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("lies outside the folders you gave me"), std::string::npos) << r.out;
    // The path given is a link: its real path is what counts.
    fs::create_directory_symlink(lib.t.path / "Other/lib", lib.t.path / "given");
    r = runcli({"--poser", lib.poser, "fix", (lib.t.path / "given").string()});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(slurpbytes(other), mended);
    // Swapped for a link after the read: the link and its target stay as they are.
    lib.t.write("Lib/own.pp2", text);
    const poserplace pl = lib.place();
    const candidateindex ix(pl);
    filemend m = mendfile(own, pl, ix, nullptr, true);
    const std::string before = filestamp(own);
    fs::remove(own);
    fs::create_symlink(target, own);
    EXPECT_FALSE(applymends(own, m, before));
    EXPECT_EQ(slurpbytes(target), text);
    EXPECT_TRUE(fs::is_symlink(own));
    EXPECT_NE(filestamp(own), before);
}

// Every way a run ends leaves no temporary file: an interrupt, a closed terminal, a quit
// key, a kill, a reader gone away, and a write past the file-size limit (which fails the
// write as a full disk does).
TEST(MendSafety, NoTemporaryFileIsEverLeft) {
    timelimit limit(60);
    library lib;
    // Large compressed files: each rewrite takes a while, so a signal finds one going.
    std::string text = "{\nprop box\n\t{\n";
    std::mt19937 rng(7);
    for (int i = 0; i < 500000; ++i)
        text += textf("\tvalue %u\n", unsigned(rng()));
    text += propwith(":Runtime:Textures:Skin.jpg").substr(14); // after "{ prop box {"
    const std::string packed = gzipped(text);
    auto strays = [&] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(lib.props))
            n += e.path().filename().string().find(".tallyman-") != std::string::npos;
        return n;
    };
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        SCOPED_TRACE(sig);
        for (int i = 0; i < 6; ++i)
            lib.t.write(textf("P/Runtime/Libraries/Props/big%d.ppz", i), packed);
        const pid_t pid = startfix(lib.poser, lib.props, 2);
        // The signal comes while a new file is being written.
        for (int i = 0; i < 200000 && strays() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        kill(pid, sig);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_EQ(strays(), 0);
        for (int i = 0; i < 6; ++i) // each file whole, mended or as it was
            EXPECT_TRUE(fsys::isreadable(
                lib.path(textf("P/Runtime/Libraries/Props/big%d.ppz", i)).c_str()));
    }
    // Past the file-size limit: each file not written is said, and nothing is left.
    for (int i = 0; i < 6; ++i)
        lib.t.write(textf("P/Runtime/Libraries/Props/big%d.ppz", i), packed);
    const pid_t pid = startfix(lib.poser, lib.props, 1, 65536);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(strays(), 0);
    EXPECT_EQ(slurpbytes(lib.path("P/Runtime/Libraries/Props/big0.ppz")), packed);
}
#endif

#ifndef _WIN32
// Many workers, each making its temporary file when the signal comes, and every other
// signal that ends a program: nothing is left either.
TEST(MendSafety, NoSignalLeavesATemporaryFile) {
    timelimit limit(120);
    library lib;
    auto strays = [&] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(lib.props))
            n += e.path().filename().string().find(".tallyman-") != std::string::npos;
        return n;
    };
    const struct {
        int sig, jobs, files;
    } cases[] = {{SIGINT, 256, 200}, {SIGTERM, 256, 200}, {SIGALRM, 4, 60},
                 {SIGUSR1, 4, 60},   {SIGUSR2, 4, 60},    {SIGVTALRM, 4, 60},
                 {SIGPROF, 4, 60},   {SIGIO, 4, 60},      {SIGPWR, 4, 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sig);
        for (int i = 0; i < c.files; ++i)
            lib.t.write(textf("P/Runtime/Libraries/Props/small%d.pp2", i),
                        propwith(":Runtime:Textures:Skin.jpg"));
        const pid_t pid = startfix(lib.poser, lib.props, c.jobs);
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 100000 && strays() == 0 && !ended; ++i) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        if (!ended) {
            kill(pid, c.sig);
            waitpid(pid, &status, 0);
        }
        EXPECT_TRUE(WIFEXITED(status) || WTERMSIG(status) == c.sig) << status;
        EXPECT_EQ(strays(), 0);
    }
}
#endif

#ifndef _WIN32
// The index says what it did not walk, and a reference such a folder may hold is not
// mended to the one file seen; one runtime reached through many links is walked once.
TEST(MendSafety, TheIndexSaysWhatItCouldNotWalk) {
    library lib;
    // A folder link out of the roots, and a folder past the depth bound.
    lib.t.write("elsewhere/Skin.jpg", "another");
    fs::create_directory_symlink(lib.t.path / "elsewhere", lib.t.path / "R/Runtime/Textures/far");
    std::string deep = "R/Runtime/Textures/deep";
    for (size_t i = 0; i < candidateindex::MAXDEPTH; ++i)
        deep += "/d";
    lib.t.write(deep + "/hidden.jpg", "x");
    // A folder link into a Runtime folder walked anyway hides nothing.
    fs::create_directory_symlink(lib.t.path / "P/Runtime/Textures/moved",
                                 lib.t.path / "R/Runtime/Textures/alias");
    const poserplace pl = lib.place();
    const candidateindex ix(pl);
    std::set<std::string> said;
    for (const finding& f : ix.unwalked())
        said.insert(fs::path(f.path).filename().string() + ": " + f.message);
    EXPECT_EQ(said, (std::set<std::string>{
                        "far: This is a link to a folder: I haven't looked into it",
                        "d: This folder lies too deep for me: I haven't looked into it"}));
    // Found by name only: a folder not looked into may hold another.
    const std::string file =
        lib.t.write("P/Runtime/Libraries/Props/x.pp2", propwith(":Runtime:Textures:Skin.jpg"));
    filemend m = mendfile(file, pl, ix, nullptr, true);
    ASSERT_EQ(m.plans.size(), 1u);
    EXPECT_EQ(m.plans[0].status, mendstatus::uncertain);
    EXPECT_NE(m.plans[0].why.find("may hold another"), std::string::npos) << m.plans[0].why;
    // Found by its path below Runtime, away from the folders not walked: mended.
    EXPECT_FALSE(ix.mayhide(":Runtime:Textures:moved:Skin.jpg"));
    EXPECT_TRUE(ix.mayhide(":Runtime:Textures:far:Skin.jpg"));
    EXPECT_TRUE(ix.mayhide(":Runtime:Textures:nowhere.jpg"));
    lib.t.write("P/Runtime/Libraries/Props/x.pp2",
                propwith("C:\\Other\\Runtime\\Textures\\Other\\bark.png"));
    m = mendfile(file, pl, ix, nullptr, true);
    ASSERT_EQ(m.plans.size(), 1u);
    EXPECT_EQ(m.plans[0].status, mendstatus::planned);
    // Both are said by fix, and by scan --suggest.
    run r = runcli({"--poser", lib.poser, "--runtime", lib.runtime, "fix", "--dry-run", lib.props});
    EXPECT_NE(r.err.find("This is a link to a folder: I haven't looked into it"), std::string::npos)
        << r.err;
    r = runcli({"--poser", lib.poser, "--runtime", lib.runtime, "scan", "--suggest", lib.props});
    EXPECT_NE(r.out.find("This folder lies too deep for me"), std::string::npos) << r.out;
    // A thousand roots that are one folder: walked once.
    std::vector<std::string> many;
    for (int i = 0; i < 1000; ++i) {
        const fs::path link = lib.t.path / textf("links/r%d", i);
        fs::create_directories(link.parent_path());
        fs::create_directory_symlink(lib.t.path / "R", link);
        many.push_back(link.string());
    }
    const poserplace one{lib.poser.c_str(), fsys::nativestyle(), &lib.runtimes};
    const poserplace thousand{lib.poser.c_str(), fsys::nativestyle(), &many};
    const candidateindex a(one), b(thousand);
    EXPECT_EQ(b.files(), a.files());
    EXPECT_LE(b.listed(), a.listed() + 1000); // each root's own listing, no Runtime again
    EXPECT_LT(b.bytes(), a.bytes() * 2);      // its paths are longer, no more of them
    EXPECT_GT(a.bytes(), 0u);
}

#ifndef _WIN32
// A runtime whose Runtime folder is a link into the system's folders, or to a folder that
// holds the runtime itself, is not walked: said, and nothing of it indexed.
TEST(MendSafety, ARuntimeLinkedOutOfItsPlaceIsNotWalked) {
    timelimit limit(120);
    library lib;
    fs::create_directories(lib.t.path / "S");
    fs::create_directory_symlink("/proc", lib.t.path / "S/Runtime");
    fs::create_directories(lib.t.path / "U/V");
    fs::create_directory_symlink(lib.t.path, lib.t.path / "U/V/Runtime");
    const std::vector<std::string> roots = {lib.path("S"), lib.path("U/V")};
    const candidateindex ix({lib.poser.c_str(), fsys::nativestyle(), &roots});
    EXPECT_EQ(ix.files(), 5u); // the Poser folder's own
    std::set<std::string> said;
    for (const finding& f : ix.unwalked())
        said.insert(fs::path(f.path).parent_path().filename().string() + ": " + f.message);
    EXPECT_EQ(said, (std::set<std::string>{
                        "S: This leads into the system's own folders (/proc, /sys, /dev): I "
                        "don't look there",
                        "V: This Runtime folder is a link to a folder that holds it: I haven't "
                        "looked into it"}));
}
#endif

// fix holds one file's text at a time and no copy of it: under an address-space cap the
// scan fits in, a large file is mended and the small ones beside it too.
TEST(MendSafety, FixFitsWhereTheScanFits) {
#ifdef SANITIZED
    GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than the cap";
#endif
    timelimit limit(60);
    library lib;
    // 300 MB of text in long lines, with one reference to mend.
    const std::string big = lib.t.write("P/Runtime/Libraries/Props/big.pp2", "");
    {
        std::ofstream out(big, std::ios::binary);
        out << "{\nprop box\n\t{\n";
        const std::string filler = "\tvalue " + std::string(200, '7') + "\n";
        for (size_t n = 0; n < (size_t(300) << 20) / filler.size(); ++n)
            out << filler;
        out << propwith(":Runtime:Textures:Skin.jpg").substr(14);
    }
    const std::string small =
        lib.t.write("P/Runtime/Libraries/Props/small.pp2", propwith(":Runtime:Textures:Skin.jpg"));
    const pid_t pid = startfix(lib.poser, lib.props, 1, 0, rlim_t(900) << 20); // the scan: 330 MB
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(slurpbytes(small), propwith(":Runtime:Textures:moved:Skin.jpg"));
    std::ifstream in(big, std::ios::binary);
    in.seekg(-200, std::ios::end);
    std::string tail(200, '\0');
    in.read(tail.data(), 200);
    EXPECT_NE(tail.find(":Runtime:Textures:moved:Skin.jpg"), std::string::npos);
}
#endif

// What each rule of the plan and of the write guards, one fixture each: a runtime whose
// Runtime folder is spelled in lower case is indexed; an absolute reference whose relative
// form an earlier root also holds is not made relative (Poser would load that one); a
// line a figure and its character share is planned once; the index's depth bound.
TEST(Mend, RulesOfThePlan) {
    library lib;
    // "runtime" in lower case, in a second runtime.
    lib.t.write("L/runtime/Textures/Lower/low.jpg", "low");
    std::vector<std::string> roots = {lib.runtime, lib.path("L")};
    const poserplace pl{lib.poser.c_str(), fsys::nativestyle(), &roots};
    const candidateindex ix(pl);
    EXPECT_EQ(ix.find(":Runtime:Textures:low.jpg"),
              std::vector<std::string>{lib.path("L/runtime/Textures/Lower/low.jpg")});
    // Shadowed: the runtime's file is found where the reference says, but its relative
    // form leads to the Poser folder's file of the same place.
    const std::string theirs = lib.t.write("R/Runtime/Textures/here.jpg", "theirs");
    std::string file = lib.t.write("P/Runtime/Libraries/Props/x.pp2", propwith(theirs));
    filemend m = mendfile(file, pl, ix, nullptr, true);
    ASSERT_EQ(m.plans.size(), 1u);
    EXPECT_EQ(m.plans[0].status, mendstatus::ambiguous);
    EXPECT_EQ(m.plans[0].candidates.size(), 2u);
    EXPECT_TRUE(m.plans[0].newref.empty());
    // figureResFile names the figure's geometry and its character's: one plan, mended.
    const std::string cr2 = "{\nfigureResFile :Runtime:Geometries:box.obj\nactor BODY:1\n\t{\n\t}\n"
                            "actor hip:1\n\t{\n\tparent BODY:1\n\t}\nfigure\n\t{\n\t}\n}\n";
    file = lib.t.write("P/Runtime/Libraries/Character/c.cr2", cr2);
    m = mendfile(file, pl, ix, nullptr, false);
    ASSERT_EQ(m.plans.size(), 1u) << m.problem;
    EXPECT_EQ(m.plans[0].status, mendstatus::mended) << m.problem;
    std::string want = cr2;
    want.replace(want.find(":Runtime:Geometries:box.obj"), 27, ":Runtime:Geometries:props:box.obj");
    EXPECT_EQ(slurpbytes(file), want);
#ifndef _WIN32 // (deeper than Windows' path limit)
    // The index's depth bound, at exactly its limit: one level less is indexed.
    std::string deep = "R/Runtime/Textures/deep";
    for (size_t i = 0; i + 3 < candidateindex::MAXDEPTH; ++i)
        deep += "/d";
    lib.t.write(deep + "/last.jpg", "x");
    lib.t.write(deep + "/d/over.jpg", "x");
    const candidateindex bounded(pl);
    EXPECT_EQ(bounded.find(":Runtime:Textures:last.jpg").size(), 1u);
    EXPECT_TRUE(bounded.find(":Runtime:Textures:over.jpg").empty());
#endif
}

#ifndef _WIN32 // (a folder link)
// Under the deep search a plan follows the shallow search's rules: an absolute reference
// whose name the index holds twice is left with both, and one a folder not walked may hold
// is uncertain; the deep search's own pick (the earliest root's) never decides.
TEST(Mend, DeepFollowsTheShallowRules) {
    library lib;
    lib.t.write("elsewhere/x.jpg", "x");
    fs::create_directory_symlink(lib.t.path / "elsewhere", lib.t.path / "R/Runtime/Textures/far");
    poserplace pl = lib.place();
    const candidateindex ix(pl);
    pl.search = searchmode::deep;
    pl.finder = &ix;
    const struct {
        const char* ref;
        mendstatus status;
        size_t candidates;
    } cases[] = {
        {"C:\\Old\\Runtime\\Textures\\moved\\twin.jpg", mendstatus::ambiguous, 2},
        {"C:\\Old\\Runtime\\Textures\\gone\\Skin.jpg", mendstatus::uncertain, 1},
        {"C:\\Old\\Runtime\\Textures\\Other\\bark.png", mendstatus::planned, 1},
    };
    const std::string file = lib.props + "/x.pp2";
    for (const auto& c : cases) {
        lib.t.write("P/Runtime/Libraries/Props/x.pp2", propwith(c.ref));
        const filemend m = mendfile(file, pl, ix, nullptr, true);
        ASSERT_EQ(m.plans.size(), 1u) << c.ref;
        EXPECT_EQ(m.plans[0].status, c.status) << c.ref;
        EXPECT_EQ(m.plans[0].candidates.size(), c.candidates) << c.ref;
        EXPECT_EQ(m.plans[0].newref.empty(), c.status != mendstatus::planned) << c.ref;
    }
    // scan --suggest under deep offers both twins too.
    lib.t.write("P/Runtime/Libraries/Props/x.pp2", propwith(cases[0].ref));
    const run r = runcli({"--poser", lib.poser, "--runtime", lib.runtime, "--search", "deep", "fix",
                          "--dry-run", lib.props});
    EXPECT_NE(r.out.find("2 candidates"), std::string::npos) << r.out;
}
#endif

#ifndef _WIN32
// The rewrite reads the file itself, never what a link there leads to, and a link's stamp
// is its own: the writer's refusal of links is not the only guard.
TEST(Mend, ALinkIsNeverTakenForItsTarget) {
    tempdir t;
    const std::string target = t.write("x.pp2", propwith(":Runtime:Textures:Skin.jpg"));
    const std::string link = (t.path / "link.pp2").string();
    fs::create_symlink(target, link);
    EXPECT_EQ(fsys::openreadhere(link.c_str()), nullptr);
    FILE* f = fsys::openreadhere(target.c_str());
    EXPECT_NE(f, nullptr);
    if (f) fclose(f);
    EXPECT_FALSE(filestamp(link).empty());
    EXPECT_NE(filestamp(link), filestamp(target));
}
#endif

// Each of fix's two looks at the file stands on its own: a file changed after it was
// planned is not even rewritten (the first), and one changed while its new bytes were
// written is left as it is now (the second).
TEST(Mend, EachStampCheckHoldsAlone) {
    library lib;
    const poserplace pl = lib.place();
    const candidateindex ix(pl);
    const std::string text = propwith(":Runtime:Textures:Skin.jpg");
    const std::string file = lib.t.write("P/Runtime/Libraries/Props/x.pp2", text);
    const std::string changed = text + "\n";
    std::vector<std::string> stages;
    mendtesthook = [&](const char* stage) {
        stages.push_back(stage);
        if (std::string(stage) == "commit") lib.t.write("P/Runtime/Libraries/Props/x.pp2", changed);
    };
    // Changed while the new bytes were written: the last look refuses the commit.
    filemend m = mendfile(file, pl, ix, nullptr, false);
    EXPECT_FALSE(m.written);
    EXPECT_EQ(stages, (std::vector<std::string>{"read", "commit"}));
    EXPECT_EQ(slurpbytes(file), changed);
    // Changed after the plan: refused at the first look, before anything is read.
    stages.clear();
    mendtesthook = [&](const char* stage) { stages.push_back(stage); };
    m = mendfile(file, pl, ix, nullptr, true);
    const std::string before = filestamp(file);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    lib.t.write("P/Runtime/Libraries/Props/x.pp2", text);
    EXPECT_FALSE(applymends(file, m, before));
    EXPECT_TRUE(stages.empty());
    mendtesthook = nullptr;
    EXPECT_EQ(slurpbytes(file), text);
}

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
        nlohmann::json j = nlohmann::json::parse(line); // (a key it lacks is null, not an abort)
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
    ASSERT_EQ(boxes.size(), 3u);
    // Old above new; every candidate of the reference found twice named before the chooser.
    // The question leads the box, under a short title.
    EXPECT_EQ(boxes[0]->caption, "find the missing files");
    EXPECT_EQ(boxes[0]->text,
              "Shall I change this reference?\n\nline 6: "
              ":Runtime:Textures:Skin.jpg\n    -> :Runtime:Textures:moved:Skin.jpg\n");
    EXPECT_EQ(boxes[1]->text, "line 7: :Runtime:Textures:twin.jpg\n    " +
                                  w.lib.path("P/Runtime/Textures/a/twin.jpg") + "\n    " +
                                  w.lib.path("P/Runtime/Textures/b/twin.jpg") + "\n");
    EXPECT_EQ(boxes[2]->text, "I changed 2 references: write the Poser file to keep them");
    // The long part said in the title meanwhile, then the file's title again.
    bool looking = false;
    for (const recorded& r : w.s.wn.log)
        looking |= r.what == recorded::title && r.text.find("looking through") != std::string::npos;
    EXPECT_TRUE(looking);
    // ... now marked: the text in memory differs from its file.
    EXPECT_EQ(w.s.wn.title, std::string("tallyman: * ") + w.s.a.sc.orig);
    const auto dialogs = w.s.wn.dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0]->text, "Which file for line 7, :Runtime:Textures:twin.jpg?");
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

// The sure references are changed together or not at all: with room for one of two new
// lines, neither changes, one box says so, and the title has no mark.
TEST(MendWindow, AllOrNothingWhenTheWorkSpaceRunsOut) {
    windowcase w;
    w.s.readfile(w.lib.t.write("P/Runtime/Libraries/Props/y.pp2",
                               "{\nprop box\n\t{\n\tmaterial a\n\t\t{\n"
                               "\t\ttextureMap \":Runtime:Textures:Skin.jpg\"\n"
                               "\t\tbumpMap \":Runtime:Textures:bark.png\"\n"
                               "\t\t}\n\t}\n}\n"));
    scene& sc = w.s.a.sc;
    getws(sc, int(wsleft(sc)) - 60); // room for one line of about 50 bytes
    w.s.wn.answers.push_back(ANSWER_YES);
    shellcommand(w.s.a, CMD_FINDMISSING);
    const auto boxes = w.s.wn.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0]->text.rfind("Shall I change these 2 references?\n\n", 0), 0u);
    EXPECT_EQ(boxes[1]->text, "I ran out of work space, so I changed none of these lines");
    EXPECT_EQ(w.s.line(5), "\t\ttextureMap \":Runtime:Textures:Skin.jpg\"");
    EXPECT_EQ(w.s.line(6), "\t\tbumpMap \":Runtime:Textures:bark.png\"");
    EXPECT_FALSE(sc.edited);
    EXPECT_EQ(w.s.wn.title.find('*'), std::string::npos) << w.s.wn.title;
}

TEST(MendWindow, CancelChangesNothing) {
    windowcase w;
    w.s.wn.answers.push_back(ANSWER_NO); // and the chooser is cancelled
    shellcommand(w.s.a, CMD_FINDMISSING);
    EXPECT_EQ(w.s.wn.boxes().size(), 2u); // the offer, the candidates; no closing word
    EXPECT_EQ(w.s.line(5), "\t\ttextureMap \":Runtime:Textures:Skin.jpg\"");
    EXPECT_EQ(w.s.line(6), "\t\tbumpMap \":Runtime:Textures:twin.jpg\"");
}

} // namespace
