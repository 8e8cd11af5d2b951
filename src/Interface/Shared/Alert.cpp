#include "Interface/Shared/Alert.h"

#include <QMessageBox>
#include <QPushButton>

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
