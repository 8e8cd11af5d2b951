#include "Listing/ListingParsers.h"

// EDI and gateway listings: Connect:Enterprise, EDI, GXS, U1, Enterprise Gateway, CWAY.
// Until its reader lands, no line of these formats gives an entry.

void parseConnectEnterpriseListing(ListingState &, ListingLines &)
{
}

void parseEdiListing(ListingState &, ListingLines &, CallLog &, bool)
{
}

void parseGxsListing(ListingState &, ListingLines &)
{
}

void parseU1Listing(ListingState &, ListingLines &)
{
}

void parseEntGatewayListing(ListingState &, ListingLines &)
{
}

void parseCwayListing(ListingState &, ListingLines &)
{
}
