/*
 * Keeps each observer in two indexes under m_mutex: by name, in registration order, for delivery,
 * and by id for removal. post copies the name's list under that lock and runs the handlers without
 * it, so a handler may add or remove observers. Each Observer records which threads are inside its
 * handler. removeObserver unlinks the observer, marks it removed and waits until no other thread
 * remains inside.
 */
#include "NotificationCenter.h"

#include "Platform/MainThread.h"

#include <algorithm>
#include <condition_variable>
#include <thread>

struct NotificationCenter::Observer
{
    ObserverId id = 0;
    QString name;
    Handler handler;

    // Guards the fields below: which threads are inside the handler now, and
    // whether the observer was removed, so that removal can wait for them.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::thread::id> callers;
    bool removed = false;
};

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(const QString &name, Handler handler)
{
    auto observer = std::make_shared<Observer>();
    observer->name = name;
    observer->handler = std::move(handler);
    std::lock_guard lock(m_mutex);
    observer->id = ++m_lastId;
    m_byName[name].push_back(observer);
    m_byId.insert(observer->id, observer);
    return observer->id;
}

void NotificationCenter::removeObserver(ObserverId id)
{
    std::shared_ptr<Observer> observer;
    {
        std::lock_guard lock(m_mutex);
        observer = m_byId.take(id);
        if (!observer)
            return;
        auto it = m_byName.find(observer->name);
        if (it != m_byName.end()) {
            std::erase(*it, observer);
            if (it->empty())
                m_byName.erase(it);
        }
    }
    const auto self = std::this_thread::get_id();
    std::unique_lock lock(observer->mutex);
    observer->removed = true;
    // Only the remover's own thread may stay among the callers, so a handler that removes itself
    // still returns. Example: thread A runs the handler while thread B removes it; callers is {A},
    // so B waits until A erases itself and notifies.
    MainThread::waitServingMainThread(lock, observer->changed, [&] {
        return std::all_of(observer->callers.begin(), observer->callers.end(),
                           [self](std::thread::id caller) { return caller == self; });
    });
}

void NotificationCenter::post(const QString &name, const QVariant &object, const QVariantMap &userInfo)
{
    post(Notification{name, object, userInfo});
}

void NotificationCenter::post(const Notification &notification)
{
    std::vector<std::shared_ptr<Observer>> observers;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_byName.constFind(notification.name);
        if (it == m_byName.constEnd())
            return;
        observers = *it;
    }
    const auto self = std::this_thread::get_id();
    for (const auto &observer : observers) {
        {
            std::lock_guard lock(observer->mutex);
            // The flag is read under the same lock that removeObserver sets it under, so once it
            // is set no new caller enters.
            if (observer->removed)
                continue;
            observer->callers.push_back(self);
        }
        observer->handler(notification);
        std::lock_guard lock(observer->mutex);
        // Erases one entry only, because a nested post on this thread pushed self twice.
        observer->callers.erase(std::find(observer->callers.begin(), observer->callers.end(), self));
        observer->changed.notify_all();
        MainThread::wakeWaitingMainThread();
    }
}
