#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QMessageBox;
class QWidget;

// An alert sheet: a message box modal to `parent`'s window only, shown with
// open() so the caller's event loop (and every run's hand-off to the main
// thread) goes on while it is up. `buttons` are the texts from the default
// button on: the first answers 1, the second 0 (also Escape and the close
// box), a third -1. `done` receives the answer; the box deletes itself.
// The message is also the title, and the box is wide enough for a window
// manager to show it whole.
QMessageBox *showAlert(QWidget *parent, const QString &message, const QString &informativeText,
                       const QStringList &buttons = {QStringLiteral("OK")}, std::function<void(int)> done = {});
