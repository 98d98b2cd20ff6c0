// Listing benchmark; prints figures, asserts nothing. For tables of about 1,024 and
// 10,240 items (figures with joints in a tree, materials, geometry lines naming a few
// distinct OBJ files) with all joints and materials shown and trees in full: the time
// to read the file, one screen pass, and one log pass. Then a scene of 2,000 props, each
// naming its own geometry file, listed with one root and with 20 runtimes (the files in
// the last of them): the log pass's time, and how many folders were listed.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "benchsupport.h"
#include "listing/listing.h"
#include "shell/screen.h"
#include "platform/headless/headless.h"
#include "shell/app.h"
#include "shell/window.h"
#include "text/text.h"

namespace {

// A scene of `figures` figures, each a character with `joints` joints and `mats`
// materials: items = 1 + figures * (2 + joints + mats).
std::string scene(int figures, int joints, int mats) {
    std::string t = "{\nactor UNIVERSE\n\t{\n\t}\n";
    for (int f = 1; f <= figures; ++f) {
        const std::string n = std::to_string(f);
        t += "figureResFile :Runtime:Geometries:bench:body" + std::to_string(f % 8) + ".obj\n";
        t += "actor BODY:" + n + "\n\t{\n\tparent UNIVERSE\n\t}\n";
        for (int j = 0; j < joints; ++j) {
            // Joints form a binary tree under the character.
            t += "actor j";
            t += std::to_string(j);
            t += ":" + n + "\n\t{\n\tname Joint ";
            t += std::to_string(j);
            t += "\n\tobjFileGeom 0 0 :Runtime:Geometries:bench:part";
            t += std::to_string(j % 16);
            t += ".obj\n\tparent ";
            if (j) {
                t += 'j';
                t += std::to_string((j - 1) / 2);
            } else {
                t += "BODY";
            }
            t += ":" + n;
            t += "\n\t}\n";
        }
        t += "figure\n\t{\n\tname Figure " + n + "\n\troot BODY:" + n + "\n";
        for (int m = 0; m < mats; ++m)
            t += "\tmaterial m" + std::to_string(m) +
                 "\n\t\t{\n\t\ttextureMap \":Runtime:Textures:bench:t" + std::to_string(m % 4) +
                 ".png\"\n\t\t}\n";
        t += "\t}\n";
    }
    return t + "}\n";
}

double ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

struct figures {
    int items;
    double read, screen, log;
    size_t paths;
};

figures measure(int nfig, int joints, int mats, const std::string& dir) {
    const std::string path = dir + "/bench.pz3";
    FILE* f = fopen(path.c_str(), "w");
    const std::string t = scene(nfig, joints, mats);
    fwrite(t.data(), 1, t.size(), f);
    fclose(f);
    headless wn;
    app a(wn);
    a.st.setroot(dir.c_str());
    scopy(a.st.posername, dir.c_str(), PATHLEN);
    a.v.opt.showalljoints = a.v.opt.treefull = a.v.opt.showmat = 1;
    scopy(a.sc.filename, path.c_str(), PATHLEN);
    figures r{};
    const int runs = 10;
    r.read = r.screen = r.log = 1e300;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        readposerfile(a.sc, a.env());
        auto t1 = std::chrono::steady_clock::now();
        r.read = std::min(r.read, ms(t0, t1));
    }
    for (int i = 0; i < runs; ++i) {
        std::vector<drawn> out;
        recordingsurface s(out);
        auto t0 = std::chrono::steady_clock::now();
        paint(a, s, 1000);
        auto t1 = std::chrono::steady_clock::now();
        r.screen = std::min(r.screen, ms(t0, t1));
        r.paths = a.v.work.opens.size();
    }
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        a.v.LOG = fsys::openlog(a.st.logname);
        disptree(a.listing(), nullptr);
        auto t1 = std::chrono::steady_clock::now();
        r.log = std::min(r.log, ms(t0, t1));
    }
    r.items = a.sc.nn;
    return r;
}

// One log pass over 2,000 references whose files lie in the last of `roots` roots.
struct rootfigures {
    double log;
    int listed;
    bool allfound;
};
rootfigures manyroots(const std::string& dir, int roots) {
    std::vector<std::string> folders;
    for (int r = 0; r < roots; ++r) {
        folders.push_back(dir + "/root" + std::to_string(roots) + "_" + std::to_string(r));
        std::filesystem::create_directories(folders.back() + "/Runtime/Geometries");
    }
    std::string t = "{\n";
    for (int i = 0; i < 2000; ++i) {
        const std::string sub = "set" + std::to_string(i % 20);
        // (appended, not "g" + ...: GCC 12 warns falsely on that form, -Wrestrict)
        const std::string name = std::string("g").append(std::to_string(i)).append(".obj");
        std::filesystem::create_directories(folders.back() + "/Runtime/Geometries/" + sub);
        if (FILE* g =
                fopen((folders.back() + "/Runtime/Geometries/" + sub + "/" + name).c_str(), "w"))
            fclose(g);
        t += "prop p" + std::to_string(i) + "\n\t{\n\tobjFileGeom 0 0 :Runtime:Geometries:" + sub +
             ":" + name + "\n\t}\n";
    }
    t += "}\n";
    const std::string path = dir + "/roots" + std::to_string(roots) + ".pz3";
    FILE* f = fopen(path.c_str(), "w");
    fwrite(t.data(), 1, t.size(), f);
    fclose(f);
    headless wn;
    app a(wn);
    a.st.setroot(dir.c_str());
    a.st.setposer(folders[0].c_str());
    for (int r = 1; r < roots; ++r)
        a.st.addruntime(folders[r].c_str());
    scopy(a.sc.filename, path.c_str(), PATHLEN);
    readposerfile(a.sc, a.env());
    rootfigures r{1e300, 0, false};
    for (int i = 0; i < 10; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        a.v.LOG = fsys::openlog(a.st.logname);
        disptree(a.listing(), nullptr);
        r.log = std::min(r.log, ms(t0, std::chrono::steady_clock::now()));
        r.listed = a.v.work.folders->listed();
        r.allfound = !a.sc.misobj;
    }
    return r;
}

} // namespace

int main() {
    benchfolder folder;
    if (folder.path.empty()) return 2;
    const std::string dirname = folder.str();
    const char* dir = dirname.c_str();
    const figures small = measure(4, 200, 55, dir);
    const figures big = measure(40, 200, 53, dir);
    for (const figures* f : {&small, &big})
        printf("%5d items: read %.2f ms, screen pass %.2f ms, log pass %.2f ms, %zu distinct paths "
               "opened per pass\n",
               f->items, f->read, f->screen, f->log, f->paths);
    printf("10x items: screen pass x%.2f, log pass x%.2f (target <= 12); screen pass / read "
           "%.2f (target < 1)\n",
           big.screen / small.screen, big.log / small.log, big.screen / big.read);
    const rootfigures one = manyroots(dir, 1), twenty = manyroots(dir, 20);
    for (auto [n, r] : {std::pair{1, &one}, std::pair{20, &twenty}})
        printf("2,000 references, %2d root%s: log pass %.2f ms, %d folders listed once each (%s)\n",
               n, n == 1 ? " " : "s", r->log, r->listed,
               r->allfound ? "all found" : "SOME MISSING");
    printf("20 roots / 1 root: x%.2f (target <= 3)\n", twenty.log / one.log);
    return 0;
}
