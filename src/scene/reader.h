// Reading a Poser file: readposerfile turns the file named by sc.filename into the
// text buffer, the line table with brace depths, and the item table, recording content
// problems as findings and writing them to the error log (errname), which is shown in
// the text editor when it holds any. A file that cannot be read leaves only the root
// item, and the read answers why; nothing in a file's content stops a read. Lines of
// any length are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "scene/scene.h"

class Platform;

// Everything a read needs besides the scene: the window, when there is one (its title
// shows the progress, its editor the error log, a box an error log that cannot be
// opened), the error log's path, and the key-state table (Control held changes one
// weld check).
struct readenv {
    Platform* wn;        // null: no window (the library scan, fuzzing)
    const char* errname; // null or empty: no error log (tests, fuzzing)
    const uint8_t* KEYS; // 256 entries, may be null (no key held)
    // The most memory a read takes for the text (inflated or not) and its line tables
    // ("too large" past it, before it is taken); 0 or anything larger means READBUDGET.
    long long limit = 0;
    // A budget the workers of one run share (null: none): the read takes its memory from
    // it as it allocates, and answers busy when others hold it just now (see scene::wanted).
    fsys::sharedbudget* shared = nullptr;
};

// The most memory one read takes: plenty for a real scene (a 100 MB scene needs about
// 140 MB), and a compressed bomb is refused before it can take the machine's memory.
constexpr long long READBUDGET = 1LL << 30;

// How a read ended.
enum class readstatus {
    read,         // the file was read (its content problems are findings)
    folder,       // sc.filename names a folder: nothing done, the old text kept
    cannotopen,   // not a regular file that can be read
    damaged,      // a compressed file whose stream is damaged or cut short
    toolarge,     // over the read budget
    nomemory,     // memory for the text or its tables could not be had
    toomanyitems, // the file fills every slot of the item table
    notposer,     // its text does not open with "{" (a camera's raw .cr2 photo, say)
    busy,         // the shared budget is held by other reads just now: read again holding
                  // sc.wanted of it (with readagain), which waits until it is free
};
// The window's text for a status that is a failure (the box's caption, the scan's
// finding); null for read and folder.
const char* readfailure(readstatus s);

// The box a read shows for a file over its budget.
extern const char* const TOOLARGE; // "This file is too large for me to read"

readstatus readposerfile(scene& sc, const readenv& env);

// readposerfile with a shared budget, read again after each busy answer holding what the
// read wanted, so a file is read whole or answered too large (more than the whole budget),
// never left busy.
readstatus readwithin(scene& sc, const readenv& env);

// The part of the read after the file's bytes are in: takes `n` bytes of `data`
// (copied into a new text buffer with its work space), splits, recognises and runs
// the closing passes. The error log must have been opened by the caller (or be null).
// Answers nomemory when memory for the buffer or the tables cannot be had.
readstatus parsetext(scene& sc, const readenv& env, const char* data, size_t n);

// The same for a text of n bytes that fill writes straight into the new buffer (no copy of
// a whole text is made): damaged, and nothing parsed, when fill answers false.
readstatus parsefilled(scene& sc, const readenv& env, size_t n,
                       const std::function<bool(char* into)>& fill);

// True when the text from p to end opens as a Poser file does: with "{" after blanks
// and a UTF-8 byte order mark, or nothing at all.
bool opensasposer(const char* p, const char* end);

// Starts a read's state: orig from filename, blank table, fresh error log with its
// heading, is_pose, released text. Used by readposerfile and by tests.
void beginread(scene& sc, const readenv& env);

// The closing passes: names, counts, IK order, title, unresolved references; then
// closes the error log and shows it when it holds problems.
void closingpasses(scene& sc, const readenv& env);
