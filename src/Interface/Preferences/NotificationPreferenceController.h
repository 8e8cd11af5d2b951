#pragma once

#include "Platform/NotificationCenter.h"

#include <QWidget>
#include <memory>

namespace Ui {
class NotificationPreferenceController;
}

// The "notification" pane of the preferences window: the SMTP server, sender
// and recipients of the report e-mails, and a test e-mail sent with the values
// as typed. Filled from AppConfig when made; written back into AppConfig
// whenever "updatePreference" is posted.
class NotificationPreferenceController : public QWidget
{
    Q_OBJECT

public:
    explicit NotificationPreferenceController(QWidget *parent = nullptr);
    ~NotificationPreferenceController() override;

    void updatePreference();

    // Sends the test e-mail off the main thread and shows its state in
    // txtTestState; `sender` is disabled until the answer is in.
    void sendTestEmail(QWidget *sender);

private:
    void showTestState(const QString &text, const QColor *color, const QString &detail);

    std::unique_ptr<Ui::NotificationPreferenceController> m_ui;
    NotificationCenter::ObserverId m_observer = 0;
};
