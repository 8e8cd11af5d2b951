#include "Interface/Editor/TabSyncMethod.h"

#include "ui_TabSyncMethod.h"

#include <QButtonGroup>

TabSyncMethod::TabSyncMethod(ProfileDraft &draft, QWidget *parent)
    : QWidget(parent), m_draft(draft), ui(std::make_unique<Ui::TabSyncMethod>())
{
    ui->setupUi(this);
    auto *group = new QButtonGroup(this);
    for (QAbstractButton *button : {static_cast<QAbstractButton *>(ui->btnSyncMethodUpload),
                                    static_cast<QAbstractButton *>(ui->btnSyncMethodDownload),
                                    static_cast<QAbstractButton *>(ui->btnSyncMethodSync)})
        group->addButton(button);

    // A stored method that is none of the three leaves every button off.
    const std::optional<SyncMethod> stored = syncMethodFromText(m_draft.settings.syncMethod.value_or(QString()));
    ui->btnSyncMethodUpload->setChecked(stored == SyncMethod::Upload);
    ui->btnSyncMethodDownload->setChecked(stored == SyncMethod::Download);
    ui->btnSyncMethodSync->setChecked(stored == SyncMethod::TwoWay);
    ui->btnDeleteObsolete->setChecked(m_draft.settings.deleteObsolete);
    m_shownMethod = checkedMethod();
    btnSyncMethodClicked();

    connect(group, &QButtonGroup::buttonClicked, this, [this] { btnSyncMethodClicked(); });
}

TabSyncMethod::~TabSyncMethod() = default;

std::optional<SyncMethod> TabSyncMethod::checkedMethod() const
{
    if (ui->btnSyncMethodUpload->isChecked())
        return SyncMethod::Upload;
    if (ui->btnSyncMethodDownload->isChecked())
        return SyncMethod::Download;
    if (ui->btnSyncMethodSync->isChecked())
        return SyncMethod::TwoWay;
    return std::nullopt;
}

void TabSyncMethod::btnSyncMethodClicked()
{
    // Each method deletes on another side (remote, local, both): a tick given for
    // one method must never carry over to another, where it would delete files the
    // user did not agree to lose. Choosing the method shown keeps the user's tick.
    const std::optional<SyncMethod> method = checkedMethod();
    if (method != m_shownMethod)
        ui->btnDeleteObsolete->setChecked(false);
    m_shownMethod = method;

    if (method == SyncMethod::Upload)
        ui->btnDeleteObsolete->setText(QStringLiteral("Also delete files from remote if they are not exist in local"));
    else if (method == SyncMethod::Download)
        ui->btnDeleteObsolete->setText(QStringLiteral("Also delete files from local if they are not exist in remote"));
    else if (method == SyncMethod::TwoWay)
        ui->btnDeleteObsolete->setText(
            QStringLiteral("Also delete files from local if they are not exist in remote and vice versa"));
}

void TabSyncMethod::updateSettings()
{
    // No button on (a stored method that is none of the three) writes two-way.
    m_draft.settings.syncMethod = textOf(checkedMethod().value_or(SyncMethod::TwoWay));
    m_draft.settings.deleteObsolete = ui->btnDeleteObsolete->isChecked();
    if (m_draft.settings.syncMethod != m_draft.original.syncMethod ||
        m_draft.settings.deleteObsolete != m_draft.original.deleteObsolete)
        m_draft.majorChanges = true;
}
