/*
 * Serves the main window's rows from a snapshot of the shared profile list. The constructor and
 * reload copy the list's items into m_rows, and every lookup reads only that copy. removeProfileAt
 * changes both the snapshot and the list inside one remove-rows bracket.
 */
#include "Interface/MainWindow/ProfileListModel.h"

#include "Model/Profile/Profile.h"
#include "Model/Profile/Profiles.h"

#include <algorithm>

ProfileListModel::ProfileListModel(Profiles &profiles, QObject *parent) : QAbstractListModel(parent), m_profiles(profiles)
{
    m_rows = m_profiles.items();
}

int ProfileListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent (a child level) has no rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ProfileListModel::data(const QModelIndex &index, int role) const
{
    const std::shared_ptr<Profile> profile = profileAt(index.row());
    // An out-of-range row gives a null profile, and so an empty QVariant.
    if (!profile || index.parent().isValid())
        return {};
    switch (role) {
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
        return profile->name();
    case ProfileRole:
        // A raw pointer, kept alive by the row's shared_ptr until the next reload or removal.
        return QVariant::fromValue(profile.get());
    default:
        return {};
    }
}

std::shared_ptr<Profile> ProfileListModel::profileAt(int row) const
{
    if (row < 0 || row >= int(m_rows.size()))
        return {};
    return m_rows[size_t(row)];
}

int ProfileListModel::rowOf(const Profile *profile) const
{
    const auto found =
        std::find_if(m_rows.begin(), m_rows.end(), [profile](const auto &row) { return row.get() == profile; });
    return found == m_rows.end() ? -1 : int(found - m_rows.begin());
}

void ProfileListModel::reload()
{
    beginResetModel();
    m_rows = m_profiles.items();
    endResetModel();
}

void ProfileListModel::removeProfileAt(int row)
{
    const std::shared_ptr<Profile> profile = profileAt(row);
    if (!profile)
        return;
    // The row leaves m_rows before endRemoveRows, so rowCount already agrees with the view when it
    // is told.
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.erase(m_rows.begin() + row);
    m_profiles.removeProfile(profile.get());
    endRemoveRows();
}
