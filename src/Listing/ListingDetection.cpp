#include "Listing/ListingDetection.h"

#include "Listing/ListingColumns.h"
#include "Listing/ListingText.h"

#include <algorithm>

namespace {

using T = ListingText;

bool isVmsRecord(const std::vector<std::string_view> &fields)
{
    // Servers cut a long owner field: "[ACCOUNTING,JSMI" without its ']'.
    return fields.size() == 6 && T::containsChar(fields[0], '.') && T::containsChar(fields[0], ';') &&
           fields[4].starts_with('[') && T::bracketed(fields[5], '(', ')');
}

bool hasAs400Marker(std::string_view line)
{
    return T::contains(line, "*MEM") || T::contains(line, "*FILE") || T::contains(line, "*STMF");
}

constexpr std::string_view kLooksLikeAs400 = "Looks like an AS/400 directory listing...";

} // namespace

bool ListingDetection::isUnixListing(ListingLines &lines)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].size() < 12)
            continue;
        const std::string_view line = T::trim(lines[i]);
        if (line.size() < 11)
            continue;
        // After the ten permission characters: a blank, '+' (an ACL), '.' (an SELinux
        // context, GNU ls on Fedora and RHEL servers) or '@' (extended attributes on
        // macOS servers). Rejecting the last two would let such a listing fall through
        // to a format that reads no entry from it.
        const char afterPermissions = line[10];
        if (afterPermissions != ' ' && afterPermissions != '+' && afterPermissions != '.' && afterPermissions != '@')
            continue;
        if (std::string_view("-bcdlps").find(line[0]) == std::string_view::npos)
            continue;
        bool permissionsFit = true;
        for (std::size_t c = 1; c <= 8 && permissionsFit; ++c)
            permissionsFit = std::string_view("-ARSTrswx").find(line[c]) != std::string_view::npos;
        // The Unix reader trims its lines itself, and keeps the blanks a name may
        // end in; only the formats tried after this one get trimmed lines.
        if (permissionsFit)
            return true;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].size() >= 12)
            lines.trim(i);
    }
    return false;
}

bool ListingDetection::isType1Listing(const ListingLines &lines)
{
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.size() < 12)
            continue;
        if (!digit(line[0]) || !digit(line[1]) || line[2] != '-' || !digit(line[3]) || !digit(line[4]) ||
            line[5] != '-')
            return false;
    }
    return true;
}

bool ListingDetection::isVmsListing(ListingLines &lines)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        lines.trimAndCollapse(i);
        std::vector<std::string_view> fields = T::splitFields(lines[i]);
        if (fields.size() == 1 && i + 1 < lines.size() && T::containsChar(fields[0], '.') &&
            T::containsChar(fields[0], ';')) {
            // A long OpenVMS file name wraps: the rest of its record is on the next line.
            std::string joined(fields[0]);
            joined += ' ';
            joined += lines[i + 1];
            T::collapse(joined);
            const std::string_view trimmed = T::trim(joined);
            ++i; // the next line was read here; it stays as it is
            if (isVmsRecord(T::splitFields(trimmed)))
                return true;
            continue;
        }
        if (isVmsRecord(fields))
            return true;
    }
    return false;
}

bool ListingDetection::isNetwareListing(ListingLines &lines)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        lines.trim(i);
        const std::string_view line = lines[i];
        if (line.size() > 11 && (line.starts_with("d [") || line.starts_with("- [")) && line[11] == ']')
            return true;
    }
    return false;
}

bool ListingDetection::isConnectEnterpriseListing(const ListingLines &lines)
{
    const std::size_t first = lines.size() > 5 ? lines.size() - 5 : 0;
    for (std::size_t i = first; i < lines.size(); ++i)
        if (T::contains(lines[i], "Total number of batches listed"))
            return true;
    return false;
}

bool ListingDetection::isEdiListing(const ListingLines &lines)
{
    if (lines.empty())
        return false;
    const std::string_view line = lines[0];
    return T::contains(line, "Control #") && T::contains(line, "Sender ID");
}

bool ListingDetection::isMvsListing(const ListingLines &lines)
{
    if (lines.empty())
        return false;
    const std::string_view line = lines[0];
    return T::contains(line, "Recfm") && T::contains(line, "Lrecl") && T::contains(line, "BlkSz") &&
           T::contains(line, "Dsorg") && T::contains(line, "Dsname") && line.starts_with("Volume Unit");
}

bool ListingDetection::isZosListing(const ListingLines &lines)
{
    if (lines.empty())
        return false;
    const std::string_view line = lines[0];
    return T::contains(line, " CT=") && T::contains(line, " BID=");
}

bool ListingDetection::isGxsListing(const ListingLines &lines, CallLog &log)
{
    const std::size_t markerLines = std::min<std::size_t>(lines.size(), 20);
    for (std::size_t i = 0; i < markerLines; ++i) {
        if (hasAs400Marker(lines[i])) {
            log.info(kLooksLikeAs400);
            return false;
        }
    }
    const std::size_t headerLines = std::min<std::size_t>(lines.size(), 5);
    for (std::size_t i = 0; i < headerLines; ++i) {
        const std::string_view line = lines[i];
        if (T::contains(line, "Filename") && T::contains(line, "Sender") && T::contains(line, "Class") &&
            T::contains(line, "Size"))
            return true;
    }
    return false;
}

bool ListingDetection::isAs400Listing(ListingLines &lines)
{
    // AS/400 lines carry an object type ("*FILE", "*MEM", "*DIR", ...) in a set
    // place. Lines of other formats (OS/2, IIS with year-first dates, OpenVMS
    // variants) also split into five or six fields; taken for AS/400 they would
    // give files named after their last word, sized by the year and dated today,
    // and folders never entered. Without an object type where the fields put it,
    // the later tests decide.
    bool sawFields = false;
    bool sawObjectType = false;
    const std::size_t count = std::min<std::size_t>(lines.size(), 5);
    for (std::size_t i = 0; i < count; ++i) {
        lines.trimAndCollapse(i);
        const std::string_view line = lines[i];
        if (line.starts_with("250"))
            continue;
        const std::vector<std::string_view> fields = T::splitFields(line);
        if (!fields.empty())
            sawFields = true;
        const bool typed = ListingColumns::as400TypeColumn(fields) >= 0;
        sawObjectType = sawObjectType || typed;
        if ((fields.size() == 5 && T::contains(line, "*DOC")) || (fields.size() == 6 && T::contains(line, "*STMF")))
            return true;
        // A name with blanks makes more fields; the object type still stands in its place.
        if (typed)
            continue;
        switch (fields.size()) {
        case 0:
            continue;
        case 5:
            continue;
        case 6:
            if ((T::containsChar(fields[2], '/') || T::containsChar(fields[2], '.')) && T::containsChar(fields[3], ':'))
                continue;
            return false;
        default:
            return false;
        }
    }
    // A listing of only "250" replies and blank lines has nothing against it.
    return !sawFields || sawObjectType;
}

bool ListingDetection::isU1Listing(const ListingLines &lines)
{
    const std::size_t count = std::min<std::size_t>(lines.size(), 4);
    for (std::size_t i = 0; i < count; ++i) {
        std::string withoutBlanks;
        for (char c : lines[i])
            if (c != ' ')
                withoutBlanks += c;
        if (T::trim(withoutBlanks) == "sizedatetimename")
            return true;
    }
    return false;
}

bool ListingDetection::isEntGatewayListing(ListingLines &lines)
{
    const std::size_t count = std::min<std::size_t>(lines.size(), 5);
    for (std::size_t i = 0; i < count; ++i) {
        lines.trimAndCollapse(i);
        const std::string_view line = lines[i];
        if (line.empty() || line.starts_with("226 Transfer"))
            return true;
        const std::vector<std::string_view> fields = T::splitFields(line);
        if (fields.size() != 9)
            return false;
        if (T::isDigitsOnly(fields[0]))
            return false;
        if (!T::isDigitsOnly(fields[1]) || !T::isDigitsOnly(fields[3]) || !T::isDigitsOnly(fields[4]) ||
            !T::isDigitsOnly(fields[6]))
            return false;
    }
    return true;
}

bool ListingDetection::isCwayListing(ListingLines &lines, CallLog &log)
{
    const std::size_t markerLines = std::min<std::size_t>(lines.size(), 10);
    for (std::size_t i = 0; i < markerLines; ++i) {
        const std::string_view line = lines[i];
        if (T::contains(line, "*DOC") || hasAs400Marker(line)) {
            log.info(kLooksLikeAs400);
            return false;
        }
        if (T::contains(line, "MSGKEY") && T::contains(line, "Sender")) {
            log.info("Looks like a GXS directory listing...");
            return false;
        }
    }
    const std::size_t count = std::min<std::size_t>(lines.size(), 5);
    for (std::size_t i = 0; i < count; ++i) {
        lines.trimAndCollapse(i);
        const std::vector<std::string_view> fields = T::splitFields(lines[i]);
        if (fields.size() != 7)
            continue;
        if (!T::containsChar(fields[3], '.') || std::count(fields[5].begin(), fields[5].end(), '.') != 2)
            return false;
    }
    return true;
}

bool ListingDetection::isTandemListing(const ListingLines &lines, CallLog &log)
{
    const std::size_t count = std::min<std::size_t>(lines.size(), 4);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view line = lines[i];
        log.value("line", line);
        if (line.starts_with("File") && line.ends_with("RWEP"))
            return true;
    }
    return false;
}
