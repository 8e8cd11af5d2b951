/*
 * Tests of the main window's profile rows: what each row shows for its profile's server, last
 * result and sync method, how its run controls, status line and progress bar follow a run, and how
 * the row keeps up with renames, resorts, rebuilt rows and writes by another process. Each test
 * saves profiles to disk first and only then calls open(), so the window loads them; tests that
 * sync for real call startServer() before saveServerProfile(), which copies the server's address
 * and login into the profile. Runs either go to the FTP test server or are paused at a chosen
 * state with StateHold or HeldRun, so a row can be inspected mid-run. recordRow() logs the row's
 * status line from the run's state changes and folder listings; ProfileRow's TearDown removes
 * those observers before the base class ends the runs and closes the window.
 */
#include "MainWindowSupport.h"

#include "FtpTestServers.h"
#include "Interface/Preview/PreviewWindowController.h"
#include "Model/Profile/SyncNotifications.h"
#include "Model/App/TextFormatting.h"
#include "Platform/NotificationCenter.h"

#include <QCursor>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>
#include <mutex>
#include <set>

using namespace tidewell::test;

namespace {

// The sync methods are stored as their full display text. Any other text, such as "Mirror" below,
// is a method for which the row draws no icons.
const QString kUpload = QStringLiteral("Upload files to FTP server");
const QString kDownload = QStringLiteral("Download files from FTP server");
const QString kTwoWay = QStringLiteral("Two-way Sync");

// How far a progress bar's chunk reaches in `image` of the bar: its
// highlight-coloured pixels along the middle line.
int chunkPixels(const QImage &image)
{
    int count = 0;
    // One line across the bar's middle stays clear of its top and bottom frame edges, so the count
    // there is the chunk's length in pixels.
    const int y = image.height() / 2;
    for (int x = 0; x < image.width(); ++x) {
        const QColor colour = image.pixelColor(x, y);
        // A pixel counts as chunk when its blue is more than 40 above its red. This takes the
        // highlight colour to be bluish: (48, 120, 200) counts, while the near-grey (240, 240,
        // 240) of the empty part never does.
        if (colour.blue() > colour.red() + 40)
            ++count;
    }
    return count;
}

// The text a label last painted: the repaint of its window that painted it
// has written the backing store once the event loop has gone on.
class PaintedText : public QObject
{
public:
    // Written during the label's paint and read by the test's polling loop, both on the GUI
    // thread, so no lock guards it.
    QString text;

protected:
    // The text is taken at paint time, not at setText(), so the test compares the bar only with
    // percents the window has painted. The static_cast holds only because the filter goes on the
    // row's lastSync label.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            text = static_cast<QLabel *>(watched)->text();
        // Returning false lets the label paint itself; the filter only watches.
        return false;
    }
};

} // namespace

// Adds an FTP test server for real runs and a recorder of a row's status line to the shared
// main-window fixture.
class ProfileRow : public MainWindowTest
{
protected:
    // A profile that uploads its local folder to the test's server.
    std::shared_ptr<Profile> saveServerProfile(const QString &id, const QString &name, const QString &local)
    {
        // The server's host, port, user and password are read when this is called, so
        // startServer() must already have run.
        return saveProfile(id, name, [&](Profile &p) {
            p.setSyncMethod(kUpload);
            p.setAddress(QString::fromStdString(m_server.host()));
            p.setPort(m_server.port());
            p.setUserName(QString::fromStdString(m_server.user()));
            p.setPassword(QString::fromStdString(m_server.password()));
            // Replaces the temp local folder that saveProfile() sets with the caller's folder, and
            // syncs it to the server's root.
            p.setFolders({local, "/"});
            // Two connections; the progress-bar test lowers this to one and saves the profile
            // again before opening the window.
            p.setConnectionNumber(2);
        });
    }

    // The ASSERT inside means a failed start only returns from this function, which is why callers
    // wrap it in ASSERT_NO_FATAL_FAILURE. The server process's log is printed when it fails.
    void startServer(std::vector<std::string> extra = {})
    {
        FtpTestServer::Options options;
        options.extra = std::move(extra);
        ASSERT_TRUE(m_server.start(options)) << m_server.process().log();
    }

    // Every text the row's status line showed, in order, as the user saw it
    // after each state change and each listed folder.
    struct SeenTexts
    {
        // Guards the three lists between the recording lambda and the test's reads of them.
        std::mutex mutex;
        QStringList texts;
        // One entry per look, unlike texts, which drops repeats, so its indexes do not line up
        // with those of texts.
        QList<bool> progressShown;
        QList<bool> stopShown;
    };

    std::shared_ptr<SeenTexts> recordRow(const std::shared_ptr<Profile> &profile, int row)
    {
        // Shared so the lambdas, whose connection and observer stay live after this returns, keep
        // the lists alive on their own.
        auto seen = std::make_shared<SeenTexts>();
        ProfileCell *cell = window().cellForRow(row);
        // Rows can be made anew, for example by a clone, so look checks the guard and records
        // nothing once this cell is gone.
        QPointer<ProfileCell> guarded(cell);
        const auto look = [seen, guarded] {
            if (!guarded)
                return;
            std::lock_guard lock(seen->mutex);
            const QString text = guarded->lastSync()->text();
            // Consecutive repeats are collapsed: a state change that leaves the text as it was
            // adds nothing, so texts is the sequence of distinct texts shown.
            if (seen->texts.isEmpty() || seen->texts.constLast() != text)
                seen->texts.append(text);
            seen->progressShown.append(guarded->progress()->isVisible());
            seen->stopShown.append(guarded->btnStop()->isVisible());
        };
        // After the row's own observers: what they did is on screen by then.
        QObject::connect(
            profile.get(), &Profile::stateChanged, profile.get(), [look](ProfileState) { MainThread::runSync(look); },
            Qt::DirectConnection);
        // The ids are kept for TearDown. A folder listing is recorded with runAsync, so it catches
        // whatever the row shows once the main thread gets to it; the state changes above use
        // runSync, which holds the run's thread until look has read the row.
        m_observers.push_back(NotificationCenter::defaultCenter().addObserver(
            SyncNotificationFolderListed, [look](const Notification &) { MainThread::runAsync(look); }));
        return seen;
    }

    // Observers go first, since their lambdas read cells of the window that the base TearDown
    // destroys after cancelling any runs.
    void TearDown() override
    {
        for (auto id : m_observers)
            NotificationCenter::defaultCenter().removeObserver(id);
        MainWindowTest::TearDown();
    }

    // Each test's own server; root() is the folder where uploads land.
    FtpTestServer m_server;
    std::vector<NotificationCenter::ObserverId> m_observers;
};

TEST_F(ProfileRow, showsNameServerAndLastSyncInTheColoursOfTheResult)
{
    // A fixed time, so the expected texts can be built with the same formatDateTime() the row
    // uses.
    const QDateTime date(QDate(2026, 6, 1), QTime(12, 0, 5));
    saveProfile("1001", "Alpha", [&](Profile &p) {
        p.setProtocolType("ProtocolAuthTLS");
        p.setAddress("secure.example.org");
        p.setLastSyncDate(date);
        p.setLastSyncSuccess(true);
    });
    saveProfile("1002", "Bravo", [&](Profile &p) {
        p.setProtocolType("ProtocolSSL");
        p.setLastSyncDate(date);
        p.setLastSyncSuccess(false);
    });
    saveProfile("1003", "Charlie", [](Profile &p) { p.setProtocolType("ProtocolFTP"); });
    saveProfile("1004", "Delta", [](Profile &p) { p.setProtocolType(""); });
    MainWindowController &w = open();

    // One expected row per profile, in the window's name order: the URL, the last-sync text and
    // its colour (grey after a success, red after a failure or when there was never a sync).
    const struct
    {
        const char *url;
        QString lastSync;
        QColor colour;
    } rows[] = {
        {"ftps://secure.example.org", "Last Sync: " + formatDateTime(date), Qt::gray},
        {"ftps://ftp.example.org", "Last Sync: " + formatDateTime(date), Qt::red},
        // Never synchronised is not a success.
        {"ftp://ftp.example.org", "Last Sync: (not available)", Qt::red},
        {"ftp://ftp.example.org", "Last Sync: (not available)", Qt::red},
    };
    // Every row is idle: no progress bar and no stop button, only the start button.
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        ProfileCell *cell = w.cellForRow(row);
        EXPECT_EQ(cell->url()->text(), rows[row].url);
        EXPECT_EQ(cell->lastSync()->text(), rows[row].lastSync);
        EXPECT_EQ(cell->lastSync()->palette().color(QPalette::Text), rows[row].colour);
        EXPECT_EQ(cell->url()->palette().color(QPalette::Text), QColor(Qt::gray));
        EXPECT_FALSE(cell->progress()->isVisible());
        EXPECT_FALSE(cell->btnStop()->isVisible());
        EXPECT_TRUE(cell->btnStart()->isVisible());
    }
    // Selected, a row's texts take the selection's text colour whatever the
    // result, with the window active or not.
    select({1});
    const QPalette list = w.profileTableView()->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        const QColor selectionText = list.color(group, QPalette::HighlightedText);
        // If these two colours were equal, the check below would pass whatever the labels did.
        ASSERT_NE(selectionText, list.color(group, QPalette::Highlight));
        for (QLabel *label : {w.cellForRow(1)->name(), w.cellForRow(1)->lastSync(), w.cellForRow(1)->url()})
            EXPECT_EQ(label->palette().color(group, QPalette::Text), selectionText) << label->objectName().toStdString();
    }
    // The unselected row keeps its result colour.
    EXPECT_EQ(w.cellForRow(0)->lastSync()->palette().color(QPalette::Text), QColor(Qt::gray));
    // Moving the selection away gives row 1 its red back: the colour follows the result again, not
    // the last selection.
    select({0});
    EXPECT_EQ(w.cellForRow(1)->lastSync()->palette().color(QPalette::Text), QColor(Qt::red));
}

TEST_F(ProfileRow, aLongNameEndsInAnEllipsisAndItsIconsStayClearOfTheButtons)
{
    // Far wider than a 640-pixel window can show in a row.
    const QString longName = QStringLiteral("Quarterly accounts of every branch office, mirrored nightly to the "
                                            "archive server in the basement");
    saveProfile("1001", "Alpha", [](Profile &p) {
        p.setSyncMethod(kUpload);
        p.setDeleteObsolete(true);
    });
    const QDateTime date(QDate(2026, 6, 1), QTime(12, 0, 5));
    saveProfile("1002", longName, [&](Profile &p) {
        p.setSyncMethod(kUpload);
        p.setDeleteObsolete(true);
        p.setLastSyncDate(date);
        p.setLastSyncSuccess(true);
    });
    MainWindowController &w = open();
    // The qWait lets the window lay out again and shorten the name for the new width.
    w.resize(640, w.height());
    QTest::qWait(50);
    ProfileCell *shortRow = w.cellForRow(0);
    ProfileCell *longRow = w.cellForRow(1);
    // Equal sizes let the two rendered rows be compared pixel by pixel.
    ASSERT_EQ(shortRow->size(), longRow->size());
    EXPECT_TRUE(longRow->name()->text().endsWith(QChar(0x2026))) << longRow->name()->text().toStdString();
    // The visible text without its ellipsis is a prefix of the full name.
    EXPECT_TRUE(longName.startsWith(longRow->name()->text().chopped(1)));
    // The tooltip carries the full name only while it is shortened; once it fits, the tooltip is
    // empty.
    EXPECT_EQ(longRow->name()->toolTip(), longName);
    EXPECT_EQ(shortRow->name()->text(), "Alpha");

    // Everything from the row's first button on looks as in a row with a short
    // name; the up and the bin icons still show after the shortened name.
    const QImage shortImage = renderRow(shortRow);
    const QImage longImage = renderRow(longRow);
    // The row's buttons start at the preview button; everything from there to the right edge must
    // match the short row exactly.
    const int buttons = longRow->btnPreview()->x();
    int differing = 0;
    for (int y = 0; y < longImage.height(); ++y)
        for (int x = buttons; x < longImage.width(); ++x)
            if (longImage.pixel(x, y) != shortImage.pixel(x, y))
                ++differing;
    EXPECT_EQ(differing, 0);
    // Offset 8 is the first method icon (here the upload arrow) and 24 the delete icon, which both
    // profiles have.
    EXPECT_EQ(inkAfterName(longImage, longRow, 8), inkAfterName(shortImage, shortRow, 8));
    EXPECT_EQ(inkAfterName(longImage, longRow, 24), inkAfterName(shortImage, shortRow, 24));
    // Guards against both counts being zero, which would make the equality above trivial.
    EXPECT_GT(inkAfterName(longImage, longRow, 24), 20);
    // The status line shortens the name, never the date.
    const QLabel *status = w.txtStatus();
    EXPECT_TRUE(status->text().startsWith("Last sync: Quarterly accounts")) << status->text().toStdString();
    // The name is cut before " at ", and the date after it stays whole. The status line writes
    // "Last sync" where the row writes "Last Sync".
    EXPECT_TRUE(status->text().endsWith(QChar(0x2026) + QString(" at ") + formatDateTime(date)))
        << status->text().toStdString();
    EXPECT_LE(status->fontMetrics().horizontalAdvance(status->text()), status->contentsRect().width());

    // Wider, more of the name shows; wide enough, all of it.
    const QString narrow = longRow->name()->text();
    // Wide enough for the whole name, after the qWait lets the layout follow.
    w.resize(1800, w.height());
    QTest::qWait(50);
    EXPECT_EQ(w.cellForRow(1)->name()->text(), longName);
    EXPECT_EQ(w.cellForRow(1)->name()->toolTip(), QString());
    EXPECT_EQ(status->text(), "Last sync: " + longName + " at " + formatDateTime(date));
    EXPECT_GT(longName.size(), narrow.size());
}

TEST_F(ProfileRow, methodIconsFollowTheNameAndShowTheDeleteOnlyForOneWayMethods)
{
    struct Method
    {
        const char *name;
        QString method;
        bool deleteObsolete;
    };
    // One profile per case, named so that the name order matches the order of this table.
    const Method methods[] = {
        {"A upload with delete", kUpload, true},  {"B upload", kUpload, false},
        {"C download", kDownload, false},         {"D two-way with delete", kTwoWay, true},
        {"E unknown method", "Mirror", true},
    };
    int id = 1001;
    for (const Method &m : methods)
        saveProfile(QString::number(id++), m.name, [&](Profile &p) {
            p.setSyncMethod(m.method);
            p.setDeleteObsolete(m.deleteObsolete);
        });
    MainWindowController &w = open();
    const auto ink = [&](int row, int offset) {
        ProfileCell *cell = w.cellForRow(row);
        return inkAfterName(renderRow(cell), cell, offset);
    };
    // Reference counts come from rows whose icons are known: row 1 has only the upload arrow, row
    // 2 only the download arrow, and row 0 uploads with delete.
    const int up = ink(1, 8);
    const int down = ink(2, 8);
    const int bin = ink(0, 24);
    EXPECT_GT(up, 20);
    EXPECT_GT(down, 20);
    EXPECT_GT(bin, 20);
    // The bin must differ from the up arrow, so the count at offset 24 is not a second up arrow.
    EXPECT_NE(bin, up);
    EXPECT_EQ(ink(0, 8), up);
    // Upload or download without delete leaves the second square empty.
    EXPECT_EQ(ink(1, 24), 0);
    EXPECT_EQ(ink(2, 24), 0);
    // Two-way: up, then down beside it, and no bin.
    EXPECT_EQ(ink(3, 8), up);
    // Two-way draws the down arrow in the second square, and no bin even though its deleteObsolete
    // is set.
    EXPECT_EQ(ink(3, 24), down);
    // An unknown method draws nothing in either square, even with delete set.
    EXPECT_EQ(ink(4, 8), 0);
    EXPECT_EQ(ink(4, 24), 0);
}

TEST_F(ProfileRow, aRunFromTheRowsButtonShowsItsProgressAndEndsWithTheNewLastSync)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    const QString local = QString::fromStdString(makeTempFolder("local"));
    // Nested folders, so the run has to scan and create folders on the server, not only copy
    // files.
    ASSERT_TRUE(QDir(local).mkpath("photos/2026"));
    for (const char *name : {"a.txt", "photos/b.jpg", "photos/2026/c.jpg"})
        writeFile((local + "/" + name).toStdString(), std::string(20000, 'x'));
    // Alpha sorts first, which puts Site in row 1 and lets the test check that row 0 is left
    // alone.
    saveProfile("1001", "Alpha");
    const auto site = saveServerProfile("1002", "Site", local);
    MainWindowController &w = open();
    // The window's own Profiles object, loaded by open(), not the profile saved above.
    const auto profile = profiles().profileAtIndex(1);
    ASSERT_EQ(profile->name(), "Site");
    // Recording starts before the click, so the first state changes are caught.
    const auto seen = recordRow(profile, 1);
    ProfileCell *cell = w.cellForRow(1);

    QTest::mouseClick(cell->btnStart(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return profile->isRunning(); }));
    ASSERT_TRUE(waitUntil([&] { return !profile->isRunning(); }));
    // The row's text is set after isRunning() falls, so it is waited for separately.
    ASSERT_TRUE(waitUntil([&] { return cell->lastSync()->text().startsWith("Last Sync: "); }));

    EXPECT_TRUE(profile->lastSyncSuccess());
    EXPECT_EQ(cell->lastSync()->text(), "Last Sync: " + formatDateTime(profile->lastSyncDate()));
    for (const char *name : {"a.txt", "photos/b.jpg", "photos/2026/c.jpg"})
        EXPECT_EQ(readFile(m_server.root() + "/" + name), std::string(20000, 'x')) << name;
    EXPECT_FALSE(cell->progress()->isVisible());
    EXPECT_FALSE(cell->btnStop()->isVisible());
    EXPECT_EQ(cell->lastSync()->palette().color(QPalette::Text), QColor(Qt::gray));
    EXPECT_EQ(w.txtStatus()->text(), "Last sync: Site at " + formatDateTime(profile->lastSyncDate()));
    // The other row saw nothing of it.
    EXPECT_EQ(w.cellForRow(0)->lastSync()->text(), "Last Sync: (not available)");

    // The run's thread tells the recorder of its end after the row.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(seen->mutex);
        return seen->texts.constLast().startsWith("Last Sync: ");
    }));
    std::lock_guard lock(seen->mutex);
    const QStringList &texts = seen->texts;
    // indexOf() gives -1 for a text never seen; the ASSERTs on presence come first so that a -1
    // cannot make an EXPECT_LT pass.
    const auto at = [&](const QString &text) { return texts.indexOf(text); };
    ASSERT_GE(at("Scanning local folders..."), 0) << texts.join(" | ").toStdString();
    EXPECT_LT(at("Scanning local folders..."), at("Scanning remote folders..."));
    // The root, listed on the server, holds the two local entries by then.
    EXPECT_LT(at("Scanning remote folders..."), at("2 items in directory \"/\""));
    EXPECT_LT(at("2 items in directory \"/\""), at("Building file list..."));
    EXPECT_GE(at("Building file list..."), 0) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.constLast().startsWith("Last Sync: ")) << texts.join(" | ").toStdString();
    // The progress bar and the stop button showed during the transfers.
    EXPECT_TRUE(seen->progressShown.contains(true));
    EXPECT_TRUE(seen->stopShown.contains(true));
    // The last look, made at the run's end, saw the bar hidden again.
    EXPECT_FALSE(seen->progressShown.constLast());
}

TEST_F(ProfileRow, theRowsStopButtonCancelsTheRun)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    const QString local = QString::fromStdString(makeTempFolder("local"));
    writeFile((local + "/a.txt").toStdString(), "content");
    saveServerProfile("1001", "Site", local);
    MainWindowController &w = open();
    const auto profile = profiles().profileAtIndex(0);
    const auto seen = recordRow(profile, 0);
    ProfileCell *cell = w.cellForRow(0);
    // The run waits where its transfers would begin, with its bar shown.
    StateHold hold(profile, ProfileStateSyncStarted);
    QTest::mouseClick(cell->btnStart(), Qt::LeftButton);
    ASSERT_TRUE(hold.waitUntilHeld());
    EXPECT_TRUE(cell->progress()->isVisible());
    ASSERT_TRUE(cell->btnStop()->isVisible());
    // While the run is on, the start button is disabled.
    EXPECT_FALSE(cell->btnStart()->isEnabled());

    QTest::mouseClick(cell->btnStop(), Qt::LeftButton);
    // The cancel shows at once, while the run's thread is still held.
    ASSERT_TRUE(waitUntil([&] { return cell->lastSync()->text() == "Cancelling profile..."; }));
    // Only after release can the run see the cancel and end.
    hold.release();
    ASSERT_TRUE(waitUntil([&] { return !profile->isRunning(); }));
    ASSERT_TRUE(waitUntil([&] { return cell->lastSync()->text().startsWith("Last Sync: "); }));
    // The run was stopped before any transfer, so nothing reached the server.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(m_server.root()) + "/a.txt"));
    EXPECT_FALSE(cell->btnStop()->isVisible());
    EXPECT_TRUE(cell->btnStart()->isEnabled());
    std::lock_guard lock(seen->mutex);
    EXPECT_TRUE(seen->texts.contains("Cancelling profile...")) << seen->texts.join(" | ").toStdString();
}

TEST_F(ProfileRow, theRowsProgressBarShowsOnScreenThePercentOfItsText)
{
    // A large file over one connection to a slow server, which takes about
    // 190 kB at a time: the percent moves by four or five at a time, under
    // the seven percent of this narrow bar by which a bar without its text
    // must move before it repaints by itself.
    ASSERT_NO_FATAL_FAILURE(startServer({"--throttle", "65536"}));
    const QString local = QString::fromStdString(makeTempFolder("local"));
    writeFile((local + "/film.bin").toStdString(), std::string(4 * 1024 * 1024, 'f'));
    const auto site = saveServerProfile("1001", "Site", local);
    // One connection makes the transfer one steady stream; saved again so that open() loads this
    // version.
    site->setConnectionNumber(1);
    ASSERT_TRUE(site->save());
    MainWindowController &w = open();
    const auto profile = profiles().profileAtIndex(0);
    ProfileCell *cell = w.cellForRow(0);
    QProgressBar *bar = cell->progress();
    QTest::mouseClick(cell->btnStart(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return profile->isRunning(); }));

    // Each percent the text shows, once the window has painted it, is
    // compared with the bar as it is on screen: the window's backing store,
    // which that same repaint of the window wrote. QWidget::grab() would not
    // do: it paints the bar anew, with its current value, whatever the
    // screen shows.
    const QRegularExpression percentOf(QStringLiteral(R"(^\d+ of \d+, (\d+)%)"));
    PaintedText painted;
    cell->lastSync()->installEventFilter(&painted);
    QString lastText;
    // True at first, so nothing is sampled until the text has changed once.
    bool sampled = true;
    QStringList seen;
    std::set<int> percents;
    int lagging = 0;
    QElapsedTimer waited;
    waited.start();
    // Stops after six distinct percents, after 13 seconds, or when the run ends.
    while (profile->isRunning() && percents.size() < 6 && waited.elapsed() < 13000) {
        QTest::qWait(5);
        const QString text = cell->lastSync()->text();
        // A new text is only noted here; it is sampled on a later pass, once it has stayed the
        // same for a pass and the label has painted it.
        if (text != lastText) {
            lastText = text;
            sampled = false;
            continue;
        }
        const QRegularExpressionMatch match = percentOf.match(text);
        // Skips the sample unless the painted text is the current one, the bar is visible and the
        // text carries a percent.
        if (sampled || painted.text != text || !bar->isVisible() || !match.hasMatch())
            continue;
        sampled = true;
        const int percent = match.captured(1).toInt();
        // 0 and 100 say nothing about lag, and each percent is measured once.
        if (percent <= 0 || percent >= 100 || percents.count(percent))
            continue;
        percents.insert(percent);
        QWidget *top = bar->window();
        const QPoint at = bar->mapTo(top, QPoint(0, 0));
        // Reads the bar's area of the window as the screen has it, in window coordinates.
        const QImage onScreen =
            top->screen()->grabWindow(top->winId(), at.x(), at.y(), bar->width(), bar->height()).toImage();
        // The chunk fills the bar inside its one-pixel frame; two percent of
        // it is leeway for the style's rounding.
        const int inside = bar->width() - 2;
        // For a 102-pixel bar, inside is 100, so 37% expects 37 pixels; the leeway is 100 * 2 /
        // 100 + 1 = 3 pixels either way.
        const int expected = percent * inside / 100;
        const int painted = chunkPixels(onScreen);
        const bool lags = qAbs(painted - expected) > inside * 2 / 100 + 1;
        if (lags)
            ++lagging;
        seen.append(QStringLiteral("%1%: %2 px for %3 px%4")
                        .arg(percent)
                        .arg(painted)
                        .arg(expected)
                        .arg(lags ? QStringLiteral(" LAGS") : QString()));
    }
    // Stops the remaining transfer instead of waiting for the whole file.
    if (profile->isRunning())
        QTest::mouseClick(cell->btnStop(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !profile->isRunning(); }));

    // Enough steps were seen, each small enough for a lagging bar to show.
    ASSERT_GE(percents.size(), 5u) << seen.join(" | ").toStdString();
    int widestStep = 0;
    // Largest gap between consecutive sampled percents; the set keeps them sorted.
    for (auto step = std::next(percents.begin()); step != percents.end(); ++step)
        widestStep = std::max(widestStep, *step - *std::prev(step));
    EXPECT_LE(widestStep, 6) << seen.join(" | ").toStdString();
    EXPECT_EQ(lagging, 0) << seen.join(" | ").toStdString();
}

TEST_F(ProfileRow, notificationsOfOtherProfilesOrWithoutAProfileLeaveTheRowAlone)
{
    saveProfile("1001", "Alpha");
    MainWindowController &w = open();
    const auto alpha = profiles().profileAtIndex(0);
    // Never in the window's list, so notifications naming it belong to no row.
    Profile other;
    // Held while scanning, so the row shows a fixed text that any wrongly routed notification
    // would replace.
    HeldRun run(alpha, RunTypePreviewAndSync, ProfileStateScanningLocal);
    ProfileCell *cell = w.cellForRow(0);
    ASSERT_EQ(cell->lastSync()->text(), "Scanning local folders...");
    auto folder = FileItem::create();
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // First without any profile in its user info, then naming another profile twice.
    center.post(SyncNotificationPercentChanged, QVariant::fromValue(folder.get()));
    center.post(SyncNotificationPercentChanged, QVariant::fromValue(folder.get()),
                {{"profile", QVariant::fromValue(&other)}});
    center.post(SyncNotificationFolderListed, QVariant::fromValue(folder.get()),
                {{"profile", QVariant::fromValue(&other)}});
    // Gives any queued handling time to reach the row before the check.
    QTest::qWait(50);
    EXPECT_EQ(cell->lastSync()->text(), "Scanning local folders...");
    // Its own profile's percent shows.
    center.post(SyncNotificationPercentChanged, QVariant::fromValue(folder.get()),
                {{"profile", QVariant::fromValue(alpha.get())}});
    // The row's text becomes the profile's own progress text.
    ASSERT_TRUE(waitUntil([&] { return cell->lastSync()->text() == alpha->progress(); }));
}

TEST_F(ProfileRow, afterAResortEveryRowFollowsItsOwnProfile)
{
    saveProfile("1001", "Alpha");
    saveProfile("1002", "Bravo");
    saveProfile("1003", "Charlie");
    MainWindowController &w = open();
    const auto alpha = profiles().profileAtIndex(0);
    // Renaming to Zulu sends Alpha to the end of the name order, so its row moves from 0 to 2.
    ASSERT_TRUE(w.actions().renameProfileTo(alpha, "Zulu"));
    ASSERT_EQ(rowNames(), QStringList({"Bravo", "Charlie", "Zulu"}));
    HeldRun run(alpha, RunTypePreviewAndSync, ProfileStateScanningLocal);
    // The run shows on row 2, where Alpha now is, and on no row that was its old index.
    EXPECT_EQ(w.cellForRow(2)->lastSync()->text(), "Scanning local folders...");
    EXPECT_FALSE(w.cellForRow(2)->btnStart()->isEnabled());
    for (int row : {0, 1}) {
        EXPECT_EQ(w.cellForRow(row)->lastSync()->text(), "Last Sync: (not available)");
        EXPECT_TRUE(w.cellForRow(row)->btnStart()->isEnabled());
    }
}

// The bar at a row's left edge marks the row under the mouse, also when the
// rows move under a mouse that stands still: a delete moves the rows below
// the deleted ones up, the wheel scrolls the list.
TEST_F(ProfileRow, theHoverBarFollowsTheMouseWhenTheRowsMoveUnderIt)
{
    // Zero-padded so the name order is the number order: "Profile 02" sorts before "Profile 10".
    for (int i = 1; i <= 12; ++i)
        saveProfile(QString::number(1000 + i), QStringLiteral("Profile %1").arg(i, 2, 10, QLatin1Char('0')));
    MainWindowController &w = open();
    // 500 pixels high shows fewer rows than twelve, so the list can scroll.
    w.resize(700, 500);
    QCoreApplication::processEvents();
    QListView *list = w.profileTableView();
    ASSERT_GT(list->verticalScrollBar()->maximum(), 0) << "the list scrolls";
    const auto rowsWithBar = [&] {
        QList<int> rows;
        for (int row = 0; row < w.profileModel()->rowCount(); ++row) {
            ProfileCell *cell = w.cellForRow(row);
            // The pixel one column in from the row's left edge at mid-height holds the hover bar's
            // colour only on the hovered row.
            if (cell && renderRow(cell).pixelColor(1, cell->height() / 2) == QColor(153, 102, 51))
                rows.append(row);
        }
        return rows;
    };
    ProfileCell *under = w.cellForRow(3);
    // The mouse's point in the viewport stays fixed from here on; later checks ask which row is
    // under it.
    const QPoint mouse = list->viewport()->mapFromGlobal(under->mapToGlobal(under->rect().center()));
    QTest::mouseMove(under, under->rect().center());
    ASSERT_TRUE(waitUntil([&] { return rowsWithBar() == QList<int>({3}); }, 5000)) << "the row under the mouse";

    // Two rows above the mouse go: "Profile 06" moves under it.
    select({0, 1});
    action("actionDelete")->trigger();
    answer(waitForAlert(), "OK");
    list->clearSelection();
    ASSERT_TRUE(waitUntil([&] { return w.cellForRow(3) && w.cellForRow(3)->name()->text() == "Profile 06"; }, 5000));
    EXPECT_TRUE(waitUntil([&] { return rowsWithBar() == QList<int>({3}); }, 5000));

    // The wheel scrolls the list: a row further down comes under the mouse.
    QWheelEvent wheel(QPointF(mouse), QPointF(list->viewport()->mapToGlobal(mouse)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &wheel);
    ASSERT_TRUE(waitUntil([&] { return list->indexAt(mouse).row() > 3; }, 5000)) << "the list scrolled";
    const int nowUnder = list->indexAt(mouse).row();
    EXPECT_TRUE(waitUntil([&] { return rowsWithBar() == QList<int>({nowUnder}); }, 5000));

    // And on as the mouse moves, to the row above and back.
    const QPoint above = mouse - QPoint(0, w.cellForRow(nowUnder)->height());
    QTest::mouseMove(list->viewport(), above);
    EXPECT_TRUE(waitUntil([&] { return rowsWithBar() == QList<int>({list->indexAt(above).row()}); }, 5000));
    QTest::mouseMove(list->viewport(), mouse);
    EXPECT_TRUE(waitUntil([&] { return rowsWithBar() == QList<int>({nowUnder}); }, 5000));
}

TEST_F(ProfileRow, aRowMadeAgainWhileItsProfileRunsShowsTheRun)
{
    saveProfile("1001", "Alpha");
    saveProfile("1002", "Bravo");
    MainWindowController &w = open();
    const auto alpha = profiles().profileAtIndex(0);
    {
        // Held while scanning: the stop button shows but the bar does not, which first appears at
        // SyncStarted as the next block checks.
        HeldRun run(alpha, RunTypePreviewAndSync, ProfileStateScanningLocal);
        // Cloning Bravo makes every row anew.
        select({1});
        action("actionClone")->trigger();
        ASSERT_EQ(rowNames(), QStringList({"Alpha", "Bravo", "Bravo Copy 1"}));
        EXPECT_EQ(w.cellForRow(0)->lastSync()->text(), "Scanning local folders...");
        EXPECT_TRUE(w.cellForRow(0)->btnStop()->isVisible());
        EXPECT_FALSE(w.cellForRow(0)->progress()->isVisible());
        EXPECT_FALSE(w.cellForRow(0)->btnStart()->isEnabled());
    }
    {
        HeldRun run(alpha, RunTypePreviewAndSync, ProfileStateSyncStarted);
        select({1});
        action("actionClone")->trigger();
        EXPECT_TRUE(w.cellForRow(0)->progress()->isVisible());
        EXPECT_TRUE(w.cellForRow(0)->btnStop()->isVisible());
        EXPECT_EQ(w.cellForRow(0)->lastSync()->text(), alpha->progress());
    }
    // Leaving the block released and joined the run, so the row shows its end.
    EXPECT_TRUE(w.cellForRow(0)->lastSync()->text().startsWith("Last Sync: "));
    EXPECT_FALSE(w.cellForRow(0)->btnStop()->isVisible());
}

TEST_F(ProfileRow, aRunStartedElsewhereChangesOnlyTheRowsColourAndButtons)
{
    saveProfile("1001", "Alpha");
    MainWindowController &w = open();
    const auto alpha = profiles().profileAtIndex(0);
    ProfileCell *cell = w.cellForRow(0);
    // A preview window's run: RunTypePreview.
    HeldRun run(alpha, RunTypePreview, ProfileStateScanningLocal);
    EXPECT_EQ(cell->lastSync()->text(), "Last Sync: (not available)");
    // A preview run turns the last-sync text green and disables start, with no stop button.
    EXPECT_EQ(cell->lastSync()->palette().color(QPalette::Text), QColor(0, 128, 0));
    EXPECT_FALSE(cell->btnStart()->isEnabled());
    EXPECT_FALSE(cell->btnStop()->isVisible());
    // Joins the run's thread, so the checks below see the end state.
    run.release();
    // A preview writes no result: the profile has still never synchronised.
    EXPECT_EQ(cell->lastSync()->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_EQ(cell->lastSync()->text(), "Last Sync: (not available)");
    EXPECT_TRUE(cell->btnStart()->isEnabled());
}

TEST_F(ProfileRow, majorChangesAskBeforeARunStartsWithoutPreview)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    const QString local = QString::fromStdString(makeTempFolder("local"));
    saveServerProfile("1001", "Site", local);
    open();
    const auto profile = profiles().profileAtIndex(0);
    // Set only in memory on the window's profile, which is the one the sync action uses.
    profile->setMajorChanges(true);
    select({0});
    action("actionSync")->trigger();
    QMessageBox *question = waitForAlert();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), "The profile configurations are changed significantly, are you sure to run the "
                                "profile directly without preview?");
    // Cancel leaves the run unstarted: no last-sync date appears.
    answer(question, "Cancel");
    QTest::qWait(50);
    EXPECT_FALSE(profile->isRunning());
    EXPECT_FALSE(profile->lastSyncDate().isValid());

    action("actionSync")->trigger();
    answer(waitForAlert(), "Yes, run profile");
    ASSERT_TRUE(waitUntil([&] { return profile->lastSyncDate().isValid() && !profile->isRunning(); }));
    // The run cleared the flag: the next one starts without a question.
    EXPECT_FALSE(profile->majorChanges());
    const QDateTime first = profile->lastSyncDate();
    // Waits over a second, so a new run's date can be later than first even at whole-second
    // precision.
    QTest::qWait(1100);
    action("actionSync")->trigger();
    // Waits for either a new run's date or an alert; the check below makes sure it was not an
    // alert.
    ASSERT_TRUE(waitUntil([&] { return profile->lastSyncDate() > first || !noAlertUp(); }));
    EXPECT_TRUE(noAlertUp());
}

TEST_F(ProfileRow, closingTheWindowDuringARunAsksThenStopsItAndLetsItEnd)
{
    saveProfile("1001", "Alpha");
    MainWindowController &w = open();
    const auto alpha = profiles().profileAtIndex(0);
    bool quit = false;
    // Records the application's request to quit, which comes only once the run has ended.
    QObject::connect(&application(), &AppDelegate::quitRequested, [&] { quit = true; });
    HeldRun run(alpha, RunTypePreviewAndSync, ProfileStateScanningLocal);

    w.close();
    QMessageBox *question = waitForAlert();
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(question->informativeText().contains("\"Alpha\"")) << question->informativeText().toStdString();
    // Cancel keeps the window, the application and the run going.
    answer(question, "Cancel");
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(quit);
    EXPECT_TRUE(alpha->isRunning());

    w.close();
    answer(waitForAlert(), "Stop and Quit");
    ASSERT_TRUE(waitUntil([&] { return alpha->isCancelled(); }));
    // The run was cancelled while held; only after release can it end and let the application
    // quit.
    run.release();
    ASSERT_TRUE(waitUntil([&] { return quit; }));
    EXPECT_FALSE(w.isVisible());
    // The run's end was written: its log and its last-sync result.
    EXPECT_TRUE(QFileInfo::exists(alpha->logFile().path()));
    // A fresh profile read from disk, so the check sees what was written, not what is held in
    // memory.
    Profile reread;
    reread.setProfileID("1001");
    ASSERT_TRUE(reread.load());
    EXPECT_TRUE(reread.lastSyncDate().isValid());
}

// A scheduled command-line run writes the profile's last sync while the
// windows hold the profile as they read it at start-up.
TEST_F(ProfileRow, theRowShowsWhatAnotherProcessWroteAndTheWindowsNeverPutTheOlderTimeBack)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    const QString local = QString::fromStdString(makeTempFolder("local"));
    writeFile((local + "/a.txt").toStdString(), "alpha");
    // Written to disk before open(), so the window starts with this older time.
    const QDateTime earlier(QDate(2026, 3, 1), QTime(9, 15, 0));
    saveServerProfile("1001", "Site", local);
    {
        Profile stored;
        stored.setProfileID("1001");
        ASSERT_TRUE(stored.load());
        stored.setLastSyncDate(earlier);
        ASSERT_TRUE(stored.save());
    }
    MainWindowController &w = open();
    const auto profile = profiles().profileAtIndex(0);
    ASSERT_EQ(w.cellForRow(0)->lastSync()->text(), "Last Sync: " + formatDateTime(earlier));

    // Reads the file anew on each call; an invalid QDateTime means the load failed.
    const auto storedDate = [] {
        Profile stored;
        stored.setProfileID("1001");
        return stored.load() ? stored.lastSyncDate() : QDateTime();
    };
    // A run of the preview window: the row shows its last sync when it ends.
    w.actions().previewProfile(profile);
    PreviewWindowController *preview = w.actions().findVisiblePreviewWindow(profile.get());
    ASSERT_NE(preview, nullptr);
    const auto previewLog = [&] { return preview->findChild<QPlainTextEdit *>("txtLog")->toPlainText(); };
    ASSERT_TRUE(waitUntil([&] { return previewLog().contains("Preview is completed") && !profile->isRunning(); }))
        << previewLog().toStdString();
    // The row's run button's command: the run goes to the open preview window.
    w.actions().syncProfile(profile);
    // Ended, and its result written.
    ASSERT_TRUE(waitUntil([&] {
        // Ended, newer than the earlier time, and the same time on disk as in memory.
        return profile->lastSyncDate() > earlier && !profile->isRunning() && storedDate() == profile->lastSyncDate();
    })) << previewLog().toStdString();
    EXPECT_EQ(profile->runType(), RunTypeSync) << "the run went to the preview window";
    EXPECT_EQ(readFile(m_server.root() + "/a.txt"), "alpha");
    EXPECT_TRUE(waitUntil([&] {
        return w.cellForRow(0)->lastSync()->text() == "Last Sync: " + formatDateTime(profile->lastSyncDate());
    })) << w.cellForRow(0)->lastSync()->text().toStdString();

    // The other process: it reads the file, runs, and writes its result.
    const QDateTime later = profile->lastSyncDate().addSecs(3600);
    {
        // A separate profile object reads, changes and saves the file, as another process would;
        // the window's profile object is not touched.
        Profile commandLine;
        commandLine.setProfileID("1001");
        ASSERT_TRUE(commandLine.load());
        commandLine.setLastSyncDate(later);
        commandLine.setLastSyncSuccess(false);
        ASSERT_TRUE(commandLine.save());
    }
    ProfileCell *cell = w.cellForRow(0);
    // The row picks the new time up with no action from the test, and turns red because this
    // result is a failure.
    EXPECT_TRUE(waitUntil([&] { return cell->lastSync()->text() == "Last Sync: " + formatDateTime(later); }))
        << cell->lastSync()->text().toStdString();
    EXPECT_EQ(cell->lastSync()->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_EQ(w.txtStatus()->text(), "Last sync: Site at " + formatDateTime(later));

    // The editor's OK with nothing changed, and a rename.
    select({0});
    action("actionEdit")->trigger();
    QWidget *sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        sheet = window().findChild<QWidget *>("ProfileWizardController");
        return sheet && sheet->isVisible();
    }));
    // The editor's button named btnNext, clicked here as its OK with nothing changed.
    auto *ok = sheet->findChild<QAbstractButton *>("btnNext");
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !sheet->isVisible(); }));
    // The window still holds its older time in memory, yet the stored time must stay the newer one
    // after the editor's save.
    EXPECT_EQ(storedDate(), later) << "the editor put the older time back";
    // A rename saves the profile too and must keep the newer time as well.
    ASSERT_TRUE(w.actions().renameProfileTo(profile, "Site 2"));
    EXPECT_EQ(storedDate(), later) << "the rename put the older time back";
    EXPECT_EQ(w.cellForRow(0)->lastSync()->text(), "Last Sync: " + formatDateTime(later));
}
