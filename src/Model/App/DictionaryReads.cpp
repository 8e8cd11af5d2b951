/*
 * Turns loosely typed property-list values into the typed results the readers ask for. Each public
 * reader looks the key up first and gives the default (or an invalid date, or nothing) at once
 * when it is absent. It then switches on the value's stored type and converts only the kinds whose
 * meaning is plain, treating any other kind as missing. textOf and integerOfText are the shared
 * conversions behind the string, boolean, integer and list readers.
 */
#include "Model/App/DictionaryReads.h"

#include <cmath>

namespace {

// Integers and reals become their decimal text; any other kind, booleans and dates included, gives
// nothing.
std::optional<QString> textOf(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
        return QString::number(value.toDouble());
    default:
        return std::nullopt;
    }
}

std::optional<qint64> integerOfText(const QString &text)
{
    bool ok = false;
    // Blanks around the digits are dropped, so " 21 " reads as 21, while "2.5", "0x15" or a number
    // past the qint64 range fails and gives nothing.
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

QString stringValueForKey(const QVariantMap &dictionary, const QString &key, const QString &defaultValue)
{
    return optionalStringValueForKey(dictionary, key).value_or(defaultValue);
}

std::optional<QString> optionalStringValueForKey(const QVariantMap &dictionary, const QString &key)
{
    const auto it = dictionary.constFind(key);
    if (it == dictionary.constEnd())
        return std::nullopt;
    return textOf(*it);
}

bool boolValueForKey(const QVariantMap &dictionary, const QString &key, bool defaultValue)
{
    const auto it = dictionary.constFind(key);
    if (it == dictionary.constEnd())
        return defaultValue;
    switch (it->typeId()) {
    case QMetaType::Bool:
        return it->toBool();
    case QMetaType::LongLong:
        return it->toLongLong() != 0;
    case QMetaType::Double:
        return it->toDouble() != 0.0;
    case QMetaType::QString: {
        // Trimmed and lower-cased, so " YES " is true. Text that is none of the four words falls
        // through to the integer read, so "0" is false and "abc" gives the default.
        const QString text = it->toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("yes"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("no"))
            return false;
        if (const auto number = integerOfText(text))
            return *number != 0;
        return defaultValue;
    }
    default:
        return defaultValue;
    }
}

qint64 integerValueForKey(const QVariantMap &dictionary, const QString &key, qint64 defaultValue)
{
    const auto it = dictionary.constFind(key);
    if (it == dictionary.constEnd())
        return defaultValue;
    switch (it->typeId()) {
    case QMetaType::LongLong:
        return it->toLongLong();
    case QMetaType::Bool:
        return it->toBool() ? 1 : 0;
    case QMetaType::Double: {
        // Cut toward zero first, so 2.9 gives 2 and -2.9 gives -2. NaN and the infinities stay
        // non-finite and give the default.
        const double value = std::trunc(it->toDouble());
        // The bounds as doubles: 2^63 is exact, and anything at or past it does not fit.
        constexpr double limit = 9223372036854775808.0;
        if (!std::isfinite(value) || value >= limit || value < -limit)
            return defaultValue;
        return static_cast<qint64>(value);
    }
    case QMetaType::QString:
        return integerOfText(it->toString()).value_or(defaultValue);
    default:
        return defaultValue;
    }
}

QDateTime dateValueForKey(const QVariantMap &dictionary, const QString &key)
{
    const auto it = dictionary.constFind(key);
    if (it == dictionary.constEnd())
        return QDateTime();
    if (it->typeId() == QMetaType::QDateTime)
        return it->toDateTime();
    if (it->typeId() == QMetaType::QString) {
        const QDateTime parsed = QDateTime::fromString(it->toString().trimmed(), Qt::ISODate);
        // An ISO text that parses is returned in UTC. Unparsable text falls through to the invalid
        // result.
        if (parsed.isValid())
            return parsed.toUTC();
    }
    return QDateTime();
}

std::optional<QStringList> stringListValueForKey(const QVariantMap &dictionary, const QString &key)
{
    const auto it = dictionary.constFind(key);
    // A single string, not wrapped in an array, counts as missing rather than as a one-element
    // list.
    if (it == dictionary.constEnd() || it->typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList list;
    for (const QVariant &element : it->toList()) {
        const auto text = textOf(element);
        // One element that is not text discards the whole list.
        if (!text)
            return std::nullopt;
        list.append(*text);
    }
    return list;
}
