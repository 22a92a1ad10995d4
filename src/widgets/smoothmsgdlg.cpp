/*
 * Builds a modal question box whose buttons come from a string of characters. smoothButtons turns
 * each character into a caption and a dialog result. The constructor lays out a question icon, the
 * word-wrapped message and one push button per entry. Pressing a button ends the dialog with that
 * entry's result, which exec() then returns.
 */
#include "widgets/smoothmsgdlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace kv {

// One entry per character, in the string's order, so "2x3" gives Yes (6), a blank button (0) and
// No (7). An empty string gives an empty list.
QList<SmoothButton> smoothButtons(const QString &buttons)
{
    QList<SmoothButton> out;
    for (const QChar c : buttons) {
        switch (c.unicode()) {
        case '1':
            out.append({QStringLiteral("&OK"), 1});
            break;
        case '2':
            out.append({QStringLiteral("&Yes"), 6});
            break;
        case '3':
            out.append({QStringLiteral("&No"), 7});
            break;
        case '4':
            out.append({QStringLiteral("&Cancel"), 2});
            break;
        default:
            out.append({QString(), 0});
            break;
        }
    }
    return out;
}

TSmoothMsgDlg::TSmoothMsgDlg(const QString &caption, const QString &msg, const QString &buttons, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("asm_dialog1"));
    setWindowTitle(caption);
    setModal(true);
    auto *outer = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon);
    text_ = new QLabel(msg, this);
    text_->setObjectName(QStringLiteral("asm_text"));
    text_->setWordWrap(true);
    text_->setMinimumWidth(280);
    row->addWidget(text_, 1);
    outer->addLayout(row);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    for (const SmoothButton &b : smoothButtons(buttons)) {
        auto *btn = new QPushButton(b.caption, this);
        // With auto-default off, moving focus between buttons does not move the Enter key's
        // target, so only the first button stays the default.
        btn->setAutoDefault(false);
        // The result is captured by value, so each button's lambda ends the dialog with its own
        // result rather than the last one in the loop.
        const int result = b.result;
        connect(btn, &QPushButton::clicked, this, [this, result] { done(result); });
        buttonRow->addWidget(btn);
        buttons_ << btn;
    }
    // An empty button string leaves the box with no buttons and no default, so it can only be
    // closed through the window.
    if (!buttons_.isEmpty())
        buttons_.first()->setDefault(true);
    outer->addLayout(buttonRow);
}

QString TSmoothMsgDlg::text() const { return text_->text(); }

} // namespace kv
