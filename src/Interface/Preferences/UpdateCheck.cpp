/*
 * Runs the main window's update check and shows its outcome. runUpdateCheck sets the status label,
 * then hands a callback to UpdateChecker. That callback runs off the main thread and sends only
 * plain values back through MainThread::runAsync. showAnswer or showError then builds a
 * self-deleting QMessageBox with makeAlert and shows it. They also schedule the label to hide
 * through hideLater. QPointers guard the window and the label at every step, since either may be
 * destroyed meanwhile.
 */
#include "Interface/Preferences/UpdateCheck.h"

#include "Platform/MainThread.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

namespace {

// The 3 seconds the label stays after the answer.
constexpr int kHideDelayMs = 3000;

const QString kAlertTitle = QStringLiteral("Check for updates");

void hideLater(const QPointer<QLabel> &label)
{
    if (label)
        QTimer::singleShot(kHideDelayMs, Qt::PreciseTimer, label, [label] { label->hide(); });
}

QMessageBox *makeAlert(QWidget *parent, const QString &informative)
{
    // WA_DeleteOnClose lets the alert free itself, so no caller keeps it.
    auto *alert = new QMessageBox(parent);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Information);
    alert->setWindowTitle(kAlertTitle);
    // The title also serves as the main text; the message itself is in the informative text.
    alert->setText(kAlertTitle);
    alert->setInformativeText(informative);
    return alert;
}

// A sheet on the main window; an application-modal alert when it is gone.
void showSheet(QMessageBox *alert, QWidget *mainWindow)
{
    if (mainWindow) {
        // open() makes it window-modal on its parent and returns at once.
        alert->open();
    } else {
        // With no parent, nothing else would block input, so the alert blocks the whole
        // application.
        alert->setWindowModality(Qt::ApplicationModal);
        alert->show();
    }
}

void showAnswer(const QPointer<QWidget> &mainWindow, const QPointer<QLabel> &label, bool newer,
                const QUrl &downloadPage)
{
    if (label)
        label->setText(newer ? QStringLiteral("New version avialable") : QStringLiteral("No new version available"));
    if (newer) {
        QMessageBox *alert = makeAlert(mainWindow, QStringLiteral("There is new version available. Download now?"));
        QPushButton *yes = alert->addButton(QStringLiteral("Yes"), QMessageBox::AcceptRole);
        alert->addButton(QStringLiteral("No"), QMessageBox::RejectRole);
        alert->setDefaultButton(yes);
        // The alert is the context object, so the connection ends with it. The Yes button is
        // matched by pointer, and the URL is captured by value.
        QObject::connect(alert, &QMessageBox::buttonClicked, alert, [yes, downloadPage](QAbstractButton *button) {
            if (button == yes)
                QDesktopServices::openUrl(downloadPage);
        });
        showSheet(alert, mainWindow);
    } else {
        QMessageBox *alert = makeAlert(mainWindow, QStringLiteral("No new version available"));
        alert->setDefaultButton(alert->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
        showSheet(alert, mainWindow);
    }
    // Whatever the user does with the sheet.
    hideLater(label);
}

void showError(const QPointer<QWidget> &mainWindow, const QPointer<QLabel> &label)
{
    // Application-modal; the label keeps "Checking for updates..." until the
    // alert is closed and hides 3 seconds after that.
    QMessageBox *alert = makeAlert(mainWindow, QStringLiteral("Error occurred! Please try again later"));
    alert->setIcon(QMessageBox::Warning);
    alert->setDefaultButton(alert->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
    alert->setWindowModality(Qt::ApplicationModal);
    // hideLater tests the label again, so a label gone by the time the alert closes is skipped.
    QObject::connect(alert, &QDialog::finished, [label] { hideLater(label); });
    // open() would make it window-modal.
    alert->show();
}

} // namespace

void runUpdateCheck(QWidget *mainWindow, QLabel *txtUpdateStatus, const UpdateChecker::Settings &settings)
{
    if (txtUpdateStatus) {
        QPalette palette = txtUpdateStatus->palette();
        palette.setColor(QPalette::WindowText, Qt::blue);
        txtUpdateStatus->setPalette(palette);
        txtUpdateStatus->setText(QStringLiteral("Checking for updates..."));
        txtUpdateStatus->show();
    }

    const QPointer<QWidget> window(mainWindow);
    const QPointer<QLabel> label(txtUpdateStatus);
    // Read once here, so the callback compares against a plain number rather than the settings.
    const qint64 buildNumber = UpdateChecker::integerValue(settings.buildNumber);
    const QUrl downloadPage(settings.downloadUrl);
    UpdateChecker::checkForUpdates(
        [window, label, buildNumber, downloadPage](const std::optional<QVariantMap> &dictionary) {
            // On the check's own queue: only values cross to the main thread.
            if (!dictionary) {
                // A missing dictionary means the fetch or the parse failed.
                MainThread::runAsync([window, label] { showError(window, label); });
                return;
            }
            // Only a strictly larger build counts. With a local 120, a file saying 121 is newer,
            // and 120 is not.
            const bool newer = UpdateChecker::integerValue(dictionary->value(QStringLiteral("BuildNumber"))) > buildNumber;
            MainThread::runAsync(
                [window, label, newer, downloadPage] { showAnswer(window, label, newer, downloadPage); });
        },
        settings);
}
