/*
 * Downloads the version file over HTTPS with libcurl, parses it as a property list, and reads
 * integers out of its values. checkForUpdates runs the blocking fetchVersionFile on a serial queue
 * made for that one check and passes the result to the completion there. Each fetch uses a fresh
 * easy handle that only allows https, for redirects too, verifies the certificate and limits time
 * and size. Every failure becomes a text for the optional error pointer and an empty result.
 * Process-wide libcurl initialisation runs once, on the first fetch, before any handle exists.
 */
#include "Platform/Http/UpdateChecker.h"

#include "Platform/PropertyList.h"
#include "Platform/SerialQueue.h"

#include <QByteArray>
#include <QUrl>
#include <curl/curl.h>
#include <limits>
#include <memory>
#include <mutex>

namespace {

// curl_global_init is not thread-safe, so call_once makes concurrent first checks on separate
// queues initialise libcurl exactly once.
void initialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Collects the response body for appendBody; tooLarge tells the caller that the cap, not the
// network, ended the transfer.
struct Download
{
    QByteArray data;
    qint64 maxBytes = 0;
    bool tooLarge = false;
};

size_t appendBody(char *buffer, size_t size, size_t count, void *userData)
{
    auto *download = static_cast<Download *>(userData);
    const qint64 length = static_cast<qint64>(size * count);
    // Counts what actually arrives, which catches a body with no declared length. With the default
    // cap of 262144 bytes, 262000 held and a chunk of 200 give 262200 and stop the transfer.
    if (download->data.size() + length > download->maxBytes) {
        download->tooLarge = true;
        return 0; // anything but `length` makes libcurl stop the transfer
    }
    download->data.append(buffer, static_cast<qsizetype>(length));
    return size * count;
}

// Ties the easy handle to scope so every early return in fetchVersionFile frees it; curl may still
// be null if curl_easy_init failed.
struct CurlHandle
{
    CURL *curl = curl_easy_init();
    ~CurlHandle() { curl_easy_cleanup(curl); }
};

// Fills the optional error text and yields the empty result, so each failure in fetchVersionFile
// is a single return.
std::optional<QVariantMap> failed(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return std::nullopt;
}

} // namespace

void UpdateChecker::checkForUpdates(Completion completion)
{
    // Default Settings take the build's address, build number and limits.
    checkForUpdates(std::move(completion), Settings());
}

void UpdateChecker::checkForUpdates(Completion completion, const Settings &settings)
{
    // Each check has a queue of its own, which the check's one task ends: a
    // server that never answers holds that queue alone, for its time-outs.
    auto queue = std::make_shared<SerialQueue>(QStringLiteral("checkQueue"));
    // The lambda captures the shared pointer, which keeps the queue alive after the local goes out
    // of scope when this method returns.
    queue->async([queue, completion = std::move(completion), settings]() mutable {
        completion(fetchVersionFile(settings, nullptr));
        // Drops the task's reference once the completion has run, so the queue can be released
        // with its one task done.
        queue.reset();
    });
}

std::optional<QVariantMap> UpdateChecker::fetchVersionFile(const Settings &settings, QString *error)
{
    const QUrl url(settings.versionUrl, QUrl::StrictMode);
    // Rejects a relative address, another scheme or an empty host before any network work;
    // StrictMode makes a malformed address invalid instead of tolerated.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return failed(error, QStringLiteral("The version file's address is not an https address: %1")
                                 .arg(settings.versionUrl));

    initialiseCurlOnce();
    CurlHandle handle;
    if (!handle.curl)
        return failed(error, QStringLiteral("The download component could not be initialised"));
    CURL *curl = handle.curl;

    const QByteArray urlText = url.toString(QUrl::FullyEncoded).toUtf8();
    const QByteArray caFile = settings.caFile.toUtf8();
    const QByteArray userAgent = "Tidewell/" + settings.buildNumber.toUtf8();
    Download download;
    download.maxBytes = settings.maxBytes;
    // Zeroed so that an empty message can be told apart from one libcurl wrote.
    char detail[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl, CURLOPT_URL, urlText.constData());
    // HTTPS only, redirects included: a redirect to plain HTTP would let anyone
    // on the path answer for the maker.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    // Stops libcurl from using signals for its time-outs, which a fetch on a worker thread needs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connectTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.totalTimeout.count()));
    // Lets libcurl refuse a body by its declared size before reading it; appendBody covers bodies
    // whose size is not declared.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings.maxBytes));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent.constData());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &download);

    const CURLcode result = curl_easy_perform(curl);
    // Checked before the generic failure, because an abort from appendBody comes back as a plain
    // write error.
    if (download.tooLarge || result == CURLE_FILESIZE_EXCEEDED)
        return failed(error, QStringLiteral("The version file is larger than %1 bytes").arg(settings.maxBytes));
    if (result != CURLE_OK)
        return failed(error, QStringLiteral("Fetching the version file failed: %1%2")
                                 .arg(QString::fromUtf8(curl_easy_strerror(result)),
                                      *detail ? QStringLiteral(" (%1)").arg(QString::fromUtf8(detail)) : QString()));
    long status = 0;
    // After redirects this is the status of the last response.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // Only a 2xx counts: a 304, 404 or 500 page body is never parsed as the version file.
    if (status < 200 || status > 299)
        return failed(error, QStringLiteral("The web server answered %1 for the version file").arg(status));

    QString parseError;
    std::optional<QVariantMap> dictionary = PropertyList::fromData(download.data, &parseError);
    if (!dictionary)
        return failed(error, QStringLiteral("The version file is not a property list: %1").arg(parseError));
    return dictionary;
}

qint64 UpdateChecker::integerValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Bool:
        return value.toLongLong();
    case QMetaType::ULongLong:
        // A value above the qint64 range, e.g. 2^64−1, gives the largest qint64.
        return static_cast<qint64>(std::min<quint64>(value.toULongLong(), std::numeric_limits<qint64>::max()));
    case QMetaType::Double: {
        const double number = value.toDouble();
        // A NaN compares unequal to itself and gives 0.
        if (!(number == number))
            return 0;
        // Bounds just below ±2^63 keep the cast defined; values at or beyond them saturate.
        if (number >= 9.2e18)
            return std::numeric_limits<qint64>::max();
        if (number <= -9.2e18)
            return std::numeric_limits<qint64>::min();
        // The cast drops the fraction toward zero, so 12.9 gives 12 and −1.5 gives −1.
        return static_cast<qint64>(number);
    }
    case QMetaType::QString:
        break;
    default:
        // Lists, maps, dates and an invalid QVariant all give 0.
        return 0;
    }

    // Leading blanks, a sign, then as many digits as there are; a number too
    // large for 64 bits stops at the largest one.
    const QString text = value.toString();
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    constexpr quint64 limit = static_cast<quint64>(std::numeric_limits<qint64>::max());
    quint64 number = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const quint64 digit = text[i].unicode() - u'0';
        // Saturates at limit + 1 = 2^63 instead of overflowing; once there it stays there.
        // "9223372036854775808" ends at 2^63 and gives the largest qint64, while its negative
        // gives exactly the smallest.
        number = number > (limit + 1 - digit) / 10 ? limit + 1 : number * 10 + digit;
    }
    if (negative)
        return number > limit ? std::numeric_limits<qint64>::min() : -static_cast<qint64>(number);
    // No digits at all (" ", "-", "x") leave number at 0 and give 0.
    return static_cast<qint64>(std::min(number, limit));
}
