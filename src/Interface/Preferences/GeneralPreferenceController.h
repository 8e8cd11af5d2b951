#pragma once

#include "Platform/NotificationCenter.h"

#include <QWidget>
#include <memory>

namespace Ui {
class GeneralPreferenceController;
}

// The "general" pane of the preferences window: whether the profile editor
// shows its advanced pages. Filled from AppConfig when made; written back into
// AppConfig whenever "updatePreference" is posted.
class GeneralPreferenceController : public QWidget
{
    Q_OBJECT

public:
    explicit GeneralPreferenceController(QWidget *parent = nullptr);
    ~GeneralPreferenceController() override;

    void updatePreference();

private:
    std::unique_ptr<Ui::GeneralPreferenceController> m_ui;
    NotificationCenter::ObserverId m_observer = 0;
};
