// The files content made since Poser 5 refers to beside its geometry and map lines:
// material-node images, binary morph files, scripts, and a library entry's companions.
// Each kind present and missing, quoted or not, bare or a path, in a plain and a
// compressed file; then the corpus scenes that name them.
#include <gtest/gtest.h>

#include <set>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "scan/scan.h"
#include "scene/filetypes.h"
#include "scene/references.h"
#include "support.h"
#include "tools/tools.h"

namespace {

// A Poser folder P holding some of what the prop below names; the prop lies in
// P/Runtime/Libraries/Props.
struct refs {
    tempdir t;
    std::string poser, lib;
    refs() {
        poser = (t.path / "P").string();
        lib = (t.path / "P" / "Runtime" / "Libraries" / "Props").string();
        t.write("P/Runtime/Textures/wood.jpg", "jpg");
        t.write("P/Runtime/Textures/Ground Default Texture.tif", "tif");
        t.write("P/Runtime/Morphs/m.pmd", "pmd");
        t.write("P/Runtime/Libraries/Props/ok.py", "print()");
        t.write("P/Runtime/Libraries/Props/box.png", "png");
        t.write("P/Runtime/Libraries/Props/box.xmp", "xmp");
    }
    // The prop's text; `abs` is an absolute path to name wood.jpg by.
    std::string text() const {
        const std::string abs = native(poser + "/Runtime/Textures/wood.jpg");
        return "{\n"                                           // 1
               "prop box_1\n"                                  // 2
               "\t{\n"                                         // 3
               "\tmorphBinaryFile \":Runtime:Morphs:m.pmd\"\n" // 4 found
               "\tmorphPmdFile gone.pmd\n"                     // 5 missing, bare
               "\t}\n"                                         // 6
               "prop box_1\n"                                  // 7
               "\t{\n"                                         // 8
               "\tmaterial Wood\n"                             // 9
               "\t\t{\n"                                       // 10
               "\t\tshaderTree\n"                              // 11
               "\t\t\t{\n"                                     // 12
               "\t\t\tnodeInput \"Image_Source\"\n"            // 13
               "\t\t\t\t{\n"                                   // 14
               "\t\t\t\tfile \":Runtime:Textures:wood.jpg\"\n" // 15 found
               "\t\t\t\tfile \t:runtime:textures:GONE.jpg\n"   // 16 missing, unquoted
               "\t\t\t\tfile NO_MAP\n"                         // 17 none
               "\t\t\t\tfile \"\"\n"                           // 18 none
               "\t\t\t\tfile \"GetStringRes(1029,7)\"\n"       // 19 the ground texture
               "\t\t\t\tfile \"" +
               abs +
               "\"\n"                                     // 20 absolute, found
               "\t\t\t\t}\n"                              // 21
               "\t\t\t}\n"                                // 22
               "\t\t}\n"                                  // 23
               "\t}\n"                                    // 24
               "runPythonScript ok.py\n"                  // 25 found beside
               "runPythonScript gone.py\n"                // 26 missing
               "readScript \":Runtime:Python:gone.py\"\n" // 27 missing
               "}\n";
    }
};

std::vector<std::string> summary(const std::vector<finding>& fs) {
    std::vector<std::string> out;
    for (const finding& f : fs)
        out.push_back(std::to_string(f.line) + " " + kindname(f.kind) + " " + f.item + " " +
                      f.reference);
    return out;
}

} // namespace

TEST(References, TheScannerAndTheScan) {
    refs r;
    const std::string plain = r.t.write("P/Runtime/Libraries/Props/box.pp2", r.text());
    const std::string packed = r.t.write("P/Runtime/Libraries/Props/packed.ppz", gzipped(r.text()));
    session s;
    scopy(s.a.st.posername, r.poser.c_str(), PATHLEN);
    s.readfile(plain);
    std::vector<std::string> seen;
    eachfileref(s.a.sc, [&](const fileref& f) {
        seen.push_back(std::to_string(f.line + 1) + " " + refkindname(f.kind) + " " + f.text +
                       (f.owner ? std::string(" @") + f.owner->idf : ""));
    });
    const std::string abs = native(r.poser + "/Runtime/Textures/wood.jpg");
    EXPECT_EQ(seen,
              (std::vector<std::string>{
                  "4 morph :Runtime:Morphs:m.pmd @box_1", "5 morph gone.pmd @box_1",
                  "15 node image :Runtime:Textures:wood.jpg @Wood",
                  "16 node image :runtime:textures:GONE.jpg @Wood",
                  "19 node image GetStringRes(1029,7) @Wood", "20 node image " + abs + " @Wood",
                  "25 script ok.py", "26 script gone.py", "27 script :Runtime:Python:gone.py"}));
    // The scan: the same findings for the plain and the compressed file.
    settings st;
    st.setposer(r.poser.c_str());
    const scanresult res = scanfiles({plain, packed}, st.place(), 2);
    std::vector<finding> one, two;
    for (const finding& f : res.findings)
        (f.file == plain ? one : two).push_back(f);
    const std::vector<std::string> want = {
        "5 missing-morph box_1 gone.pmd",
        "9 unused-material Wood Wood", // the prop has no geometry naming it
        "16 missing-texture Wood :runtime:textures:GONE.jpg",
        "20 absolute-path Wood " + abs,
        "26 missing-script  gone.py",
        "27 missing-script  :Runtime:Python:gone.py",
    };
    EXPECT_EQ(summary(one), want);
    EXPECT_EQ(summary(two), summary(one));
    EXPECT_EQ(res.bykind[int(findingkind::missingmorph)], 2);
    EXPECT_EQ(res.bykind[int(findingkind::missingscript)], 4);
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(one[0].path,
              native(r.lib + "/gone.pmd")); // a bare name is looked for beside the file
    EXPECT_EQ(one[0].message,
              "prop box_1's morph file " + native(r.lib + "/gone.pmd") + " is missing.");
}

// Every reference eachfileref hands over, as a line of text.
std::vector<std::string> walked(const scene& sc) {
    std::vector<std::string> seen;
    eachfileref(sc, [&](const fileref& f) {
        seen.push_back(std::to_string(f.line + 1) + " " + refkindname(f.kind) + " " + f.text +
                       " at " + std::to_string(f.at) +
                       (f.owner ? " @" + std::string(f.owner->idf) : "") + (f.own ? " own" : ""));
    });
    return seen;
}

// The read notes the lines that name files while it splits the text: the walk over them
// gives what the walk over every line gives (items, objects and the scene's own .pmd
// included), and a line a tool puts in is walked again.
TEST(References, TheNotedLinesAndAToolsEdit) {
    refs r;
    // prop b_1 names the .pmd of its channels in its declaration's block; actor c_1 names
    // none, so the scene's own is wanted at its channel's line, 23.
    const std::string morphs =
        "{\nreadScript first.py\nprop b_1\n\t{\n\tmorphPmdFile :Runtime:Morphs:m.pmd\n\t}\n"
        "prop b_1\n\t{\n\tchannels\n\t\t{\n\t\ttargetGeom t\n\t\t\t{\n"
        "\t\t\tuseBinaryMorph 1\n\t\t\t}\n\t\t}\n\t}\nactor c_1\n\t{\n\tchannels\n\t\t{\n"
        "\t\ttargetGeom t\n\t\t\t{\n\t\t\tuseBinaryMorph 1\n\t\t\t}\n\t\t}\n\t}\n}\n";
    for (const std::string& text : {r.text(), morphs}) {
        session s;
        scopy(s.a.sc.filename, "Scene.pz3", PATHLEN);
        s.parse(text);
        const std::vector<std::string> noted = walked(s.a.sc);
        s.a.sc.reflinesknown = false;
        EXPECT_EQ(noted, walked(s.a.sc));
        ASSERT_GE(noted.size(), 3u);
        if (text == morphs) {
            EXPECT_EQ(noted.back(), "23 morph Scene.pmd at 0 own");
        }
    }
    // A tool's edit: the shader tree's line becomes a node image.
    const std::string plain = r.t.write("P/Runtime/Libraries/Props/box.pp2", r.text());
    session s;
    s.readfile(plain);
    ASSERT_TRUE(newlines(s.a.tools(), {{10, "\t\tfile \":Runtime:Textures:new.jpg\""}}));
    const std::vector<std::string> after = walked(s.a.sc);
    EXPECT_NE(
        std::find(after.begin(), after.end(), "11 node image :Runtime:Textures:new.jpg at 8 @Wood"),
        after.end());
}

// The materials report names every missing file after its own lines; an empty quoted
// geometry reference is a geometry that cannot be found, the Poser folder tried.
TEST(References, TheCheckNamesEveryMissingFile) {
    refs r;
    const std::string file = r.t.write("P/Runtime/Libraries/Props/box.pp2", r.text());
    const run c = runcli({"--poser", r.poser, "check", file});
    EXPECT_EQ(c.code, 1);
    const size_t at = c.out.find("Every file it refers to that I can't find-\n");
    ASSERT_NE(at, std::string::npos) << c.out;
    const std::string tail = c.out.substr(at);
    for (const char* line :
         {"line 5: prop box_1's morph file ", "line 16: material Wood's node image file ",
          "line 26: script file ", "line 27: script file "})
        EXPECT_NE(tail.find(line), std::string::npos) << line << "\n" << tail;
    EXPECT_EQ(tail.find("line 15:"), std::string::npos);
    EXPECT_EQ(tail.find("line 20:"), std::string::npos) << "found: not named";

    const std::string empty =
        r.t.write("P/Runtime/Libraries/Props/empty.pp2",
                  "{\nprop e_1\n\t{\n\tobjFileGeom 0 0 \"\n\t}\nprop e_1\n\t{\n\tname E\n\t}\n}\n");
    const run e = runcli({"--poser", r.poser, "check", empty});
    EXPECT_EQ(e.code, 1);
    EXPECT_NE(e.out.find("Prop E's geometry file " + native(r.poser) + "."), std::string::npos)
        << e.out;

    // The files are named in line order, whichever check found them: a morph file above a
    // texture map comes first.
    const std::string order =
        r.t.write("P/Runtime/Libraries/Props/order.pp2",
                  "{\nprop o_1\n\t{\n\tmorphPmdFile :Runtime:gone.pmd\n\tmaterial M\n\t\t{\n"
                  "\t\ttextureMap \":Runtime:Textures:gone.jpg\"\n\t\t}\n\t}\n}\n");
    const run o = runcli({"--poser", r.poser, "check", order});
    const size_t morph = o.out.find("line 4: prop o_1's morph file");
    const size_t map = o.out.find("line 7: material M's texture file");
    ASSERT_NE(morph, std::string::npos) << o.out;
    ASSERT_NE(map, std::string::npos) << o.out;
    EXPECT_LT(morph, map) << o.out;
}

// A scene whose channels say `useBinaryMorph 1` needs its own .pmd beside it (the same
// name): named once, at the first such line, missing when it is not there; copied by the
// tree copy; never rewritten by fix (no text names it). removePMDFileMorphs names a
// morph file as injectPMDFileMorphs does.
TEST(References, TheScenesOwnMorphFile) {
    refs r;
    const std::string morphs = "{\nremovePMDFileMorphs :Runtime:Morphs:gone.pmd\nprop b_1\n\t{\n"
                               "\tchannels\n\t\t{\n\t\ttargetGeom t\n\t\t\t{\n"
                               "\t\t\tuseBinaryMorph 1\n\t\t\tuseBinaryMorph 1\n\t\t\t}\n"
                               "\t\t}\n\t}\n}\n";
    std::string off = morphs, two = morphs;
    for (size_t at; (at = off.find("useBinaryMorph 1")) != std::string::npos;)
        off[at + 15] = '0';
    for (size_t at; (at = two.find("useBinaryMorph 1")) != std::string::npos;)
        two[at + 15] = '2';
    // The object names the .pmd that holds its deltas, or the file does.
    std::string object = morphs, injects = morphs;
    object.insert(object.find("\tchannels"), "\tmorphPmdFile :Runtime:Morphs:m.pmd\n");
    injects.insert(injects.find("prop b_1"), "injectPMDFileMorphs :Runtime:Morphs:m.pmd\n");
    struct {
        const char* name;
        std::string text;
        bool pmd;          // Scene.pmd lies beside it
        const char* needs; // the finding's start, null: none
    } cases[] = {
        {"Scene.pz3", morphs, false,
         "morph file {pmd}, which its useBinaryMorph channels need, is missing."},
        {"Scene.pzz", morphs, false,
         "morph file {pmd}, which its useBinaryMorph channels need, is missing."},
        {"Scene.pz3", morphs, true, nullptr},
        {"Scene.pz3", off, false, nullptr},
        {"Scene.pz3", two, false,
         "morph file {pmd}, which its useBinaryMorph channels need, is missing."},
        {"Scene.pz3", object, false, nullptr},
        {"Pose.pz2", injects, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.pmd ? " beside its .pmd" : ""));
        tempdir t;
        const std::string lib = (t.path / "P/Runtime/Libraries/Scene").string();
        const std::string file = t.write("P/Runtime/Libraries/Scene/" + std::string(c.name),
                                         iscompressedname(c.name) ? gzipped(c.text) : c.text);
        if (c.pmd) t.write("P/Runtime/Libraries/Scene/Scene.pmd", "PZMD");
        const run s = runcli({"--poser", (t.path / "P").string(), "scan", file});
        EXPECT_NE(s.out.find("line 2     error   missing-morph          morph file "),
                  std::string::npos)
            << s.out;
        const size_t own = s.out.find("useBinaryMorph");
        if (!c.needs) {
            EXPECT_EQ(own, std::string::npos) << s.out;
            continue;
        }
        std::string needs = c.needs;
        needs.replace(needs.find("{pmd}"), 5, native(lib + "/Scene.pmd"));
        EXPECT_NE(s.out.find("line 9     error   missing-morph          " + needs),
                  std::string::npos)
            << s.out;
        EXPECT_EQ(s.out.find("line 10 "), std::string::npos) << "named once\n" << s.out;
        // Even with a file of its name elsewhere to point at, there is no text to change.
        t.write("P/Runtime/Libraries/Other/Scene.pmd", "PZMD");
        const std::string before = slurpbytes(file);
        const run f = runcli({"--poser", (t.path / "P").string(), "fix", lib});
        EXPECT_EQ(f.code, 1);
        EXPECT_NE(f.out.find("line 9: Scene.pmd: not-found: no line names it"), std::string::npos)
            << f.out;
        EXPECT_EQ(slurpbytes(file), before);
        // The window's find-missing tool offers nothing for it.
        program w((t.path / "P").string());
        w.readfile(file);
        w.wn.log.clear();
        shellcommand(w.a, CMD_FINDMISSING);
        ASSERT_EQ(w.wn.boxes().size(), 1u);
        EXPECT_EQ(w.wn.boxes()[0]->text,
                  "I found these nowhere in your Poser folder or your runtimes:\n"
                  "line 2: :Runtime:Morphs:gone.pmd\n"
                  "line 9: Scene.pmd\n"
                  "    (no line names it: Poser looks for it beside the file, by the file's "
                  "name)\n");
        EXPECT_FALSE(w.a.sc.edited);
    }
    // The tree copy takes it along.
    const std::string file = r.t.write("P/Runtime/Libraries/Props/Scene.pz3", morphs);
    r.t.write("P/Runtime/Libraries/Props/Scene.pmd", "PZMD");
    const std::string echo = (r.t.path / "echo").string();
    runcli({"--poser", r.poser, "copytree", file, "--echo", echo});
    EXPECT_TRUE(fs::exists(fs::path(echo) / "Runtime/Libraries/Props/Scene.pmd"));
}

#ifndef _WIN32
// A file named by a relative path (or found by scan .) lies in its root as one named by
// its absolute path: the search none finds what its root holds, a scene's own .pmd and a
// bare script are found beside it in another case, fix changes nothing, and deep's
// found-elsewhere is no missing file.
TEST(References, RelativePathsGiveTheSameVerdicts) {
    tempdir t;
    const std::string poser = (t.path / "P").string();
    t.write("P/Runtime/Geometries/g.obj", "usemtl m\nv 0 0 0\n");
    t.write("P/Runtime/Textures/moved/far.jpg", "jpg");
    t.write("P/Runtime/Libraries/Scene/case.PMD", "PZMD");
    t.write("P/Runtime/Libraries/Scene/setup.py", "pass\n");
    const std::string text = "{\nprop box\n\t{\n\tobjFileGeom 0 0 :Runtime:Geometries:g.obj\n"
                             "\tchannels\n\t\t{\n\t\ttargetGeom t\n\t\t\t{\n"
                             "\t\t\tuseBinaryMorph 1\n\t\t\t}\n\t\t}\n\t}\n"
                             "runPythonScript \"Setup.PY\"\n}\n";
    const std::string file = t.write("P/Runtime/Libraries/Scene/Case.pz3", text);
    const std::string scene = (t.path / "P/Runtime/Libraries/Scene").string();
    for (const char* search : {"none", "shallow"}) {
        SCOPED_TRACE(search);
        const run whole = runcli({"--poser", poser, "--search", search, "scan", file});
        EXPECT_EQ(whole.code, 0) << whole.out;
        for (const auto& [cwd, path] : std::vector<std::pair<std::string, std::string>>{
                 {t.path.string(), "P/Runtime/Libraries/Scene/Case.pz3"},
                 {scene, "Case.pz3"},
                 {scene, "."}}) {
            const run r = runcli({"--poser", poser, "--search", search, "scan", path}, cwd);
            EXPECT_EQ(r.code, 0) << path << "\n" << r.out;
            if (path != ".") {
                const run c = runcli({"--poser", poser, "--search", search, "check", path}, cwd);
                EXPECT_EQ(c.code, 0) << path << "\n" << c.out;
            }
            const run f = runcli({"--poser", poser, "--search", search, "fix", path}, cwd);
            EXPECT_EQ(f.code, 0) << path << "\n" << f.out;
            EXPECT_EQ(slurpbytes(file), text) << path;
        }
    }
    // Under deep, a texture found elsewhere is said as such, not as missing.
    std::string moved = text;
    moved.insert(moved.find("\tchannels"), "\tmaterial m\n\t\t{\n\t\ttextureMap "
                                           "\":Runtime:Textures:far.jpg\"\n\t\t}\n");
    t.write("P/Runtime/Libraries/Scene/Case.pz3", moved);
    const run c = runcli({"--poser", poser, "--search", "deep", "check", "Case.pz3"}, scene);
    EXPECT_EQ(c.code, 0) << c.out;
    EXPECT_EQ(c.out.find("can't find"), std::string::npos) << c.out;
    EXPECT_NE(c.out.find("Poser's deep search finds it-\nline "), std::string::npos) << c.out;
    // The index the deep search asks is made only for what looks files up: a folder link it
    // would not walk is said by check, never by items, errors or write.
    fs::create_directories(t.path / "elsewhere");
    fs::create_directory_symlink(t.path / "elsewhere", t.path / "P/Runtime/Textures/link");
    const std::string said = "link: This is a link to a folder: I haven't looked into it";
    for (const char* command : {"items", "errors", "check"}) {
        const run r = runcli({"--poser", poser, "--search", "deep", command, "Case.pz3"}, scene);
        EXPECT_EQ(r.err.find(said) != std::string::npos, std::string(command) == "check")
            << command << "\n"
            << r.err;
    }
}
#endif

// A geometry named .obj with only its compressed twin there (and .obz with only the .obj)
// is found as that twin: by every check, the listing (which shows the twin's path), the
// tree copy (which copies it) and fix (which has nothing to mend).
TEST(References, TheCompressedTwin) {
    refs r;
    r.t.write("P/Runtime/Geometries/T/b.obz", gzipped("usemtl m\nv 0 0 0\n"));
    r.t.write("P/Runtime/Geometries/T/c.OBJ", "usemtl m\nv 0 0 0\n");
    const struct {
        const char* named;
        const char* taken;
    } cases[] = {{"b.obj", "b.obz"}, {"c.obz", "c.OBJ"}, {"B.OBJ", "b.obz"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        tempdir echo;
        const std::string file =
            r.t.write("P/Runtime/Libraries/Props/twin.pp2",
                      std::string("{\nprop box\n\t{\n\tobjFileGeom 0 0 :Runtime:Geometries:T:") +
                          c.named + "\n\tmaterial m\n\t\t{\n\t\t}\n\t}\n}\n");
        for (const char* command : {"scan", "check", "fix", "list"}) {
            const run k = runcli({"--poser", r.poser, command, file});
            EXPECT_EQ(k.code, 0) << command << "\n" << k.out << k.err;
        }
        const run l = runcli({"--poser", r.poser, "--toggle", "G", "list", file});
        std::string shown = l.out, taken = native(r.poser + "/Runtime/Geometries/T/" + c.taken);
#ifdef _WIN32 // (where a name is found as written, in any case)
        for (std::string* s : {&shown, &taken})
            for (char& ch : *s)
                ch = fsys::lower8(ch);
#endif
        EXPECT_NE(shown.find(taken), std::string::npos) << l.out;
        const run copy =
            runcli({"--poser", r.poser, "copytree", file, "--echo", echo.path.string()});
        EXPECT_EQ(copy.code, 0) << copy.out << copy.err;
        EXPECT_TRUE(fs::exists(echo.path / "Runtime/Geometries/T" / c.taken));
    }
}

// Values that name no file are no references: built-in geometry, an OBJ group, Poser's
// own geometry, a flag, and JSON that merely holds file-like words.
TEST(References, ValuesThatAreNotFiles) {
    refs r;
    r.t.write("P/Runtime/Geometries/ball.obj", "usemtl m\nv 0 0 0\n");
    const std::string file = r.t.write(
        "P/Runtime/Libraries/Character/builtin.cr2",
        "{\nfigureResFile GetStringRes(1052,3)\nactor BODY:1\n\t{\n\t}\nactor hip:1\n\t{\n"
        "\tgeomHandlerGeom 13 hip\n\t}\nprop GROUND\n\t{\n\tgeomResource 4\n\t}\n"
        "prop GROUND\n\t{\n\tcustomMaterial 1\n"
        "\taddonData {\"file\": \":Runtime:x.obj\", \"objFileGeom\": \"a:b.obj\"}\n\t}\n"
        "actor hip:1\n\t{\n\tparent BODY:1\n\t}\nfigure\n\t{\n\troot BODY:1\n\t}\n"
        "prop ball\n\t{\n\tobjFileGeom 0 0 :Runtime:Geometries:ball.obj\n\tmaterial m\n\t\t{\n"
        "\t\ttextureMap \"GetStringRes(1029,9)\"\n"
        "\t\tbumpMap \"GetStringRes(1029,999)\"\n\t\t}\n\t}\n}\n");
    for (const char* command : {"errors", "list", "check", "scan", "fix"}) {
        const run c = runcli({"--poser", r.poser, command, file});
        EXPECT_EQ(c.code, 0) << command << "\n" << c.out << c.err;
    }
    // Poser's own textures by their internal names: shown by name where it is known.
    const run l = runcli({"--poser", r.poser, "--toggle", "L", "list", file});
    EXPECT_NE(l.out.find("Poser's female casual texture.tif"), std::string::npos) << l.out;
    EXPECT_NE(l.out.find("Poser's GetStringRes(1029,999)"), std::string::npos) << l.out;
}

// A pose names no geometry of its own, but what it does name is checked as in any file:
// a geometry it injects, a material's map, a script it reads, morphs it injects. The
// empty figure blocks and the second top-level block the corpus poses carry change
// nothing.
TEST(References, WhatAPoseNamesIsChecked) {
    refs r;
    const std::string file = r.t.write(
        "P/Runtime/Libraries/Pose/inject.pz2",
        "{\nversion\n\t{\n\tnumber 4.01\n\t}\n"                                    // 1-5
        "readScript \":Runtime:Libraries:Pose:gone.pz2\"\n"                        // 6
        "injectPMDFileMorphs :Runtime:Libraries:Pose:gone.pmd\n"                   // 7
        "actor ball_1\n\t{\n\tobjFileGeom 0 0 :Runtime:Geometries:gone.obj\n\t}\n" // 8-11
        "actor ball_1\n\t{\n\tmaterial Preview\n\t\t{\n"                           // 12-15
        "\t\ttextureMap \":Runtime:Textures:gone.jpg\"\n\t\t}\n\t}\n"              // 16-18
        "figure\n\t{\n\t}\n}\n{\nversion\n\t{\n\tnumber 4.01\n\t}\nfigure\n\t{\n\t}\n}\n");
    const run c = runcli({"--poser", r.poser, "check", file});
    EXPECT_EQ(c.code, 1);
    const size_t at = c.out.find("Every file it refers to that I can't find-\n");
    ASSERT_NE(at, std::string::npos) << c.out;
    EXPECT_EQ(c.out.substr(at), "Every file it refers to that I can't find-\n"
                                "line 6: script file " +
                                    native(r.poser + "/Runtime/Libraries/Pose/gone.pz2") +
                                    " is missing.\n"
                                    "line 7: morph file " +
                                    native(r.poser + "/Runtime/Libraries/Pose/gone.pmd") +
                                    " is missing.\n"
                                    "line 10: joint ball_1's geometry file " +
                                    native(r.poser + "/Runtime/Geometries/gone.obj") +
                                    " is missing.\n"
                                    "line 16: material Preview's texture file " +
                                    native(r.poser + "/Runtime/Textures/gone.jpg") +
                                    " is missing.\n");
    EXPECT_EQ(c.out.find("figure"), std::string::npos) << c.out;
}

#ifndef _WIN32
// A reference whose path is longer than the system opens by name is "too long for me",
// not missing, in the scan and in the tree copy's list of what it did not copy; with
// suggestions, an absolute reference found where it says is "found in place", not
// "found elsewhere".
TEST(References, TooLongAndFoundInPlace) {
    refs r;
    // A file 23 folders of 200 characters deep: made one folder at a time.
    std::string ref = ":Runtime:Textures";
    int fd = open((r.poser + "/Runtime/Textures").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    const std::string name(200, 'e');
    for (int i = 0; i < 23; ++i) {
        ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
        const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        ASSERT_GE(fd = next, 0);
        ref += ":" + name;
    }
    close(openat(fd, "deep.jpg", O_CREAT | O_WRONLY, 0644));
    close(fd);
    ref += ":deep.jpg";
    const std::string abs = native(r.poser + "/Runtime/Textures/wood.jpg");
    const std::string file =
        r.t.write("P/Runtime/Libraries/Props/deep.pp2",
                  "{\nprop d_1\n\t{\n\tmaterial M\n\t\t{\n\t\ttextureMap \"" + ref +
                      "\"\n\t\ttransparencyMap \"" + abs + "\"\n\t\t}\n\t}\n}\n");
    run c = runcli({"--poser", r.poser, "scan", "--suggest", file});
    EXPECT_NE(c.out.find("deep.jpg is too long for me to open."), std::string::npos) << c.out;
    EXPECT_EQ(c.out.find("is missing"), std::string::npos) << c.out;
    EXPECT_NE(c.out.find("found in place: " + abs), std::string::npos) << c.out;
    EXPECT_EQ(c.out.find("found elsewhere: " + abs), std::string::npos) << c.out;
    const std::string echo = (r.t.path / "echo").string();
    c = runcli({"--poser", r.poser, "copytree", file, "--echo", echo});
    EXPECT_NE((c.out + c.err).find("deep.jpg: too long for me to open"), std::string::npos)
        << c.out << c.err;
}
#endif

// The tree copy takes every file found, from where it was found, a bare name beside the
// copy, and the entry's companions; a new echo folder is made. Relative paths reach node
// images too.
TEST(References, TheTreeCopyAndRelativePaths) {
    refs r;
    const std::string file = r.t.write("P/Runtime/Libraries/Props/box.pp2", r.text());
    program p(r.poser);
    p.readfile(file);
    const fs::path echo = r.t.path / "E"; // not there yet
    p.wn.files.push_back(echo.string());
    const copyreport c = copytree(p.a.tools());
    EXPECT_TRUE(c.ran);
    EXPECT_TRUE(c.failed.empty());
    EXPECT_EQ(c.refused, 0);
    std::set<std::string> made;
    for (const auto& e : fs::recursive_directory_iterator(echo))
        if (e.is_regular_file()) made.insert(fs::relative(e.path(), echo).generic_string());
    EXPECT_EQ(made, (std::set<std::string>{
                        "Runtime/Libraries/Props/box.pp2", "Runtime/Libraries/Props/box.png",
                        "Runtime/Libraries/Props/box.xmp", "Runtime/Libraries/Props/ok.py",
                        "Runtime/Textures/wood.jpg", "Runtime/Textures/Ground Default Texture.tif",
                        "Runtime/Morphs/m.pmd"}));
    EXPECT_EQ(c.copied, 7);
    // Relative: the absolute node image path, in its place.
    p.wn.log.clear();
    shellcommand(p.a, CMD_RELATIVE);
    ASSERT_FALSE(p.wn.boxes().empty());
    EXPECT_EQ(p.wn.boxes()[0]->text,
              "I changed 1 texture map pointer: write the Poser file to keep it");
    EXPECT_EQ(p.line(19), "\t\t\t\tfile \":Runtime:Textures:wood.jpg\"");
}

// The corpus: the Reality start scene's ground texture (named in its shader tree) and
// its thumbnail go with the tree copy when they are there; the scan names the node image
// and the morph file that are not.
TEST(References, TheRealityScenes) {
    const fs::path reality = fs::path(corpusdir()) / "reality" / "assets" / "Poser" / "Reality";
    if (!fs::exists(reality)) GTEST_SKIP() << "no corpus here";
    const fs::path scenes = reality / "Runtime" / "Libraries" / "scene";
    tempdir t;
    fs::create_directories(t.path / "P" / "Runtime" / "Libraries" / "scene");
    for (const char* f : {"Reality Start Scene - P9-P10.pz3", "Reality Start Scene - P9-P10.png"})
        fs::copy_file(scenes / f, t.path / "P" / "Runtime" / "Libraries" / "scene" / f);
    t.write("P/Runtime/Textures/Ground Default Texture.tif", "tif");
    program p((t.path / "P").string());
    p.readfile(
        (t.path / "P" / "Runtime" / "Libraries" / "scene" / "Reality Start Scene - P9-P10.pz3")
            .string());
    p.wn.files.push_back((t.path / "E").string());
    copytree(p.a.tools());
    EXPECT_TRUE(fs::exists(t.path / "E" / "Runtime" / "Textures" / "Ground Default Texture.tif"));
    EXPECT_TRUE(fs::exists(t.path / "E" / "Runtime" / "Libraries" / "scene" /
                           "Reality Start Scene - P9-P10.png"));

    settings st;
    st.setposer(reality.string().c_str());
    std::vector<std::string> missing;
    const scanresult r = scanfiles(findposerfiles({reality.string()}, missing), st.place(), 2);
    std::set<std::string> kinds;
    for (const finding& f : r.findings)
        if (f.file.find("Reality Start Scene") != std::string::npos) kinds.insert(kindname(f.kind));
    EXPECT_TRUE(kinds.count("missing-texture"));
    EXPECT_TRUE(kinds.count("missing-morph"));
}

#ifndef _WIN32
// One folder holding Box.obj and box.obj: each reference finds the file of its own case,
// and each is looked up once per pass, the memo answering the rest.
TEST(References, TheExactCaseWinsAndEachIsLookedUpOnce) {
    tempdir t;
    t.write("P/Runtime/Geometries/Box.obj", "usemtl Upper\n");
    t.write("P/Runtime/Geometries/box.obj", "usemtl lower\n");
    const std::string poser = (t.path / "P").string();
    const poserplace pl{poser.c_str(), fsys::PathStyle::posix};
    fsys::foldercache cache;
    for (int round = 0; round < 3; ++round) {
        const located upper = locate(":Runtime:Geometries:Box.obj", pl, &cache);
        const located lower = locate(":Runtime:Geometries:box.obj", pl, &cache);
        const located other = locate(":Runtime:Geometries:BOX.OBJ", pl, &cache);
        EXPECT_EQ(upper.path, poser + "/Runtime/Geometries/Box.obj");
        EXPECT_EQ(lower.path, poser + "/Runtime/Geometries/box.obj");
        EXPECT_TRUE(other.found); // one of them, whatever the case
    }
    EXPECT_EQ(cache.lookups(), 3);
    EXPECT_EQ(cache.recalls(), 6);
    // Through the scan: a prop naming each, its materials each file's own.
    t.write("P/Runtime/Libraries/Props/two.pp2",
            "{\nprop a_1\n\t{\n\tobjFileGeom 0 0 :Runtime:Geometries:Box.obj\n\t}\n"
            "prop b_1\n\t{\n\tobjFileGeom 0 0 :Runtime:Geometries:box.obj\n\t}\n"
            "prop a_1\n\t{\n\tname A\n\tparent UNIVERSE\n\tmaterial Upper\n\t\t{\n\t\t}\n\t}\n"
            "prop b_1\n\t{\n\tname B\n\tparent UNIVERSE\n\tmaterial lower\n\t\t{\n\t\t}\n\t}\n}\n");
    settings st;
    st.setposer(poser.c_str());
    const scanresult r =
        scanfiles({(t.path / "P/Runtime/Libraries/Props/two.pp2").string()}, st.place(), 1);
    EXPECT_TRUE(r.findings.empty()) << (r.findings.empty() ? "" : r.findings[0].message);
    EXPECT_EQ(r.lookups, 2);
}
#endif

// A finding names whose file is missing: an item by its kind and identifier, a figure
// (whose block names none) as "the figure".
TEST(References, FindingsNameTheirItem) {
    tempdir t;
    const std::string text = "{\nfigureResFile :Runtime:Geometries:gone.obj\nactor BODY:1\n"
                             "\t{\n\t}\nfigureResFile :Runtime:Geometries:gone.obj\n"
                             "figure\n\t{\n\t}\n}\n";
    const std::string cr2 = t.write("P/Runtime/Libraries/Character/c.cr2", text);
    settings st;
    st.setposer((t.path / "P").string().c_str());
    const scanresult r = scanfiles({cr2}, st.place(), 1);
    std::set<std::string> said;
    for (const finding& f : r.findings)
        if (f.kind == findingkind::missinggeometry)
            said.insert(f.message.substr(0, f.message.find(" file ")));
    EXPECT_EQ(said, (std::set<std::string>{"char 1's geometry", "the figure's geometry"}));
}
