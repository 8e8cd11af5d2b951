#pragma once

#include "Model/ItemTree/FileItem.h"
#include "Model/Profile/ProfileState.h"
#include "Model/Profile/RunFigures.h"
#include "Platform/NotificationCenter.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <vector>

class Profile;

// How a window follows the runs of one profile. A run tells its states on its
// own thread (a cancel on the cancelling one) and its notifications on the
// scan's and the transfer workers' threads; the observer makes the hop to the
// main thread and gives the window typed signals there, each with the run's
// figures taken together as the window handles it.
//
// A state is handed over synchronously: the run waits until the window has
// followed it, so what the window shows keeps the order of the states. The
// notifications are handed over without the run waiting; the items they name
// are pinned until then. Nothing is told for a profile that is no longer
// followed (observed anew, stopped, or deleted) nor to a window that is gone.
class RunObserver : public QObject
{
    Q_OBJECT

public:
    explicit RunObserver(QObject *parent = nullptr);
    ~RunObserver() override;

    // Follows `profile` from now on, and none other (null: none). Of the run's
    // notifications only those whose signals have receivers are followed, so
    // the receivers connect before this.
    void observe(Profile *profile);
    // Follows nothing from now on: no signal comes after this for anything the
    // run told before. A window calls it before it goes.
    void stop();

signals:
    // The profile's state changed; its run waits until this has returned.
    void stateChanged(ProfileState state, const RunFigures &figures);
    // The tree of the last preview was replaced or emptied; a view lets the
    // old one go (at once when the main thread replaced it).
    void treeReplaced();
    // The remote scan listed a folder; its path and entry count are taken
    // on the scan's thread, which owns the folder's list while it lists.
    void folderListed(const QString &remotePath, qint64 itemCount, const RunFigures &figures);
    // Bytes moved: the items that changed since the last of these (from
    // several workers, in one main-thread update).
    void progressChanged(const QList<FileItem::Ptr> &items, const RunFigures &figures);
    // A transfer worker handled an item: why it did not complete (empty when
    // it did), and whether a stop cut it off.
    void fileEnded(const FileItem::Ptr &item, const QString &reason, bool stopped, const RunFigures &figures);
    // A run that cannot go on, or cannot start, says why.
    void errorMessage(const QString &message);

private:
    struct ProgressQueue;
    // Tells on the main thread, without waiting, what `tell` emits, unless
    // the observer no longer follows `profile` by then.
    template <typename Tell> static void tellLater(const QPointer<RunObserver> &self, const Profile *profile, Tell tell);
    void followNotifications(Profile *profile);

    QPointer<Profile> m_profile;
    std::vector<QMetaObject::Connection> m_connections;
    std::vector<NotificationCenter::ObserverId> m_observers;
};
