// The command ids of the menu, the keys and the command line: one name for each number
// the window procedure dispatches on (the numbers are those the menus have always had;
// the Win32 window passes them through).
#pragma once

#include "platform/platform.h"

enum command : int {
    CMD_READ = 256,     // "&read Poser file and list the items in it"
    CMD_HELP = 257,     // "&help"
    CMD_EXIT = 258,     // "e&xit"
    CMD_SHOWONIK = 260, // the display options, 260 to 270 and 278
    CMD_SHOWALLIK = 261,
    CMD_SHOWMAG = 262,
    CMD_SHOWCAM = 263,
    CMD_SHOWCHAR = 264,
    CMD_FULLGEOM = 265,
    CMD_SHOWALTGEOM = 266,
    CMD_SHOWALLJOINTS = 267,
    CMD_TREEFULL = 268,
    CMD_SHOWIKS = 269,
    CMD_SHOWMAT = 270,
    CMD_OUTPUT = 272,      // "&get output"
    CMD_WRITE = 273,       // "&write Poser file"
    CMD_EXTRACT = 274,     // "extract &embedded geometry"
    CMD_REPOINT = 275,     // "change selected item's .&OBJ file pointer"
    CMD_POSERFOLDER = 276, // "check or change my memory of your &Poser setup's address"
    CMD_MATERIALS = 277,   // "check &materials"
    CMD_SHOWIDF = 278,
    CMD_COPYTREE = 279,            // "copy the &tree of the files that a model needs"
    CMD_RELATIVE = 280,            // "make all texture map addresses re&lative if possible"
    CMD_RUNTIMES = 281,            // "&runtimes..."
    CMD_FOLDERCHECK = 282,         // "check a &whole folder..."
    CMD_FINDMISSING = 283,         // "&find the missing files..."
    CMD_IMPORTRUNTIMES = 284,      // "&import runtimes from Poser..."
    CMD_SEARCH = 285,              // "Poser's file &search..."
    CMD_PRODUCT = 286,             // "check a pro&duct..."
    CMD_PACK = 287,                // "pac&k a product..."
    CMD_RECENTFIRST = RECENTFIRST, // the recent files' entries, 290 to 297
};
