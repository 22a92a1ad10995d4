#pragma once
// The question the window asks when it is closed while a test runs, as tests check it: its own sentence
// first; when rows of the run wait for the database at that moment (the writer is behind, as on a busy
// machine), a paragraph after it says how many and where they are kept.
#include "recordingdialogs.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace kvtest {

inline const QString closeQuestion = QStringLiteral("A test is still running.  Are you sure you want to exit Kelvora?");

// Whether the text is that question, with or without its paragraphs on waiting rows: those kept in their
// rows file, and those in memory only.
inline ::testing::AssertionResult isCloseQuestion(const QString &text)
{
    static const QRegularExpression paragraphs(
        QStringLiteral("^(\\s+\\d+ rows? waits? for the database(\\. (It is|They are) kept in | in memory only: )[^\\n]*)+$"));
    if (text == closeQuestion)
        return ::testing::AssertionSuccess();
    // A paragraph of its own (a report on one line has its line breaks as blanks).
    if (text.startsWith(closeQuestion) && paragraphs.match(text.mid(closeQuestion.size())).hasMatch())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not the close question: \"" << text.toStdString() << '"';
}

// How many of the boxes shown were that question.
inline int closeQuestionsAsked(const RecordingDialogs &dialogs)
{
    int n = 0;
    for (const QString &t : dialogs.texts())
        n += isCloseQuestion(t) ? 1 : 0;
    return n;
}

// Every box shown is that question, asked once, as a warning with Yes and No.
inline ::testing::AssertionResult onlyTheCloseQuestion(const RecordingDialogs &dialogs)
{
    if (dialogs.shown.size() != 1)
        return ::testing::AssertionFailure() << dialogs.shown.size() << " boxes shown:\n"
                                             << dialogs.texts().join(QLatin1Char('\n')).toStdString();
    const RecordingDialogs::Shown &box = dialogs.shown.first();
    if (box.kind != kv::MsgKind::Warning || box.buttons != (kv::MsgButton::Yes | kv::MsgButton::No))
        return ::testing::AssertionFailure() << "the close question is not a warning with Yes and No";
    return isCloseQuestion(box.text);
}

} // namespace kvtest
