#pragma once
// The port list: entry 0 "None", then one entry per serial port, USB devices captioned "USB: " +
// location. A list view shows it and reports the user's pick to the link controller; the selection set
// here (setSelectedIndex) is shown without running the pick handler.
#include "instrument/serialline.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

namespace kv {

struct PortListEntry {
    QString caption;
    SerialPortEntry port; // empty location for "None"
};

class PortListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles { LocationRole = Qt::UserRole + 1, UsbRole, SerialRole };

    explicit PortListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Empties the list (no entry, nothing selected).
    void clear();
    void setEntries(const QList<PortListEntry> &entries);
    // Changes a caption in place.
    void setCaption(int index, const QString &caption);
    int count() const { return int(entries_.size()); }
    const PortListEntry &entry(int index) const { return entries_.at(index); }
    QString caption(int index) const { return index >= 0 && index < count() ? entries_[index].caption : QString(); }
    // The entry of that location, or of that USB serial number; -1 when none.
    int indexOfLocation(const QString &location) const;
    int indexOfSerial(const QString &serial) const;

    int selectedIndex() const { return selected_; }
    void setSelectedIndex(int index);

signals:
    // The selection changed from code; the view follows without reporting a pick.
    void selectedIndexChanged(int index);

private:
    QList<PortListEntry> entries_;
    int selected_ = -1;
};

// The value "Current" of the user settings: the list index of the port a running copy holds (0 when
// missing or unreadable).
int ReadActivePortFromRegistry();
// False (and why) when the file is not written whole; it then stays as it was.
bool PutActivePortinregistry(int activeportnum, QString *why = nullptr);

} // namespace kv
