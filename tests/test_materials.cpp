// The material reader and the "check materials" report.
#include <gtest/gtest.h>

#include "listing/listing.h"
#include "support.h"

// A program whose Poser folder is a fresh temporary tree.
struct poserprogram : program {
    tempdir poser;
    // The base class and the folder are ready before this body runs, so the fresh folder replaces
    // whatever Poser folder the base had set.
    poserprogram() { scopy(a.st.posername, poser.path.string().c_str(), PATHLEN); }
    // Puts an OBJ where the reference ":Runtime:Geometries:" followed by its name leads, and
    // answers the path written.
    std::string obj(const std::string& name, const std::string& text) {
        return poser.write("Runtime/Geometries/" + name, text);
    }
    // Copies the names found so far, in the order they were found. nmats is the length of the
    // list; setting it to 0 empties the list although the old texts remain in the array.
    std::vector<std::string> names() {
        std::vector<std::string> v;
        for (int i = 0; i < a.mats->nmats; ++i)
            v.push_back(a.mats->materials[i]);
        return v;
    }
    // Runs the command and answers the text of the report file. The window's records are cleared
    // first, so opened() and the boxes speak of this report alone. When no report was written the
    // answer is "".
    std::string report() {
        wn.log.clear();
        shellcommand(a, CMD_MATERIALS);
        return slurp(a.st.matname);
    }
    // Tells whether the last report was shown in the editor. The path is compared too, so another
    // file opened there does not count.
    bool opened() {
        for (const recorded& r : wn.log)
            if (r.what == recorded::editor && r.text == a.st.matname) return true;
        return false;
    }
};

TEST(MaterialReader, GeometryFiles) {
    // The cases fix the reading rules: any of the three line ends, blanks and tabs cut on both
    // sides but kept inside a name, the keyword in lower case at the start of a line and followed
    // by a blank. A name counts once, at its first place, and is cut to 63 characters.
    struct {
        const char* name;
        std::string obj;
        std::vector<std::string> names;
    } cases[] = {
        {"lf", "v 0 0 0\nusemtl Skin\nf 1 1 1\nusemtl Eyes\n", {"Skin", "Eyes"}},
        {"crlf", "v 0 0 0\r\nusemtl Skin\r\nf 1 1 1\r\nusemtl Eyes\r\n", {"Skin", "Eyes"}},
        {"cr", "usemtl Skin\rusemtl Eyes\r", {"Skin", "Eyes"}},
        {"blanks and tabs", " \tusemtl\t Skin Tone \t\r\n", {"Skin Tone"}},
        {"not the keyword", "USEMTL a\nusemtlb\nx usemtl c\n#usemtl d\n", {}},
        {"no name", "usemtl\nusemtl \t \nusemtl x\n", {"x"}},
        {"repeated", "usemtl a\nusemtl b\nusemtl a\n", {"a", "b"}},
        {"last line unended", "usemtl a\nusemtl b", {"a", "b"}},
        {"long name", "usemtl " + std::string(70, 'n') + "\n", {std::string(63, 'n')}},
        {"long line in pieces", std::string(600, 'x') + "\nusemtl z\n", {"z"}},
        {"empty", "", {}},
    };
    for (auto& c : cases) {
        poserprogram p;
        p.obj("a.obj", c.obj);
        // Reading adds to the list, so it is emptied first. A character relies on this adding: its
        // names are gathered from several files.
        p.a.mats->nmats = 0;
        // Null means that no file was missing; it says nothing about whether names were found, as
        // the cases without names show.
        EXPECT_EQ(readmats(p.a.materials(), "objFileGeom 0 0 :Runtime:Geometries:a.obj", 0),
                  nullptr)
            << c.name;
        EXPECT_EQ(p.names(), c.names) << c.name;
    }
}

TEST(MaterialReader, TheListHoldsAThousandAndTwentyFourNames) {
    poserprogram p;
    std::string t;
    // Six names more than the list holds. The first 1024, m0 to m1023, are kept and m1024 to m1029
    // are dropped without an error.
    for (int i = 0; i < 1030; ++i)
        t += "usemtl m" + std::to_string(i) + "\n";
    p.obj("many.obj", t);
    p.a.mats->nmats = 0;
    readmats(p.a.materials(), ":Runtime:Geometries:many.obj", 0);
    // The assertion guards the next line, which reads the last place of the list.
    ASSERT_EQ(p.a.mats->nmats, MAXMATS);
    EXPECT_STREQ(p.a.mats->materials[1023], "m1023");
}

TEST(MaterialReader, References) {
    poserprogram p;
    p.obj("props/ball.obj", "usemtl Rubber\n");
    const std::string root = p.poser.path.string();
    // A reference that leads to no file answers the full path that was tried, which the report
    // then prints. Letter case does not matter in finding a file, and a path that starts with a
    // drive is answered as it stands instead of being joined to the Poser folder.
    struct {
        const char* line;
        std::string result; // "" for null
        std::vector<std::string> names;
    } cases[] = {
        {"objFileGeom 0 0 :Runtime:Geometries:props:ball.obj", "", {"Rubber"}},
        {"objFileGeom 0 0 :runtime:GEOMETRIES:props:Ball.OBJ", "", {"Rubber"}},
        {"figureResFile \":Runtime:Geometries:props:ball.obj\"", "", {"Rubber"}},
        {"objFileGeom 0 0 ball.obj", "", {}}, // no colon: nothing to read
        {"objFileGeom 0 0 :Runtime:Geometries:props:gone.obj",
         native(root + "/Runtime/Geometries/props/gone.obj"),
         {}},
        {"figureResFile C:\\Models\\body.obj", "C:\\Models\\body.obj", {}},
    };
    for (auto& c : cases) {
        p.a.mats->nmats = 0;
        const char* r = readmats(p.a.materials(), c.line, 0);
        // Null is turned into "" because a std::string cannot be made from a null pointer.
        EXPECT_EQ(r ? std::string(r) : "", c.result) << c.line;
        EXPECT_EQ(p.names(), c.names) << c.line;
    }
    // The Windows examples verbatim.
    p.a.st.style = fsys::PathStyle::windows;
    scopy(p.a.st.posername, "C:\\Poser", PATHLEN);
    // With the style set to windows the colons become backslashes on every platform. The file need
    // not exist: a missing one is just what makes the path come back.
    EXPECT_STREQ(readmats(p.a.materials(), "objFileGeom 0 0 :Runtime:Geometries:props:gone.obj", 0),
                 "C:\\Poser\\Runtime\\Geometries\\props\\gone.obj");
}

TEST(MaterialReader, EmbeddedMeshes) {
    poserprogram p;
    p.read("{\n"
           "prop ball_1\n\t{\n\tstorageOffset 0 0 0\n\tgeomCustom\n\t\t{\n\t\tnumbVerts 3\n"
           "\t\tusemtl Skin Tone\n\t\tf 1 2 3\n\t\t usemtl\tEyes\n\t\tusemtl\n\t\t}\n\t}\n"
           "actor BODY:1\n\t{\n\tname x\n\t}\n"
           "prop cut_1\n\t{\n\tgeomCustom\n\t\t{\n\t\tusemtl A\n");
    item& ball = *p.find("ball_1");
    p.a.mats->nmats = 0;
    EXPECT_EQ(readmats(p.a.materials(), ball), nullptr);
    // Inside a mesh the name ends at the first blank, so "Skin Tone" gives "Skin", where an OBJ
    // file gives "Skin Tone". The bare usemtl adds nothing.
    EXPECT_EQ(p.names(), (std::vector<std::string>{"Skin", "Eyes"}));
    // A block that closes before any mesh answers its closing line as it stands.
    item& body = *p.find("1");
    // The mark for an embedded mesh is set by hand, since this actor's text has no geomCustom. The
    // reader looks for one and meets the closing brace instead.
    body.ge = 1;
    EXPECT_STREQ(readmats(p.a.materials(), body), "\t}");
    // Removed lines are stepped over.
    p.a.sc.lines[ball.line + 2] = nullptr; // storageOffset
    // Counted from the prop's own line: brace 1, storageOffset 2, geomCustom 3, brace 4, numbVerts
    // 5. So one removed line lies before the mesh and one inside it.
    p.a.sc.lines[ball.line + 5] = nullptr; // numbVerts
    p.a.mats->nmats = 0;
    EXPECT_EQ(readmats(p.a.materials(), ball), nullptr);
    EXPECT_EQ(p.names().size(), 2u);
    // A text that ends inside the mesh: the names found, nothing missing.
    p.a.mats->nmats = 0;
    EXPECT_EQ(readmats(p.a.materials(), *p.find("cut_1")), nullptr);
    EXPECT_EQ(p.names(), std::vector<std::string>{"A"});
    // No line and an item without geometry are both ordinary input: there is nothing to read,
    // hence nothing missing.
    EXPECT_EQ(readmats(p.a.materials(), nullptr, -1), nullptr);
    item none;
    none.blank();
    EXPECT_EQ(readmats(p.a.materials(), none), nullptr);
}

// ---- the report ----

static const std::string head = "REPORT ON FILE ";

// Nothing read: no report about no file, only the box that asks for one.
TEST(Report, NoFileRead) {
    poserprogram p;
    // No file was written, so the text is empty; a report without findings would still have its
    // heading.
    EXPECT_EQ(p.report(), "");
    EXPECT_FALSE(p.opened());
    ASSERT_EQ(p.wn.boxes().size(), 1u);
    EXPECT_EQ(p.wn.boxes()[0]->caption, READFIRSTCAPTION);
}

TEST(Report, Props) {
    // A name in the geometry without an entry gets a line but does not open the report by itself.
    // A missing file or an entry that no geometry uses does open it, and such an entry turns red.
    // Names are compared with their letter case, so Skin and skin fail to match in both directions
    // and give two lines.
    struct {
        const char* name;
        const char* obj;  // ball.obj's text, null: no file
        const char* geom; // the prop's geometry line
        std::vector<const char*> entries;
        std::string lines; // after the heading
        bool opened;
        // One value for each of the entries, in the same order.
        std::vector<bool> red;
    } cases[] = {
        {"names without entries",
         "usemtl Preview\nusemtl Skin\n",
         "\tobjFileGeom 0 0 :Runtime:Geometries:ball.obj\n",
         {"Preview"},
         "Prop ball has no Poser material entry for Skin, which is in its geometries.\n",
         false,
         {false}},
        {"entry case differs",
         "usemtl Skin\n",
         "\tobjFileGeom 0 0 :Runtime:Geometries:ball.obj\n",
         {"skin"},
         "Prop ball has no Poser material entry for Skin, which is in its geometries.\n"
         "The material 'skin' is not in any of prop ball's geometries.\n",
         true,
         {true}},
        {"missing geometry",
         nullptr,
         "\tobjFileGeom 0 0 :Runtime:Geometries:ball.obj\n",
         {"Preview"},
         "Prop ball's geometry file POSER/Runtime/Geometries/ball.obj.\n",
         true,
         {false}},
        // Poser adds the material Preview to every object it loads: never reported unless
        // the geometry uses it, when it is a zone like any other.
        {"no geometry",
         nullptr,
         "",
         {"Preview", "Skin"},
         "The material 'Skin' is not in any of prop ball's geometries.\n",
         true,
         {false, true}},
        {"Preview used as a zone",
         "usemtl Preview\n",
         "\tobjFileGeom 0 0 :Runtime:Geometries:ball.obj\n",
         {"Skin"},
         "Prop ball has no Poser material entry for Preview, which is in its geometries.\n"
         "The material 'Skin' is not in any of prop ball's geometries.\n",
         true,
         {true}},
        {"all matched",
         "usemtl Skin\n",
         "\tobjFileGeom 0 0 :Runtime:Geometries:ball.obj\n",
         {"Skin"},
         "",
         false,
         {false}},
    };
    for (auto& c : cases) {
        poserprogram p;
        // Without a text no ball.obj is written, and the folder holds no file for the reference to
        // find.
        if (c.obj) p.obj("ball.obj", c.obj);
        std::string t = "{\nprop ball_1\n\t{\n\tname ball\n" + std::string(c.geom);
        for (const char* e : c.entries)
            t += "\tmaterial " + std::string(e) + "\n\t\t{\n\t\t}\n";
        p.read(t + "\t}\n}\n", "ball.pp2");
        std::string want = c.lines;
        // The temporary folder differs from run to run, so the table writes POSER and the real
        // path is put in here.
        for (size_t k; (k = want.find("POSER")) != std::string::npos;)
            want.replace(k, 5, p.poser.path.string());
        // Only the line about a missing geometry file holds a path, so only that text gets the
        // platform's separators.
        want = want.find("geometry file ") != std::string::npos ? native(want) : want;
        EXPECT_EQ(p.report(), head + p.a.sc.orig + "\nThese seem to be missing-\n" + want)
            << c.name;
        EXPECT_EQ(p.opened(), c.opened) << c.name;
        // The marks are looked at after report() has run, since it is the report that sets them.
        for (size_t i = 0; i < c.entries.size(); ++i)
            EXPECT_EQ(p.find(c.entries[i])->error == 2, c.red[i]) << c.name << " " << c.entries[i];
    }
}

// A character with `parts` joints declared twice, `embedded` of them with a mesh.
static std::string character(int decls, int embedded, const std::string& extra = "") {
    std::string t = "{\nfigureResFile :Runtime:Geometries:gone.obj\nactor BODY:1\n\t{\n\t}\n";
    // i / 2 is the joint, so declarations 0 and 1 both make j0. The mesh goes into the first of
    // each pair: with 20 declarations and 9 embedded, j0 to j8 have one and j9 has none. An odd
    // count leaves the last joint declared once.
    for (int i = 0; i < decls; ++i)
        t += "actor j" + std::to_string(i / 2) + ":1\n\t{\n" +
             (i % 2 == 0 && i / 2 < embedded ? "\tgeomCustom\n\t\t{\n\t\tusemtl Skin\n\t\t}\n"
                                             : "") +
             "\t}\n";
    return t + extra + "}\n";
}

TEST(Report, CharacterGeometryIsReadUnlessEveryPartIsEmbedded) {
    // Half the declarations are the parts, rounded down. 20 / 2 = 10 parts with 10 embedded need
    // no file; with 9 one part still does. 21 / 2 is 10 as well, so the single extra declaration
    // does not cause the file to be read.
    struct {
        int decls, embedded;
        bool ownread;
    } cases[] = {{20, 10, false}, {20, 9, true}, {21, 10, false}};
    for (auto& c : cases) {
        poserprogram p;
        p.read(character(c.decls, c.embedded));
        // x counts the joints' declarations and y the embedded meshes. BODY:1 is declared too but
        // is not in x.
        EXPECT_EQ(p.find("1")->x, c.decls);
        EXPECT_EQ(p.find("1")->y, c.embedded);
        const std::string report = p.report();
        const bool reported = report.find("Character 1's geometry file") != std::string::npos;
        EXPECT_EQ(reported, c.ownread) << c.decls << "/" << c.embedded;
        // The file is missing all the same: named among the files it refers to when the
        // materials lines do not name it; either way the report opens.
        const bool listed = report.find("line 2: char 1's geometry file") != std::string::npos;
        // The two ways of naming the file exclude each other, so the reader is told once. The line
        // is number 2 because figureResFile follows the opening brace.
        EXPECT_EQ(listed, !c.ownread) << report;
        EXPECT_TRUE(p.opened());
    }
}

TEST(Report, CharacterParts) {
    poserprogram p;
    p.obj("body.obj", "usemtl Skin\n");
    p.obj("head.obj", "usemtl Eyes\n");
    p.obj("bald.obj", "usemtl Scalp\n");
    // hip.obj and gone.obj are left out on purpose, while head.obj exists. Each missing file must
    // be named with the item that refers to it, and an alternate geometry shows both its name and
    // its internal name.
    p.read("{\nfigureResFile :Runtime:Geometries:body.obj\nactor BODY:1\n\t{\n\t}\n"
           "actor hip:1\n\t{\n\tobjFileGeom 0 0 :Runtime:Geometries:hip.obj\n\t}\n"
           "actor head:1\n\t{\n\tobjFileGeom 0 0 :Runtime:Geometries:head.obj\n\tparent hip:1\n"
           "\talternateGeom bald\n\t\t{\n\t\tname Bald\n\t\tobjFile 1 "
           ":Runtime:Geometries:bald.obj\n\t\t}\n"
           "\talternateGeom gone\n\t\t{\n\t\tname Gone\n\t\tobjFile 1 "
           ":Runtime:Geometries:gone.obj\n\t\t}\n"
           "\t}\n"
           "figure\n\t{\n\tname Fig\n\troot BODY:1\n\t}\n}\n");
    const std::string root = p.poser.path.string();
    // The top joint's geometry is read; the head (its parent a joint) is not.
    EXPECT_EQ(p.report(),
              head + p.a.sc.orig + "\nThese seem to be missing-\n" +
                  "Character 1:Fig's joint hip:1's geometry file, which is\n    " +
                  native(root + "/Runtime/Geometries/hip.obj") + ".\n" +
                  "Character 1:Fig's altgeom Gone (= gone)'s geometry file, which is\n    " +
                  native(root + "/Runtime/Geometries/gone.obj") + ".\n");
    EXPECT_TRUE(p.opened());
    // With the missing files there, the entries are matched against the union of the
    // character's, its top joint's and its alternate geometries' names.
    p.obj("hip.obj", "usemtl Hip\n");
    p.obj("gone.obj", "usemtl Gone\n");
    // The geometries give Skin, Hip and Scalp, the figure's entries are Skin, Scalp and Nails.
    // That leaves Hip without an entry and Nails without a geometry. Felt belongs to the hat,
    // which has a parent in the figure but is judged as a prop.
    p.read("{\nfigureResFile :Runtime:Geometries:body.obj\nactor BODY:1\n\t{\n\t}\n"
           "actor hip:1\n\t{\n\tobjFileGeom 0 0 :Runtime:Geometries:hip.obj\n"
           "\talternateGeom bald\n\t\t{\n\t\tobjFile 1 :Runtime:Geometries:bald.obj\n\t\t}\n\t}\n"
           "actor hip:1\n\t{\n\t}\n"
           "prop hat_1\n\t{\n\tparent BODY:1\n\tmaterial Felt\n\t\t{\n\t\t}\n\t}\n"
           "figure\n\t{\n\tname Fig\n\troot BODY:1\n\tmaterial Skin\n\t\t{\n\t\t}\n"
           "\tmaterial Scalp\n\t\t{\n\t\t}\n\tmaterial Nails\n\t\t{\n\t\t}\n\t}\n}\n");
    EXPECT_EQ(
        p.report(),
        head + p.a.sc.orig + "\nThese seem to be missing-\n" +
            // the hat is a prop without geometry: its entry is its own
            "Character 1:Fig has no Poser material entry for Hip, which is in its geometries.\n" +
            "The material 'Felt' is not in any of prop hat_1's geometries.\n" +
            "The material 'Nails' is not in any of character 1:Fig's geometries.\n");
    EXPECT_EQ(p.find("Nails")->error, 2);
    // A matched entry keeps 0, so the report marks single materials and not the whole character.
    EXPECT_EQ(p.find("Skin")->error, 0);
    // Names follow the option for internal names.
    p.a.v.opt.showidf = 1;
    // With internal names the figure's name is dropped: "Character 1" in place of "Character
    // 1:Fig".
    EXPECT_NE(p.report().find("Character 1 has no Poser material entry for Hip"),
              std::string::npos);
}

TEST(Report, SecondReportSeesTheNewGeometry) {
    poserprogram p;
    p.obj("ball.obj", "usemtl Skin\n");
    p.read("{\nprop ball_1\n\t{\n\tobjFileGeom 0 0 :Runtime:Geometries:ball.obj\n"
           "\tmaterial Paint\n\t\t{\n\t\t}\n\t}\n}\n");
    p.report();
    EXPECT_EQ(p.find("Paint")->error, 2);
    p.a.v.opt.showmat = 1;
    p.wn.repaint();
    auto rows = byrow(p.screen());
    // After a report red has a second meaning for materials, and the legend in the fourth row says
    // so.
    EXPECT_EQ(rows[60],
              "Materials which are not in their item's geometries, are in red: I can't check "
              "this where geometries are missing.");
    EXPECT_EQ(drawnstarting(p.screen(), " materia")->color, RED);
    // The scene is not read again; only the OBJ changes. The next report must take its names from
    // the disk and clear the red it set before.
    p.obj("ball.obj", "usemtl Skin\nusemtl Paint\n");
    p.report();
    EXPECT_EQ(p.find("Paint")->error, 0);
    EXPECT_FALSE(p.opened());
    // A log file that cannot be written: the box, and the marks stay as they were.
    p.obj("ball.obj", "usemtl Skin\n");
    // Makes Paint red again, so that the failing report below has a mark it could wrongly clear.
    p.report();
    scopy(p.a.st.matname, (p.dir.path / "no" / "log.txt").string().c_str(), PATHLEN);
    // report() is not used here because it would read the file back; its clearing of the records
    // is done by hand.
    p.wn.log.clear();
    const int redraws = p.wn.menuredraws;
    shellcommand(p.a, CMD_MATERIALS);
    ASSERT_EQ(p.wn.boxes().size(), 1u);
    EXPECT_EQ(p.wn.boxes()[0]->text, "I can't open my log file");
    EXPECT_EQ(p.wn.boxes()[0]->caption, "TALLYMAN");
    EXPECT_EQ(p.find("Paint")->error, 2);
    // The command gives up before it touches the marks or the menu, so the number of menu redraws
    // is the same as before.
    EXPECT_EQ(p.wn.menuredraws, redraws);
}

TEST(Report, RealFigure) {
    const std::string root = corpusdir() + "/antonia";
    const std::string cr2 = root + "/Runtime/libraries/Character/Antonia/Antonia-lo-1.2.cr2";
    if (!fs::exists(cr2)) GTEST_SKIP() << "no corpus";
    // The corpus folder itself serves as the Poser folder, since it holds the Runtime tree the
    // figure refers to.
    program p(root);
    p.readfile(cr2);
    shellcommand(p.a, CMD_MATERIALS);
    const std::string r = slurp(p.a.st.matname);
    int unentried = 0;
    // k moves one past the start of each match; without that find would answer the same place for
    // ever.
    for (size_t k = 0; (k = r.find("Poser material entry for", k)) != std::string::npos; ++k)
        ++unentried;
    EXPECT_EQ(unentried, 18); // 23 names, 5 of them with entries
    // Its OBJ uses no Preview: Poser's own material is not reported.
    EXPECT_EQ(r.find("The material 'Preview'"), std::string::npos);
    // Every geometry the figure needs is in the corpus, so the names were compared in full and the
    // count above is complete.
    EXPECT_EQ(r.find("geometry file"), std::string::npos);
}
