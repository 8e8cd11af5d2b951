#include "Model/FileTransferOperation.h"

#include "Model/Profile.h"
#include "Platform/MainThread.h"

// Filled by the transfer code. Until then no action is carried out, and every
// item taken is booked and logged as failed, so a run never reports a
// transfer that did not happen as a success.
void FileTransferOperation::start()
{
    while (m_profile && !isCancelled() && !m_profile->isCancelled()) {
        const FileItem::Ptr item = MainThread::runSyncResult([this] { return m_profile->takeNextPendingItem(); });
        if (!item)
            break;
        m_profile->addSyncFailed(1);
        m_profile->logFile().writeFileItem(*item);
    }
}
