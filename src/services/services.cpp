// The window's services for the layers below the shell: boxes, the file choice, repaints.
#include "services/services.h"

#include "scene/scene.h"

// Passes message boxes, file and folder choices and repaints on to the window object wn. Each call
// that waits for an answer holds a busyscope until it returns, and both choosers pack their
// arguments into a filechoice.
const filter filterCR2etc = {"Poser files",
                             "*.CR2;*.PP2;*.PZ3;*.CM2;*.FC2;*.HR2;*.HD2;*.LT2;*.PZ2;*.MT5;*.MC6;"
                             "*.CRZ;*.PPZ;*.PZZ;*.CMZ;*.FCZ;*.HRZ;*.HDZ;*.LTZ;*.P2Z;*.MZ5;*.MCZ"};
const filter filterOBJ = {"OBJ mesh geometry files", "*.OBJ"};
const filter filterGEOM = {"OBJ mesh geometry files", "*.OBJ;*.OBZ"};
const filter filterXML = {"Poser's library preferences", "LibraryPrefs.xml;*.xml"};
const filter filterall = {"all files", "*.*"};
const filter filterZIP = {"a product's zip", "*.zip"};

int services::messagebox(const char* text, const char* caption, unsigned style, bool owned) {
    busyscope b(*this);
    return wn.messagebox(text, caption, style, owned);
}

bool services::choosefile(char* filename, const char* initdir, const char* title, const filter& f,
                          bool save) {
    busyscope b(*this);
    const filechoice c{title, f.desc, f.patterns, initdir, save};
    // The caller's buffer must hold PATHLEN (1024) bytes: that size is passed on whatever the
    // buffer's real length.
    return wn.choosefile(c, filename, PATHLEN);
}

bool services::choosefolder(char* name, const char* initdir, const char* title) {
    busyscope b(*this);
    filechoice c{title, "", "", initdir, false};
    // Marks the request as one for a folder, which is why the description and patterns above stay
    // empty.
    c.folder = true;
    return wn.choosefile(c, name, PATHLEN);
}

void services::menurepaint() {
    wn.redrawmenu();
    wn.repaint();
}
