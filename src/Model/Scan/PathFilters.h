#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A profile's inclusion and exclusion entries, made ready once per refresh to
// be matched against every full local path a scan meets. An entry is a
// fragment that a path matches anywhere, letter case ignored ("*" and "?" are
// wildcards); an exclusion entry "path:" followed by a path takes out exactly
// that path and what lies below it.
class PathFilters
{
public:
    // Nothing excluded, everything included.
    PathFilters() = default;
    // From the stored ";"-separated texts. Leftover transfer buffers of an
    // interrupted run are always excluded.
    PathFilters(const QString &inclusionText, const QString &exclusionText);

    [[nodiscard]] bool matchExclusion(const QString &path) const;
    // A local folder always passes, so the entries inside it can be tested.
    [[nodiscard]] bool matchInclusion(const QString &path) const;

    // The entries trimmed of blanks and tabs, empty ones dropped.
    [[nodiscard]] const QStringList &inclusionEntries() const { return m_inclusionEntries; }
    [[nodiscard]] const QStringList &exclusionEntries() const { return m_exclusionEntries; }

    // The exclusion entry that takes exactly `path`, and whatever lies below
    // it, out of later scans; null when the path holds ";", which separates
    // the entries of the stored list.
    [[nodiscard]] static QString exclusionEntryForPath(const QString &path);

    // The dot names are what the platform hides; the local scan never sees
    // them, so the remote scan passes over them too, or a hidden local file
    // would pass for a remote-only one and be downloaded over, or deleted.
    [[nodiscard]] static bool isHiddenName(const QString &name) { return name.startsWith(QLatin1Char('.')); }

private:
    // One entry as "*entry*", case-folded; `literal` is the text between its
    // outer stars when no wildcard is left there, so that a substring search
    // can stand for the match.
    struct PathPattern
    {
        QString folded;
        QString literal;
        bool isLiteral = false;
    };
    static QList<PathPattern> patternsOf(const QStringList &entries);
    static bool matchesAny(const QString &path, const QList<PathPattern> &patterns);

    QStringList m_inclusionEntries;
    QStringList m_exclusionEntries;
    QList<PathPattern> m_inclusionPatterns;
    QList<PathPattern> m_exclusionPatterns;
    // The paths of the "path:" entries, without a trailing "/".
    QStringList m_excludedPaths;
};
