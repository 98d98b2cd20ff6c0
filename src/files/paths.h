// Paths as 8-bit text in the style of a machine (PathStyle): Windows uses '\' and drive
// letters, POSIX '/'. The inside test (a folder's name followed by a separator), device
// names, folder tests, identities of files, and the real-path test a write must pass.
// Text only where it says so; functions answer false or empty for null and failure.
#pragma once

#include <cstddef>
#include <string>

namespace fsys {

// ASCII lower case, byte for byte (names in content are 8-bit text of any code page).
inline char lower8(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

enum class PathStyle { windows, posix };

// The style of the machine the program runs on.
PathStyle nativestyle();

// '\\' for Windows, '/' for POSIX.
char separator(PathStyle st);

// True for a path that does not need the current folder: "C:..." on either style (a
// Windows path written into content stays absolute when read on POSIX), "\\server\..."
// (UNC) on Windows, a leading '/' on POSIX. False for null or empty text.
bool isabsolute(PathStyle st, const char* path);

// True when path is folder itself or lies below it: folder's text followed by a
// separator or the end of path. A trailing separator of folder is ignored, so "/" and
// "C:\" contain every path of their drive. Case is ignored for Windows style only. False
// for null. Text only: nothing is resolved on disk.
bool inside(const char* path, const char* folder, PathStyle st);

// True for the names Windows keeps for devices (CON, PRN, AUX, NUL, COM1..9, LPT1..9),
// with or without an extension, any case, as the last component of path.
bool isdevicename(const char* path);

// True exactly when path names an existing folder; false for null, files, nothing.
bool isfolder(const char* path);

// True when path itself is a symbolic link (dangling or not).
bool islink(const char* path);

// An identity of the file at path that two spellings of it share (device and inode on
// POSIX; the lower-cased path on Windows); empty when nothing is there.
std::string fileid(const char* path);

// True when a and b both exist and are the same file (links and case followed).
bool samefile(const char* a, const char* b);

// True when a file written at path would land inside the real path of root: the real
// path of path's deepest existing folder (links followed), with the rest of path after
// it, must lie inside root's real path. An existing path is followed to its end (a link
// to elsewhere is outside). False when root does not exist or path climbs with "..".
bool writeinside(const char* path, const char* root);

// True when path, or any link met on the way to what it names (each link of a chain, by
// its own text and by where it leads), lies in the system's own folders (/proc, /sys,
// /dev). False when it can't be followed to its end (a loop, a name too long, a folder
// that can't be read: the system's own resolution fails there too), and on Windows.
bool systemfolder(const std::string& path);

// path made absolute against the current folder, its "." and ".." taken out by name and
// its trailing separators dropped; as it is when the current folder can't be told.
std::string absolutepath(const std::string& path);

// Makes one folder; true when it exists afterwards.
bool makefolder(const char* path);

// The current folder into buf (size n); false when it does not fit or is unknown.
bool currentfolder(char* buf, size_t n);

} // namespace fsys
