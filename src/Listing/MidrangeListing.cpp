#include "Listing/ListingParsers.h"

// AS/400 and NonStop Tandem listings.
// Until its reader lands, no line of these formats gives an entry.

void parseAs400Listing(ListingState &, ListingLines &, CallLog &, bool)
{
}

void parseTandemListing(ListingState &, ListingLines &)
{
}
