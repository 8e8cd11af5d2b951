#include "Listing/ListingParsers.h"

// MVS and MVS z/OS listings.
// Until its reader lands, no line of these formats gives an entry.

void parseMvsListing(ListingState &, ListingLines &, CallLog &, bool)
{
}

void parseZosListing(ListingState &, ListingLines &, CallLog &, bool)
{
}
