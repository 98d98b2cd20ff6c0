// The file editing commands: write the text in memory to a Poser file (273), extract a
// prop's embedded mesh to an OBJ file (274), point the selected item at another
// geometry (275), copy the model's files into a second Poser tree (279), and make
// texture paths relative (280). They change only line-table entries (new text from the
// work space, or in place when it only gets shorter; null for a removed line) and a few
// fields of the selected item; a new read discards their edits. Files are written whole
// or not at all, and never outside the Poser folder or the echo folder.
#pragma once

#include <string>
#include <vector>

struct app;
namespace fsys {
class safewriter;
}

void writefile(app& a);
void extractgeometry(app& a);
void changepointer(app& a);
// What a copy of the model's tree did: files copied, references refused (outside the
// Poser folder, or landing outside the echo folder), and the destinations that could not
// be written, in the order met.
struct copyreport {
    int copied = 0;
    int refused = 0;
    std::vector<std::string> failed;
    bool ran = false; // false when the command stopped before copying (box shown)
};
copyreport copytree(app& a);
void relativetextures(app& a);

// Writes every line-table entry but removed ones, each with a line break; the text after
// the file's last line break, when there is any, without one, so nothing is lost.
void writetext(const app& a, fsys::safewriter& w);

// True when a folder component of path is ".." (the path could leave its tree).
bool climbsout(const char* path);

// True when a tool may write path as a file of the Poser folder: inside it by name,
// without "..", and inside its real path once links are followed.
bool inposer(const app& a, const char* path);

// True when path is the file that was read (by name, or the same file on disk).
bool isexamined(const app& a, const char* path);

// path without its first n characters, each separator turned into a colon: the Poser
// form of a file below the Poser folder.
std::string poserform(const char* path, size_t n, char sep);

// The folder of path into out (PATHLEN bytes): cut at its last separator, empty when it
// has none.
void folderof(char* out, const char* path, char sep);
