/*
 * Reads the scene's file, rejecting one that reaches MAXITEMS.
 */
#include "shell/app.h"

void readstep(app& a) {
    readposerfile(a.sc, a.env());
    if (a.sc.nn >= MAXITEMS) {
        // With no items, click() finds nothing to select.
        a.sc.nn = 0;
        a.wn.messagebox(a.sc.filename, "I haven't got enough work space to read this file in.",
                        BOX_WARNING, false);
    }
}
