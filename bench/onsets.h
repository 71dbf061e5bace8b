/*
 * Timing and audio plumbing for measuring how long a requested sound takes to be heard. An Onsets
 * object opens a record stream and reads it on its own thread, turning loud samples into start
 * times on the nowMs() clock. Request times given to reportLatency must come from that same clock,
 * or the differences mean nothing. The list of onsets is the state shared between threads, so it
 * is read and written under a mutex.
 */
#pragma once

#include <pulse/error.h>
#include <pulse/simple.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What the beep benchmarks share: a monotonic clock in ms, a libpulse simple
// stream, a recorder of the null sink's monitor that notes when each sound
// starts, and the latency report.

inline double nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct SimpleFree {
    void operator()(pa_simple *s) const { pa_simple_free(s); }
};
using Simple = std::unique_ptr<pa_simple, SimpleFree>;

inline constexpr pa_sample_spec kBenchSpec{PA_SAMPLE_S16LE, 44100, 1};

inline Simple openSimple(pa_stream_direction_t direction, const char *device, int latencyMs)
{
    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    attr.prebuf = std::uint32_t(-1);
    attr.minreq = std::uint32_t(-1);
    // At 5 ms this is 220 whole frames of 2 bytes, 440 bytes. Playback uses tlength and recording
    // uses fragsize, so one value serves both directions; the fields set to -1 leave the choice to
    // the server.
    attr.tlength = std::uint32_t(pa_usec_to_bytes(pa_usec_t(latencyMs) * 1000, &kBenchSpec));
    attr.fragsize = attr.tlength;
    int error = 0;
    Simple s(pa_simple_new(nullptr, "parry-bench", direction, device, "bench", &kBenchSpec, nullptr, &attr, &error));
    if (!s)
        std::fprintf(stderr, "beep bench: %s\n", pa_strerror(error));
    return s;
}

// Records the monitor and notes when each sound starts: a loud sample after
// at least 100 ms of quiet.
class Onsets {
public:
    explicit Onsets(const std::string &monitor) : simple_(openSimple(PA_STREAM_RECORD, monitor.c_str(), 5))
    {
        // Started in the body, once the members declared after thread_ that run() uses are
        // initialised.
        if (simple_)
            thread_ = std::thread([this] { run(); });
    }
    ~Onsets()
    {
        // The flag is checked between reads, so the join waits for the read in progress to return.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    bool ok() const { return bool(simple_); }
    std::vector<double> times() const
    {
        const std::lock_guard lock(mutex_);
        return times_;
    }

private:
    void run()
    {
        const int rate = int(kBenchSpec.rate);
        std::vector<std::int16_t> chunk(std::size_t(rate / 1000)); // 1 ms
        double lastLoud = -1e9;
        int error = 0;
        while (!stop_) {
            if (pa_simple_read(simple_.get(), chunk.data(), chunk.size() * 2, &error) < 0)
                return;
            const double end = nowMs();
            for (std::size_t i = 0; i < chunk.size(); ++i) {
                if (std::abs(int(chunk[i])) < 3000)
                    continue;
                // The read's end stands for the moment after the last sample: of 44 samples, the
                // first is dated about 1 ms back.
                const double at = end - double(chunk.size() - i) * 1000.0 / rate;
                if (at - lastLoud > 100) {
                    const std::lock_guard lock(mutex_);
                    times_.push_back(at);
                }
                // Updated on every loud sample, so a continuing tone counts once.
                lastLoud = at;
            }
        }
    }

    Simple simple_;
    std::thread thread_;
    std::atomic<bool> stop_ = false;
    mutable std::mutex mutex_;
    std::vector<double> times_;
};

// Prints the median and p99 from each time asked to the first onset after it.
inline void reportLatency(const std::vector<double> &asked, const std::vector<double> &heard)
{
    std::vector<double> latencies;
    for (double a : asked) {
        // The search needs ascending times. Starting 1 ms early lets an onset dated just before
        // its request match, giving a slightly negative latency.
        const auto h = std::lower_bound(heard.begin(), heard.end(), a - 1);
        if (h != heard.end() && *h - a < 500)
            latencies.push_back(*h - a);
    }
    std::sort(latencies.begin(), latencies.end());
    const auto rank = [&](double q) {
        // With 10 latencies the median is index 5 and p99 index 9; -1 means none matched.
        return latencies.empty() ? -1.0
                                 : latencies[std::min(latencies.size() - 1, std::size_t(q * double(latencies.size())))];
    };
    std::printf("latency_median_ms=%.3f\nlatency_p99_ms=%.3f\nlatency_count=%zu\nlatency_asked=%zu\n", rank(0.5),
                rank(0.99), latencies.size(), asked.size());
}
