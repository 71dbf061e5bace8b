#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Bytes this process has sent the server at `path` that the server has not
// read yet: the receive queues of the server's ends of this process's
// connections, from the kernel (sock_diag). Empty if it cannot be asked.
std::optional<std::uint64_t> unreadByServer(const std::string &path);
