// Poser's library preferences (LibraryPrefs.xml) as runtimes: the layouts of Poser 5 and
// Poser 13, nested elements that are no content folders, a folder that is not there, a
// path of another system, and files that are not this XML (an entity bomb, plain text,
// another root, one too large, a folder); then --library-prefs and the window's import.
#include <gtest/gtest.h>

#include <cstdlib>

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
