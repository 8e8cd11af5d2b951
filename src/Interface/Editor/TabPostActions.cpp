#include "Interface/Editor/TabPostActions.h"

#include "Interface/Editor/WholeNumberValidator.h"
#include "ui_TabPostActions.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <limits>

namespace {

// About 68 years either way: more than any clock or time zone is off by, and
// a date moved by it stays within what file systems and the servers' time
// commands (four-digit years) take.
constexpr qint64 kMaxTimeOffset = std::numeric_limits<qint32>::max();

} // namespace

TabPostActions::TabPostActions(ProfileDraft &draft, QWidget *parent)
    : QWidget(parent), m_draft(draft), ui(std::make_unique<Ui::TabPostActions>())
{
    ui->setupUi(this);
    for (QLineEdit *offset : {ui->txtRemoteTimeOffset, ui->txtLocalTimeOffset})
        offset->setValidator(new WholeNumberValidator(-kMaxTimeOffset, kMaxTimeOffset, offset));
    const ProfileSettings &stored = m_draft.settings;
    ui->btnUpdateRemoteTime->setChecked(stored.updateRemoteTime);
    ui->txtRemoteTimeOffset->setText(QString::number(stored.remoteTimeOffset));
    ui->btnDeleteLocal->setChecked(stored.deleteLocalFiles);
    ui->btnMoveLocal->setChecked(stored.moveLocalFiles);
    ui->txtMoveLocal->setText(stored.moveLocalFilesFolder);
    // A profile that stores both shows only move.
    deleteOrMoveFiles(ui->btnMoveLocal);
    ui->btnUpdateLocalTime->setChecked(stored.updateLocalTime);
    ui->txtLocalTimeOffset->setText(QString::number(stored.localTimeOffset));
    ui->btnDeleteRemote->setChecked(stored.deleteRemoteFiles);
    ui->txtRecipients->setText(stored.recipients);
    ui->btnNotification->setChecked(stored.notificationEnabled);
    enableNotification();

    connect(ui->btnDeleteLocal, &QAbstractButton::clicked, this, [this] { deleteOrMoveFiles(ui->btnDeleteLocal); });
    connect(ui->btnMoveLocal, &QAbstractButton::clicked, this, [this] { deleteOrMoveFiles(ui->btnMoveLocal); });
    connect(ui->btnNotification, &QAbstractButton::clicked, this, &TabPostActions::enableNotification);
    connect(ui->btnSelectMoveDir, &QAbstractButton::clicked, this, &TabPostActions::selectMoveDirectory);
}

TabPostActions::~TabPostActions() = default;

void TabPostActions::deleteOrMoveFiles(QObject *sender)
{
    if (sender == ui->btnDeleteLocal && ui->btnDeleteLocal->isChecked())
        ui->btnMoveLocal->setChecked(false);
    if (sender == ui->btnMoveLocal && ui->btnMoveLocal->isChecked())
        ui->btnDeleteLocal->setChecked(false);
    const bool moving = ui->btnMoveLocal->isChecked();
    ui->txtMoveLocal->setVisible(moving);
    ui->btnSelectMoveDir->setVisible(moving);
}

void TabPostActions::enableNotification()
{
    ui->txtRecipients->setEnabled(ui->btnNotification->isChecked());
}

void TabPostActions::selectMoveDirectory()
{
    auto *panel = new QFileDialog(window(), QString(), ui->txtMoveLocal->text());
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly);
    panel->setObjectName(QStringLiteral("moveFolderPanel"));
    connect(panel, &QFileDialog::fileSelected, this, [this](const QString &path) { ui->txtMoveLocal->setText(path); });
    panel->open();
}

QString TabPostActions::moveFolderProblem(const QString &localFolder) const
{
    if (!ui->btnMoveLocal->isChecked())
        return {};
    // Moved files land at the folder's path as stored: an empty one would be the
    // root of the disk, a relative one whatever folder the program runs in, and one
    // inside the local folder would have its files uploaded again at the next run.
    const QString folder = ui->txtMoveLocal->text();
    if (folder.isEmpty() || QDir::isRelativePath(folder) || !QFileInfo(folder).isDir())
        return QStringLiteral("The folder for moved files must be an existing folder, given by its full path.");
    const QString moveTo = QFileInfo(folder).canonicalFilePath();
    const QString local = QFileInfo(localFolder).canonicalFilePath();
    const QString localPrefix = local.endsWith(QLatin1Char('/')) ? local : local + QLatin1Char('/');
    if (!local.isEmpty() && (moveTo == local || moveTo.startsWith(localPrefix)))
        return QStringLiteral("The folder for moved files must lie outside the local folder, or the moved files "
                              "would be uploaded again.");
    return {};
}

void TabPostActions::updateSettings()
{
    ProfileSettings &settings = m_draft.settings;
    settings.updateRemoteTime = ui->btnUpdateRemoteTime->isChecked();
    settings.deleteLocalFiles = ui->btnDeleteLocal->isChecked();
    settings.moveLocalFiles = ui->btnMoveLocal->isChecked();
    settings.updateLocalTime = ui->btnUpdateLocalTime->isChecked();
    settings.deleteRemoteFiles = ui->btnDeleteRemote->isChecked();
    settings.notificationEnabled = ui->btnNotification->isChecked();
    // The fields hold whole numbers only; an empty one counts as 0. A stored
    // number beyond the fields' range shows as it is and stays when untouched.
    settings.remoteTimeOffset = ui->txtRemoteTimeOffset->text().trimmed().toLongLong();
    settings.localTimeOffset = ui->txtLocalTimeOffset->text().trimmed().toLongLong();
    settings.moveLocalFilesFolder = ui->txtMoveLocal->text();
    settings.recipients = ui->txtRecipients->text();
}
