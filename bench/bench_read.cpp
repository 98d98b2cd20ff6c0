// Benchmarks for the reader; prints figures, asserts nothing.
//   bench_read scene FILE MB      write a scene of about MB megabytes: many props with
//                                 embedded meshes and materials, thousands of items
//   bench_read read FILE [RUNS]   read FILE (best of RUNS), print the time and peak memory
//   bench_read items N [RUNS]     read a scene of N distinct items, print the time
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "benchsupport.h"
#include "platform/headless/headless.h"
#include "shell/app.h"
#include "shell/window.h"
#include "text/text.h"

namespace {

// Writes one prop with an embedded mesh of `verts` vertices, as Poser writes them.
void writeprop(FILE* f, int n, int verts, unsigned& rnd) {
    auto r = [&] {
        rnd = rnd * 1103515245u + 12345u;
        return double((rnd >> 8) & 0xFFFF) / 65536.0 - 0.5;
    };
    fprintf(f, "prop prop_%d\n\t{\n\tstorageOffset 0 0 0\n\tgeomCustom\n\t\t{\n", n);
    fprintf(f,
            "\t\tnumbVerts %d\n\t\tnumbTVerts %d\n\t\tnumbTSets %d\n\t\tnumbElems %d\n"
            "\t\tnumbSets %d\n",
            verts, verts, verts, verts / 2, verts * 2);
    for (int i = 0; i < verts; ++i)
        fprintf(f, "\t\tv %.6f %.6f %.6f\n", r(), r(), r());
    for (int i = 0; i < verts; ++i)
        fprintf(f, "\t\tvt %.6f %.6f\n", r() + 0.5, r() + 0.5);
    fprintf(f, "\t\tusemtl Preview\n");
    for (int i = 1; i + 3 <= verts; i += 2)
        fprintf(f, "\t\tf %d/%d %d/%d %d/%d %d/%d\n", i, i, i + 1, i + 1, i + 2, i + 2, i + 3,
                i + 3);
    fprintf(f, "\t\t}\n\t}\n");
}

void writeattrs(FILE* f, int n) {
    fprintf(f, "prop prop_%d\n\t{\n\tname Prop %d\n\ton\n\tbend 1\n\tparent %s\n", n, n,
            n ? ("prop_" + std::to_string(n - 1)).c_str() : "UNIVERSE");
    fprintf(f, "\tchannels\n\t\t{\n\t\txTran xtran\n\t\t\t{\n\t\t\tname GetStringRes(1028,12)\n"
               "\t\t\tinitValue 0\n\t\t\t}\n\t\t}\n");
    fprintf(f,
            "\tmaterial Preview\n\t\t{\n\t\tKdColor 1 1 1 1\n"
            "\t\ttextureMap \":Runtime:Textures:bench:p%d.png\"\n\t\tbumpMap NO_MAP\n\t\t}\n\t}\n",
            n);
}

bool writescene(const char* path, long long bytes, int propsize) {
    FILE* f = fopen(path, "w");
    if (!f) return false;
    fprintf(f, "{\n\nversion\n\t{\n\tnumber 4.01\n\t}\nactor UNIVERSE\n\t{\n\t}\n");
    unsigned rnd = 1;
    int n = 0;
    // Each prop is its geometry block and later its attribute block, as in a scene.
    while (ftell(f) < bytes)
        writeprop(f, n++, propsize, rnd);
    for (int i = 0; i < n; ++i)
        writeattrs(f, i);
    fprintf(f, "}\n");
    fclose(f);
    return true;
}

double readonce(app& a, const char* path) {
    scopy(a.sc.filename, path, PATHLEN);
    auto t0 = std::chrono::steady_clock::now();
    readstep(a);
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

double bestof(app& a, const char* path, int runs) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        double t = readonce(a, path);
        if (t < best) best = t;
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && !strcmp(argv[1], "scene")) {
        if (!writescene(argv[2], atoll(argv[3]) * 1000000LL, 400)) return 2;
        return 0;
    }
    headless wn;
    app a(wn);
    a.st.errname[0] = 0; // no error log on disk
    if (argc >= 3 && !strcmp(argv[1], "read")) {
        const int runs = argc >= 4 ? atoi(argv[3]) : 1;
        const long before = peakkb();
        const double first = readonce(a, argv[2]);
        const double ms = std::min(first, bestof(a, argv[2], runs - 1));
        printf(
            "first_ms %.1f\nread_ms %.1f\nitems %d\nlines %d\nbytes %d\npeak_kb %ld\nbase_kb %ld\n",
            first, ms, a.sc.nn, a.sc.filelines, a.sc.fileleng, peakkb(), before);
        return wn.boxes().empty() ? 0 : 2;
    }
    if (argc >= 3 && !strcmp(argv[1], "items")) {
        const int n = atoi(argv[2]);
        const int runs = argc >= 4 ? atoi(argv[3]) : 20;
        benchfolder dir;
        const std::string file = (dir.path / "items.pz3").string();
        const char* path = file.c_str();
        FILE* f = fopen(path, "w");
        if (!f) return 2;
        fprintf(f, "{\n");
        // n items: each prop adds itself and its material entry.
        for (int i = 0; 2 * i + 1 < n; ++i)
            writeattrs(f, i);
        fprintf(f, "}\n");
        fclose(f);
        const double ms = bestof(a, path, runs);
        printf("items %d read_ms %.3f\n", a.sc.nn, ms);
        return 0;
    }
    fputs("usage: bench_read scene FILE MB | read FILE [RUNS] | items N [RUNS]\n", stderr);
    return 2;
}
