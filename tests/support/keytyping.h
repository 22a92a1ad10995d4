#pragma once
// Text typed as a keyboard of its script sends it (link Qt Test to use it): one key per character, its text
// whole. QTest's key clicks take ASCII only and send a character beyond the first plane (a Chakma or Adlam
// digit) as two halves that no editor would ever get.
#include <QString>
#include <QTest>
#include <QWidget>

namespace kvtest {

inline void typeText(QWidget *w, const QString &text)
{
    for (const char32_t u : text.toUcs4())
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key(QChar::toUpper(u)), QString::fromUcs4(&u, 1), Qt::NoModifier);
}

} // namespace kvtest
