#pragma once

#include "Model/Profile/ProfileSettings.h"

// What the editor's pages work on: a copy of the profile's settings, so that
// nothing reaches the profile (which a run may be reading, and which other
// windows may save) before the editor ends with OK, and then only the fields
// the pages changed.
struct ProfileDraft
{
    // The profile's settings when the editor opened.
    ProfileSettings original;
    // What the pages have written so far.
    ProfileSettings settings;
    // Raised by the pages for changes that make the last run's record unfit to
    // compare against: another server, another folder pair, another method or
    // deletion rule.
    bool majorChanges = false;
};
