#include "Listing/ListingParsers.h"

// DOS/IIS ("Type 1") listings.
// Until its reader lands, no line of these formats gives an entry.

void parseType1Listing(ListingState &, ListingLines &)
{
}
