#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtGlobal>
#include <chrono>
#include <functional>
#include <optional>

// Fetches the maker's version file, a property list whose "BuildNumber" names
// the newest build, and compares it with this build's number.
//
// The file decides whether the user is sent to a download page, so it comes
// only over HTTPS with the server's certificate verified: a plain-HTTP address,
// or a redirect to one, fails the check. A fetch never outlasts its time-outs
// and never reads more than a small cap, whatever the server does.
class UpdateChecker
{
public:
    // Where the check looks and how long it may take. The defaults are the
    // build settings; tests point them at a loopback server.
    struct Settings
    {
        QString versionUrl = QStringLiteral(TIDEWELL_VERSION_URL);
        QString downloadUrl = QStringLiteral(TIDEWELL_DOWNLOAD_URL);
        // This build's number as the bundle states it: a text read by its
        // leading digits.
        QString buildNumber = QStringLiteral(QT_STRINGIFY(TIDEWELL_BUILD_NUMBER));
        // A PEM file of certification authorities to trust instead of the
        // system's store; by default SSL_CERT_FILE when it is set, as for the
        // other secure connections of the program.
        QString caFile = qEnvironmentVariable("SSL_CERT_FILE");
        std::chrono::milliseconds connectTimeout{10000};
        // The whole fetch, redirects included.
        std::chrono::milliseconds totalTimeout{30000};
        qint64 maxBytes = 256 * 1024;
    };

    // The file's dictionary, or nothing when the fetch failed or the contents
    // are not a property list with a dictionary at the top.
    using Completion = std::function<void(const std::optional<QVariantMap> &)>;

    // Fetches the version file on a new serial queue "checkQueue" of its own
    // and calls the completion on that queue. Returns at once.
    static void checkForUpdates(Completion completion);
    static void checkForUpdates(Completion completion, const Settings &settings);

    // The blocking fetch behind checkForUpdates. `error`, when given, tells why
    // nothing came back (for the developer's eyes; the user sees one alert).
    [[nodiscard]] static std::optional<QVariantMap> fetchVersionFile(const Settings &settings, QString *error);

    // A number as the version file or the bundle holds it: an integer, or a
    // text read by its leading digits ("12" and "12b" give 12, "1.2" gives 1);
    // anything else, a missing value included, is 0.
    [[nodiscard]] static qint64 integerValue(const QVariant &value);
};
