// tallyman-cli as a user runs it: output, messages and exit codes.
#include <gtest/gtest.h>

#include "support.h"
#include "version.h"

static run cli(const std::vector<std::string>& args, const std::string& cwd = "") {
    return runcli(args, cwd);
}

static std::string example(const std::string& rel) {
    return examplesdir() + "/Runtime/Libraries/" + rel;
}

TEST(Cli, ErrorsOfTheExampleFigure) {
    const std::string cr2 = example("Character/Tallyman/Mannequin.cr2");
    run r = cli({"errors", cr2});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out,
              "TALLYMAN FOUND THESE ERRORS IN " + cr2 +
                  "\n"
                  "line 464: `addChild lShin:1 hip:1' does not follow parentage: parent=lThigh:1\n"
                  "line 478: `weld rHand:1 rForeArm:1' does not follow parentage: (IK set "
                  "wrong) parent=rShldr:1, ikparent=BODY:1\n");
    EXPECT_EQ(r.err, "");
    run clean = cli({"errors", example("Props/Tallyman/Ball.pp2")});
    EXPECT_EQ(clean.code, 0);
    EXPECT_EQ(clean.out,
              "TALLYMAN FOUND THESE ERRORS IN " + example("Props/Tallyman/Ball.pp2") + "\n");
}

TEST(Cli, ItemsOfTheExampleScene) {
    run r = cli({"--poser", examplesdir(), "items", example("Scene/Tallyman/Workshop.pz3")});
    EXPECT_EQ(r.code, 0) << r.err;
    auto has = [&](const std::string& row) {
        EXPECT_NE(r.out.find(row), std::string::npos) << row << "\n" << r.out;
    };
    has("0\t0\t\tUNIVERSE\tUNIVERSE\t");
    has("\t7\tcamera\tMAIN_CAMERA\tMain Camera\t");
    has("\t6\tlight\tLIGHT_1\tKey Light\t");
    has("\t9\tmagbase\tbase_1\tMagnet Base\t");
    has("\t10\tmagnet\tMag_1\tMagnet 1\t");
    has("\t11\tmagzone\tzone_1\tMagnet Zone 1\t");
    has("\t12\twave\tWave_1\tWave 1\t");
    has("\t0\t\thip:9\thip:9\t-1\t-1\t-1\t-1\t-1\t0\t0\t0\t0\t0\t0\n");
    // The prop with an embedded mesh, and the conforming shirt.
    has("\t3\tprop\tmat_1\tFloor Mat\t");
    has("\t1\tchar\t2\t2:Shirt\t");
    // Slots count up from 0, one line each, sixteen fields.
    std::istringstream lines(r.out);
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) {
        EXPECT_EQ(line.substr(0, line.find('\t')), std::to_string(n));
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 15) << line;
        ++n;
    }
    EXPECT_GT(n, 20);
}

TEST(Cli, FilesThatCannotBeRead) {
    tempdir t;
    const std::string gone = (t.path / "gone.cr2").string();
    run r = cli({"errors", gone});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "I can't open this file: " + gone + "\n");
    EXPECT_EQ(r.out, "");
    run d = cli({"items", t.path.string()});
    EXPECT_EQ(d.code, 2);
    EXPECT_NE(d.err.find("I can't open this file"), std::string::npos);
    run u = cli({"frobnicate", gone});
    EXPECT_EQ(u.code, 2);
    EXPECT_NE(u.err.find("usage"), std::string::npos);
    run none = cli({});
    EXPECT_EQ(none.code, 2);
    // The version, alone and at the head of the help.
    run v = cli({"--version"});
    EXPECT_EQ(v.code, 0);
    EXPECT_EQ(v.out, "tallyman-cli " TALLYMAN_VERSION "\n");
    EXPECT_EQ(std::string(TALLYMAN_VERSION), "1.0.0");
    run h = cli({"--help"});
    EXPECT_EQ(h.code, 0);
    EXPECT_EQ(h.out.rfind("tallyman-cli " TALLYMAN_VERSION "\nusage: ", 0), 0u) << h.out;
    // Each --toggle letter with what it switches.
    for (const char* k :
         {"  K  showing IK goals whose IKchains are set on\n", "  F  showing characters only\n",
          "  L  showing materials\n", "  N  showing Poser internal names or normal names\n"})
        EXPECT_NE(h.out.find(k), std::string::npos) << k << h.out;
    // Every exit status, with what it means.
    for (const char* k : {"exit status: 0 done", "; 1 done", "; 2 not done"})
        EXPECT_NE(h.out.find(k), std::string::npos) << k << h.out;
}

TEST(Cli, WritesNothingIntoTheCurrentFolder) {
    tempdir t;
    t.write("tallyman.ini", "[poserinfo]\nposeraddr=" + examplesdir() + "\n");
    run r = cli({"errors", example("Scene/Tallyman/Workshop.pz3")}, t.path.string());
    EXPECT_EQ(r.code, 1);
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(t.path))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"tallyman.ini"});
}

// A Runtime folder given as --poser or --runtime stands for the folder that holds it, and
// standard error says so, as the window's box does; any other folder is taken as given.
TEST(Cli, ARuntimeFolderGivenTakesTheFolderAboveIt) {
    tempdir t;
    const std::string file =
        t.write("P/Runtime/Libraries/Props/box.pp2", "{\nprop box_1\n\t{\n\tobjFileGeom 0 0 "
                                                     ":Runtime:Geometries:box.obj\n\t}\n}\n");
    t.write("P/Runtime/Geometries/box.obj", "v 0 0 0\n");
    t.write("R/Runtime/Textures/x.png", "png");
    const std::string poser = native((t.path / "P").string());
    const std::string runtime = native((t.path / "R").string());
    const run r =
        runcli({"--poser", poser + "/Runtime", "--runtime", runtime + "/Runtime/", "check", file});
    EXPECT_EQ(r.code, 0) << r.err << r.out;
    EXPECT_NE(
        r.err.find("tallyman-cli: --poser " + poser +
                   "/Runtime: You chose its Runtime folder: I take the folder that holds it: " +
                   poser + "\n"),
        std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("--runtime " + runtime + "/Runtime/: You chose its Runtime folder"),
              std::string::npos)
        << r.err;
    const run plain = runcli({"--poser", poser, "check", file});
    EXPECT_EQ(plain.code, 0) << plain.err;
    EXPECT_EQ(plain.err.find("Runtime folder"), std::string::npos) << plain.err;
}

// Without a tallyman.ini in the current folder, the window's settings in the user's
// folder name the Poser folder; the current folder stays empty.
TEST(Cli, ReadsTheUsersSettings) {
    tempdir user, cwd;
    userfoldersin(user.path);
#ifdef _WIN32
    user.write("appdata/tallyman/tallyman.ini",
               "[poserinfo]\r\nposeraddr=" + examplesdir() + "\r\n");
#else
    user.write("config/tallyman/tallyman.ini", "[poserinfo]\nposeraddr=" + examplesdir() + "\n");
#endif
    run r = cli({"list", example("Props/Tallyman/Ball.pp2")}, cwd.path.string());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("listing of items in Poser file"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(cwd.path));
    // None there: the CLI says how to give one.
    fs::remove_all(user.path / "config");
    fs::remove_all(user.path / "appdata");
    r = cli({"list", example("Props/Tallyman/Ball.pp2")}, cwd.path.string());
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("I need your Poser folder"), std::string::npos) << r.err;
    // Another program's tallyman.ini in the current folder wins: every message about the
    // settings, and --help, name the file read.
    const std::string other = cwd.write("tallyman.ini", "[elsewhere]\nx=1\n");
    r = cli({"list", example("Props/Tallyman/Ball.pp2")}, cwd.path.string());
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("tallyman.ini, name none"), std::string::npos) << r.err;
    r = cli({"--help"}, cwd.path.string());
    EXPECT_NE(r.out.find("the settings read here: "), std::string::npos) << r.out;
#ifndef _WIN32 // (Windows may spell the current folder otherwise)
    EXPECT_NE(r.out.find("the settings read here: " + other + "\n"), std::string::npos) << r.out;
    r = cli({"list", example("Props/Tallyman/Ball.pp2")}, cwd.path.string());
    EXPECT_NE(r.err.find("the settings I read, " + other + ", name none"), std::string::npos)
        << r.err;
#endif
}

TEST(Cli, ListIsTheWindowsOutput) {
    const std::string pz3 = example("Scene/Tallyman/Workshop.pz3");
    run r = cli({"--poser", examplesdir(), "list", pz3});
    EXPECT_EQ(r.code, 1); // the lamp's OBJ is missing
    // The same as "get output" in the window after the same read.
    program p;
    p.readfile(pz3);
    shellcommand(p.a, CMD_OUTPUT);
    EXPECT_EQ(r.out, slurp(p.a.st.logname));
    EXPECT_NE(r.out.find(" prop    :lamp.obj       | | Desk Lamp"), std::string::npos);

    // Options flipped by their key letters: materials on, magnets and cameras off.
    run t = cli({"--poser", examplesdir(), "--toggle", "lmc", "list", pz3});
    EXPECT_NE(t.out.find(" materia :crate.png"), std::string::npos) << t.out;
    EXPECT_EQ(t.out.find("\n camera "), std::string::npos);
    EXPECT_EQ(t.out.find("\n magnet "), std::string::npos);
    EXPECT_NE(r.out.find("\n magnet "), std::string::npos);
    run clean = cli({"--poser", examplesdir(), "list", example("Props/Tallyman/Crate.pp2")});
    EXPECT_EQ(clean.code, 0);
    // The report is the output: the window's box saying it was written is not printed.
    EXPECT_EQ(clean.err, "");
    run checked = cli({"--poser", examplesdir(), "check", example("Props/Tallyman/Crate.pp2")});
    EXPECT_EQ(checked.err.find("check materials"), std::string::npos) << checked.err;

    run bad = cli({"--poser", examplesdir(), "--toggle", "Q", "list", pz3});
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("not an option key"), std::string::npos);
    tempdir empty;
    run noposer = cli({"list", pz3}, empty.path.string());
    EXPECT_EQ(noposer.code, 2);
    EXPECT_NE(noposer.err.find("I need your Poser folder"), std::string::npos);
}

TEST(Cli, CheckPrintsTheReport) {
    struct {
        const char* file;
        int code;
        const char* has;
    } cases[] = {
        {"Props/Tallyman/Ball.pp2", 0, "These seem to be missing-\n"},
        {"Props/Tallyman/Crate.pp2", 1,
         "The material 'Paint' is not in any of prop Crate's geometries.\n"},
        {"Props/Tallyman/Lamp.pp2", 1, "Prop Desk Lamp's geometry file "},
        {"Character/Tallyman/Mannequin.cr2", 1,
         "Character 1:Mannequin has no Poser material entry for Nails, which is in its "
         "geometries.\n"},
    };
    for (auto& c : cases) {
        run r = cli({"--poser", examplesdir(), "check", example(c.file)});
        EXPECT_EQ(r.code, c.code) << c.file << r.err;
        EXPECT_EQ(r.out.rfind("REPORT ON FILE " + example(c.file) + "\n", 0), 0u) << r.out;
        EXPECT_NE(r.out.find(c.has), std::string::npos) << r.out;
    }
}
