#pragma once

#include <QAbstractListModel>
#include <memory>
#include <vector>

class Profile;
class Profiles;

// The rows of the main window: one per profile of the shared list, in its
// order. The model keeps the rows it last showed, so a profile that the list
// holds before it may be shown (a new one while its editor is open) moves no
// row, and a row always stands for the same profile until the next reload.
// Every change of the rows goes through reload, removeProfileAt or a reset,
// so the view and its row widgets follow.
class ProfileListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // The Profile * of a row.
    static constexpr int ProfileRole = Qt::UserRole + 1;

    explicit ProfileListModel(Profiles &profiles, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // The profile of a row; null outside the rows.
    [[nodiscard]] std::shared_ptr<Profile> profileAt(int row) const;
    // The row of a profile, or -1.
    [[nodiscard]] int rowOf(const Profile *profile) const;

    // Shows the list as it is now (order and length).
    void reload();
    // Takes the row out of the table and its profile out of the list.
    void removeProfileAt(int row);

    [[nodiscard]] Profiles &profiles() const { return m_profiles; }

private:
    Profiles &m_profiles;
    std::vector<std::shared_ptr<Profile>> m_rows;
};
