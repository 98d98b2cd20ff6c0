// Reading a Poser file: lines and depths, item recognition, closing passes, the error
// log, and the shell's read step.
#include <gtest/gtest.h>

#include <cstring>

#include "scan/scan.h"
#include "support.h"

// ---- lines, line ends, depths ----

TEST(Lines, TerminatorsAndCounts) {
    // Carriage return, line feed and the pair CR LF each end one line. In "a\r\r\nb" the first CR
    // ends "a" and the following CR LF ends an empty line, while "\n\r" is two ends, not a pair. A
    // text that finishes with a line end has one more, empty, line after it, and an empty text is
    // one empty line.
    struct {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"empty", "", {""}},
        {"crlf", "a\r\nb\r\nc\r\n", {"a", "b", "c", ""}},
        {"lf no end", "a\nb", {"a", "b"}},
        {"cr cr lf", "a\r\r\nb", {"a", "", "b"}},
        {"lf cr", "a\n\rb", {"a", "", "b"}},
        {"cr only", "a\rb\r", {"a", "b", ""}},
        {"trailing blanks", "a \t \nb\t\n  \n", {"a", "b", "", ""}},
        {"inner blanks kept", "name  Figure 1  \n", {"name  Figure 1", ""}},
    };
    for (auto& c : cases) {
        session s;
        s.parse(c.text);
        // The count is asserted before the loop, since the loop then indexes the line table up to
        // the expected size.
        ASSERT_EQ(s.sc().filelines, (int)c.lines.size()) << c.name;
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(s.line(i), c.lines[i]) << c.name;
        // A text without declarations still leaves one item, the root UNIVERSE in slot 0.
        EXPECT_EQ(s.sc().nn, 1) << c.name;
        EXPECT_STREQ(s.sc().items[0].idf, "UNIVERSE");
        // The length is that of the text as given. Line ends and the trailing blanks cut from the
        // lines are counted in it.
        EXPECT_EQ(s.sc().fileleng, (int)c.text.size());
        EXPECT_TRUE(s.wn.boxes().empty()) << c.name;
    }
}

// A text an editor saved with a UTF-8 byte order mark reads as without one, and is
// written back with it.
TEST(Lines, ByteOrderMarkSkippedAndKept) {
    session s;
    // The three bytes before the brace are the mark. If they stayed in the first line it would not
    // begin with "{", the depths would be off by one, and the prop would not be met at depth 1.
    const std::string text = "\xEF\xBB\xBF{\nprop box_1\n\t{\n\t}\n}\n";
    s.read(text);
    EXPECT_EQ(s.sc().nprops, 1);
    EXPECT_STREQ(s.sc().lines[0], "{");
    const std::string out = (s.dir.path / "out.pp2").string();
    // The path queued in the window's file list is the one the write command uses, as reading it
    // back below shows.
    s.wn.files.push_back(out);
    shellcommand(s.a, CMD_WRITE);
    // The whole file is compared byte for byte, so both the mark and the plain line feeds must
    // survive the round trip.
    EXPECT_EQ(slurp(out), text);
}

TEST(Lines, DepthsFollowLeadingBracesOnly) {
    session s;
    s.read("{\n\t{\n}\nx {\n  }\n}\n}\n}\n");
    // An opening brace has the depth before it is counted and a closing brace the depth after, so
    // both ends of a block have the same depth: the "\t{" and the "}" below it are both 1. Blanks
    // before a brace don't matter, but "x {" leaves the depth alone. Surplus closing braces take
    // it below zero, to -3 here, and the empty last line keeps that value.
    const int8_t want[] = {0, 1, 1, 1, 0, -1, -2, -3, -3};
    for (int i = 0; i < s.sc().filelines; ++i)
        EXPECT_EQ(s.sc().bnest[i], want[i]) << i;
}

TEST(Lines, DeepNestingDoesNotWrapRound) {
    // 300 open braces and back: depths saturate in the table, never wrap to a shallow depth.
    std::string t;
    // Only the stored value is limited; the running count must stay exact. 300 opens and 299
    // closes leave depth 1, where shallow_1 is recognised. A count that itself stopped at 127
    // would stand at -172 there and the prop would be missed.
    for (int i = 0; i < 300; ++i)
        t += "{\n";
    t += "prop deep_1\n";
    for (int i = 0; i < 299; ++i)
        t += "}\n";
    t += "prop shallow_1\n{\n}\n}\n";
    session s;
    s.read(t);
    EXPECT_EQ(s.sc().bnest[300], 127);
    // A prop is an item at depth 1. This one stands at depth 300, so the line is passed over.
    EXPECT_EQ(s.find("deep_1"), nullptr);
    ASSERT_NE(s.find("shallow_1"), nullptr);
    // Lines are counted from 0: the opens are 0 to 299, deep_1 is 300, the closes are 301 to 599,
    // and shallow_1 is 600.
    EXPECT_EQ(s.find("shallow_1")->line, 300 + 299 + 1);
}

TEST(Lines, LongLinesAreRead) {
    // Current Poser writes one-line JSON blocks of tens of kilobytes into scenes.
    std::string json(50000, 'j');
    session s;
    s.read("{\nprop a_1\n\t{\n\taddonData " + json +
           "\n\tparent UNIVERSE\n\t}\nprop b_1\n\t{\n\t}\n}\n");
    EXPECT_TRUE(s.wn.boxes().empty());
    ASSERT_NE(s.find("a_1"), nullptr);
    ASSERT_NE(s.find("b_1"), nullptr);
    // The parent line comes after the long one in the same block, so this shows that reading went
    // on at the right place and depth.
    EXPECT_EQ(s.find("a_1")->parent, &s.sc().items[0]);
    // The full text is kept, leading tab included: a cut or split line would differ here or shift
    // the lines after it.
    EXPECT_EQ(s.line(3), "\taddonData " + json);
}

// The extension is matched without regard to case. Only the last one counts, so "a.pz2.bak" is no
// pose, and a name with nothing before the dot has no extension at all.
TEST(Lines, PoseFilesByName) {
    struct {
        const char* name;
        bool pose;
    } cases[] = {
        {"a.PZ2", true}, {"x.fc2", true}, {".pz2", false}, {"a.cr2", false}, {"a.pz2.bak", false}};
    for (auto& c : cases) {
        // Set from the name as given, before the file is even opened.
        session s;
        s.readfile(c.name);
        EXPECT_EQ(s.sc().is_pose, c.pose) << c.name;
    }
}

// ---- the item table ----

TEST(ItemTable, LookupsAndCreation) {
    session s;
    s.read("{\n}\n");
    scene& sc = s.sc();
    // findidf returns the item with this key, or makes one from the type and line given. The key
    // drops leading blanks and the "BODY:" prefix, so "BODY:2" and "2" are the same item.
    item* a = findidf(sc, 1, "BODY:2", 5);
    EXPECT_EQ(findidf(sc, -1, "  \tBODY:2", -1), a);
    EXPECT_EQ(findidf(sc, 3, "2", 9), a);
    // The lookups in between passed other types and lines, -1 and 3, -1 and 9. An item that
    // already exists keeps what it was made with.
    EXPECT_EQ(a->type, 1);
    EXPECT_EQ(a->line, 5);
    item* h = findidf(sc, 2, "hip:1", 1);
    // Keys are compared with case, so "Hip:1" becomes a new item.
    EXPECT_NE(findidf(sc, 2, "Hip:1", 1), h);
    std::string longname(80, 'n');
    // A key is stored cut to 63 characters, but the search compares the name as given. The
    // 80-character name therefore never equals its own stored form and makes another item on each
    // call, while its first 63 characters find the first one.
    item* l = findidf(sc, 2, longname.c_str(), 1);
    EXPECT_EQ(strlen(l->idf), 63u);
    EXPECT_NE(findidf(sc, 2, longname.c_str(), 1), l);
    EXPECT_EQ(findidf(sc, 2, longname.substr(0, 63).c_str(), 1), l);
    item* neg = findidf(sc, -5, "x", -1);
    // A negative type can be used for a lookup, but an item made by such a call gets type 0, a
    // plain reference.
    EXPECT_EQ(neg->type, 0);

    item r;
    r.blank();
    // blank resets the item except for lp, which must come through it unchanged, as the check
    // after the second blank shows.
    r.lp = 77;
    r.line = -1;
    // setline takes a line only while the item has none, which is -1. The first of several
    // declarations thus gives the item its line: 4 stays when 9 is offered.
    r.setline(4);
    r.setline(9);
    EXPECT_EQ(r.line, 4);
    r.blank();
    EXPECT_EQ(r.lp, 77);
    EXPECT_EQ(r.line, -1);
}

TEST(ItemTable, WorkSpaceBoundary) {
    session s;
    s.read("{\n}\n");
    scene& sc = s.sc();
    char* first = getws(sc, 100);
    ASSERT_NE(first, nullptr);
    // ww is the next free byte and wwe the end of the space. The text just read has taken nothing
    // from it, so 100 bytes are all that is gone.
    const int left = int(sc.wwe - sc.ww);
    EXPECT_EQ(left, WORKSPACE - 100);
    // A request that doesn't fit returns null and must leave ww where it was, or the exact fit
    // that follows would fail too.
    EXPECT_EQ(getws(sc, left + 1), nullptr);
    char* last = getws(sc, left);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last + left, sc.wwe);
    EXPECT_EQ(getws(sc, 1), nullptr);
    // A request for no bytes succeeds even when the space is full, so null can be read as "no
    // room" and nothing else.
    EXPECT_NE(getws(sc, 0), nullptr);
    memset(first, 'x', 100); // the space is really there (sanitizers check)
    memset(last, 'y', left);
}

TEST(ItemTable, ParStopsAtNonJointsAndLoops) {
    session s;
    // The two joints of figure 2 are declared twice on purpose: a parent line that names an item
    // before its declaration makes a type-0 reference of it. With both already joints, the second
    // blocks can tie them into a ring.
    s.read("{\n"
           "actor BODY:1\n\t{\n\t}\n"
           "actor hip:1\n\t{\n\t}\n"
           "actor rHand:1\n\t{\n\tparent hip:1\n\t}\n"
           "prop ring_1\n\t{\n\tparent rHand:1\n\t}\n"
           "actor a:2\n\t{\n\t}\n"
           "actor b:2\n\t{\n\t}\n"
           "actor a:2\n\t{\n\tparent b:2\n\t}\n"
           "actor b:2\n\t{\n\tparent a:2\n\t}\n"
           "}\n");
    item* ring = s.find("ring_1");
    ASSERT_NE(ring, nullptr);
    // With true the walk stops at the direct parent, here a joint. With false it goes on past
    // joints, from rHand:1 to hip:1 and on to the character, which is the first ancestor that
    // isn't one.
    EXPECT_EQ(ring->par(true), s.find("rHand:1"));
    EXPECT_EQ(ring->par(false), s.find("1"));
    // a:2 and b:2 are parents of each other; the walk ends without a non-joint ancestor.
    ASSERT_NE(s.find("a:2"), nullptr);
    // The walk must notice that it gets nowhere and return null; following the parents blindly
    // would never end.
    EXPECT_EQ(s.find("a:2")->par(false), nullptr);
}

// ---- recognition ----

TEST(Recognition, CharacterFileDeclaresEachJointTwice) {
    session s;
    s.read("{\n"
           "figureResFile :Runtime:Geometries:fig.obj\n"
           "actor BODY:1\n\t{\n\t}\n"
           "actor hip:1\n\t{\n\tobjFileGeom 0 0 :Runtime:Geometries:hip.obj\n\t}\n"
           "actor hip:1\n\t{\n\tname Hip Joint\n\tgeomCustom\n\t}\n"
           "actor lHand:3\n\t{\n\t}\n"
           "figureResFile none\n"
           "figure\n\t{\n\tname Fig One\n\troot BODY:1\n\t}\n"
           "}\n");
    // Characters are found by what follows "BODY:" in their name.
    item* body = s.find("1");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->type, T_CHAR);
    EXPECT_EQ(body->x, 2);
    EXPECT_EQ(body->y, 1);
    // The figureResFile line stands before the actor it belongs to. Its line is held as pending
    // and given to the next character declared.
    EXPECT_EQ(body->geomline, 1);
    EXPECT_EQ(body->line, 2);
    // The character has no name line of its own. The figure's name is put after the character's
    // key, once the whole file has been read.
    EXPECT_STREQ(body->name, "1:Fig One");
    item* hip = s.find("hip:1");
    // The two blocks of a joint describe one item. The line comes from the first declaration, the
    // geometry line from the first block, and the display name and geomCustom mark from the
    // second.
    EXPECT_EQ(hip->line, 5);
    EXPECT_EQ(hip->geomline, 7);
    EXPECT_EQ(hip->parent, body);
    EXPECT_EQ(hip->ge, 1);
    EXPECT_STREQ(hip->name, "Hip Joint");
    // A joint of a figure not yet seen creates its character at the joint's line.
    item* three = s.find("3");
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->type, T_CHAR);
    EXPECT_EQ(three->line, 14);
    EXPECT_EQ(three->x, 1);
    EXPECT_EQ(s.find("lHand:3")->parent, body); // the current character
    // "figureResFile none" leaves the pending geometry line; the figure takes it.
    item* fig = nullptr;
    // The figure keyword has no name after it, so the item can't be looked up by a known key and
    // is found by its type.
    for (int i = 0; i < s.sc().nn; ++i)
        if (s.sc().items[i].type == T_FIGURE) fig = &s.sc().items[i];
    ASSERT_NE(fig, nullptr);
    EXPECT_EQ(fig->geomline, 1);
    EXPECT_EQ(fig->parent, body);
    // In a character, ikparent doesn't hold an inverse kinematics parent: it points to the
    // character's figure. Code that reads the field must look at the item's type first.
    EXPECT_EQ(body->ikparent, fig);
}

// The objects Poser 5 and later write beside props are declared as props are: each is an
// item its name (the rest of the line, blanks included) finds, so parent, addChild and weld
// lines naming them resolve; one without a geometry line or mesh has no geometry to
// compare its materials with, one with a geometry line is checked as a prop's.
TEST(Recognition, TodaysObjectKeywords) {
    for (const char* keyword :
         {"controlProp", "groupingObject", "hairProp", "curveProp", "uniformForceFieldProp",
          "coneForceFieldProp", "controlHandleProp", "measurementLine", "measurementAngle",
          "measurementCircle", "measurementPolyline"}) {
        SCOPED_TRACE(keyword);
        program p;
        // The box and the figure both name the object with its blank. A reader that stopped at the
        // first blank would store "Thing" and log the two uses as unsatisfied references.
        p.read(std::string("{\nactor BODY:1\n\t{\n\t}\n") + keyword +
                   " Thing 1\n\t{\n\tname Thing\n\tparent BODY:1\n\tmaterial Preview\n\t\t{\n"
                   "\t\t}\n\tmaterial target\n\t\t{\n\t\t}\n\t}\n"
                   "prop box_1\n\t{\n\tparent Thing 1\n\t}\n"
                   "figure\n\t{\n\taddChild Thing 1\n\t\tBODY:1\n\t}\n}\n",
               "scene.pz3");
        const item* thing = p.find("Thing 1");
        ASSERT_NE(thing, nullptr);
        EXPECT_EQ(thing->type, T_PROP);
        EXPECT_EQ(std::string(thing->name), "Thing");
        EXPECT_EQ(p.find("box_1")->parent, thing);
        EXPECT_EQ(p.sc().err, 0) << slurp(p.a.st.errname);
        p.wn.log.clear();
        shellcommand(p.a, CMD_MATERIALS);
        // The object has neither a geometry line nor a mesh, so the material "target" must not be
        // reported as absent from its geometry.
        EXPECT_EQ(slurp(p.a.st.matname).find("The material 'target'"), std::string::npos);
    }
    // With a geometry line, its geometry is checked as a prop's.
    program p;
    // The object is declared twice, as a character file does with joints. The geometry line comes
    // from the first block and the display name from the second, and the message checked below
    // needs both.
    p.read("{\ngroupingObject Grouping 1\n\t{\n\tobjFileGeom 0 0 "
           ":Runtime:Geometries:props:grouping.obz\n\t}\ngroupingObject Grouping 1\n\t{\n"
           "\tname Row1\n\tparent UNIVERSE\n\t}\n}\n",
           "scene.pz3");
    shellcommand(p.a, CMD_MATERIALS);
    EXPECT_NE(slurp(p.a.st.matname).find("Prop Row1's geometry file"), std::string::npos)
        << slurp(p.a.st.matname);
    // A scene of the corpus: no false parentage or unresolved name any more.
    const std::string sun = corpusdir() + "/reality/documentation/rug/3DScenes/SunExplanation.pz3";
    // The corpus may be absent on this machine, in which case the last part is left out and the
    // test still passes.
    if (!fs::exists(sun)) return;
    const run r = runcli({"--poser", examplesdir(), "errors", sun});
    EXPECT_EQ(r.code, 0) << r.out;
}

// Names without ":n" (poses, later characters): "actor BODY" is the file's character,
// known as "BODY"; any other such actor is a joint of it, and no character is ever made
// from a joint's name less its first letter. A pose names no geometry file: its character
// is not missing one, with or without ":n".
TEST(Recognition, NamesWithoutSuffixAndPoses) {
    // The same pose is read without and with the suffix, and all the checks are the same for both
    // except the key of the character.
    for (const char* n : {"", ":1"}) {
        SCOPED_TRACE(n);
        const std::string s = n;
        program p;
        p.read("{\nversion\n\t{\n\tnumber 4.01\n\t}\nactor BODY" + s +
                   "\n\t{\n\tchannels\n\t\t{\n\t\t}\n\t}\nactor waist" + s +
                   "\n\t{\n\tparent BODY" + s + "\n\t}\nactor hip" + s + "\n\t{\n\tparent waist" +
                   s + "\n\t}\nfigure\n\t{\n\t}\n}\n",
               "pose.pz2");
        int characters = 0;
        for (int i = 0; i < p.sc().nn; ++i)
            characters += p.sc().items[i].type == T_CHAR;
        EXPECT_EQ(characters, 1);
        // "BODY" without a suffix has nothing to cut off and remains the whole key.
        const item* body = p.find(s.empty() ? "BODY" : "1");
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->type, T_CHAR);
        EXPECT_EQ(body->x, 2); // its two joints
        EXPECT_EQ(p.find("waist" + s)->parent, body);
        EXPECT_EQ(p.find("hip" + s)->parent, p.find("waist" + s));
        EXPECT_EQ(p.sc().err, 0) << slurp(p.a.st.errname);
        p.wn.log.clear();
        shellcommand(p.a, CMD_MATERIALS);
        EXPECT_EQ(slurp(p.a.st.matname).find("geometry file"), std::string::npos)
            << slurp(p.a.st.matname);
    }
}

TEST(Recognition, ParentRules) {
    session s;
    // For a character or joint a later parent line replaces an earlier one. A prop keeps the first
    // parent it gets, from a parent or a smartparent line: p_1 stays with UNIVERSE and q_1 with
    // hand.
    s.read("{\n"
           "actor BODY:1\n\t{\n\tparent UNIVERSE\n\tparent GROUND\n\t}\n"
           "prop p_1\n\t{\n\tparent UNIVERSE\n\tparent GROUND\n\tsmartparent hand\n"
           "\tconformingTarget a\n\tconformingTarget b\n\t}\n"
           "prop q_1\n\t{\n\tsmartparent hand\n\tparent GROUND\n\t}\n"
           "actor hip:1\n\t{\n\tparent one\n\tparent two\n\t}\n"
           "actor BODY:2\n\t{\n\tsmartparent p_1\n\tconformingTarget BODY:1\n\t}\n"
           "prop GROUND\n\t{\n\t}\n"
           "}\n");
    EXPECT_STREQ(s.find("1")->parent->idf, "GROUND");
    item* p = s.find("p_1");
    EXPECT_STREQ(p->parent->idf, "UNIVERSE");
    // A smartparent line sets this mark even where it comes too late to change the parent, as
    // here.
    EXPECT_EQ(p->sp, 1);
    // The first conformingTarget counts, and the second is ignored.
    EXPECT_STREQ(p->conf->idf, "a");
    EXPECT_STREQ(s.find("q_1")->parent->idf, "hand");
    EXPECT_STREQ(s.find("hip:1")->parent->idf, "two");
    item* two = s.find("2");
    EXPECT_EQ(two->parent, p);
    EXPECT_EQ(two->sp, 1);
    EXPECT_EQ(two->conf, s.find("1"));
    // GROUND was named before its declaration: it stays a type-0 reference.
    item* ground = s.find("GROUND");
    EXPECT_EQ(ground->type, 0);
    EXPECT_EQ(ground->line, -1);
    EXPECT_NE(s.errorlog().find("unsatisfied reference: GROUND (= GROUND)\n"), std::string::npos);
}

TEST(Recognition, InverseKinematicsStates) {
    struct {
        const char* lines;
        int ik;
        const char* parent;
        const char* ikparent; // null: none
    } cases[] = {
        {"\tparent a\n\tinkyParent a\n\tnonInkyParent b\n", 5, "b", "a"},
        {"\tparent b\n\tinkyParent a\n\tnonInkyParent b\n", 3, "b", "a"},
        {"\tparent a\n\tinkyParent a\n\tnonInkyParent a\n", 7, "a", "a"},
        {"\tparent c\n\tinkyParent a\n\tnonInkyParent b\n", 1, "b", "a"},
        {"\tparent c\n\tnonInkyParent b\n", 0, "b", nullptr},
        {"\tparent c\n\tinkyParent a\n", 0, "c", nullptr},
    };
    for (auto& c : cases) {
        session s;
        // The joints a, b and c are declared before j:1, so the names in its block find real
        // items.
        s.read(std::string("{\nactor BODY:1\n\t{\n\t}\nactor a\n\t{\n\t}\nactor b\n\t{\n\t}\n"
                           "actor c\n\t{\n\t}\nactor j:1\n\t{\n") +
               c.lines + "\t}\n}\n");
        item* j = s.find("j:1");
        ASSERT_NE(j, nullptr);
        EXPECT_EQ(j->ik, c.ik) << c.lines;
        ASSERT_NE(j->parent, nullptr);
        EXPECT_STREQ(j->parent->idf, c.parent) << c.lines;
        if (c.ikparent)
            EXPECT_STREQ(j->ikparent->idf, c.ikparent);
        else
            EXPECT_EQ(j->ikparent, nullptr);
    }
}

TEST(Recognition, SubItemsAndMaterials) {
    session s;
    s.read("{\n"
           "prop p_1\n\t{\n"
           "\talternateGeom alt\n\t\t{\n\t\tname Other\n\t\tobjFile 1 "
           ":Runtime:alt.obj\n\t\ton\n\t\t}\n"
           "\tinkyChain arm\n\t\t{\n\t\toff\n\t\t}\n"
           "\t\t{\n\t\ton\n\t\t}\n"
           "\tmaterial skin\n\t\t{\n\t\ttextureMap \":Runtime:t.png\"\n\t\tbumpMap NO_MAP\n"
           "\t\treflectionMap \":Runtime:r.png\"\n\t\tMap \":Runtime:m.png\"\n\t\tmymap x\n\t\t}\n"
           "\t}\n"
           "stuff\n\t{\n\tmaterial lost\n\t}\n"
           "Prop x_1\n\t{\n\tmaterial other\n\t}\n"
           "}\n");
    item* p = s.find("p_1");
    item* alt = s.find("alt");
    ASSERT_NE(alt, nullptr);
    EXPECT_EQ(alt->type, T_ALTGEOM);
    EXPECT_EQ(alt->parent, p);
    EXPECT_STREQ(alt->name, "Other");
    // An alternate geometry takes its line from objFile, as a prop does from objFileGeom.
    EXPECT_EQ(alt->geomline, 6);
    EXPECT_EQ(alt->on, 1);
    item* arm = s.find("arm");
    EXPECT_EQ(arm->type, T_IKCHAIN);
    EXPECT_EQ(arm->on, 1); // an "on" in a later sub-block of the same block still counts
    item* mat = s.find("skin");
    const int m = s.slot(mat);
    EXPECT_EQ(mat->type, T_MATERIAL);
    // The first map with a file goes into the material's own item. Each further one gets a
    // T_MATCONT item right behind it, with the same key and with its own line as both line and
    // geometry line. "NO_MAP" names no file and makes none.
    EXPECT_EQ(mat->geomline, 18);
    item& c1 = s.sc().items[m + 1];
    item& c2 = s.sc().items[m + 2];
    EXPECT_EQ(c1.type, T_MATCONT);
    EXPECT_EQ(c1.line, 20);
    EXPECT_EQ(c1.geomline, 20);
    EXPECT_EQ(c1.parent, p);
    EXPECT_STREQ(c1.idf, "skin");
    EXPECT_EQ(c2.type, T_MATCONT);
    EXPECT_EQ(c2.geomline, 21);
    EXPECT_EQ(s.sc().nn, m + 3 + 2); // "mymap" does not end in "Map"; then lost, other
    // A material outside a known item goes under the junk item, so its parent is never null.
    // Keywords are matched with case, which is why the block opened by "Prop" counts as unknown
    // too.
    EXPECT_EQ(s.find("lost")->parent, s.sc().junk());
    EXPECT_EQ(s.find("other")->parent, s.sc().junk());
    EXPECT_EQ(s.find("x_1"), nullptr);
}

// UNIVERSE is the root that already exists, so its declaration gives slot 0 a line and starts no
// new item. The lines in its block then fall to the items read before it.
TEST(Recognition, UniverseLineKeepsTheCurrentItem) {
    session s;
    s.read("{\nactor BODY:1\n\t{\n\t}\nprop p_1\n\t{\n\t}\nactor UNIVERSE\n\t{\n"
           "\tgeomCustom\n\tparent GROUND\n\t}\n}\n");
    EXPECT_EQ(s.sc().items[0].line, 7);
    // The kind is "character" since the prop's block closed; the current item is the prop.
    EXPECT_EQ(s.find("p_1")->ge, 1);
    EXPECT_EQ(s.find("p_1")->parent, nullptr);
    // geomCustom goes to the current item, but a parent line goes by the kind. That is still
    // "character", so GROUND becomes the parent of BODY:1 and neither the prop nor the root gets
    // one.
    EXPECT_STREQ(s.find("1")->parent->idf, "GROUND");
    EXPECT_EQ(s.sc().items[0].parent, nullptr);
}

TEST(Recognition, KeywordsWithoutValues) {
    session s;
    s.read("{\nprop\n\t{\n\tname Lost\n\t}\nprop p_1\n\t{\n\tname\n\tparent\n\tweld\n"
           "\tobjFileGeom\n\tmaterial\n\t\t{\n\t\ttextureMap\n\t\t}\n\t}\n}\n");
    EXPECT_EQ(s.find("Lost"), nullptr);
    // A material without a name still becomes an item, unlike a prop without one.
    EXPECT_EQ(s.sc().nn, 3); // UNIVERSE, p_1, its material: the nameless prop makes none
    item* p = s.find("p_1");
    EXPECT_STREQ(p->name, "p_1");
    EXPECT_EQ(p->parent, nullptr);
    EXPECT_EQ(p->geomline, 10); // objFileGeom needs no value
    item& mat = s.sc().items[s.slot(p) + 1];
    EXPECT_EQ(mat.type, T_MATERIAL);
    // textureMap without a file gives no geometry line, so the field stays at -1, its value for
    // none.
    EXPECT_EQ(mat.geomline, -1);
    EXPECT_EQ(s.sc().err, 0);
}

// ---- weld and addChild ----

static const char figurebase[] = "{\n"
                                 "actor BODY:1\n\t{\n\t}\n"
                                 "actor chest:1\n\t{\n\tparent BODY:1\n\t}\n"
                                 "actor rShldr:1\n\t{\n\tparent chest:1\n\t}\n"
                                 "actor lShldr:1\n\t{\n\tparent chest:1\n\t}\n"
                                 "actor hand:1\n\t{\n\tparent rShldr:1\n\tinkyParent BODY:1\n"
                                 "\tnonInkyParent rShldr:1\n\t}\n"
                                 "actor foot:1\n\t{\n\tparent BODY:1\n\tinkyParent BODY:1\n"
                                 "\tnonInkyParent rShldr:1\n\t}\n"
                                 "actor orphan:1\n\t{\n\t}\n"
                                 "figure\n\t{\n";

TEST(Welds, ComparedWithTheParentage) {
    // The second name of a pair must be the parent the first has in the table. For an addChild to
    // a joint with IK on, like foot:1, it must be the ikparent instead; hand:1 has IK off and goes
    // by its parent. orphan:1 has no parent line and belongs to the current character, while
    // ghost:1 is declared nowhere and has parent NIL.
    struct {
        const char* pair;
        bool control;
        const char* problem; // null: none
    } cases[] = {
        {"\tweld lShldr:1\n\t\tchest:1\n", false, nullptr},
        {"\tweld lShldr:1\n\t\tBODY:1\n", false,
         "`weld lShldr:1 1' does not follow parentage: parent=chest:1\n"},
        {"\tweld rShldr:1\n\t\tchest:1\n", false, nullptr},
        {"\tweld rShldr:1\n\t\tchest:1\n", true, nullptr},
        {"\tweld chest:1\n\t\trShldr:1\n", false,
         "`weld chest:1 rShldr:1' does not follow parentage: parent=BODY:1\n"},
        {"\taddChild hand:1\n\t\trShldr:1\n", false, nullptr},
        {"\taddChild foot:1\n\t\tBODY:1\n", false, nullptr},
        {"\taddChild foot:1\n\t\trShldr:1\n", false,
         "`addChild foot:1 rShldr:1' does not follow parentage: (IK on) parent=rShldr:1, "
         "ikparent=BODY:1\n"},
        {"\tweld hand:1\n\t\tchest:1\n", false,
         "`weld hand:1 chest:1' does not follow parentage: (IK off) parent=rShldr:1, "
         "ikparent=BODY:1\n"},
        {"\tweld orphan:1\n\t\tBODY:1\n", false, nullptr}, // parent = current character
        {"\tweld ghost:1\n\t\tchest:1\n", false,
         "`weld ghost:1 chest:1' does not follow parentage: parent=NIL\n"},
        {"\tweld hand:1\n\n\t\t}\n", false, "bad second line in weld or addChild\n"},
    };
    for (auto& c : cases) {
        session s;
        // The key state must be set before the read, since pairs are checked while the file is
        // read.
        s.a.KEYS[VK_CONTROL_] = c.control ? 255 : 0;
        s.read(std::string(figurebase) + c.pair + "\t}\n}\n");
        std::string log = s.errorlog();
        if (c.problem) {
            EXPECT_NE(log.find(c.problem), std::string::npos) << c.pair << log;
        } else {
            // The log has a heading even without problems, so the check looks for the word and not
            // for an empty file.
            EXPECT_EQ(log.find("parentage"), std::string::npos) << c.pair << log;
        }
    }
    // The Control key makes the right shoulder's usual weld to the chest count.
    session s;
    s.a.KEYS[VK_CONTROL_] = 255;
    s.read(std::string(figurebase) + "\tweld rShldr:1\n\t\tBODY:1\n\t}\n}\n");
    EXPECT_NE(s.errorlog().find("line 35: `weld rShldr:1 1'"), std::string::npos) << s.errorlog();
    session t;
    t.read(std::string(figurebase) + "\tweld rShldr:1\n\t\tchest:1\n\t}\n}\n");
    EXPECT_EQ(t.sc().err, 0);
}

TEST(Welds, PendingPairWaitsForTheNextDepthTwoLine) {
    session s;
    // The opening brace and the x inside the block are passed over, and the closing brace, back at
    // depth two, is taken as the second name. The pair is then complete, so the BODY:1 line below
    // it is not used.
    s.read(std::string(figurebase) + "\tweld lShldr:1\n\t\t{\n\t\tx\n\t\t}\n\tBODY:1\n\t}\n}\n");
    EXPECT_NE(s.errorlog().find("`weld lShldr:1 }' does not follow parentage"), std::string::npos)
        << s.errorlog();
}

// ---- closing passes ----

TEST(Closing, NamesOfCharacters) {
    struct {
        size_t idlen, namelen;
        bool combined;
    } cases[] = {{30, 32, false}, {30, 31, true}, {1, 5, true}};
    // Key, colon and name are joined while the result stays below 63 characters. 30 + 1 + 31 = 62
    // is joined; 30 + 1 + 32 = 63 is not, and the name stands alone.
    for (auto& c : cases) {
        std::string id(c.idlen, '7'), nm(c.namelen, 'n');
        session s;
        s.read("{\nactor BODY:" + id + "\n\t{\n\t}\nfigure\n\t{\n\tname " + nm +
               "\n\troot BODY:" + id + "\n\t}\n}\n");
        item* ch = s.find(id);
        ASSERT_NE(ch, nullptr);
        EXPECT_EQ(std::string(ch->name), c.combined ? id + ":" + nm : nm);
    }
    session s;
    // Known GetStringRes pairs are replaced by their text, and an unknown one, like 1026,99, stays
    // as written. For the camera the call stands in the declaration itself, so the key is replaced
    // as well and the item is found as "Side Camera".
    s.read("{\nactor BODY:4\n\t{\n\t}\nprop p_1\n\t{\n\tname GetStringRes(1026,99)\n\t}\n"
           "actor neck:4\n\t{\n\tname GetStringRes(1024,3)\n\t}\n"
           "camera GetStringRes(1025,2)\n\t{\n\t}\n}\n");
    // No figure names this character, so its key serves as its name.
    EXPECT_STREQ(s.find("4")->name, "4");
    EXPECT_STREQ(s.find("p_1")->name, "GetStringRes(1026,99)");
    EXPECT_STREQ(s.find("neck:4")->name, "Neck");
    item* cam = s.find("Side Camera");
    ASSERT_NE(cam, nullptr);
    EXPECT_STREQ(cam->name, "Side Camera");
    EXPECT_EQ(s.sc().nchars, 1);
    EXPECT_EQ(s.sc().nprops, 1);
}

TEST(Closing, IkJointsMoveNextToTheirParents) {
    session s;
    s.read("{\n"
           "actor BODY:1\n\t{\n\t}\n"
           "actor hip:1\n\t{\n\tparent BODY:1\n\t}\n"
           "actor abdomen:1\n\t{\n\tparent hip:1\n\t}\n"
           "actor chest:1\n\t{\n\tparent abdomen:1\n\t}\n"
           "actor lThigh:1\n\t{\n\tparent hip:1\n\tinkyParent chest:1\n\tnonInkyParent hip:1\n\t}\n"
           "prop ring_1\n\t{\n\tparent abdomen:1\n\tconformingTarget lThigh:1\n\t}\n"
           "actor late:1\n\t{\n\tparent after:1\n\tinkyParent x\n\tnonInkyParent after:1\n\t}\n"
           "actor after:1\n\t{\n\t}\n"
           "}\n");
    scene& sc = s.sc();
    std::vector<std::string> order;
    for (int i = 0; i < sc.nn; ++i)
        order.push_back(sc.items[i].idf);
    const std::vector<std::string> want = {"UNIVERSE", "1",      "hip:1",  "lThigh:1", "abdomen:1",
                                           "chest:1",  "ring_1", "late:1", "after:1",  "x"};
    EXPECT_EQ(order, want);
    // Items point at each other by slot address, so the move must correct each pointer into the
    // shifted range: parent, conf and ikparent alike. These checks compare keys, because a pointer
    // left as it was would still be valid but show a neighbour's item.
    EXPECT_STREQ(s.find("ring_1")->parent->idf, "abdomen:1");
    EXPECT_STREQ(s.find("ring_1")->conf->idf, "lThigh:1");
    EXPECT_STREQ(s.find("lThigh:1")->ikparent->idf, "chest:1");
    EXPECT_STREQ(s.find("lThigh:1")->parent->idf, "hip:1");
    EXPECT_STREQ(s.find("chest:1")->parent->idf, "abdomen:1");
    EXPECT_STREQ(s.find("abdomen:1")->parent->idf, "hip:1");
    // A joint whose parent comes later stays where it is.
    EXPECT_STREQ(s.find("late:1")->parent->idf, "after:1");
}

TEST(Closing, ErrorLogAndTitle) {
    session s;
    s.read("{\nprop p_1\n\t{\n\tparent hip:9\n\t}\n}\n", "a.pp2");
    const std::string path = (s.dir.path / "a.pp2").string();
    EXPECT_EQ(s.errorlog(), "TALLYMAN FOUND THESE ERRORS IN " + path +
                                "\nunsatisfied reference: hip:9 (= hip:9)\n");
    EXPECT_EQ(s.wn.title, "tallyman: " + path);
    ASSERT_FALSE(s.wn.log.empty());
    // The editor opens last, when the log it shows is complete.
    EXPECT_EQ(s.wn.log.back().what, recorded::editor);
    EXPECT_EQ(s.wn.log.back().text, s.a.st.errname);
    // The title showed the parsing message first.
    EXPECT_EQ(s.wn.log[0].text, "I have read the file in: I am now parsing it.");

    session clean;
    clean.read("{\nprop p_1\n\t{\n\tparent UNIVERSE\n\t}\n}\n", "b.pp2");
    // A clean read writes the log too, with the heading alone, so no errors of an earlier file
    // remain in it. The editor stays closed.
    EXPECT_EQ(clean.errorlog(),
              "TALLYMAN FOUND THESE ERRORS IN " + (clean.dir.path / "b.pp2").string() + "\n");
    for (const recorded& r : clean.wn.log)
        EXPECT_NE(r.what, recorded::editor);
}

TEST(Closing, ManyProblemsStillOpenTheLog) {
    std::string t = "{\n";
    for (int i = 0; i < 256; ++i)
        t += "prop p" + std::to_string(i) + "\n\t{\n\tparent gone" + std::to_string(i) + "\n\t}\n";
    session s;
    s.read(t + "}\n");
    // 256 is the first count that an eight-bit value would turn into 0, which would look like a
    // clean read and leave the log unopened.
    EXPECT_EQ(s.sc().err, 256);
    EXPECT_EQ(s.wn.log.back().what, recorded::editor);
}

// ---- the read step and its failures ----

// A file with a Poser extension whose text does not open with "{" (a camera's raw .cr2
// photo, a compressed file of something else) is no Poser file: a box in the window, exit
// 2 from the command line, an unreadable finding in the scan; never an empty clean read.
TEST(ReadStep, NotAPoserFile) {
    tempdir t;
    // The length is given because the text contains null bytes; without it the string would end at
    // the first one.
    const std::string raw = t.write("lib/photo.cr2", std::string("II*\0\x10\0\0\0CR\x02\0", 12));
    // The test for "{" applies to the unpacked text, so a sound compressed file still fails when
    // its content is something else.
    const std::string gz = t.write("lib/other.crz", gzipped("<xml/>\n"));
    t.write("lib/empty.cr2", "");
    for (const std::string& f : {raw, gz}) {
        session s;
        s.readfile(f);
        ASSERT_EQ(s.wn.boxes().size(), 1u) << f;
        EXPECT_EQ(s.wn.boxes()[0]->caption, "This is not a Poser file");
        EXPECT_EQ(s.sc().nn, 1);
        const run r = runcli({"--poser", examplesdir(), "list", f});
        EXPECT_EQ(r.code, 2) << f;
        EXPECT_EQ(r.err, "This is not a Poser file: " + f + "\n");
    }
    settings st;
    st.setposer(examplesdir().c_str());
    std::vector<std::string> missing;
    const scanresult r =
        scanfiles(findposerfiles({(t.path / "lib").string()}, missing), st.place(), 1);
    // Three files are scanned and two are reported. Asserting the count first keeps the loop from
    // passing on an empty list.
    ASSERT_EQ(r.findings.size(), 2u); // the empty file reads as an empty file
    for (const finding& f : r.findings) {
        EXPECT_EQ(f.kind, findingkind::unreadable);
        EXPECT_EQ(f.message, "This is not a Poser file");
    }
}

TEST(ReadStep, FailuresLeaveOnlyTheRoot) {
    session s;
    // A good read comes first, so that the failures can be told apart: a folder leaves this scene
    // as it was, a missing file clears it.
    s.read("{\nprop p_1\n\t{\n\t}\n}\n");
    ASSERT_EQ(s.sc().nn, 2);
    // A folder: nothing at all happens.
    s.wn.log.clear();
    s.readfile(s.dir.path.string());
    EXPECT_EQ(s.sc().nn, 2);
    EXPECT_TRUE(s.wn.log.empty());
    // A missing file: the box, only the root, no text, the log with its heading only.
    const std::string gone = (s.dir.path / "gone.cr2").string();
    s.readfile(gone);
    auto boxes = s.wn.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->caption, "I can't open this file");
    EXPECT_EQ(boxes[0]->text, gone);
    EXPECT_EQ(boxes[0]->style, (unsigned)BOX_WARNING);
    EXPECT_EQ(s.sc().nn, 1);
    // Both pointers must be null after a failure, so that nothing can go on using the text of the
    // earlier file.
    EXPECT_EQ(s.sc().file, nullptr);
    EXPECT_EQ(s.sc().lines, nullptr);
    EXPECT_EQ(s.errorlog(), "TALLYMAN FOUND THESE ERRORS IN " + gone + "\n");
    for (const recorded& r : s.wn.log)
        EXPECT_NE(r.what, recorded::editor);
}

TEST(ReadStep, FullTableIsRefused) {
    std::string t = "{\n";
    // The props alone pass MAXITEMS, whatever the materials add.
    for (int i = 0; i < MAXITEMS + 50; ++i)
        t += "prop p" + std::to_string(i) + "\n\t{\n\tmaterial m\n\t}\n";
    session s;
    s.read(t + "}\n");
    // Here not even the root is left, unlike a file that can't be opened, which leaves one item.
    // Code that uses slot 0 must allow for an empty table.
    EXPECT_EQ(s.sc().nn, 0);
    auto boxes = s.wn.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->caption, "I haven't got enough work space to read this file in.");
    // Exactly one slot short of full is accepted.
    std::string u = "{\n";
    // UNIVERSE takes one slot, so MAXITEMS - 2 props make MAXITEMS - 1 items.
    for (int i = 0; i < MAXITEMS - 2; ++i)
        u += "prop p" + std::to_string(i) + "\n\t{\n\t}\n";
    session ok;
    ok.read(u + "}\n");
    EXPECT_EQ(ok.sc().nn, MAXITEMS - 1);
    EXPECT_TRUE(ok.wn.boxes().empty());
}

TEST(ReadStep, ErrorLogThatCannotBeWritten) {
    session s;
    // The folder doesn't exist, so the log can't be created there. The scene itself is still read
    // from the test's own folder.
    s.a.st.setroot((s.dir.path / "no" / "such" / "folder").string().c_str());
    s.read("{\nprop p_1\n\t{\n\tparent gone\n\t}\n}\n");
    auto boxes = s.wn.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->caption, "I can't open my error log");
    // UNIVERSE, p_1 and the reference "gone" are in the table. The error is counted although it
    // can't be written down, and the editor stays closed because there is no log to show.
    EXPECT_EQ(s.sc().nn, 3); // the read itself goes on
    EXPECT_EQ(s.sc().err, 1);
    for (const recorded& r : s.wn.log)
        EXPECT_NE(r.what, recorded::editor);
}

TEST(ReadStep, NewReadReplacesTheOld) {
    session s;
    s.read("{\nprop a_1\n\t{\n\t}\n}\n", "a.pp2");
    // The selection points into the item table. It must be cleared by the next read, which fills
    // the same scene with other items, or it would select something the user never picked.
    s.sc().selitem = s.find("a_1");
    s.sc().redmat = true;
    s.read("{\nprop b_1\n\t{\n\t}\n}\n", "b.pp2");
    EXPECT_EQ(s.find("a_1"), nullptr);
    EXPECT_NE(s.find("b_1"), nullptr);
    EXPECT_EQ(s.sc().selitem, nullptr);
    EXPECT_FALSE(s.sc().redmat);
    // -1 means that there is no such line.
    EXPECT_EQ(s.sc().sharpline, -1);
}
