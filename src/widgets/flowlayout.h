#pragma once
// A row of controls that wraps onto further rows where its width is too small for one: each item keeps
// its size hint, items go left to right the style's spacing apart (plus the extra set for each), and an item that no longer fits starts
// the next row. A text that wraps (an item with a height for its width) takes the rest of its row where it
// fits there on one line, else a row of its own. Its height follows its width (heightForWidth), so a box
// layout above gives it the rows it needs.
#include <QLayout>
#include <QList>

namespace kv {

class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget *parent = nullptr);
    ~FlowLayout() override;

    // extraGap: space added to the style's spacing left of the item when it follows another on its row.
    void addWidget(QWidget *w, int extraGap);

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem *itemAt(int index) const override { return items_.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    // Lays the items out in rect (or only measures); the height used.
    int arrange(const QRect &rect, bool apply) const;
    int gapBefore(int index) const;
    int styleSpacing(Qt::Orientation o) const;

    QList<QLayoutItem *> items_;
    QList<int> gaps_;
};

} // namespace kv
