/*
 * Implements the harness pieces: a clock that scales real elapsed time by a factor, lookup of
 * button names, scripted answers to the run's message boxes, and the run window's status output.
 */
#include "harness.h"

#include <QThread>

#include <cstdio>

namespace kv::harness {

// A factor of 0 or below is taken as 1, so the divisions below never divide by zero.
ScaledTime::ScaledTime(double factor) : factor_(factor > 0 ? factor : 1), start_(QDateTime::currentDateTime())
{
    real_.start();
}

// Real nanoseconds times the factor: at factor 10, 2 s of real time reads as 20000 ms of link
// time.
qint64 ScaledTime::steadyMs() const { return qint64(double(real_.nsecsElapsed()) * factor_ / 1e6); }

QDateTime ScaledTime::now() const { return start_.addMSecs(steadyMs()); }

void ScaledTime::sleepMs(qint64 ms)
{
    if (ms > 0)
        QThread::usleep(quint64(double(ms) * 1000.0 / factor_));
}

int ScaledTime::realMs(qint64 ms) const { return ms <= 0 ? 0 : qMax(1, int(double(ms) / factor_)); }

std::optional<MsgButton> buttonNamed(const QString &name)
{
    static const QList<QPair<QString, MsgButton>> names = {
        {QStringLiteral("yes"), MsgButton::Yes},     {QStringLiteral("no"), MsgButton::No},
        {QStringLiteral("ok"), MsgButton::Ok},       {QStringLiteral("cancel"), MsgButton::Cancel},
        {QStringLiteral("abort"), MsgButton::Abort}, {QStringLiteral("retry"), MsgButton::Retry},
        {QStringLiteral("ignore"), MsgButton::Ignore},
    };
    for (const auto &n : names)
        if (n.first.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return n.second;
    return std::nullopt;
}

void ScriptedDialogs::notice(MsgKind kind, const QString &text, const QString &caption)
{
    message(kind, text, MsgButton::Ok, caption);
}

MsgButton ScriptedDialogs::message(MsgKind kind, const QString &text, MsgButtons buttons, const QString &)
{
    static const char *kinds[] = {"information", "warning", "error", "question"};
    std::fprintf(stderr, "%s: %s\n", kinds[int(kind)], qPrintable(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '))));
    if (kind == MsgKind::Error)
        ++errors_;
    // Only confirmations draw on the script. Each answer is consumed, and one the box does not
    // offer is dropped and the next is tried.
    while (!answers_.isEmpty() && kind == MsgKind::Confirmation) {
        const MsgButton b = answers_.takeFirst();
        if (buttons.testFlag(b)) {
            std::fprintf(stderr, "answer: %d\n", int(b));
            return b;
        }
    }
    // Without a usable answer, No or Cancel is preferred, then the lowest offered button bit, then
    // Ok when no bit is set.
    for (MsgButton safe : {MsgButton::No, MsgButton::Cancel})
        if (buttons.testFlag(safe))
            return safe;
    for (unsigned bit = 1; bit; bit <<= 1)
        if (buttons.testFlag(MsgButton(bit)))
            return MsgButton(bit);
    return MsgButton::Ok;
}

void RunReport::setRunStatus(const QString &text, int)
{
    // A repeated status text is printed only once.
    if (text != lastStatus_)
        std::fprintf(stderr, "status: %s\n", qPrintable(text));
    lastStatus_ = text;
}

void RunReport::runCompleted(const QString &statusText)
{
    completed = true;
    std::fprintf(stderr, "completed: %s\n", qPrintable(statusText));
}

} // namespace kv::harness
