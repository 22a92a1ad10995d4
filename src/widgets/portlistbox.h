#pragma once
// The port list box `COMPortcb`: shows the link's port list; a pick by the user goes to the link
// (closing the old port, opening the new one); a selection made by the link is shown without that. A port's
// path too long for the room the ribbon has is read whole in the tool tip and in the open list.
#include <QComboBox>

namespace kv {

class LinkController;

class PortListBox : public QComboBox {
    Q_OBJECT
public:
    explicit PortListBox(LinkController &link, QWidget *parent = nullptr);

    // The open list as wide as its longest entry.
    void showPopup() override;

private:
    void follow();

    LinkController &link_;
};

} // namespace kv
