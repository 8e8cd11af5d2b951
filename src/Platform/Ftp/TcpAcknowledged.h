#pragma once

#include <QtGlobal>

// Bytes of the TCP connection on `descriptor` that the peer has acknowledged
// (the kernel's tcpi_bytes_acked), or -1 when the system does not say. In a
// file of its own: the kernel's tcp_info, which has the count, cannot be
// declared beside the C library's, which lacks it.
[[nodiscard]] qint64 tcpBytesAcknowledged(int descriptor);
