#include "Interface/Preferences/PreferencesController.h"

#include "Interface/Preferences/GeneralPreferenceController.h"
#include "Interface/Preferences/NotificationPreferenceController.h"
#include "Interface/Shared/Alert.h"
#include "Model/App/AppConfig.h"
#include "Platform/NotificationCenter.h"
#include "ui_PreferencesController.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QKeySequence>
#include <QCoreApplication>
#include <QLayout>
#include <QTimer>

const QString PreferencesController::kUpdatePreference = QStringLiteral("updatePreference");

PreferencesController::PreferencesController(QWidget *parent)
    : QMainWindow(parent), m_ui(std::make_unique<Ui::PreferencesController>())
{
    m_ui->setupUi(this);
    // A window of its own even when it has a parent to stay in front of.
    setWindowFlag(Qt::Window);

    m_preferenceGeneral = new GeneralPreferenceController;
    m_preferenceGeneral->setObjectName(QStringLiteral("general"));
    m_preferenceNotification = new NotificationPreferenceController;
    m_preferenceNotification->setObjectName(QStringLiteral("notification"));
    m_ui->tabs->addWidget(m_preferenceGeneral);
    m_ui->tabs->addWidget(m_preferenceNotification);

    auto *group = new QActionGroup(this);
    for (QAction *item : m_ui->toolbar->actions()) {
        item->setCheckable(true);
        group->addAction(item);
        connect(item, &QAction::triggered, this, [this, item] { toolbarClicked(item); });
    }
    m_ui->general->setChecked(true);
    m_ui->tabs->setCurrentWidget(m_preferenceGeneral);

    // The usual close keys of a window (Ctrl+W, and Escape as in a dialog),
    // which save like the close box.
    auto *closeWindow = new QAction(this);
    closeWindow->setShortcuts({QKeySequence(QKeySequence::Close), QKeySequence(Qt::Key_Escape)});
    closeWindow->setShortcutContext(Qt::WindowShortcut);
    connect(closeWindow, &QAction::triggered, this, &QWidget::close);
    addAction(closeWindow);

    // Quitting with the window open would otherwise lose every edit: the
    // window is not closed on the way out.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (isVisible())
            windowWillClose();
    });

    QTimer::singleShot(100, this, &PreferencesController::initWindow);
}

PreferencesController::~PreferencesController() = default;

void PreferencesController::initWindow()
{
    m_tabRects.insert(QStringLiteral("general"), QRect(QPoint(), m_preferenceGeneral->sizeHint()));
    m_tabRects.insert(QStringLiteral("notification"), QRect(QPoint(), m_preferenceNotification->sizeHint()));
    const QList<QAction *> items = m_ui->toolbar->actions();
    if (!items.isEmpty())
        toolbarClicked(items.first());
}

void PreferencesController::toolbarClicked(QAction *item)
{
    if (!item)
        return;
    layout()->activate();
    // Title bar aside (the window manager's), what the panes do not take:
    // the toolbar and the margins.
    const int chrome = height() - m_ui->tabs->height();

    const QString identifier = item->objectName();
    for (int i = 0; i < m_ui->tabs->count(); ++i)
        if (m_ui->tabs->widget(i)->objectName() == identifier)
            m_ui->tabs->setCurrentIndex(i);
    item->setChecked(true);
    focusFirstControl(m_ui->tabs->currentWidget());

    // Same left edge, top edge and width: only the bottom edge moves.
    const int newHeight = chrome + m_tabRects.value(identifier).height();
    setFixedHeight(newHeight);
}

// The keyboard starts in the pane just shown, at its first control.
void PreferencesController::focusFirstControl(QWidget *pane)
{
    if (!pane)
        return;
    for (QWidget *widget = pane->nextInFocusChain(); widget && widget != pane && pane->isAncestorOf(widget);
         widget = widget->nextInFocusChain()) {
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() && widget->isVisibleTo(pane)) {
            widget->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void PreferencesController::windowWillClose()
{
    NotificationCenter::defaultCenter().post(kUpdatePreference);
    // A Preference.plist that cannot be read was left as it is: the user has
    // to know that the preferences just closed were not kept. The window is
    // going, so the alert goes to the one behind it.
    QString failure;
    if (!AppConfig::defaultConfig().save(&failure))
        showAlert(parentWidget(), QStringLiteral("Error"), failure);
}

void PreferencesController::closeEvent(QCloseEvent *event)
{
    windowWillClose();
    QMainWindow::closeEvent(event);
}
