#pragma once

#include "Interface/Editor/ProfileDraft.h"

#include <QWidget>
#include <memory>

class FTPClient;
class QMenu;
class SerialQueue;

namespace Ui {
class TabConnection;
}

// The second page of the profile editor: the server, the log-in and the
// protocol, a menu of sample rows and a connection test.
//
// The test runs on a queue of its own, never on the main thread (transfer
// workers take every item through the main thread, so a wait there would stall
// every run), and closing the editor aborts it at once.
class TabConnection : public QWidget
{
    Q_OBJECT

public:
    explicit TabConnection(ProfileDraft &draft, QWidget *parent = nullptr);
    ~TabConnection() override;

    // Writes the page into the draft.
    void updateSettings();

    // The draft's settings with the page's connection values, as the test uses them.
    [[nodiscard]] ProfileSettings pageSettings() const;

signals:
    // The connection test has shown its result.
    void testFinished();

private:
    void cboProtocolSelectionDidChange(int index);
    // The user or the protocol set a port: it replaces a stored one that was kept.
    void portChosen();
    void showConnHistory();
    void testConnection();

    struct TestResult
    {
        bool passed = false;
        QString homeDirectory;
        QString error; // why the connection failed
        QString certificateNote;
    };
    void showTestResult(const TestResult &result);

    ProfileDraft &m_draft;
    std::unique_ptr<Ui::TabConnection> ui;
    QMenu *mnuHistory = nullptr;
    std::unique_ptr<SerialQueue> m_testQueue;
    // The client of the running test, for the abort.
    std::shared_ptr<FTPClient> m_testClient;
    // The stored port cannot be connected to and no port was chosen since:
    // the page gives the stored one back as it was.
    bool m_keepStoredPort = false;
    // The same for a stored protocol that names none.
    bool m_keepStoredProtocol = false;
};
