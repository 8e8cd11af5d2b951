#include "Listing/DirListing.h"

#include "Listing/ListingDetection.h"
#include "Listing/ListingParsers.h"
#include "Listing/ListingText.h"

#include <new>

std::string_view listingFormatName(ListingFormat format)
{
    switch (format) {
    case ListingFormat::Unix:
        return "Unix/Linux directory listing";
    case ListingFormat::Type1:
        return "Type 1 directory listing";
    case ListingFormat::Vms:
        return "OpenVMS directory listing";
    case ListingFormat::NetWare:
        return "Netware directory listing";
    case ListingFormat::ConnectEnterprise:
        return "Connect:Enterprise EDI directory listing";
    case ListingFormat::Edi:
        return "EDI directory listing";
    case ListingFormat::Mvs:
        return "MVS directory listing";
    case ListingFormat::Zos:
        return "MVS z/OS directory listing";
    case ListingFormat::Gxs:
        return "GXS directory listing";
    case ListingFormat::As400:
        return "AS/400 directory listing";
    case ListingFormat::U1:
        return "U1 directory listing";
    case ListingFormat::EntGateway:
        return "Enterprise Gateway listing";
    case ListingFormat::Cway:
        return "CWAY directory listing";
    case ListingFormat::Tandem:
        return "NonStop Tandem directory listing";
    }
    return {};
}

namespace {

// The first test that answers true decides; a listing that fits an earlier test is
// never offered to a later one. The order matters beyond that: the tests trim and
// collapse lines in place, and later tests and parsers read them in that state.
bool detect(ListingLines &lines, CallLog &log, ListingFormat &format)
{
    using D = ListingDetection;
    if (D::isUnixListing(lines))
        format = ListingFormat::Unix;
    else if (D::isType1Listing(lines))
        format = ListingFormat::Type1;
    else if (D::isVmsListing(lines))
        format = ListingFormat::Vms;
    else if (D::isNetwareListing(lines))
        format = ListingFormat::NetWare;
    else if (D::isConnectEnterpriseListing(lines))
        format = ListingFormat::ConnectEnterprise;
    else if (D::isEdiListing(lines))
        format = ListingFormat::Edi;
    else if (D::isMvsListing(lines))
        format = ListingFormat::Mvs;
    else if (D::isZosListing(lines))
        format = ListingFormat::Zos;
    else if (D::isGxsListing(lines, log))
        format = ListingFormat::Gxs;
    else if (D::isAs400Listing(lines))
        format = ListingFormat::As400;
    else if (D::isU1Listing(lines))
        format = ListingFormat::U1;
    else if (D::isEntGatewayListing(lines))
        format = ListingFormat::EntGateway;
    else if (D::isCwayListing(lines, log))
        format = ListingFormat::Cway;
    else if (D::isTandemListing(lines, log))
        format = ListingFormat::Tandem;
    else
        return false;
    return true;
}

void runParser(ListingFormat format, ListingState &state, ListingLines &lines, CallLog &log, bool detail)
{
    switch (format) {
    case ListingFormat::Unix:
        parseUnixListing(state, lines, log, detail);
        break;
    case ListingFormat::Type1:
        parseType1Listing(state, lines);
        break;
    case ListingFormat::Vms:
        parseVmsListing(state, lines, log, detail);
        break;
    case ListingFormat::NetWare:
        parseNetwareListing(state, lines);
        break;
    case ListingFormat::ConnectEnterprise:
        parseConnectEnterpriseListing(state, lines);
        break;
    case ListingFormat::Edi:
        parseEdiListing(state, lines, log, detail);
        break;
    case ListingFormat::Mvs:
        parseMvsListing(state, lines, log, detail);
        break;
    case ListingFormat::Zos:
        parseZosListing(state, lines, log, detail);
        break;
    case ListingFormat::Gxs:
        parseGxsListing(state, lines);
        break;
    case ListingFormat::As400:
        parseAs400Listing(state, lines, log, detail);
        break;
    case ListingFormat::U1:
        parseU1Listing(state, lines);
        break;
    case ListingFormat::EntGateway:
        parseEntGatewayListing(state, lines);
        break;
    case ListingFormat::Cway:
        parseCwayListing(state, lines);
        break;
    case ListingFormat::Tandem:
        parseTandemListing(state, lines);
        break;
    }
}

} // namespace

namespace {

// The listing's only line that is not blank is ls's total of an empty folder.
bool isEmptyFolderTotal(const ListingLines &lines)
{
    bool found = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (ListingText::isBlankOnly(lines[i]))
            continue;
        if (found || !ListingText::isEmptyFolderTotal(lines[i]))
            return false;
        found = true;
    }
    return found;
}

constexpr std::string_view kOutOfMemory = "Out of memory reading the directory listing";

ListingOutcome readListing(ListingState &state, ListingLines &lines, CallLog &log, bool quiet, bool detail)
{
    state.dates.setNow(state.clock.now());
    try {
        // A line gives at most one entry: one allocation instead of a doubling series
        // that moves every entry of a large listing again and again. Only a help: a
        // listing too large to reserve for is still read entry by entry.
        state.dirEntries.reserve(state.dirEntries.size() + lines.size());
    } catch (const std::bad_alloc &) {
    }
    ListingFormat format = ListingFormat::Unix;
    if (isEmptyFolderTotal(lines)) {
        // Read like "total 0", which is too short for any format's line: an empty
        // folder. In another language the line can be long enough to be offered to
        // the formats, which find no entry in it.
        state.listingFormat = ListingFormat::Type1;
        if (!quiet || log.verbose())
            log.info(listingFormatName(ListingFormat::Type1));
        return ListingOutcome::Recognized;
    }
    if (!detect(lines, log, format)) {
        log.error("Unrecognized directory listing");
        state.listingFormat = ListingFormat::Unix;
        return ListingOutcome::Unrecognized;
    }
    if (!quiet || log.verbose())
        log.info(listingFormatName(format));
    state.listingFormat = format;
    runParser(format, state, lines, log, detail);
    if (state.unreadableLines > 0) {
        log.error("Unreadable directory listing: " + std::to_string(state.unreadableLines) +
                  " entry line(s) not understood, the first: \"" + state.firstUnreadableLine + "\"");
        return ListingOutcome::Unreadable;
    }
    return ListingOutcome::Recognized;
}

// The standard containers report exhausted memory by std::bad_alloc; it ends the
// reading here, where the entries made so far are kept and the failure is told.
ListingOutcome outOfMemory(CallLog &log)
{
    try {
        log.error(kOutOfMemory);
    } catch (const std::bad_alloc &) {
    }
    return ListingOutcome::Incomplete;
}

} // namespace

ListingOutcome parseDirListing(ListingState &state, ListingLines &lines, CallLog &log, bool quiet, bool detail)
{
    try {
        return readListing(state, lines, log, quiet, detail);
    } catch (const std::bad_alloc &) {
        return outOfMemory(log);
    }
}

ListingOutcome parseListingReply(ListingState &state, std::string utf8Data, CallLog &log, bool quiet)
{
    state.clear();
    try {
        ListingLines lines = ListingLines::fromReply(std::move(utf8Data));
        return parseDirListing(state, lines, log, quiet, false);
    } catch (const std::bad_alloc &) {
        return outOfMemory(log);
    }
}

ListingOutcome testParse(ListingState &state, std::string_view text, CallLog &log)
{
    state.clear();
    try {
        ListingLines lines = ListingLines::fromText(text);
        return parseDirListing(state, lines, log, false, true);
    } catch (const std::bad_alloc &) {
        return outOfMemory(log);
    }
}
