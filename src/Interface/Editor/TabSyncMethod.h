#pragma once

#include "Interface/Editor/ProfileDraft.h"
#include "Model/Profile/SyncMethod.h"

#include <QWidget>
#include <memory>
#include <optional>

namespace Ui {
class TabSyncMethod;
}

// The first page of the profile editor: the sync method and whether files
// missing on one side are deleted on the other.
class TabSyncMethod : public QWidget
{
    Q_OBJECT

public:
    explicit TabSyncMethod(ProfileDraft &draft, QWidget *parent = nullptr);
    ~TabSyncMethod() override;

    // Writes the page into the draft.
    void updateSettings();

private:
    void btnSyncMethodClicked();
    // The method of the button that is on; none when none is.
    std::optional<SyncMethod> checkedMethod() const;

    ProfileDraft &m_draft;
    std::unique_ptr<Ui::TabSyncMethod> ui;
    std::optional<SyncMethod> m_shownMethod;
};
