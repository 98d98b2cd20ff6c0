// The program's state as one object, so each test and each command-line run can make a
// fresh one: the loaded scene, the settings and paths, and the key-state table, with
// the window (Platform) they talk to. The shell's read step lives here.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "scene/reader.h"
#include "scene/scene.h"
#include "shell/settings.h"

struct app {
    explicit app(Platform& w) : wn(w) {}
    Platform& wn;
    scene sc;
    settings st;
    uint8_t KEYS[256] = {};

    readenv env() { return {wn, st.errname, KEYS}; }
};

// Reads sc.filename and refuses a table that filled every slot ("I haven't got enough
// work space to read this file in.", the table then counts as empty).
void readstep(app& a);
