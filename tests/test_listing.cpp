// The listing: what a screen pass draws where and in which colour, the tree, the
// columns, the marks, and the log pass.
#include <gtest/gtest.h>

#include "listing/listing.h"
#include "support.h"

// Loads example scenes or small scene texts into a program or session, runs the listing pass over
// a recording window, and compares the recorded texts, positions and colours with what is wanted.
// A pass also writes to the items: lp holds an item's drawn row and tl its tree level, so both are
// read after a paint. Rows lie 15 apart by their bottom edge. Options are switched by commands or
// set directly, and a direct change shows once repaint has run. The log tests send the same
// listing to a file and check that the screen's state survives.
static const std::string workshop = "Scene/Tallyman/Workshop.pz3";

TEST(Listing, NothingReadYet) {
    program p;
    // The check has to stop the test when it fails, because the next line takes element 0 of the
    // same list.
    ASSERT_EQ(p.screen().size(), 1u);
    const drawn& d = p.screen()[0];
    EXPECT_EQ(d.text, "I haven't read a file yet");
    EXPECT_EQ(d.x, 2);
    // The text is aligned by its bottom, so y = 15 places it in the first row of 15, not below it.
    EXPECT_EQ(d.y, 15);
    EXPECT_EQ(d.font, fontkind::listing);
    EXPECT_EQ(d.align, alignment::bottom);
}

// The legend says what is red: geometries, textures, or both.
TEST(Listing, TheLegendSaysWhatIsRed) {
    // Both sentences are matched by how a drawn text starts. The two conditions are independent,
    // so the four cases below go through each combination of a present or missing geometry with a
    // present or missing texture.
    const std::string geometry = "Items with missing geometry files are in red.",
                      texture = "Materials with missing texture files are in red.";
    struct {
        const char* geom;
        const char* map;
        bool geometries, textures;
    } cases[] = {
        {":Runtime:Geometries:Tallyman:crate.obj", ":Runtime:Textures:gone.png", false, true},
        {":Runtime:Geometries:gone.obj", ":Runtime:Textures:Tallyman:wood.png", true, false},
        {":Runtime:Geometries:gone.obj", ":Runtime:Textures:gone.png", true, true},
        {":Runtime:Geometries:Tallyman:crate.obj", ":Runtime:Textures:Tallyman:wood.png", false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.geom) + " " + c.map);
        program p;
        // The material has to be on show for its texture to count in the legend, so the option is
        // set before the text is read and painted.
        p.a.v.opt.showmat = 1;
        p.read(std::string("{\nprop a_1\n\t{\n\tobjFileGeom 0 0 ") + c.geom +
                   "\n\tmaterial m\n\t\t{\n\t\ttextureMap \"" + c.map + "\"\n\t\t}\n\t}\n}\n",
               "a.pp2");
        p.wn.repaint();
        // drawnstarting answers null when no drawn text begins with the sentence, so comparing
        // with null turns "is the legend there" into the bool of the case.
        EXPECT_EQ(drawnstarting(p.screen(), geometry) != nullptr, c.geometries);
        EXPECT_EQ(drawnstarting(p.screen(), texture) != nullptr, c.textures);
    }
}

TEST(Listing, ExampleSceneOnTheScreen) {
    program p;
    p.readfile(examplefile(workshop));
    auto rows = byrow(p.screen());
    EXPECT_EQ(rows[15], "listing of items in Poser file");
    EXPECT_EQ(rows[30], examplefile(workshop));
    EXPECT_EQ(rows[45], "2 characters, 4 props, has 3586 bytes, 301 lines");
    EXPECT_EQ(rows[60], "Items with missing geometry files are in red.");
    EXPECT_EQ(rows[75],
              " TYPE    GEOMETRY        NAME                   PARENT                    INFO");
    EXPECT_EQ(rows[90], "                         UNIVERSE                                       ");
    EXPECT_EQ(rows[105], " camera                  | Main Camera          UNIVERSE     ");
    EXPECT_EQ(rows[135], " prop    :crate.obj      | Crate                UNIVERSE     ");
    EXPECT_EQ(rows[150], " prop    <embedded>      | Floor Mat            UNIVERSE     ");
    EXPECT_EQ(rows[180], " char    :mannequin.obj  | 1:Mannequin          UNIVERSE     , 5 parts");
    EXPECT_EQ(
        rows[195],
        " prop    :lamp.obj       | | Desk Lamp          1:Mannequin's Right Hand (smart)     ");
    EXPECT_EQ(rows[255], " char    :shirt.obj      | 2:Shirt              UNIVERSE     , conforms "
                         "to 1:Mannequin, 1 part");
    // An item that is referred to but not declared still gets a line, with an empty type column
    // and a note in the information column. The note in the next row hangs under it.
    EXPECT_EQ(
        rows[270],
        "                         hip:9                                          , <not in file>");
    EXPECT_EQ(rows[285],
              " prop    <embedded>      | Note                 9's hip (not in file)     ");
    // Five heading rows and fourteen item lines make 19, and the last of them stands at 90 + 13 *
    // 15 = 285.
    EXPECT_EQ(rows.size(), 19u);
    // Only the lamp, whose OBJ is missing, is red.
    for (const drawn& d : p.screen())
        EXPECT_EQ(d.color, d.text.find("Desk Lamp") != std::string::npos ? RED : BLACK) << d.text;
    // Positions of drawn items, for the mouse.
    item* lamp = p.find("lamp_1");
    // lp is the y at which the item's line was drawn, the same number as its key in rows above.
    EXPECT_EQ(lamp->lp, 195);
    EXPECT_EQ(p.find("MAIN_CAMERA")->lp, 105);
    // nlines counts the item lines without the five heading rows.
    EXPECT_EQ(p.a.v.nlines, 14);
    for (const drawn& d : p.screen())
        EXPECT_NE(d.text, "V");
}

TEST(Listing, OptionsChooseTheItems) {
    struct {
        const char* keys;
        std::vector<std::string> types; // type column of the item lines, in order
    } cases[] = {
        {"",
         {"", "camera", "light", "prop", "prop", "wave", "char", "prop", "magbase", "magnet",
          "magzone", "char", "", "prop"}},
        {"F", {"", "char", "char"}},
        {"CM", {"", "prop", "prop", "char", "prop", "char", "", "prop"}},
        // The figure's props were declared before its joints, so they come first.
        {"J", {"",      "camera",  "light",  "prop",    "prop",  "wave",  "char",
               "prop",  "magbase", "magnet", "magzone", "joint", "joint", "joint",
               "joint", "joint",   "char",   "joint",   "",      "prop"}},
        {"LH", {"",        "camera",  "light",   "prop", "materia", "materia", "prop",
                "materia", "wave",    "char",    "prop", "magbase", "magnet",  "magzone",
                "figure",  "ikchain", "materia", "char", "",        "prop"}},
    };
    // Each case gets a session of its own, since the options a case switches would otherwise still
    // be set in the next one.
    for (auto& c : cases) {
        session s;
        s.a.st.setroot(s.dir.path.string().c_str());
        // The scene refers to files below the examples folder, so that folder stands in as the
        // Poser folder before the file is read.
        scopy(s.a.st.posername, examplesdir().c_str(), PATHLEN);
        s.readfile(examplefile(workshop));
        for (const char* k = c.keys; *k; ++k)
            runcommand(s.a, optionbykey(*k)->id);
        // 1500 holds 100 rows. The longest cases need 5 heading rows and 20 item lines, so no item
        // is lost to the window's lower edge and the types can be compared in full.
        s.wn.height = 1500;
        s.wn.repaint();
        std::vector<std::string> types;
        bool items = false;
        for (const drawn& d : s.wn.lastpaint()) {
            // The type starts at column 1 and ends before the next blank: " camera  " gives
            // "camera". Where column 1 is itself blank, as for UNIVERSE, the length is 1 - 1 = 0
            // and the type is "". The test for the heading comes after this line, so the heading
            // is not collected as an item.
            if (items) types.push_back(d.text.substr(1, d.text.find(' ', 1) - 1));
            if (d.text.rfind(" TYPE", 0) == 0) items = true;
        }
        EXPECT_EQ(types, c.types) << c.keys;
    }
}

TEST(Listing, TreesInFullNestJoints) {
    program p;
    p.readfile(examplefile("Character/Tallyman/Mannequin.cr2"));
    runcommand(p.a, CMD_SHOWALLJOINTS); // all joints
    runcommand(p.a, CMD_SHOWALTGEOM);   // alternate geometries
    // Both trees must fit completely, because the rows are searched below for an entry deep in the
    // tree.
    p.wn.height = 1500;
    p.wn.repaint();
    // Any joint line will do here: it shows that the command has brought the joints into the
    // listing before their levels are compared.
    const drawn* chest = drawnstarting(p.screen(), " joint");
    ASSERT_NE(chest, nullptr);
    EXPECT_EQ(p.find("chest:1")->tl, 2); // compact: every joint hangs under the character
    const int compactw = p.a.v.namew;
    runcommand(p.a, CMD_TREEFULL);
    // The command lists anew by itself, so the levels have changed without a repaint here.
    EXPECT_EQ(p.find("chest:1")->tl, 4); // UNIVERSE, BODY, hip, abdomen above it
    EXPECT_EQ(p.find("head:1")->tl, 6);
    // Each level puts another "| " before a name, so deeper nesting needs a wider name column.
    EXPECT_GT(p.a.v.namew, compactw);
    auto rows = byrow(p.screen());
    // The number of bars is the item's level. Seven bars put the alternate geometry at level 7,
    // one below head:1 at level 6.
    bool nested = false;
    for (auto& [y, t] : rows)
        nested |= t.find("| | | | | | | Bald Head") != std::string::npos;
    EXPECT_TRUE(nested);
}

TEST(Listing, ParentAndInformationTexts) {
    // Small files, one item each: the line's text from its parent column on.
    const std::string none(19, ' '), gap(5, ' ');
    // keys are the option keys that bring the item into view, idf names the item, and tail is what
    // must follow its name column. A character goes by its number, so "1" finds the one whose root
    // is BODY:1. Parts count joints and not declarations or BODY: a:1 declared twice is 1 part,
    // and with b:1 it is 2, of which one carries a geomCustom. In the first case the parent equals
    // nonInkyParent, which the text calls "set off".
    struct {
        const char* file;
        const char* keys;
        const char* idf;
        std::string tail;
    } cases[] = {
        {"{\nactor BODY:1\n\t{\n\t}\nactor a:1\n\t{\n\t}\nactor j:1\n\t{\n\tparent a:1\n"
         "\tinkyParent BODY:1\n\tnonInkyParent a:1\n\t}\n}\n",
         "I", "j:1", "IK: 1's BODY, IKgoal(set off)" + gap},
        {"{\nprop p_1\n\t{\n\tsmartparent UNIVERSE\n\tinkyChain c\n\t\t{\n\t\ton\n\t\t}\n\t}\n}\n",
         "H", "c", ", on" + gap},
        {"{\nprop p_1\n\t{\n\tinkyChain c\n\t\t{\n\t\t}\n\t}\n}\n", "H", "c", ", off" + gap},
        {"{\nprop p_1\n\t{\n\tsmartparent UNIVERSE\n\t}\n}\n", "", "p_1", "UNIVERSE (smart)" + gap},
        {"{\nprop p_1\n\t{\n\tmaterial m\n\t\t{\n\t\tbumpMap \":Runtime:b.png\"\n\t\t}\n\t}\n}\n",
         "L", "m", gap + "bumpMap"},
        {"{\nactor BODY:1\n\t{\n\t}\nactor a:1\n\t{\n\tgeomCustom\n\t}\nactor a:1\n\t{\n\t}\n}\n",
         "", "1", none + gap + ", 1 part (all geom embedded)"},
        {"{\nactor BODY:1\n\t{\n\t}\nactor a:1\n\t{\n\tgeomCustom\n\t}\nactor b:1\n\t{\n\t}\n"
         "actor a:1\n\t{\n\t}\nactor b:1\n\t{\n\t}\n}\n",
         "", "1", none + gap + ", 2 parts (1 geom embedded)"},
        {"{\nactor BODY:1\n\t{\n\t}\nactor a:1\n\t{\n\t}\nactor a:1\n\t{\n\t}\n}\n", "", "1",
         none + gap + ", 1 part"},
        {"{\nprop p_1\n\t{\n\tparent gone\n\tconformingTarget q_1\n\t}\nprop q_1\n\t{\n\t}\n}\n",
         "", "p_1", "gone" + gap + ", conforms to q_1"}, // the reference is an item itself
    };
    for (auto& c : cases) {
        session s;
        s.read(c.file);
        for (const char* k = c.keys; *k; ++k)
            runcommand(s.a, optionbykey(*k)->id);
        s.wn.repaint();
        item* it = s.find(c.idf);
        ASSERT_NE(it, nullptr) << c.idf;
        // The line is found by position, not by text: lp is the y of the item's own row. An item
        // that was not drawn has an lp no text shares, so d stays null and the assertion after the
        // loop ends the test.
        const drawn* d = nullptr;
        for (const drawn& x : s.wn.lastpaint())
            if (x.y == it->lp) d = &x;
        ASSERT_NE(d, nullptr) << c.idf;
        // The name column is namew + 1 wide after the indentation.
        const size_t namecol = 1 + 7 + 1 + s.a.v.geomw + 1;
        // substr throws when its start lies behind the end of the string, so the length is checked
        // first, with an assertion that leaves the test.
        ASSERT_GE(d->text.size(), namecol + s.a.v.namew + 1) << d->text;
        EXPECT_EQ(d->text.substr(namecol + s.a.v.namew + 1), c.tail) << c.file << d->text;
        // The first nine characters are a blank and the type padded to eight: "prop" gets 8 - 4 =
        // 4 blanks. This keeps the geometry column at 9 for each type.
        EXPECT_EQ(d->text.substr(0, 9), std::string(" ") + typenames[it->type] +
                                            std::string(8 - strlen(typenames[it->type]), ' '));
    }
}

TEST(Listing, QuotedGeometryLosesItsQuote) {
    session s;
    s.read("{\nprop p_1\n\t{\n\tobjFileGeom 0 0 \":Runtime:a_long_name.obj\"\n\t}\n}\n");
    s.wn.repaint();
    const drawn* d = drawnstarting(s.wn.lastpaint(), " prop");
    ASSERT_NE(d, nullptr);
    // Column 9 follows the blank, seven characters of type and another blank. The folders are cut
    // off but the last colon stays, so 16 characters of name and two blanks fill the 18.
    EXPECT_EQ(d->text.substr(9, 18), ":a_long_name.obj  ");
    EXPECT_EQ(s.a.v.geomw, 18); // 16 + the blank in place of the quote, + 1
}

TEST(Listing, PossessiveNames) {
    session s;
    s.read("{\nactor BODY:1\n\t{\n\t}\nactor rHand:1\n\t{\n\tname Right Hand\n\t}\n"
           "figure\n\t{\n\tname Fig\n\troot BODY:1\n\t}\nprop p_1\n\t{\n\tparent q:7\n\t}\n"
           "prop r_1\n\t{\n\tparent lost\n\t}\n}\n");
    s.wn.repaint(); // builds the pass's identifier index
    struct {
        const char* idf;
        bool showidf;
        std::string want;
    } cases[] = {
        {"rHand:1", false, "1:Fig's Right Hand"},
        {"rHand:1", true, "1's rHand"},
        {"1", false, "1:Fig's BODY"},
        {"1", true, "1's BODY"},
        {"UNIVERSE", false, "UNIVERSE"},
        {"q:7", false, "7's q (not in file)"},
        {"q:7", true, "7's q (not in file)"},
        {"lost", false, "lost"}, // a name referred to is an item of its own
    };
    for (auto& c : cases) {
        // genitive looks at the option when it is called, so no new pass is needed between cases.
        // The index built by the repaint above still fits, as the items have not changed.
        s.a.v.opt.showidf = c.showidf;
        std::string g;
        genitive(s.a.listing(), g, s.find(c.idf));
        EXPECT_EQ(g, c.want) << c.idf;
    }
    std::string g;
    // No item gives 19 blanks, the width of an empty parent column, so the information behind it
    // stays in line.
    genitive(s.a.listing(), g, nullptr);
    EXPECT_EQ(g, std::string(19, ' '));
}

TEST(Listing, MarksAndPaging) {
    program p;
    p.readfile(examplefile(workshop));
    p.wn.height = 150; // ten rows
    p.wn.repaint();
    // Kept from the unscrolled paint, to be compared with the scrolled one below.
    auto rows = byrow(p.screen());
    // The walk stopped at row 10; "V" marks on row 11.
    std::string marks;
    int vs = 0;
    for (const drawn& d : p.screen())
        if (d.text == "V") {
            ++vs;
            EXPECT_EQ(d.y, 165);
        }
    // The marks run across the window from x = 2 in steps of 20, so the fiftieth stands at 2 + 49
    // * 20 = 982. They are drawn last, which is why back() is one of them.
    EXPECT_EQ(vs, 50);
    EXPECT_EQ(p.screen().back().x, 982);
    EXPECT_EQ(p.find("lamp_1")->lp, -9999); // not drawn
    // Scrolled down, the "^" marks have row 1 (the window's top row: a text's bottom at 15)
    // to themselves: no line of the listing is drawn under them, and row 2 holds the line
    // below the one under the marks.
    p.a.v.scroffset = -5;
    p.wn.repaint();
    int ups = 0, under = 0;
    for (const drawn& d : p.screen()) {
        ups += d.text == "^";
        // The comparisons add 1 or 0, so this counts texts of the listing that share the row of
        // the marks.
        under += d.y == 15 && d.text != "^";
        EXPECT_TRUE(d.text != "^" || d.y == 15);
    }
    EXPECT_EQ(ups, 50);
    EXPECT_EQ(under, 0);
    // Scrolled by five, row 2 of the window shows row 2 + 5 = 7 of the listing, which stood at 7 *
    // 15 = 105 before.
    EXPECT_EQ(byrow(p.screen())[30], rows[7 * 15]);
    EXPECT_EQ(p.find("MAIN_CAMERA")->lp, 30); // row 7, five rows up
    // Scrolled past the end: moved back by whole windows until something shows.
    p.a.v.scroffset = -100;
    p.wn.repaint();
    // A window is 150 / 15 = 10 rows and the listing has 19. At -20 the first row would be the
    // 21st, behind the end; -10 starts at the 11th and still has something to show.
    EXPECT_EQ(p.a.v.scroffset, -10);
    EXPECT_GE(p.a.v.displ, 2);
    // A window less than one row high still ends.
    p.wn.height = 5;
    p.a.v.scroffset = -100;
    p.wn.repaint();
    // 5 / 15 is 0 whole rows, and stepping back by 0 rows would leave the offset at -100 and the
    // search without an end. So the offset must have moved.
    EXPECT_GT(p.a.v.scroffset, -100);
}

TEST(Listing, RedStaysUntilTheNextRead) {
    program p;
    tempdir poser;
    const std::string obj = poser.write("Runtime/Geometries/a.obj", "v 0 0 0\n");
    // Writing and then removing the file leaves its folders in place, so it is the file alone that
    // is missing.
    fs::remove(obj);
    scopy(p.a.st.posername, poser.path.string().c_str(), PATHLEN);
    const std::string pp2 = p.dir.write(
        "a.pp2", "{\nprop a_1\n\t{\n\tobjFileGeom 0 0 :Runtime:Geometries:a.obj\n\t}\n}\n");
    p.readfile(pp2);
    // 2 is the mark of a missing file; it is set while the scene is read.
    EXPECT_EQ(p.find("a_1")->error, 2);
    poser.write("Runtime/Geometries/a.obj", "v 0 0 0\n");
    p.wn.repaint();
    // The file exists again by now, but painting goes by the mark on the item and does not look at
    // the disk.
    EXPECT_EQ(drawnstarting(p.screen(), " prop")->color, RED);
    p.readfile(pp2);
    EXPECT_EQ(p.find("a_1")->error, 0);
    EXPECT_EQ(drawnstarting(p.screen(), " prop")->color, BLACK);
    // References authored on Windows match files whatever their case.
    fs::remove_all(poser.path / "Runtime");
    poser.write("runtime/GEOMETRIES/A.OBJ", "v 0 0 0\n");
    p.readfile(pp2);
    EXPECT_EQ(p.find("a_1")->error, 0);
}

TEST(Listing, LogPass) {
    program p;
    p.readfile(examplefile(workshop));
    // Taken before the log pass, which walks the same items without drawing them in the window.
    // The position the mouse relies on must be the same afterwards.
    const int16_t lp = p.find("lamp_1")->lp;
    runcommand(p.a, CMD_OUTPUT);
    const std::string log = slurp(p.a.st.logname);
    EXPECT_EQ(log.find("Items with missing"), std::string::npos);
    EXPECT_NE(log.find("listing of items in Poser file\n" + examplefile(workshop) + "\n"),
              std::string::npos);
    // The totals include items the default listing leaves out: the six joints have no line on the
    // screen, yet they are counted here.
    EXPECT_NE(log.find("\n~~~~~~~~~~~~~~~~\n   2 char\n   6 joint\n   4 prop\n   2 figure\n"),
              std::string::npos);
    // The last line, "   4 materia" with its line end, is 13 characters long. Nothing may follow
    // it in the file.
    EXPECT_EQ(log.substr(log.size() - 13), "   4 materia\n");
    EXPECT_EQ(p.find("lamp_1")->lp, lp);
    // The report opens in the editor, and a box says what was written where.
    const recorded& opened = p.wn.log[p.wn.log.size() - 2];
    EXPECT_EQ(opened.what, recorded::editor);
    EXPECT_EQ(opened.text, p.a.st.logname);
    EXPECT_EQ(p.wn.log.back().caption, "get output");
    EXPECT_NE(p.wn.log.back().text.find(p.a.st.logname), std::string::npos);
    // The same pass over a window one row high writes everything too.
    p.wn.height = 15;
    runcommand(p.a, CMD_OUTPUT);
    // Equal contents show two things: the window's height does not limit the log pass, and a
    // second run replaces the file instead of adding to it.
    EXPECT_EQ(slurp(p.a.st.logname), log);
}

TEST(Listing, LogFileThatCannotBeWritten) {
    program p;
    p.readfile(examplefile(workshop));
    // The folder "no" does not exist, so the file cannot be created in it.
    scopy(p.a.st.logname, (p.dir.path / "no" / "log.txt").string().c_str(), PATHLEN);
    // Reading the scene may have left records of its own; the box count below is about the command
    // alone.
    p.wn.log.clear();
    runcommand(p.a, CMD_OUTPUT);
    auto boxes = p.wn.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->text, "I can't open my log file");
    EXPECT_EQ(boxes[0]->caption, "TALLYMAN");
    for (const recorded& r : p.wn.log)
        EXPECT_NE(r.what, recorded::editor);
}

TEST(Listing, LoopingParentsEnd) {
    session s;
    // The first declarations make the joints, the second ones give the parents. a:1 hangs under
    // b:1 and b:1 under a:1, so the way up from p_1 circles and does not arrive at UNIVERSE.
    s.read("{\nactor BODY:1\n\t{\n\t}\nactor a:1\n\t{\n\t}\nactor b:1\n\t{\n\t}\n"
           "actor a:1\n\t{\n\tparent b:1\n\t}\nactor b:1\n\t{\n\tparent a:1\n\t}\n"
           "prop p_1\n\t{\n\tparent a:1\n\t}\n}\n");
    // Only the full tree follows each joint's own parent. In the compact one the joints hang under
    // the character and the circle would not matter.
    s.a.v.opt.treefull = 1;
    s.a.v.opt.showalljoints = 1;
    s.wn.repaint();
    // Counting levels upward stops at 127, which is how a circle ends. p_1 hangs on the circle
    // without being part of it and gets the same value.
    EXPECT_EQ(s.find("a:1")->tl, 127);
    EXPECT_EQ(s.find("p_1")->tl, 127);
    EXPECT_EQ(s.find("p_1")->lp, -9999); // never reached from the root
    EXPECT_NE(drawnstarting(s.wn.lastpaint(), " char"), nullptr);
}
