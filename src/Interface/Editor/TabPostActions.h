#pragma once

#include "Interface/Editor/ProfileDraft.h"

#include <QWidget>
#include <memory>

namespace Ui {
class TabPostActions;
}

// The fifth page of the profile editor (an advanced one): what happens after
// each transfer, and the report e-mail.
class TabPostActions : public QWidget
{
    Q_OBJECT

public:
    explicit TabPostActions(ProfileDraft &draft, QWidget *parent = nullptr);
    ~TabPostActions() override;

    // Writes the page into the draft.
    void updateSettings();

    // Why the folder for moved files cannot take them (moving on, with
    // `localFolder` the synchronised local folder); empty when it can or when
    // files are not moved.
    [[nodiscard]] QString moveFolderProblem(const QString &localFolder) const;

private:
    void deleteOrMoveFiles(QObject *sender);
    void enableNotification();
    void selectMoveDirectory();

    ProfileDraft &m_draft;
    std::unique_ptr<Ui::TabPostActions> ui;
};
