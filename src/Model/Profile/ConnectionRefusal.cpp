#include "Model/Profile/ConnectionRefusal.h"

#include "Model/Profile/Protocol.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace {

// Enough of a value to recognise it in the file; a message stays one line.
constexpr qsizetype kLongestValueText = 80;

QString valueText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return QLatin1Char('"') + value.toString() + QLatin1Char('"');
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QDateTime:
        return value.toDateTime().toUTC().toString(Qt::ISODate);
    case QMetaType::QByteArray:
        return QStringLiteral("<data of %1 bytes>").arg(value.toByteArray().size());
    case QMetaType::QVariantList: {
        QStringList elements;
        for (const QVariant &element : value.toList())
            elements.append(valueText(element));
        return QLatin1Char('[') + elements.join(QLatin1String(", ")) + QLatin1Char(']');
    }
    case QMetaType::QVariantMap: {
        QStringList entries;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            entries.append(QLatin1Char('"') + it.key() + QLatin1String("\": ") + valueText(it.value()));
        return QLatin1Char('{') + entries.join(QLatin1String(", ")) + QLatin1Char('}');
    }
    default:
        return QStringLiteral("<a value of an unknown kind>");
    }
}

// The kind of a value, for a message that must not show the value itself.
QString kindText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return QStringLiteral("a text");
    case QMetaType::LongLong:
    case QMetaType::Double:
        return QStringLiteral("a number");
    case QMetaType::Bool:
        return QStringLiteral("a boolean");
    case QMetaType::QDateTime:
        return QStringLiteral("a date");
    case QMetaType::QByteArray:
        return QStringLiteral("data");
    case QMetaType::QVariantList:
        return QStringLiteral("an array");
    case QMetaType::QVariantMap:
        return QStringLiteral("a dictionary");
    default:
        return QStringLiteral("a value of an unknown kind");
    }
}

// What a setting must be, for the message about a value of another kind.
QString kindOf(const QString &key)
{
    if (key == ConnectionKey::anomymous || key == ConnectionKey::passive)
        return QStringLiteral("a boolean");
    return QStringLiteral("a text");
}

const QString kNothingSent = QStringLiteral(": nothing was sent to the server");

} // namespace

QString storedValueText(const QVariant &value)
{
    QString text = valueText(value);
    // Line breaks would split the one line of a log or of standard error.
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (text.size() > kLongestValueText)
        text = text.left(kLongestValueText - 1) + QChar(0x2026);
    return text;
}

std::optional<QString> protocolRefusal(const ProfileSettings &settings)
{
    const auto unreadable = settings.unreadableConnectionValues.constFind(ConnectionKey::protocolType);
    const bool text = unreadable == settings.unreadableConnectionValues.cend();
    if (text && protocolForConnection(settings.protocolType))
        return std::nullopt;
    return QStringLiteral("The protocol %1 is not one this program knows (ProtocolFTP, ProtocolAuthTLS or "
                          "ProtocolSSL)")
               .arg(storedValueText(text ? QVariant(settings.protocolType) : *unreadable)) +
           kNothingSent;
}

std::optional<QString> portRefusal(const ProfileSettings &settings)
{
    const auto unreadable = settings.unreadableConnectionValues.constFind(ConnectionKey::port);
    if (unreadable == settings.unreadableConnectionValues.cend() && isUsablePort(settings.port))
        return std::nullopt;
    // Not cut to 16 bits: 112746 would reach port 47210.
    const QString stored = unreadable == settings.unreadableConnectionValues.cend() ? QString::number(settings.port)
                                                                                    : storedValueText(*unreadable);
    return QStringLiteral("The port %1 is not a port number from 1 to 65535").arg(stored) + kNothingSent;
}

std::optional<QString> connectionRefusal(const ProfileSettings &settings)
{
    const QVariantMap &unreadable = settings.unreadableConnectionValues;
    // The protocol first: it decides whether the password travels in the clear.
    if (const std::optional<QString> protocol = protocolRefusal(settings))
        return protocol;
    if (const std::optional<QString> port = portRefusal(settings))
        return port;
    // An anonymous log-in sends neither the stored user name nor the password.
    QStringList used{ConnectionKey::address, ConnectionKey::anomymous, ConnectionKey::passive};
    if (!settings.anomymous || unreadable.contains(ConnectionKey::anomymous))
        used << ConnectionKey::userName << ConnectionKey::password;
    for (const QString &key : std::as_const(used)) {
        const auto value = unreadable.constFind(key);
        if (value == unreadable.cend())
            continue;
        // The password is named by its kind alone: the message goes to the
        // run log and to standard error.
        const QString stored = key == ConnectionKey::password ? kindText(*value) : storedValueText(*value);
        return QStringLiteral("The profile's \"%1\" is %2, not %3").arg(key, stored, kindOf(key)) + kNothingSent;
    }
    return std::nullopt;
}
