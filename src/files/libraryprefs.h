// Poser's library preferences file (LibraryPrefs.xml): every content folder the user added
// to Poser's library. Root element LibraryPreferences, one ContentFolder child per folder,
// whose `folder` attribute names the folder's "...\Runtime\libraries"; the nested Library
// and CollectionFolder elements are no content folders. Each folder is answered as the
// root that holds its Runtime folder, with why it is not one here when it is not (a
// Windows path read on another system, a folder that is not there).
//
// A folder written relative (it would depend on the current folder) is no content folder.
// The file is read only when it is a regular file of at most PREFSBYTES, and parsed with
// pugixml, which processes no DTD: no entity is ever expanded and nothing but this file is
// read. Answers carry their problem as text; nothing throws.
#pragma once

#include <string>
#include <vector>

namespace fsys {

constexpr long long PREFSBYTES = 1 << 20;

struct contentfolder {
    std::string written; // the folder attribute as the file writes it
    std::string root;    // the folder holding its Runtime folder (empty when none is made)
    std::string problem; // empty when root is a folder here; else why it is not added
};

// At most this many folders of one file are answered; the rest are counted.
constexpr size_t PREFSFOLDERS = 1000;

struct libraryprefs {
    std::string problem;                // empty when read; else why the file gave no folders
    std::vector<contentfolder> folders; // each folder once, by its real path
    int repeated = 0;                   // folders named again (another spelling), left out
    int more = 0;                       // folders past PREFSFOLDERS, left out
};

libraryprefs readlibraryprefs(const char* path);

// The sentences that say what a read left out (folders named again, folders past
// PREFSFOLDERS); none when nothing was.
std::vector<std::string> leftout(const libraryprefs& lp);

// The library preferences files of every Poser installed for this user, in the places
// Poser keeps them: on Windows %APPDATA%\Poser\<version>\ and %APPDATA%\Poser Pro\<version>\,
// on macOS ~/Library/Application Support/Poser*\[/<version>] and ~/Library/Preferences/
// Poser*\[/<version>]. Only files that are there, sorted.
std::vector<std::string> findlibraryprefs();

} // namespace fsys
