#pragma once

// Helpers shared by the preferences window tests: finding the window's
// controls as a user sees them and reading Preference.plist back with
// Python's plistlib, the reader of another program.

#include "Interface/Preferences/PreferencesController.h"
#include "Model/App/AppConfig.h"
#include "TestEnvironment.h"

#include <QAction>
#include <QElapsedTimer>
#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include "EventLoopWait.h"

#include <gtest/gtest.h>

namespace tidewell::test {

template <typename Widget> Widget *control(QWidget *window, const char *name)
{
    auto *widget = window->findChild<Widget *>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// Preference.plist as plistlib reads it; an empty object when it is missing.
inline QJsonObject readPreferenceFile()
{
    QProcess python;
    python.start(QString::fromLatin1(kPython),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json, os, plistlib, sys\n"
                                 "p = sys.argv[1]\n"
                                 "d = plistlib.load(open(p, 'rb')) if os.path.exists(p) else {}\n"
                                 "print(json.dumps(d, default=str))\n"),
                  AppConfig::preferencePath()});
    EXPECT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// Replaces a line edit's text the way a user does: select all, type.
inline void retype(QLineEdit *field, const QString &text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

inline void retype(QSpinBox *field, const QString &text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

// Clicks the toolbar item for a pane ("general", "notification").
inline void clickToolbarItem(PreferencesController *window, const char *identifier)
{
    auto *item = window->findChild<QAction *>(QString::fromLatin1(identifier));
    ASSERT_NE(item, nullptr) << identifier;
    auto *toolbar = window->findChild<QToolBar *>();
    ASSERT_NE(toolbar, nullptr);
    QWidget *button = toolbar->widgetForAction(item);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

// A shown preferences window once its first pane has its height.
inline void showAndSettle(PreferencesController *window)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::qWait(300);
}

} // namespace tidewell::test
