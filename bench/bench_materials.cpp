// Materials benchmark; prints figures, asserts nothing. A character with 100 joints
// whose geometry lines all name one ~20 MB OBJ file: the time of one "check materials"
// report beside the time to read that OBJ once.
#include <chrono>
#include <cstdio>
#include <string>

#include "benchsupport.h"
#include "materials/materials.h"
#include "platform/headless/headless.h"
#include "shell/app.h"
#include "shell/window.h"
#include "text/text.h"

// Builds a throwaway Poser folder with one large OBJ and a character that names it 101 times, then
// times two things: one direct readmats of that OBJ, and the whole materials command. Writing the
// files and reading the character happen before the clock starts.
int main() {
    benchfolder folder;
    const std::string dir = folder.str();
    const std::string objpath = dir + "/Runtime/Geometries/big.obj";
    std::error_code ec;
    // create_directories returns false for a folder that already exists as well as on failure, so
    // this needs a fresh folder.
    if (!std::filesystem::create_directories(dir + "/Runtime/Geometries", ec)) return 2;
    FILE* f = fopen(objpath.c_str(), "w");
    long bytes = 0;
    for (int g = 0; bytes < 20000000; ++g) {
        bytes += fprintf(f, "g part%d\nusemtl mat%d\n", g, g % 40);
        for (int v = 0; v < 200; ++v)
            bytes += fprintf(f, "v %.6f %.6f %.6f\n", v * 0.001, g * 0.002, 0.5);
        // Here v runs 1, 3 up to 197, giving 99 triangles a group; indices restart at 1 in each
        // group.
        for (int v = 1; v + 2 <= 200; v += 2)
            bytes += fprintf(f, "f %d %d %d\n", v, v + 1, v + 2);
    }
    fclose(f);
    std::string t = "{\nfigureResFile :Runtime:Geometries:big.obj\nactor BODY:1\n\t{\n\t}\n";
    for (int j = 0; j < 100; ++j)
        t += "actor j" + std::to_string(j) +
             ":1\n\t{\n\tobjFileGeom 0 0 :Runtime:Geometries:big.obj\n\t}\n";
    t += "figure\n\t{\n\troot BODY:1\n\tmaterial mat1\n\t\t{\n\t\t}\n\t}\n}\n";
    const std::string cr2 = dir + "/big.cr2";
    f = fopen(cr2.c_str(), "w");
    fwrite(t.data(), 1, t.size(), f);
    fclose(f);

    headless wn;
    app a(wn);
    a.st.setroot(dir.c_str());
    scopy(a.st.posername, dir.c_str(), PATHLEN);
    scopy(a.sc.filename, cr2.c_str(), PATHLEN);
    readstep(a);
    double once = 1e300, report = 1e300;
    for (int i = 0; i < 5; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        // The count goes back to zero so that no direct read starts with the materials of the run
        // before.
        a.mats->nmats = 0;
        readmats(a.materials(), "objFileGeom 0 0 :Runtime:Geometries:big.obj", 0);
        once = std::min(once, since(t0));
        t0 = std::chrono::steady_clock::now();
        runcommand(a, CMD_MATERIALS);
        report = std::min(report, since(t0));
    }
    // A ratio near 1 means the OBJ was read about once for the whole report; a read per joint
    // would push it towards 100.
    printf(
        "OBJ %ld bytes read once: %.1f ms; report over 100 joints naming it: %.1f ms; ratio %.2f "
        "(target <= 1.5)\n",
        bytes, once, report, report / once);
    return 0;
}
