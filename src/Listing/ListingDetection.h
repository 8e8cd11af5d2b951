#pragma once

#include "Listing/CallLog.h"
#include "Listing/ListingLines.h"

// The fourteen format tests, in the order parseDirListing runs them. Each may
// trim or collapse lines in place as it reads them, and later tests and the
// parser see those changes. Tests that log write information to `log`.
class ListingDetection
{
public:
    [[nodiscard]] static bool isUnixListing(ListingLines &lines);
    [[nodiscard]] static bool isType1Listing(const ListingLines &lines);
    [[nodiscard]] static bool isVmsListing(ListingLines &lines);
    [[nodiscard]] static bool isNetwareListing(ListingLines &lines);
    [[nodiscard]] static bool isConnectEnterpriseListing(const ListingLines &lines);
    [[nodiscard]] static bool isEdiListing(const ListingLines &lines);
    [[nodiscard]] static bool isMvsListing(const ListingLines &lines);
    [[nodiscard]] static bool isZosListing(const ListingLines &lines);
    [[nodiscard]] static bool isGxsListing(const ListingLines &lines, CallLog &log);
    [[nodiscard]] static bool isAs400Listing(ListingLines &lines);
    [[nodiscard]] static bool isU1Listing(const ListingLines &lines);
    [[nodiscard]] static bool isEntGatewayListing(ListingLines &lines);
    [[nodiscard]] static bool isCwayListing(ListingLines &lines, CallLog &log);
    [[nodiscard]] static bool isTandemListing(const ListingLines &lines, CallLog &log);
};
