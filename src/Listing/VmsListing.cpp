#include "Listing/ListingParsers.h"

// OpenVMS listings.
// Until its reader lands, no line of these formats gives an entry.

void parseVmsListing(ListingState &, ListingLines &, CallLog &, bool)
{
}
