/*
 * Tests OwnerOnlyFile, which replaces a file whole, either in one writeAtomically call or streamed
 * through open, write and commit, and leaves the result at mode 0600. Each case starts from a file
 * made by existingFile, then checks contents, mode bits and the folder listing, so a leftover
 * temporary file fails the test. The failure cases run under FileSizeLimit, which makes writes
 * past a size fail. They expect an error message, the old contents and mode untouched, and no
 * temporary file left behind.
 */
#include "Platform/OwnerOnlyFile.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace tidewell::test;

namespace {

QString existingFile(const QByteArray &contents, mode_t mode)
{
    // The listing checks later expect this folder to hold only "file".
    const QString path = QString::fromStdString(makeTempFolder("owner-only")) + "/file";
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
    file.close();
    // chmod after writing sets the mode exactly, whatever the umask made of it at creation.
    EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    return path;
}

unsigned permissionsOf(const QString &path)
{
    struct stat st
    {
    };
    // Returns 0 when stat fails, so a missing file fails the 0600 or 0644 comparison instead of
    // passing by chance.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    // The placeholder makes a missing file show up as a contents mismatch.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Every write beyond `bytes` fails with EFBIG, as on a full disk, for as long
// as the object lives.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // With SIGXFSZ ignored, a write past the limit returns an error instead of ending the
        // process.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        // Only the soft limit is lowered and the hard limit stays, so the destructor can raise the
        // soft limit back.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};

} // namespace

TEST(OwnerOnlyFile, replacesTheFileWholeAndOwnerOnly)
{
    struct Case
    {
        const char *name;
        bool existing;
        bool streamed;
    };
    for (const Case &c : {Case{"new file, in one go", false, false}, Case{"over a 0644 file, in one go", true, false},
                          Case{"over a 0644 file, streamed", true, true}}) {
        SCOPED_TRACE(c.name);
        // The old contents are longer than the new, so any tail left by an in-place overwrite
        // would show in the check.
        const QString path = existingFile("old contents, longer than the new", 0644);
        if (!c.existing) {
            ASSERT_TRUE(QFile::remove(path));
        }
        if (c.streamed) {
            OwnerOnlyFile file(path);
            ASSERT_TRUE(file.open());
            EXPECT_TRUE(file.write("new "));
            EXPECT_TRUE(file.write("contents"));
            // Nothing is in place before the commit.
            EXPECT_EQ(contentsOf(path), "old contents, longer than the new");
            EXPECT_TRUE(file.commit());
        } else {
            EXPECT_TRUE(OwnerOnlyFile::writeAtomically(path, "new contents"));
        }
        EXPECT_EQ(contentsOf(path), "new contents");
        EXPECT_EQ(permissionsOf(path), 0600u);
        // QDir::Hidden also lists dot-named entries, so a hidden temporary file would be caught.
        EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden), QStringList{"file"});
    }
}

TEST(OwnerOnlyFile, aWriteThatFailsLeavesTheOldFileAsItWas)
{
    // 64 KiB is far past the 4096-byte limit, so the failure comes during writing.
    const QByteArray large(64 * 1024, 'x');
    // Smaller than any write buffer: the write that fails is the last one,
    // made while the file is put in place.
    const QByteArray small(6 * 1024, 'x');
    struct Case
    {
        const char *name;
        std::function<bool(const QString &, QString &)> write;
    };
    const Case cases[] = {
        {"in one go",
         [&](const QString &path, QString &error) { return OwnerOnlyFile::writeAtomically(path, large, &error); }},
        {"streamed",
         [&](const QString &path, QString &error) {
             OwnerOnlyFile file(path);
             if (!file.open())
                 return false;
             file.write(large);
             file.write("and more");
             const bool committed = file.commit();
             error = file.errorString();
             return committed;
         }},
        {"small, in one go",
         [&](const QString &path, QString &error) { return OwnerOnlyFile::writeAtomically(path, small, &error); }},
        {"small, line by line",
         [&](const QString &path, QString &error) {
             OwnerOnlyFile file(path);
             if (!file.open())
                 return false;
             for (int line = 0; line < 100; ++line)
                 file.write(QByteArray(63, 'x') + '\n');
             const bool committed = file.commit();
             error = file.errorString();
             return committed;
         }},
        {"cancelled",
         [&](const QString &path, QString &error) {
             OwnerOnlyFile file(path);
             if (!file.open())
                 return false;
             file.write("new");
             file.cancel();
             // cancel reports nothing, so the case sets its own error to satisfy the non-empty
             // check.
             error = QStringLiteral("cancelled");
             return false;
         }},
        {"folder missing",
         [&](const QString &path, QString &error) {
             // path names a regular file, so no folder can exist beneath it and the write must
             // fail.
             return OwnerOnlyFile::writeAtomically(path + "/not-a-folder/file", "new", &error);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = existingFile("old contents", 0644);
        QString error;
        {
            // The limit is lifted at the end of this block, before the checks read the file.
            FileSizeLimit limit(4096);
            EXPECT_FALSE(c.write(path, error));
        }
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(contentsOf(path), "old contents");
        // Still 0644: the failed write must not touch the old file's mode either.
        EXPECT_EQ(permissionsOf(path), 0644u);
        // No temporary file is left behind.
        EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden), QStringList{"file"});
    }
}
