#pragma once

// Shared by the tests that run transfers against real servers: files with
// chosen contents, a folder turned into a value both sides can be compared
// as, and the built program run on a stored profile.

#include "QtText.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <csignal>
#include <cstddef>
#include <functional>
#include <map>
#include <random>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>

namespace tidewell::test {

// `size` bytes of noise, the same for the same seed.
// The built program.
inline QString tidewellProgram()
{
    return q(binaryDir()) + "/tidewell";
}

struct ProfileProgramRun
{
    int exitCode = -1; // -1 when the program did not end normally
    std::string output; // standard output, and standard error unless apart
    std::string errors; // standard error, when apart
};

enum class StandardError
{
    Merged,
    Apart
};

// Runs the built program on one stored profile to its end. With
// `fileSizeLimit` above 0, no file it writes may grow past that many bytes: a
// write beyond fails with EFBIG, as on a full disk (SIGXFSZ is ignored).
inline ProfileProgramRun runProfileProgram(const QString &name, StandardError errors = StandardError::Merged,
                                           rlim_t fileSizeLimit = 0)
{
    QProcess process;
    process.setProcessChannelMode(errors == StandardError::Merged ? QProcess::MergedChannels
                                                                  : QProcess::SeparateChannels);
    if (fileSizeLimit > 0) {
        process.setChildProcessModifier([fileSizeLimit] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    }
    process.start(tidewellProgram(), {QStringLiteral("-profile"), name});
    EXPECT_TRUE(process.waitForFinished(120000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(), process.readAllStandardError().toStdString()};
}

inline std::string bytes(size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string out(size, '\0');
    for (char &c : out)
        c = static_cast<char>(generator() & 0xff);
    return out;
}

// Writes `path`, making its folders first.
inline void put(const QString &path, const std::string &contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    writeFile(path.toStdString(), contents);
}

// A folder as a value: relative path -> size and digest of the contents, "<dir>" for folders.
inline std::map<std::string, std::string> treeOf(const QString &folder)
{
    std::map<std::string, std::string> tree;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const std::string relative = path.mid(folder.size() + 1).toStdString();
        if (QFileInfo(path).isDir()) {
            tree[relative] = "<dir>";
        } else {
            // Size and a digest keep a failure's message short.
            const std::string contents = readFile(path.toStdString());
            tree[relative] =
                std::to_string(contents.size()) + " bytes, " + std::to_string(std::hash<std::string>()(contents));
        }
    }
    return tree;
}

} // namespace tidewell::test
