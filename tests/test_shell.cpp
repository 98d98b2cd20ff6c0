// The program as a user drives it, through the headless window: starting, the Poser
// folder setting, reading by dialog, drop and command line, keys, the mouse, the menu,
// help, output, exit, and events arriving while a box is open.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include <functional>

#include "listing/listing.h"
#include "support.h"
#include "version.h"

static const std::string workshop = "Scene/Tallyman/Workshop.pz3";

// ---- start and the Poser folder ----

TEST(Start, AsksForThePoserFolderOnceAndRemembers) {
    session s;
    const std::string chosen = examplesdir() + "/Runtime/Libraries/Scene/Tallyman/Workshop.pz3";
    // The folder itself: the example holds nothing but its Runtime folder.
    s.wn.files.push_back(native(examplesdir()));
    userfoldersin(s.dir.path);
    std::error_code ec;
    fs::path old = fs::current_path();
    fs::current_path(s.dir.path);
    EXPECT_TRUE(shellcreate(s.a, 1, nullptr));
    fs::current_path(old);
    auto dialogs = s.wn.dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0]->text, "your Poser folder (it holds Runtime)?");
    EXPECT_EQ(dialogs[0]->style, 2u); // the platform's folder chooser
    // Opened at the home folder before any Poser folder is known.
#ifdef _WIN32
    const char* home = getenv("USERPROFILE");
#else
    const char* home = getenv("HOME");
#endif
    EXPECT_EQ(dialogs[0]->extra, std::string(home ? home : "") + "||");
    auto boxes = s.wn.boxes();
    ASSERT_EQ(boxes.size(), 2u); // what to choose, said first; what was kept
    EXPECT_EQ(boxes[0]->caption, "your Poser folder");
    EXPECT_EQ(boxes[1]->text, examplesdir());
    EXPECT_EQ(boxes[1]->caption,
              "I have remembered in an *.ini file that your Poser installation is at");
    EXPECT_EQ(boxes[1]->style, (unsigned)BOX_OK);
    EXPECT_STREQ(s.a.st.posername, examplesdir().c_str());
    // No settings file in the start folder: the user's settings folder keeps it, not the
    // folder the program happened to start in.
    EXPECT_FALSE(fs::exists(s.dir.path / "tallyman.ini"));
#ifndef _WIN32
    EXPECT_EQ(std::string(s.a.st.ininame), (s.dir.path / "config/tallyman/tallyman.ini").string());
    EXPECT_EQ(std::string(s.a.st.errname), (s.dir.path / "state/tallyman/t$error.txt").string());
#endif
    EXPECT_EQ(slurp(s.a.st.ininame), "[poserinfo]\nposeraddr=" + examplesdir() + "\n");
    // The menu's three options that start on are ticked.
    EXPECT_TRUE(s.wn.checks[CMD_SHOWONIK] && s.wn.checks[CMD_SHOWMAG] && s.wn.checks[CMD_SHOWCAM]);
    EXPECT_EQ(s.wn.checks.size(), 3u);

    // A portable setup (tallyman.ini in the start folder) is read without asking.
    program again(examplesdir());
    EXPECT_TRUE(again.wn.dialogs().empty());
    EXPECT_EQ(std::string(again.a.st.ininame), (again.dir.path / "tallyman.ini").string());
    // The next start, from any other folder, reads the user's settings without asking.
    userfoldersin(s.dir.path);
    tempdir elsewhere;
    headless wn2;
    app a2(wn2);
    fs::current_path(elsewhere.path);
    EXPECT_TRUE(shellcreate(a2, 1, nullptr));
    fs::current_path(old);
    EXPECT_STREQ(a2.st.ininame, s.a.st.ininame);
    EXPECT_TRUE(fs::is_empty(elsewhere.path)); // nothing written where it started
    EXPECT_TRUE(wn2.dialogs().empty());
    EXPECT_STREQ(a2.st.posername, examplesdir().c_str());
}

TEST(Start, RefusingTheFolderEndsTheProgram) {
    struct {
        std::optional<std::string> answer;
        const char* text;
        const char* caption;
    } cases[] = {
        {std::nullopt, "I need this information to be able to run some commands.", "Exiting"},
        {std::string("nofolder.txt"), "nofolder.txt", "This is not a valid file name. Exiting"},
    };
    for (auto& c : cases) {
        session s;
        s.a.st.style = fsys::PathStyle::posix;
        s.wn.files.push_back(c.answer);
        EXPECT_FALSE(s.create());
        auto boxes = s.wn.boxes();
        ASSERT_EQ(boxes.size(), 2u);
        // Said before the chooser opened: Cancel there ends the program.
        EXPECT_NE(boxes[0]->text.find("Cancel there ends the program"), std::string::npos);
        EXPECT_LT(boxes[0] - &s.wn.log[0], s.wn.dialogs()[0] - &s.wn.log[0]);
        EXPECT_EQ(boxes[1]->text, c.text);
        EXPECT_EQ(boxes[1]->caption, c.caption);
        EXPECT_TRUE(boxes[1]->owned);
        EXPECT_TRUE(s.wn.quitted);
        EXPECT_TRUE(s.a.ended);
        EXPECT_FALSE(fs::exists(s.a.st.ininame));
        // Nothing is handled any more.
        s.wn.log.clear();
        shellcommand(s.a, CMD_HELP);
        shelldrop(s.a, {examplefile(workshop)});
        s.wn.repaint();
        EXPECT_TRUE(s.wn.log.empty());
        EXPECT_TRUE(s.wn.lastpaint().empty());
    }
}

TEST(Start, FolderCommandChangesTheSetting) {
    program p;
    p.readfile(examplefile(workshop));
    tempdir other;
    other.write("Runtime/x.txt", "x");
    p.wn.files.push_back(other.path.string());
    shellcommand(p.a, CMD_POSERFOLDER);
    auto d = p.wn.dialogs();
    ASSERT_EQ(d.size(), 1u);
    // The folder chooser, opened at the current Poser folder.
    EXPECT_EQ(d[0]->caption, examplesdir());
    EXPECT_EQ(d[0]->extra, examplesdir() + "||");
    EXPECT_STREQ(p.a.st.posername, other.path.string().c_str());
    EXPECT_NE(
        slurp((p.dir.path / "tallyman.ini").string()).find("poseraddr=" + other.path.string()),
        std::string::npos);
    // Cancelling the request keeps the address, the program and the file listed.
    const std::string ini = slurp(p.a.st.ininame);
    p.wn.log.clear();
    shellcommand(p.a, CMD_POSERFOLDER);
    EXPECT_FALSE(p.a.ended);
    EXPECT_FALSE(p.wn.quitted);
    EXPECT_TRUE(p.wn.boxes().empty());
    EXPECT_STREQ(p.a.st.posername, other.path.string().c_str());
    EXPECT_EQ(slurp(p.a.st.ininame), ini);
    EXPECT_GT(p.a.sc.nn, 1);
}

TEST(Settings, IniFilesKeepOtherContent) {
    tempdir t;
    const std::string ini =
        t.write("tallyman.ini", "; mine\r\n[other]\r\nposeraddr=keep\r\n"
                                "[PoserInfo]\r\nPoserAddr = C:\\Old\r\nx=1\r\n");
    char v[256];
    EXPECT_TRUE(readinivalue(ini.c_str(), "poserinfo", "poseraddr", v, sizeof v));
    EXPECT_STREQ(v, "C:\\Old");
    ASSERT_TRUE(writeinivalue(ini.c_str(), "poserinfo", "poseraddr", "D:\\Poser 11"));
    EXPECT_EQ(
        slurpbytes(ini),
        "; mine\r\n[other]\r\nposeraddr=keep\r\n[PoserInfo]\r\nposeraddr=D:\\Poser 11\nx=1\r\n");
    EXPECT_TRUE(readinivalue(ini.c_str(), "poserinfo", "poseraddr", v, sizeof v));
    EXPECT_STREQ(v, "D:\\Poser 11");
    // A value longer than the reader's buffer is cut; an empty value reads as missing.
    const std::string longv(300, 'p');
    ASSERT_TRUE(writeinivalue(ini.c_str(), "poserinfo", "poseraddr", longv.c_str()));
    EXPECT_TRUE(readinivalue(ini.c_str(), "poserinfo", "poseraddr", v, 256));
    EXPECT_EQ(std::string(v), longv.substr(0, 255));
    const std::string fresh = (t.path / "new.ini").string();
    ASSERT_TRUE(writeinivalue(fresh.c_str(), "poserinfo", "poseraddr", "/opt/poser"));
    EXPECT_EQ(slurp(fresh), "[poserinfo]\nposeraddr=/opt/poser\n");
    EXPECT_FALSE(
        readinivalue((t.path / "none.ini").string().c_str(), "poserinfo", "poseraddr", v, 256));
    EXPECT_STREQ(v, "");
    EXPECT_FALSE(writeinivalue((t.path / "no" / "x.ini").string().c_str(), "s", "k", "v"));
}

// ---- reading ----

TEST(Reading, CommandLineFileAfterTheFirstPaint) {
    const std::string file = examplefile(workshop);
    program p(examplesdir(), 2, file.c_str());
    // The first paint drew the empty listing, then the read repainted with the file.
    ASSERT_GE(p.wn.paints.size(), 2u);
    EXPECT_EQ(p.wn.paints[0][0].text, "I haven't read a file yet");
    EXPECT_EQ(p.row(2), file);
    EXPECT_EQ(p.wn.title, "tallyman: " + file);
    EXPECT_EQ(p.a.Argc, 0);
    const size_t paints = p.wn.paints.size();
    p.wn.repaint();
    EXPECT_EQ(p.wn.paints.size(), paints + 1); // read once only

    program gone(examplesdir(), 2, "/no/such/file.cr2");
    auto boxes = gone.wn.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->caption, "I can't open this file");
    // Only the root item remains, and no text.
    EXPECT_EQ(gone.row(2), "/no/such/file.cr2");
    EXPECT_EQ(gone.row(3), "0 characters, 0 props, has 0 bytes, 0 lines");
}

TEST(Reading, OpenDialog) {
    program p;
    p.wn.files.push_back(std::nullopt);
    shellcommand(p.a, CMD_READ);
    auto d = p.wn.dialogs();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0]->text, "file to check?");
    EXPECT_EQ(d[0]->caption, "");
    EXPECT_EQ(d[0]->extra, examplesdir() +
                               "|Poser files|"
                               "*.CR2;*.PP2;*.PZ3;*.CM2;*.FC2;*.HR2;*.HD2;*.LT2;*.PZ2;*.MT5;*.MC6;"
                               "*.CRZ;*.PPZ;*.PZZ;*.CMZ;*.FCZ;*.HRZ;*.HDZ;*.LTZ;*.P2Z;*.MZ5;*.MCZ");
    EXPECT_EQ(d[0]->style, 0u);
    EXPECT_EQ(p.a.sc.nn, 0); // cancelled: nothing read
    p.wn.files.push_back(examplefile(workshop));
    p.a.v.scroffset = -3;
    shellcommand(p.a, CMD_READ);
    EXPECT_EQ(p.a.v.scroffset, 0);
    EXPECT_EQ(p.row(2), examplefile(workshop));
    // The next dialog starts from the file read last.
    p.wn.files.push_back(std::nullopt);
    shellcommand(p.a, CMD_READ);
    EXPECT_EQ(p.wn.dialogs().back()->caption, examplefile(workshop));
}

TEST(Reading, Drops) {
    tempdir t;
    struct {
        std::string name;
        bool accepted;
    } names[] = {{"A.CR2", true}, {"a.cr2", true},          {"x.Pz2", true},
                 {".cr2", false}, {"scene.cr2.bak", false}, {"notes.txt", false}};
    for (auto& n : names) {
        program p;
        // Accepted names are dropped as real files; a refused name is not even opened.
        const std::string path =
            n.accepted ? t.write(n.name, "{\nprop dropped_1\n\t{\n\t}\n}\n") : n.name;
        shelldrop(p.a, {path});
        if (n.accepted) {
            EXPECT_NE(p.find("dropped_1"), nullptr) << n.name;
            EXPECT_TRUE(p.wn.boxes().empty());
        } else {
            EXPECT_EQ(p.a.sc.nn, 0) << n.name;
            auto boxes = p.wn.boxes();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0]->text, path);
            EXPECT_EQ(boxes[0]->caption, "I can't handle this sort of file");
            EXPECT_FALSE(boxes[0]->owned);
            EXPECT_STREQ(p.a.sc.filename, path.c_str());
        }
    }
    // Two files at once: refused, nothing read; one replaces the listing and scrolls to the top.
    program p;
    p.readfile(examplefile(workshop));
    p.a.v.scroffset = -5;
    shelldrop(p.a, {examplefile(workshop), examplefile("Props/Tallyman/Ball.pp2")});
    auto boxes = p.wn.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // Answered with what came, so the user drops the one to read.
    EXPECT_EQ(boxes[0]->caption, "one file at a time please");
    EXPECT_NE(boxes[0]->text.find("You dropped 2 files"), std::string::npos);
    EXPECT_NE(boxes[0]->text.find("\n" + examplefile("Props/Tallyman/Ball.pp2")),
              std::string::npos);
    EXPECT_TRUE(boxes[0]->owned);
    EXPECT_NE(p.find("MAIN_CAMERA"), nullptr);
    shelldrop(p.a, {examplefile("Props/Tallyman/Ball.pp2")});
    EXPECT_EQ(p.find("MAIN_CAMERA"), nullptr);
    EXPECT_NE(p.find("ball_1"), nullptr);
    EXPECT_EQ(p.a.v.scroffset, 0);
}

TEST(Reading, OverfullTableCountsAsEmpty) {
    std::string t = "{\n";
    for (int i = 0; i < MAXITEMS; ++i)
        t += "prop p" + std::to_string(i) + "\n\t{\n\t}\n";
    program p;
    const std::string big = p.dir.write("big.pz3", t + "}\n");
    shelldrop(p.a, {big});
    auto boxes = p.wn.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->text, big);
    EXPECT_EQ(boxes[0]->caption, "I haven't got enough work space to read this file in.");
    EXPECT_EQ(p.row(1), "I haven't read a file yet");
    shellcommand(p.a, CMD_OUTPUT);
    EXPECT_EQ(p.wn.boxes().back()->text, READFIRST);
    EXPECT_EQ(p.wn.boxes().back()->caption, READFIRSTCAPTION);
    EXPECT_FALSE(p.wn.enabled.at(CMD_OUTPUT));
}

// ---- keys, mouse, menu ----

// A scene with n props: n + 1 item lines.
static std::string props(int n) {
    std::string t = "{\n";
    for (int i = 0; i < n; ++i)
        t += "prop p" + std::to_string(i) + "\n\t{\n\t}\n";
    return t + "}\n";
}

TEST(Keys, Scrolling) {
    struct {
        int items; // props in the file
        bool ctrl;
        std::vector<int> keys;
        int offset;
    } cases[] = {
        {99, false, {VK_END_}, -90},
        {99, true, {VK_END_}, -90},
        {0, false, {VK_END_}, 0},
        {19, false, {VK_NEXT_}, -15},
        {19, false, {VK_NEXT_, VK_NEXT_}, -15},
        {99, true, {VK_NEXT_, VK_NEXT_}, -60},
        {99, false, {VK_NEXT_, VK_PRIOR_}, 0},
        {99, false, {VK_PRIOR_, VK_PRIOR_, VK_PRIOR_}, 0},
        {99, false, {VK_END_, VK_HOME_}, 0},
        {99, true, {VK_END_, VK_PRIOR_}, -60},
    };
    for (auto& c : cases) {
        program p;
        p.read(props(c.items), "many.pz3");
        if (c.ctrl) keymessage(p.a, VK_CONTROL_, true);
        for (int k : c.keys)
            p.key(k);
        EXPECT_EQ(p.a.v.scroffset, c.offset) << c.items << " " << c.ctrl << " " << c.keys.size();
    }
    // Page Up past the top is undone by the next paint.
    program p;
    p.read(props(40), "many.pz3");
    p.key(VK_PRIOR_);
    EXPECT_EQ(p.a.v.scroffset, 0);
    EXPECT_EQ(p.row(1), "listing of items in Poser file");
    p.key(VK_NEXT_);
    // The marks have row 1, the window's top row, to themselves: 15 rows up (headings,
    // column header, root, p0 to p9), p10 would be on row 1, so the first line below the
    // marks is p11's, which reads whole.
    EXPECT_EQ(p.find("p10")->lp, -9999);
    EXPECT_EQ(p.find("p11")->lp, 30);
    EXPECT_EQ(p.row(1).find_first_not_of("^ /"), std::string::npos) << p.row(1);
    EXPECT_NE(p.row(1).find('^'), std::string::npos);
    EXPECT_NE(p.row(2).find("p11"), std::string::npos) << p.row(2);
    EXPECT_EQ(p.row(2).find('^'), std::string::npos) << p.row(2);
    // Each mark lies inside the window: a text's bottom at y shows when y > 0.
    for (const drawn& d : p.screen())
        if (d.text == "^") {
            EXPECT_GT(d.y, 0);
        }
}

TEST(Keys, ArrowsAndTheWheel) {
    struct {
        int items; // props in the file
        std::vector<int> keys;
        std::vector<int> wheel; // notches, after the keys
        int offset;
    } cases[] = {
        {99, {VK_DOWN_}, {}, -1},
        {99, {VK_DOWN_, VK_DOWN_, VK_UP_}, {}, -1},
        {99, {VK_UP_}, {}, 0},             // past the top: the paint puts it back
        {0, {VK_DOWN_, VK_DOWN_}, {}, -1}, // the root is the one line below
        {99, {}, {-1}, -3},
        {99, {}, {-2, 1}, -3},
        {99, {}, {-1, 5}, 0},
        {19, {}, {-1000}, -18}, // no further than Page Down goes
        {20, {}, {-1000}, -21}, // 21 lines: the last stop shows the last line
        {99, {VK_DOWN_}, {-1}, -4},
    };
    for (auto& c : cases) {
        program p;
        p.read(props(c.items), "many.pz3");
        for (int k : c.keys)
            p.key(k);
        for (int n : c.wheel)
            wheel(p.a, n);
        EXPECT_EQ(p.a.v.scroffset, c.offset)
            << c.items << " " << c.keys.size() << " " << c.wheel.size();
    }
    // A turn of the wheel repaints; none while a box is open.
    program p;
    p.read(props(99), "many.pz3");
    const size_t paints = p.wn.paints.size();
    wheel(p.a, -1);
    EXPECT_EQ(p.wn.paints.size(), paints + 1);
    EXPECT_EQ(p.find("p2")->lp, 75); // row 8, three up
    p.a.ui.busy = true;
    wheel(p.a, -1);
    EXPECT_EQ(p.a.v.scroffset, -3);
}

// A window narrower than the listing scrolls sideways: the arrow keys (and the front ends'
// tilted or Shift-turned wheel) drop the rows' first columns, within the widest row.
TEST(Keys, SidewaysWithinTheWidestRow) {
    program p;
    p.readfile(examplefile(workshop));
    const std::string header = p.row(5);
    p.key(VK_RIGHT_);
    EXPECT_EQ(p.a.v.xoffset, SIDESTEP);
    EXPECT_EQ(p.row(5), header.substr(SIDESTEP));
    EXPECT_EQ(p.row(1), std::string("listing of items in Poser file").substr(SIDESTEP));
    sideways(p.a, 100000);
    EXPECT_EQ(p.a.v.xoffset, p.a.v.widest - 1);
    EXPECT_FALSE(p.screen().empty()); // the widest row's last column still shows
    p.key(VK_LEFT_);
    EXPECT_EQ(p.a.v.xoffset, p.a.v.widest - 1 - SIDESTEP);
    sideways(p.a, -100000);
    EXPECT_EQ(p.row(5), header);
    // Ignored while a box is open.
    p.a.ui.busy = true;
    sideways(p.a, SIDESTEP);
    EXPECT_EQ(p.a.v.xoffset, 0);
}

// The window holds 40 whole rows (600 pixels of 15): the line on row 40 is drawn, the
// next one is not; a listing that exactly fills the window shows its last line.
TEST(Keys, TheLastRowThatFitsIsDrawn) {
    for (int height : {600, 614}) {
        program p;
        p.wn.height = height;
        p.read(props(35), "many.pz3"); // rows 1-4 headings, 5 the root, p0 to p34 on 6 to 40
        ASSERT_NE(p.find("p34"), nullptr);
        EXPECT_EQ(p.find("p34")->lp, 600) << height;
        EXPECT_EQ(p.row(40).substr(0, 9), " prop    ") << height;
        program q;
        q.wn.height = height;
        q.read(props(36), "many.pz3");
        EXPECT_EQ(q.find("p34")->lp, 600) << height;
        EXPECT_EQ(q.find("p35")->lp, -9999) << height;
    }
}

// Escape on the selection: an embedded prop extracts; a prop, character or alternate
// geometry with a geometry line changes its pointer; anything else is said (why, or how to
// select), never ignored.
TEST(Keys, EscapeOnTheSelection) {
    struct {
        const char* file;
        const char* idf;   // null: no selection
        const char* first; // the first box or dialog, "" for none
    } cases[] = {
        {"Scene/Tallyman/Workshop.pz3", "mat_1", "file to write to?"},
        {"Scene/Tallyman/Workshop.pz3", "crate_1",
         "this file exists: do you want to change the pointer?"},
        {"Scene/Tallyman/Workshop.pz3", "lamp_1", "new geometry file?"},
        {"Scene/Tallyman/Workshop.pz3", "1",
         "this file exists: do you want to change the pointer?"},
        {"Character/Tallyman/Mannequin.cr2", "head_bald",
         "this file exists: do you want to change the pointer?"},
        {"Scene/Tallyman/Workshop.pz3", "base_1", "Escape"},
        {"Scene/Tallyman/Workshop.pz3", "MAIN_CAMERA", "Escape"},
        {"Scene/Tallyman/Workshop.pz3", "Wood", "Escape"},
        {"Scene/Tallyman/Workshop.pz3", nullptr, "Escape"},
    };
    for (auto& c : cases) {
        program p;
        p.readfile(examplefile(c.file));
        p.a.sc.selitem = c.idf ? p.find(c.idf) : nullptr;
        ASSERT_EQ(p.a.sc.selitem == nullptr, c.idf == nullptr) << c.idf;
        p.wn.log.clear();
        p.key(VK_ESCAPE_);
        std::string first;
        for (const recorded& r : p.wn.log)
            if (r.what == recorded::box) {
                first = r.caption;
                break;
            } else if (r.what == recorded::dialog) {
                first = r.text;
                break;
            }
        EXPECT_EQ(first, c.first) << (c.idf ? c.idf : "no selection");
        if (first == "Escape") {
            const std::string said = p.wn.boxes()[0]->text;
            EXPECT_NE(said.find(c.idf ? "is none of these" : "Hold Z and click"), std::string::npos)
                << said;
        }
    }
}

// The recent files: the last eight read, most recent first, kept in the settings file;
// one that is gone gives the box when chosen and leaves the list.
TEST(Recent, TheLastEightFilesRead) {
    program p;
    std::vector<std::string> files;
    for (int i = 0; i < 10; ++i)
        files.push_back(p.dir.write("f" + std::to_string(i) + ".pp2", "{\n}\n"));
    EXPECT_TRUE(p.wn.recent.empty());
    p.readfile(files[0]);
    p.readfile(files[1]);
    p.readfile(files[0]);
    EXPECT_EQ(p.wn.recent, (std::vector<std::string>{files[0], files[1]}));
    for (int i = 2; i < 10; ++i)
        p.readfile(files[i]);
    ASSERT_EQ(p.wn.recent.size(), 8u);
    EXPECT_EQ(p.wn.recent.front(), files[9]);
    EXPECT_EQ(p.wn.recent.back(), files[2]);
    // A file that cannot be read is not remembered.
    p.dir.write("folder/x", "x");
    p.readfile((p.dir.path / "folder").string());
    p.readfile((p.dir.path / "nothing.pp2").string());
    p.readfile(p.dir.write("damaged.crz", std::string("\x1f\x8b\x08\0", 4)));
    EXPECT_EQ(p.wn.recent.front(), files[9]);
    // Kept in the settings file, read at the next start.
    const std::string ini = slurp(p.a.st.ininame);
    EXPECT_NE(ini.find("[recent]\nfile1=" + files[9] + "\nfile2=" + files[8] + "\n"),
              std::string::npos)
        << ini;
    program q;
    q.dir.write("tallyman.ini", ini);
    q.start(1, nullptr);
    EXPECT_EQ(q.wn.recent, p.wn.recent);
    // Chosen from the menu: read, and to the top.
    shellcommand(q.a, RECENTFIRST + 3);
    EXPECT_EQ(std::string(q.a.sc.orig), files[6]);
    EXPECT_EQ(q.wn.recent.front(), files[6]);
    // Gone: the box, and out of the list and the file.
    fs::remove(files[8]);
    q.wn.log.clear();
    shellcommand(q.a, RECENTFIRST + 2);
    ASSERT_EQ(q.wn.boxes().size(), 1u);
    EXPECT_EQ(q.wn.boxes()[0]->caption,
              "I can't open this file: I have taken it off the recent files");
    EXPECT_EQ(q.wn.boxes()[0]->text, files[8]);
    EXPECT_EQ(q.wn.recent.size(), 7u);
    EXPECT_EQ(std::count(q.wn.recent.begin(), q.wn.recent.end(), files[8]), 0);
    EXPECT_EQ(slurp(q.a.st.ininame).find(files[8]), std::string::npos);
    EXPECT_EQ(std::string(q.a.sc.orig), files[6]) << "nothing else read";
    shellcommand(q.a, RECENTFIRST + 7); // past the list: nothing
    EXPECT_EQ(q.wn.recent.size(), 7u);
}

TEST(Keys, OptionLettersAndMenu) {
    program p;
    p.readfile(examplefile(workshop));
    p.a.v.scroffset = -2;
    p.key('L');
    EXPECT_EQ(p.a.v.opt.showmat, 1);
    EXPECT_TRUE(p.wn.checks[CMD_SHOWMAT]);
    EXPECT_EQ(p.a.v.scroffset, 0);
    EXPECT_NE(drawnstarting(p.screen(), " materia"), nullptr);
    // From the menu the same option keeps the scroll position.
    p.a.v.scroffset = -2;
    shellcommand(p.a, CMD_SHOWMAT);
    EXPECT_EQ(p.a.v.opt.showmat, 0);
    EXPECT_FALSE(p.wn.checks[CMD_SHOWMAT]);
    EXPECT_EQ(p.a.v.scroffset, -2);
    EXPECT_EQ(drawnstarting(p.screen(), " materia"), nullptr);
    // G and N keep the offset too; every letter flips its own flag and menu tick.
    const int redraws = p.wn.menuredraws;
    for (const optionentry& e : optiontable) {
        p.a.v.scroffset = -1;
        const uint8_t before = p.a.v.opt.*(e.flag);
        p.key(e.key);
        EXPECT_NE(p.a.v.opt.*(e.flag), before) << e.key;
        EXPECT_EQ(p.wn.checks[e.id], p.a.v.opt.*(e.flag) != 0) << e.key;
        EXPECT_EQ(p.a.v.scroffset, e.keytotop ? 0 : -1) << e.key;
    }
    EXPECT_EQ(p.wn.menuredraws, redraws + 12);
    // Key up does nothing but clear its key state; 259, 271 and 300 do nothing.
    p.wn.log.clear();
    const size_t paints = p.wn.paints.size();
    keymessage(p.a, 'L', false);
    for (int id : {259, 271, 300, 255})
        shellcommand(p.a, id);
    EXPECT_EQ(p.wn.paints.size(), paints);
    EXPECT_TRUE(p.wn.log.empty());
}

TEST(Mouse, SelectingWithZ) {
    program p;
    p.readfile(examplefile(workshop));
    item* crate = p.find("crate_1");
    ASSERT_EQ(crate->lp, 135);
    // Without Z a click does nothing.
    click(p.a, 130);
    EXPECT_EQ(p.a.sc.selitem, nullptr);
    EXPECT_TRUE(p.wn.direct.empty());
    keymessage(p.a, 'Z', true);
    click(p.a, 130);
    EXPECT_EQ(p.a.sc.selitem, crate);
    ASSERT_EQ(p.wn.direct.size(), 2u);
    EXPECT_EQ(p.wn.direct[0].text, " ");
    EXPECT_EQ(p.wn.direct[0].y, -1); // no marker yet
    EXPECT_EQ(p.wn.direct[1].text, "#");
    EXPECT_EQ(p.wn.direct[1].x, 2);
    EXPECT_EQ(p.wn.direct[1].y, 135);
    EXPECT_EQ(p.wn.direct[1].font, fontkind::listing);
    EXPECT_EQ(p.wn.direct[1].align, alignment::bottom);
    // The next paint draws the marker again.
    p.wn.repaint();
    EXPECT_EQ(p.screen().back().text, "#");
    EXPECT_EQ(p.screen().back().y, 135);
    // The top pixel row of a line belongs to the line above; the header selects nothing.
    click(p.a, 120);
    EXPECT_EQ(p.a.sc.selitem, nullptr);
    click(p.a, 119);
    EXPECT_EQ(p.a.sc.selitem, p.find("LIGHT_1"));
    click(p.a, 121);
    EXPECT_EQ(p.a.sc.selitem, crate);
    click(p.a, 40);
    EXPECT_EQ(p.a.sc.selitem, nullptr);
    EXPECT_EQ(p.wn.direct.back().text, " ");
    EXPECT_EQ(p.wn.direct.back().y, 135);
    click(p.a, 590);
    EXPECT_EQ(p.a.sc.selitem, nullptr);
    // A selection scrolled off the screen is dropped.
    click(p.a, 130);
    p.wn.height = 75;
    p.wn.repaint();
    EXPECT_EQ(p.a.sc.selitem, nullptr);
}

// The menus can be learned from themselves: in each menu (the bar and each popup) every
// entry has a mnemonic and no two share one, and each display option's entry shows its
// letter key after a tab, as Windows and Qt draw a key.
TEST(Menu, MnemonicsAndKeys) {
    std::map<int, std::set<char>> used;
    for (int i = 0; i < mainmenucount; ++i) {
        const menuentry& m = mainmenu[i];
        const int menu = m.id == 0 ? 0 : m.popup; // a popup's title sits on the bar
        const char* amp = strchr(m.text, '&');
        ASSERT_TRUE(amp && amp[1]) << m.text;
        const char c = (char)tolower((unsigned char)amp[1]);
        EXPECT_TRUE(used[menu].insert(c).second) << "'" << c << "' twice: " << m.text;
        const optionentry* e = optionbyid(m.id);
        const char* tab = strchr(m.text, '\t');
        if (e) {
            ASSERT_NE(tab, nullptr) << m.text;
            EXPECT_EQ(std::string(tab + 1), std::string(1, e->key)) << m.text;
        } else {
            EXPECT_EQ(tab, nullptr) << m.text;
        }
    }
    int options = 0;
    for (int i = 0; i < mainmenucount; ++i)
        options += optionbyid(mainmenu[i].id) != nullptr;
    EXPECT_EQ(options, 12);
    // The help text says what each letter does, and what each type in the listing is; it
    // names no system's folders (it ships for all: the help screen adds this run's).
    const std::string help = slurp(std::string(TALLYMAN_SOURCE) + "/docs/tallyman_readme.txt");
    for (const char* path : {"~/", "%APPDATA%", ".local/state", "C:\\"})
        EXPECT_EQ(help.find(path), std::string::npos) << path;
    for (const optionentry& e : optiontable)
        EXPECT_NE(help.find(std::string("  ") + e.key + "  "), std::string::npos) << e.key;
    for (int t = T_CHAR; t <= T_MATCONT; ++t) {
        if (t == T_JUNK) continue; // never listed
        EXPECT_NE(help.find(std::string(typenames[t]) + " ("), std::string::npos) << typenames[t];
    }
    // Every entry of the tools menu, by the words the menu shows.
    for (int i = 0; i < mainmenucount; ++i) {
        if (mainmenu[i].popup != 1 || !mainmenu[i].id) continue;
        std::string shown = mainmenu[i].text;
        shown.erase(std::remove(shown.begin(), shown.end(), '&'), shown.end());
        EXPECT_NE(help.find("    " + shown + "\n"), std::string::npos) << shown;
    }
}

// A root is the folder that holds Runtime: the Runtime folder chosen itself gives the folder
// above it (said), and a folder without Runtime is asked for again when the user wants.
TEST(Roots, ChosenOneLevelTooDeepOrWithoutRuntime) {
    tempdir t;
    t.write("Poser/Runtime/Libraries/x.txt", "");
    t.write("Content/runtime/Textures/y.txt", "");
    t.write("Other/Runtime/Geometries/z.txt", "");
    fs::create_directories(t.path / "Empty");
    const std::string poser = native((t.path / "Poser").string()),
                      content = native((t.path / "Content").string()),
                      other = native((t.path / "Other").string());
    program p;
    p.wn.files.push_back(native((t.path / "Poser/Runtime").string()));
    shellcommand(p.a, CMD_POSERFOLDER);
    EXPECT_EQ(std::string(p.a.st.posername), poser);
    ASSERT_GE(p.wn.boxes().size(), 1u);
    EXPECT_EQ(p.wn.boxes()[0]->caption,
              "You chose its Runtime folder: I take the folder that holds it");
    EXPECT_EQ(p.wn.boxes()[0]->text, poser);
    // A runtime's runtime folder, whatever its case.
    p.a.st.runtimes.clear();
    p.wn.log.clear();
    p.wn.answers = {ANSWER_YES};
    p.wn.files.push_back(native((t.path / "Content/runtime").string()));
    shellcommand(p.a, CMD_RUNTIMES);
    EXPECT_EQ(p.a.st.runtimes, std::vector<std::string>{content});
    // No Runtime in it: asked again (yes), and the next choice taken.
    p.wn.log.clear();
    p.wn.answers = {ANSWER_YES, ANSWER_YES};
    p.wn.files.push_back(native((t.path / "Empty").string()));
    p.wn.files.push_back(other);
    shellcommand(p.a, CMD_RUNTIMES);
    EXPECT_EQ(p.a.st.runtimes, (std::vector<std::string>{content, other}));
    bool asked = false;
    for (const recorded* b : p.wn.boxes())
        asked |= b->caption.rfind("This folder holds no Runtime folder.", 0) == 0;
    EXPECT_TRUE(asked);
}

// ---- help, output, exit ----

// The help text stays until Escape or a command, scrolls with the keys and the wheel, and
// says how; without a help file, the box names every place looked in.
TEST(Commands, HelpScrollsUntilEscape) {
    program p;
    p.readfile(examplefile(workshop));
    std::string longline(300, 'h');
    p.dir.write("tallyman_readme.txt", "first line\nsecond\n" + longline + "\n");
    shellcommand(p.a, CMD_HELP);
    const auto& help = p.screen();
    ASSERT_EQ(help.size(), 8u);
    EXPECT_EQ(help[0].text, HELPKEYS); // how to move in it and leave it
    EXPECT_EQ(help[1].text, "first line");
    EXPECT_EQ(help[1].x, 5);
    EXPECT_EQ(help[0].y, 5);
    EXPECT_EQ(help[1].font, fontkind::listing); // fixed-pitch: its columns line up
    EXPECT_EQ(help[1].align, alignment::top);
    EXPECT_EQ(help[1].y, 21);
    EXPECT_EQ(help[3].text, std::string(255, 'h'));
    EXPECT_EQ(help[4].text, std::string(45, 'h'));
    // After the text, where this run keeps its settings and reports, then the version.
    EXPECT_EQ(help[5].text, std::string("settings: ") + p.a.st.ininame);
    std::string reports = p.a.st.logname;
    reports.resize(reports.size() - strlen("__result_of_run.txt"));
    EXPECT_EQ(help[6].text, "reports and logs: " + reports);
    EXPECT_EQ(help[7].text, "tallyman " TALLYMAN_VERSION);
    EXPECT_EQ(help[7].y, 117);
    // A repaint (a resize) keeps it; the keys and the wheel move through it, within it.
    p.wn.repaint();
    EXPECT_EQ(p.screen()[0].text, HELPKEYS);
    p.key(VK_DOWN_);
    EXPECT_EQ(p.screen()[0].text, "first line");
    EXPECT_EQ(p.screen()[0].y, 5);
    p.key(VK_END_);
    EXPECT_EQ(p.screen()[0].text, HELPKEYS); // the whole text fits one page
    p.key(VK_NEXT_);
    EXPECT_EQ(p.screen()[0].text, "tallyman " TALLYMAN_VERSION); // the last row at most
    wheel(p.a, 1);                                               // three rows up
    EXPECT_EQ(p.screen()[0].text, std::string(45, 'h'));
    p.key(VK_HOME_);
    EXPECT_EQ(p.screen()[0].text, HELPKEYS);
    keymessage(p.a, VK_CONTROL_, true); // Control (for Ctrl+Page Down) and Z keep it
    p.key('Z');
    keymessage(p.a, VK_CONTROL_, false);
    EXPECT_EQ(p.a.v.displaymode, 1);
    p.key(VK_RIGHT_); // sideways too
    EXPECT_EQ(p.screen()[3].text, std::string(255 - SIDESTEP, 'h'));
    // Escape goes back to the listing, as does any command.
    p.key(VK_ESCAPE_);
    EXPECT_EQ(p.row(1), "listing of items in Poser file");
    EXPECT_TRUE(p.wn.boxes().empty());
    shellcommand(p.a, CMD_HELP);
    EXPECT_EQ(p.screen()[0].text, HELPKEYS);
    shellcommand(p.a, CMD_SHOWMAT);
    EXPECT_EQ(p.row(1), "listing of items in Poser file");
    shellcommand(p.a, CMD_HELP);
    p.key('L'); // an option letter leaves it and acts
    EXPECT_EQ(p.a.v.displaymode, 0);
    EXPECT_EQ(p.a.v.opt.showmat, 0);
    fs::remove(p.dir.path / "tallyman_readme.txt");
    // None in the start folder: the one installed with the program.
    tempdir installed;
    installed.write("tallyman_readme.txt", "installed help\n");
    p.a.st.datadirs = {(installed.path / "nothing").string(), installed.path.string()};
    shellcommand(p.a, CMD_HELP);
    EXPECT_EQ(p.screen()[1].text, "installed help");
    p.a.st.datadirs = {(installed.path / "nothing").string()};
    p.wn.log.clear();
    shellcommand(p.a, CMD_HELP);
    auto boxes = p.wn.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->caption, "help");
    EXPECT_EQ(boxes[0]->text,
              "I can't find the help file. I looked for it here:\n" + std::string(p.a.st.helpname) +
                  "\n" + native((installed.path / "nothing/tallyman_readme.txt").string()));
    EXPECT_EQ(p.a.v.displaymode, 0);
    // The same paint drew the listing: the window is not left blank.
    EXPECT_EQ(p.row(1), "listing of items in Poser file");
}

TEST(Commands, OutputAndExit) {
    program p;
    shellcommand(p.a, CMD_OUTPUT);
    ASSERT_EQ(p.wn.boxes().size(), 1u);
    for (const recorded& r : p.wn.log)
        EXPECT_NE(r.what, recorded::editor);
    p.readfile(examplefile(workshop));
    shellcommand(p.a, CMD_OUTPUT);
    EXPECT_EQ(p.wn.log[p.wn.log.size() - 2].what, recorded::editor);
    EXPECT_NE(slurp(p.a.st.logname).find("Desk Lamp"), std::string::npos);
    shellcommand(p.a, CMD_EXIT);
    EXPECT_TRUE(p.wn.quitted);
    EXPECT_EQ(p.a.sc.file, nullptr);
    p.wn.log.clear();
    shellcommand(p.a, CMD_READ);
    p.key(VK_END_);
    EXPECT_TRUE(p.wn.log.empty());
}

// ---- events while a box or dialog is open ----

// Edits in memory are never dropped without a question: each way the text in memory would
// be replaced or the program end asks "Write the changes to FILE first?"; Cancel stays,
// No goes on without them, Yes writes them (the file chosen), then goes on. The title
// marks the edited text with a "*" until it is written.
TEST(Edits, AskedAboutBeforeTheyAreDropped) {
    tempdir t;
    const std::string other = t.write("other.pp2", "{\nprop other_1\n\t{\n\t}\n}\n");
    struct way {
        const char* what;
        std::function<void(program&)> go;
    };
    const std::vector<way> ways = {
        {"exit", [](program& p) { shellcommand(p.a, CMD_EXIT); }},
        {"close",
         [](program& p) {
             if (shellclose(p.a)) shelldestroy(p.a);
         }},
        {"read",
         [&](program& p) {
             p.wn.files.push_back(other);
             shellcommand(p.a, CMD_READ);
         }},
        {"recent", [](program& p) { shellcommand(p.a, CMD_RECENTFIRST + 1); }},
        {"drop", [&](program& p) { shelldrop(p.a, {other}); }},
    };
    for (const way& w : ways)
        for (int answer : {ANSWER_CANCEL, ANSWER_NO, ANSWER_YES}) {
            SCOPED_TRACE(std::string(w.what) + " " + std::to_string(answer));
            program p;
            p.readfile(other); // a recent file to choose
            tempdir d;
            const std::string file = d.write(
                "mine.pp2", "{\nprop box_1\n\t{\n\tname Box\n\tmaterial m\n\t\t{\n"
                            "\t\ttextureMap \"" +
                                native(examplesdir() + "/Runtime/Textures/Tallyman/crate.png") +
                                "\"\n\t\t}\n\t}\n}\n");
            p.readfile(file);
            EXPECT_EQ(p.wn.title, "tallyman: " + file);
            shellcommand(p.a, CMD_RELATIVE); // an edit
            EXPECT_EQ(p.wn.title, "tallyman: * " + file);
            p.wn.log.clear();
            p.wn.answers.push_back(answer);
            const std::string saved = (d.path / "saved.pp2").string();
            p.wn.files.push_front(saved); // the write's dialog, when Yes
            if (answer != ANSWER_YES) p.wn.files.pop_front();
            w.go(p);
            const auto boxes = p.wn.boxes();
            ASSERT_GE(boxes.size(), 1u);
            EXPECT_EQ(boxes[0]->caption, "Write the changes to " + file + " first?");
            EXPECT_EQ(boxes[0]->style & 0xF, unsigned(BOX_YESNOCANCEL));
            const bool went = answer != ANSWER_CANCEL;
            const bool ends = std::string(w.what) == "exit" || std::string(w.what) == "close";
            EXPECT_EQ(p.a.ended, went && ends);
            if (!ends) {
                EXPECT_EQ(std::string(p.a.sc.orig) == file, !went);
            }
            EXPECT_EQ(fs::exists(saved), answer == ANSWER_YES);
            if (answer == ANSWER_YES) {
                EXPECT_NE(slurp(saved).find(":Runtime:Textures:Tallyman:crate.png"),
                          std::string::npos);
            }
        }
    // Written, the mark goes and nothing is asked.
    program p;
    tempdir d;
    p.readfile(d.write("a.pp2", "{\nprop box_1\n\t{\n\tname Box\n\tmaterial m\n\t\t{\n"
                                "\t\ttextureMap \"" +
                                    native(examplesdir() + "/Runtime/Textures/Tallyman/crate.png") +
                                    "\"\n\t\t}\n\t}\n}\n"));
    shellcommand(p.a, CMD_RELATIVE);
    p.wn.files.push_back((d.path / "b.pp2").string());
    shellcommand(p.a, CMD_WRITE);
    EXPECT_EQ(p.wn.title.find('*'), std::string::npos) << p.wn.title;
    p.wn.log.clear();
    shellcommand(p.a, CMD_EXIT);
    EXPECT_TRUE(p.a.ended);
    EXPECT_TRUE(p.wn.boxes().empty());
}

// Nothing read: every command that works on the file read is greyed out, and asked for
// anyway (a key, a script) answers "Read a Poser file first" and nothing else: no dialog,
// no report about no file, so no file is ever replaced by an empty text. A failed read
// greys them again.
TEST(Edits, NothingReadIsNeverWritten) {
    const int commands[] = {CMD_WRITE,    CMD_EXTRACT, CMD_REPOINT,     CMD_MATERIALS, CMD_COPYTREE,
                            CMD_RELATIVE, CMD_OUTPUT,  CMD_FINDMISSING, CMD_PACK};
    program p;
    tempdir d;
    const std::string there = d.write("there.pz3", "keep me");
    for (int id : commands) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(p.wn.enabled.at(id));
        p.wn.log.clear();
        p.wn.files = {there, there};
        p.wn.answers = {ANSWER_YES, ANSWER_YES};
        shellcommand(p.a, id);
        ASSERT_EQ(p.wn.boxes().size(), 1u);
        EXPECT_EQ(p.wn.boxes()[0]->caption, READFIRSTCAPTION);
        EXPECT_EQ(p.wn.boxes()[0]->text, READFIRST);
        EXPECT_TRUE(p.wn.dialogs().empty());
        EXPECT_FALSE(p.wn.log.back().what == recorded::editor);
    }
    EXPECT_EQ(slurpbytes(there), "keep me");
    p.readfile(examplefile(workshop));
    for (int id : commands)
        EXPECT_TRUE(p.wn.enabled.at(id)) << id;
    shelldrop(p.a, {"/no/such/file.cr2"});
    for (int id : commands)
        EXPECT_FALSE(p.wn.enabled.at(id)) << id;
}

TEST(Modal, OtherEventsWaitForTheBox) {
    program p;
    p.readfile(examplefile(workshop));
    const std::string ball = examplefile("Props/Tallyman/Ball.pp2");
    // While the open dialog is up: another open, a drop, keys and a click come in.
    size_t paintsduring = 0;
    p.wn.whilemodal = [&] {
        p.wn.files.push_back(ball);
        shellcommand(p.a, CMD_READ);
        shelldrop(p.a, {ball});
        p.key(VK_END_);
        p.key('L');
        keymessage(p.a, 'Z', true);
        click(p.a, 135);
        keymessage(p.a, 'Z', false);
        const size_t before = p.wn.paints.size();
        p.wn.repaint(); // painting goes on
        paintsduring = p.wn.paints.size() - before;
    };
    p.wn.files.push_back(std::nullopt); // the outer dialog is then cancelled
    shellcommand(p.a, CMD_READ);
    EXPECT_EQ(paintsduring, 1u);
    EXPECT_FALSE(p.wn.lastpaint().empty());
    EXPECT_EQ(p.wn.dialogs().size(), 1u);
    EXPECT_NE(p.find("MAIN_CAMERA"), nullptr); // the drop did not read the ball
    EXPECT_EQ(p.find("ball_1"), nullptr);
    EXPECT_EQ(p.a.v.opt.showmat, 0);
    EXPECT_EQ(p.a.v.scroffset, 0);
    EXPECT_EQ(p.a.sc.selitem, nullptr);
    // Afterwards everything works again, and the key table kept up (Z is up).
    EXPECT_EQ(p.a.KEYS[int('Z')], 0);
    shelldrop(p.a, {ball});
    EXPECT_NE(p.find("ball_1"), nullptr);
}

TEST(Modal, ReadFailureBoxBlocksANewRead) {
    program p;
    const std::string ball = examplefile("Props/Tallyman/Ball.pp2");
    p.wn.whilemodal = [&] { shelldrop(p.a, {ball}); };
    shelldrop(p.a, {"/no/such/file.cr2"});
    EXPECT_EQ(p.wn.boxes().size(), 1u);
    EXPECT_EQ(p.find("ball_1"), nullptr);
    EXPECT_EQ(p.row(2), "/no/such/file.cr2");
}

// An editor that cannot be started: a box names the file, for every file the program
// would show (the listing's output, the error log after a read).
TEST(Editor, AFailedStartIsSaid) {
    program p;
    p.wn.editorstarts = false;
    p.readfile(examplefile(workshop)); // its error log holds problems
    ASSERT_EQ(p.wn.boxes().size(), 1u);
    EXPECT_EQ(p.wn.boxes()[0]->caption, EDITORFAILED);
    EXPECT_EQ(p.wn.boxes()[0]->text, p.a.st.errname);
    p.wn.log.clear();
    shellcommand(p.a, CMD_OUTPUT);
    ASSERT_EQ(p.wn.boxes().size(), 1u);
    EXPECT_EQ(p.wn.boxes()[0]->caption, EDITORFAILED);
    const std::string& said = p.wn.boxes()[0]->text;
    const std::string logname = p.a.st.logname;
    EXPECT_EQ(said.substr(said.size() - logname.size()), logname) << said;
    // Started: the box says what was written, and where.
    p.wn.editorstarts = true;
    p.wn.log.clear();
    shellcommand(p.a, CMD_OUTPUT);
    ASSERT_EQ(p.wn.boxes().size(), 1u);
    EXPECT_EQ(p.wn.boxes()[0]->caption, "get output");
    EXPECT_NE(p.wn.boxes()[0]->text.find("open in your text editor"), std::string::npos);
}

// Each report has its own file: the listing, the materials check and a folder's check,
// run one after the other, leave three reports, none written over by the next.
TEST(Reports, EachHasItsOwnFile) {
    program p;
    p.readfile(examplefile(workshop));
    p.wn.files.push_back(native(examplesdir() + "/Runtime/Libraries/Props"));
    shellcommand(p.a, CMD_OUTPUT);
    shellcommand(p.a, CMD_MATERIALS);
    shellcommand(p.a, CMD_FOLDERCHECK);
    const std::set<std::string> names = {p.a.st.logname, p.a.st.matname, p.a.st.scanname};
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(slurp(p.a.st.logname).rfind("listing of items in Poser file", 0), 0u);
    EXPECT_EQ(slurp(p.a.st.matname).rfind("REPORT ON FILE ", 0), 0u);
    EXPECT_NE(slurp(p.a.st.scanname).find(" files read"), std::string::npos);
    for (const std::string& n : names)
        EXPECT_EQ(fs::path(n).parent_path(), fs::path(p.a.st.logname).parent_path()) << n;
}
