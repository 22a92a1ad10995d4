#pragma once
// The instrument's transmit queue: complete command frames, each ending in a carriage return, sent one
// per instrument reply in the order queued.
#include <QByteArray>
#include <QList>

namespace kv {

class TransmitQueue {
public:
    // Appends text to the queue. Text is split into frames at each carriage return; a piece without one
    // waits for the rest of its frame from the next append, so the queue behaves exactly like one
    // concatenated string of frames.
    void append(const QByteArray &text);
    // Puts a frame back at the head (a rejected command goes out again first).
    void prepend(const QByteArray &frame);
    // The head frame, up to and including its carriage return, removed from the queue; empty when the
    // queue is empty.
    QByteArray takeHead();
    void clear() { frames_.clear(); }
    bool isEmpty() const { return frames_.isEmpty(); }
    qsizetype size() const { return frames_.size(); }
    const QList<QByteArray> &frames() const { return frames_; }
    // The queue as one string, as it would go out on the line.
    QByteArray toByteArray() const;

private:
    QList<QByteArray> frames_;
};

} // namespace kv
