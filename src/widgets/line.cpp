/*
 * Paints one line in a stored pen across the widget in one of four directions. Setters ignore
 * equal values and repaint on a change, while Data is a plain number whose changes within 0..10
 * are signalled.
 */
#include "widgets/line.h"

#include <QPainter>

namespace kv {

TLine::TLine(QWidget *parent) : QWidget(parent) {}

void TLine::SetLineDir(TLineDirection d)
{
    if (d == FLineDir)
        return;
    FLineDir = d;
    update();
}

void TLine::Setdata(int v)
{
    if (v == FData)
        return;
    FData = v;
    // Values outside 0..10 are stored without a signal.
    if (v >= 0 && v <= 10)
        emit OnDataChange(this);
}

void TLine::SetLineColour(const QColor &colour)
{
    if (colour == pen_.color())
        return;
    pen_.setColor(colour);
    update();
}

void TLine::SetLineWidth(int width)
{
    if (width == pen_.width())
        return;
    pen_.setWidth(width);
    update();
}

void TLine::flipclockwise()
{
    // Indexed by the current direction: drLeftRight (0) moves to drTopLeftBottomRight.
    static const TLineDirection next[4] = {drTopLeftBottomRight, drTopRightBottomLeft, drUpDown, drLeftRight};
    FLineDir = next[FLineDir];
    update();
}

QLine TLine::lineFor(TLineDirection d, int w, int h, int p)
{
    switch (d) {
    case drUpDown:
        // Straight lines are centred less the pen width: w 20 with pen 2 gives x = 9.
        return {(w - p) / 2, 0, (w - p) / 2, h};
    case drTopLeftBottomRight:
        return {0, 0, w, h};
    case drTopRightBottomLeft:
        return {w, 0, 0, h};
    case drLeftRight:
        break;
    }
    // drLeftRight, and any value outside the enum, draws horizontally.
    return {0, (h - p) / 2, w, (h - p) / 2};
}

void TLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(pen_);
    painter.drawLine(lineFor(FLineDir, width(), height(), pen_.width()));
}

} // namespace kv
