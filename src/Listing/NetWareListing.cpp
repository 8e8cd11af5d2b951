#include "Listing/ColumnCursor.h"
#include "Listing/ListingParsers.h"
#include "Listing/ListingText.h"

// NetWare listings: a type letter, the trustee rights in brackets, the owner,
// then size, date and name as in the Unix style:
//
//     d [RWCEAFMS] admin                 512 Jan 16 18:53 login
//     - [R----F--] rhesus             214059 Oct 20  1999 cx.exe

void parseNetwareListing(ListingState &state, ListingLines &lines)
{
    using T = ListingText;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Lines come trimmed, except one that the OpenVMS test read together with
        // the line before it; a CR left there would end up in the name.
        lines.trim(i);
        const std::string_view line = lines[i];
        if (line.size() < 12 || line[1] != ' ' || line[2] != '[')
            continue;
        const char type = line[0];
        const std::size_t close = line.find(']', 3);
        if (close == std::string_view::npos)
            continue;
        const std::string_view rights = line.substr(3, close - 3);

        ColumnCursor cursor(line, close + 1);
        cursor.skipBlanks();
        std::string_view owner, size, month, day, timeOrYear;
        if (!cursor.readToBlankOrTab(owner))
            continue;
        cursor.skipBlanksAndTabs();
        if (!cursor.readToBlank(size))
            continue;
        cursor.skipBlanks();
        if (!cursor.readToBlank(month))
            continue;
        cursor.skipBlanks();
        if (!cursor.readToBlank(day))
            continue;
        cursor.skipBlanks();
        if (!cursor.readToBlankOrTab(timeOrYear))
            continue;
        cursor.skipBlanksAndTabs();
        const std::string_view name = cursor.restWithoutTrailingBlanks();
        if (name.empty())
            continue;

        const std::int64_t instant = state.dates.localEntryTime(state.dates.unixStyleDate(month, day, timeOrYear));

        FtpFileInfo entry;
        entry.owner = owner;
        entry.permType = "netware";
        entry.permissions = rights;
        entry.lastModTime = instant;
        entry.createTime = instant;
        entry.lastAccessTime = instant;
        entry.fileSize = T::toInt64(size);
        entry.isDir = type == 'd';
        entry.isKnownFile = type != 'd';
        entry.filename = name;
        state.appendEntry(std::move(entry));
    }
}
