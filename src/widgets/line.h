#pragma once
// A separator line drawn across its rectangle in one of four directions.
#include <QColor>
#include <QPen>
#include <QWidget>

namespace kv {

enum TLineDirection { drLeftRight = 0, drUpDown = 1, drTopLeftBottomRight = 2, drTopRightBottomLeft = 3 };

class TLine : public QWidget {
    Q_OBJECT
public:
    // A line made in code starts red, one pixel wide, left to right.
    explicit TLine(QWidget *parent = nullptr);

    TLineDirection Direction() const { return FLineDir; }
    void SetLineDir(TLineDirection d);
    int Data() const { return FData; }
    // Stores v; a change to a value in 0..10 is announced by OnDataChange.
    void Setdata(int v);
    QColor GetLineColour() const { return pen_.color(); }
    void SetLineColour(const QColor &colour);
    int GetLineWidth() const { return pen_.width(); }
    void SetLineWidth(int width);
    // Left-right, then top-left to bottom-right, up-down, top-right to bottom-left, and round again.
    void flipclockwise();

    // The two end points as painted in a w x h control.
    static QLine lineFor(TLineDirection d, int w, int h, int penWidth);

signals:
    void OnDataChange(kv::TLine *sender);
    // Declared for completeness; the direction changes without it.
    void OnDirectionChange(kv::TLine *sender);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TLineDirection FLineDir = drLeftRight;
    int FData = 0;
    QPen pen_{QColor(Qt::red), 1};
};

} // namespace kv
