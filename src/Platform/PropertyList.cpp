/*
 * Converts between property lists and QVariantMap through libplist. Reading parses the bytes into
 * a tree, requires a dictionary at the top, and walks it recursively through toVariant and
 * dictToMap with a limit on depth. Writing builds a tree with fromVariant, turns it into XML and
 * hands it to OwnerOnlyFile. Values with no conversion become an invalid QVariant on reading and
 * are left out on writing. Each tree is freed through PlistHolder, since its root owns every
 * child.
 */
#include "PropertyList.h"

#include "Platform/OwnerOnlyFile.h"

#include <QDateTime>
#include <QFile>
#include <cmath>
#include <limits>
#include <plist/plist.h>

namespace {

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
constexpr qint64 kReferenceDateOffset = 978307200;

// Frees the tree on every return path.
struct PlistHolder
{
    plist_t node = nullptr;
    ~PlistHolder()
    {
        if (node)
            plist_free(node);
    }
};

// Declared first because dictToMap and toVariant call each other.
QVariant toVariant(plist_t node, int depth);

QVariantMap dictToMap(plist_t dict, int depth)
{
    QVariantMap map;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(dict, &it);
    if (!it)
        return map;
    for (;;) {
        char *key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dict, it, &key, &value);
        // A null key ends the iteration. Keys are copies that the caller frees, while values stay
        // owned by the tree.
        if (!key)
            break;
        map.insert(QString::fromUtf8(key), toVariant(value, depth + 1));
        free(key);
    }
    free(it);
    return map;
}

QVariant toVariant(plist_t node, int depth)
{
    // A hostile file could nest without end; nothing of ours goes this deep.
    if (!node || depth > 512)
        return {};
    switch (plist_get_node_type(node)) {
    case PLIST_DICT:
        return dictToMap(node, depth);
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        list.reserve(static_cast<qsizetype>(n));
        for (uint32_t i = 0; i < n; ++i)
            list.append(toVariant(plist_array_get_item(node, i), depth + 1));
        return list;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        char *text = nullptr;
        plist_get_string_val(node, &text);
        // A missing text gives an empty string.
        QString s = QString::fromUtf8(text ? text : "");
        free(text);
        return s;
    }
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return bool(b);
    }
    case PLIST_UINT: {
        // Integers are held unsigned; negative values come back in two's complement.
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        // Example: a stored value with all 64 bits set comes back as -1, which is what fromVariant
        // writes for -1.
        return static_cast<qint64>(v);
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return d;
    }
    case PLIST_DATE: {
        int32_t sec = 0;
        int32_t usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // Example: sec 0 and usec 1500 give 978307200001 ms, which is 2001-01-01 00:00:00.001 UTC;
        // the sub-millisecond rest is dropped.
        const qint64 ms = (static_cast<qint64>(sec) + kReferenceDateOffset) * 1000 + usec / 1000;
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    }
    case PLIST_DATA: {
        char *bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        QByteArray data(bytes, static_cast<qsizetype>(length));
        free(bytes);
        return data;
    }
    case PLIST_UID: {
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        // A UID reads back as a plain integer, so writing the map again stores an integer, not a
        // UID.
        return static_cast<qint64>(v);
    }
    default:
        // Other node types come back invalid, and fromVariant drops such an entry, so a map that
        // is read and then written loses it.
        return {};
    }
}

plist_t fromVariant(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plist_t child = fromVariant(it.value());
            // An entry with no conversion is left out, key and all.
            if (child)
                plist_dict_set_item(dict, it.key().toUtf8().constData(), child);
        }
        return dict;
    }
    // A hash is written as a dictionary and reads back as a QVariantMap.
    case QMetaType::QVariantHash: {
        plist_t dict = plist_new_dict();
        const QVariantHash hash = value.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it) {
            plist_t child = fromVariant(it.value());
            if (child)
                plist_dict_set_item(dict, it.key().toUtf8().constData(), child);
        }
        return dict;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        plist_t array = plist_new_array();
        const QVariantList list = value.toList();
        for (const QVariant &item : list) {
            plist_t child = fromVariant(item);
            if (child)
                plist_array_append_item(array, child);
        }
        return array;
    }
    case QMetaType::Bool:
        return plist_new_bool(value.toBool());
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        // Signed values are stored as their two's-complement bits, so -1 is stored with all bits
        // set.
        return plist_new_uint(static_cast<uint64_t>(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return plist_new_uint(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // NaN and infinities are written as 0.
        return plist_new_real(std::isfinite(d) ? d : 0.0);
    }
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        // An invalid date has no value to store, so its entry is left out.
        if (!dt.isValid())
            return nullptr;
        const qint64 ms = dt.toMSecsSinceEpoch() - kReferenceDateOffset * 1000;
        qint64 sec = ms / 1000;
        // Floor division keeps the microseconds between 0 and 999000. Example: 1 ms before the
        // reference date gives ms -1, so sec 0 and rem -1, then sec -1 and rem 999, and usec
        // 999000.
        qint64 rem = ms % 1000;
        if (rem < 0) {
            rem += 1000;
            --sec;
        }
        return plist_new_date(static_cast<int32_t>(sec), static_cast<int32_t>(rem * 1000));
    }
    case QMetaType::QByteArray: {
        const QByteArray data = value.toByteArray();
        return plist_new_data(data.constData(), static_cast<uint64_t>(data.size()));
    }
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    default:
        // Other types that convert to a string are stored as that text and come back as strings.
        if (value.canConvert<QString>())
            return plist_new_string(value.toString().toUtf8().constData());
        return nullptr;
    }
}

} // namespace

std::optional<QVariantMap> PropertyList::fromData(const QByteArray &data, QString *error)
{
    // plist_from_memory takes a 32-bit length, so larger data is refused before the cast; empty
    // data is refused too.
    if (data.isEmpty() || data.size() > std::numeric_limits<uint32_t>::max()) {
        if (error)
            *error = QStringLiteral("not a property list");
        return std::nullopt;
    }
    PlistHolder root;
    plist_from_memory(data.constData(), static_cast<uint32_t>(data.size()), &root.node);
    // A readable file whose top is not a dictionary gets its own message.
    if (!root.node || plist_get_node_type(root.node) != PLIST_DICT) {
        if (error)
            *error = root.node ? QStringLiteral("the property list has no dictionary at the top")
                               : QStringLiteral("not a property list");
        return std::nullopt;
    }
    return dictToMap(root.node, 0);
}

std::optional<QVariantMap> PropertyList::readFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    // An empty file gives "not a property list" from fromData.
    return fromData(file.readAll(), error);
}

QByteArray PropertyList::toXml(const QVariantMap &map)
{
    PlistHolder root;
    // A QVariantMap always becomes a dictionary node, never null.
    root.node = fromVariant(map);
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.node, &xml, &length);
    QByteArray out(xml, static_cast<qsizetype>(length));
    // Freed with the libplist function that matches plist_to_xml.
    plist_to_xml_free(xml);
    return out;
}

bool PropertyList::writeFile(const QString &path, const QVariantMap &map, QString *error)
{
    // The files hold passwords.
    return OwnerOnlyFile::writeAtomically(path, toXml(map), error);
}
