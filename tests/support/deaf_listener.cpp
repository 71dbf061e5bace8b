/*
 * Binds a Unix stream socket and has one thread close each client as soon as it is accepted, until
 * the destructor ends that loop.
 */
#include "deaf_listener.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

DeafListener::DeafListener(const std::string &path)
{
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof(address)) < 0 || listen(fd_, 4) < 0)
        return;
    thread_ = std::thread([this] {
        for (int client; (client = accept(fd_, nullptr, nullptr)) >= 0;)
            ::close(client);
    });
}

DeafListener::~DeafListener()
{
    // Shutting down the listening socket wakes the blocked accept with an error, so the loop ends
    // and join can return.
    shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    if (thread_.joinable())
        thread_.join();
}
