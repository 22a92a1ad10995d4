#include "widgets/portlistbox.h"

#include "instrument/linkcontroller.h"

#include <QSignalBlocker>

namespace kv {

PortListBox::PortListBox(LinkController &link, QWidget *parent) : QComboBox(parent), link_(link)
{
    setObjectName(QStringLiteral("COMPortcb"));
    setModel(&link_.COMPortcb());
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setMinimumContentsLength(14);
    connect(this, &QComboBox::activated, this, [this](int index) { link_.selectPort(index); });
    connect(&link_.COMPortcb(), &PortListModel::selectedIndexChanged, this, &PortListBox::follow);
    connect(&link_.COMPortcb(), &QAbstractItemModel::modelReset, this, &PortListBox::follow);
    follow();
}

void PortListBox::follow()
{
    const QSignalBlocker block(this);
    setCurrentIndex(link_.COMPortcb().selectedIndex());
}

} // namespace kv
