#pragma once

#include <string>
#include <thread>

// A socket that takes every connection and closes it at once: something
// listens where the sound server should, but it is none.
class DeafListener {
public:
    explicit DeafListener(const std::string &path);
    ~DeafListener();
    DeafListener(const DeafListener &) = delete;
    DeafListener &operator=(const DeafListener &) = delete;

private:
    int fd_ = -1;
    std::thread thread_;
};
