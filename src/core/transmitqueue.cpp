#include "core/transmitqueue.h"

namespace kv {

namespace {
constexpr char CR = '\r';
bool complete(const QByteArray &f) { return f.endsWith(CR); }
} // namespace

void TransmitQueue::append(const QByteArray &text)
{
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype cr = text.indexOf(CR, from);
        const qsizetype end = cr < 0 ? text.size() : cr + 1;
        const QByteArray piece = text.mid(from, end - from);
        if (!frames_.isEmpty() && !complete(frames_.last()))
            frames_.last() += piece;
        else
            frames_.append(piece);
        from = end;
    }
}

void TransmitQueue::prepend(const QByteArray &frame)
{
    if (frame.isEmpty())
        return;
    // Split like an append so a frame without its carriage return still joins the old head, exactly as
    // the concatenated string would.
    TransmitQueue head;
    head.append(frame);
    head.append(toByteArray());
    frames_ = std::move(head.frames_);
}

QByteArray TransmitQueue::takeHead()
{
    return frames_.isEmpty() ? QByteArray() : frames_.takeFirst();
}

QByteArray TransmitQueue::toByteArray() const
{
    QByteArray all;
    for (const QByteArray &f : frames_)
        all += f;
    return all;
}

} // namespace kv
