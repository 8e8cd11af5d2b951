#pragma once

#include "Interface/Editor/ProfileDraft.h"

#include <QWidget>
#include <functional>
#include <memory>

namespace Ui {
class TabFolders;
}

// The third page of the profile editor: the local folder and the remote folder
// that the profile keeps in step (the first pair of the profile's folders).
class TabFolders : public QWidget
{
    Q_OBJECT

public:
    explicit TabFolders(ProfileDraft &draft, QWidget *parent = nullptr);
    ~TabFolders() override;

    // Writes the page into the draft: the first pair; further pairs stay.
    void updateSettings();

    // The local folder as it will be stored.
    [[nodiscard]] QString localFolder() const;

    // The connection the remote folder browser uses: the draft's settings with
    // the connection page's values, unsaved.
    void setConnectionSettings(std::function<ProfileSettings()> settings) { m_connectionSettings = std::move(settings); }

private:
    void selectLocalFolder();
    void selectRemoteFolder();
    void localFolderChosen(const QString &path);

    ProfileDraft &m_draft;
    std::unique_ptr<Ui::TabFolders> ui;
    std::function<ProfileSettings()> m_connectionSettings;
};
