#pragma once

#include "Model/Profile/ProfileState.h"

#include <QImage>
#include <QWidget>
#include <memory>

class Profile;
class RunObserver;
struct RunFigures;
class QLabel;
class QProgressBar;
class QToolButton;
namespace Ui {
class ProfileCell;
}

// One row of the main window: the profile's name with its sync method's
// icons, its server address, the last synchronisation or what a
// RunTypePreviewAndSync run is doing, a progress bar and a stop button during
// transfers, and a thin bar at the left edge while the mouse is over the row
// or the row is selected.
// It follows the runs of the profile it is bound to; bound to another one, it
// follows that one from then on.
class ProfileCell : public QWidget
{
    Q_OBJECT

public:
    explicit ProfileCell(QWidget *parent = nullptr);
    ~ProfileCell() override;

    void setProfile(const std::shared_ptr<Profile> &profile);
    [[nodiscard]] const std::shared_ptr<Profile> &profile() const { return m_profile; }

    // The row's selection, told by the table.
    void setSelected(bool selected);
    // Shows the profile's last sync as it is now, unless the row shows a run
    // of the main window going on.
    void showLastSync();
    [[nodiscard]] bool isSelected() const { return m_selected; }

    // A grey copy of an icon: each pixel's value is the largest of its red,
    // green and blue; its transparency stays.
    [[nodiscard]] static QImage monochromeImage(const QImage &image);

    QLabel *name() const;
    QLabel *lastSync() const;
    QLabel *url() const;
    QProgressBar *progress() const;
    QToolButton *btnStop() const;
    QToolButton *btnStart() const;
    QToolButton *btnPreview() const;

signals:
    // The row's buttons; the main window finds the row from the sender.
    void syncFromCell();
    void previewFromCell();
    void cancelFromCell();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void cellProfileStateChanged(ProfileState state);
    void percentChanged(const RunFigures &figures);
    void showPercent(qint64 percent);
    void folderListed(const QString &remotePath, qint64 childCount);
    void followMouse();
    void followMouseInOtherRows();
    void refreshColours();
    void refreshButtons();
    void showRunInProgress();
    void showName();
    [[nodiscard]] int methodIconsWidth() const;

    std::unique_ptr<Ui::ProfileCell> m_ui;
    bool m_mouseInCell = false;
    bool m_selected = false;
    QImage m_syncUpImage;
    QImage m_syncDownImage;
    QImage m_deleteImage;
    std::shared_ptr<Profile> m_profile;
    // Follows the runs of m_profile.
    RunObserver *m_run = nullptr;
};
