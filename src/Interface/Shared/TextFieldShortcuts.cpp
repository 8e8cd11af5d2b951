#include "Interface/Shared/TextFieldShortcuts.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

enum class EditCommand { None, Cut, Copy, Paste, SelectAll };

// Ctrl and nothing else (the keypad flag says where the key is, not a
// modifier the user holds).
EditCommand commandOf(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::ControlModifier)
        return EditCommand::None;
    switch (event->key()) {
    case Qt::Key_X:
        return EditCommand::Cut;
    case Qt::Key_C:
        return EditCommand::Copy;
    case Qt::Key_V:
        return EditCommand::Paste;
    case Qt::Key_A:
        return EditCommand::SelectAll;
    default:
        return EditCommand::None;
    }
}

// The line edit that a focused widget types into, if it is a text field.
QLineEdit *textFieldOf(QObject *object)
{
    if (auto *edit = qobject_cast<QLineEdit *>(object))
        return edit;
    if (auto *combo = qobject_cast<QComboBox *>(object))
        return combo->isEditable() ? combo->lineEdit() : nullptr;
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(object))
        return spin->findChild<QLineEdit *>();
    return nullptr;
}

void perform(QLineEdit *field, EditCommand command)
{
    switch (command) {
    case EditCommand::Cut:
        field->cut();
        break;
    case EditCommand::Copy:
        field->copy();
        break;
    case EditCommand::Paste:
        field->paste();
        break;
    case EditCommand::SelectAll:
        field->selectAll();
        break;
    case EditCommand::None:
        break;
    }
}

} // namespace

void TextFieldShortcuts::install(QApplication &application)
{
    if (application.findChild<TextFieldShortcuts *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    application.installEventFilter(new TextFieldShortcuts(&application));
}

bool TextFieldShortcuts::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const EditCommand command = commandOf(key);
    if (command == EditCommand::None)
        return false;
    QLineEdit *field = textFieldOf(watched);
    if (!field || !field->isEnabled())
        return false;
    if (type == QEvent::ShortcutOverride) {
        // Accepted, the key reaches the field as a key press instead of
        // triggering a shortcut of a menu or a window.
        event->accept();
        return true;
    }
    perform(field, command);
    return true;
}
