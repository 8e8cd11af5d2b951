/*
 * Lets the user name or rename a profile in a modal dialog. nameProblem judges a name;
 * controlTextDidChange runs it on every edit, disabling OK and showing the reason. closeSave
 * checks again before accepting with done(1). A null profile matches no existing profile, so every
 * name already taken counts as a clash.
 */
#include "Interface/Editor/ProfileNameController.h"

#include "Model/Profile/Profile.h"
#include "Model/Profile/Profiles.h"
#include "ui_ProfileNameController.h"

std::unique_ptr<ProfileNameController> ProfileNameController::windowForProfile(Profile *profile, QWidget *parent)
{
    return std::make_unique<ProfileNameController>(profile, parent);
}

ProfileNameController::ProfileNameController(Profile *profile, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::ProfileNameController>()), m_profile(profile)
{
    ui->setupUi(this);
    setWindowModality(Qt::ApplicationModal);
    ui->txtName->setText(profile ? profile->name() : QString());
    connect(ui->txtName, &QLineEdit::textChanged, this, &ProfileNameController::controlTextDidChange);
    connect(ui->btnOk, &QAbstractButton::clicked, this, &ProfileNameController::closeSave);
    connect(ui->btnCancel, &QAbstractButton::clicked, this, &ProfileNameController::closeCancel);
    // Run once so that OK and the message fit the name shown at the start.
    controlTextDidChange();
}

ProfileNameController::~ProfileNameController() = default;

void ProfileNameController::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The name shown is a proposal ("New Profile 1") or the old name: what
    // the user types replaces it, rather than being added to its end.
    ui->txtName->setFocus(Qt::OtherFocusReason);
    ui->txtName->selectAll();
}

QLineEdit *ProfileNameController::txtName() const
{
    return ui->txtName;
}

// Checked in order: blank or only spaces, then a line break, then a name another profile holds.
// The profile itself is left out, so keeping the old name passes. Empty result: no problem.
QString ProfileNameController::nameProblem(const QString &name, const Profile *profile)
{
    // The name becomes a log file name, a list row and a command-line argument.
    if (name.trimmed().isEmpty())
        return QStringLiteral("A profile needs a name.");
    if (name.contains(QLatin1Char('\n')) || name.contains(QLatin1Char('\r')))
        return QStringLiteral("A name cannot hold a line break.");
    const Profiles::ProfilePtr match = Profiles::sharedProfiles().find(name);
    if (match && match.get() != profile)
        return QStringLiteral("Another profile has this name.");
    return {};
}

void ProfileNameController::controlTextDidChange()
{
    const QString problem = nameProblem(ui->txtName->text(), m_profile);
    ui->btnOk->setEnabled(problem.isEmpty());
    ui->txtDuplicatedName->setText(problem);
    ui->txtDuplicatedName->setVisible(!problem.isEmpty());
}

void ProfileNameController::closeSave()
{
    // Checked again at OK instead of trusting the button's enabled state.
    if (!nameProblem(ui->txtName->text(), m_profile).isEmpty())
        return;
    done(1);
}

void ProfileNameController::closeCancel()
{
    // exec() returns 0, and the opener keeps the old name.
    done(0);
}
