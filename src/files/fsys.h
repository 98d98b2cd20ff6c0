// File access for the core: every open, folder test, folder creation and copy goes
// through here, so the path conventions and the safety rules live in one place. Paths
// are 8-bit text in the style of the machine (PathStyle): Windows uses '\' and drive
// letters, POSIX '/'. Poser content is authored on Windows, where case does not matter,
// so on POSIX an open below a root falls back to a case-insensitive match of each
// component when the exact path does not exist.
//
// Content folders may be hostile: only regular files are read (a FIFO, device or folder
// is looked at, never read), and every write goes through safewriter, which creates its
// temporary file exclusively and replaces only regular files. Reads may follow links;
// writes are checked against the real path of the folder they belong to (writeinside).
// Functions answer null/false on failure, never throw.
#pragma once

#include "files/archive.h"
#include "files/budget.h"
#include "files/lookup.h"
#include "files/paths.h"
#include "files/readfile.h"
#include "files/safewrite.h"
