#pragma once

#include <QObject>

class QApplication;

// Makes every text field of the application take Ctrl with X, C, V or A
// (cut, copy, paste, select all) itself, before any menu or window action
// with the same shortcut sees the key. Only Ctrl alone counts: with Shift,
// Alt or Meta as well the key goes on to its usual handler.
//
// One application-wide event filter covers every line edit, also those inside
// editable combo boxes and spin boxes, whatever window they are in.
class TextFieldShortcuts : public QObject
{
    Q_OBJECT

public:
    // Installs the filter on the application; a second call does nothing.
    static void install(QApplication &application);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit TextFieldShortcuts(QObject *parent) : QObject(parent) {}
};
