// What the benchmarks share, in a form every platform builds: a private temporary folder
// (removed with what it holds when it goes), the time since a moment, and the peak memory.
#pragma once

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#ifndef _WIN32
#include <sys/resource.h>
#endif

struct benchfolder {
    std::filesystem::path path;
    benchfolder() {
        std::random_device rd;
        for (int i = 0; i < 100; ++i) {
            path =
                std::filesystem::temp_directory_path() / ("tallyman-bench-" + std::to_string(rd()));
            if (std::filesystem::create_directory(path)) return;
        }
        path.clear();
    }
    ~benchfolder() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    std::string str() const { return path.string(); }
};

inline double since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Peak resident memory of the process in KiB, or -1 where it is not told.
inline long peakkb() {
#ifdef _WIN32
    return -1;
#else
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
#endif
}
