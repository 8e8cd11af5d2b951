#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <optional>

// Reads and writes property lists (XML or binary on reading, XML on writing)
// as QVariantMap trees:
//   dict <-> QVariantMap, array <-> QVariantList, string <-> QString,
//   integer <-> qint64, real <-> double, true/false <-> bool,
//   date <-> QDateTime (UTC), data <-> QByteArray.
// Only documents with a dictionary at the top are accepted.
class PropertyList
{
public:
    // The dictionary in the file, or nothing when the file is missing,
    // unreadable or not a property list with a dictionary at the top.
    [[nodiscard]] static std::optional<QVariantMap> readFile(const QString &path, QString *error = nullptr);
    [[nodiscard]] static std::optional<QVariantMap> fromData(const QByteArray &data, QString *error = nullptr);

    // Writes the dictionary as an XML property list atomically (a reader sees the
    // old file or the new one, never a part) and owner-only (0600), also when it
    // replaces an existing file.
    [[nodiscard]] static bool writeFile(const QString &path, const QVariantMap &map, QString *error = nullptr);
    [[nodiscard]] static QByteArray toXml(const QVariantMap &map);
};
