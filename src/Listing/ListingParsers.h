#pragma once

#include "Listing/CallLog.h"
#include "Listing/ListingLines.h"
#include "Listing/ListingState.h"

// The line parsers, one per format, that parseDirListing dispatches to once a
// format test has answered true. Each appends zero or more entries to
// state.dirEntries through state.appendEntry and never reports failure: a line
// that does not fit its format is skipped. The lines arrive in the state the
// earlier format tests left them (see parseDirListing). `detail` adds diagnostics
// to the call log as named values. Dates go through state.dates.
//
// Unix/Linux: UnixListing.cpp.
void parseUnixListing(ListingState &state, ListingLines &lines, CallLog &log, bool detail);

// DOS/IIS, OpenVMS, NetWare: DosListing.cpp, VmsListing.cpp, NetWareListing.cpp.
void parseType1Listing(ListingState &state, ListingLines &lines);
void parseVmsListing(ListingState &state, ListingLines &lines, CallLog &log, bool detail);
void parseNetwareListing(ListingState &state, ListingLines &lines);

// Mainframe (MVS, z/OS): MainframeListing.cpp. Midrange (AS/400, NonStop Tandem): MidrangeListing.cpp.
void parseMvsListing(ListingState &state, ListingLines &lines, CallLog &log, bool detail);
void parseZosListing(ListingState &state, ListingLines &lines, CallLog &log, bool detail);
void parseAs400Listing(ListingState &state, ListingLines &lines, CallLog &log, bool detail);
void parseTandemListing(ListingState &state, ListingLines &lines);

// EDI and gateway formats: EdiListing.cpp.
void parseConnectEnterpriseListing(ListingState &state, ListingLines &lines);
void parseEdiListing(ListingState &state, ListingLines &lines, CallLog &log, bool detail);
void parseGxsListing(ListingState &state, ListingLines &lines);
void parseU1Listing(ListingState &state, ListingLines &lines);
void parseEntGatewayListing(ListingState &state, ListingLines &lines);
void parseCwayListing(ListingState &state, ListingLines &lines);
