#pragma once

#include <QStringList>
#include <QtGlobal>
#include <mutex>

namespace tidewell::test {

// Collects the warnings (qWarning) written while alive, from any thread, and keeps
// them out of the test's output. One at a time: a new one starts an empty list.
class WarningCollector
{
public:
    WarningCollector()
    {
        std::lock_guard guard(lock());
        lines().clear();
        m_previous = qInstallMessageHandler(&WarningCollector::handle);
    }
    ~WarningCollector() { qInstallMessageHandler(m_previous); }
    WarningCollector(const WarningCollector &) = delete;
    WarningCollector &operator=(const WarningCollector &) = delete;

    [[nodiscard]] QStringList warnings() const
    {
        std::lock_guard guard(lock());
        return lines();
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type == QtWarningMsg) {
            std::lock_guard guard(lock());
            lines() << message;
        }
    }
    static QStringList &lines()
    {
        static QStringList list;
        return list;
    }
    static std::mutex &lock()
    {
        static std::mutex mutex;
        return mutex;
    }

    QtMessageHandler m_previous = nullptr;
};

} // namespace tidewell::test
