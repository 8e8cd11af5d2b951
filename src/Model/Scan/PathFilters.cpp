#include "Model/Scan/PathFilters.h"

#include "Model/Scan/WildcardMatch.h"

#include <QFileInfo>
#include <QVarLengthArray>

namespace {

const QString kBufferSuffix = QStringLiteral(".tidewell_buffer");
// An exclusion entry of one exact path (with what lies below it).
const QString kPathEntryPrefix = QStringLiteral("path:");

// Entries trimmed of blanks and tabs (line breaks stay, as typed), empty ones
// dropped, so "jpg ; ;png" gives exactly jpg and png.
QStringList cleanedEntries(const QStringList &entries)
{
    QStringList result;
    result.reserve(entries.size());
    for (const QString &entry : entries) {
        qsizetype begin = 0;
        qsizetype end = entry.size();
        auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
        while (begin < end && isBlank(entry.at(begin)))
            ++begin;
        while (end > begin && isBlank(entry.at(end - 1)))
            --end;
        if (end > begin)
            result.append(entry.mid(begin, end - begin));
    }
    return result;
}

// The path case-folded as the patterns are. A path of ASCII characters (the
// usual one) folds to its ASCII lower case, which is done here without the
// general folding's allocation, and not at all when it has no capitals.
class FoldedPath
{
public:
    explicit FoldedPath(const QString &path)
    {
        const char16_t *text = reinterpret_cast<const char16_t *>(path.constData());
        const qsizetype size = path.size();
        qsizetype firstCapital = -1;
        for (qsizetype i = 0; i < size; ++i) {
            const char16_t c = text[i];
            if (c >= 0x80) {
                m_general = path.toCaseFolded();
                m_view = m_general;
                return;
            }
            if (firstCapital < 0 && c >= u'A' && c <= u'Z')
                firstCapital = i;
        }
        if (firstCapital < 0) {
            m_view = path;
            return;
        }
        m_lowered.append(text, size);
        for (qsizetype i = firstCapital; i < size; ++i) {
            if (m_lowered[i] >= u'A' && m_lowered[i] <= u'Z')
                m_lowered[i] = char16_t(m_lowered[i] + (u'a' - u'A'));
        }
        m_view = QStringView(m_lowered.constData(), size);
    }
    FoldedPath(const FoldedPath &) = delete;
    FoldedPath &operator=(const FoldedPath &) = delete;

    QStringView view() const { return m_view; }

private:
    QStringView m_view;
    QVarLengthArray<char16_t, 256> m_lowered;
    QString m_general;
};

} // namespace

PathFilters::PathFilters(const QString &inclusionText, const QString &exclusionText)
    : m_inclusionEntries(cleanedEntries(inclusionText.split(QLatin1Char(';')))),
      m_exclusionEntries(cleanedEntries(exclusionText.split(QLatin1Char(';')) << QLatin1Char('*') + kBufferSuffix))
{
    m_inclusionPatterns = patternsOf(m_inclusionEntries);
    QStringList fragments;
    for (const QString &entry : std::as_const(m_exclusionEntries)) {
        if (!entry.startsWith(kPathEntryPrefix)) {
            fragments.append(entry);
            continue;
        }
        QString path = entry.mid(kPathEntryPrefix.size());
        while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        if (!path.isEmpty())
            m_excludedPaths.append(path);
    }
    m_exclusionPatterns = patternsOf(fragments);
}

QString PathFilters::exclusionEntryForPath(const QString &path)
{
    if (path.isEmpty() || path.contains(QLatin1Char(';')))
        return QString();
    return kPathEntryPrefix + path;
}

bool PathFilters::matchExclusion(const QString &path) const
{
    for (const QString &excluded : m_excludedPaths) {
        // Letter case counts: on a case-sensitive disk "/a/B" is another file.
        if (path.startsWith(excluded) && (path.size() == excluded.size() || excluded.endsWith(QLatin1Char('/')) ||
                                          path.at(excluded.size()) == QLatin1Char('/')))
            return true;
    }
    return matchesAny(path, m_exclusionPatterns);
}

bool PathFilters::matchInclusion(const QString &path) const
{
    if (m_inclusionPatterns.isEmpty())
        return true;
    // The pattern first: it costs no disk access.
    if (matchesAny(path, m_inclusionPatterns))
        return true;
    return QFileInfo(path).isDir();
}

// Most entries are plain texts ("tmp", ".bak", the buffer suffix): "*" + text
// + "*" with no wildcard between the outer stars matches exactly the paths
// that contain the text, which a substring search finds far faster than the
// wildcard match.
QList<PathFilters::PathPattern> PathFilters::patternsOf(const QStringList &entries)
{
    QList<PathPattern> patterns;
    patterns.reserve(entries.size());
    for (const QString &entry : entries) {
        PathPattern pattern;
        pattern.folded = (QLatin1Char('*') + entry + QLatin1Char('*')).toCaseFolded();
        qsizetype begin = 0;
        qsizetype end = pattern.folded.size();
        while (begin < end && pattern.folded.at(begin) == QLatin1Char('*'))
            ++begin;
        while (end > begin && pattern.folded.at(end - 1) == QLatin1Char('*'))
            --end;
        const QStringView inner = QStringView(pattern.folded).mid(begin, end - begin);
        pattern.isLiteral = !inner.contains(QLatin1Char('*')) && !inner.contains(QLatin1Char('?'));
        if (pattern.isLiteral)
            pattern.literal = inner.toString();
        patterns.append(std::move(pattern));
    }
    return patterns;
}

bool PathFilters::matchesAny(const QString &path, const QList<PathPattern> &patterns)
{
    if (patterns.isEmpty())
        return false;
    const FoldedPath folded(path);
    for (const PathPattern &pattern : patterns) {
        const bool matches = pattern.isLiteral ? folded.view().contains(QStringView(pattern.literal))
                                               : wildcardMatch(pattern.folded, folded.view(), LetterCase::AsGiven);
        if (matches)
            return true;
    }
    return false;
}
