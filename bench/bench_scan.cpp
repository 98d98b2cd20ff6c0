// The library scan; prints figures, asserts nothing (bench/scan.sh runs the modes).
//   bench_scan make DIR [FILES]   a library of FILES Poser files (default 2,000; 50 KB to
//                                 2 MB, one in four compressed) whose references (a few
//                                 thousand) point into the Poser folder DIR/P and the
//                                 runtimes DIR/R1..R3, some missing
//   bench_scan floor DIR [JOBS]   the floor: each file read into memory (inflated when
//                                 compressed) and split into lines, in this process, into
//                                 buffers kept from file to file (fresh ones made the
//                                 floor's time the kernel's page faults); JOBS threads
//                                 (1) taking the files as the scan's workers do
//   bench_scan scan DIR JOBS      the scan with JOBS workers
// Each mode prints its time in ms and its peak memory in KiB.
#include <zlib.h>

#include <cstdio>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "benchsupport.h"
#include "mend/mend.h"
#include "scan/scan.h"
#include "shell/settings.h"
#include "scene/filetypes.h"

namespace fs = std::filesystem;

namespace {

void put(const fs::path& p, const std::string& bytes, bool gzip) {
    fs::create_directories(p.parent_path());
    if (gzip) {
        gzFile g = gzopen(p.string().c_str(), "wb6");
        gzwrite(g, bytes.data(), (unsigned)bytes.size());
        gzclose(g);
        return;
    }
    FILE* f = fopen(p.string().c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

int make(const fs::path& dir, int files) {
    const char* roots[] = {"P", "R1", "R2", "R3"};
    // 200 geometries and 200 textures spread over the four roots.
    for (int g = 0; g < 200; ++g) {
        const fs::path root = dir / roots[g % 4] / "Runtime";
        put(root / "Geometries" / ("set" + std::to_string(g % 10)) /
                ("g" + std::to_string(g) + ".obj"),
            "v 0 0 0\nusemtl m" + std::to_string(g % 5) + "\nf 1 1 1\n", false);
        put(root / "Textures" / ("t" + std::to_string(g) + ".png"), "png", false);
    }
    unsigned rnd = 12345;
    auto next = [&] { return rnd = rnd * 1103515245u + 12345u, (rnd >> 8) & 0xFFFFFF; };
    long long total = 0;
    for (int i = 0; i < files; ++i) {
        // Mostly small files, some large: 50 KB to 2 MB.
        const size_t size = (i % 20 == 0) ? 500000 + next() % 1500000 : 50000 + next() % 100000;
        std::string t = "{\nversion\n\t{\n\tnumber 6\n\t}\n";
        for (int p = 0; p < 3; ++p) {
            const int g = int(next() % 220); // a few past 200: missing
            t += "prop p" + std::to_string(p) + "\n\t{\n\tobjFileGeom 0 0 :Runtime:Geometries:set" +
                 std::to_string(g % 10) + ":g" + std::to_string(g) + ".obj\n\t}\n";
        }
        for (int p = 0; p < 3; ++p) {
            t += "prop p" + std::to_string(p) + "\n\t{\n\tname Prop " + std::to_string(p) +
                 "\n\tparent UNIVERSE\n";
            t += "\tmaterial m" + std::to_string(p) +
                 "\n\t\t{\n\t\ttextureMap \":Runtime:Textures:t" + std::to_string(next() % 210) +
                 ".png\"\n\t\t}\n";
            // Bulk, as the channels and keys of real files are.
            while (t.size() < size * (p + 1) / 3)
                t += "\t\tchannels k 0 0.000000 " + std::to_string(next()) + "\n";
            t += "\t}\n";
        }
        t += "}\n";
        total += (long long)t.size();
        const bool gz = i % 4 == 3;
        put(dir / "P" / "Runtime" / "Libraries" / ("s" + std::to_string(i / 100)) /
                ("f" + std::to_string(i) + (gz ? ".ppz" : ".pp2")),
            t, gz);
    }
    printf("made %d files, %lld bytes of text\n", files, total);
    return 0;
}

std::vector<std::string> libraryfiles(const fs::path& dir) {
    std::vector<std::string> missing;
    return findposerfiles({(dir / "P" / "Runtime" / "Libraries").string()}, missing);
}

// The library's Poser folder and its three runtimes.
void libraryroots(const fs::path& dir, settings& st) {
    st.setposer((dir / "P").string().c_str());
    for (const char* r : {"R1", "R2", "R3"})
        st.addruntime((dir / r).string().c_str());
}

int floor(const fs::path& dir, int jobs) {
    const std::vector<std::string> files = libraryfiles(dir);
    const auto t0 = std::chrono::steady_clock::now();
    std::atomic<size_t> next{0}, lines{0};
    // Each thread takes the next file not yet taken, as the scan's workers do.
    auto work = [&] {
        std::string text;
        std::vector<const char*> starts;
        for (size_t i; (i = next++) < files.size();) {
            text.clear();
            gzFile g = gzopen(files[i].c_str(), "rb"); // plain files are read as they are
            char buf[1 << 16];
            for (int n; (n = gzread(g, buf, sizeof buf)) > 0;)
                text.append(buf, size_t(n));
            gzclose(g);
            starts.clear();
            starts.push_back(text.data());
            for (const char* p = text.data();
                 (p = (const char*)memchr(p, '\n', text.data() + text.size() - p)); ++p)
                starts.push_back(p + 1);
            lines += starts.size();
        }
    };
    std::vector<std::thread> others;
    for (int k = 1; k < jobs; ++k)
        others.emplace_back(work);
    work();
    for (std::thread& t : others)
        t.join();
    printf("floor jobs %d files %zu lines %zu ms %.1f peak_kb %ld\n", jobs, files.size(),
           lines.load(), since(t0), peakkb());
    return 0;
}

int scan(const fs::path& dir, int jobs) {
    const std::vector<std::string> files = libraryfiles(dir);
    settings st;
    libraryroots(dir, st);
    const auto t0 = std::chrono::steady_clock::now();
    // As the command line runs it: the report written as the findings come (here to
    // nowhere), so the peak is the scan's own.
    size_t findings = 0;
    FILE* sink = fopen(
#ifdef _WIN32
        "NUL",
#else
        "/dev/null",
#endif
        "w");
    reportwriter w(sink, true);
    const scanresult r =
        scanfiles(files, st.place(), jobs, nullptr, {}, [&](const std::vector<finding>& fs) {
            findings += fs.size();
            w.add(fs);
        });
    w.finish(r);
    fclose(sink);
    printf(
        "scan jobs %d files %zu findings %zu ms %.1f peak_kb %ld folders_listed %d references %d\n",
        jobs, files.size(), findings, since(t0), peakkb(), r.listed, r.lookups);
    return 0;
}

// The fix command's dry run as the command line runs it: the index of the roots' files
// built, then every file read and planned, with `jobs` workers.
int fixdry(const fs::path& dir, int jobs) {
    const std::vector<std::string> files = libraryfiles(dir);
    settings st;
    libraryroots(dir, st);
    const auto t0 = std::chrono::steady_clock::now();
    fsys::foldercache folders;
    const candidateindex index(st.place(), &folders);
    size_t plans = 0;
    mendfiles(files, st.place(), index, &folders, true, jobs,
              [&](size_t, filemend& m) { plans += m.plans.size(); });
    printf("fix-dry-run jobs %d files %zu references %zu ms %.1f peak_kb %ld folders_listed %d "
           "index_folders %d\n",
           jobs, files.size(), plans, since(t0), peakkb(), folders.listed(), index.listed());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && !strcmp(argv[1], "make"))
        return make(argv[2], argc >= 4 ? atoi(argv[3]) : 2000);
    if ((argc == 3 || argc == 4) && !strcmp(argv[1], "floor"))
        return floor(argv[2], argc == 4 ? atoi(argv[3]) : 1);
    if (argc == 4 && !strcmp(argv[1], "scan")) return scan(argv[2], atoi(argv[3]));
    if (argc == 4 && !strcmp(argv[1], "fix")) return fixdry(argv[2], atoi(argv[3]));
    fputs("usage: bench_scan make DIR [FILES] | floor DIR [JOBS] | scan DIR JOBS | fix DIR JOBS\n",
          stderr);
    return 2;
}
