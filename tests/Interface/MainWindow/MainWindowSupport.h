#pragma once

// What the main window's tests share: a fresh application folder with the
// profiles a test writes, the real main window over them, and ways to wait
// for what the user would see.

#include "Interface/MainWindow/AppDelegate.h"
#include "Interface/MainWindow/MainWindowController.h"
#include "Interface/MainWindow/ProfileActionHandler.h"
#include "Interface/MainWindow/ProfileCell.h"
#include "Interface/MainWindow/ProfileListModel.h"
#include "Model/App/ApplicationFolders.h"
#include "Model/Profile/Profile.h"
#include "Model/Profile/Profiles.h"
#include "Platform/MainThread.h"
#include "TestEnvironment.h"

#include "EventLoopWait.h"
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <memory>

namespace tidewell::test {

// Holds the run of a profile on the run's thread when it reaches a state,
// until release(). Connected after the window's observers, so the window has
// followed the state before the run stops there.
class StateHold
{
public:
    StateHold(const std::shared_ptr<Profile> &profile, ProfileState holdAt) : m_profile(profile)
    {
        m_connection = QObject::connect(
            profile.get(), &Profile::stateChanged, profile.get(),
            [this, holdAt](ProfileState state) {
                if (state != holdAt || m_release)
                    return;
                m_held = true;
                while (!m_release)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
            },
            Qt::DirectConnection);
    }
    ~StateHold()
    {
        m_release = true;
        QObject::disconnect(m_connection);
    }
    bool waitUntilHeld() { return waitUntil([this] { return m_held.load(); }); }
    void release() { m_release = true; }

private:
    std::shared_ptr<Profile> m_profile;
    QMetaObject::Connection m_connection;
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_release{false};
};

// A run of the profile on a thread of its own, held at one state until
// release(); the window sees the profile running meanwhile. The main thread
// keeps serving the run while it waits, as the application's does.
class HeldRun
{
public:
    HeldRun(const std::shared_ptr<Profile> &profile, RunType runType, ProfileState holdAt = ProfileStateStarted)
        : m_profile(profile), m_hold(profile, holdAt)
    {
        m_thread = std::thread([this, runType] {
            m_profile->start(runType);
            m_done = true;
        });
        EXPECT_TRUE(m_hold.waitUntilHeld());
    }
    ~HeldRun() { release(); }

    void release()
    {
        m_hold.release();
        if (!m_thread.joinable())
            return;
        EXPECT_TRUE(waitUntil([this] { return m_done.load(); }));
        m_thread.join();
        QCoreApplication::processEvents();
    }

private:
    std::shared_ptr<Profile> m_profile;
    StateHold m_hold;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// The row as the list draws it, on white.
inline QImage renderRow(ProfileCell *cell)
{
    QImage image(cell->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    cell->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// How much is drawn in the 16-pixel square that starts `offset` after the end
// of the row's name (the method icons: 8 the first, 24 the delete icon).
inline int inkAfterName(const QImage &image, const ProfileCell *cell, int offset)
{
    const QLabel *name = cell->name();
    const int x0 = name->x() + name->fontMetrics().horizontalAdvance(name->text());
    int count = 0;
    for (int y = name->y(); y < name->geometry().bottom(); ++y)
        for (int x = x0 + offset; x < x0 + offset + 16; ++x)
            if (qGray(image.pixel(x, y)) < 160)
                ++count;
    return count;
}

class MainWindowTest : public testing::Test
{
protected:
    void SetUp() override { QDir(applicationSupportFolder()).removeRecursively(); }

    void TearDown() override
    {
        if (m_window) {
            // Whatever a test left running ends before its profiles go.
            for (const auto &profile : m_profiles->items())
                if (profile->isRunning())
                    profile->cancel();
            waitUntil([&] {
                for (const auto &profile : m_profiles->items())
                    if (profile->isRunning())
                        return false;
                return true;
            });
        }
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(widget))
                box->close();
        m_application.reset();
        m_window = nullptr;
        m_profiles.reset();
    }

    // A saved profile with a server, both folders and the given last result.
    std::shared_ptr<Profile> saveProfile(const QString &id, const QString &name,
                                         const std::function<void(Profile &)> &adjust = {})
    {
        auto profile = std::make_shared<Profile>();
        profile->setProfileID(id);
        profile->setName(name);
        profile->setAddress(QStringLiteral("ftp.example.org"));
        profile->setFolders({QString::fromStdString(makeTempFolder("local")), QStringLiteral("/")});
        if (adjust)
            adjust(*profile);
        EXPECT_TRUE(profile->save());
        return profile;
    }

    // The main window over the profiles on disk, shown, with the
    // application's start and end around it.
    MainWindowController &open()
    {
        m_profiles = std::make_unique<Profiles>();
        (void)m_profiles->load();
        m_application = std::make_unique<AppDelegate>(*m_profiles);
        m_window = &m_application->mainWindow();
        m_window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window));
        return *m_window;
    }

    AppDelegate &application() { return *m_application; }
    MainWindowController &window() { return *m_window; }
    Profiles &profiles() { return *m_profiles; }

    QAction *action(const char *name) const
    {
        auto *found = m_window->findChild<QAction *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // The names the rows show, top to bottom.
    QStringList rowNames() const
    {
        QStringList names;
        for (int row = 0; row < m_window->profileModel()->rowCount(); ++row) {
            ProfileCell *cell = m_window->cellForRow(row);
            names.append(cell ? cell->name()->text() : QStringLiteral("<no row view>"));
        }
        return names;
    }

    void select(std::initializer_list<int> rows)
    {
        QListView *table = m_window->profileTableView();
        table->clearSelection();
        for (int row : rows) {
            const QModelIndex index = table->model()->index(row, 0);
            table->selectionModel()->setCurrentIndex(index, QItemSelectionModel::Select);
        }
    }

    // The alert that is up over the main window, once it is.
    QMessageBox *waitForAlert(int timeoutMs = 10000)
    {
        QMessageBox *found = nullptr;
        waitUntil(
            [&] {
                for (auto *box : m_window->findChildren<QMessageBox *>())
                    if (box->isVisible())
                        found = box;
                return found != nullptr;
            },
            timeoutMs);
        return found;
    }

    static void answer(QMessageBox *box, const QString &buttonText)
    {
        ASSERT_NE(box, nullptr);
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == buttonText) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        FAIL() << "no button " << buttonText.toStdString();
    }

    bool noAlertUp() const
    {
        for (auto *box : m_window->findChildren<QMessageBox *>())
            if (box->isVisible())
                return false;
        return true;
    }

    std::unique_ptr<Profiles> m_profiles;
    std::unique_ptr<AppDelegate> m_application;
    MainWindowController *m_window = nullptr;
};

} // namespace tidewell::test
