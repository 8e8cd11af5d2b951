/*
 * Reads the kernel's acknowledged byte count from TCP_INFO, giving -1 for a negative descriptor, a
 * failing getsockopt, or a structure filled short of the field.
 */
#include "Platform/Ftp/TcpAcknowledged.h"

#include <cstddef>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

qint64 tcpBytesAcknowledged(int descriptor)
{
    tcp_info info{};
    socklen_t length = sizeof info;
    if (descriptor < 0 || getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return -1;
    // An older kernel fills less of the structure.
    if (length < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked)
        return -1;
    return static_cast<qint64>(info.tcpi_bytes_acked);
}
