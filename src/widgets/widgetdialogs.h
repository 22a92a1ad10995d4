#pragma once
// kv::Dialogs as real modal message boxes, parented to the window given (or to the active window).
#include "core/dialogs.h"

#include <QPointer>
#include <QWidget>

namespace kv {

class WidgetDialogs final : public Dialogs {
public:
    explicit WidgetDialogs(QWidget *parent = nullptr) : parent_(parent) {}
    void setParentWidget(QWidget *parent) { parent_ = parent; }
    // Caption of boxes that bring none (the application title when empty).
    void setDefaultCaption(const QString &caption) { caption_ = caption; }

    MsgButton message(MsgKind kind, const QString &text, MsgButtons buttons, const QString &caption = {}) override;
    // A box that is not modal; it deletes itself when closed.
    void notice(MsgKind kind, const QString &text, const QString &caption = {}) override;

private:
    QPointer<QWidget> parent_;
    QString caption_;
};

} // namespace kv
