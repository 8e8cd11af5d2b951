#include "Interface/Shared/Alert.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>

namespace {

// What a window manager puts beside the title in the title bar: the window's
// icon, the minimise, maximise and close buttons and the gaps between them.
constexpr int kTitleBarControls = 120;

void makeRoomForTitle(QMessageBox *box)
{
    // The box sizes itself by its texts, and a window manager elides a title
    // that is wider than the box ("Delet... ofiles?"). Window managers draw
    // titles bold: the text label is made at least as wide as that title
    // with the title bar's buttons, so the box is too.
    auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    if (!label)
        return;
    QFont titleFont = box->font();
    titleFont.setBold(true);
    const QMargins margins = box->layout() ? box->layout()->contentsMargins() : QMargins();
    const int needed = QFontMetrics(titleFont).horizontalAdvance(box->windowTitle()) + kTitleBarControls -
                       margins.left() - margins.right();
    label->setMinimumWidth(std::max(label->minimumWidth(), needed));
}

} // namespace

QMessageBox *showAlert(QWidget *parent, const QString &message, const QString &informativeText,
                       const QStringList &buttons, std::function<void(int)> done)
{
    auto *box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->setIcon(QMessageBox::NoIcon);
    box->setWindowTitle(message);
    box->setText(message);
    box->setInformativeText(informativeText);
    const QMessageBox::ButtonRole roles[] = {QMessageBox::AcceptRole, QMessageBox::RejectRole,
                                             QMessageBox::ActionRole};
    const int codes[] = {1, 0, -1};
    for (int i = 0; i < buttons.size() && i < 3; ++i) {
        QPushButton *button = box->addButton(buttons.at(i), roles[i]);
        button->setProperty("alertCode", codes[i]);
        if (i == 0)
            box->setDefaultButton(button);
    }
    if (buttons.size() == 1)
        box->setEscapeButton(box->buttons().constFirst());
    makeRoomForTitle(box);
    QObject::connect(box, &QMessageBox::buttonClicked, box, [box, done](QAbstractButton *button) {
        box->setProperty("alertAnswered", true);
        if (done)
            done(button->property("alertCode").toInt());
    });
    // The close box of a box without a Cancel button answers as Cancel does.
    QObject::connect(box, &QMessageBox::rejected, box, [box, done] {
        if (!box->property("alertAnswered").toBool() && done)
            done(0);
    });
    box->open();
    return box;
}
