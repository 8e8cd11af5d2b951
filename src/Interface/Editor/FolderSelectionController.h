#pragma once

#include <QDateTime>
#include <QDialog>
#include <QIcon>
#include <QList>
#include <QString>
#include <memory>

class FTPClient;
class SerialQueue;

namespace Ui {
class FolderSelectionController;
}

// The modal dialog in which the user picks a folder on the server: it lists one
// folder level at a time, subfolders only, walks down on a double click and up
// through the ".." row, and gives the text of its path field on OK (exec() 1).
//
// Every command to the server runs on the queue "folder-list-queue"; the rows
// reach the table as a finished list on the main thread, behind a guard, so a
// listing that outlives the dialog changes nothing. Closing the dialog aborts a
// listing that still waits for the server and disconnects the client.
class FolderSelectionController : public QDialog
{
    Q_OBJECT

public:
    explicit FolderSelectionController(QWidget *parent = nullptr);
    ~FolderSelectionController() override;

    // Set by the opener before exec(): the client (not connected yet) and the
    // folder to start in (empty: the log-in folder).
    void setClient(std::shared_ptr<FTPClient> client);
    void setCurrentDir(const QString &folder);
    [[nodiscard]] QString currentDir() const { return m_currentDir; }

    // The text of the path field: the dialog's result.
    [[nodiscard]] QString remotePath() const;

    // One row of the table.
    struct Row
    {
        QString remoteName;
        QDateTime remoteModification;
    };

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct Session;
    struct Listing;

    void listCurrentDir();
    void tableViewDoubleClicked();
    void tableViewSelectionDidChange();
    void updateStateString(const QString &text, const QColor &color);
    void showListing(const Listing &listing);
    void setCurrentDirShown(const QString &folder);
    void setListing(bool running);

    std::unique_ptr<Ui::FolderSelectionController> ui;
    std::shared_ptr<Session> m_session;
    std::unique_ptr<SerialQueue> queueForFolderScan;
    QString m_currentDir;
    QList<Row> files;
    QIcon folder;
    bool m_started = false;
};
