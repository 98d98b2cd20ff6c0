// Poser's library preferences (LibraryPrefs.xml) as runtimes: the layouts of Poser 5 and
// Poser 13, nested elements that are no content folders, a folder that is not there, a
// path of another system, and files that are not this XML (an entity bomb, plain text,
// another root, one too large, a folder); then --library-prefs and the window's import.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <sstream>

#include "files/libraryprefs.h"
#include "shell/settings.h"
#include "support.h"

namespace {

// Two content folders below t: A holds a Runtime with a texture, B holds a Runtime.
struct content {
    tempdir t;
    std::string a, b;
    content() {
        a = (t.path / "A").string();
        b = (t.path / "B").string();
        t.write("A/Runtime/Textures/only.jpg", "jpg");
        t.write("B/Runtime/libraries/Props/x.txt", "");
    }
    // The folder attribute Poser writes for root r: its Runtime's libraries, as XML text.
    static std::string lib(const std::string& r) {
        std::string s = native(r + "/Runtime/libraries");
        std::string x;
        for (char c : s)
            x += c == '&'   ? std::string("&amp;")
                 : c == '"' ? std::string("&quot;")
                            : std::string(1, c);
        return x;
    }
};

#ifdef _WIN32
const char* const FOREIGN = "/Users/kim/Documents/Poser/Runtime/libraries";
const char* const FOREIGNWHY = "a macOS or Linux path: no folder on this system";
#else
const char* const FOREIGN = "C:\\Users\\kim\\Documents\\Poser Content\\Runtime\\libraries";
const char* const FOREIGNWHY = "a Windows path: no folder on this system";
#endif

} // namespace

TEST(LibraryPrefs, LayoutsAndFolders) {
    content c;
    struct {
        const char* era;
        std::string xml;
        std::vector<std::string> roots; // in order; "" for none made
        std::vector<std::string> problems;
    } cases[] = {
        {"Poser 5",
         "<?xml version=\"1.0\"?>\n<LibraryPreferences>\n<ContentFolder folder=\"" +
             content::lib(c.a) + "\"/>\n</LibraryPreferences>\n",
         {c.a},
         {""}},
        {"Poser 13, nested elements",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<LibraryPreferences curFolder=\"1\" version=\"13\">\n"
         "  <ContentFolder folder=\"" +
             content::lib(c.a) +
             "\" index=\"0\" searchIndexed=\"1\">\n"
             "    <Library name=\"Figures\" folder=\"" +
             content::lib(c.b) +
             "\"/>\n"
             "    <ContentFolder folder=\"" +
             content::lib(c.b) +
             "\"/>\n"
             "  </ContentFolder>\n"
             "  <CollectionFolder folder=\"" +
             content::lib(c.b) +
             "\" name=\"Favourites\"/>\n"
             "  <ContentFolder folder=\"" +
             native(c.b + "/Runtime/") + "\" index=\"1\"/>\n</LibraryPreferences>\n",
         {c.a, c.b},
         {"", ""}},
        {"a folder not there and another system's path",
         "<LibraryPreferences><ContentFolder folder=\"" + content::lib(c.a + "gone") +
             "\"/><ContentFolder folder=\"" + std::string(FOREIGN) +
             "\"/><ContentFolder folder=\"" + native(c.t.path.string()) +
             "\"/></LibraryPreferences>",
         {c.a + "gone", "", native(c.t.path.string())},
         {"not there", FOREIGNWHY, "holds no Runtime folder"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.era);
        const std::string file = c.t.write("LibraryPrefs.xml", k.xml);
        const fsys::libraryprefs lp = fsys::readlibraryprefs(file.c_str());
        EXPECT_EQ(lp.problem, "");
        ASSERT_EQ(lp.folders.size(), k.roots.size());
        for (size_t i = 0; i < k.roots.size(); ++i) {
            if (!k.roots[i].empty()) {
                EXPECT_EQ(lp.folders[i].root, native(k.roots[i]));
            }
            EXPECT_EQ(lp.folders[i].problem, k.problems[i]) << lp.folders[i].written;
        }
    }
}

TEST(LibraryPrefs, FilesThatAreNotThisXml) {
    tempdir t;
    // A billion laughs: the document type is skipped, no entity is ever expanded.
    std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE LibraryPreferences [\n"
                       "<!ENTITY l0 \"lol\">\n";
    for (int i = 1; i < 10; ++i)
        bomb += "<!ENTITY l" + std::to_string(i) + " \"" + std::string() + [&] {
            std::string s;
            for (int j = 0; j < 10; ++j)
                s += "&l" + std::to_string(i - 1) + ";";
            return s;
        }() + "\">\n";
    bomb += "<!ENTITY ext SYSTEM \"file:///etc/passwd\">\n]>\n"
            "<LibraryPreferences><ContentFolder folder=\"&l9;&ext;\"/></LibraryPreferences>\n";
    struct {
        const char* what;
        std::string bytes;
        const char* problem; // its start
    } cases[] = {
        {"an entity bomb", bomb, ""},
        {"plain text", "runtime=C:\\Poser\n", "This is not XML ("},
        {"cut short", "<LibraryPreferences><ContentFolder folder=\"x\"", "This is not XML ("},
        {"another document", "<plist><dict/></plist>",
         "This is not Poser's library preferences file (LibraryPrefs.xml)"},
        {"larger than 1 MiB",
         "<LibraryPreferences>" + std::string(fsys::PREFSBYTES, ' ') + "</LibraryPreferences>",
         "This file is larger than Poser's library preferences (1 MiB at most)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = t.write("LibraryPrefs.xml", c.bytes);
        const fsys::libraryprefs lp = fsys::readlibraryprefs(file.c_str());
        EXPECT_EQ(lp.problem.substr(0, strlen(c.problem)), c.problem) << lp.problem;
        if (*c.problem) continue;
        // The bomb's folder is its entity references as written, never their expansion.
        ASSERT_EQ(lp.folders.size(), 1u);
        EXPECT_EQ(lp.folders[0].written, "&l9;&ext;");
    }
    EXPECT_EQ(fsys::readlibraryprefs(t.path.string().c_str()).problem, "I can't open this file");
}

// One folder is one runtime however it is spelled; a relative folder is none; a file of
// exactly 1 MiB is read; a folder named a megabyte long is not echoed whole; the settings
// keep no more runtimes than the settings file reads back.
TEST(LibraryPrefs, OneFolderOneRuntime) {
    content c;
    const std::string a = native(c.a), sep(1, fsys::separator(fsys::nativestyle()));
    std::string xml = "<LibraryPreferences>";
    for (const std::string& f :
         {content::lib(c.a), a + sep + ".", a + sep + sep, native(c.a + "/../A"),
          native(c.a + "/RUNTIME/LIBRARIES"), content::lib(c.b), std::string("rel/Runtime")})
        xml += "<ContentFolder folder=\"" + f + "\"/>";
    xml += "</LibraryPreferences>";
    std::string file = c.t.write("LibraryPrefs.xml", xml);
    fsys::libraryprefs lp = fsys::readlibraryprefs(file.c_str());
    ASSERT_EQ(lp.folders.size(), 3u);
    EXPECT_EQ(lp.folders[0].root, a);
    EXPECT_EQ(lp.folders[1].root, native(c.b));
    EXPECT_EQ(lp.folders[2].problem, "a relative folder: it would depend on the current folder");
    EXPECT_EQ(lp.repeated, 4);
    EXPECT_EQ(fsys::leftout(lp),
              std::vector<std::string>{"4 folders are named again (another spelling of a folder "
                                       "above): not added again"});
    // Exactly the most a preferences file holds, one attribute a megabyte long.
    xml = "<LibraryPreferences><ContentFolder folder=\"" + content::lib(c.a) +
          "\"/><ContentFolder folder=\"/";
    const std::string tail = "\"/></LibraryPreferences>";
    xml += std::string(size_t(fsys::PREFSBYTES) - xml.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(xml.size(), size_t(fsys::PREFSBYTES));
    file = c.t.write("LibraryPrefs.xml", xml);
    lp = fsys::readlibraryprefs(file.c_str());
    EXPECT_EQ(lp.problem, "");
    ASSERT_EQ(lp.folders.size(), 2u);
    const run r = runcli({"--poser", a, "--library-prefs", file, "items",
                          c.t.write("P/box.pp2", "{\nprop box\n\t{\n\t}\n}\n")});
    EXPECT_EQ(r.code, 0) << r.err.substr(0, 400);
    EXPECT_LT(r.err.size(), 1000u);
    EXPECT_NE(r.err.find("... (" + std::to_string(lp.folders[1].written.size()) + " bytes)"),
              std::string::npos)
        << r.err.substr(0, 400);
    // The settings take MAXRUNTIMES runtimes, and their file reads all of them back.
    program p;
    p.a.st.runtimes.clear();
    for (size_t i = 0; i < MAXRUNTIMES; ++i)
        ASSERT_TRUE(p.a.st.addruntime(
            native(c.t.path.string() + "/r" + std::to_string(i) + "/" + std::string(200, 'n'))
                .c_str(),
            false));
    EXPECT_FALSE(p.a.st.addruntime(native(c.t.path.string() + "/one/more").c_str(), false));
    ASSERT_TRUE(writeruntimes(p.a.st));
    settings kept;
    scopy(kept.ininame, p.a.st.ininame, sizeof kept.ininame);
    EXPECT_FALSE(settingstoolarge(kept));
    EXPECT_TRUE(readruntimes(kept).empty());
    EXPECT_EQ(kept.runtimes.size(), MAXRUNTIMES);
}

// --library-prefs adds the folders that are there, after those of --runtime, and says each
// one it leaves out; a file that is not this XML stops the command.
TEST(LibraryPrefs, CommandLine) {
    content c;
    const std::string prefs =
        c.t.write("LibraryPrefs.xml", "<LibraryPreferences><ContentFolder folder=\"" +
                                          content::lib(c.a) + "\"/><ContentFolder folder=\"" +
                                          std::string(FOREIGN) + "\"/></LibraryPreferences>");
    const std::string poser = (c.t.path / "P").string();
    c.t.write("P/Runtime/Libraries/Props/box.pp2",
              "{\nprop box\n\t{\n\tmaterial a\n\t\t{\n\t\ttextureMap "
              "\":Runtime:Textures:only.jpg\"\n\t\t}\n\t}\n}\n");
    const std::string file = native(poser + "/Runtime/Libraries/Props/box.pp2");
    EXPECT_EQ(runcli({"--poser", poser, "scan", file}).code, 1);
    const run r = runcli({"--poser", poser, "--library-prefs", prefs, "scan", file});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.err.find(prefs + ": " + FOREIGN + ": not added: " + FOREIGNWHY), std::string::npos)
        << r.err;
    // Listed already by --runtime: said, and the command goes on.
    const run twice =
        runcli({"--poser", poser, "--runtime", c.a, "--library-prefs", prefs, "scan", file});
    EXPECT_EQ(twice.code, 0) << twice.out << twice.err;
    EXPECT_NE(twice.err.find(": not added: listed already"), std::string::npos) << twice.err;
    const std::string text = c.t.write("notes.xml", "these are notes");
    const run bad = runcli({"--poser", poser, "--library-prefs", text, "scan", file});
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find(text + ": This is not XML"), std::string::npos) << bad.err;
}

#ifndef _WIN32
// The window finds the file where Poser keeps it, lists every folder, and adds the chosen
// ones to the settings.
TEST(LibraryPrefs, TheWindowImports) {
    content c;
    const std::string home = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", c.t.path.c_str(), 1);
    c.t.write("Library/Preferences/Poser Pro/10/LibraryPrefs.xml",
              "<LibraryPreferences><ContentFolder folder=\"" + content::lib(c.a) +
                  "\"/><ContentFolder folder=\"" + content::lib(c.b) +
                  "\"/><ContentFolder folder=\"" + FOREIGN + "\"/></LibraryPreferences>");
    for (int answer : {ANSWER_CANCEL, ANSWER_NO, ANSWER_YES}) {
        SCOPED_TRACE(answer);
        program p;
        p.a.st.runtimes.clear();
        p.wn.log.clear();
        p.wn.answers = {answer, ANSWER_NO, ANSWER_YES}; // with No: not A, but B
        shellcommand(p.a, CMD_IMPORTRUNTIMES);
        const auto boxes = p.wn.boxes();
        ASSERT_FALSE(boxes.empty());
        EXPECT_NE(boxes[0]->text.find(c.a), std::string::npos) << boxes[0]->text;
        EXPECT_NE(boxes[0]->text.find(std::string(FOREIGN) + ": " + FOREIGNWHY), std::string::npos)
            << boxes[0]->text;
        const std::vector<std::string> want = answer == ANSWER_CANCEL ? std::vector<std::string>{}
                                              : answer == ANSWER_NO
                                                  ? std::vector<std::string>{c.b}
                                                  : std::vector<std::string>{c.a, c.b};
        EXPECT_EQ(p.a.st.runtimes, want);
        settings kept;
        scopy(kept.ininame, p.a.st.ininame, sizeof kept.ininame);
        readruntimes(kept);
        EXPECT_EQ(kept.runtimes, want);
    }
    setenv("HOME", home.c_str(), 1);
}
#endif

// A prop whose material names a texture that was moved to another folder, read in the
// window with its materials listed.
struct movedtexture {
    tempdir t;
    std::string poser = (t.path / "P").string();
    std::string file = t.write("P/Runtime/Libraries/Props/a.pp2",
                               "{\nprop a\n\t{\n\tmaterial m\n\t\t{\n"
                               "\t\ttextureMap \":Runtime:Textures:old:moved.jpg\"\n"
                               "\t\t}\n\t}\n}\n");
    program p{poser};
    movedtexture() {
        t.write("P/Runtime/Textures/new/moved.jpg", "jpg");
        p.a.v.opt.showmat = 1;
        p.readfile(file);
        p.wn.repaint();
    }
};

// The choice takes effect at once on the file shown, read again or not: its marks, the
// title, find-missing and the folder check follow it, as scan does.
TEST(Search, TheChoiceTakesEffectAtOnce) {
    movedtexture m;
    const std::string& poser = m.poser;
    program& p = m.p;
    ASSERT_NE(p.find("m"), nullptr);
    EXPECT_TRUE(p.find("m")->error & RED_ERROR);
    p.wn.answers = {ANSWER_NO, ANSWER_YES}; // deep
    shellcommand(p.a, CMD_SEARCH);
    p.wn.repaint();
    EXPECT_FALSE(p.find("m")->error & RED_ERROR);
    EXPECT_EQ(p.wn.title, "tallyman: " + std::string(p.a.sc.orig));
    p.wn.log.clear();
    shellcommand(p.a, CMD_FINDMISSING);
    ASSERT_FALSE(p.wn.boxes().empty());
    EXPECT_EQ(p.wn.boxes().back()->text,
              "1 file is not where this one says, but Poser's deep search finds it elsewhere "
              "(check materials names it)");
    p.wn.files.push_back(native(poser + "/Runtime/Libraries/Props"));
    shellcommand(p.a, CMD_FOLDERCHECK);
    const std::string report = slurp(p.a.st.scanname);
    EXPECT_NE(report.find("found-elsewhere"), std::string::npos) << report;
    EXPECT_EQ(report.find("missing-texture"), std::string::npos) << report;
    p.wn.answers = {ANSWER_NO, ANSWER_NO}; // shallow: red again, at once
    shellcommand(p.a, CMD_SEARCH);
    p.wn.repaint();
    EXPECT_TRUE(p.find("m")->error & RED_ERROR);
    // Started with deep kept, before any file is read, the folder check searches deep.
    session s;
    s.dir.write("tallyman.ini", "[poserinfo]\nposeraddr=" + poser + "\n[search]\nmode=deep\n");
    ASSERT_TRUE(s.create());
    s.wn.files.push_back(native(poser + "/Runtime/Libraries/Props"));
    shellcommand(s.a, CMD_FOLDERCHECK);
    EXPECT_NE(slurp(s.a.st.scanname).find("found-elsewhere"), std::string::npos)
        << slurp(s.a.st.scanname);
}

// Poser's three File Searches: a reference present only in another root, one whose file
// was moved to another folder, and a bare texture name, each under none, shallow (the
// default: as without --search) and deep.
TEST(Search, TheThreeSearches) {
    tempdir t;
    const std::string poser = (t.path / "P").string(), other = (t.path / "R").string();
    t.write("R/Runtime/Textures/inR.jpg", "jpg");
    t.write("P/Runtime/Textures/new/moved.jpg", "jpg");
    t.write("P/Runtime/Textures/sub/bare.jpg", "jpg");
    const std::string file = t.write("P/Runtime/Libraries/Props/a.pp2",
                                     "{\nprop a\n\t{\n\tmaterial m\n\t\t{\n"
                                     "\t\ttextureMap \":Runtime:Textures:inR.jpg\"\n"    // 6
                                     "\t\tbumpMap \":Runtime:Textures:old:moved.jpg\"\n" // 7
                                     "\t\treflectionMap \"bare.jpg\"\n\t\t}\n\t}\n}\n"); // 8
    const std::string inR = native(other + "/Runtime/Textures/inR.jpg");
    struct {
        const char* search;             // null: no --search
        std::vector<std::string> lines; // each finding's line, kind (and what it must say)
        const char* summary;
    } cases[] = {
        {nullptr, {"7 missing-texture", "8 missing-texture"}, nullptr},
        {"shallow", {"7 missing-texture", "8 missing-texture"}, "shallow"},
        {"none",
         {"6 missing-texture Another root holds it, where Poser's shallow search would find it: " +
              inR + ".",
          "7 missing-texture", "8 missing-texture"},
         "none"},
        {"deep",
         {"7 found-elsewhere Poser's deep search would take " +
              native(poser + "/Runtime/Textures/new/moved.jpg") + ".",
          "8 found-elsewhere Poser's deep search would take " +
              native(poser + "/Runtime/Textures/sub/bare.jpg") + "."},
         "deep"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search ? c.search : "(default)");
        std::vector<std::string> args = {"--poser", poser, "--runtime", other};
        if (c.search) args.insert(args.end(), {"--search", c.search});
        args.insert(args.end(), {"scan", "--format", "json", file});
        const run r = runcli(args);
        EXPECT_EQ(r.code, c.search && std::string(c.search) == "deep" ? 0 : 1) << r.out << r.err;
        std::vector<std::string> got;
        std::string summary;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);) {
            const auto field = [&](const std::string& k) {
                const size_t at = line.find("\"" + k + "\": ");
                if (at == std::string::npos) return std::string();
                size_t v = at + k.size() + 4;
                if (line[v] != '"') return line.substr(v, line.find_first_of(",}", v) - v);
                std::string s;
                for (++v; v < line.size() && line[v] != '"'; ++v)
                    s += line[v] == '\\' ? line[++v] : line[v];
                return s;
            };
            if (line.find("\"summary\"") != std::string::npos) {
                summary = field("search");
                EXPECT_EQ(line.find("found-elsewhere") != std::string::npos, c.search != nullptr)
                    << line;
                continue;
            }
            if (field("kind") == "unused-material") continue;
            got.push_back(field("line") + " " + field("kind") + " " + field("message"));
        }
        ASSERT_EQ(got.size(), c.lines.size()) << r.out;
        for (size_t i = 0; i < got.size(); ++i) {
            const std::string want = c.lines[i];
            const size_t kindend = want.find(' ', want.find(' ') + 1);
            EXPECT_EQ(got[i].substr(0, std::min(kindend, want.size())), want.substr(0, kindend))
                << got[i];
            if (kindend != std::string::npos) {
                EXPECT_NE(got[i].find(want.substr(kindend + 1)), std::string::npos) << got[i];
            }
        }
        EXPECT_EQ(summary, c.summary ? c.summary : "");
    }
    // fix: under none a file in another root is not found (no reference of this root leads
    // there); under deep nothing needs mending.
    run f = runcli({"--poser", poser, "--runtime", other, "--search", "none", "fix", "--dry-run",
                    native(poser + "/Runtime/Libraries/Props")});
    EXPECT_NE(f.out.find("line 6: :Runtime:Textures:inR.jpg: not-found: it lies in another root"),
              std::string::npos)
        << f.out;
    f = runcli({"--poser", poser, "--runtime", other, "--search", "deep", "fix", "--dry-run",
                native(poser + "/Runtime/Libraries/Props")});
    EXPECT_EQ(f.code, 0) << f.out;
    EXPECT_NE(f.out.find("0 with references to mend"), std::string::npos) << f.out;
    // The listing agrees: under deep no material is red (list exits 0).
    EXPECT_EQ(runcli({"--poser", poser, "--runtime", other, "--search", "deep", "--toggle", "L",
                      "list", file})
                  .code,
              0);
    EXPECT_EQ(
        runcli({"--poser", poser, "--runtime", other, "--search", "sideways", "scan", file}).code,
        2);
}

// The search none looks in the root that holds the file being checked (a runtime, not only
// the Poser folder) and then beside the file, by the reference's file name; never in
// another root.
TEST(Search, NoneLooksInItsOwnRootAndBesideTheFile) {
    tempdir t;
    const std::string poser = (t.path / "P").string();
    const std::vector<std::string> runtimes = {(t.path / "R").string()};
    t.write("R/Runtime/Textures/inR.jpg", "jpg");
    t.write("P/Runtime/Textures/inP.jpg", "jpg");
    t.write("R/Runtime/Libraries/Props/Skin.jpg", "jpg");
    const std::string from = native((t.path / "R/Runtime/Libraries/Props/a.pp2").string());
    poserplace pl{poser.c_str(), fsys::nativestyle(), &runtimes};
    pl.search = searchmode::none;
    pl.from = from.c_str();
    const struct {
        const char* ref;
        bool found;
        const char* where; // below t, when found
    } cases[] = {
        {":Runtime:Textures:inR.jpg\"", true, "R/Runtime/Textures/inR.jpg"},
        {":Runtime:Textures:Skin.jpg\"", true, "R/Runtime/Libraries/Props/Skin.jpg"},
        {":Runtime:Textures:inP.jpg\"", false, nullptr},
    };
    for (const auto& c : cases) {
        const located l = locate(c.ref, pl);
        EXPECT_EQ(l.found, c.found) << c.ref;
        if (c.where) {
            EXPECT_EQ(l.path, native((t.path / c.where).string())) << c.ref;
        }
    }
}

// The window's choice: kept in the settings, and the listing follows it (a moved texture
// is found by the deep search, so its material is not red; under None it is).
TEST(Search, TheWindowKeepsItsChoice) {
    movedtexture m;
    const std::string &poser = m.poser, &file = m.file;
    program& p = m.p;
    EXPECT_TRUE(p.find("m")->error & RED_ERROR);
    for (auto [answers, want] :
         {std::pair<std::deque<int>, searchmode>{{ANSWER_NO, ANSWER_YES}, searchmode::deep},
          {{ANSWER_YES}, searchmode::none},
          {{ANSWER_NO, ANSWER_NO}, searchmode::shallow}}) {
        SCOPED_TRACE(searchname(want));
        p.wn.answers = answers;
        shellcommand(p.a, CMD_SEARCH);
        EXPECT_EQ(p.a.st.search, want);
        settings kept;
        scopy(kept.ininame, p.a.st.ininame, sizeof kept.ininame);
        EXPECT_TRUE(readsearch(kept));
        EXPECT_EQ(kept.search, want);
        p.readfile(file);
        p.wn.repaint();
        EXPECT_EQ((p.find("m")->error & RED_ERROR) != 0, want != searchmode::deep);
    }
    // Started with deep kept in its settings, the window's first read searches deep.
    session s;
    s.dir.write("tallyman.ini", "[poserinfo]\nposeraddr=" + poser + "\n[search]\nmode=deep\n");
    ASSERT_TRUE(s.create());
    s.a.v.opt.showmat = 1;
    s.readfile(file);
    s.wn.repaint();
    EXPECT_FALSE(s.find("m")->error & RED_ERROR);
}
