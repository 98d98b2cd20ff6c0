// Reading: only regular files are read (a FIFO, device, socket or folder is looked at,
// never read or waited on), through the case-insensitive lookup below a root; gzip files
// (Poser's .crz, .pzz, ..., .obz) are inflated member by member; memory for a whole
// file's text. Functions answer null/false on failure, never throw.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "files/lookup.h"

struct z_stream_s;    // zlib's stream
struct inflate_state; // ISA-L's stream

namespace fsys {

// Opens a regular file for reading in binary mode; anything else (folder, FIFO, device,
// socket, Windows device name) answers null without blocking or reading. When the exact
// path fails on POSIX and the path lies below `root` (non-null, non-empty), it is found
// as findpath finds it. The caller closes the file.
FILE* openread(const char* path, const char* root = nullptr, foldercache* cache = nullptr);

// Opens the regular file at path itself for reading: a link there is not followed
// (answers null), nor is anything but a regular file read. The caller closes the file.
FILE* openreadhere(const char* path);

// Opens the program's own log file for writing from its start, in text mode: a new file
// made exclusively beside it (PATH.new) takes the place of a regular file or a link there
// (the link's target is never written); anything else (a FIFO that would wait for a
// reader, a device, a folder) answers null. The caller closes it.
FILE* openlog(const char* path);

// True when openread would open path (a regular file that can be read).
bool isreadable(const char* path, const char* root = nullptr, foldercache* cache = nullptr);

// True when the file just opened starts with the gzip magic (1F 8B); it is rewound to
// its start. Poser's compressed files (.crz, .pzz, ..., .obz) are gzip.
bool isgzip(FILE* f);

// Inflates a gzip file, opened at its start, into the caller's buffers: every member in
// turn, as gzip -d reads them (bytes after the last member that start no member are
// ignored), each member's CRC and size checked. ISA-L's inflate where the build has it
// (several times zlib's speed), zlib's otherwise: the answers are the same. Not copyable;
// ends its stream when destroyed.
class gunzipper {
  public:
    explicit gunzipper(FILE* f);
    ~gunzipper();
    gunzipper(const gunzipper&) = delete;
    gunzipper& operator=(const gunzipper&) = delete;
    enum result {
        done,    // the text came to its end whole
        full,    // out is full, and more may follow
        damaged, // the stream is damaged or cut short, or the file cannot be read
    };
    // Fills out (room bytes) as far as the text goes, got the bytes filled.
    result fill(unsigned char* out, size_t room, size_t& got);
    // Once fill answered done: where the bytes after the last member start in the file,
    // or -1 when there are none.
    long long trailing() const { return after; }

  private:
    // The inflater's part, each build's own: one step from next/avail (both advanced)
    // into out (give bytes), made the bytes written; and the start of the next member.
    // fill() reads the file and walks the members for both.
    enum class stepped { more, memberend, broken };
    stepped step(unsigned char* out, size_t give, size_t& made);
    void nextmember();

    FILE* f;
    z_stream_s* z = nullptr;       // the stream of a build without ISA-L
    inflate_state* isal = nullptr; // of a build with it
    unsigned char in[1 << 15];     // the compressed bytes pass through in small pieces
    unsigned char* next = in;      // the compressed bytes read and not yet inflated
    size_t avail = 0;
    bool ok = false, ended = false;
    long long after = -1;
};

// What a gzip file holds besides its text: the first member's header (its stored name,
// comment, extra field, time, system) and any bytes after its last member. A rewrite
// that keeps them gives back a file gzip and Poser see as the same but for its text.
struct gzipmeta {
    bool name = false, comment = false, extra = false;
    std::string namebytes, commentbytes, extrabytes; // without their NULs
    unsigned long mtime = 0;
    int os = 255;
    std::string after; // the bytes after the last member
};
// The header of the gzip file f (rewound afterwards); false when it is no gzip header.
bool readgzipheader(FILE* f, gzipmeta& m);

// Inflates a gzip file of `compressed` bytes, opened at its start, into out (cap bytes) in
// one call where the build has libdeflate and not ISA-L (whose streaming inflate is faster
// and holds no copy of the compressed bytes): true, and got, when it held exactly one whole
// member that fits. False in every other case (several members, bytes after the member, a
// text larger than cap, a damaged stream, no such build): the caller then rewinds and
// inflates with gunzipper, which answers each of those cases. inflateswhole says whether
// it ever answers true.
extern const bool inflateswhole;
bool inflatewhole(FILE* f, long long compressed, unsigned char* out, size_t cap, size_t& got);

// Calls each(p, n) with the bytes of a file just opened, in order, inflated when they are
// gzip (every member, as gzip -d does). False when reading fails, a compressed stream
// is damaged or cut short, or (limit >= 0) more than limit bytes come; what came before
// was handed over.
// With trailing (gzip only), the offset of the bytes after the last member, or -1.
bool eachchunk(FILE* f, const std::function<void(const char*, size_t)>& each, long long limit = -1,
               long long* trailing = nullptr);

// Size of an open file in bytes, or -1 when it cannot be told.
long long filesize(FILE* f);

// Memory for a whole file's text or tables: n bytes, released with std::free; null
// when it cannot be had. Where the system allows, backed by large pages, so touching
// a 100 MB buffer costs a few hundred page faults instead of tens of thousands.
void* bigalloc(size_t n);
struct freer {
    void operator()(void* p) const { std::free(p); }
};

} // namespace fsys
