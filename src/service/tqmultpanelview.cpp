/*
 * Builds the ribbon's torque-multiplier drop-down: a combo box with a read-only text whose popup
 * is not an item list but a calculator frame. The frame has three numeric entries between a Go
 * band and an Accept band. The combo forwards Go as goClicked, and forwards Accept as
 * acceptClicked after closing the frame. Opening is gated by openCheck, and droppedDown is emitted
 * before the frame is sized and placed under the box.
 */
#include "service/tqmultpanelview.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace kv {

namespace {

QLineEdit *entry(QWidget *parent, const char *name)
{
    // Starts at "0". The validator, owned by the edit, lets through digits with at most one '.' or
    // ',' separator, so "12,5" and "." pass while "1.2.3" does not.
    auto *e = new QLineEdit(QStringLiteral("0"), parent);
    e->setObjectName(QLatin1String(name));
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*[.,]?[0-9]*")), e));
    e->setAlignment(Qt::AlignRight);
    return e;
}

QWidget *band(QWidget *parent, const QString &html, QPushButton *button)
{
    auto *w = new QFrame(parent);
    // Fixed colours: the band's text stays dark on it under every style, dark ones too.
    w->setStyleSheet(QStringLiteral("QFrame { background: #dfe7f1; } QLabel { color: #1a1a1a; }"));
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(6, 4, 6, 4);
    auto *l = new QLabel(html, w);
    l->setTextFormat(Qt::RichText);
    // Stretch factor 1 gives the label the spare width, which keeps the button at the band's right
    // edge.
    h->addWidget(l, 1);
    h->addWidget(button);
    return w;
}

} // namespace

Tfram_tqmult::Tfram_tqmult(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("fram_tqmult1"));
    setFrameShape(QFrame::StyledPanel);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    goButton = new QPushButton(QStringLiteral("&Go"), this);
    goButton->setObjectName(QStringLiteral("btn_go"));
    v->addWidget(band(this, QStringLiteral("<B>Calculate</B><BR><B>Click Go</B>"), goButton));
    auto *form = new QFormLayout;
    form->setContentsMargins(8, 6, 8, 6);
    AdvEdit1 = entry(this, "AdvEdit1");
    AdvEdit2 = entry(this, "AdvEdit2");
    AdvEdit3 = entry(this, "AdvEdit3");
    form->addRow(QStringLiteral("Fluid Viscosity:"), AdvEdit1);
    form->addRow(QStringLiteral("RPM:"), AdvEdit2);
    form->addRow(QStringLiteral("Calculated Multiplier:"), AdvEdit3);
    v->addLayout(form);
    hint = new QLabel(QStringLiteral("Click Accept To Use This Torque Multiplier"), this);
    hint->setObjectName(QStringLiteral("lbl_accepthint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setAutoFillBackground(true);
    hint->setStyleSheet(QStringLiteral("color: #b00020; background: #ffffff;"));
    v->addWidget(hint);
    acceptButton = new QPushButton(QStringLiteral("&Accept"), this);
    acceptButton->setObjectName(QStringLiteral("btn_accept"));
    v->addWidget(band(this, QStringLiteral("<B>Save Value?</B>"), acceptButton));
    blink_.setInterval(600);
    connect(&blink_, &QTimer::timeout, this, [this] {
        // The hint's state is read back from its own stylesheet, where red text means lit. Each
        // 600 ms tick swaps to white on white, which hides the text, and the next tick restores
        // red, so the hint blinks for the frame's whole life.
        const bool lit = hint->styleSheet().contains(QLatin1String("#b00020"));
        hint->setStyleSheet(lit ? QStringLiteral("color: #ffffff; background: #ffffff;")
                                : QStringLiteral("color: #b00020; background: #ffffff;"));
    });
    blink_.start();
    setMinimumWidth(260);
}

TqMultDropDown::TqMultDropDown(QWidget *parent) : QComboBox(parent)
{
    setObjectName(QStringLiteral("tqmult_dd"));
    setEditable(true);
    // The instrument's multiplier, not an entry: values are typed into the panel.
    lineEdit()->setReadOnly(true);
    setMinimumContentsLength(8);
    panel_ = new Tfram_tqmult(this);
    // As a Qt::Popup parented to the box, the panel is its own top-level window and closes on a
    // click outside it.
    panel_->setWindowFlags(Qt::Popup);
    connect(panel_->goButton, &QPushButton::clicked, this, &TqMultDropDown::goClicked);
    connect(panel_->acceptButton, &QPushButton::clicked, this, [this] {
        // Closed before the signal is emitted, so receivers already see panelShown() false.
        hidePopup();
        emit acceptClicked();
    });
}

void TqMultDropDown::showPopup()
{
    // Replaces the combo's own list entirely: the base showPopup is never called, so a refused
    // check leaves nothing open.
    if (!permitted(openCheck))
        return;
    // Emitted before adjustSize and show, so handlers run before the panel takes its size and
    // appears.
    emit droppedDown();
    panel_->adjustSize();
    // Placed directly under the box, in global coordinates because the popup is a top-level
    // window.
    panel_->move(mapToGlobal(QPoint(0, height())));
    panel_->show();
}

void TqMultDropDown::hidePopup() { panel_->hide(); }

bool TqMultDropDown::panelShown() const { return panel_->isVisible(); }

} // namespace kv
