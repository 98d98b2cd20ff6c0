// Geometry and texture references in a line of the loaded text: where the reference
// begins, its short form for the listing, and the path on disk under the Poser folder.
// References are Poser-form (":Runtime:Geometries:x.obj", relative to the Poser folder),
// absolute ("C:\x.obj"), or quoted ("...path"). Nothing here touches the disk.
#pragma once

#include "platform/fsys.h"
#include "scene/scene.h"

// Where the line's reference begins (it runs to the line's end, a closing quote kept),
// or null when the line has none. Null line gives null.
const char* findgeom(const char* line);

// The short form: from the last ':' of a Poser-form reference, or the last '\' of a
// drive path, the separator included; the whole reference when it has none. Null
// when the line has no reference.
const char* findsgeom(const char* line);

// Where the listing and the tools look for files: the Poser folder and the machine's
// path style.
struct poserplace {
    const char* posername;
    fsys::PathStyle style;
};

// The disk path of a reference (as findgeom answers it) into out (size n, cut to n - 1):
// an absolute reference as it stands, a Poser-form one under the Poser folder with its
// colons as separators, the quoted internal name of Poser's ground texture as that
// texture; a closing quote dropped. Answers out.
char* resolvereference(const char* ref, const poserplace& pl, char* out, size_t n);

// The disk path of the reference on line n: null for a negative n, n past the table,
// a removed line or a line without a reference. Lives in a static 512-byte buffer that
// the next call overwrites; a longer path is cut to 511 characters (no such file can
// exist, so the item still shows as missing).
const char* getfilename(const scene& sc, const poserplace& pl, int n);
