#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

// The figures of one run at one moment: what the comparison planned, what the
// transfers have done so far, what the scans found and when the run began,
// with the percent, the progress text and the summary made from them. Taken
// together (Profile::figures), so that a window's percent, progress text and
// summary agree with each other; a value, so it crosses threads by copy while
// the workers go on counting.
struct RunFigures
{
    // Planned by the comparison's summary count.
    qint64 scanAdded = 0;
    qint64 scanUpdated = 0;
    qint64 scanDeleted = 0;
    qint64 scanSkipped = 0;
    qint64 bytesToSync = 0;
    // Done by the transfers.
    qint64 syncAdded = 0;
    qint64 syncUpdated = 0;
    qint64 syncDeletd = 0; // spelt so
    qint64 syncFailed = 0;
    qint64 bytesSynced = 0;
    // Found by the scans.
    qint64 scannedLocalFiles = 0;
    qint64 scannedRemoteFiles = 0;
    // When the run began; invalid before the first run.
    QDateTime startDate;
    // Bytes this run's transfers moved, retries included. A run that carries
    // on after a stop starts bytesSynced with what the stopped one left, so
    // the rate is taken from these alone.
    qint64 bytesMoved = 0;
    // Bytes per second of bytesMoved over the last few seconds (the profile's
    // SlidingRate); -1 when not measured, and the average since the start of
    // the run is taken.
    qint64 rate = -1;

    // Items the comparison planned to add, update or delete, and those done.
    [[nodiscard]] qint64 planned() const { return scanAdded + scanUpdated + scanDeleted; }
    [[nodiscard]] qint64 done() const { return syncAdded + syncUpdated + syncDeletd; }
    // Percent done, 0 to 100: by bytes when bytes are planned, else by items.
    [[nodiscard]] qint64 percent() const;
    // "<done> of <planned>, <percent>%", and once bytes have moved the rate
    // (of this run's bytes, over the last few seconds) and, from the 11th
    // second after the start on, the time left at that rate, never below 0.
    [[nodiscard]] QString progress() const;
    [[nodiscard]] QString progress(const QDateTime &now) const;
    // "Total ... (Added done/planned, ..., Skipped ..., Failed ...)".
    [[nodiscard]] QString syncSummary() const;
};
