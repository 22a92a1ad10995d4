/*
 * Holds the port list as a Qt list model. setEntries replaces all rows in a model reset and clears
 * the selection, while setCaption changes one row in place and signals dataChanged. The selection
 * is a plain index kept beside the rows and is announced through selectedIndexChanged only when it
 * changes. The file also reads and writes the "Current" value of the user settings file.
 */
#include "instrument/portlist.h"

#include "core/filesave.h"
#include "core/reginisettings.h"

#include <QSettings>

namespace kv {

PortListModel::PortListModel(QObject *parent) : QAbstractListModel(parent) {}

int PortListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }

QVariant PortListModel::data(const QModelIndex &index, int role) const
{
    // Rows past the end return an empty value; negative rows never get here because their indexes
    // are invalid.
    if (!index.isValid() || index.row() >= count())
        return {};
    const PortListEntry &e = entries_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return e.caption;
    case LocationRole:
        return e.port.location;
    case UsbRole:
        return e.port.usb;
    case SerialRole:
        return e.port.serial;
    default:
        return {};
    }
}

QHash<int, QByteArray> PortListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names[LocationRole] = "location";
    names[UsbRole] = "usb";
    names[SerialRole] = "serial";
    return names;
}

void PortListModel::clear() { setEntries({}); }

void PortListModel::setEntries(const QList<PortListEntry> &entries)
{
    beginResetModel();
    entries_ = entries;
    endResetModel();
    // The old index could now point at another port, so the selection goes to -1; the signal fires
    // only if something was selected.
    setSelectedIndex(-1);
}

void PortListModel::setCaption(int index, const QString &caption)
{
    if (index < 0 || index >= count())
        return;
    entries_[index].caption = caption;
    emit dataChanged(this->index(index), this->index(index), {Qt::DisplayRole});
}

int PortListModel::indexOfLocation(const QString &location) const
{
    // Starts at 1, so entry 0 ("None") never matches, not even an empty location.
    for (int i = 1; i < count(); ++i)
        if (entries_[i].port.location == location)
            return i;
    return -1;
}

int PortListModel::indexOfSerial(const QString &serial) const
{
    // Non-USB entries never match, whatever their serial text.
    for (int i = 1; i < count(); ++i)
        if (entries_[i].port.usb && entries_[i].port.serial == serial)
            return i;
    return -1;
}

void PortListModel::setSelectedIndex(int index)
{
    // Any value outside -1..count-1 becomes -1; e.g. 5 on a three-entry list clears the selection.
    if (index < -1 || index >= count())
        index = -1;
    if (index == selected_)
        return;
    selected_ = index;
    emit selectedIndexChanged(index);
}

int ReadActivePortFromRegistry()
{
    const QSettings s(userSettingsPath(), QSettings::IniFormat);
    // A settings file that cannot be read, or a value that is not an integer, gives 0, the "None"
    // entry.
    if (s.status() != QSettings::NoError)
        return 0;
    bool ok = false;
    const int v = s.value(QStringLiteral("Current")).toInt(&ok);
    return ok ? v : 0;
}

bool PutActivePortinregistry(int activeportnum, QString *why)
{
    return changeSettingsFile(
        userSettingsPath(), [&](QSettings &s) { s.setValue(QStringLiteral("Current"), activeportnum); }, why);
}

} // namespace kv
