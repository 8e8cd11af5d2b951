#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtGlobal>
#include <optional>

// Typed reads with a default from a property-list dictionary (Preference.plist,
// profile files). Only a missing key gives the default: a present empty text, a
// present false or 0 is returned as such.
//
// Files are edited by hand now and then, so a value of another kind than asked
// for is read where its meaning is plain (the string "21" as an integer, the
// integer 1 as a boolean, a number as text) and is otherwise treated as missing.

[[nodiscard]] QString stringValueForKey(const QVariantMap &dictionary, const QString &key, const QString &defaultValue);
// Optional texts: nothing when the key is missing or holds no readable text.
[[nodiscard]] std::optional<QString> optionalStringValueForKey(const QVariantMap &dictionary, const QString &key);
// A boolean or a number (nonzero is true); the strings "true"/"yes"/"false"/"no"
// and decimal integers in any case and with blanks around them.
[[nodiscard]] bool boolValueForKey(const QVariantMap &dictionary, const QString &key, bool defaultValue);
// An integer, a boolean (1 or 0), a finite real in range (cut toward zero) or a
// string holding a decimal integer.
[[nodiscard]] qint64 integerValueForKey(const QVariantMap &dictionary, const QString &key, qint64 defaultValue);
// A date, or a string holding an ISO 8601 date and time; invalid when missing.
[[nodiscard]] QDateTime dateValueForKey(const QVariantMap &dictionary, const QString &key);
// An array whose every element reads as text. Anything else counts as missing,
// never a list with elements dropped: a dropped element would shift the pairs
// of a list of folder pairs.
[[nodiscard]] std::optional<QStringList> stringListValueForKey(const QVariantMap &dictionary, const QString &key);
