// The case-insensitive lookup below a root; prints figures, asserts nothing.
//   bench_paths   a folder holding both "a" and "A" (links to itself), and references
//                 ":a:a:...:missing.obj" of depth 10, 20 and 40: each must answer in
//                 milliseconds, as the lookup takes one entry per component
#include <cstdio>
#include <string>

#include "benchsupport.h"
#include "files/fsys.h"

int main() {
    benchfolder dir;
    if (dir.path.empty()) return 2;
    std::error_code ec;
    std::filesystem::create_directory_symlink(".", dir.path / "a", ec);
    if (!ec) std::filesystem::create_directory_symlink(".", dir.path / "A", ec);
    if (ec) {
        printf("links cannot be made here (%s): nothing to measure\n", ec.message().c_str());
        return 0;
    }
    std::filesystem::create_directories(dir.path / "Runtime" / "Geometries");
    FILE* f = fopen((dir.path / "Runtime" / "Geometries" / "Body.obj").string().c_str(), "w");
    if (f) fclose(f);
    const std::string root = dir.str();
    for (int depth : {10, 20, 40}) {
        std::string missing = root, found = root;
        for (int i = 0; i < depth; ++i) {
            missing += "/a";
            found += i % 2 ? "/A" : "/a";
        }
        missing += "/missing.obj";
        found += "/RUNTIME/geometries/BODY.OBJ";
        double best = 1e300, besthit = 1e300;
        bool hit = false;
        for (int run = 0; run < 5; ++run) {
            auto t0 = std::chrono::steady_clock::now();
            fsys::foldercache cache;
            FILE* m = fsys::openread(missing.c_str(), root.c_str(), &cache);
            best = std::min(best, since(t0));
            if (m) fclose(m);
            t0 = std::chrono::steady_clock::now();
            FILE* h = fsys::openread(found.c_str(), root.c_str());
            besthit = std::min(besthit, since(t0));
            hit = h != nullptr;
            if (h) fclose(h);
        }
        printf("depth %2d: missing answered in %.3f ms, a case-insensitive hit in %.3f ms (%s)\n",
               depth, best, besthit, hit ? "found" : "NOT FOUND");
    }
    return 0;
}
