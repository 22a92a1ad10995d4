/*
 * A single-line QLabel that paints its text cut at the right with an ellipsis to fit its width,
 * shows the full text as a tool tip only when it is cut, and takes its width hint either from its
 * own text or from a sample text set by setRoomFor.
 */
#include "widgets/elidedlabel.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace kv {

ElidedLabel::ElidedLabel(QWidget *parent) : QLabel(parent)
{
    setWordWrap(false);
    setTextFormat(Qt::PlainText);
    // Ignored width lets a layout give it less than its text needs; shownText then does the
    // cutting.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setRoomFor(const QString &text)
{
    roomFor_ = text;
    // The room is given, not taken from what is left.
    setSizePolicy(text.isEmpty() ? QSizePolicy::Ignored : QSizePolicy::Fixed, sizePolicy().verticalPolicy());
    updateGeometry();
}

QSize ElidedLabel::sizeHint() const
{
    QSize s = QLabel::sizeHint();
    if (!roomFor_.isEmpty()) {
        const QMargins m = contentsMargins();
        // For example, a sample 80 pixels wide with margin 2 and no contents margins asks for 84,
        // whatever the caption says.
        s.setWidth(fontMetrics().horizontalAdvance(roomFor_) + 2 * margin() + m.left() + m.right());
    }
    return s;
}

QSize ElidedLabel::minimumSizeHint() const
{
    QSize s = QLabel::minimumSizeHint();
    s.setWidth(fontMetrics().horizontalAdvance(QStringLiteral("…")) + 2 * margin());
    return s;
}

QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width() - 2 * margin());
}

bool ElidedLabel::event(QEvent *event)
{
    // The whole text where it is cut.
    if (event->type() == QEvent::ToolTip)
        setToolTip(shownText() == text() ? QString() : text());
    return QLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QStyleOption opt;
    opt.initFrom(this);
    // QLabel's own painting is bypassed. The rect loses the same margin on each side as shownText
    // subtracts, so the cut text fits what is drawn.
    style()->drawItemText(&p, contentsRect().adjusted(margin(), margin(), -margin(), -margin()), int(alignment()), opt.palette,
                          isEnabled(), shownText(), foregroundRole());
}

} // namespace kv
