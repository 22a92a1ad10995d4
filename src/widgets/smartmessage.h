#pragma once
// A transient note inside a window: shown at the window's lower right over everything else, it never
// takes the focus or blocks input, and goes away by itself after its time. Notes shown while one is up
// stack above it.
#include "instrument/linktime.h"

#include <QFrame>
#include <QList>
#include <QPointer>

class QLabel;

namespace kv {

// How long a note saying why an entry was refused stays up.
inline constexpr int refusal_note_ms = 6000;

// A note as SmartMessage shows it, beside `anchor` (below it, or above where its window has no room below)
// in anchor's window, for `ms` milliseconds.
QLabel *showNoteBeside(QWidget *anchor, const QString &text, int ms, TimerSource &timers);

class SmartMessage : public QObject {
    Q_OBJECT
public:
    // host: the window the notes sit in. timers: how long a note's milliseconds last.
    SmartMessage(QWidget *host, TimerSource &timers);
    ~SmartMessage() override;

    // Shows `text` for `ms` milliseconds.
    void show(const QString &text, int ms);
    // The same, unless the newest note up already says it (a refusal repeated while its note is up).
    void showOnce(const QString &text, int ms);
    // Removes every note now up.
    void clear();
    // Removes the notes now up that say `text`.
    void dismiss(const QString &text);
    // The notes now up, oldest first (tests and screenshots).
    QList<QLabel *> notes() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QWidget *host_;
    TimerSource &timers_;
    QList<QPointer<QLabel>> notes_;
};

} // namespace kv
