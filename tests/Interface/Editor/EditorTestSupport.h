#pragma once

// Helpers for driving the profile editor's windows as a user does.

#include "../../Model/Support/PythonScript.h"
#include "Model/App/ApplicationFolders.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <ostream>
#include "EventLoopWait.h"

#include <gtest/gtest.h>

// Readable QStrings in failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace editortest {

// The named control of a window; fails the test when it is missing.
template <typename T> T *control(const QObject *window, const char *name)
{
    T *found = window->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << "no control " << name;
    return found;
}

inline void click(const QObject *window, const char *name)
{
    auto *button = control<QAbstractButton>(window, name);
    if (!button)
        return;
    // Check boxes and radio buttons take clicks on their box and title only.
    const bool boxed = button->inherits("QCheckBox") || button->inherits("QRadioButton");
    QTest::mouseClick(button, Qt::LeftButton, {}, boxed ? QPoint(8, button->height() / 2) : QPoint());
}

using tidewell::test::waitUntil;

// Runs `answer` on the first modal window of type T once it shows (a dialog
// that a click is about to run with exec()).
template <typename T> void whenModal(std::function<void(T *)> answer)
{
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, qApp, [poll, answer] {
        auto *modal = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!modal || !modal->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        answer(modal);
    });
    poll->start(30);
}

inline QString labelText(const QObject *window, const char *name)
{
    auto *label = control<QLabel>(window, name);
    return label ? label->text() : QString();
}

// Every key of a profile file with its type and value, one per line, as
// Python's plistlib reads it.
inline QString readProfileFile(const QString &profileID)
{
    const PythonResult read = runPython("import plistlib, sys\n"
                                        "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                        "for k in sorted(d): print(k, type(d[k]).__name__, repr(d[k]))\n",
                                        {profilePathForID(profileID)});
    EXPECT_EQ(read.exitCode, 0);
    return read.output;
}

} // namespace editortest
