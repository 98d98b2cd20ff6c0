// Tools benchmark; prints figures, asserts nothing.
//   bench_tools write FILE    writing the text of FILE (as read) beside a plain copy of it
//   bench_tools copytree      the tree copy of a scene with 2,000 references to 500
//                             distinct files, beside copying those 500 files directly
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "benchsupport.h"
#include "platform/headless/headless.h"
#include "shell/app.h"
#include "shell/window.h"
#include "text/text.h"

namespace fs = std::filesystem;

// Reads the file into the app once, untimed, then in five rounds times a copy_file, a copy through
// fread and fwrite, and the write command, keeping the best of each. The two copies are the
// yardsticks for the write.
static int writebench(const char* file) {
    const fs::path dir = fs::temp_directory_path() / "tallyman-bench-write";
    fs::create_directories(dir);
    headless wn;
    app a(wn);
    a.st.setroot(dir.string().c_str());
    a.st.errname[0] = 0;
    scopy(a.sc.filename, file, PATHLEN);
    readstep(a);
    double copy = 1e300, rwcopy = 1e300, write = 1e300;
    std::string buf(1 << 20, 0);
    for (int i = 0; i < 5; ++i) {
        // copy_file throws when its target exists, so the last round's output, or that of a run
        // cut short, must go first.
        fs::remove(dir / "copy");
        fs::remove(dir / "rwcopy");
        auto t0 = std::chrono::steady_clock::now();
        fs::copy_file(file, dir / "copy"); // in the kernel where it can
        copy = std::min(copy, since(t0));
        t0 = std::chrono::steady_clock::now();
        FILE* in = fopen(file, "rb");
        FILE* out = fopen((dir / "rwcopy").string().c_str(), "wb");
        // The last piece is usually shorter than the 1 MiB buffer, so n bytes are written and not
        // the buffer's size.
        for (size_t n; (n = fread(buf.data(), 1, buf.size(), in)) > 0;)
            fwrite(buf.data(), 1, n, out);
        fclose(in);
        fclose(out);
        rwcopy = std::min(rwcopy, since(t0));
        fs::remove(dir / "written"); // each write makes a new file, as each copy does
        t0 = std::chrono::steady_clock::now();
        // Queues the output path for the command that follows, one entry per round.
        wn.files.push_back((dir / "written").string());
        runcommand(a, CMD_WRITE);
        write = std::min(write, since(t0));
    }
    printf("%jd bytes: copy in the kernel %.1f ms, copy by read and write %.1f ms, write %.1f ms; "
           "ratios %.2f and %.2f (target <= 1.5)\n",
           (intmax_t)fs::file_size(file), copy, rwcopy, write, write / copy, write / rwcopy);
    fs::remove_all(dir);
    return 0;
}

// Sets up 500 files and a scene naming them, times a plain copy of the files, then times the tree
// copy command on the scene. Each side is timed once, not as the best of several runs.
static int copytreebench() {
    const fs::path dir = fs::temp_directory_path() / "tallyman-bench-copytree";
    // Clears what an interrupted run left behind; otherwise the plain copy below would throw on
    // files already there.
    fs::remove_all(dir);
    const fs::path poser = dir / "Poser", geo = poser / "Runtime" / "Geometries" / "bench";
    fs::create_directories(geo);
    // Only the size matters for copying: 500 files of 20,000 bytes make 10,000,000 bytes.
    const std::string body(20000, 'v');
    for (int i = 0; i < 500; ++i) {
        std::string name = "g";
        name += std::to_string(i);
        name += ".obj";
        FILE* f = fopen((geo / name).string().c_str(), "w");
        fwrite(body.data(), 1, body.size(), f);
        fclose(f);
    }
    std::string t = "{\n";
    // The remainder makes each file named four times: p0, p500, p1000 and p1500 all name g0.obj. A
    // copy made per reference would therefore do four times the work of the plain one.
    for (int i = 0; i < 2000; ++i)
        t += "prop p" + std::to_string(i) + "\n\t{\n\tobjFileGeom 0 0 :Runtime:Geometries:bench:g" +
             std::to_string(i % 500) + ".obj\n\t}\n";
    t += "}\n";
    const fs::path scene = poser / "Runtime" / "Libraries" / "scene.pz3";
    fs::create_directories(scene.parent_path());
    FILE* f = fopen(scene.string().c_str(), "w");
    fwrite(t.data(), 1, t.size(), f);
    fclose(f);

    // The clock covers making the target folder as well as the 500 copies.
    auto t0 = std::chrono::steady_clock::now();
    const fs::path plain = dir / "Plain" / "Runtime" / "Geometries" / "bench";
    fs::create_directories(plain);
    for (int i = 0; i < 500; ++i) {
        std::string name = "g";
        name += std::to_string(i);
        name += ".obj";
        fs::copy_file(geo / name, plain / name);
    }
    const double direct = since(t0);

    headless wn;
    app a(wn);
    a.st.setroot(dir.string().c_str());
    scopy(a.st.posername, poser.string().c_str(), PATHLEN);
    scopy(a.sc.filename, scene.string().c_str(), PATHLEN);
    // The scene is read before the clock restarts, so the tree figure leaves out parsing.
    readstep(a);
    fs::create_directories(dir / "Echo");
    wn.files.push_back((dir / "Echo" / "x").string());
    t0 = std::chrono::steady_clock::now();
    runcommand(a, CMD_COPYTREE);
    const double tree = since(t0);
    // The text of the last message box is printed beside the time, so the outcome the command
    // reported can be checked; a question mark means no box was shown.
    printf("2,000 references to 500 files: copy tree %.1f ms (%s); the 500 files copied "
           "directly %.1f ms; ratio %.2f\n",
           tree, wn.boxes().empty() ? "?" : wn.boxes().back()->text.c_str(), direct, tree / direct);
    fs::remove_all(dir);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "write") return writebench(argv[2]);
    if (argc == 2 && std::string(argv[1]) == "copytree") return copytreebench();
    fputs("usage: bench_tools write FILE | copytree\n", stderr);
    return 2;
}
