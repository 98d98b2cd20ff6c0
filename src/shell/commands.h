// The window's commands in the files of the shell: what window.cpp (the dispatch) calls,
// and the few steps they share. Each takes the program's state and shows its own boxes.
#pragma once

#include <string>

struct app;

// The window's title for the file shown: its name, with a "*" while the text differs from
// it; the program's name alone before a read.
std::string filetitle(const app& a);

// The deep search's index made for the roots when the search is deep (the title says so
// while it is made), dropped under another search.
void searchready(app& a);
// The roots changed: the deep search's index is made again when next needed.
void rootschanged(app& a);
// A report in the text editor, then a box (caption) with what was done (said, may be
// empty) and the report's file; when the editor cannot be started, the box says so.
void showlog(app& a, const char* report, const char* caption, const std::string& said);

// A folder chosen with the platform's folder chooser, opened at the Poser folder, or at
// the home folder before one is known: 1 and the folder in name (PATHLEN bytes), 0 when
// the user cancelled, -1 when what came back is no folder (name holds it).
int choosefolder(app& a, const char* title, char* name);

// The Poser setup (setupcommands.cpp): the runtimes, Poser's library preferences, the
// File Search, the check of every Poser file below a folder, and of a product.
void runtimescommand(app& a);
void importruntimes(app& a);
void searchcommand(app& a);
void foldercheck(app& a);
// A product's zip or folder checked as a store and a customer see it, with the Poser folder
// and the runtimes as the user's content; the report opens in the text editor.
void productcheck(app& a);
// The file read and every file it needs from its root, packed into a zip the user names
// (the other roots' files are dependencies), then checked as a product: a box says what
// was done, the report opens in the text editor.
void packproduct(app& a);
