#include "Interface/Editor/TabFileTransfer.h"

#include "Model/Profile/Profile.h"
#include "ui_TabFileTransfer.h"

#include <algorithm>

TabFileTransfer::TabFileTransfer(ProfileDraft &draft, QWidget *parent)
    : QWidget(parent), m_draft(draft), ui(std::make_unique<Ui::TabFileTransfer>())
{
    ui->setupUi(this);
    const ProfileSettings &stored = m_draft.settings;
    // The box offers what a run opens: a stored number beyond it shows as the
    // number of connections the run really opens.
    ui->connectionNumber->setRange(1, static_cast<int>(Profile::kMaxConnections));
    m_shownConnections = static_cast<int>(std::clamp<qint64>(stored.connectionNumber, 1, Profile::kMaxConnections));
    ui->connectionNumber->setValue(m_shownConnections);
    const int conflict = static_cast<int>(stored.conflictAction);
    ui->conflictOption->setCurrentIndex(conflict >= 0 && conflict <= 3 ? conflict : 0);
    ui->btnUseTempFile->setChecked(stored.useTempFile);
    ui->btnFastSync->setChecked(stored.fastSync);
    ui->txtExclusionFilters->setText(stored.exclusionExts);
    ui->txtInclusionFilters->setText(stored.inclusionExts);
}

TabFileTransfer::~TabFileTransfer() = default;

void TabFileTransfer::updateSettings()
{
    ProfileSettings &settings = m_draft.settings;
    // What the box could not show stays as stored unless the user set another.
    if (ui->connectionNumber->value() != m_shownConnections)
        settings.connectionNumber = ui->connectionNumber->value();
    settings.conflictAction = static_cast<ConflictAction>(ui->conflictOption->currentIndex());
    settings.useTempFile = ui->btnUseTempFile->isChecked();
    settings.fastSync = ui->btnFastSync->isChecked();
    settings.exclusionExts = ui->txtExclusionFilters->text();
    settings.inclusionExts = ui->txtInclusionFilters->text();
}
