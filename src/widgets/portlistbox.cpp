/*
 * Ties the combo box to the link's port list model. A user's activation goes to link_.selectPort,
 * and the model's selection changes and resets come back through follow(). follow() sets the index
 * with signals blocked, so the tool-tip hook does not run and the tool tip is set by hand.
 */
#include "widgets/portlistbox.h"

#include "instrument/linkcontroller.h"

#include <QAbstractItemView>
#include <QScreen>
#include <QSignalBlocker>

#include <algorithm>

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
    connect(this, &QComboBox::currentTextChanged, this, [this](const QString &text) { setToolTip(text); });
    view()->setTextElideMode(Qt::ElideNone);
    // Shows the link's current selection from the start.
    follow();
}

void PortListBox::showPopup()
{
    QComboBox::showPopup();
    // Widened, within the screen, where the style keeps it narrower than its entries (with room for the
    // margins an entry is drawn with).
    QAbstractItemView *list = view();
    QWidget *popup = list->window();
    const QFontMetrics fm = list->fontMetrics();
    int widest = 0;
    for (int r = 0; r < count(); ++r)
        widest = std::max(widest, fm.horizontalAdvance(itemText(r)));
    // Needed width: the widest text, four average characters for the entry margins, and the frame
    // the popup adds around its viewport.
    const int needed = widest + 4 * fm.averageCharWidth() + (popup->width() - list->viewport()->width());
    if (popup->width() >= needed)
        return;
    QRect g = popup->geometry();
    // Without a screen, the popup's own geometry is the bound, so it is not widened.
    const QRect room = screen() ? screen()->availableGeometry() : g;
    g.setWidth(std::min(needed, room.width()));
    // A popup widened past the screen's right edge is moved left to fit.
    if (g.right() > room.right())
        g.moveRight(room.right());
    popup->setGeometry(g);
}

void PortListBox::follow()
{
    {
        const QSignalBlocker block(this);
        setCurrentIndex(link_.COMPortcb().selectedIndex());
    }
    setToolTip(currentText());
}

} // namespace kv
