#pragma once

// The format of a LIST listing, with the codes that the FTP component keeps as
// the connection's listingFormat. Code 11 is not used. The detection order is a
// different one (see parseDirListing).
enum class ListingFormat : int
{
    Unix = 0,
    Type1 = 1,
    NetWare = 2,
    Vms = 3,
    ConnectEnterprise = 4,
    Edi = 5,
    As400 = 6,
    Gxs = 7,
    Mvs = 8,
    EntGateway = 9,
    U1 = 10,
    Zos = 12,
    Cway = 13,
    Tandem = 14,
};
