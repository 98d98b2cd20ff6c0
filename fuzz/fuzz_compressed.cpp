// libFuzzer target for reading files from disk, compressed ones above all: any bytes as a
// file (a gzip stream when they start with 1F 8B) read as the window reads it, with a
// small limit so that a bomb ends quickly, then a screen pass of the listing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "shell/screen.h"
#include "platform/headless/headless.h"
#include "shell/app.h"
#include "text/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static headless wn;
    static app a(wn);
    static const std::string path = "/tmp/tallyman-fuzz-" + std::to_string(getpid()) + ".crz";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    scopy(a.st.posername, "/nonexistent/Poser", PATHLEN);
    a.readlimit = 1 << 20;
    readenv env = a.env();
    env.errname = nullptr;
    scopy(a.sc.filename, path.c_str(), PATHLEN);
    readposerfile(a.sc, env);
    std::vector<drawn> out;
    recordingsurface s(out);
    paint(a, s, 300);
    wn.log.clear();
    remove(path.c_str());
    return 0;
}
