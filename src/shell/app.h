// The program's state as one object, so each test and each command-line run can make a
// fresh one: the loaded scene, the settings and paths, the listing's view, the key-state
// table and the shell's own flags, with the window (Platform) they talk to.
#pragma once

#include <cstdint>

#include "listing/listing.h"
#include "listing/view.h"
#include "materials/materials.h"
#include "mend/mend.h"
#include "platform/platform.h"
#include "scene/reader.h"
#include "scene/scene.h"
#include "services/services.h"
#include "shell/settings.h"
#include "tools/tools.h"

struct app {
    explicit app(Platform& w) : wn(w) {}
    Platform& wn;
    services ui{wn}; // what the layers below may ask of the window
    scene sc;
    settings st;
    view v;
    uint8_t KEYS[256] = {};
    std::unique_ptr<matlist> mats{new matlist};

    uint8_t Argc = 0;           // command-line words, the program counted; 0 once handed over
    char argfile[PATHLEN] = ""; // the first argument
    bool ended = false;         // released: no further message is handled
    bool titlemarked = false;   // the title shows the text in memory as edited ("*")
    // A command that writes a report ends with a box saying what was done; the command line,
    // which prints the report itself, turns this off.
    bool reportsaid = true;

    long long readlimit = 0; // the most text a read takes (0: as much as the buffer holds)

    // The index the deep search asks (st.finder), made when a file is read under it and
    // forgotten when the roots change.
    std::unique_ptr<candidateindex> deep;

    readenv env() { return {&wn, st.errname, KEYS, readlimit}; }
    // What a tool, a listing pass and the materials check work on.
    // The roots, for the file read now.
    poserplace place() const {
        poserplace p = st.place();
        p.from = sc.orig;
        return p;
    }
    toolenv tools() { return {sc, place(), ui}; }
    lister listing() { return {sc, v, place()}; }
    matcheck materials() { return {sc, place(), *mats, v.opt.showidf != 0}; }
};
