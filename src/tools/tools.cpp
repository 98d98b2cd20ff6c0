#include "tools/tools.h"

#include "shell/app.h"

// The editing commands are dispatched already; their work comes with the tools.
void writefile(app&) {}
void extractgeometry(app&) {}
void changepointer(app&) {}
void copytree(app&) {}
void relativetextures(app&) {}
