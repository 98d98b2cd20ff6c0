// Scanners, folder helpers, internal names and geometry references.
#include <gtest/gtest.h>

#include <cstring>

#include "names/gstr.h"
#include "scene/geomref.h"
#include "support.h"

// Checks the text and path helpers from the bottom up: pointer scanners and bounded copies, then
// folder making and file opening, then the step from a line of Poser text to a path on disk.
// findgeom picks the reference out of a line, and getfilename turns the reference of a loaded line
// into a path for a given Poser folder and path style. The style is passed in, so Windows and
// Posix results are both checked on any host. The tests share no objects; those that touch the
// disk work in a temporary folder of their own, and one moves the current folder and must put it
// back.
TEST(Scanners, BlanksAndWords) {
    const char* blanks = " \t  ";
    EXPECT_EQ(skipsp(blanks), blanks + 4);
    const char* word = "word";
    EXPECT_EQ(findsp(word), word + 4);
    // A line feed ends a word but is not a blank: findsp stops on it and skipsp does not step over
    // it, so a scan cannot run on into the next line.
    const char* lf = "ab\ncd";
    EXPECT_EQ(findsp(lf), lf + 2);
    const char* lfstart = "\nx";
    EXPECT_EQ(skipsp(lfstart), lfstart);
    EXPECT_EQ(skipsp((const char*)nullptr), nullptr);
    EXPECT_EQ(findsp((const char*)nullptr), nullptr);

    const char* line = "objFileGeom 0 0 :Runtime:x.obj";
    const char* colon = strchr(line, ':');
    // The backward scans take a position and the start of the text as their limit. findspbk gives
    // the start of the word around the position: the colon itself here, because a blank stands
    // before it, and the start of the text for the drive path, which has no blank.
    EXPECT_EQ(findspbk(colon, line), colon);
    const char* drive = "C:\\x.obj";
    EXPECT_EQ(findspbk(drive + 1, drive), drive);
    const char* tail = "ab  \t";
    // skipspbk gives the place just after the last character that is not blank, which is where
    // trailing blanks would be cut: from offset 5 back to offset 2. When position and limit are
    // equal it returns at once and reads nothing before the limit.
    EXPECT_EQ(skipspbk(tail + 5, tail), tail + 2);
    EXPECT_EQ(skipspbk(tail + 1, tail + 1), tail + 1);
}

// "Not found" is the start of the text, not null, so the result can be dereferenced even for an
// empty string. A caller has to look at the character there to tell a miss from a hit at offset 0.
TEST(Scanners, FindersAnswerTheTextWhenAbsent) {
    const char* none = "plain";
    EXPECT_EQ(findfirstcolon(none), none);
    EXPECT_EQ(findlastcolon(none), none);
    EXPECT_EQ(findfirstquote(none), none);
    EXPECT_EQ(findlastbackslash(none), none);
    const char* empty = "";
    EXPECT_EQ(*findfirstcolon(empty), 0);
    const char* p = "C:\\a\\b.obj";
    EXPECT_STREQ(findlastbackslash(p), "\\b.obj");
    const char* c = "a:b:c";
    EXPECT_EQ(findfirstcolon(c), c + 1);
    EXPECT_EQ(findlastcolon(c), c + 3);
    const char* q = "map \"C:\\t.png\"";
    EXPECT_EQ(findfirstquote(q), q + 4);
}

TEST(Scanners, CopiesAreBounded) {
    char s[64];
    std::string hundred(100, 'x');
    // The leading blanks are skipped before the 63 characters are counted, so they take no room in
    // the result; the 64th byte holds the terminator.
    scopy64(s, ("  " + hundred).c_str());
    EXPECT_EQ(std::string(s), std::string(63, 'x'));
    scopy64(s, nullptr);
    EXPECT_STREQ(s, "");
    char w[32] = "keep";
    // Null means different things to the two copies: scopy64 empties its destination, while
    // copyfirstword leaves the old text in place.
    copyfirstword(w, nullptr);
    EXPECT_STREQ(w, "keep");
    copyfirstword(w, "  \tfirst second");
    EXPECT_STREQ(w, "first");
    char small[4];
    // The size given to scopy includes the terminator: 4 bytes hold "abc" and the zero.
    scopy(small, "abcdef", sizeof small);
    EXPECT_STREQ(small, "abc");
}

TEST(Folders, IsDirAndTreeMaking) {
    tempdir t;
    const std::string root = t.path.string();
    EXPECT_EQ(is_dir(root.c_str()), 1);
    EXPECT_EQ(is_dir((root + "/nothing").c_str()), 0);
    const std::string file = t.write("f.txt", "x");
    EXPECT_EQ(is_dir(file.c_str()), 0);

    const fs::path before = fs::current_path();
    const fsys::PathStyle st = fsys::nativestyle();
    // The last name in the path is taken as the file to come: its parent folders are made, the
    // file itself is not.
    EXPECT_EQ(fopentree((t.path / "a" / "b" / "c.txt").string().c_str(), st), 1);
    EXPECT_TRUE(fs::is_directory(t.path / "a" / "b"));
    EXPECT_FALSE(fs::exists(t.path / "a" / "b" / "c.txt"));
    // A file standing where a folder must go.
    t.write("blocked", "x");
    EXPECT_EQ(fopentree((t.path / "blocked" / "d" / "e.txt").string().c_str(), st), 0);
    EXPECT_FALSE(fs::exists(t.path / "blocked" / "d"));
    EXPECT_EQ(fs::current_path(), before);

    // A relative path is made below the current folder.
    fs::current_path(root);
    // make_preferred turns the slashes into the host's separator, to agree with the native style
    // passed along.
    EXPECT_EQ(fopentree(fs::path("rel/x/y.txt").make_preferred().string().c_str(), st), 1);
    // The current folder belongs to the whole process. It is put back before the last check and
    // before the temporary folder goes away, so that later tests do not start inside it.
    fs::current_path(before);
    EXPECT_TRUE(fs::is_directory(t.path / "rel" / "x"));
}

TEST(Folders, CaseInsensitiveOpenBelowTheRoot) {
    tempdir t;
    t.write("Runtime/Geometries/Props/Ball.OBJ", "v 0 0 0\n");
    const std::string root = t.path.string();
    const std::string asked = root + "/runtime/geometries/props/ball.obj";
    // The root is spelled exactly as on disk; the names below it differ in case from the file that
    // was written, and are matched regardless of case.
    FILE* f = fsys::openread(asked.c_str(), root.c_str());
    ASSERT_NE(f, nullptr);
    fclose(f);
#ifndef _WIN32
    EXPECT_EQ(fsys::openread(asked.c_str()), nullptr); // no root: exact paths only
#endif
    const std::string gone = root + "/runtime/geometries/props/gone.obj";
    EXPECT_EQ(fsys::openread(gone.c_str(), root.c_str()), nullptr);
    EXPECT_EQ(fsys::openread(root.c_str()), nullptr); // a folder is not a file
}

// Entries count from 1: in table 1024, entry 105 is found while 0 and 106 give null. The parser
// accepts a blank before the second number and a stray letter after the first, but it wants the
// exact case of the name and nothing after the closing parenthesis, not even a blank or a quote.
// An entry such as "%s_%ld" comes back as plain text, unformatted.
TEST(InternalNames, Table) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"GetStringRes(1024,6)", "Hip"},
        {"GetStringRes(1025,1)", "Main Camera"},
        {"GetStringRes(1029,7)", "Ground Default Texture.tif"},
        {"GetStringRes(1024, 6)", "Hip"},
        {"GetStringRes(1024x,6)", "Hip"},
        {"GetStringRes(1024,105)", "nullMatSphere"},
        {"GetStringRes(1025,9)", "Shadow Lite 1 Cam"},
        {"GetStringRes(1026,11)", "%s_%ld"},
        {"GetStringRes(1027,3)", "Light6"},
        {"GetStringRes(1828,53)", "Up-Down"},
        {"GetStringRes(1024,6) ", nullptr},
        {"GetStringRes(1024,6", nullptr},
        {"GetStringRes(1024)", nullptr},
        {"getstringres(1024,6)", nullptr},
        {"GetStringRes(1029,7)\"", nullptr},
        {"GetStringRes(1024,0)", nullptr},
        {"GetStringRes(1024,106)", nullptr},
        {"GetStringRes(1025,19)", nullptr},
        {"GetStringRes(1024,-1)", nullptr},
        {"GetStringRes(1028,1)", nullptr},
        {"GetStringRes(99999999999999999999,1)", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
    };
    for (auto& c : cases) {
        const char* r = getstringres(c.in);
        if (c.out)
            EXPECT_STREQ(r, c.out) << c.in;
        else
            EXPECT_EQ(r, nullptr) << (c.in ? c.in : "(null)");
    }
}

TEST(GeometryReferences, FindAndShortForm) {
    struct {
        const char* line;
        // The reference runs to the end of the line, so the closing quote of a quoted one is still
        // on it; code that makes a path must drop it. Numbers are skipped by keyword: two after
        // objFileGeom, one after objFile, none after figureResFile. Thus "objFileGeom 0 0 12 34
        // 56:box.obj" gives "12 34 56:box.obj".
        const char* ref; // null: none
        // Starts at the last separator and keeps it, whether colon, slash or backslash. With no
        // separator, as in an internal name, it is the whole reference.
        const char* shortf;
    } cases[] = {
        {"objFileGeom 0 0 :Runtime:Geometries:props:ball.obj", ":Runtime:Geometries:props:ball.obj",
         ":ball.obj"},
        {"figureResFile :Runtime:Geometries:My Figure:body.obj",
         ":Runtime:Geometries:My Figure:body.obj", ":body.obj"},
        {"figureResFile C:\\Models\\body.OBJ", "C:\\Models\\body.OBJ", "\\body.OBJ"},
        {"objFile 1 :Runtime:x.Obj", ":Runtime:x.Obj", ":x.Obj"},
        // A Mac volume path is whole, the blank in the volume's name included.
        {"objFileGeom 0 0 Macintosh HD:Poser 4:Runtime:box.obj",
         "Macintosh HD:Poser 4:Runtime:box.obj", ":box.obj"},
        // A volume whose name starts with a number: each keyword takes its own numbers only.
        {"objFileGeom 0 0 2024 Backup:Poser:Runtime:Geometries:Acme:box.obj",
         "2024 Backup:Poser:Runtime:Geometries:Acme:box.obj", ":box.obj"},
        {"objFileGeom 0 0 1 TB:box.obj", "1 TB:box.obj", ":box.obj"},
        {"objFileGeom 0 0 3.5 Disk:box.obj", "3.5 Disk:box.obj", ":box.obj"},
        {"objFileGeom 0 0 -1 HD:box.obj", "-1 HD:box.obj", ":box.obj"},
        {"objFileGeom 0 0 0 0:box.obj", "0 0:box.obj", ":box.obj"},
        {"objFileGeom 0 0 12 34 56:box.obj", "12 34 56:box.obj", ":box.obj"},
        {"\tobjFile 2002 12 34:box.obj", "12 34:box.obj", ":box.obj"},
        {"figureResFile 2024 Backup:Runtime:body.obj", "2024 Backup:Runtime:body.obj", ":body.obj"},
        {"objFileGeom 0 0 /Volumes/Content/Camera.obz", "/Volumes/Content/Camera.obz",
         "/Camera.obz"},
        {"objFileGeom 0 0 C:/Content/Camera.obz", "C:/Content/Camera.obz", "/Camera.obz"},
        {"objFileGeom 0 0 /Content\\Camera.obz", "/Content\\Camera.obz", "\\Camera.obz"},
        {"textureMap \":Runtime:Textures:skin.png\"", ":Runtime:Textures:skin.png\"",
         ":skin.png\""},
        {"textureMap \"C:\\Tex\\skin.tif\"", "C:\\Tex\\skin.tif\"", "\\skin.tif\""},
        {"textureMap \"GetStringRes(1029,7)\"", "GetStringRes(1029,7)\"", "GetStringRes(1029,7)\""},
        {"x \"", "", ""},
        {"objFileGeom 0 0 ball.obj", nullptr, nullptr},
        {"x.ob", nullptr, nullptr},
        {"name :a:b", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (auto& c : cases) {
        const char* r = findgeom(c.line);
        const char* s = findsgeom(c.line);
        if (!c.ref) {
            EXPECT_EQ(r, nullptr) << c.line;
            EXPECT_EQ(s, nullptr) << c.line;
            continue;
        }
        ASSERT_NE(r, nullptr) << c.line;
        EXPECT_STREQ(r, c.ref);
        ASSERT_NE(s, nullptr) << c.line;
        EXPECT_STREQ(s, c.shortf);
        // The end of the line is a valid result: a line that stops right after its opening quote
        // gives an empty reference, which points at the terminator and is not null.
        EXPECT_TRUE(r >= c.line && r <= c.line + strlen(c.line)) << "points into the line";
    }
    EXPECT_EQ(findgeom(nullptr), nullptr);
}

// getfilename works on the loaded line table; the Windows examples run verbatim here.
TEST(GeometryReferences, DiskPaths) {
    session s;
    // Lines count from 0 in the order given here, and the cases below refer to them by that
    // number.
    s.parse("objFileGeom 0 0 :Runtime:Geometries:props:ball.obj\n"
            "figureResFile :Runtime:Geometries:My Figure:body.obj\n"
            "figureResFile C:\\Models\\body.OBJ\n"
            "textureMap \"C:\\Tex\\skin.tif\"\n"
            "textureMap \"GetStringRes(1029,7)\"\n"
            "x \"\n"
            "objFileGeom 0 0 ball.obj\n"
            "textureMap \":Runtime:Textures:skin.png\"\n"
            "objFileGeom 0 0 Macintosh HD:Poser 4:Runtime:box.obj\n");
    poserplace win{"C:\\Poser", fsys::PathStyle::windows};
    struct {
        int n;
        const char* path;
    } cases[] = {
        {0, "C:\\Poser\\Runtime\\Geometries\\props\\ball.obj"},
        {1, "C:\\Poser\\Runtime\\Geometries\\My Figure\\body.obj"},
        {2, "C:\\Models\\body.OBJ"},
        {3, "C:\\Tex\\skin.tif"},
        {4, "C:\\Poser\\Runtime\\Textures\\Ground Default Texture.tif"},
        {5, "C:\\Poser"},
        {6, nullptr},
        {7, "C:\\Poser\\Runtime\\Textures\\skin.png"},
        {8, "Macintosh HD:Poser 4:Runtime:box.obj"}, // no such place on Windows: as written
        {-1, nullptr},
        {1000, nullptr},
    };
    for (auto& c : cases) {
        const char* p = getfilename(s.sc(), win, c.n);
        if (c.path)
            EXPECT_STREQ(p, c.path) << c.n;
        else
            EXPECT_EQ(p, nullptr) << c.n;
    }
    poserplace posix{"/home/me/Poser", fsys::PathStyle::posix};
    EXPECT_STREQ(getfilename(s.sc(), posix, 0), "/home/me/Poser/Runtime/Geometries/props/ball.obj");
    // A drive path is left as written under the Posix style too: its backslashes are not turned
    // round and no folder is put before it.
    EXPECT_STREQ(getfilename(s.sc(), posix, 3), "C:\\Tex\\skin.tif");
    // Where a Mac mounts the volume, not glued to the Poser folder.
    EXPECT_STREQ(getfilename(s.sc(), posix, 8), "/Volumes/Macintosh HD/Poser 4/Runtime/box.obj");
    s.sc().lines[0] = nullptr; // a line a tool removed
    EXPECT_EQ(getfilename(s.sc(), win, 0), nullptr);
}

// A colon path whose first name is Runtime (any case) lies below the roots; any other
// colon path without its leading colon names a Mac volume.
TEST(GeometryReferences, RuntimeWithoutItsLeadingColon) {
    poserplace posix{"/home/me/Poser", fsys::PathStyle::posix};
    const struct {
        const char* ref;
        // The first name must match Runtime as a whole, so RuntimeX counts as a volume. The case
        // as written is carried into the path, and a closing quote is dropped.
        bool volume;
        const char* path;
    } cases[] = {
        {"Runtime:Geometries:T:a.obj", false, "/home/me/Poser/Runtime/Geometries/T/a.obj"},
        {"runtime:textures:T:t.jpg\"", false, "/home/me/Poser/runtime/textures/T/t.jpg"},
        {"RUNTIME:x.obj", false, "/home/me/Poser/RUNTIME/x.obj"},
        {"RuntimeX:a.obj", true, "/Volumes/RuntimeX/a.obj"},
        {"Macintosh HD:Runtime:a.obj", true, "/Volumes/Macintosh HD/Runtime/a.obj"},
    };
    for (const auto& c : cases) {
        char out[512];
        EXPECT_EQ(isvolumereference(c.ref), c.volume) << c.ref;
        EXPECT_STREQ(resolvereference(c.ref, posix, out, sizeof out), c.path) << c.ref;
    }
}

TEST(GeometryReferences, LongPathsAreCutNotOverrun) {
    session s;
    // The full path would have 1013 characters: 300 for the folder, 9 for "/Runtime/", 700 and 4
    // for the name.
    std::string longref = "objFileGeom 0 0 :Runtime:" + std::string(700, 'a') + ".obj\n";
    s.parse(longref);
    std::string poser(300, 'P');
    poserplace pl{poser.c_str(), fsys::PathStyle::posix};
    const char* p = getfilename(s.sc(), pl, 0);
    ASSERT_NE(p, nullptr);
    // The cut keeps the front of the path: the folder, "/Runtime/" and the first 202 letters of
    // the name make 511, and the extension is lost. The result is still a terminated string, not
    // null.
    EXPECT_EQ(strlen(p), 511u);
    EXPECT_EQ(std::string(p, 300), poser);
}
