#pragma once

#include <cstdint>
#include <string>

// One entry of a remote directory listing, as the LIST reader (or the FTP
// component's MLSD and NLST readers) made it. A plain record: the readers fill
// the fields directly.
//
// Invariant of every LIST entry: exactly one of isDir and isKnownFile is true.
// An entry with neither (a bare NLST name) has its folder flag settled later by
// the FTP component.
struct FtpFileInfo
{
    // UTF-8 name as the line gives it; for a symbolic link the part before "->".
    std::string filename;
    // Bytes; 0 when the format lists none.
    std::int64_t fileSize = 0;
    bool isDir = false;
    bool isSymlink = false;
    bool isKnownFile = false;
    // "unix", "netware", "batchStatusFlags", "openvms" followed by the OpenVMS
    // protection field, or empty.
    std::string permType;
    std::string permissions;
    std::string owner;
    std::string group;
    // Seconds since 1970-01-01 00:00 UTC. The LIST readers store one instant in all three.
    std::int64_t lastModTime = 0;
    std::int64_t createTime = 0;
    std::int64_t lastAccessTime = 0;
    // 0x10 for a folder; only for local files described by the component, 0 for LIST entries.
    std::uint32_t attributes = 0;
};
