#include "Listing/ListingParsers.h"

// NetWare listings.
// Until its reader lands, no line of these formats gives an entry.

void parseNetwareListing(ListingState &, ListingLines &)
{
}
