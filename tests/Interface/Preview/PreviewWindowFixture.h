/*
 * A gtest fixture that starts an FTP test server, makes a local temporary folder and a "site"
 * folder under the server root, saves a Two-way Sync profile between them and opens a preview
 * window on it. Tests drive the window through widgets found by object name, such as buttons, the
 * outline, the log and the status label. runAndWait counts "*** Profile started" lines in the log
 * to tell when a new run has begun and then ended. rows, row and indexOf read the outline model
 * depth first, keyed by a "/"-joined path of local names. Windows opened through openWindow are
 * owned by the fixture and deleted only in TearDown, which then waits for both profiles to stop
 * running.
 */
#pragma once

// A preview window over a real profile that synchronises a local folder with
// a folder on a pyftpdlib server the test starts, driven as a user does.

#include "../../Model/Support/RunTestSupport.h"
#include "../../Model/Support/SyncTestSupport.h"
#include "FtpTestServers.h"
#include "Interface/Preview/ActionImageCell.h"
#include "Interface/Preview/PreviewOutlineModel.h"
#include "Interface/Preview/PreviewWindowController.h"
#include "Model/Profile/Profile.h"

#include <QAction>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTreeView>
#include "EventLoopWait.h"

#include <gtest/gtest.h>
#include <memory>

namespace tidewell::test {

// The log's line of a stopped run, its percent captured.
inline const QRegularExpression kCancelledAt(QStringLiteral(R"(\*\*\* Profile is cancelled by user ! \((\d+)% completed\))"));

// Bytes per second from a rate's number and its SI unit, as the windows write
// them ("256.3" and "kB").
inline double bytesPerSecond(const QString &number, const QString &unit)
{
    // The unit picks the scale, and any other unit, "B" included, gives 1: "256.3" with "kB" is
    // 256.3 × 1e3 = 256300 bytes per second. The number is read in the default locale, so its
    // decimal separator must be that locale's, and a number that does not parse reads as 0.
    const double scale = unit == "kB" ? 1e3 : unit == "MB" ? 1e6 : unit == "GB" ? 1e9 : 1;
    return QLocale().toDouble(number) * scale;
}

// A file's size, 0 where there is none (a partial copy already removed).
inline qint64 sizeOf(const QString &path)
{
    const QFileInfo info(path);
    // The exists() check makes a path that is missing give 0 rather than fail.
    return info.exists() ? info.size() : 0;
}

// One row of the outline as the user sees it.
struct Row
{
    // The top-level row gets "", its children get their own local name, and deeper rows get the
    // parent's path plus "/" and the name, e.g. "docs/a.txt".
    QString path; // local names from the root's child down, "/"-joined; the root is ""
    QString localName;
    QString localSize;
    QString image; // the action image drawn, or "" for none
    QString remoteName;
    // Taken from Qt::ForegroundRole, so it is an invalid QColor where the model gives no colour.
    QColor colour;
};

class PreviewWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp and skips the test body, and the server's process log is
        // printed with it.
        ASSERT_TRUE(m_server.start({})) << m_server.process().log();
        m_local = q(makeTempFolder("local"));
        // The remote folder is made under the server's root so that it matches the "/site" folder
        // the profile names on the server.
        m_remote = q(m_server.root()) + "/site";
        QDir().mkpath(m_remote);
        m_profile = makeProfile(QStringLiteral("Site"), m_local);
        m_window = openWindow(m_profile.get());
    }

    void TearDown() override
    {
        // Windows are closed and deleted before the profiles are waited on, so no window is left
        // showing a profile that is about to go.
        for (auto *window : m_windows) {
            window->close();
            delete window;
        }
        m_windows.clear();
        // Runs a window left going (closing does not end them) finish before
        // their profile goes.
        for (Profile *profile : {m_profile.get(), m_other.get()}) {
            // m_other stays null unless a test made a second profile, so it is skipped here.
            if (profile)
                waitUntil([profile] { return !profile->isRunning(); });
        }
        // The 50 ms wait lets the event loop process what is still pending before the profiles are
        // destroyed.
        QTest::qWait(50);
    }

    std::unique_ptr<Profile> makeProfile(const QString &name, const QString &local)
    {
        // The counter is static and is never reset, so every profile in the test binary gets a
        // distinct ID: "preview-1", "preview-2", and so on.
        static int next = 0;
        auto profile = std::make_unique<Profile>();
        profile->setProfileID(QStringLiteral("preview-%1").arg(++next));
        profile->setName(name);
        profile->setAddress(QStringLiteral("127.0.0.1"));
        profile->setPort(m_server.port());
        profile->setAnomymous(false);
        profile->setUserName(q(m_server.user()));
        profile->setPassword(q(m_server.password()));
        profile->setPassive(true);
        profile->setProtocolType(QStringLiteral("ProtocolFTP"));
        profile->setSyncMethod(QStringLiteral("Two-way Sync"));
        profile->setDeleteObsolete(true);
        // One connection keeps transfers to the server in a single session.
        profile->setConnectionNumber(1);
        // The local folder is paired with "/site", which is a path on the server and is relative
        // to its root.
        profile->setFolders({local, QStringLiteral("/site")});
        // This is EXPECT, not ASSERT, so a failed save is recorded but the profile is still
        // returned and used.
        EXPECT_TRUE(profile->save());
        return profile;
    }

    PreviewWindowController *openWindow(Profile *profile)
    {
        // The window is made with new. Its pointer goes into m_windows, and TearDown is what
        // deletes it.
        auto *window = new PreviewWindowController;
        window->setProfile(profile);
        window->showWindow();
        m_windows.push_back(window);
        return window;
    }

    template <typename T> T *widget(const char *name, PreviewWindowController *window = nullptr) const
    {
        // With no window given, m_window is searched. findChild matches by object name at any
        // depth, and on no match a non-fatal failure naming the object is recorded and null is
        // returned.
        T *found = (window ? window : m_window)->findChild<T *>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    QAction *action(const char *name) const { return widget<QAction>(name); }
    QPushButton *button(const char *name) const { return widget<QPushButton>(name); }
    QString status() const { return widget<QLabel>("textProfileState")->text(); }
    QTreeView *outline() const { return widget<QTreeView>("outlineView"); }

    QString log(PreviewWindowController *window = nullptr) const
    {
        return widget<QPlainTextEdit>("txtLog", window)->toPlainText();
    }
    // The colour of the first log line that contains `text`.
    QColor logColour(const QString &text) const
    {
        // This always reads m_window's log, not another window's.
        const QTextDocument *document = widget<QPlainTextEdit>("txtLog")->document();
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            if (block.text().contains(text))
                return block.begin().fragment().charFormat().foreground().color();
        }
        return QColor();
    }
    // The log of the last run, from its start on.
    QString linesAfterStart() const
    {
        const QString text = log();
        return text.mid(text.lastIndexOf(QStringLiteral("*** Profile started")));
    }
    int runsStarted(PreviewWindowController *window = nullptr) const
    {
        // Each run writes one start line, so this count rises by one for each run the window has
        // begun.
        return int(log(window).count(QStringLiteral("*** Profile started")));
    }

    // Does `act` and waits until the run it starts has ended and the window
    // shows the idle controls again.
    void runAndWait(const std::function<void()> &act, PreviewWindowController *window = nullptr,
                    Profile *profile = nullptr)
    {
        window = window ? window : m_window;
        profile = profile ? profile : m_profile.get();
        // The count is taken before act, so a run that starts and ends between two polls still
        // shows up as a higher count.
        const int before = runsStarted(window);
        act();
        // All three conditions are needed: "not running" alone already holds before the run
        // starts, and a higher count alone holds while the run is still going. A failed ASSERT
        // here returns only from this helper, not from the calling test.
        ASSERT_TRUE(waitUntil([&] {
            return runsStarted(window) > before && !profile->isRunning() &&
                   window->findChild<QPushButton *>(QStringLiteral("previewButton"))->isEnabled();
        })) << log(window).toStdString();
    }
    void previewAndWait()
    {
        runAndWait([this] { QTest::mouseClick(button("previewButton"), Qt::LeftButton); });
    }
    void syncAndWait()
    {
        runAndWait([this] { QTest::mouseClick(button("syncButton"), Qt::LeftButton); });
    }

    // Every row of the outline, depth first, as the user sees it.
    std::vector<Row> rows() const
    {
        std::vector<Row> out;
        const QAbstractItemModel *model = outline()->model();
        // A std::function is used so that the lambda can call itself for each child.
        std::function<void(const QModelIndex &, const QString &)> walk = [&](const QModelIndex &parent,
                                                                               const QString &prefix) {
            for (int r = 0; r < model->rowCount(parent); ++r) {
                const QModelIndex index = model->index(r, 0, parent);
                // Every index is taken to carry a FileItem, because imageName below dereferences
                // it.
                const auto *item = index.data(PreviewOutlineModel::ItemRole).value<FileItem *>();
                Row row;
                row.localName = index.data().toString();
                // The path is built from the item's localName, not from the displayed text stored
                // in localName.
                row.path = !parent.isValid() ? QString() : prefix.isEmpty() ? item->localName()
                                                                             : prefix + "/" + item->localName();
                row.localSize = index.siblingAtColumn(PreviewOutlineModel::LocalSize).data().toString();
                row.image = ActionImageCell::imageName(*item);
                row.remoteName = index.siblingAtColumn(PreviewOutlineModel::RemoteName).data().toString();
                row.colour = index.data(Qt::ForegroundRole).value<QColor>();
                out.push_back(row);
                walk(index, row.path);
            }
        };
        walk(QModelIndex(), QString());
        return out;
    }
    const Row *row(const QString &path) const
    {
        // The rows are kept in m_rows so that the returned pointer stays valid until the next call
        // of row().
        m_rows = rows();
        for (const Row &r : m_rows) {
            if (r.path == path)
                return &r;
        }
        return nullptr;
    }
    QModelIndex indexOf(const QString &path) const
    {
        const QAbstractItemModel *model = outline()->model();
        // The search starts from the first top-level row, which is the one an empty path returns.
        QModelIndex at = model->index(0, 0);
        if (path.isEmpty())
            return at;
        for (const QString &name : path.split('/')) {
            QModelIndex next;
            // All children are scanned, so when two share a name the last one wins. When a segment
            // matches no child, an invalid index is returned.
            for (int r = 0; r < model->rowCount(at); ++r) {
                const QModelIndex child = model->index(r, 0, at);
                if (child.data(PreviewOutlineModel::ItemRole).value<FileItem *>()->localName() == name)
                    next = child;
            }
            if (!next.isValid())
                return {};
            at = next;
        }
        return at;
    }
    void select(const QStringList &paths)
    {
        // The selection is cleared first, so afterwards exactly the given rows are selected. The
        // Rows flag selects every column of each row.
        outline()->clearSelection();
        for (const QString &path : paths) {
            const QModelIndex index = indexOf(path);
            // A path that is not found ends select here, with the earlier paths already selected.
            ASSERT_TRUE(index.isValid()) << path.toStdString();
            outline()->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    // Answers the next window-modal question by the button with this text.
    static void answer(const QString &buttonText)
    {
        // The helper waits up to 5 s for any modal widget, which must be a QMessageBox. Its button
        // is matched by exact text, and FAIL is reported when no button has that text.
        ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() != nullptr; }, 5000));
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        for (QAbstractButton *b : box->buttons()) {
            if (b->text() == buttonText) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        }
        FAIL() << "no button " << buttonText.toStdString();
    }

    FtpTestServer m_server;
    QString m_local;
    QString m_remote;
    std::unique_ptr<Profile> m_profile;
    // This pointer stays null unless a test sets it, and TearDown waits on it only when it is set.
    std::unique_ptr<Profile> m_other;
    // This is the window opened in SetUp. It is also held in m_windows, which owns it.
    PreviewWindowController *m_window = nullptr;
    std::vector<PreviewWindowController *> m_windows;
    // It is mutable so that the const row() can refill it, and it backs the pointer that row()
    // returns.
    mutable std::vector<Row> m_rows;
};

} // namespace tidewell::test
