#pragma once
// A one-line caption that never asks for more room than it is given: a text too long for its width is
// shown cut with "…" (the whole text in its tool tip), so what stands beside or below it keeps its place.
#include <QLabel>

namespace kv {

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    // The room it asks for whatever it says: as wide as `text` (a longer text is cut), so a row it shares with
    // other controls keeps its layout when the caption changes. Empty: the room of its own text.
    void setRoomFor(const QString &text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The text as it is shown now (cut to the width when it does not fit).
    QString shownText() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString roomFor_;
};

} // namespace kv
