/*
 * Asks the kernel over netlink for its Unix sockets and adds up the bytes waiting at those named
 * by a path whose peer belongs to this process. The links in /proc/self/fd give the inodes of the
 * process's own sockets, and each socket in the dump is matched against them by its peer's inode.
 */
#include "socket_diagnostics.h"

#include <QDir>
#include <QFileInfo>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <set>

std::optional<std::uint64_t> unreadByServer(const std::string &path)
{
    std::set<std::uint32_t> ours;
    const QDir fds("/proc/self/fd");
    for (const QFileInfo &fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        // A link reads like socket:[12345]; dropping eight characters in front and one behind
        // leaves the inode 12345.
        const QString target = fd.symLinkTarget().section('/', -1);
        if (target.startsWith("socket:["))
            ours.insert(target.mid(8).chopped(1).toUInt());
    }
    const int diag = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (diag < 0)
        return std::nullopt;
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    ask.request.sdiag_family = AF_UNIX;
    // Every state bit is set, so no socket is left out for its state.
    ask.request.udiag_states = ~0u;
    ask.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_PEER | UDIAG_SHOW_RQLEN;
    std::optional<std::uint64_t> unread;
    if (send(diag, &ask, sizeof ask, 0) == ssize_t(sizeof ask)) {
        alignas(nlmsghdr) char buffer[32768];
        for (bool done = false; !done;) {
            const ssize_t received = recv(diag, buffer, sizeof buffer, 0);
            if (received <= 0)
                break;
            auto got = std::size_t(received);
            // One datagram can hold several messages; NLMSG_NEXT lowers got as it steps, until no
            // whole message is left.
            for (auto *header = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(header, got);
                 header = NLMSG_NEXT(header, got)) {
                if (header->nlmsg_type == NLMSG_DONE) {
                    done = true;
                    // A dump that ends without a match counts as 0 unread, while a failure before
                    // any match leaves nullopt.
                    unread = unread.value_or(0);
                    break;
                }
                if (header->nlmsg_type == NLMSG_ERROR) {
                    done = true;
                    break;
                }
                const auto *socketSeen = static_cast<const unix_diag_msg *>(NLMSG_DATA(header));
                // Fresh for each socket, as an attribute can be absent: a listening socket has no
                // peer, so its peer stays 0.
                std::string name;
                std::uint32_t peer = 0;
                std::uint64_t queued = 0;
                // The bytes after the fixed part of the message are its attributes; RTA_NEXT
                // counts this length down.
                int length = int(header->nlmsg_len - NLMSG_LENGTH(sizeof *socketSeen));
                for (auto *attribute = reinterpret_cast<rtattr *>(const_cast<unix_diag_msg *>(socketSeen) + 1);
                     RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
                    if (attribute->rta_type == UNIX_DIAG_NAME) // a path ends in its NUL
                        name = std::string(static_cast<const char *>(RTA_DATA(attribute)), RTA_PAYLOAD(attribute))
                                   .c_str();
                    else if (attribute->rta_type == UNIX_DIAG_PEER)
                        std::memcpy(&peer, RTA_DATA(attribute), sizeof peer);
                    else if (attribute->rta_type == UNIX_DIAG_RQLEN)
                        queued = static_cast<const unix_diag_rqlen *>(RTA_DATA(attribute))->udiag_rqueue;
                }
                // Accepted sockets share the listener's path, so several connections add up:
                // queues of 300 and 200 bytes give 500.
                if (name == path && ours.count(peer))
                    unread = unread.value_or(0) + queued;
            }
        }
    }
    ::close(diag);
    return unread;
}
