// Time per input for a libFuzzer target: each call is timed, and at exit the target prints
// the mean and the slowest input with its size, so that a path quadratic in the input's
// length shows as a slowest time far above the mean.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace fuzztiming {

struct Totals {
    unsigned long long inputs = 0;
    double totalUs = 0, slowestUs = 0;
    std::size_t slowestSize = 0;
};

inline Totals& totals() {
    static Totals t;
    return t;
}

inline void report() {
    const Totals& t = totals();
    if (t.inputs == 0) return;
    std::fprintf(stderr, "time per input: %.2f us mean over %llu inputs; slowest %.1f us (%zu bytes)\n",
                 t.totalUs / static_cast<double>(t.inputs), t.inputs, t.slowestUs, t.slowestSize);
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
        ++t.inputs;
        t.totalUs += us;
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
