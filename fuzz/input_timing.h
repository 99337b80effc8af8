// Time per input for a libFuzzer target: each call is timed, and at exit the target prints
// the mean time per input for inputs of each size class, so a path that grows faster than
// the input shows as a mean per byte that rises from class to class (one slow input may be
// the machine's doing; a class's mean is not).
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace fuzztiming {

struct SizeClass {
    std::size_t below;  // bytes
    unsigned long long inputs = 0;
    double totalUs = 0;
    std::size_t totalBytes = 0;
};

struct Totals {
    SizeClass classes[5] = {{64}, {512}, {4096}, {32768}, {~std::size_t{0}}};
    double slowestUs = 0;
    std::size_t slowestSize = 0;
};

inline Totals& totals() {
    static Totals t;
    return t;
}

inline void report() {
    const Totals& t = totals();
    std::size_t from = 0;
    for (const SizeClass& c : t.classes) {
        if (c.inputs > 0)
            std::fprintf(stderr,
                         "time per input, %zu bytes and more (%llu inputs): %.2f us mean, "
                         "%.1f ns per byte\n",
                         from, c.inputs, c.totalUs / static_cast<double>(c.inputs),
                         c.totalBytes ? c.totalUs * 1000 / static_cast<double>(c.totalBytes) : 0.0);
        from = c.below;
    }
    std::fprintf(stderr, "slowest input: %.1f us (%zu bytes)\n", t.slowestUs, t.slowestSize);
}

// Times one call of the target's body.
class Timed {
public:
    explicit Timed(std::size_t size) : size_(size), start_(std::chrono::steady_clock::now()) {
        static bool registered = std::atexit(report) == 0;
        (void)registered;
    }
    ~Timed() {
        Totals& t = totals();
        double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() -
                                                              start_)
                        .count();
        for (SizeClass& c : t.classes) {
            if (size_ >= c.below) continue;
            ++c.inputs;
            c.totalUs += us;
            c.totalBytes += size_;
            break;
        }
        if (us > t.slowestUs) {
            t.slowestUs = us;
            t.slowestSize = size_;
        }
    }
    Timed(const Timed&) = delete;
    Timed& operator=(const Timed&) = delete;

private:
    std::size_t size_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace fuzztiming
