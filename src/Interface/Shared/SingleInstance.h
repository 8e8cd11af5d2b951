#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

// One windowed Tidewell per user (per application folder): two would keep two
// lists of the same profiles and overwrite each other's files. The first
// launch holds a lock file in the application folder and listens on a local
// socket; a later launch finds the lock held, asks the first one through the
// socket to show its main window, and ends.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    enum class Outcome
    {
        First,          // this process is the one instance
        OtherRaised,    // another one runs and was asked to come to the front
        OtherSilent,    // another one holds the lock but did not answer
    };
    // Call once, before the windows are made.
    Outcome acquire();

    // The socket through which later launches reach this instance.
    [[nodiscard]] static QString serverName();

signals:
    // Another launch asked for the main window.
    void reopenRequested();

private:
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
