#pragma once

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QString>
#include <memory>

class GeneralPreferenceController;
class NotificationPreferenceController;
class QAction;

namespace Ui {
class PreferencesController;
}

// The preferences window: a toolbar chooses the "general" or the
// "notification" pane, and the window's height follows the pane shown. The
// panes write their controls into AppConfig, which is then saved, when the
// window closes, and also when the application quits with the window open.
// Made once and kept: closing only hides it.
class PreferencesController : public QMainWindow
{
    Q_OBJECT

public:
    // Posted (object none) to tell both panes to write their controls into
    // AppConfig.
    static const QString kUpdatePreference;

    explicit PreferencesController(QWidget *parent = nullptr);
    ~PreferencesController() override;

    // Records each pane's size and shows the first toolbar item's pane; runs
    // 0.1 s after the window was made, once its layouts have settled.
    void initWindow();
    // Shows the pane of the item's identifier (its object name) and gives the
    // window that pane's height, keeping its top edge and width.
    void toolbarClicked(QAction *item);
    // Every pane into AppConfig, then AppConfig into Preference.plist.
    void windowWillClose();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void focusFirstControl(QWidget *pane);

    std::unique_ptr<Ui::PreferencesController> m_ui;
    GeneralPreferenceController *m_preferenceGeneral = nullptr;
    NotificationPreferenceController *m_preferenceNotification = nullptr;
    QHash<QString, QRect> m_tabRects;
};
