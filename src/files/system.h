// The system headers file access needs, and the stat tests MSVC's <sys/stat.h> lacks.
// Private to files/: the rest of the program knows nothing of the system's calls.
#pragma once

#include <filesystem>
#include <sys/stat.h>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#ifndef S_ISDIR
#define S_ISDIR(m) (((m)&S_IFMT) == S_IFDIR)
#define S_ISREG(m) (((m)&S_IFMT) == S_IFREG)
#endif
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
