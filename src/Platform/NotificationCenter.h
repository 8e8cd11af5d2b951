#pragma once

#include "Platform/Notification.h"

#include <QHash>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Named notifications delivered synchronously, on the posting thread, to every
// observer registered for the name, in the order of registration. Observers are
// added and removed from any thread while others post. Windows hop to the main
// thread themselves inside their handlers.
class NotificationCenter
{
public:
    using ObserverId = quint64;
    using Handler = std::function<void(const Notification &)>;

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter &) = delete;
    NotificationCenter &operator=(const NotificationCenter &) = delete;

    // The one centre the engine posts to and the windows observe.
    static NotificationCenter &defaultCenter();

    // Registers the handler for the name; the id removes it again.
    [[nodiscard]] ObserverId addObserver(const QString &name, Handler handler);

    // After this returns the handler is not running on any other thread and is
    // never called again, so the observer may be destroyed. A handler may remove
    // itself (or another) while it runs. Removing blocks while the handler runs
    // on another thread: the remover must not hold a lock that the handler
    // takes. On the main thread the wait keeps serving main-thread work, so a
    // handler that hands work to the main thread synchronously cannot deadlock it.
    void removeObserver(ObserverId id);

    void post(const QString &name, const QVariant &object = {}, const QVariantMap &userInfo = {});
    void post(const Notification &notification);

private:
    struct Observer;

    std::mutex m_mutex;
    QHash<QString, std::vector<std::shared_ptr<Observer>>> m_byName;
    QHash<ObserverId, std::shared_ptr<Observer>> m_byId;
    ObserverId m_lastId = 0;
};
