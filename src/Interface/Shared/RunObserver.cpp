#include "Interface/Shared/RunObserver.h"

#include "Model/Profile/Profile.h"
#include "Model/Profile/SyncNotifications.h"
#include "Platform/MainThread.h"

#include <QMetaMethod>
#include <memory>
#include <mutex>

namespace {

// The profile a notification says it belongs to; compared, never followed,
// off the main thread. Rate events carry none and never match.
const QObject *postedProfile(const Notification &notification)
{
    return notification.userInfo.value(QStringLiteral("profile")).value<QObject *>();
}

// The folder a folder-listed notification names, posted pinned or as a
// plain pointer.
const FileItem *postedFolder(const QVariant &object)
{
    if (object.metaType() == QMetaType::fromType<FileItem::Ptr>())
        return object.value<FileItem::Ptr>().get();
    return object.value<FileItem *>();
}

} // namespace

// Progress events come in bursts from several workers; one main-thread
// update at a time takes all the items that changed meanwhile.
struct RunObserver::ProgressQueue
{
    std::mutex lock;
    QList<FileItem::Ptr> items;
    bool queued = false;
};

RunObserver::RunObserver(QObject *parent) : QObject(parent) {}

RunObserver::~RunObserver()
{
    stop();
}

template <typename Tell> void RunObserver::tellLater(const QPointer<RunObserver> &self, const Profile *profile, Tell tell)
{
    MainThread::runAsync([self, profile, tell = std::move(tell)] {
        if (self && self->m_profile == profile)
            tell(*self, self->m_profile->figures());
    });
}

void RunObserver::observe(Profile *profile)
{
    stop();
    if (!profile)
        return;
    m_profile = profile;
    const QPointer<RunObserver> self(this);
    // Told on the run's thread (or the cancelling one), which waits until the
    // window has followed the state.
    m_connections.push_back(connect(
        profile, &Profile::stateChanged, this,
        [self, profile](ProfileState state) {
            MainThread::runSync([&] {
                if (self && self->m_profile == profile)
                    emit self->stateChanged(state, profile->figures());
            });
        },
        Qt::DirectConnection));
    // The old tree is let go at once; the new one is read only when its
    // preview has ended.
    m_connections.push_back(connect(
        profile, &Profile::rootItemsChanged, this,
        [self, profile] {
            const auto tell = [self, profile] {
                if (self && self->m_profile == profile)
                    emit self->treeReplaced();
            };
            if (MainThread::isCurrent())
                tell();
            else
                MainThread::runAsync(tell);
        },
        Qt::DirectConnection));
    followNotifications(profile);
}

void RunObserver::followNotifications(Profile *profile)
{
    const QPointer<RunObserver> self(this);
    const QObject *own = profile;
    NotificationCenter &center = NotificationCenter::defaultCenter();
    const auto wanted = [this](auto signal) { return isSignalConnected(QMetaMethod::fromSignal(signal)); };

    if (wanted(&RunObserver::folderListed)) {
        m_observers.push_back(center.addObserver(SyncNotificationFolderListed, [self, profile, own](const Notification &n) {
            const FileItem *folder = postedFolder(n.object);
            if (postedProfile(n) != own || !folder)
                return;
            // Read here, on the scan's thread, which owns the folder's list now.
            const qint64 count = folder->childCount();
            const QString path = folder->remotePath();
            tellLater(self, profile, [count, path](RunObserver &observer, const RunFigures &figures) {
                emit observer.folderListed(path, count, figures);
            });
        }));
    }
    if (wanted(&RunObserver::progressChanged)) {
        const auto queue = std::make_shared<ProgressQueue>();
        m_observers.push_back(
            center.addObserver(SyncNotificationPercentChanged, [self, profile, own, queue](const Notification &n) {
                if (postedProfile(n) != own)
                    return;
                const FileItem::Ptr item = n.object.value<FileItem::Ptr>();
                {
                    std::lock_guard guard(queue->lock);
                    if (item && (queue->items.isEmpty() || queue->items.back() != item))
                        queue->items.push_back(item);
                    if (queue->queued)
                        return;
                    queue->queued = true;
                }
                tellLater(self, profile, [queue](RunObserver &observer, const RunFigures &figures) {
                    QList<FileItem::Ptr> items;
                    {
                        std::lock_guard guard(queue->lock);
                        items.swap(queue->items);
                        queue->queued = false;
                    }
                    emit observer.progressChanged(items, figures);
                });
            }));
    }
    if (wanted(&RunObserver::fileEnded)) {
        m_observers.push_back(center.addObserver(SyncNotificationFileEnd, [self, profile, own](const Notification &n) {
            const FileItem::Ptr item = n.object.value<FileItem::Ptr>();
            if (postedProfile(n) != own || !item)
                return;
            const QString reason = n.userInfo.value(QStringLiteral("reason")).toString();
            const bool stopped = n.userInfo.value(QStringLiteral("stopped")).toBool();
            tellLater(self, profile, [item, reason, stopped](RunObserver &observer, const RunFigures &figures) {
                emit observer.fileEnded(item, reason, stopped, figures);
            });
        }));
    }
    if (wanted(&RunObserver::errorMessage)) {
        m_observers.push_back(center.addObserver(SyncErrorMessage, [self, profile, own](const Notification &n) {
            if (postedProfile(n) != own)
                return;
            const QString message = n.object.toString();
            tellLater(self, profile,
                      [message](RunObserver &observer, const RunFigures &) { emit observer.errorMessage(message); });
        }));
    }
}

void RunObserver::stop()
{
    // First: a hand-over already on its way, or served while a handler is
    // awaited below, then finds nothing to tell.
    m_profile = nullptr;
    for (const QMetaObject::Connection &connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    for (const NotificationCenter::ObserverId id : m_observers)
        NotificationCenter::defaultCenter().removeObserver(id);
    m_observers.clear();
}
