#pragma once

#include "Model/ItemTree/FileItem.h"
#include "Model/Profile/ProfileState.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>

class ActionImageCell;
class ImageAndTextCell;
class PreviewOutlineModel;
class Profile;
class QAction;
class QColor;
class QComboBox;
class QTimer;
class RunObserver;
struct RunFigures;

namespace Ui {
class PreviewWindowController;
}

// The preview window of one profile: previews a run, shows and edits the
// planned actions, synchronises what was previewed, watches the run and
// stops it. It never runs anything itself: every run is one start of the
// profile and every stop one cancel, put on the application's run queue, so
// closing the window neither waits for a run nor ends it (the window simply
// stops following it).
//
// What the window shows follows the profile's state, handled here on the
// main thread while the run waits, and the run's notifications, handled on
// the main thread without the run waiting (a RunObserver makes the hop).
// Only this window's own profile is followed.
class PreviewWindowController : public QMainWindow
{
    Q_OBJECT

public:
    explicit PreviewWindowController(QWidget *parent = nullptr);
    ~PreviewWindowController() override;

    // Set once by the opener. The window's title becomes the profile's name.
    void setProfile(Profile *profile);
    Profile *profile() const;
    // The title shows the profile's name as it is now (after a rename).
    void showProfileName();
    // Shows the window (again) in front.
    void showWindow();

    // Appends one time-stamped line in the colour (black by default); an
    // empty message is an empty line without time stamp.
    void addLog(const QString &message);
    void addLog(const QString &message, const QColor &colour);

public slots:
    // Previews afresh (nothing while the profile runs).
    void preview();
    // The run control's synchronise: the previewed plan, or a fresh preview
    // and synchronisation when nothing of the plan is left.
    void sync();
    // Stops the profile's run.
    void cancel();

protected:
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The run control's segments, left to right.
    enum class RunControlSegment
    {
        Synchronize = 0,
        Stop = 1,
        Preview = 2,
    };

    // Run control and log (PreviewWindowController.cpp)
    void runControl(RunControlSegment segment);
    void startSyncFromPreview();
    void startRun(RunType runType);
    void setRunControls(bool running);
    void previewProfileStateChanged(ProfileState state, const RunFigures &figures);
    void showFileQueue();
    void switchSyncTabs(int tab);
    void folderListed(const QString &remotePath, qint64 itemCount);
    void percentChanged(const QList<FileItem::Ptr> &items, const RunFigures &figures);
    void fileSyncEnd(const FileItem::Ptr &item, const QString &reason, bool stopped);
    void handleErrorMessage(const QString &message);
    void treeReplaced();
    void keepFrame();
    void setStatus(const QString &text);
    void setStatusColour(const QColor &colour);
    void setBusy(bool busy);

    // Outline and item edits (PreviewItemEdits.cpp)
    void prepareOutline();
    void reloadOutline();
    void resizeColums();
    void setProgressColumnShown(bool shown);
    [[nodiscard]] int minimumNameWidth() const;
    void viewChanged(int entry);
    void menuWillOpen();
    void conflictOption(QAction *sender);
    void updateConflictMarks();
    void sortDescriptorsDidChange(int column, Qt::SortOrder order);
    void validateEditCommands();
    QList<FileItem *> selectedItems() const;
    void excludeSelectedItems();
    void excludeSelectedTypes();
    void markFileWithSameSize();
    void markAllFiles();
    void markItems(const std::function<bool(const FileItem &)> &unchanged);
    void askToRunMarkedTree();
    void afterTreeEdit();

    std::unique_ptr<Ui::PreviewWindowController> ui;
    QPointer<Profile> m_profile;
    PreviewOutlineModel *m_model = nullptr;
    ImageAndTextCell *m_nameCell = nullptr;
    ImageAndTextCell *m_remoteNameCell = nullptr;
    ImageAndTextCell *m_sizeCell = nullptr;
    ImageAndTextCell *m_progressCell = nullptr;
    ActionImageCell *m_actionCell = nullptr;
    QComboBox *m_viewComparison = nullptr;
    // Redraws the rows while a run goes on: an item that a stalled transfer
    // holds sends no progress, yet its row must say it is being synchronised.
    QTimer *m_redrawWhileRunning = nullptr;
    bool m_viewAll = true;

    // Follows the profile's runs; stopped when the window closes.
    RunObserver *m_run = nullptr;
    // Whether this run's preview stopped (cancelled or failed), so its
    // transfer phase never moved anything.
    bool m_previewStopped = false;
    // A stop was asked for and the run has not ended yet.
    bool m_stopping = false;
};
