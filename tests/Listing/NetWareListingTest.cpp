// NetWare listings: type letter, bracketed rights, owner, size, date, name.

#include "ListingCases.h"

namespace {

// A NetWare line reads type letter, bracketed rights, owner, size, date and name; only d marks a
// folder, and the rights go to perms, empty brackets included. A date with a time of day takes the
// latest year that does not put it after the fixed now: Jun 29 stays in 2026, Jun 30 falls to
// 2025. Tabs separate fields like blanks, and a name keeps its inner blanks.
TEST(NetWareListing, ReadsTypeRightsOwnerSizeDateAndName)
{
    expectCases(
        {
            {"folder with a time of day: the year that lies before today",
             {"d [RWCEAFMS] admin                 512 Jan 16 18:53 login"},
             {"dir | 512 | 2026-01-16 18:53:00 | login | owner=admin | perms=RWCEAFMS | permType=netware"}},
            {"file with a year",
             {"- [R----F--] rhesus             214059 Oct 20  1999 cx.exe"},
             {"file | 214059 | 1999-10-20 00:00:00 | cx.exe | owner=rhesus | perms=R----F-- | permType=netware"}},
            {"today is this year, tomorrow last year",
             {"- [RWCEAFMS] admin 10 Jun 29 09:00 today.txt", "- [RWCEAFMS] admin 20 Jun 30 09:00 tomorrow.txt"},
             {"file | 10 | 2026-06-29 09:00:00 | today.txt", "file | 20 | 2025-06-30 09:00:00 | tomorrow.txt"}},
            {"name with blanks, tabs after owner and time",
             {"- [RWCEAFMS] supervisor\t1024 Feb  2 09:00\tmy document.txt"},
             {"file | 1024 | 2026-02-02 09:00:00 | my document.txt | owner=supervisor"}},
            {"other type letters are files, empty rights are kept",
             {"l [] admin 5 Jan 16 2020 shortcut", "d [RWCEAFMS] admin 512 Jan 16 18:53 login"},
             {"file | 5 | 2020-01-16 00:00:00 | shortcut | perms=", "dir | 512 | 2026-01-16 18:53:00 | login"}},
        },
        "NetWare");
}

// A line needs a closing bracket, a blank after the type letter and a name after the date; a total
// line gives nothing either.
TEST(NetWareListing, SkipsLinesThatDoNotFit)
{
    expectCases(
        {
            {"no closing bracket, no blank after the type, line ends before the name",
             {"- [RWCEAFMS admin 512 Jan 16 18:53 a", "-x[RWCEAFMS] admin 512 Jan 16 18:53 b",
              "- [RWCEAFMS] admin 512 Jan 16 18:53", "- [RWCEAFMS] admin 512", "d [RWCEAFMS] admin 512 Jan 16 18:53 ok",
              "total 0"},
             {"dir | 512 | 2026-01-16 18:53:00 | ok"}},
        },
        "NetWare");
}

} // namespace
