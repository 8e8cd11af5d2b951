/*
 * Exercises runUpdateCheck against the local servers that UpdateCheckServers provides, through a
 * shown main window whose central widget is the status label. SetUp sends every https page the
 * check opens to PageRecorder, so a "Yes" answer is recorded rather than shown. waitForAlert finds
 * the message box the check raises by polling the top-level widgets. The tests check its texts,
 * buttons and modality, and the label's text, colour and timed hiding. TearDown removes the
 * handler and closes any alert still open, so the next test starts with none.
 */
#include "../../Platform/Http/UpdateCheckServers.h"
#include "PreferencesSupport.h"
#include "Interface/Preferences/UpdateCheck.h"

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using tidewell::test::UpdateCheckServers;
using tidewell::test::waitUntil;

// Stands in for the web browser: records the pages the check opens.
class PageRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

namespace {

const QString kDownloadPage = QStringLiteral("https://download.invalid/tidewell.html");

class UpdateCheckTest : public UpdateCheckServers
{
protected:
    void SetUp() override
    {
        // The handler is process-wide: every https URL that QDesktopServices::openUrl receives
        // goes to m_pages.open, which is why TearDown unsets it.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_pages, "open");
        m_window.resize(500, 300);
        m_label = new QLabel(&m_window);
        m_window.setCentralWidget(m_label);
        m_window.show();
        // A window-modal alert is parented to m_window, so the window must be exposed before any
        // check runs.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }
    void TearDown() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        // waitForAlert takes any visible message box among the top-level widgets, so one left open
        // here would be found by the next test.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox *>(widget))
                widget->close();
    }

    // Fills in the download page so that the Yes path opens a known URL, which
    // yesOpensTheDownloadPage compares against kDownloadPage.
    static UpdateChecker::Settings settings(const QString &path)
    {
        UpdateChecker::Settings s = UpdateCheckServers::settings(path);
        s.downloadUrl = kDownloadPage;
        return s;
    }

    // The alert the check shows, once it is up.
    static QMessageBox *waitForAlert(int timeoutMs = 20000)
    {
        QMessageBox *found = nullptr;
        QElapsedTimer timer;
        timer.start();
        // The loop polls every 20 ms and keeps the last visible box in the list. It returns
        // nullptr after the timeout, and each caller asserts against that.
        while (!found && timer.elapsed() < timeoutMs) {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                    found = box;
            if (!found)
                QTest::qWait(20);
        }
        return found;
    }

    static QStringList buttonTexts(QMessageBox *box)
    {
        QStringList texts;
        for (QAbstractButton *button : box->buttons())
            texts << button->text();
        // Sorting makes the comparison independent of the order in which the box lays out its
        // buttons, so {"No", "Yes"} matches either way.
        texts.sort();
        return texts;
    }

    static void click(QMessageBox *box, const QString &text)
    {
        for (QAbstractButton *button : box->buttons())
            if (button->text() == text) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        // The failure is non-fatal, so the test goes on and its later expectations still report.
        ADD_FAILURE() << "no button " << text.toStdString();
    }

    QColor labelColor() const { return m_label->palette().color(QPalette::WindowText); }

    PageRecorder m_pages;
    QMainWindow m_window;
    QLabel *m_label = nullptr;
};

TEST_F(UpdateCheckTest, answerComparesTheFileWithThisBuild)
{
    struct Case
    {
        const char *name;
        QString path;
        QString buildNumber;
        bool newer;
    };
    // Each path names a version file on the server. The last two cases show how the build number
    // is read: "1.2" against 2 counts as newer, but against 1 it does not, so it compares as 1.
    const QList<Case> cases = {
        {"greater integer", "/int/101", "100", true},
        {"greater text", "/text/101", "100", true},
        {"equal", "/int/100", "100", false},
        {"smaller", "/text/99", "100", false},
        {"missing build number", "/missing", "100", false},
        {"text without digits", "/text/beta", "100", false},
        {"this build written 1.2 reads as 1", "/int/2", "1.2", true},
        {"1.2 against 1", "/int/1", "1.2", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UpdateChecker::Settings s = settings(c.path);
        s.buildNumber = c.buildNumber;
        // The label's text and blue colour are checked right after the call returns, before the
        // server has answered.
        runUpdateCheck(&m_window, m_label, s);
        EXPECT_TRUE(m_label->isVisible());
        EXPECT_EQ(m_label->text(), QStringLiteral("Checking for updates..."));
        EXPECT_EQ(labelColor(), QColor(Qt::blue));

        // A QPointer turns null if the box is deleted when it closes, so the wait at the end of
        // the loop cannot touch a freed widget.
        QPointer<QMessageBox> alert = waitForAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text(), QStringLiteral("Check for updates"));
        // A sheet on the main window.
        EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
        EXPECT_EQ(alert->parentWidget(), &m_window);
        EXPECT_EQ(labelColor(), QColor(Qt::blue));
        if (c.newer) {
            EXPECT_EQ(m_label->text(), QStringLiteral("New version avialable"));
            EXPECT_EQ(alert->informativeText(), QStringLiteral("There is new version available. Download now?"));
            EXPECT_EQ(buttonTexts(alert), QStringList({"No", "Yes"}));
            EXPECT_EQ(alert->defaultButton()->text(), QStringLiteral("Yes"));
            click(alert, QStringLiteral("No"));
        } else {
            EXPECT_EQ(m_label->text(), QStringLiteral("No new version available"));
            EXPECT_EQ(alert->informativeText(), QStringLiteral("No new version available"));
            EXPECT_EQ(buttonTexts(alert), QStringList({"OK"}));
            click(alert, QStringLiteral("OK"));
        }
        // Each case waits until its alert is gone; otherwise the next case's waitForAlert could
        // return this one.
        EXPECT_TRUE(waitUntil([&] { return !alert || !alert->isVisible(); }));
    }
    // "No" opens nothing.
    EXPECT_TRUE(m_pages.opened.isEmpty());
}

TEST_F(UpdateCheckTest, yesOpensTheDownloadPage)
{
    runUpdateCheck(&m_window, m_label, settings(QStringLiteral("/int/500")));
    QPointer<QMessageBox> alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    click(alert, QStringLiteral("Yes"));
    ASSERT_EQ(m_pages.opened.size(), 1);
    EXPECT_EQ(m_pages.opened.first(), QUrl(kDownloadPage));
}

TEST_F(UpdateCheckTest, aFailedFetchShowsTheErrorAlert)
{
    struct Case
    {
        const char *name;
        QString url;
    };
    // The plain-http case points at s_plain, and the end of the test checks that it was never
    // contacted. "/hang" is cut short only by totalTimeout.
    const QList<Case> cases = {
        {"not found", s_https->url("/nothing-here")},
        {"not a property list", s_https->url("/notplist")},
        {"plain http address", s_plain->url("/int/999")},
        {"server never answers", s_https->url("/hang")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UpdateChecker::Settings s = settings(QString());
        s.versionUrl = c.url;
        // Two seconds keeps the hanging case well inside waitForAlert's default of 20 seconds.
        s.totalTimeout = std::chrono::seconds(2);
        runUpdateCheck(&m_window, m_label, s);
        QPointer<QMessageBox> alert = waitForAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text(), QStringLiteral("Check for updates"));
        EXPECT_EQ(alert->informativeText(), QStringLiteral("Error occurred! Please try again later"));
        // The error alert is application-modal, unlike the window-modal sheet shown for an answer.
        EXPECT_EQ(alert->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(buttonTexts(alert), QStringList({"OK"}));
        // The label keeps its first text while the alert is up.
        EXPECT_TRUE(m_label->isVisible());
        EXPECT_EQ(m_label->text(), QStringLiteral("Checking for updates..."));
        click(alert, QStringLiteral("OK"));
        EXPECT_TRUE(waitUntil([&] { return !alert || !alert->isVisible(); }));
    }
    EXPECT_TRUE(s_plain->requests().isEmpty());
}

TEST_F(UpdateCheckTest, labelHidesThreeSecondsAfterTheAnswerWhateverTheSheetDoes)
{
    runUpdateCheck(&m_window, m_label, settings(QStringLiteral("/int/100")));
    QPointer<QMessageBox> alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    QElapsedTimer sinceAnswer;
    sinceAnswer.start();
    // The sheet stays up; the label goes all the same.
    EXPECT_TRUE(m_label->isVisible());
    EXPECT_TRUE(waitUntil([&] { return !m_label->isVisible(); }, 15000));
    // The lower bound of 2500 ms allows for the timer starting only once the alert was seen, after
    // the answer arrived.
    EXPECT_GE(sinceAnswer.elapsed(), 2500);
    EXPECT_TRUE(alert->isVisible());
}

TEST_F(UpdateCheckTest, afterAFailureTheLabelHidesThreeSecondsAfterTheAlertIsClosed)
{
    runUpdateCheck(&m_window, m_label, settings(QStringLiteral("/notplist")));
    QPointer<QMessageBox> alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    // Four seconds is longer than the three-second hide delay, so the label still showing proves
    // the delay has not started while the error alert is up.
    QTest::qWait(4000);
    EXPECT_TRUE(m_label->isVisible());
    EXPECT_EQ(m_label->text(), QStringLiteral("Checking for updates..."));
    click(alert, QStringLiteral("OK"));
    QElapsedTimer sinceClose;
    sinceClose.start();
    EXPECT_TRUE(waitUntil([&] { return !m_label->isVisible(); }, 15000));
    EXPECT_GE(sinceClose.elapsed(), 2500);
}

} // namespace

#include "UpdateCheckTest.moc"
