/*
 * Tests TextFieldShortcuts, installed on the application. A focused QLineEdit or QSpinBox must
 * take Ctrl+X, C, V and A ahead of window actions bound to the same keys, while the same letters
 * with Shift or Alt added still reach those actions. The fixture counts how often any action
 * fires, so a count of zero shows that the field consumed the keys. The clipboard and the field's
 * text show what the field did with them.
 */
#include "Interface/Shared/TextFieldShortcuts.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMainWindow>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// A window whose menu actions claim the same keys, as an application's Edit
// menu would; the text fields must win them when Ctrl alone is held.
struct WindowWithMenuShortcuts
{
    QMainWindow window;
    // The layout reparents these widgets into the central widget, which the window takes over, so
    // the window deletes them.
    QLineEdit *first = new QLineEdit;
    QLineEdit *second = new QLineEdit;
    QSpinBox *spin = new QSpinBox;
    // Every action adds to this one counter, so the tests check only the total number of triggers.
    int menuTriggers = 0;

    WindowWithMenuShortcuts()
    {
        TextFieldShortcuts::install(*qApp);
        auto *central = new QWidget;
        auto *layout = new QVBoxLayout(central);
        layout->addWidget(first);
        layout->addWidget(second);
        layout->addWidget(spin);
        window.setCentralWidget(central);
        // There are four plain Ctrl shortcuts that the fields must win and two with an extra
        // modifier that must reach the menu.
        for (const QKeySequence &keys : {QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::CTRL | Qt::Key_C),
                                         QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::CTRL | Qt::Key_A),
                                         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V),
                                         QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_C)}) {
            auto *action = new QAction(&window);
            action->setShortcut(keys);
            QObject::connect(action, &QAction::triggered, [this] { ++menuTriggers; });
            window.addAction(action);
        }
        window.show();
        // Window shortcuts and key clicks need the window to be active, so the constructor waits
        // for that before any test sends keys.
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

} // namespace

TEST(TextFieldShortcuts, controlAloneCutsCopiesPastesAndSelectsInTheFocusedField)
{
    WindowWithMenuShortcuts w;
    w.first->setText(QStringLiteral("hello world"));
    w.first->setFocus();
    QTest::keyClick(w.first, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(w.first->selectedText(), QStringLiteral("hello world"));
    // The text was selected by Ctrl+A, so Ctrl+X empties the field and puts the whole text on the
    // clipboard.
    QTest::keyClick(w.first, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(w.first->text(), QString());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("hello world"));

    w.second->setText(QStringLiteral("copy me"));
    w.second->setFocus();
    QTest::keyClick(w.second, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w.second, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("copy me"));
    w.first->setFocus();
    // This pastes what Ctrl+C copied from the second field, which shows that copy and paste work
    // across fields.
    QTest::keyClick(w.first, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(w.first->text(), QStringLiteral("copy me"));
    // Zero triggers shows that no action fired on any of the plain Ctrl keys above.
    EXPECT_EQ(w.menuTriggers, 0);
}

TEST(TextFieldShortcuts, otherModifiersGoOnToTheMenu)
{
    WindowWithMenuShortcuts w;
    // The clipboard is preset, so a paste into the field would change its text and be detected.
    QApplication::clipboard()->setText(QStringLiteral("clip"));
    w.first->setText(QStringLiteral("abc"));
    w.first->setFocus();
    QTest::keyClick(w.first, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(w.first, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    // Both combinations with an extra modifier fired an action, and the field's text stayed
    // unchanged.
    EXPECT_EQ(w.menuTriggers, 2);
    EXPECT_EQ(w.first->text(), QStringLiteral("abc"));
}

TEST(TextFieldShortcuts, spinBoxFieldSelectsAll)
{
    WindowWithMenuShortcuts w;
    w.spin->setValue(42);
    w.spin->setFocus();
    // Ctrl+A selects the spin box's displayed text, so Ctrl+C copies "42".
    QTest::keyClick(w.spin, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w.spin, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("42"));
    EXPECT_EQ(w.menuTriggers, 0);
}
