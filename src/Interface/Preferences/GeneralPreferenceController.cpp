/*
 * Binds the general pane's one checkbox to AppConfig. The constructor reads the flag in, and
 * updatePreference writes it back when kUpdatePreference is posted.
 */
#include "Interface/Preferences/GeneralPreferenceController.h"

#include "Interface/Preferences/PreferencesController.h"
#include "Model/App/AppConfig.h"
#include "Platform/MainThread.h"
#include "ui_GeneralPreferenceController.h"

GeneralPreferenceController::GeneralPreferenceController(QWidget *parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::GeneralPreferenceController>())
{
    // The generated widgets exist only after setupUi, so the checkbox is read after it.
    m_ui->setupUi(this);
    m_ui->btnShowAdvanced->setChecked(AppConfig::defaultConfig().showAdvancedOptions());
    // Removed again when the pane goes, so that a later post never reaches a
    // pane that no longer exists.
    m_observer = NotificationCenter::defaultCenter().addObserver(
        PreferencesController::kUpdatePreference,
        [this](const Notification &) { MainThread::runSync([this] { updatePreference(); }); });
}

GeneralPreferenceController::~GeneralPreferenceController()
{
    // Uses the id kept when the observer was added.
    NotificationCenter::defaultCenter().removeObserver(m_observer);
}

void GeneralPreferenceController::updatePreference()
{
    // The observer reaches this through MainThread::runSync, so the widget is read on the main
    // thread.
    AppConfig::defaultConfig().setShowAdvancedOptions(m_ui->btnShowAdvanced->isChecked());
}
