// The Poser file extensions, plain and compressed.
#include "scene/filetypes.h"

#include <cstring>

#include "text/text.h"

namespace {
// Tells from the last four characters of a name, in any case, what sort of Poser file it is. The
// three public tests share one lookup, kindof, over one table, so an extension added there reaches
// them all.
struct kind {
    const char* plain;
    const char* compressed;
    bool pose;
};
const kind kinds[] = {
    {".cr2", ".crz", false}, {".pp2", ".ppz", false}, {".pz3", ".pzz", false},
    {".cm2", ".cmz", false}, {".fc2", ".fcz", true},  {".hr2", ".hrz", false},
    {".hd2", ".hdz", true},  {".lt2", ".ltz", false}, {".pz2", ".p2z", true},
    {".mt5", ".mz5", true},  {".mc6", ".mcz", true},
};

// The kind whose plain or compressed extension ends name (which must be longer), or null.
const kind* kindof(const char* name, bool& compressed) {
    const size_t n = name ? strlen(name) : 0;
    // A bare ".cr2" (length 4) is refused, and so is null, counted as length 0; from 5 on, name +
    // n - 4 stays inside the string.
    if (n < 5) return nullptr;
    for (const kind& k : kinds) {
        if (samenocase(name + n - 4, k.plain)) {
            compressed = false;
            return &k;
        }
        if (samenocase(name + n - 4, k.compressed)) {
            compressed = true;
            return &k;
        }
    }
    return nullptr;
}
} // namespace

bool isposername(const char* name) {
    bool c;
    return kindof(name, c) != nullptr;
}

bool iscompressedname(const char* name) {
    bool c = false;
    // c is read only after a match, when kindof has set it.
    return kindof(name, c) && c;
}

bool isposename(const char* name) {
    bool c;
    const kind* k = kindof(name, c);
    return k && k->pose;
}
