#pragma once

#include <QString>

// Paths of the application folder and its subfolders. Every call creates the
// folder it names (and the folders above it) when missing, so callers never
// test for a folder before they read or write a file in it. A folder that
// cannot be made is not reported: the path comes back all the same and the
// caller's own file operation fails. Nothing is cached, so a folder deleted
// meanwhile (the Debug folder when debug mode is switched off) comes back on
// the next call. Safe to call from any thread.

// $XDG_DATA_HOME/Tidewell (by default ~/.local/share/Tidewell), created owner-only.
QString applicationSupportFolder();
QString profilesFolder();
QString debugFolder();
QString snapshotFolder();
QString logsFolder();

// "<profilesFolder>/<id>.profile"; creates the Profiles folder, never the file.
QString profilePathForID(const QString &profileID);
