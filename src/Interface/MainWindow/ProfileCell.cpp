#include "Interface/MainWindow/ProfileCell.h"

#include "ui_ProfileCell.h"

#include "Interface/Shared/RunObserver.h"
#include "Model/Profile/Profile.h"
#include "Model/Profile/Protocol.h"
#include "Model/Profile/SyncMethod.h"
#include "Model/App/TextFormatting.h"

#include <QCursor>
#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QStyle>
#include <algorithm>

namespace {

constexpr int kIconSize = 16;

const QColor kRunningColour(0, 128, 0);
const QColor kBarColour(153, 102, 51); // brown

QImage methodIcon(const QString &name)
{
    return QIcon(QStringLiteral(":/images/%1.svg").arg(name)).pixmap(QSize(kIconSize, kIconSize)).toImage();
}

// The method whose icons the row shows. An absent method runs as two-way, so
// it shows as one; a stored text that names no method shows none.
std::optional<SyncMethod> shownMethod(const Profile &profile)
{
    const QString stored = profile.syncMethod();
    if (stored.isNull())
        return SyncMethod::TwoWay;
    return syncMethodFromText(stored);
}

QString lastSyncText(const Profile &profile)
{
    const QDateTime date = profile.lastSyncDate();
    if (!date.isValid())
        return QStringLiteral("Last Sync: (not available)");
    return QStringLiteral("Last Sync: %1").arg(formatDateTime(date));
}

void setTextColour(QLabel *label, const QColor &colour)
{
    // Inside a list the labels draw with the list's foreground role, Text.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    label->setPalette(palette);
}

// On the selection every text takes the selection's own text colour, in each
// state of the window (active or not), as the list draws it.
void setSelectedTextColour(QLabel *label, const QPalette &selection)
{
    QPalette palette = label->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor colour = selection.color(group, QPalette::HighlightedText);
        palette.setColor(group, QPalette::WindowText, colour);
        palette.setColor(group, QPalette::Text, colour);
    }
    label->setPalette(palette);
}

} // namespace

ProfileCell::ProfileCell(QWidget *parent) : QWidget(parent), m_ui(std::make_unique<Ui::ProfileCell>())
{
    m_ui->setupUi(this);
    m_ui->btnStart->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    m_ui->btnPreview->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    m_ui->btnStop->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    m_ui->progress->hide();
    m_ui->btnStop->hide();
    connect(m_ui->btnStart, &QToolButton::clicked, this, &ProfileCell::syncFromCell);
    connect(m_ui->btnPreview, &QToolButton::clicked, this, &ProfileCell::previewFromCell);
    connect(m_ui->btnStop, &QToolButton::clicked, this, &ProfileCell::cancelFromCell);
    setAttribute(Qt::WA_Hover);
    // The name's room changes with the window and with the stop button.
    m_ui->name->installEventFilter(this);
    m_syncUpImage = monochromeImage(methodIcon(QStringLiteral("up-16")));
    m_syncDownImage = monochromeImage(methodIcon(QStringLiteral("down-16")));
    m_deleteImage = monochromeImage(methodIcon(QStringLiteral("delete-16")));

    // The row follows the runs of its profile, whichever it is bound to.
    m_run = new RunObserver(this);
    connect(m_run, &RunObserver::stateChanged, this, &ProfileCell::cellProfileStateChanged);
    connect(m_run, &RunObserver::progressChanged, this,
            [this](const QList<FileItem::Ptr> &, const RunFigures &figures) { percentChanged(figures); });
    connect(m_run, &RunObserver::folderListed, this, &ProfileCell::folderListed);
}

ProfileCell::~ProfileCell()
{
    m_run->stop();
}

QLabel *ProfileCell::name() const { return m_ui->name; }
QLabel *ProfileCell::lastSync() const { return m_ui->lastSync; }
QLabel *ProfileCell::url() const { return m_ui->url; }
QProgressBar *ProfileCell::progress() const { return m_ui->progress; }
QToolButton *ProfileCell::btnStop() const { return m_ui->btnStop; }
QToolButton *ProfileCell::btnStart() const { return m_ui->btnStart; }
QToolButton *ProfileCell::btnPreview() const { return m_ui->btnPreview; }

void ProfileCell::setProfile(const std::shared_ptr<Profile> &profile)
{
    m_profile = profile;
    m_run->observe(profile.get());
    if (!profile)
        return;

    showName();
    m_ui->lastSync->setText(lastSyncText(*profile));
    const std::optional<Protocol> protocol = protocolFromText(profile->protocolType());
    const bool secure = protocol == Protocol::Ssl || protocol == Protocol::AuthTls;
    m_ui->url->setText((secure ? QStringLiteral("ftps://") : QStringLiteral("ftp://")) + profile->address());
    refreshColours();
    refreshButtons();
    showRunInProgress();
    update();
}

// The table makes its row views anew at every reload: a row made while its
// profile runs shows what the run is doing, as the row before it did.
void ProfileCell::showRunInProgress()
{
    if (!m_profile->isRunning() || m_profile->runType() != RunTypePreviewAndSync)
        return;
    const ProfileState state = m_profile->state();
    m_ui->btnStop->setVisible(state != ProfileStateSyncEnded && state < ProfileStateSendingEmail);
    m_ui->progress->setVisible(state == ProfileStateSyncStarted);
    QString text;
    switch (state) {
    case ProfileStateScanningLocal:
    case ProfileStateLocalScanned:
        text = QStringLiteral("Scanning local folders...");
        break;
    case ProfileStateScanningRemote:
    case ProfileStateRemoteScanned:
        text = QStringLiteral("Scanning remote folders...");
        break;
    case ProfileStateBuildingFileList:
    case ProfileStateFileListBuilt:
    case ProfileStatePreviewEnded:
        text = QStringLiteral("Building file list...");
        break;
    case ProfileStateSyncStarted:
    case ProfileStateSyncEnded: {
        const RunFigures figures = m_profile->figures();
        showPercent(figures.percent());
        text = figures.progress();
        break;
    }
    case ProfileStateSendingEmail:
    case ProfileStateEmailSent:
        text = QStringLiteral("Sending email notification...");
        break;
    case ProfileStateCancelling:
        text = QStringLiteral("Cancelling profile...");
        break;
    default:
        return;
    }
    m_ui->lastSync->setText(text);
}

void ProfileCell::showLastSync()
{
    if (!m_profile || (m_profile->isRunning() && m_profile->runType() == RunTypePreviewAndSync))
        return;
    m_ui->lastSync->setText(lastSyncText(*m_profile));
    refreshColours();
    update();
}

void ProfileCell::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    refreshColours();
    update();
}

QImage ProfileCell::monochromeImage(const QImage &image)
{
    QImage grey = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < grey.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            const QRgb pixel = line[x];
            // Premultiplication does not matter here: the largest component
            // keeps its relation to alpha.
            const int value = std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)});
            line[x] = qRgba(value, value, value, qAlpha(pixel));
        }
    }
    return grey;
}

void ProfileCell::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    if (m_mouseInCell || m_selected)
        painter.fillRect(QRect(0, 0, 3, height()), kBarColour);
    if (!m_profile)
        return;

    // The shown name leaves room for the icons inside its own field.
    const QLabel *name = m_ui->name;
    const int x0 = name->x() + name->fontMetrics().horizontalAdvance(name->text());
    const int y = name->y() + (name->height() - kIconSize) / 2;
    const std::optional<SyncMethod> method = shownMethod(*m_profile);
    const bool deleteObsolete = m_profile->deleteObsolete();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (method == SyncMethod::Upload || method == SyncMethod::Download) {
        painter.drawImage(QPoint(x0 + 8, y), method == SyncMethod::Upload ? m_syncUpImage : m_syncDownImage);
        if (deleteObsolete)
            painter.drawImage(QPoint(x0 + 24, y), m_deleteImage);
    } else if (method == SyncMethod::TwoWay) {
        painter.drawImage(QPoint(x0 + 8, y), m_syncUpImage);
        painter.drawImage(QPoint(x0 + 8 + m_syncUpImage.width(), y), m_syncDownImage);
    }
}

// How far the method icons reach past the end of the name.
int ProfileCell::methodIconsWidth() const
{
    if (!m_profile)
        return 0;
    const std::optional<SyncMethod> method = shownMethod(*m_profile);
    if (method == SyncMethod::Upload || method == SyncMethod::Download)
        return 8 + (m_profile->deleteObsolete() ? 16 + m_deleteImage.width() : m_syncUpImage.width());
    if (method == SyncMethod::TwoWay)
        return 8 + m_syncUpImage.width() + m_syncDownImage.width();
    return 0;
}

// A name too long for its field ends in an ellipsis where the icons still
// fit before the row's buttons; the whole name is its tooltip.
void ProfileCell::showName()
{
    if (!m_profile)
        return;
    const QString whole = m_profile->name();
    QLabel *name = m_ui->name;
    const int room = std::max(0, name->contentsRect().width() - methodIconsWidth());
    const QString shown = name->fontMetrics().elidedText(whole, Qt::ElideRight, room);
    name->setText(shown);
    name->setToolTip(shown == whole ? QString() : whole);
    update();
}

bool ProfileCell::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->name && event->type() == QEvent::Resize)
        showName();
    return QWidget::eventFilter(watched, event);
}

void ProfileCell::enterEvent(QEnterEvent *event)
{
    m_mouseInCell = true;
    update();
    followMouseInOtherRows();
    QWidget::enterEvent(event);
}

void ProfileCell::leaveEvent(QEvent *event)
{
    m_mouseInCell = false;
    update();
    followMouseInOtherRows();
    QWidget::leaveEvent(event);
}

// A row that moves under a mouse that stands still (the rows above it were
// deleted, the list was reloaded or scrolled) is told no enter or leave: its
// bar would stay where the mouse was, or never come where it is.
void ProfileCell::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    followMouse();
}

// After such a move the toolkit still counts the mouse as inside the row it
// entered last: it tells that row no enter when the mouse comes back to it,
// and a row that came under the mouse no leave when the mouse goes. So each
// enter and leave of one row sets the bars of the others from where the
// mouse is.
bool ProfileCell::event(QEvent *event)
{
    if (event->type() == QEvent::HoverMove && !m_mouseInCell) {
        m_mouseInCell = true;
        update();
    }
    return QWidget::event(event);
}

void ProfileCell::followMouseInOtherRows()
{
    if (!parentWidget())
        return;
    for (ProfileCell *row : parentWidget()->findChildren<ProfileCell *>(Qt::FindDirectChildrenOnly)) {
        if (row != this)
            row->followMouse();
    }
}

void ProfileCell::followMouse()
{
    const bool inside = isVisible() && rect().contains(mapFromGlobal(QCursor::pos()));
    if (inside == m_mouseInCell)
        return;
    m_mouseInCell = inside;
    update();
}

void ProfileCell::refreshColours()
{
    if (!m_profile)
        return;
    if (m_selected) {
        // Grey on the selection's blue is hard to read.
        for (QLabel *label : {m_ui->name, m_ui->url, m_ui->lastSync})
            setSelectedTextColour(label, palette());
        return;
    }
    setTextColour(m_ui->name, palette().color(QPalette::Text));
    setTextColour(m_ui->url, Qt::gray);
    if (m_profile->isRunning())
        setTextColour(m_ui->lastSync, kRunningColour);
    else
        setTextColour(m_ui->lastSync, m_profile->lastSyncSuccess() ? Qt::gray : Qt::red);
}

// A running profile is neither started again nor previewed from its row.
void ProfileCell::refreshButtons()
{
    const bool idle = m_profile && !m_profile->isRunning();
    m_ui->btnStart->setEnabled(idle);
    m_ui->btnPreview->setEnabled(idle);
}

void ProfileCell::cellProfileStateChanged(ProfileState state)
{
    Profile *profile = m_profile.get();
    // Whoever started the run, the row's colour and buttons follow whether
    // the profile runs; its texts follow only the runs of the main window.
    refreshColours();
    refreshButtons();
    update();
    // A run started in the preview window shows nothing here while it goes
    // on, but the last sync it stored is the profile's now.
    if (state == ProfileStateIdle)
        m_ui->lastSync->setText(lastSyncText(*profile));
    if (profile->runType() != RunTypePreviewAndSync)
        return;
    switch (state) {
    case ProfileStateStarted:
        m_ui->btnStop->show();
        break;
    case ProfileStateIdle:
        m_ui->lastSync->setText(lastSyncText(*profile));
        // Nothing is left to stop once the run has ended.
        m_ui->progress->hide();
        m_ui->btnStop->hide();
        break;
    case ProfileStateSyncStarted:
        m_ui->progress->show();
        m_ui->btnStop->show();
        break;
    case ProfileStateSyncEnded:
        m_ui->progress->hide();
        m_ui->btnStop->hide();
        break;
    case ProfileStateScanningLocal:
        m_ui->lastSync->setText(QStringLiteral("Scanning local folders..."));
        break;
    case ProfileStateScanningRemote:
        m_ui->lastSync->setText(QStringLiteral("Scanning remote folders..."));
        break;
    case ProfileStateBuildingFileList:
        m_ui->lastSync->setText(QStringLiteral("Building file list..."));
        break;
    case ProfileStateSendingEmail:
        m_ui->lastSync->setText(QStringLiteral("Sending email notification..."));
        break;
    case ProfileStateCancelling:
        m_ui->lastSync->setText(QStringLiteral("Cancelling profile..."));
        break;
    default:
        break;
    }
}

void ProfileCell::percentChanged(const RunFigures &figures)
{
    // A figure handed over just before the run ended must not cover its
    // last-sync text.
    const Profile *profile = m_profile.get();
    if (profile->runType() != RunTypePreviewAndSync || !profile->isRunning())
        return;
    showPercent(figures.percent());
    // After a stop the text says so until the run ends; the bar, until it is
    // hidden, shows what the stopped transfers left on the other side, which
    // is less than the kernels had acknowledged.
    if (!profile->isCancelled())
        m_ui->lastSync->setText(figures.progress());
}

void ProfileCell::showPercent(qint64 percent)
{
    m_ui->progress->setValue(int(std::clamp<qint64>(percent, 0, 100)));
    // A bar without its text repaints only once its value has moved by a
    // chunk (7% of this narrow bar), so it lagged behind the status text
    // beside it.
    m_ui->progress->update();
}

void ProfileCell::folderListed(const QString &remotePath, qint64 childCount)
{
    const Profile *profile = m_profile.get();
    if (profile->isCancelled() || profile->runType() != RunTypePreviewAndSync)
        return;
    m_ui->lastSync->setText(QStringLiteral("%1 items in directory \"%2\"").arg(QString::number(childCount), remotePath));
}
