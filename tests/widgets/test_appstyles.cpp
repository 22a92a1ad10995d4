// The style list: every style keeps its texts readable and applies to the whole program.
#include "widgets/appstyles.h"

#include <QApplication>
#include <QLabel>
#include <QStyle>

#include <gtest/gtest.h>

using namespace kv;

namespace {

TEST(AppStyles, ListHasSeventeenEntriesWithTheirTexts)
{
    const QStringList names = appStyleNames();
    // The exact count and texts are checked, including the spelling of entry 4.
    ASSERT_EQ(names.size(), 17);
    EXPECT_EQ(names.first(), "Current XP Theme");
    EXPECT_EQ(names.at(4), "Office 2003 Sliver");
    EXPECT_EQ(names.last(), "Windows XP");
}

TEST(AppStyles, ContrastRatioMatchesKnownValues)
{
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(Qt::white, Qt::white), 1.0, 1e-9);
    // A mid grey on white reaches about 4.48, just under the 4.5 threshold used below, so this
    // colour pair would fail it.
    EXPECT_NEAR(contrastRatio(QColor("#777777"), Qt::white), 4.48, 0.01);
}

TEST(AppStyles, EveryStyleKeepsItsTextsReadable)
{
    // Entry 0 is skipped: it takes the desktop's palette, which the program does not choose.
    for (int i = 1; i < appStyleCount; ++i) {
        const QPalette p = appStylePalette(i);
        for (const auto &[fg, bg] : readablePairs()) {
            const double ratio = contrastRatio(p.color(QPalette::Active, fg), p.color(QPalette::Active, bg));
            EXPECT_GE(ratio, 4.5) << appStyleNames().at(i).toStdString() << " roles " << fg << "/" << bg;
        }
    }
}

TEST(AppStyles, ApplyingAStyleChangesEveryWindowAtOnce)
{
    SharedState st;
    QLabel before(QStringLiteral("opened before"));
    SetAppStyle(st, 8, 1); // Office 2010 Black, at start
    QApplication::processEvents(); // open windows take the change from the event loop
    // A last argument of 1 leaves optschanged false; the call with 0 below sets it.
    EXPECT_FALSE(st.optschanged);
    EXPECT_EQ(st.visual_style, 8);
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
    QLabel after(QStringLiteral("opened after"));
    // The label made before the change and the one made after both carry the new palette.
    for (QWidget *w : {static_cast<QWidget *>(&before), static_cast<QWidget *>(&after)}) {
        EXPECT_EQ(w->palette().color(QPalette::Window), appStylePalette(8).color(QPalette::Window));
        EXPECT_EQ(w->palette().color(QPalette::WindowText), appStylePalette(8).color(QPalette::WindowText));
    }

    SetAppStyle(st, 2, 0); // the user's choice
    QApplication::processEvents();
    EXPECT_TRUE(st.optschanged);
    EXPECT_EQ(QApplication::style()->name().toLower(), "windows");
    // An open window takes on this style's own window colour, not the Fusion one.
    EXPECT_EQ(before.palette().color(QPalette::Window), QColor("#d4d0c8"));

    // The desktop's own look comes back with entry 0.
    SetAppStyle(st, 0, 1);
    EXPECT_EQ(st.visual_style, 0);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), appStylePalette(0).color(QPalette::Window));
}

} // namespace
