// The editing tools as a user runs them, on copies of the example Poser tree.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "listing/listing.h"
#include "scene/filetypes.h"
#include "support.h"

struct toolprogram : copiedposer {
    std::string geom(const std::string& rel) {
        return native(poser + "/Runtime/Geometries/" + rel);
    }
    void select(const std::string& idf) { a.sc.selitem = find(idf); }
    // Writes the text in memory to path with the write command.
    void writeto(const std::string& path) {
        wn.files.push_back(path);
        shellcommand(a, CMD_WRITE);
    }
    std::vector<const recorded*> boxesnow() { return wn.boxes(); }
};

// The text a write gives for a file just read: its lines with trailing blanks removed,
// LF line ends, a last line without a line break kept as it was.
static std::string normalised(const std::string& in) {
    std::string out, line;
    auto flush = [&](bool end) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        out += line;
        if (end) out += '\n';
        line.clear();
    };
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\r') {
            flush(true);
            if (i + 1 < in.size() && in[i + 1] == '\n') ++i;
        } else if (in[i] == '\n') {
            flush(true);
        } else {
            line += in[i];
        }
    }
    flush(false);
    return out;
}

TEST(Write, RightAfterReadingGivesTheText) {
    struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"lf", "{\nprop a_1\n\t{\n\t}\n}\n"},
        {"blanks", "{  \nprop a_1 \t\n\t{\n\t}\n}\n"},
        {"crlf", "{\r\nprop a_1\r\n}\r\n"},
        {"no final break", "{\nprop a_1\n}"},
        {"empty", ""},
    };
    for (auto& c : cases) {
        toolprogram p;
        p.read(c.text, "in.pp2");
        const std::string out = (p.dir.path / "out.pp2").string();
        p.writeto(out);
        EXPECT_EQ(slurp(out), normalised(c.text)) << c.name;
        auto d = p.wn.dialogs();
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0]->text, "file to write to? (no .RSR file is made)");
        EXPECT_EQ(d[0]->caption, "");
        EXPECT_EQ(d[0]->extra,
                  p.dir.path.string() +
                      "|Poser files|"
                      "*.CR2;*.PP2;*.PZ3;*.CM2;*.FC2;*.HR2;*.HD2;*.LT2;*.PZ2;*.MT5;*.MC6;"
                      "*.CRZ;*.PPZ;*.PZZ;*.CMZ;*.FCZ;*.HRZ;*.HDZ;*.LTZ;*.P2Z;*.MZ5;*.MCZ");
        EXPECT_EQ(d[0]->style, 1u);
        // Said: the box names the file written.
        ASSERT_EQ(p.wn.boxes().size(), 1u);
        EXPECT_EQ(p.wn.boxes()[0]->caption, WROTE);
        EXPECT_EQ(p.wn.boxes()[0]->text, out);
    }
}

// A name without an extension gets the read file's, compressed when it was: Poser lists
// only its own extensions. A name with one is taken as it is.
TEST(Write, ANameWithoutExtensionGetsTheReadFiles) {
    const std::string text = "{\nprop a_1\n\t{\n\t}\n}\n";
    struct {
        const char* read;
        const char* chosen;
        const char* written;
        bool gzip;
    } cases[] = {
        {"in.pp2", "out", "out.pp2", false},
        {"in.ppz", "out", "out.ppz", true},
        {"in.mc6", "out", "out.mc6", false},
        {"in.pp2", "out.txt", "out.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.read) + " -> " + c.chosen);
        toolprogram p;
        const std::string in = p.dir.write(c.read, iscompressedname(c.read) ? gzipped(text) : text);
        p.readfile(in);
        p.writeto((p.dir.path / c.chosen).string());
        const fs::path out = p.dir.path / c.written;
        ASSERT_TRUE(fs::exists(out));
        const std::string bytes = slurpbytes(out.string());
        EXPECT_EQ(bytes.size() >= 2 && bytes.substr(0, 2) == "\x1f\x8b", c.gzip);
        if (std::string(c.written) != c.chosen) {
            EXPECT_FALSE(fs::exists(p.dir.path / c.chosen));
        }
    }
}

// On the command line -o OUT writes OUT, without an extension too, as every command-line
// tool does (and so through a link named OUT, onto the file it points to).
TEST(Write, TheCommandLineWritesTheNameGiven) {
    tempdir t;
    const std::string in = t.write("P/in.pp2", "{\nprop a_1\n\t{\n\t}\n}\n");
    const std::string poser = (t.path / "P").string();
    for (const char* command : {"write", "relative"}) {
        SCOPED_TRACE(command);
        const std::string out = (t.path / command).string();
        const run r = runcli({"--poser", poser, command, in, "-o", out});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(slurp(out), slurp(in)); // (Windows writes CR LF: text mode)
        EXPECT_FALSE(fs::exists(out + ".pp2"));
    }
#ifndef _WIN32
    const std::string target = t.write("target", "old");
    fs::create_symlink(target, t.path / "link");
    EXPECT_EQ(runcli({"--poser", poser, "write", in, "-o", (t.path / "link").string()}).code, 0);
    EXPECT_TRUE(fs::is_symlink(t.path / "link"));
    EXPECT_EQ(slurpbytes(target), slurpbytes(in));
#endif
}

TEST(Write, EveryCorpusFileComesBackAsItWas) {
    const fs::path root = corpusdir();
    if (!fs::is_directory(root)) GTEST_SKIP() << "no corpus";
    int files = 0;
    for (auto& e : fs::recursive_directory_iterator(root)) {
        const std::string p = e.path().string();
        if (!e.is_regular_file() || !isposerfile(p.c_str())) continue;
        session s;
        s.readfile(p);
        const std::string out = (s.dir.path / ("out" + e.path().extension().string())).string();
        s.wn.files.push_back(out);
        shellcommand(s.a, CMD_WRITE);
        ASSERT_EQ(slurp(out), normalised(slurp(p))) << p;
        ++files;
    }
    EXPECT_EQ(files, 57);
}

// Write is "save as": the window then holds the file written (title, the listing's header,
// the recent files, what a later write or a relative reference starts from), unmarked.
TEST(Write, SaveAsHoldsTheNewFile) {
    toolprogram p;
    const std::string crate = p.lib("Props/Tallyman/Crate.pp2");
    p.readfile(crate);
    shellcommand(p.a, CMD_RELATIVE);
    p.a.sc.edited = true; // an edit in memory
    shellcommand(p.a, CMD_SHOWMAT);
    const std::string copy = native((p.dir.path / "copy").string());
    p.writeto(copy); // no extension: the read file's
    const std::string written = copy + ".pp2";
    ASSERT_TRUE(fs::exists(written));
    EXPECT_EQ(std::string(p.a.sc.orig), written);
    EXPECT_EQ(p.wn.title, "tallyman: " + written);
    EXPECT_EQ(p.row(2), written);
    ASSERT_FALSE(p.a.st.recent.empty());
    EXPECT_EQ(p.a.st.recent[0], written);
    EXPECT_EQ(p.wn.recent[0], written);
    EXPECT_EQ(p.wn.boxes().back()->caption, WROTE);
    EXPECT_EQ(p.wn.boxes().back()->text, written);
    // The next write's dialog starts beside the new file; the old one is as it was.
    p.wn.log.clear();
    p.wn.files.push_back(std::nullopt);
    shellcommand(p.a, CMD_WRITE);
    ASSERT_EQ(p.wn.dialogs().size(), 1u);
    EXPECT_EQ(p.wn.dialogs()[0]->extra.substr(0, p.wn.dialogs()[0]->extra.find('|')),
              native(p.dir.path.string()));
    // A write refused (cancelled) leaves the window on the file it holds.
    EXPECT_EQ(std::string(p.a.sc.orig), written);
}

TEST(Write, FailuresLeaveTheOldFile) {
    toolprogram p;
    p.readfile(p.lib("Props/Tallyman/Crate.pp2"));
    // Over the examined file itself: replaced whole.
    const std::string self = p.lib("Props/Tallyman/Crate.pp2");
    const std::string before = slurp(self);
    p.writeto(self);
    EXPECT_EQ(slurp(self), before);
    EXPECT_FALSE(fs::exists(self + ".tallyman-new"));
    // Where no file can be made (its folder is a file): the box, nothing written.
    const std::string blocker = p.dir.write("blocker", "a file");
    const std::string inside = blocker + "/out.pp2";
    p.wn.log.clear();
    p.writeto(inside);
    ASSERT_EQ(p.wn.boxes().size(), 1u);
    EXPECT_EQ(p.wn.boxes()[0]->caption, "I can't open this file");
    EXPECT_EQ(p.wn.boxes()[0]->text, inside);
    EXPECT_EQ(slurp(blocker), "a file");
    // The name is taken by a folder: it cannot be opened as a file; the folder as it was,
    // no stray new file.
    p.wn.log.clear();
    const fs::path taken = p.dir.path / "taken.pp2";
    fs::create_directory(taken);
    p.dir.write("taken.pp2/keep", "kept");
    p.writeto(taken.string());
    ASSERT_EQ(p.wn.boxes().size(), 1u);
    EXPECT_EQ(p.wn.boxes()[0]->caption, "I can't open this file");
    EXPECT_EQ(slurp((taken / "keep").string()), "kept");
    for (const auto& e : fs::directory_iterator(p.dir.path))
        EXPECT_EQ(e.path().filename().string().find(".tallyman-"), std::string::npos) << e.path();
}

TEST(Extract, TheExampleBall) {
    toolprogram p;
    const std::string ball = p.lib("Props/Tallyman/Ball.pp2");
    p.readfile(ball);
    const std::string obj = p.geom("Tallyman/ball.obj");
    // Escape on the selected prop starts the extraction.
    p.select("ball_1");
    p.wn.files.push_back(obj);
    p.wn.answers.push_back(ANSWER_YES);
    p.key(VK_ESCAPE_);
    auto d = p.wn.dialogs();
    ASSERT_EQ(d.size(), 1u);
    // Proposed: the prop's name, where meshes go.
    EXPECT_EQ(d[0]->text, "file to write to?");
    EXPECT_EQ(d[0]->caption, p.geom("Ball.obj"));
    EXPECT_EQ(d[0]->extra,
              native(p.poser + "/Runtime/Geometries") + "|OBJ mesh geometry files|*.OBJ");
    ASSERT_EQ(p.wn.boxes().size(), 1u);
    EXPECT_EQ(p.wn.boxes()[0]->text, "shall I change my copy of the file to non-embedded format?");
    EXPECT_EQ(p.wn.boxes()[0]->style, (unsigned)BOX_YESNO);
    EXPECT_EQ(slurp(obj), "v 0 0 0\nv 0 0 1\nv 0 1 0\nv 0 1 1\nv 1 0 0\nv 1 0 1\nv 1 1 0\nv 1 1 1\n"
                          "usemtl Rubber\nf 1 2 4 3\nf 5 7 8 6\nf 1 5 6 2\nusemtl Stripe\n"
                          "f 3 4 8 7\nf 1 3 7 5\nf 2 6 8 4\n");
    item* it = p.find("ball_1");
    EXPECT_EQ(it->ge, 0);
    EXPECT_EQ(p.line(it->geomline), "\tobjFileGeom 0 0 :Runtime:Geometries:Tallyman:ball.obj");
    EXPECT_EQ(p.line(it->geomline - 1), "\tstorageOffset 0 0 0");
    EXPECT_EQ(drawnstarting(p.screen(), " prop")->text.substr(0, 20), " prop    :ball.obj  ");
    // The file written now holds the two new lines and none of the mesh.
    const std::string out = p.lib("Props/Tallyman/Ball2.pp2");
    p.writeto(out);
    const std::string text = slurp(out);
    EXPECT_NE(text.find("prop ball_1\n\t{\n\tstorageOffset 0 0 0\n\tobjFileGeom 0 0 "
                        ":Runtime:Geometries:Tallyman:ball.obj\n\t}\nprop ball_1\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("numbVerts"), std::string::npos);
    EXPECT_EQ(text.find("usemtl"), std::string::npos);
    // Read back and listed: a prop that points at the new OBJ, which exists.
    p.readfile(out);
    EXPECT_EQ(p.find("ball_1")->ge, 0);
    EXPECT_EQ(p.find("ball_1")->error, 0);
    EXPECT_EQ(p.row(6).substr(0, 20), " prop    :ball.obj  ");
    // The extraction again now answers that the prop is not embedded.
    p.select("ball_1");
    p.wn.log.clear();
    shellcommand(p.a, CMD_EXTRACT);
    ASSERT_EQ(p.wn.boxes().size(), 1u);
    EXPECT_EQ(p.wn.boxes()[0]->text, std::string("you must select a prop whose geometry is "
                                                 "embedded. ") +
                                         HOWTOSELECT);
}

TEST(Extract, RefusalsAndNo) {
    toolprogram p;
    p.readfile(p.lib("Props/Tallyman/Ball.pp2"));
    const std::string before = p.line(p.find("ball_1")->line + 2);
    struct {
        std::string chosen;
        const char* caption;
    } cases[] = {
        {(p.tree.path / "elsewhere.obj").string(), "This file must be in your Poser installation"},
        {native(p.poser + "/Runtime/../../escape.obj"),
         "This file must be in your Poser installation"},
        {native(p.poser + "/Runtime/NoSuchFolder/x.obj"), "I can't open this file"},
    };
    for (auto& c : cases) {
        p.wn.log.clear();
        p.select("ball_1");
        p.wn.files.push_back(c.chosen);
        shellcommand(p.a, CMD_EXTRACT);
        ASSERT_EQ(p.wn.boxes().size(), 1u) << c.chosen;
        EXPECT_EQ(p.wn.boxes()[0]->text, c.chosen);
        EXPECT_EQ(p.wn.boxes()[0]->caption, c.caption);
        EXPECT_FALSE(fs::exists(c.chosen));
    }
    EXPECT_FALSE(fs::exists(p.tree.path / "escape.obj"));
    // No: the OBJ is written, the text stays embedded, and it can be run again.
    const std::string obj = p.geom("Tallyman/ball.obj");
    p.wn.files.push_back(obj);
    p.wn.answers.push_back(ANSWER_NO);
    shellcommand(p.a, CMD_EXTRACT);
    EXPECT_TRUE(fs::exists(obj));
    EXPECT_EQ(p.find("ball_1")->ge, 1);
    EXPECT_EQ(p.line(p.find("ball_1")->line + 2), before);
    // A name that is no file name is proposed with its separators and wildcards replaced;
    // without a Runtime/Geometries folder, the file's own folder is proposed.
    struct {
        const char* name;
        const char* file;
    } names[] = {{"Work/shop:1*?", "Work_shop_1__.obj"}, {"..", "prop...obj"}, {"", "prop.obj"}};
    for (auto& n : names) {
        p.wn.log.clear();
        p.select("ball_1");
        scopy(p.find("ball_1")->name, n.name, IDLEN);
        shellcommand(p.a, CMD_EXTRACT); // the chooser is cancelled
        ASSERT_EQ(p.wn.dialogs().size(), 1u);
        EXPECT_EQ(p.wn.dialogs()[0]->caption, p.geom(n.file)) << n.name;
    }
    fs::rename(p.poser + "/Runtime/Geometries", p.poser + "/Runtime/Geom");
    p.wn.log.clear();
    shellcommand(p.a, CMD_EXTRACT);
    ASSERT_EQ(p.wn.dialogs().size(), 1u);
    EXPECT_EQ(p.wn.dialogs()[0]->caption, p.lib("Props/Tallyman/prop.obj"));
    // Not a prop with embedded geometry: a joint, or nothing selected.
    for (item* sel : {p.find("Rubber"), (item*)nullptr}) {
        p.wn.log.clear();
        p.a.sc.selitem = sel;
        shellcommand(p.a, CMD_EXTRACT);
        ASSERT_EQ(p.wn.boxes().size(), 1u);
        EXPECT_EQ(p.wn.boxes()[0]->caption, "");
    }
}

TEST(Repoint, ACharacterAndItsFigures) {
    toolprogram p;
    const std::string cr2 = p.lib("Character/Tallyman/Mannequin.cr2");
    p.readfile(cr2);
    const std::string newobj = p.geom("Tallyman/mannequin2.obj");
    fs::copy_file(p.geom("Tallyman/mannequin.obj"), newobj);
    item* body = p.find("1");
    ASSERT_NE(body, nullptr);
    p.select("1");
    // The old file exists: asked first; No changes nothing.
    p.wn.answers.push_back(ANSWER_NO);
    shellcommand(p.a, CMD_REPOINT);
    ASSERT_EQ(p.wn.boxes().size(), 1u);
    EXPECT_EQ(p.wn.boxes()[0]->text, p.geom("Tallyman/mannequin.obj"));
    EXPECT_EQ(p.wn.boxes()[0]->caption, "this file exists: do you want to change the pointer?");
    EXPECT_TRUE(p.wn.dialogs().empty());
    // Yes, then the new file: the character's line and its figure's line both change.
    p.wn.log.clear();
    p.wn.answers.push_back(ANSWER_YES);
    p.wn.files.push_back(newobj);
    p.key(VK_ESCAPE_);
    auto d = p.wn.dialogs();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0]->text, "new geometry file?");
    EXPECT_EQ(d[0]->caption, p.geom("Tallyman/mannequin.obj"));
    EXPECT_EQ(d[0]->extra, p.geom("Tallyman") + "|OBJ mesh geometry files|*.OBJ;*.OBZ");
    EXPECT_EQ(d[0]->style, 0u);
    const std::string want = "figureResFile :Runtime:Geometries:Tallyman:mannequin2.obj";
    EXPECT_EQ(p.line(body->geomline), want);
    item* fig = p.find("");
    ASSERT_NE(fig, nullptr);
    EXPECT_EQ(fig->type, T_FIGURE);
    EXPECT_EQ(p.line(fig->geomline), want);
    EXPECT_NE(fig->geomline, body->geomline);
    const drawn* shown = drawnstarting(p.screen(), " char");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text.substr(0, 25), " char    :mannequin2.obj ");
    // Written and read back, the figure is on its new geometry.
    const std::string out = p.lib("Character/Tallyman/Mannequin2.cr2");
    p.writeto(out);
    p.readfile(out);
    ASSERT_NE(p.find("1"), nullptr);
    EXPECT_EQ(p.line(p.find("1")->geomline), want);
}

TEST(Repoint, RulesOfThePointer) {
    toolprogram p;
    p.read("{\nprop a_1\n\t{\n\tobjFileGeom 0 0 \":Runtime:Geometries:Tallyman:gone.obj\"\n\t}\n"
           "prop b_1\n\t{\n\t}\n}\n");
    p.wn.repaint();
    item* a = p.find("a_1");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->error & RED_ERROR);
    const std::string crate = p.geom("Tallyman/crate.obj");
    struct {
        std::string chosen;
        const char* caption; // null: accepted
    } cases[] = {
        {(p.tree.path / "x.obj").string(), "This file must be in your Poser installation"},
        {p.poser + "X/crate.obj", "This file must be in your Poser installation"},
        {native(p.poser + "/Runtime/../../x.obj"), "This file must be in your Poser installation"},
        {p.geom("Tallyman/none.obj"), "I can't open this file"},
        {crate, nullptr},
    };
    for (auto& c : cases) {
        p.wn.log.clear();
        p.select("a_1");
        p.wn.files.push_back(c.chosen);
        shellcommand(p.a, CMD_REPOINT);
        // The old file is missing: straight to the dialog.
        EXPECT_EQ(p.wn.dialogs().size(), 1u);
        if (c.caption) {
            ASSERT_EQ(p.wn.boxes().size(), 1u) << c.chosen;
            EXPECT_EQ(p.wn.boxes()[0]->caption, c.caption);
            EXPECT_EQ(p.wn.boxes()[0]->text, c.chosen);
        } else {
            EXPECT_TRUE(p.wn.boxes().empty());
        }
    }
    // A quoted reference stays quoted; the item, on a file that is there, is no longer red.
    EXPECT_EQ(p.line(a->geomline), "\tobjFileGeom 0 0 \":Runtime:Geometries:Tallyman:crate.obj\"");
    p.wn.repaint();
    EXPECT_FALSE(a->error & RED_ERROR);
    EXPECT_EQ(drawnstarting(p.screen(), "Items with missing geometry files are in red."), nullptr);
    // No geometry line: the box.
    p.wn.log.clear();
    p.select("b_1");
    shellcommand(p.a, CMD_REPOINT);
    ASSERT_EQ(p.wn.boxes().size(), 1u);
    EXPECT_EQ(p.wn.boxes()[0]->text,
              "you must select an item that has a pointer to a geometry file");
    // A much longer new reference still fits: its block is as long as it needs.
    const std::string deep =
        native(p.poser + "/Runtime/Geometries/") + std::string(200, 'd') + ".obj";
    fs::copy_file(crate, deep);
    p.select("a_1");
    p.wn.files.push_back(deep);
    p.wn.answers.push_back(ANSWER_YES);
    shellcommand(p.a, CMD_REPOINT);
    EXPECT_EQ(p.line(a->geomline),
              "\tobjFileGeom 0 0 \":Runtime:Geometries:" + std::string(200, 'd') + ".obj\"");
}

#ifndef _WIN32
// A chosen file whose name a Poser line cannot carry is never written into one: not by the
// pointer change, not by the extraction (which then writes no mesh either).
TEST(Repoint, NamesALineCannotCarryAreRefused) {
    toolprogram p;
    p.read("{\nprop a_1\n\t{\n\tobjFileGeom 0 0 :Runtime:Geometries:Tallyman:gone.obj\n\t}\n}\n");
    const std::string before = p.line(p.find("a_1")->geomline);
    for (const std::string& name :
         {std::string("x\nreadScript evil.py\ny.obj"), std::string("q\"uote.obj"),
          std::string("a:b.obj"), std::string("c\x1b") + "d.obj"}) {
        SCOPED_TRACE(printable(name));
        const std::string chosen = p.geom(name);
        std::ofstream(chosen) << "v 0 0 0\n";
        p.wn.log.clear();
        p.select("a_1");
        p.wn.files.push_back(chosen);
        shellcommand(p.a, CMD_REPOINT);
        ASSERT_EQ(p.wn.boxes().size(), 1u);
        EXPECT_EQ(p.wn.boxes()[0]->caption.rfind("I can't write this file's name into a Poser "
                                                 "file: ",
                                                 0),
                  0u)
            << p.wn.boxes()[0]->caption;
        EXPECT_EQ(p.wn.boxes()[0]->text, printable(chosen));
        EXPECT_EQ(p.line(p.find("a_1")->geomline), before);
    }
    p.readfile(p.lib("Props/Tallyman/Ball.pp2"));
    const std::string obj = p.geom("x\rrunPythonScript evil.py\r.obj");
    p.wn.log.clear();
    p.select("ball_1");
    p.wn.files.push_back(obj);
    shellcommand(p.a, CMD_EXTRACT);
    ASSERT_EQ(p.wn.boxes().size(), 1u);
    EXPECT_FALSE(fs::exists(obj));
    EXPECT_EQ(p.find("ball_1")->ge, 1);
}
#endif

TEST(Repoint, WorkSpaceRunsOut) {
    toolprogram p;
    p.readfile(p.lib("Props/Tallyman/Crate.pp2"));
    item* crate = p.find("crate_1");
    const std::string obj = p.geom("Tallyman/crate.obj");
    getws(p.a.sc, int(p.a.sc.wwe - p.a.sc.ww) - 10); // nearly all used
    const char* before = p.a.sc.lines[crate->geomline];
    p.select("crate_1");
    p.wn.answers.push_back(ANSWER_YES);
    p.wn.files.push_back(obj);
    shellcommand(p.a, CMD_REPOINT);
    ASSERT_EQ(p.wn.boxes().size(), 2u);
    EXPECT_EQ(p.wn.boxes()[1]->text, "I ran out of work space, so I changed none of these lines");
    EXPECT_EQ(p.a.sc.lines[crate->geomline], before);
    // An item whose blocks name its geometry twice: with room for one new line, neither
    // line changes and nothing is marked as changed.
    p.read("{\nprop box_1\n\t{\n\tobjFileGeom 0 0 :Runtime:Geometries:a.obj\n\t}\n"
           "prop box_1\n\t{\n\tobjFileGeom 0 0 :Runtime:Geometries:a.obj\n\t}\n}\n");
    getws(p.a.sc, int(wsleft(p.a.sc)) - 80);
    p.wn.log.clear();
    p.select("box_1");
    p.wn.files.push_back(obj);
    shellcommand(p.a, CMD_REPOINT);
    ASSERT_EQ(p.wn.boxes().size(), 1u);
    EXPECT_EQ(p.wn.boxes()[0]->text, "I ran out of work space, so I changed none of these lines");
    EXPECT_EQ(p.line(3), "\tobjFileGeom 0 0 :Runtime:Geometries:a.obj");
    EXPECT_EQ(p.line(7), "\tobjFileGeom 0 0 :Runtime:Geometries:a.obj");
    EXPECT_FALSE(p.a.sc.edited);
}

TEST(Relative, TexturePaths) {
    toolprogram p;
    const std::string t = "{\nprop a_1\n\t{\n\tmaterial m\n\t\t{\n"
                          "\t\ttextureMap \"" +
                          native(p.poser + "/Runtime/Textures/skin.png") +
                          "\"\n"
                          "\t\tbumpMap \"" +
                          p.poser + native("X/Runtime/b.png") +
                          "\"\n"
                          "\t\treflectionMap \":Runtime:Textures:r.png\"\n"
                          "\t\ttransparencyMap \"/elsewhere/t.png\"\n"
                          "\t\tdisplacementMap NO_MAP\n\t\t}\n\t}\n}\n";
    p.read(t);
    p.a.v.scroffset = 0;
    shellcommand(p.a, CMD_RELATIVE);
    ASSERT_EQ(p.wn.boxes().size(), 1u);
    EXPECT_EQ(p.wn.boxes()[0]->text,
              "I changed 1 texture map pointer: write the Poser file to keep it");
    EXPECT_EQ(p.wn.boxes()[0]->caption, "TALLYMAN");
    EXPECT_EQ(p.line(5), "\t\ttextureMap \":Runtime:Textures:skin.png\"");
    // A sibling folder whose name starts with the Poser folder's is not inside it.
    EXPECT_EQ(p.line(6), "\t\tbumpMap \"" + p.poser + native("X/Runtime/b.png") + "\"");
    EXPECT_EQ(p.line(7), "\t\treflectionMap \":Runtime:Textures:r.png\"");
    EXPECT_EQ(p.line(8), "\t\ttransparencyMap \"/elsewhere/t.png\"");
    // Materials are now listed; the menu's tick is not touched.
    EXPECT_EQ(p.a.v.opt.showmat, 1);
    EXPECT_FALSE(p.wn.checks[CMD_SHOWMAT]);
    EXPECT_NE(drawnstarting(p.screen(), " materia"), nullptr);
    // A second run changes nothing.
    p.wn.log.clear();
    shellcommand(p.a, CMD_RELATIVE);
    EXPECT_EQ(p.wn.boxes()[0]->text, "I changed no texture map pointers");
}

TEST(CopyTree, AFigureIntoAnEchoFolder) {
    toolprogram p;
    const std::string cr2 = p.lib("Character/Tallyman/Mannequin.cr2");
    p.tree.write("Poser/Runtime/Libraries/Character/Tallyman/Mannequin.rsr", "resource");
    p.tree.write("Poser/Runtime/Textures/Ground Default Texture.tif", "ground");
    p.readfile(cr2);
    const fs::path echo = p.tree.path / "Echo";
    fs::create_directory(echo);
    p.wn.files.push_back(echo.string());
    shellcommand(p.a, CMD_COPYTREE);
    auto d = p.wn.dialogs();
    ASSERT_EQ(d.size(), 1u);
    // The folder chooser, opened at the Poser folder.
    EXPECT_EQ(d[0]->text, "echo folder for this model's files?");
    EXPECT_EQ(d[0]->caption, p.poser);
    EXPECT_EQ(d[0]->extra, p.poser + "||");
    EXPECT_EQ(d[0]->style, 2u);
    auto boxes = p.wn.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The cr2 and its .rsr, the figure's OBJ (named twice), the bald head, three textures
    // and the ground texture; eye.png is missing, not counted, and named after the count.
    const std::string eye =
        "\n" + native(p.poser + "/Runtime/Textures/Tallyman/eye.png") + ": missing";
    EXPECT_EQ(boxes[0]->text, "I copied 8 files from " + p.poser + " to " + echo.string() + eye);
    EXPECT_EQ(boxes[0]->caption, "copying");
    for (const char* f :
         {"Runtime/Libraries/Character/Tallyman/Mannequin.cr2",
          "Runtime/Libraries/Character/Tallyman/Mannequin.rsr",
          "Runtime/Geometries/Tallyman/mannequin.obj", "Runtime/Geometries/Tallyman/head_bald.obj",
          "Runtime/Textures/Tallyman/wood.png", "Runtime/Textures/Tallyman/shine.png",
          "Runtime/Textures/Tallyman/grain.png", "Runtime/Textures/Ground Default Texture.tif"})
        EXPECT_TRUE(fs::exists(echo / f)) << f;
    EXPECT_EQ(slurp((echo / "Runtime/Libraries/Character/Tallyman/Mannequin.cr2").string()),
              normalised(slurp(cr2)));
    // Twice: only the examined file is written again; every other file, there already, is
    // named as kept, geometry and textures too.
    p.wn.log.clear();
    p.wn.files.push_back(echo.string() + char(fs::path::preferred_separator));
    shellcommand(p.a, CMD_COPYTREE);
    const std::string again = p.wn.boxes()[0]->text;
    EXPECT_EQ(again.rfind("I copied 1 file from " + p.poser + " to " + echo.string() + "\n", 0), 0u)
        << again;
    for (const char* f :
         {"Runtime/Libraries/Character/Tallyman/Mannequin.rsr",
          "Runtime/Geometries/Tallyman/mannequin.obj", "Runtime/Geometries/Tallyman/head_bald.obj",
          "Runtime/Textures/Tallyman/wood.png", "Runtime/Textures/Tallyman/shine.png",
          "Runtime/Textures/Tallyman/grain.png", "Runtime/Textures/Ground Default Texture.tif"})
        EXPECT_NE(again.find("\n" + native((echo / f).string()) +
                             ": there already in the echo folder: not replaced"),
                  std::string::npos)
            << f;
    EXPECT_EQ(again.substr(again.size() - eye.size()), eye);
    // Into the Poser folder itself: every destination is its source, nothing is copied.
    p.wn.log.clear();
    p.wn.files.push_back(p.poser);
    shellcommand(p.a, CMD_COPYTREE);
    EXPECT_EQ(p.wn.boxes()[0]->text, "I copied 0 files from " + p.poser + " to " + p.poser + eye);
}

// A model read from a runtime, copied into the Poser folder: the Poser folder's own file of
// the same name is never replaced, and that is said; the command line names every file it
// did not copy and exits 1. A texture whose path is longer than 1,024 characters is found
// and copied, and its length said.
TEST(CopyTree, NothingSkippedInSilence) {
    toolprogram p;
    tempdir r;
    const std::string mine = p.tree.write("Poser/Runtime/Libraries/Props/box.pp2", "mine");
    const std::string theirs =
        r.write("Runtime/Libraries/Props/box.pp2",
                "{\nprop box_1\n\t{\n\tname Box\n\tmaterial m\n\t\t{\n"
                "\t\ttextureMap \":Runtime:Textures:gone.png\"\n\t\t}\n\t}\n}\n");
    p.a.st.addruntime(r.path.string().c_str());
    p.readfile(theirs);
    p.wn.log.clear();
    p.wn.files.push_back(p.poser);
    shellcommand(p.a, CMD_COPYTREE);
    EXPECT_EQ(slurp(mine), "mine");
    ASSERT_GE(p.wn.boxes().size(), 1u);
    const std::string said = p.wn.boxes()[0]->text;
    EXPECT_NE(said.find(native(mine) + ": there already in your Poser folder: not replaced"),
              std::string::npos)
        << said;
    // The box names the root the files came from: the runtime, not the Poser folder.
    p.wn.log.clear();
    const fs::path echo0 = p.tree.path / "Echo0";
    fs::create_directory(echo0);
    p.wn.files.push_back(echo0.string());
    shellcommand(p.a, CMD_COPYTREE);
    EXPECT_EQ(p.wn.boxes()[0]->text.rfind("I copied 1 file from " + native(r.path.string()) +
                                              " to " + echo0.string() + "\n",
                                          0),
              0u)
        << p.wn.boxes()[0]->text;
    EXPECT_NE(said.find("gone.png: missing"), std::string::npos) << said;
#ifndef _WIN32
    // A path of more than 1,024 characters: found, copied, said.
    std::string deep = "Runtime/Textures";
    while (deep.size() < 1100)
        deep += "/" + std::string(100, 'd');
    p.tree.write("Poser/" + deep + "/long.png", "png");
    std::string ref = deep.substr(std::string("Runtime").size());
    for (char& c : ref)
        if (c == '/') c = ':';
    const std::string model =
        p.tree.write("Poser/Runtime/Libraries/Props/long.pp2",
                     "{\nprop box_1\n\t{\n\tname Box\n\tmaterial m\n\t\t{\n\t\ttextureMap "
                     "\":Runtime" +
                         ref + ":long.png\"\n\t\t\n\t\t}\n\t}\n}\n");
    const fs::path echo = p.tree.path / "Echo";
    fs::create_directories(echo);
    run c = runcli({"--poser", p.poser, "copytree", model, "--echo", echo.string()});
    EXPECT_EQ(c.code, 0) << c.err;
    EXPECT_TRUE(fs::exists(echo / deep / "long.png"));
    EXPECT_NE(c.err.find("long.png: copied, but its path is longer than"), std::string::npos)
        << c.err;
    // The missing texture: named, exit 1.
    c = runcli({"--poser", p.poser, "--runtime", r.path.string(), "copytree", theirs, "--echo",
                echo.string()});
    EXPECT_EQ(c.code, 1);
    EXPECT_NE(c.err.find("tallyman-cli: not copied: " + native(p.poser) +
                         "/Runtime/Textures/gone.png (missing)"),
              std::string::npos)
        << c.err;
    // The message's lines are lines; a name's line break stays escaped (no forged line).
    EXPECT_EQ(c.err.find("\\x0a"), std::string::npos) << c.err;
    EXPECT_NE(c.err.find("copying: I copied 1 file from " + r.path.string() + " to " +
                         echo.string() + "\n" + p.poser + "/Runtime/Textures/gone.png: missing\n"),
              std::string::npos)
        << c.err;
    const std::string odd = r.write("Runtime/Libraries/Props/odd\nname.pp2", "{\nprop a_1\n}\n");
    c = runcli({"--poser", p.poser, "copytree", odd, "--echo", echo.string()});
    EXPECT_NE(c.err.find("odd\\x0aname.pp2"), std::string::npos) << c.err;
    EXPECT_EQ(c.err.find("\nname.pp2"), std::string::npos) << c.err;
#endif
}

TEST(CopyTree, ReferencesOutsideThePoserFolder) {
    toolprogram p;
    p.tree.write("secret.obj", "do not copy");
    const std::string t =
        "{\nprop a_1\n\t{\n\tobjFileGeom 0 0 :Runtime:..:..:secret.obj\n\t}\n"
        "prop b_1\n\t{\n\tobjFileGeom 0 0 \"" +
        (p.tree.path / "secret.obj").string() +
        "\"\n\t}\n"
        "prop c_1\n\t{\n\tobjFileGeom 0 0 :Runtime:Geometries:Tallyman:crate.obj\n\t}\n}\n";
    const std::string pp2 = p.tree.write("Poser/Runtime/Libraries/Props/t.pp2", t);
    p.readfile(pp2);
    const fs::path echo = p.tree.path / "Echo" / "deep";
    fs::create_directories(echo);
    p.wn.files.push_back(echo.string());
    shellcommand(p.a, CMD_COPYTREE);
    auto boxes = p.wn.boxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0]->caption, "this file is not in your Poser setup");
    EXPECT_EQ(boxes[0]->text, native(p.poser + "/Runtime/../../secret.obj"));
    EXPECT_EQ(boxes[1]->caption, "this file is not in your Poser setup");
    EXPECT_EQ(boxes[1]->text, (p.tree.path / "secret.obj").string());
    EXPECT_EQ(boxes[2]->caption, "copying");
    EXPECT_NE(boxes[2]->text.find("I copied 2 files"), std::string::npos);
    EXPECT_FALSE(fs::exists(p.tree.path / "Echo" / "secret.obj"));
    EXPECT_FALSE(fs::exists(p.tree.path / "secret.obj.tallyman-new"));
    EXPECT_TRUE(fs::exists(echo / "Runtime/Geometries/Tallyman/crate.obj"));

    // An examined file outside the Poser folder (or climbing out of it) is refused.
    for (const std::string& path :
         {(p.tree.path / "t.pp2").string(), native(p.poser + "/Runtime/../../t.pp2")}) {
        p.tree.write("t.pp2", t);
        p.readfile(path);
        p.wn.log.clear();
        shellcommand(p.a, CMD_COPYTREE);
        ASSERT_EQ(p.wn.boxes().size(), 1u);
        EXPECT_EQ(p.wn.boxes()[0]->caption,
                  "The file that I am looking at is not in your Poser area");
        EXPECT_TRUE(p.wn.dialogs().empty());
    }
}

TEST(Tools, CommandLine) {
    toolprogram p;
    auto cli = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"--poser", p.poser});
        return runcli(args).code;
    };
    const std::string ball = p.lib("Props/Tallyman/Ball.pp2");
    const std::string out = p.lib("Props/Tallyman/BallOut.pp2");
    EXPECT_EQ(
        cli({"extract", ball, "--item", "ball_1", "--obj", p.geom("Tallyman/b.obj"), "-o", out}),
        0);
    EXPECT_NE(slurp(out).find("objFileGeom 0 0 :Runtime:Geometries:Tallyman:b.obj"),
              std::string::npos);
    EXPECT_EQ(
        cli({"extract", ball, "--item", "#1", "--obj", (p.tree.path / "outside.obj").string()}), 2);
    EXPECT_EQ(cli({"extract", ball, "--item", "nosuch", "--obj", "x.obj"}), 2);
    const std::string crate = p.lib("Props/Tallyman/Crate.pp2");
    EXPECT_EQ(cli({"repoint", crate, "--item", "crate_1", "--obj", p.geom("Tallyman/head_bald.obj"),
                   "-o", out}),
              0);
    EXPECT_NE(slurp(out).find(":Runtime:Geometries:Tallyman:head_bald.obj"), std::string::npos);
    EXPECT_EQ(cli({"relative", crate, "-o", out}), 0);
    EXPECT_EQ(cli({"write", crate, "-o", out}), 0);
    EXPECT_EQ(slurp(out), normalised(slurp(crate)));
    const std::string echo = (p.tree.path / "Echo").string();
    fs::create_directory(echo);
    EXPECT_EQ(cli({"copytree", crate, "--echo", echo}), 0);
    EXPECT_TRUE(fs::exists(echo + "/Runtime/Geometries/Tallyman/crate.obj"));
    EXPECT_EQ(cli({"write", crate}), 2); // no -o
}

// A file dialog has no body to carry a sentence: each command's dialog title is short
// enough for its title bar (every dialog cancelled here).
TEST(Dialogs, TitlesAreShort) {
    toolprogram p;
    p.readfile(p.lib("Props/Tallyman/Ball.pp2"));
    std::set<std::string> titles;
    for (int cmd : {CMD_READ, CMD_WRITE, CMD_EXTRACT, CMD_REPOINT, CMD_COPYTREE, CMD_FOLDERCHECK,
                    CMD_POSERFOLDER, CMD_IMPORTRUNTIMES, CMD_RUNTIMES}) {
        p.wn.log.clear();
        p.wn.yesno = ANSWER_YES;
        p.select("ball_1");
        shellcommand(p.a, cmd);
        for (const recorded* d : p.wn.dialogs()) {
            titles.insert(d->text);
            EXPECT_LE(d->text.size(), BOXTITLE) << cmd << ": " << d->text;
        }
    }
    EXPECT_GE(titles.size(), 7u);
}
