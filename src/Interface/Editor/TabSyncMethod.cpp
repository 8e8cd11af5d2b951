#include "Interface/Editor/TabSyncMethod.h"

#include "ui_TabSyncMethod.h"

#include <QButtonGroup>

namespace {

const QString kUpload = QStringLiteral("Upload files to FTP server");
const QString kDownload = QStringLiteral("Download files from FTP server");
const QString kTwoWay = QStringLiteral("Two-way Sync");

} // namespace

TabSyncMethod::TabSyncMethod(ProfileDraft &draft, QWidget *parent)
    : QWidget(parent), m_draft(draft), ui(std::make_unique<Ui::TabSyncMethod>())
{
    ui->setupUi(this);
    auto *group = new QButtonGroup(this);
    for (QAbstractButton *button : {static_cast<QAbstractButton *>(ui->btnSyncMethodUpload),
                                    static_cast<QAbstractButton *>(ui->btnSyncMethodDownload),
                                    static_cast<QAbstractButton *>(ui->btnSyncMethodSync)})
        group->addButton(button);

    const QString stored = m_draft.settings.syncMethod.value_or(QString());
    // A stored method that is none of the three leaves every button off.
    ui->btnSyncMethodUpload->setChecked(stored == kUpload);
    ui->btnSyncMethodDownload->setChecked(stored == kDownload);
    ui->btnSyncMethodSync->setChecked(stored == kTwoWay);
    ui->btnDeleteObsolete->setChecked(m_draft.settings.deleteObsolete);
    m_shownMethod = checkedMethod();
    btnSyncMethodClicked();

    connect(group, &QButtonGroup::buttonClicked, this, [this] { btnSyncMethodClicked(); });
}

TabSyncMethod::~TabSyncMethod() = default;

QString TabSyncMethod::checkedMethod() const
{
    if (ui->btnSyncMethodUpload->isChecked())
        return kUpload;
    if (ui->btnSyncMethodDownload->isChecked())
        return kDownload;
    if (ui->btnSyncMethodSync->isChecked())
        return kTwoWay;
    return {};
}

void TabSyncMethod::btnSyncMethodClicked()
{
    // Each method deletes on another side (remote, local, both): a tick given for
    // one method must never carry over to another, where it would delete files the
    // user did not agree to lose. Choosing the method shown keeps the user's tick.
    const QString method = checkedMethod();
    if (method != m_shownMethod)
        ui->btnDeleteObsolete->setChecked(false);
    m_shownMethod = method;

    if (method == kUpload)
        ui->btnDeleteObsolete->setText(QStringLiteral("Also delete files from remote if they are not exist in local"));
    else if (method == kDownload)
        ui->btnDeleteObsolete->setText(QStringLiteral("Also delete files from local if they are not exist in remote"));
    else if (method == kTwoWay)
        ui->btnDeleteObsolete->setText(
            QStringLiteral("Also delete files from local if they are not exist in remote and vice versa"));
}

void TabSyncMethod::updateSettings()
{
    const QString method = checkedMethod().isEmpty() ? kTwoWay : checkedMethod();
    m_draft.settings.syncMethod = method;
    m_draft.settings.deleteObsolete = ui->btnDeleteObsolete->isChecked();
    if (m_draft.settings.syncMethod != m_draft.original.syncMethod ||
        m_draft.settings.deleteObsolete != m_draft.original.deleteObsolete)
        m_draft.majorChanges = true;
}
