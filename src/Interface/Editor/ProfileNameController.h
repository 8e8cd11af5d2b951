#pragma once

#include <QDialog>
#include <memory>

class Profile;
class QLineEdit;

namespace Ui {
class ProfileNameController;
}

// The modal dialog that asks for a profile's name, after the editor of a new
// profile and for a rename. exec() gives 1 for OK; the opener then names the
// profile with the text of txtName. It refuses a name that is empty or blank,
// holds a line break, or is the name or id of another profile of the shared list.
class ProfileNameController : public QDialog
{
    Q_OBJECT

public:
    static std::unique_ptr<ProfileNameController> windowForProfile(Profile *profile, QWidget *parent = nullptr);

    explicit ProfileNameController(Profile *profile, QWidget *parent = nullptr);
    ~ProfileNameController() override;

    [[nodiscard]] Profile *profile() const { return m_profile; }
    [[nodiscard]] QLineEdit *txtName() const;

    // Why `name` cannot name `profile`; empty when it can.
    [[nodiscard]] static QString nameProblem(const QString &name, const Profile *profile);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void controlTextDidChange();
    void closeSave();
    void closeCancel();

    std::unique_ptr<Ui::ProfileNameController> ui;
    Profile *m_profile = nullptr;
};
