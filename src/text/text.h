// Small scanners over NUL-terminated 8-bit text and two folder helpers. A blank is a
// space or a tab. Scanners return pointers into the caller's text and never allocate;
// given null they answer null (the finders) or do nothing. The four "find" helpers
// answer the start of the text, not null, when the character is absent.
#pragma once

#include <string>

#include "files/fsys.h"

// Non-zero exactly when path names an existing folder.
int is_dir(const char* path);

// Copies at most 63 characters of t, after its leading blanks, into s[64]; always
// terminated. A null t gives an empty s.
void scopy64(char* s, const char* t);

// Bounded copy: at most n-1 characters of t into s[n], always terminated (n > 0).
void scopy(char* s, const char* t, int n);

// Inline: the reader calls these on every line of every file.
inline const char* skipsp(const char* s) { // first non-blank (maybe the NUL); null for null
    if (!s) return nullptr;
    while (*s == ' ' || *s == '\t')
        ++s;
    return s;
}
inline const char* findsp(const char* s) { // first blank, line feed or NUL; null for null
    if (!s) return nullptr;
    while (*s && *s != ' ' && *s != '\t' && *s != '\n')
        ++s;
    return s;
}
// From s back over blanks, never before whoa: just after the last non-blank, or whoa.
const char* skipspbk(const char* s, const char* whoa);
// From s back over non-blanks, never before whoa: start of the word ending at s.
const char* findspbk(const char* s, const char* whoa);
const char* findfirstquote(const char* s);    // first '"', else s
const char* findfirstcolon(const char* s);    // first ':', else s
const char* findlastcolon(const char* s);     // last ':', else s
const char* findlastbackslash(const char* s); // last '\', else s

inline char* skipsp(char* s) {
    return const_cast<char*>(skipsp((const char*)s));
}
inline char* findsp(char* s) {
    return const_cast<char*>(findsp((const char*)s));
}
inline char* findfirstquote(char* s) {
    return const_cast<char*>(findfirstquote((const char*)s));
}
inline char* findfirstcolon(char* s) {
    return const_cast<char*>(findfirstcolon((const char*)s));
}
inline char* findlastcolon(char* s) {
    return const_cast<char*>(findlastcolon((const char*)s));
}
inline char* findlastbackslash(char* s) {
    return const_cast<char*>(findlastbackslash((const char*)s));
}

// Copies the first word of t into s, which the caller sizes for it; null t leaves s.
void copyfirstword(char* s, const char* t);

// Makes every missing folder on the path of file fn (not the file itself), relative
// paths taken from the current folder. 1 when all exist afterwards, 0 when one cannot
// be made. The current folder is not changed.
int fopentree(const char* fn, fsys::PathStyle st = fsys::nativestyle());

// printf into a new string (any length).
std::string textf(const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// "1 line", "2 lines": a count and its noun, which takes an "s" (or the plural given)
// past one.
std::string counted(long long n, const char* noun, const char* plural = nullptr);

// Case-insensitive (ASCII) comparisons of the first n characters, and of whole texts.
bool samestartnocase(const char* a, const char* b, int n);
bool samenocase(const char* a, const char* b);
// True when s ends in end, whatever the case of its letters (".PNG" ends in ".png").
bool endsnocase(const std::string& s, const char* end);

// What the program prints of a name or path that came from a file or a file name, safe
// for a terminal and a report line: control bytes (C0, DEL, and C1 whether raw or
// UTF-8 encoded) become "\xNN" (a line break too, so no line can be forged), the line and
// paragraph separators U+2028 and U+2029 "\u2028" and "\u2029"; valid UTF-8 and other
// bytes stay as they are.
std::string printable(const std::string& s);

// printable(s) of at most its first `most` bytes, and "... (N bytes)" when it is longer: a
// name a hostile file made a megabyte long is not echoed whole.
std::string printablecut(const std::string& s, size_t most = 300);

// True when s holds a character some reader takes for a line break or a control: a C0
// byte, DEL, or as UTF-8 a C1 control (U+0080..U+009F, U+0085 among them), U+2028 or
// U+2029. Raw bytes 0x80..0x9F that are no UTF-8 are Windows-1252 letters: not these.
bool breakslines(const std::string& s);

// s as valid UTF-8: valid UTF-8 sequences as they are, every other byte read as
// Windows-1252 (the code page Poser content is written in on Windows), the five bytes
// that code page leaves undefined as the C1 characters of the same number.
std::string utf8text(const std::string& s);
