// The product check: a maker's zip and its folder, made here, checked as a store would.
#include <gtest/gtest.h>

#include <zlib.h>

#include <random>
#include <thread>
#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "product/product.h"
#include "support.h"

namespace {

// A zip written by hand, so a test can give it what no well-behaved tool writes: any name,
// the encrypted flag, a link's mode, a size that lies, a damaged entry.
struct zipentryspec {
    std::string name, data;
    bool deflate = false;
    uint16_t flags = 0;      // bit 0: encrypted
    uint32_t attributes = 0; // external attributes (Unix mode << 16)
    long long saysize = -1;  // the inflated size the headers claim (-1: the true one)
    bool badcrc = false;
};

void put16(std::string& s, unsigned v) {
    s += char(v & 0xff);
    s += char((v >> 8) & 0xff);
}
void put32(std::string& s, unsigned long v) {
    put16(s, unsigned(v & 0xffff));
    put16(s, unsigned((v >> 16) & 0xffff));
}

std::string makezip(const std::vector<zipentryspec>& entries) {
    std::string zip, central;
    for (const zipentryspec& e : entries) {
        const std::string body = e.deflate ? deflated(e.data, -15, 9) : e.data;
        unsigned long crc = crc32(0, (const Bytef*)e.data.data(), (uInt)e.data.size());
        if (e.badcrc) crc ^= 0x5a5a5a5a;
        const unsigned long size = e.saysize >= 0 ? (unsigned long)e.saysize : e.data.size();
        const unsigned long at = (unsigned long)zip.size();
        std::string common;
        put16(common, 20);                // version needed
        put16(common, e.flags);           // flags
        put16(common, e.deflate ? 8 : 0); // method
        put16(common, 0);                 // time
        put16(common, 0x21);              // date
        put32(common, crc);
        put32(common, (unsigned long)body.size());
        put32(common, size);
        put16(common, (unsigned)e.name.size());
        put16(common, 0); // extra
        put32(zip, 0x04034b50);
        zip += common + e.name + body;
        put32(central, 0x02014b50);
        put16(central, 0x0314); // made by: Unix
        central += common;
        put16(central, 0); // comment
        put16(central, 0); // disk
        put16(central, 0); // internal attributes
        put32(central, e.attributes);
        put32(central, at);
        central += e.name;
    }
    const unsigned long cd = (unsigned long)zip.size();
    zip += central;
    put32(zip, 0x06054b50);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, (unsigned)entries.size());
    put16(zip, (unsigned)entries.size());
    put32(zip, (unsigned long)central.size());
    put32(zip, cd);
    put16(zip, 0);
    return zip;
}

const char* const PROP = "{\n"
                         "version\n\t{\n\tnumber 4.01\n\t}\n"
                         "prop box\n\t{\n\tstorageOffset 0 0 0\n"
                         "\tobjFileGeom 0 0 :Runtime:Geometries:Maker:box.obj\n\t}\n"
                         "prop box\n\t{\n\tname box\n"
                         "\tmaterial skin\n\t\t{\n"
                         "\t\ttextureMap \":Runtime:Textures:Maker:skin.jpg\"\n\t\t}\n"
                         "\t}\n}\n";
const char* const OBJ = "v 0 0 0\nusemtl skin\nf 1 1 1\n";

// A clean product: a prop, its mesh, texture, thumbnail and a readme.
std::vector<zipentryspec> cleanproduct() {
    return {{"ReadMe.txt", "read me"},
            {"Runtime/Geometries/Maker/box.obj", OBJ, true},
            {"Runtime/Libraries/Props/Maker/Box.png", "png"},
            {"Runtime/Libraries/Props/Maker/Box.pp2", PROP, true},
            {"Runtime/Textures/Maker/skin.jpg", "jpg"}};
}

// The product as a zip and as a folder, both below t.
struct product {
    std::string zip, folder;
};
product makeproduct(const tempdir& t, const std::vector<zipentryspec>& entries) {
    product p{t.write("product.zip", makezip(entries)), (t.path / "product").string()};
    for (const zipentryspec& e : entries)
        t.write("product/" + e.name, e.data);
    return p;
}

// (file, kind) of each finding of a JSON report, in order.
std::vector<std::pair<std::string, std::string>> kinds(const std::string& json) {
    std::vector<std::pair<std::string, std::string>> out;
    std::istringstream in(json);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("{\"file\": ", 0) != 0) continue;
        const size_t f = line.find('"', 10);
        const size_t k = line.find("\"kind\": \"");
        out.emplace_back(line.substr(10, f - 10),
                         line.substr(k + 9, line.find('"', k + 9) - k - 9));
    }
    return out;
}

} // namespace

TEST(Product, ACleanProductPasses) {
    tempdir t;
    userfoldersin(t.path);
    const product p = makeproduct(t, cleanproduct());
    for (const std::string& path : {p.zip, p.folder}) {
        const run r = runcli({"product", "--strict", path}, t.path.string());
        EXPECT_EQ(r.code, 0) << path << r.out << r.err;
        EXPECT_NE(r.out.find("5 files, 1 Poser file read; 0 errors, 0 warnings"), std::string::npos)
            << r.out;
    }
}

TEST(Product, EachFaultFoundTheSameInTheZipAndItsFolder) {
    tempdir t;
    userfoldersin(t.path);
    std::vector<zipentryspec> e = cleanproduct();
    e[1].name = "Runtime/Geometries/Maker/Box.obj"; // named box.obj: another case
    e.push_back({"Runtime/Libraries/Props/Maker/Hat.pp2",
                 std::string("{\nprop hat\n\t{\n\tstorageOffset 0 0 0\n"
                             "\tobjFileGeom 0 0 C:\\Users\\kim\\Runtime\\Geometries\\hat.obj\n"
                             "\t}\nprop hat\n\t{\n\tname hat\n"
                             "\tmaterial cloth\n\t\t{\n"
                             "\t\ttextureMap \":Runtime:Textures:Maker:cloth.jpg\"\n"
                             "\t\tbumpMap \":Runtime:Textures:Maker:cloth.bum\"\n\t\t}\n"
                             "\tmorphBinaryFile :Runtime:Geometries:Maker:hat.pmd\n"
                             "\trunPythonScript \"setup.py\"\n"
                             "\t}\n}\n")});
    e.push_back({"Runtime/Libraries/Props/Maker/Hat.rsr", "rsr"}); // an .rsr only
    e.push_back({"Runtime/Textures/Maker/cloth.jpg", "jpg"});
    e.push_back({"Runtime/Textures/Maker/stray.jpg", "jpg"});
    e.push_back({"Runtime/Textures/Maker/Templates/box template.jpg", "jpg"});
    e.push_back({"Runtime/Libraries/Props/Maker/Mesh.pp2",
                 "{\nprop mesh\n\t{\n\tstorageOffset 0 0 0\n\tgeomCustom\n\t\t{\n"
                 "\t\tnumbVerts 1\n\t\tv 0 0 0\n\t\t}\n\t}\n"
                 "prop mesh\n\t{\n\tname mesh\n\t}\n}\n"});
    e.push_back({"Runtime/Libraries/Props/Maker/Mesh.png", "png"});
    e.push_back({"Extras/notes.dat", "x"});
    const product p = makeproduct(t, e);
    const run zip = runcli({"product", "--format", "json", p.zip}, t.path.string());
    const run folder = runcli({"product", "--format", "json", p.folder}, t.path.string());
    EXPECT_EQ(zip.code, 1) << zip.out << zip.err;
    EXPECT_EQ(zip.out, folder.out);
    // The same whatever the number of workers.
    for (const char* jobs : {"1", "3"})
        EXPECT_EQ(
            runcli({"product", "--jobs", jobs, "--format", "json", p.zip}, t.path.string()).out,
            zip.out)
            << jobs;
    const std::vector<std::pair<std::string, std::string>> want = {
        {"Extras/notes.dat", "outside-runtime"},
        {"Runtime/Libraries/Props/Maker/Box.pp2", "case-mismatch"},
        {"Runtime/Libraries/Props/Maker/Hat.pp2", "absolute-path"},
        {"Runtime/Libraries/Props/Maker/Hat.pp2", "missing-geometry"},
        {"Runtime/Libraries/Props/Maker/Hat.pp2", "missing-texture"},
        {"Runtime/Libraries/Props/Maker/Hat.pp2", "missing-morph"},
        {"Runtime/Libraries/Props/Maker/Hat.pp2", "missing-script"},
        {"Runtime/Libraries/Props/Maker/Mesh.pp2", "embedded-geometry"},
        {"Runtime/Textures/Maker/stray.jpg", "unused-file"},
    };
    EXPECT_EQ(kinds(zip.out), want) << zip.out;
    EXPECT_NE(zip.out.find("\"rsr_thumbnails_only\": 1"), std::string::npos) << zip.out;
    // The absolute path is an error in a product, not the scan's warning.
    EXPECT_NE(zip.out.find("\"kind\": \"absolute-path\", \"severity\": \"error\""),
              std::string::npos);
}

TEST(Product, ALibraryFileWithoutAThumbnailAndAFileInATopFolder) {
    tempdir t;
    userfoldersin(t.path);
    std::vector<zipentryspec> e = cleanproduct();
    e.erase(e.begin() + 2); // Box.png
    for (zipentryspec& x : e)
        x.name = "Maker Box/" + x.name;
    const product p = makeproduct(t, e);
    const run r = runcli({"product", p.zip}, t.path.string());
    EXPECT_EQ(r.code, 0) << r.out << r.err; // warnings only
    EXPECT_NE(r.out.find("Maker Box/Runtime/Libraries/Props/Maker/Box.pp2\n  -          warning "
                         "no-thumbnail"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Runtime is in the zip's top folder \"Maker Box\""), std::string::npos)
        << r.out;
    EXPECT_EQ(runcli({"product", "--strict", p.zip}, t.path.string()).code, 1);
}

TEST(Product, UnsafeNames) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Runtime/Textures/a.jpg", false},   {"Runtime/Textures/.hidden", false},
        {"./Runtime/a.jpg", false},          {"/etc/passwd", true},
        {"C:/Windows/a.dll", true},          {"../outside.txt", true},
        {"Runtime/../../outside.txt", true}, {"Runtime\\Textures\\a.jpg", true},
        {"Runtime/a\x01.jpg", true},         {"Runtime/a?.jpg", true},
        {"Runtime/a:b.jpg", true},           {"Runtime/a.", true},
        {"Runtime/a /b.jpg", true},          {"Runtime/CON", true},
        {"Runtime/nul.txt", true},           {"Runtime/COM1.jpg", true},
        {"Runtime/CONSOLE.jpg", false},      {"", true},
        {std::string(4097, 'a'), true},
    };
    for (const auto& [name, unsafe] : cases)
        EXPECT_EQ(unsafename(name) != nullptr, unsafe) << printable(name);
    // A climb out of the folder says so, whatever else the name holds.
    EXPECT_NE(std::string(unsafename("../outside.txt")).find("outside the folder"),
              std::string::npos);
}

TEST(Product, HostileEntriesAreSaidAndNeverRead) {
    tempdir t;
    userfoldersin(t.path);
    std::vector<zipentryspec> e = cleanproduct();
    // A Poser file under an unsafe name would give findings of its own if it were read.
    e.push_back({"../Runtime/Libraries/Props/Evil.pp2", PROP});
    e.push_back({"Runtime/Libraries/Props/Maker/box.pp2", PROP}); // Box.pp2 in another case
    zipentryspec link{"Runtime/Textures/Maker/link.jpg", "/etc/passwd"};
    link.attributes = (0120777u) << 16;
    e.push_back(link);
    zipentryspec locked{"Runtime/Libraries/Props/Maker/Locked.pp2", PROP};
    locked.flags = 1;
    e.push_back(locked);
    const std::string zip = t.write("hostile.zip", makezip(e));
    const run r = runcli({"product", "--format", "json", zip}, t.path.string());
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    const std::vector<std::pair<std::string, std::string>> want = {
        {"../Runtime/Libraries/Props/Evil.pp2", "unsafe-entry"},
        {"Runtime/Libraries/Props/Maker/Locked.pp2", "unreadable"},
        {"Runtime/Libraries/Props/Maker/box.pp2", "case-clash"},
        {"Runtime/Textures/Maker/link.jpg", "unsafe-entry"},
    };
    EXPECT_EQ(kinds(r.out), want) << r.out;
    EXPECT_NE(r.out.find("it is encrypted"), std::string::npos);
}

TEST(Product, BombsAndDamageLeaveTheRestChecked) {
    tempdir t;
    userfoldersin(t.path);
    std::vector<zipentryspec> e = cleanproduct();
    // 20 MiB of blanks after a Poser file's opening, deflated to a few dozen KiB: past what
    // a 16 MiB budget gives one file. The same with a size that lies, and an entry whose checksum
    // fails.
    std::string huge = "{\n" + std::string(20 << 20, ' ');
    zipentryspec bomb{"Runtime/Libraries/Props/Maker/Bomb.pp2", huge, true};
    zipentryspec liar{"Runtime/Libraries/Props/Maker/Liar.pp2", huge, true};
    liar.saysize = 100;
    zipentryspec broken{"Runtime/Libraries/Props/Maker/Broken.pp2", PROP, true};
    broken.badcrc = true;
    e.insert(e.begin() + 1, {bomb, liar, broken});
    const std::string zip = t.write("bomb.zip", makezip(e));
    const run r = runcli({"product", "--memory", "16", "--format", "json", zip}, t.path.string());
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    int unreadable = 0;
    for (const auto& [file, kind] : kinds(r.out))
        unreadable += kind == "unreadable";
    EXPECT_EQ(unreadable, 3) << r.out;
    // Box.pp2, after them in the zip, was read and checked: its texture is found.
    EXPECT_NE(r.out.find("\"poser_files\": 4"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\"kind\": \"missing-"), std::string::npos) << r.out;
}

TEST(Product, WhatCannotBeCheckedIsSaid) {
    tempdir t;
    userfoldersin(t.path);
    const std::string good = makezip(cleanproduct());
    const std::string cut = t.write("cut.zip", good.substr(0, good.size() - 30));
    const std::string text = t.write("notes.zip", "these are no zip");
    for (const std::string& path : {cut, text, (t.path / "none.zip").string()}) {
        const run r = runcli({"product", path}, t.path.string());
        EXPECT_EQ(r.code, 2) << path;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
    }
}

TEST(Product, WhatTheUsersContentHoldsIsADependency) {
    tempdir t;
    userfoldersin(t.path);
    std::vector<zipentryspec> e = cleanproduct();
    e.erase(e.begin() + 1); // the mesh is the base figure's, in the user's Poser folder
    const product p = makeproduct(t, e);
    const std::string obj = t.write("Poser/Runtime/Geometries/Maker/box.obj", OBJ);
    const run alone = runcli({"product", p.zip}, t.path.string());
    EXPECT_EQ(alone.code, 1);
    EXPECT_NE(alone.out.find("missing-geometry"), std::string::npos) << alone.out;
    const run with =
        runcli({"product", "--poser", (t.path / "Poser").string(), p.zip}, t.path.string());
    EXPECT_EQ(with.code, 0) << with.out << with.err;
    EXPECT_NE(with.out.find("warning dependency"), std::string::npos) << with.out;
    EXPECT_NE(with.out.find("It needs these files the product does not hold"), std::string::npos);
    EXPECT_NE(with.out.find(obj), std::string::npos) << with.out;
    // Its materials were read from the user's file: no material is said to be unused.
    EXPECT_EQ(with.out.find("unused-material"), std::string::npos) << with.out;
}

// The window's tools > "check a product...": a zip chosen, or a folder; the report in the
// text editor, the user's Poser folder as their content.
TEST(Product, TheWindowChecksAZipOrAFolder) {
    session s;
    const std::string poser = (s.dir.path / "Poser").string();
    s.dir.write("Poser/Runtime/Geometries/Maker/box.obj", OBJ);
    s.dir.write("tallyman.ini", "[poserinfo]\nposeraddr=" + poser + "\n");
    ASSERT_TRUE(s.create());
    std::vector<zipentryspec> e = cleanproduct();
    e.erase(e.begin() + 1); // the mesh: the user's
    const product p = makeproduct(s.dir, e);
    s.wn.answers = {ANSWER_YES};
    s.wn.files.push_back(p.zip);
    shellcommand(s.a, CMD_PRODUCT);
    const std::string zip = slurp(s.a.st.scanname);
    EXPECT_NE(zip.find("warning dependency"), std::string::npos) << zip;
    EXPECT_NE(zip.find(native(poser + "/Runtime/Geometries/Maker/box.obj")), std::string::npos);
    bool opened = false;
    for (const recorded& r : s.wn.log)
        opened |= r.what == recorded::editor;
    EXPECT_TRUE(opened);
    s.wn.answers = {ANSWER_NO};
    s.wn.files.push_back(p.folder);
    shellcommand(s.a, CMD_PRODUCT);
    const std::string folder = slurp(s.a.st.scanname);
    // The same findings but for the heading that names what was checked.
    EXPECT_EQ(zip.substr(zip.find('\n')), folder.substr(folder.find('\n')));
}

// A maker's runtime and a Poser folder with a base figure, as pack meets them.
struct makerfolders {
    tempdir t;
    std::string poser, maker;
    makerfolders() {
        userfoldersin(t.path);
        poser = (t.path / "Poser").string();
        maker = (t.path / "Maker").string();
        t.write("Poser/Runtime/Geometries/Base/base.obj", "v 0 0 0\nf 1 1 1\n");
        t.write("Maker/Runtime/Libraries/Props/Acme/Hat.pp2",
                "{\nprop hat\n\t{\n\tstorageOffset 0 0 0\n"
                "\tobjFileGeom 0 0 :Runtime:Geometries:Acme:hat.obj\n\t}\n"
                "prop base\n\t{\n\tstorageOffset 0 0 0\n"
                "\tobjFileGeom 0 0 :Runtime:Geometries:Base:base.obj\n\t}\n"
                "prop hat\n\t{\n\tname Hat\n\tmaterial Felt\n\t\t{\n"
                "\t\ttextureMap \":Runtime:Textures:Acme:felt.jpg\"\n\t\t}\n\t}\n}\n");
        t.write("Maker/Runtime/Libraries/Props/Acme/Hat.png", "png");
        t.write("Maker/Runtime/Libraries/Props/Acme/Hat.xmp", "xmp");
        t.write("Maker/Runtime/Textures/Acme/felt.jpg", "jpg");
        t.write("Maker/Runtime/Textures/Acme/stray.jpg", "not named by anything");
        // The mesh compressed (named .obj, there as .obz) and a compressed prop: kept as they are.
        t.write("Maker/Runtime/Geometries/Acme/hat.obz", gzipped(OBJ));
        t.write("Maker/Runtime/Libraries/Props/Acme/Box.ppz", gzipped(PROP));
        t.write("Maker/Runtime/Libraries/Props/Acme/Box.png", "png");
        t.write("Maker/Runtime/Geometries/Maker/box.obj", OBJ);
        t.write("Maker/Runtime/Textures/Maker/skin.jpg", "jpg");
    }
    run pack(const std::vector<std::string>& more) {
        std::vector<std::string> args = {"--poser", poser, "--runtime", maker, "pack"};
        args.insert(args.end(), more.begin(), more.end());
        return runcli(args, t.path.string());
    }
};

std::vector<std::string> zipnames(const std::string& zip) {
    fsys::zipreader z;
    std::string why;
    std::vector<std::string> names;
    if (z.open(zip.c_str(), why))
        for (const fsys::zipentry& e : z.entries())
            names.push_back(e.name);
    return names;
}

TEST(Pack, TheModelAndAllItNeedsAndNothingElse) {
    makerfolders m;
    const std::string out = (m.t.path / "hat.zip").string();
    const run r = m.pack({native((m.t.path / "Maker/Runtime/Libraries").string()), "-o", out});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    const std::vector<std::string> want = {
        "Runtime/Geometries/Acme/hat.obz",      "Runtime/Geometries/Maker/box.obj",
        "Runtime/Libraries/Props/Acme/Box.png", "Runtime/Libraries/Props/Acme/Box.ppz",
        "Runtime/Libraries/Props/Acme/Hat.png", "Runtime/Libraries/Props/Acme/Hat.pp2",
        "Runtime/Libraries/Props/Acme/Hat.xmp", "Runtime/Textures/Acme/felt.jpg",
        "Runtime/Textures/Maker/skin.jpg"};
    EXPECT_EQ(zipnames(out), want);
    // The base figure's mesh is named, never packed.
    EXPECT_NE(r.out.find("Dependencies"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(native(m.poser + "/Runtime/Geometries/Base/base.obj")), std::string::npos);
    // Compressed files and the Poser files go in byte for byte (the zip closed after: on
    // Windows an open file can't be removed).
    {
        fsys::zipreader z;
        std::string why, bytes;
        ASSERT_TRUE(z.open(out.c_str(), why)) << why;
        for (size_t i = 0; i < z.entries().size(); ++i) {
            ASSERT_EQ(z.read(i, bytes, 1 << 20), fsys::zipreader::got::ok);
            EXPECT_EQ(bytes, slurpbytes((m.t.path / "Maker" / z.entries()[i].name).string()))
                << z.entries()[i].name;
        }
    }
    // The same files give the same bytes.
    const std::string first = slurpbytes(out);
    fs::remove(out);
    EXPECT_EQ(m.pack({native((m.t.path / "Maker/Runtime/Libraries").string()), "-o", out}).code, 0);
    EXPECT_EQ(slurpbytes(out), first);
    // In JSON: a line per packed file and per dependency, then the check's.
    const run json = m.pack(
        {"--format", "json", native((m.t.path / "Maker/Runtime/Libraries").string()), "-o", out});
    EXPECT_EQ(json.code, 0) << json.err;
    EXPECT_NE(json.out.find("{\"packed\": \"Runtime/Textures/Acme/felt.jpg\", \"from\": "),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("{\"dependency\": "), std::string::npos);
    EXPECT_NE(json.out.find("{\"summary\": {\"files\": 9,"), std::string::npos) << json.out;
    // With the Poser folder included, the base mesh is packed too.
    const std::string all = (m.t.path / "all.zip").string();
    EXPECT_EQ(m.pack({"--include-root", m.poser,
                      native((m.t.path / "Maker/Runtime/Libraries").string()), "-o", all})
                  .code,
              0);
    const std::vector<std::string> names = zipnames(all);
    EXPECT_NE(std::find(names.begin(), names.end(), "Runtime/Geometries/Base/base.obj"),
              names.end());
}

TEST(Pack, WhatIsFoundNowhereFailsAndAFailedWriteLeavesNothing) {
    makerfolders m;
    m.t.write("Maker/Runtime/Libraries/Props/Acme/Gone.pp2",
              "{\nprop gone\n\t{\n\tstorageOffset 0 0 0\n"
              "\tobjFileGeom 0 0 :Runtime:Geometries:Acme:gone.obj\n\t}\n}\n");
    const std::string out = (m.t.path / "gone.zip").string();
    const run r = m.pack({native((m.t.path / "Maker/Runtime/Libraries").string()), "-o", out});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("Not found anywhere:\n  " +
                         native(m.maker + "/Runtime/Libraries/Props/Acme/Gone.pp2") +
                         " line 5: :Runtime:Geometries:Acme:gone.obj"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(fs::exists(out)); // written, so the maker can look at it
    // A zip that can't be written: nothing is left, in its folder or beside it.
    const std::string nowhere = (m.t.path / "no such folder" / "x.zip").string();
    EXPECT_EQ(m.pack({native((m.t.path / "Maker/Runtime/Libraries").string()), "-o", nowhere}).code,
              2);
    EXPECT_FALSE(fs::exists(m.t.path / "no such folder"));
    const std::string folder = (m.t.path / "Maker").string();
    EXPECT_EQ(m.pack({native((m.t.path / "Maker/Runtime/Libraries").string()), "-o", folder}).code,
              2);
    for (const auto& e : fs::directory_iterator(m.t.path))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// tools > "pack a product...": the file read and all it needs, into the zip chosen; what was
// done said in a box, the check's report in the editor. Without a file read, it says so.
TEST(Pack, TheWindowPacksTheFileRead) {
    session s;
    s.dir.write("Maker/Runtime/Libraries/Props/Acme/Hat.pp2", PROP);
    s.dir.write("Maker/Runtime/Geometries/Maker/box.obj", OBJ);
    s.dir.write("Maker/Runtime/Textures/Maker/skin.jpg", "jpg");
    const std::string maker = (s.dir.path / "Maker").string();
    s.dir.write("tallyman.ini", "[poserinfo]\nposeraddr=" + maker + "\n");
    ASSERT_TRUE(s.create());
    shellcommand(s.a, CMD_PACK);
    ASSERT_FALSE(s.wn.boxes().empty());
    EXPECT_EQ(s.wn.boxes().back()->caption, READFIRSTCAPTION);
    s.readfile(native(maker + "/Runtime/Libraries/Props/Acme/Hat.pp2"));
    const std::string out = (s.dir.path / "hat.zip").string();
    s.wn.files.push_back(out);
    shellcommand(s.a, CMD_PACK);
    const std::vector<std::string> want = {"Runtime/Geometries/Maker/box.obj",
                                           "Runtime/Libraries/Props/Acme/Hat.pp2",
                                           "Runtime/Textures/Maker/skin.jpg"};
    EXPECT_EQ(zipnames(out), want);
    ASSERT_FALSE(s.wn.boxes().empty());
    EXPECT_EQ(s.wn.boxes().back()->text.rfind("I packed 3 files into " + out, 0), 0u)
        << s.wn.boxes().back()->text;
    EXPECT_NE(slurp(s.a.st.scanname).find("THE PRODUCT CHECK"), std::string::npos);
}

#ifndef _WIN32
// An interrupt while the zip is being written leaves neither the zip nor a part of it.
TEST(Pack, AnInterruptLeavesNothing) {
    timelimit limit(60);
    makerfolders m;
    // Large textures that deflate slowly: the signal finds the zip being written.
    std::mt19937 rng(3);
    std::string noise(8 << 20, '\0');
    for (char& c : noise)
        c = char(rng() % 16 + 'a');
    std::string prop = "{\nprop big\n\t{\n\tname big\n";
    for (int i = 0; i < 6; ++i) {
        m.t.write(textf("Maker/Runtime/Textures/Big/t%d.tif", i), noise);
        prop += textf(
            "\tmaterial m%d\n\t\t{\n\t\ttextureMap \":Runtime:Textures:Big:t%d.tif\"\n\t\t}\n", i,
            i);
    }
    m.t.write("Maker/Runtime/Libraries/Props/Big/Big.pp2", prop + "\t}\n}\n");
    const std::string out = (m.t.path / "big.zip").string();
    auto strays = [&] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(m.t.path))
            n += e.path().filename().string().find(".tallyman-") != std::string::npos;
        return n;
    };
    const std::string cli = TALLYMAN_CLI,
                      props = (m.t.path / "Maker/Runtime/Libraries/Props/Big").string();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(cli.c_str(), cli.c_str(), "--poser", m.poser.c_str(), "--runtime", m.maker.c_str(),
              "pack", props.c_str(), "-o", out.c_str(), (char*)nullptr);
        _exit(127);
    }
    for (int i = 0; i < 200000 && strays() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    EXPECT_EQ(strays(), 1); // it was caught writing
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_EQ(strays(), 0);
    EXPECT_FALSE(fs::exists(out));
}
#endif
