// Work spread over threads and handed over in order: what the product check's workers use.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Runs work(k, its worker's state) for every k below n on `jobs` threads, the calling one
// among them, and deliver(k) on the calling thread in the order of k, each as soon as it
// and all before it are done (between the calling thread's own works).
template <class State>
inline void inorder(size_t n, int jobs, const std::function<std::unique_ptr<State>()>& make,
                    const std::function<void(size_t, State&)>& work,
                    const std::function<void(size_t)>& deliver) {
    std::atomic<size_t> taken{0};
    std::mutex m;
    std::condition_variable cv;
    std::vector<char> done(n, 0);
    size_t delivered = 0;
    auto takein = [&](bool wait) {
        std::unique_lock<std::mutex> lock(m);
        if (wait) cv.wait(lock, [&] { return delivered >= n || done[delivered]; });
        while (delivered < n && done[delivered]) {
            const size_t k = delivered++;
            lock.unlock();
            deliver(k);
            lock.lock();
        }
    };
    auto loop = [&](bool calling) {
        const std::unique_ptr<State> state = make();
        for (size_t k; (k = taken++) < n;) {
            work(k, *state);
            {
                std::lock_guard<std::mutex> lock(m);
                done[k] = 1;
            }
            cv.notify_one();
            if (calling) takein(false);
        }
    };
    const int threads = int(std::min<size_t>(size_t(std::max(1, jobs)), std::max<size_t>(n, 1)));
    std::vector<std::thread> others;
    for (int t = 1; t < threads; ++t)
        others.emplace_back(loop, false);
    loop(true);
    while (delivered < n)
        takein(true);
    for (std::thread& t : others)
        t.join();
}
