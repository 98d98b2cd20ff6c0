// Bad input must give a message or a log line, never a crash or a stray access: every
// prefix of real files, random bytes, and every Poser file of the shared corpus. Run
// under AddressSanitizer and UndefinedBehaviorSanitizer in CI.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "support.h"

// The table and text are self-consistent after any read.
static void checkinvariants(scene& sc, const std::string& what) {
    // A full table has nn equal to MAXITEMS, because the junk item sits one slot past the last
    // ordinary one and is not counted.
    ASSERT_GE(sc.nn, 0) << what;
    ASSERT_LE(sc.nn, MAXITEMS) << what;
    const item* lo = &sc.items[0];
    const item* hi = &sc.items[MAXITEMS]; // the junk item
    // Only slots below nn are checked, but their links may point anywhere in the table, the junk
    // item included; a null link passes too.
    for (int i = 0; i < sc.nn; ++i) {
        const item& it = sc.items[i];
        for (const item* p : {it.parent, it.ikparent, it.conf})
            ASSERT_TRUE(!p || (p >= lo && p <= hi)) << what << " slot " << i;
        ASSERT_LT(strlen(it.idf), (size_t)IDLEN);
        ASSERT_LT(strlen(it.name), (size_t)IDLEN);
        ASSERT_GE(it.line, -1);
        ASSERT_LT(it.line, std::max(sc.filelines, 1)) << what;
        ASSERT_LT(it.geomline, std::max(sc.filelines, 1)) << what;
        // The result is dropped: what counts is that the call returns. On parents that form a
        // loop, such as a_1 under b_1 under a_1, a walk without an end would hang the test here.
        it.par(false); // terminates
    }
    for (int i = 0; i < sc.filelines; ++i)
        ASSERT_NE(sc.lines[i], nullptr);
}

static void readbytes(session& s, const std::string& bytes) {
    s.parse(bytes);
}

TEST(Robust, EveryPrefixOfTheExamples) {
    for (const char* name : {"Runtime/Libraries/Scene/Tallyman/Workshop.pz3",
                             "Runtime/Libraries/Character/Tallyman/Mannequin.cr2",
                             "Runtime/Libraries/Props/Tallyman/Ball.pp2"}) {
        const std::string text = slurp(examplesdir() + "/" + name);
        ASSERT_FALSE(text.empty()) << name;
        // One session takes all prefixes of a file, so a parse that left something behind from the
        // prefix before would show up in the invariants as well.
        session s;
        s.a.st.setroot(nullptr);
        s.a.st.errname[0] = 0; // no log file per prefix
        // The bound is inclusive: n = 0 parses the empty text, and n = text.size() the whole file.
        for (size_t n = 0; n <= text.size(); ++n) {
            readbytes(s, text.substr(0, n));
            checkinvariants(s.sc(), std::string(name) + " prefix " + std::to_string(n));
            // A failed ASSERT inside checkinvariants returns from that helper alone. Without this
            // test the loop would go on with a broken table and repeat the failure for the
            // prefixes that follow.
            if (HasFatalFailure()) return;
        }
        // The last prefix was the whole file, so the table now holds its complete contents.
        EXPECT_GT(s.sc().nn, 3) << name;
    }
}

TEST(Robust, AwkwardBytes) {
    struct {
        const char* name;
        // A std::string with an explicit length keeps the NUL bytes inside a case; built from a
        // plain literal, it would end at the first one.
        std::string bytes;
    } cases[] = {
        {"nul bytes", std::string("{\nprop a\0b_1\n\t{\n\tparent x\0y\n\t}\n}\n", 32)},
        {"only nul", std::string(100, '\0')},
        {"closing below zero", "}\n}\n}\nprop p_1\n{\nparent UNIVERSE\n}\n"},
        {"unterminated", "{\nprop p_1\n\t{\n\tmaterial m\n\t\t{\n\t\ttextureMap \"x"},
        {"lone cr", "\r"},
        {"blank lines", "\n\n\n \t \n"},
        {"high bytes", "{\nprop \xff\xfe\x80_1\n\t{\n\tname \xc3\xa9t\xc3\xa9\n\t}\n}\n"},
        {"parent loop",
         "{\nprop a_1\n\t{\n\tparent b_1\n\t}\nprop b_1\n\t{\n\tparent a_1\n\t}\n}\n"},
        {"self parent",
         "{\nactor j:1\n\t{\n\tparent j:1\n\tinkyParent j:1\n\tnonInkyParent j:1\n\t}\n}\n"},
    };
    for (auto& c : cases) {
        // A fresh session for each case keeps the boxes of one from being counted in the next.
        session s;
        // Parsing bare text puts up no box whatever the bytes are; the check for a Poser file
        // belongs to read, below.
        s.parse(c.bytes);
        checkinvariants(s.sc(), c.name);
        EXPECT_TRUE(s.wn.boxes().empty()) << c.name;
        // Read as a file: one that does not open with "{" is no Poser file.
        s.read(c.bytes);
        // Works out the expected verdict apart from the reader. A text of blanks alone, like the
        // lone CR, counts as a Poser file, while the 100 NUL bytes do not: NUL is not among the
        // blanks and is not "{".
        const bool poser = c.bytes.find_first_not_of(" \t\r\n") == std::string::npos ||
                           c.bytes[c.bytes.find_first_not_of(" \t\r\n")] == '{';
        EXPECT_EQ(s.wn.boxes().empty(), poser) << c.name;
        if (!poser) {
            EXPECT_EQ(s.wn.boxes()[0]->caption, "This is not a Poser file");
            // A refused file leaves a single item in the table, nothing of the case parsed before
            // it.
            EXPECT_EQ(s.sc().nn, 1);
        }
    }
}

TEST(Robust, RandomTexts) {
    // The seed differs from run to run; the trace prints it with a failure, and putting that
    // number here repeats the same texts.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // Whole keywords and line breaks rather than random letters, so that the texts get past the
    // first word and into the nested blocks.
    static const char* const pieces[] = {"{",
                                         "}",
                                         "\n",
                                         "\r",
                                         "\r\n",
                                         "\t",
                                         " ",
                                         "actor ",
                                         "BODY:",
                                         "hip:1",
                                         ":",
                                         "prop ",
                                         "figure",
                                         "figureResFile ",
                                         "parent ",
                                         "inkyParent ",
                                         "nonInkyParent ",
                                         "smartparent ",
                                         "root ",
                                         "weld ",
                                         "addChild ",
                                         "material ",
                                         "textureMap ",
                                         "NO_MAP",
                                         "\"",
                                         "alternateGeom ",
                                         "inkyChain ",
                                         "on",
                                         "off",
                                         "name ",
                                         "objFileGeom 0 0 ",
                                         ".obj",
                                         "geomCustom",
                                         "x",
                                         "GetStringRes(1024,6)",
                                         "conformingTarget ",
                                         "UNIVERSE",
                                         "" /* a NUL byte */};
    // The session is shared by all rounds, so each text is read over the remains of the one
    // before.
    session s;
    s.a.st.errname[0] = 0;
    for (int round = 0; round < 300; ++round) {
        std::string t;
        // Gives 0 to 399 pieces; a round with 0 parses the empty text.
        const int n = rng() % 400;
        for (int i = 0; i < n; ++i) {
            // A piece without characters becomes one NUL byte, since appending it as a C string
            // would add nothing.
            const char* p = pieces[rng() % (sizeof pieces / sizeof *pieces)];
            t += *p ? std::string(p) : std::string(1, '\0');
        }
        readbytes(s, t);
        checkinvariants(s.sc(), "round " + std::to_string(round));
        if (HasFatalFailure()) return;
    }
}

// Every Poser file of the shared corpus reads without a box; skipped where it is absent.
TEST(Robust, SharedCorpus) {
    const fs::path root = corpusdir();
    if (!fs::is_directory(root)) GTEST_SKIP() << "no corpus at " << root;
    int files = 0, withlonglines = 0;
    for (auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        std::string ext = e.path().extension().string();
        // Extensions come in either case on disk. The cast matters because toupper is undefined
        // for negative char values.
        for (char& ch : ext)
            ch = (char)toupper((unsigned char)ch);
        static const std::string poser[] = {".CR2", ".PP2", ".PZ3", ".CM2", ".FC2", ".HR2",
                                            ".HD2", ".LT2", ".PZ2", ".MT5", ".MC6"};
        if (std::find(std::begin(poser), std::end(poser), ext) == std::end(poser)) continue;
        session s;
        s.readfile(e.path().string());
        ++files;
        EXPECT_TRUE(s.wn.boxes().empty()) << e.path();
        checkinvariants(s.sc(), e.path().string());
        const std::string text = slurp(e.path().string());
        size_t longest = 0, start = 0;
        // Running one step past the end measures a last line that has no break. For "ab\ncde" the
        // lengths are 2 at i = 2 and 3 at i = 6.
        for (size_t i = 0; i <= text.size(); ++i)
            if (i == text.size() || text[i] == '\n') {
                longest = std::max(longest, i - start);
                start = i + 1;
            }
        // longest leaves out the line feed, so a line of 511 bytes makes 512 and counts as long,
        // and one of 510 does not.
        if (longest + 1 > 511) { // with its line break
            ++withlonglines;
            EXPECT_GT(s.sc().nn, 1) << e.path() << " has lines of " << longest << " bytes";
        }
        // Shorter files may hold next to nothing, so they are not required to give more than one
        // item.
        if (text.size() > 1000) {
            EXPECT_GT(s.sc().nn, 1) << e.path();
        }
    }
    // A corpus folder that exists but holds no matching file fails instead of passing unnoticed.
    EXPECT_GT(files, 0);
    std::printf("read %d corpus files, %d with lines over 511 bytes with their line break\n", files,
                withlonglines);
}

TEST(Robust, AntoniaFigure) {
    const std::string cr2 =
        corpusdir() + "/antonia/Runtime/libraries/Character/Antonia/Antonia-lo-1.2.cr2";
    if (!fs::exists(cr2)) GTEST_SKIP() << "no corpus";
    session s;
    s.readfile(cr2);
    item* body = s.find("1");
    // Must be an ASSERT, as the lines below go through the pointer.
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->type, T_CHAR);
    EXPECT_EQ(body->x / 2, 64); // parts: each declared twice
    EXPECT_STREQ(body->name, "1:Antonia-lo-1.2");
    EXPECT_EQ(s.sc().nchars, 1);
    int joints = 0, materials = 0, chains = 0;
    for (int i = 0; i < s.sc().nn; ++i) {
        // A comparison adds 0 or 1, so one pass counts all three types.
        joints += s.sc().items[i].type == T_JOINT;
        materials += s.sc().items[i].type == T_MATERIAL;
        chains += s.sc().items[i].type == T_IKCHAIN;
    }
    EXPECT_EQ(joints, 64);
    EXPECT_EQ(materials, 6);
    EXPECT_EQ(chains, 4);
}

// The listing and the materials report over every corpus file, each against the Poser
// folder its references are written for.
TEST(Robust, SharedCorpusListingsAndReports) {
    const fs::path root = corpusdir();
    if (!fs::is_directory(root)) GTEST_SKIP() << "no corpus at " << root;
    int files = 0;
    for (auto& e : fs::recursive_directory_iterator(root)) {
        const std::string p = e.path().string();
        if (!e.is_regular_file() || !isposerfile(p.c_str())) continue;
        // The corpus holds two collections, each with its own Poser folder; a file read against
        // the other one would have its references looked up in the wrong place.
        const std::string poser = p.find("/antonia/") != std::string::npos
                                      ? (root / "antonia").string()
                                      : (root / "reality/assets/Poser/Reality").string();
        session s;
        // The folder and the options are set before the file is read, so that reading, listing and
        // report all work with them.
        scopy(s.a.st.posername, poser.c_str(), PATHLEN);
        s.a.v.opt.showmat = s.a.v.opt.showalljoints = s.a.v.opt.showaltgeom = 1;
        s.readfile(p);
        // Nothing drawn is compared; the repaint is here to run the listing code under the
        // sanitizers.
        s.wn.repaint();
        shellcommand(s.a, CMD_OUTPUT);
        shellcommand(s.a, CMD_MATERIALS);
        const std::string report = slurp(s.a.st.matname);
        // rfind with position 0 can match only at the start, so a result of 0 means the report
        // begins with this heading.
        EXPECT_EQ(report.rfind("REPORT ON FILE " + p + "\n", 0), 0u) << p;
        // Only the two boxes that say what was done: no warning.
        ASSERT_EQ(s.wn.boxes().size(), 2u) << p;
        for (const recorded* b : s.wn.boxes())
            EXPECT_EQ(b->style & BOX_WARNING, 0u) << p << ": " << b->caption;
        ++files;
    }
    // An exact count: adding or removing a corpus file that isposerfile accepts means changing
    // this number.
    EXPECT_EQ(files, 57);
}
