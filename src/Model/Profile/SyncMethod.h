#pragma once

#include <QString>
#include <optional>

// Which side a profile's run treats as the source. A profile file stores the
// method as its text, so the texts never change.
enum class SyncMethod
{
    Upload,   // "Upload files to FTP server": the local folder is the source
    Download, // "Download files from FTP server": the remote folder is the source
    TwoWay,   // "Two-way Sync": both sides
};

[[nodiscard]] inline QString textOf(SyncMethod method)
{
    switch (method) {
    case SyncMethod::Upload:
        return QStringLiteral("Upload files to FTP server");
    case SyncMethod::Download:
        return QStringLiteral("Download files from FTP server");
    case SyncMethod::TwoWay:
        break;
    }
    return QStringLiteral("Two-way Sync");
}

// The method a stored text names exactly; none for every other text, the
// empty one included. What a text that names none means is the reader's
// choice: a run takes it as two-way, the editor checks no method.
[[nodiscard]] inline std::optional<SyncMethod> syncMethodFromText(const QString &text)
{
    for (const SyncMethod method : {SyncMethod::Upload, SyncMethod::Download, SyncMethod::TwoWay}) {
        if (text == textOf(method))
            return method;
    }
    return std::nullopt;
}
