#pragma once

#include "Listing/CallLog.h"
#include "Listing/ListingFormat.h"
#include "Listing/ListingLines.h"
#include "Listing/ListingState.h"

#include <string>
#include <string_view>

// The LIST reader: recognises which of fourteen server formats a LIST reply has
// and turns its lines into FtpFileInfo entries in a connection's ListingState.
//
// Use from the FTP component, one connection's ListingState per connection:
//
//     state.filterByPattern = ListingState::filterBySystReply(systText);  // after SYST
//     state.ListPattern = pattern;                                         // "*" by default
//     ...LIST reply received, inflated, converted to UTF-8...
//     if (parseListingReply(state, std::move(utf8Bytes), callLog, quiet) != ListingOutcome::Recognized)
//         -> the listing failed (never an empty folder); callLog says why
//     else -> state.dirEntries, by position; state.listingFormat for the download step
//
// Plain C++: no Qt, no sockets.

// Anything but Recognized is a failed listing.
enum class ListingOutcome
{
    // A format test matched; its parser ran (zero entries is a real empty folder).
    Recognized,
    // No test matched: "Unrecognized directory listing" was logged as an error and
    // no entry was made. The listing must count as failed: taking it as an empty
    // folder would make a sync take every remote file as deleted.
    Unrecognized,
    // Memory ran out while reading: the entries made so far stay, the error
    // "Out of memory reading the directory listing" is logged, and the listing must
    // count as failed for the same reason (the missing entries are not deleted files).
    Incomplete,
    // The format was recognised, but lines that have the shape of its entries could
    // not be read: the error names how many and the first of them. The entries read
    // stay; the listing must count as failed, since the entries left out would look
    // deleted.
    Unreadable,
};

// Recognises the format of `lines`, writes its name to the log as information
// (unless `quiet` is set and the log is not verbose), runs its parser, which appends
// to state.dirEntries, and sets state.listingFormat (Unix when unrecognised). Fixes
// "now" for the listing's dates from state.clock. Does not empty the state first:
// callers do (parseListingReply and testParse do it for them). The lines are changed
// in place.
[[nodiscard]] ListingOutcome parseDirListing(ListingState &state, ListingLines &lines, CallLog &log, bool quiet,
                                             bool detail);

// The component's listing fetch: empties the state, takes the UTF-8 data of a LIST
// reply (NUL bytes become blanks, lines split at LF) and parses it without details.
[[nodiscard]] ListingOutcome parseListingReply(ListingState &state, std::string utf8Data, CallLog &log, bool quiet);

// The component's TestParse: empties the state, turns CR LF into LF, splits at LF
// and parses with details, not quiet.
[[nodiscard]] ListingOutcome testParse(ListingState &state, std::string_view text, CallLog &log);

// The name written to the call log for a format ("Unix/Linux directory listing", ...).
[[nodiscard]] std::string_view listingFormatName(ListingFormat format);
