// The profile editor against servers the tests start: a new profile made
// through every page and the name dialog, then run; the connection test; the
// remote folder browser.
#include "EditorTestSupport.h"
#include "FtpTestServers.h"
#include "QtText.h"
#include "RecordingListener.h"
#include "Interface/Editor/FolderSelectionController.h"
#include "Interface/Editor/ProfileNameController.h"
#include "Interface/Editor/ProfileWizardController.h"
#include "Model/App/AppConfig.h"
#include "Model/Transfer/FTPClient.h"
#include "Model/Profile/Profile.h"
#include "Model/Profile/Profiles.h"
#include "Model/App/ApplicationFolders.h"
#include "Platform/PropertyList.h"
#include "TestEnvironment.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>

using namespace editortest;
using tidewell::test::FtpTestServer;
using tidewell::test::q;

namespace {

// Each path is relative to the server's root, and mkpath also creates missing parents, so
// "www/site" makes both www and www/site. The result is not checked, so a folder that could not be
// made only shows up later as a wrong listing.
void mkdirs(const std::string &root, const QStringList &paths)
{
    for (const QString &path : paths)
        QDir().mkpath(q(root) + "/" + path);
}

// Fills the connection page for `server`.
void typeServer(ProfileWizardController &editor, const FtpTestServer &server, int protocol = 0)
{
    // The protocol is a combo-box index. In these tests 0 is plain FTP, 1 is AUTH TLS (stored as
    // 'ProtocolAuthTLS') and 2 is implicit TLS.
    control<QComboBox>(&editor, "cboProtocol")->setCurrentIndex(protocol);
    control<QLineEdit>(&editor, "txtAddress")->setText(q(server.host()));
    control<QSpinBox>(&editor, "txtPort")->setValue(server.port());
    control<QLineEdit>(&editor, "txtUsername")->setText(q(server.user()));
    control<QLineEdit>(&editor, "txtPassword")->setText(q(server.password()));
}

// A row with no item in column 0 gives an empty string rather than being skipped. This keeps the
// list the same length as the table, so indexOf on it gives a row number.
QStringList rowNames(const QTableWidget *table)
{
    QStringList names;
    for (int row = 0; row < table->rowCount(); ++row)
        names << (table->item(row, 0) ? table->item(row, 0)->text() : QString());
    return names;
}

// The rows with the subfolders in name order (the server lists in its own order).
QString sortedRows(const QTableWidget *table)
{
    // The first row (the "     .." parent entry) stays in place and only the rest is sorted. For
    // example, "     ..|www|logs" becomes "     ..|logs|www". An empty table gives an empty
    // string.
    QStringList names = rowNames(table);
    if (!names.isEmpty()) {
        QStringList folders = names.mid(1);
        folders.sort();
        names = QStringList{names.first()} + folders;
    }
    return names.join("|");
}

QString statusText(const FolderSelectionController *browser)
{
    return labelText(browser, "txtStatus");
}

bool listingDone(const FolderSelectionController *browser)
{
    // The indicator is hidden while no listing runs, but isVisible is also false while the browser
    // itself is not shown. For that reason every wait pairs this check with a row count, a path or
    // a status.
    return !control<QWidget>(browser, "progressIndicator")->isVisible();
}

void doubleClickRow(QTableWidget *table, const QString &name)
{
    const QStringList names = rowNames(table);
    const int row = static_cast<int>(names.indexOf(name));
    // ASSERT_GE returns only from this helper, not from the test. The caller goes on and then
    // fails on its next wait, because the path never changes.
    ASSERT_GE(row, 0) << name.toStdString() << " not in " << names.join(",").toStdString();
    const QRect rect = table->visualItemRect(table->item(row, 0));
    // The row is clicked once and then double-clicked at its centre, as a user's pointer would.
    // Double-clicking a folder row enters that folder.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, rect.center());
}

void selectRow(QTableWidget *table, const QString &name)
{
    // The row is only selected, not entered, so the browser stays in the same folder.
    const int row = static_cast<int>(rowNames(table).indexOf(name));
    ASSERT_GE(row, 0);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(row, 0)).center());
}

// The shared profile list is emptied both before and after each test, so a profile made by one
// test never appears in the next. Advanced options are switched off so every test starts the
// editor from the same setting.
struct EditorServerFixture : testing::Test
{
    void SetUp() override
    {
        Profiles::sharedProfiles().items().clear();
        AppConfig::defaultConfig().setShowAdvancedOptions(false);
    }
    void TearDown() override { Profiles::sharedProfiles().items().clear(); }
};

} // namespace

TEST_F(EditorServerFixture, wizardMakesAProfileThatHoldsEverySettingAndSynchronises)
{
    FtpTestServer server;
    // On failure, the server process's log is printed to show why it did not start.
    ASSERT_TRUE(server.start({})) << server.process().log();
    // The root holds logs and www; www holds other and site; site holds nothing. The file
    // www/readme.txt must not appear, because the browser lists folders only. That is why /www
    // shows three rows and not four.
    mkdirs(server.root(), {"www/site", "www/other", "logs"});
    tidewell::test::writeFile(server.root() + "/www/readme.txt", "not a folder");
    // index.html in the local folder is the file the upload run at the end must place in
    // /www/site.
    const QString local = q(tidewell::test::makeTempFolder("local"));
    tidewell::test::writeFile(local.toStdString() + "/index.html", "<html/>");

    // The profile starts with an empty name; the name dialog gives it one after the wizard closes.
    auto profile = Profiles::sharedProfiles().newProfile(QString());
    ASSERT_NE(profile, nullptr);
    ProfileWizardController editor;
    editor.setProfile(profile.get());
    // The spy records the dialog's result code, so the test can check later that OK accepted the
    // wizard with 1.
    QSignalSpy finished(&editor, &QDialog::finished);
    editor.open();

    // These first-page choices appear later in the file as syncMethod 'Upload files to FTP server'
    // and DeleteObsolete True.
    click(&editor, "btnSyncMethodUpload");
    click(&editor, "btnDeleteObsolete");
    click(&editor, "btnNext");
    typeServer(editor, server);
    click(&editor, "btnTest");
    // The connection test runs asynchronously, so the label is polled until it reads "Pass". On a
    // time-out the last text is printed.
    ASSERT_TRUE(waitUntil([&] { return labelText(&editor, "txtTestResult").startsWith("Pass"); }))
        << labelText(&editor, "txtTestResult").toStdString();
    EXPECT_EQ(labelText(&editor, "txtTestResult"), "Pass, home directory is \"/\"");
    click(&editor, "btnNext");
    control<QLineEdit>(&editor, "txtLocalPath")->setText(local);

    // Down two levels and up, folders only; OK takes the selected subfolder.
    QStringList seen;
    // The handler has to be set up before btnSelectRemote is clicked, because that click returns
    // only after the browser dialog has closed. The seen list is read only after that.
    whenModal<FolderSelectionController>([&](FolderSelectionController *browser) {
        auto *table = control<QTableWidget>(browser, "tableViewFiles");
        auto *path = control<QLineEdit>(browser, "txtRemotePath");
        ASSERT_TRUE(waitUntil([&] { return listingDone(browser) && table->rowCount() == 3; }))
            << statusText(browser).toStdString();
        seen << sortedRows(table) << path->text() << statusText(browser);
        doubleClickRow(table, "www");
        ASSERT_TRUE(waitUntil([&] { return listingDone(browser) && path->text() == "/www" && table->rowCount() == 3; }));
        seen << sortedRows(table) << statusText(browser);
        doubleClickRow(table, "site");
        // /www/site has no subfolders, so only the parent entry remains and the status reads "0
        // folder".
        ASSERT_TRUE(waitUntil([&] { return listingDone(browser) && path->text() == "/www/site" && table->rowCount() == 1; }));
        seen << sortedRows(table) << statusText(browser);
        doubleClickRow(table, "     ..");
        ASSERT_TRUE(waitUntil([&] { return listingDone(browser) && path->text() == "/www" && table->rowCount() == 3; }));
        // Selecting site without entering it changes the path field to /www/site. OK then hands
        // that path to the editor's remote path field.
        selectRow(table, "site");
        seen << path->text();
        click(browser, "btnOk");
    });
    click(&editor, "btnSelectRemote");
    EXPECT_EQ(seen, (QStringList{"     ..|logs|www", "/", "2 folders", "     ..|other|site", "2 folders", "     ..",
                                 "0 folder", "/www/site"}));
    EXPECT_EQ(control<QLineEdit>(&editor, "txtRemotePath")->text(), "/www/site");

    // The Next button reads "OK" on the last basic page, so the next click on it closes the
    // wizard.
    EXPECT_EQ(control<QPushButton>(&editor, "btnNext")->text(), "OK");
    // The advanced pages too.
    click(&editor, "btnAdvanced");
    // Tab 3 holds the connection number and the exclusion filters, which the file stores as
    // connNumber 2 and exclusionExts '*.tmp'.
    control<QTabWidget>(&editor, "tabview")->setCurrentIndex(3);
    control<QSpinBox>(&editor, "connectionNumber")->setValue(2);
    QTest::keyClicks(control<QLineEdit>(&editor, "txtExclusionFilters"), "*.tmp");
    // Tab 4 holds the notification settings, which the file stores as notificationEnabled True and
    // Recipients.
    control<QTabWidget>(&editor, "tabview")->setCurrentIndex(4);
    click(&editor, "btnNotification");
    QTest::keyClicks(control<QLineEdit>(&editor, "txtRecipients"), "me@example.org");
    click(&editor, "btnNext");
    // Exactly one finished signal with result 1 means the wizard was accepted, not cancelled.
    ASSERT_EQ(finished.count(), 1);
    ASSERT_EQ(finished.at(0).at(0).toInt(), 1);

    auto naming = ProfileNameController::windowForProfile(profile.get());
    // The zero-delay timer runs only once exec below has started the dialog's event loop.
    // selectAll makes the typed name replace any text already in the field.
    QTimer::singleShot(0, naming.get(), [&] {
        naming->txtName()->selectAll();
        QTest::keyClicks(naming->txtName(), "My Site");
        click(naming.get(), "btnOk");
    });
    ASSERT_EQ(naming->exec(), 1);
    // The dialog does not write the name into the profile; the test copies it over. updateSettings
    // then moves the editor's field values into the profile before it is saved.
    profile->setName(naming->txtName()->text());
    editor.updateSettings();
    ASSERT_TRUE(profile->save());

    // One "key type value" line per stored key, in the order readProfileFile lists them, with
    // capitalised keys first. Folders holds the local folder (%1) and then the remote folder. Port
    // is the test server's port (%2).
    const QString expected = QString("Address str '127.0.0.1'\n"
                                     "ConflictAction int 0\n"
                                     "DeleteObsolete bool True\n"
                                     "FastSync bool False\n"
                                     "Folders list ['%1', '/www/site']\n"
                                     "LastSyncSuccess bool False\n"
                                     "Passive bool True\n"
                                     "Port int %2\n"
                                     "ProtocolType str 'ProtocolFTP'\n"
                                     "Recipients str 'me@example.org'\n"
                                     "UseTempFile bool True\n"
                                     "UserName str 'user'\n"
                                     "anomymous bool False\n"
                                     "connNumber int 2\n"
                                     "deleteLocalFiles bool False\n"
                                     "deleteRemoteFiles bool False\n"
                                     "exclusionExts str '*.tmp'\n"
                                     "inclusionExts str ''\n"
                                     "localTimeOffset int 0\n"
                                     "moveLocalFiles bool False\n"
                                     "moveLocalFilesFolder str ''\n"
                                     "name str 'My Site'\n"
                                     "notificationEnabled bool True\n"
                                     "password str 'secret'\n"
                                     "remoteTimeOffset int 0\n"
                                     "syncMethod str 'Upload files to FTP server'\n"
                                     "updateLocalTime bool True\n"
                                     "updateRemoteTime bool True\n")
                                 .arg(local)
                                 .arg(server.port());
    EXPECT_EQ(readProfileFile(profile->profileID()).toStdString(), expected.toStdString());

    // The preview-and-sync run uploads index.html into the remote folder chosen in the browser.
    profile->start(RunTypePreviewAndSync);
    EXPECT_TRUE(profile->lastSyncSuccess());
    EXPECT_TRUE(QFile::exists(q(server.root()) + "/www/site/index.html"));
}

// Each row: a server, the protocol entry and password typed, what the test says.
TEST_F(EditorServerFixture, connectionTestSaysWhetherTheServerTakesThePageValues)
{
    // Each case starts its own server, so the options can differ from case to case, and a stopped
    // server does not affect the other cases.
    struct Case
    {
        const char *name;
        FtpTestServer::Options options;
        int protocol;
        const char *password; // null: the server's
        // When true, the server is stopped after the page has been filled in. The port field then
        // holds a real port number that nothing answers on.
        bool closePort;
        bool passes;
    };
    // Only a plain FTP server and a Vsftpd server with implicit TLS are expected to pass. A wrong
    // password, a refused port and AUTH TLS on a plain server must all fail.
    const Case cases[] = {
        {"plain FTP", {}, 0, nullptr, false, true},
        {"wrong password", {}, 0, "wrong", false, false},
        {"closed port", {}, 0, nullptr, true, false},
        {"AUTH TLS refused by a plain server", {}, 1, nullptr, false, false},
        {"implicit TLS", {.kind = FtpTestServer::Kind::Vsftpd, .tls = FtpTestServer::Tls::Implicit}, 2, nullptr,
         false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FtpTestServer server;
        ASSERT_TRUE(server.start(c.options)) << server.process().log();
        Profile profile;
        ProfileWizardController editor;
        editor.setProfile(&profile);
        editor.setWizardMode(false);
        editor.open();
        typeServer(editor, server, c.protocol);
        if (c.password)
            control<QLineEdit>(&editor, "txtPassword")->setText(c.password);
        if (c.closePort)
            server.process().stop();
        click(&editor, "btnTest");
        // The result label starts empty, so any text at all means the test has finished.
        ASSERT_TRUE(waitUntil([&] { return !labelText(&editor, "txtTestResult").isEmpty(); }));
        auto *result = control<QLabel>(&editor, "txtTestResult");
        const QString home = q(server.homePath());
        // The home path comes from the server object, because it depends on the kind of server.
        EXPECT_EQ(result->text(), c.passes ? QString("Pass, home directory is \"%1\"").arg(home) : "Failed to connect!");
        // A pass is shown in blue and a failure in red.
        EXPECT_EQ(result->palette().color(QPalette::WindowText), c.passes ? QColor(Qt::blue) : QColor(Qt::red));
        EXPECT_TRUE(control<QPushButton>(&editor, "btnTest")->isEnabled());
        // After a pass or a failure, the profile's settings must still equal a default
        // ProfileSettings. This shows the test read only the page.
        EXPECT_TRUE(profile.settings() == ProfileSettings()) << "the test writes nothing into the profile";
    }
}

// The line of `key` in readProfileFile's listing.
static QString storedLine(const QString &key)
{
    // The file of profile 1234 is read again on every call. Matching on the key plus a space keeps
    // "Port" from matching a longer key that starts the same way. An empty QString means no line
    // was found.
    const QStringList lines = readProfileFile(QStringLiteral("1234")).split('\n');
    for (const QString &line : lines) {
        if (line.startsWith(key + ' '))
            return line;
    }
    return {};
}

// Profile 1234 as its file holds it, in the editor at the connection page.
struct StoredProfileEditor
{
    // The profile is declared before the editor, so it is destroyed after the editor that points
    // at it.
    Profile profile;
    ProfileWizardController editor;

    // It returns false, and leaves the editor untouched, when the file cannot be loaded. nodiscard
    // keeps callers from ignoring that result. Tab 1 is the connection page.
    [[nodiscard]] bool openAtConnectionPage()
    {
        profile.setProfileID("1234");
        if (!profile.load())
            return false;
        editor.setProfile(&profile);
        editor.setWizardMode(false);
        editor.open();
        control<QTabWidget>(&editor, "tabview")->setCurrentIndex(1);
        return true;
    }
};

// The page's connection test and the folder browser both fail with the
// refusal, and the listener sees no connection at all.
static void expectTestAndBrowserRefuse(ProfileWizardController &editor, const QString &refusal,
                                       const tidewell::test::RecordingListener &listener)
{
    // Fatal failures here end only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the test as well.
    click(&editor, "btnTest");
    ASSERT_TRUE(waitUntil([&] { return !labelText(&editor, "txtTestResult").isEmpty(); }));
    EXPECT_EQ(labelText(&editor, "txtTestResult"), "Failed to connect!");
    EXPECT_TRUE(labelText(&editor, "txtTestDetail").startsWith(refusal))
        << labelText(&editor, "txtTestDetail").toStdString();

    // The remote-folder button is on tab 2, so that tab is made current before it is clicked.
    control<QTabWidget>(&editor, "tabview")->setCurrentIndex(2);
    QString status;
    whenModal<FolderSelectionController>([&](FolderSelectionController *browser) {
        EXPECT_TRUE(waitUntil([&] { return listingDone(browser) && statusText(browser).startsWith("Failed"); }))
            << statusText(browser).toStdString();
        status = statusText(browser);
        click(browser, "btnCancel");
    });
    click(&editor, "btnSelectRemote");
    // The browser's status names the host on its first line and gives the same refusal as the page
    // on the next line.
    EXPECT_TRUE(status.startsWith("Failed to connect: 127.0.0.1\n" + refusal)) << status.toStdString();
    // The listener sees no connection and receives no bytes, which shows that neither the test nor
    // the browser opened a socket.
    EXPECT_EQ(listener.connections(), 0);
    EXPECT_EQ(listener.received(), "");
}

// A port stored by hand that no connection can use (one that used to wrap to
// 16 bits, text, a real, a boolean): the page shows it as the file holds it,
// in red; the connection test and the folder browser name it and send
// nothing; OK keeps it in the file until the user chooses a port.
TEST_F(EditorServerFixture, aStoredPortNoConnectionCanUseIsShownInvalidAndNeverReachesTheNetwork)
{
    // The listener accepts connections on a free port and counts them. Every stored port below is
    // built from that port, so any connection attempt would be recorded there.
    tidewell::test::RecordingListener listener;
    ASSERT_TRUE(listener.isListening()) << listener.error();
    const QString port = QString::number(listener.port());
    // stored is written into the file as a Python expression; shown is how the port field must
    // display it. With a listener on port 2121, for example, the cases store 67657, '2121', 2121.5
    // and True. 67657 minus 65536 is 2121, so a port cut to 16 bits would reach the listener.
    const struct
    {
        const char *name;
        QString stored; // a Python expression
        QString shown;
    } cases[] = {
        {"wraps to the listener", port + " + 65536", QString::number(listener.port() + 65536)},
        {"text", "'" + port + "'", '"' + port + '"'},
        {"real", port + ".5", port + ".5"},
        {"boolean", "True", "true"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same file for profile 1234, so cases do not carry values over
        // to one another.
        writePlistWithPython(profilePathForID("1234"),
                             QString("{'name': 'Site', 'Address': '127.0.0.1', 'UserName': 'user', 'password': "
                                     "'secret', 'ProtocolType': 'ProtocolFTP', 'Folders': ['/tmp', '/www'], "
                                     "'Port': %1}")
                                 .arg(c.stored));
        // The Port line as first written, to compare with the line after OK has saved the profile.
        const QString stored = storedLine("Port");
        StoredProfileEditor opened;
        ASSERT_TRUE(opened.openAtConnectionPage());
        Profile &profile = opened.profile;
        ProfileWizardController &editor = opened.editor;

        auto *portField = control<QSpinBox>(&editor, "txtPort");
        // The same refusal text must appear in the field's tool tip, in the test detail and in the
        // browser's status.
        const QString refusal = "The port " + c.shown + " is not a port number from 1 to 65535";
        EXPECT_EQ(portField->text(), c.shown);
        EXPECT_EQ(portField->palette().color(QPalette::Text), QColor(Qt::red));
        EXPECT_TRUE(portField->toolTip().startsWith(refusal)) << portField->toolTip().toStdString();

        ASSERT_NO_FATAL_FAILURE(expectTestAndBrowserRefuse(editor, refusal, listener));

        // OK with another change: the port stays as the file holds it.
        control<QTabWidget>(&editor, "tabview")->setCurrentIndex(1);
        control<QLineEdit>(&editor, "txtUsername")->setText("other");
        editor.updateSettings();
        ASSERT_TRUE(profile.save());
        EXPECT_EQ(storedLine("Port"), stored);
        EXPECT_EQ(storedLine("UserName"), "UserName str 'other'");

        // A port chosen replaces it, and the field is no longer red.
        portField->setValue(2121);
        EXPECT_EQ(portField->text(), "2121");
        EXPECT_NE(portField->palette().color(QPalette::Text), QColor(Qt::red));
        editor.updateSettings();
        ASSERT_TRUE(profile.save());
        EXPECT_EQ(storedLine("Port"), "Port int 2121");
    }
}

// A protocol stored by hand that names none (an unknown text, an array): no
// entry is chosen and the page says why in red; the test and the browser
// send nothing (the last entry used to be taken for it); OK keeps it until
// the user chooses an entry.
TEST_F(EditorServerFixture, aStoredProtocolThatNamesNoneIsChosenByNobodyAndNeverReachesTheNetwork)
{
    tidewell::test::RecordingListener listener;
    ASSERT_TRUE(listener.isListening()) << listener.error();
    // Neither an unknown string nor an array names a protocol. shown is how the page quotes each
    // of them.
    const struct
    {
        const char *stored; // a Python expression
        const char *shown;
    } cases[] = {{"'ProtocolSFTP'", "\"ProtocolSFTP\""}, {"['ProtocolSSL']", "[\"ProtocolSSL\"]"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        // Port is the listener's port, which is valid. A connection attempt with any protocol
        // would therefore reach the listener and be counted.
        writePlistWithPython(profilePathForID("1234"),
                             QString("{'name': 'Site', 'Address': '127.0.0.1', 'UserName': 'user', 'password': "
                                     "'secret', 'Folders': ['/tmp', '/www'], 'Port': %1, 'ProtocolType': %2}")
                                 .arg(listener.port())
                                 .arg(c.stored));
        const QString stored = storedLine("ProtocolType");
        StoredProfileEditor opened;
        ASSERT_TRUE(opened.openAtConnectionPage());
        Profile &profile = opened.profile;
        ProfileWizardController &editor = opened.editor;

        auto *protocol = control<QComboBox>(&editor, "cboProtocol");
        const QString refusal = QString("The protocol %1 is not one this program knows").arg(c.shown);
        // An index of -1 means no entry is chosen.
        EXPECT_EQ(protocol->currentIndex(), -1);
        EXPECT_TRUE(labelText(&editor, "txtProtocolDesc").startsWith(refusal))
            << labelText(&editor, "txtProtocolDesc").toStdString();
        EXPECT_EQ(control<QLabel>(&editor, "txtProtocolDesc")->palette().color(QPalette::WindowText),
                  QColor(Qt::red));
        // The valid port still loads, even though the protocol does not.
        EXPECT_EQ(control<QSpinBox>(&editor, "txtPort")->value(), listener.port());

        ASSERT_NO_FATAL_FAILURE(expectTestAndBrowserRefuse(editor, refusal, listener));

        // Saving with no protocol chosen keeps the stored expression as it was.
        editor.updateSettings();
        ASSERT_TRUE(profile.save());
        EXPECT_EQ(storedLine("ProtocolType"), stored);

        control<QTabWidget>(&editor, "tabview")->setCurrentIndex(1);
        // Choosing entry 1 replaces the stored value, and the description changes to that entry's
        // text.
        protocol->setCurrentIndex(1);
        EXPECT_EQ(labelText(&editor, "txtProtocolDesc"), "Establish an AUTH SSL secure channel after connection");
        editor.updateSettings();
        ASSERT_TRUE(profile.save());
        EXPECT_EQ(storedLine("ProtocolType"), "ProtocolType str 'ProtocolAuthTLS'");
    }
}

// The user sees what a certificate trusted on first use is, and a failed test records nothing.
TEST_F(EditorServerFixture, connectionTestShowsAnUnverifiedCertificateAndRecordsItOnlyWhenPassing)
{
    FtpTestServer server;
    // A server with explicit TLS, reached with protocol entry 1.
    ASSERT_TRUE(server.start({.tls = FtpTestServer::Tls::Explicit})) << server.process().log();
    const QString record = applicationSupportFolder() + "/TrustedCertificates.plist";
    // The record file is removed first, so a fingerprint left by an earlier run cannot make the
    // first check pass.
    QFile::remove(record);
    // Records are keyed by host and port.
    const QString key = QString("127.0.0.1:%1").arg(server.port());
    Profile profile;
    ProfileWizardController editor;
    editor.setProfile(&profile);
    editor.open();
    click(&editor, "btnNext");
    typeServer(editor, server, 1);
    // The wrong password comes first. A fingerprint found after the second attempt must therefore
    // come from the attempt that passed.
    for (const char *password : {"wrong", "secret"}) {
        SCOPED_TRACE(password);
        control<QLineEdit>(&editor, "txtPassword")->setText(password);
        // Clearing the label makes the wait below see the new result, not the one left from the
        // previous attempt.
        control<QLabel>(&editor, "txtTestResult")->clear();
        click(&editor, "btnTest");
        ASSERT_TRUE(waitUntil([&] { return !labelText(&editor, "txtTestResult").isEmpty(); }));
        const QString detail = labelText(&editor, "txtTestDetail");
        EXPECT_TRUE(detail.contains("The server's certificate failed verification")) << detail.toStdString();
        const bool passed = QString(password) == "secret";
        // A missing file gives an empty map, and a missing key gives an empty string. An empty
        // value therefore means nothing was recorded.
        const QString recorded = PropertyList::readFile(record).value_or(QVariantMap()).value(key).toString();
        EXPECT_EQ(recorded.isEmpty(), !passed);
        if (passed)
            EXPECT_TRUE(detail.contains("SHA-256 fingerprint: " + recorded)) << detail.toStdString();
        else
            EXPECT_TRUE(detail.contains("Nothing was recorded.")) << detail.toStdString();
    }
}

// A server that never answers: closing the editor ends the test at once.
TEST_F(EditorServerFixture, closingTheEditorDuringAConnectionTestDoesNotWaitForTheServer)
{
    FtpTestServer server;
    // The server never answers USER, so the connection test cannot finish on its own.
    ASSERT_TRUE(server.start({.extra = {"--stall", "USER"}})) << server.process().log();
    Profile profile;
    auto editor = std::make_unique<ProfileWizardController>();
    editor->setProfile(&profile);
    editor->open();
    click(editor.get(), "btnNext");
    typeServer(*editor, server);
    click(editor.get(), "btnTest");
    // After 300 ms the test is still waiting on the server. The disabled Test button shows that it
    // is running.
    QTest::qWait(300);
    EXPECT_FALSE(control<QPushButton>(editor.get(), "btnTest")->isEnabled()) << "the test runs";
    QElapsedTimer timer;
    timer.start();
    click(editor.get(), "btnCancel");
    // The timer also covers destroying the editor, so any wait done during destruction would count
    // against the 5000 ms limit.
    editor.reset();
    EXPECT_LT(timer.elapsed(), 5000);
}

TEST_F(EditorServerFixture, browserFallsBackOnceToTheHomeFolderWhenAListingFails)
{
    // Each case starts its browser in a folder that cannot be listed. rows, status and colour
    // describe the browser once it has settled.
    struct Case
    {
        const char *name;
        std::vector<std::string> extra;
        QString start;
        QStringList rows;
        QString status;
        QColor colour;
    };
    // In the first case the browser falls back to the home folder "/", whose listing shows the
    // parent entry and home-sub in black. In the second case the server refuses MLSD, so the home
    // listing fails too: no rows, and a red status.
    const Case cases[] = {
        // The home listing's own status replaces the failure: it tells of what is shown.
        {"a start folder that cannot be entered", {}, "/missing", {"     ..", "home-sub"}, "1 folder", Qt::black},
        {"the home folder fails as well", {"--refuse", "MLSD"}, "/missing", {}, "Failed to list directory: /",
         Qt::red},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FtpTestServer server;
        ASSERT_TRUE(server.start({.extra = c.extra})) << server.process().log();
        mkdirs(server.root(), {"home-sub"});
        Profile profile;
        profile.setAddress(q(server.host()));
        profile.setPort(server.port());
        profile.setUserName(q(server.user()));
        profile.setPassword(q(server.password()));
        FolderSelectionController browser;
        // No dialog is run here; showing the browser starts its listing of the start folder.
        browser.setClient(profile.newFTPClient());
        browser.setCurrentDir(c.start);
        browser.show();
        ASSERT_TRUE(waitUntil([&] { return listingDone(&browser) && statusText(&browser) == c.status; }))
            << statusText(&browser).toStdString();
        // Another 300 ms with no change shows that the browser makes only one fallback and does
        // not start listing again.
        QTest::qWait(300); // nothing more comes: no listing without end
        EXPECT_TRUE(listingDone(&browser));
        EXPECT_EQ(statusText(&browser), c.status);
        EXPECT_EQ(control<QLabel>(&browser, "txtStatus")->palette().color(QPalette::WindowText), c.colour);
        EXPECT_EQ(rowNames(control<QTableWidget>(&browser, "tableViewFiles")), c.rows);
        EXPECT_EQ(browser.remotePath(), "/") << "the home folder";
    }
}

TEST_F(EditorServerFixture, browserThatCannotConnectKeepsTheStartFolderAndClosesAtOnce)
{
    FtpTestServer server;
    // The server never answers USER, so the browser stays in its "Connecting" state.
    ASSERT_TRUE(server.start({.extra = {"--stall", "USER"}})) << server.process().log();
    Profile profile;
    profile.setAddress(q(server.host()));
    profile.setPort(server.port());
    // No password is set; the server stalls before it would ask for one.
    profile.setUserName(q(server.user()));
    auto browser = std::make_unique<FolderSelectionController>();
    browser->setClient(profile.newFTPClient());
    browser->setCurrentDir("/www");
    browser->show();
    ASSERT_TRUE(waitUntil([&] { return statusText(browser.get()).startsWith("Connecting"); }, 10000))
        << statusText(browser.get()).toStdString();
    EXPECT_EQ(statusText(browser.get()), QString("Connecting %1...").arg(q(server.host())));
    QElapsedTimer timer;
    timer.start();
    click(browser.get(), "btnCancel");
    // Cancel gives result 0, and remotePath still returns the start folder, because no listing
    // ever replaced it.
    EXPECT_EQ(browser->result(), 0);
    EXPECT_EQ(browser->remotePath(), "/www");
    // The timer covers destroying the browser too, which must not wait for the stalled login.
    browser.reset();
    EXPECT_LT(timer.elapsed(), 5000) << "closing waits out no time-out";

    // With the server stopped, the second browser's connection is refused. Its status becomes a
    // failure that names the host, and the start folder is kept.
    server.process().stop();
    browser = std::make_unique<FolderSelectionController>();
    browser->setClient(profile.newFTPClient());
    browser->setCurrentDir("/www");
    browser->show();
    ASSERT_TRUE(waitUntil([&] { return listingDone(browser.get()) && statusText(browser.get()).startsWith("Failed"); }));
    EXPECT_EQ(statusText(browser.get()), QString("Failed to connect: %1").arg(q(server.host())));
    EXPECT_EQ(browser->remotePath(), "/www") << "OK still gives the start folder";
}

// The goodbye to a server that no longer answers happens off the main thread:
// closing the browser after its listing waits out no time-out.
TEST_F(EditorServerFixture, closingTheBrowserDoesNotWaitForTheServersGoodbye)
{
    FtpTestServer server;
    // The server lists normally but never answers QUIT, which is sent when the browser closes its
    // connection.
    ASSERT_TRUE(server.start({.extra = {"--stall", "QUIT"}})) << server.process().log();
    mkdirs(server.root(), {"www"});
    Profile profile;
    profile.setAddress(q(server.host()));
    profile.setPort(server.port());
    profile.setUserName(q(server.user()));
    profile.setPassword(q(server.password()));
    auto browser = std::make_unique<FolderSelectionController>();
    browser->setClient(profile.newFTPClient());
    browser->setCurrentDir("/");
    browser->show();
    // "1 folder" is the www folder under the root.
    ASSERT_TRUE(waitUntil([&] { return listingDone(browser.get()) && statusText(browser.get()) == "1 folder"; }, 10000))
        << statusText(browser.get()).toStdString();
    QElapsedTimer timer;
    timer.start();
    click(browser.get(), "btnOk");
    // The timer covers both the OK click and the browser's destruction.
    browser.reset();
    // The goodbye alone may take three seconds, during which every running
    // transfer would wait for the main thread too.
    EXPECT_LT(timer.elapsed(), 2000) << "closing waits for no answer to QUIT";
}
