#pragma once

#include "Interface/Editor/ProfileDraft.h"

#include <QWidget>
#include <memory>

namespace Ui {
class TabFileTransfer;
}

// The fourth page of the profile editor (an advanced one): connections,
// conflicts, temporary files, fast sync and the filter lists.
class TabFileTransfer : public QWidget
{
    Q_OBJECT

public:
    explicit TabFileTransfer(ProfileDraft &draft, QWidget *parent = nullptr);
    ~TabFileTransfer() override;

    // Writes the page into the draft.
    void updateSettings();

private:
    ProfileDraft &m_draft;
    std::unique_ptr<Ui::TabFileTransfer> ui;
    // The number of connections the box showed when the page opened.
    int m_shownConnections = 1;
};
