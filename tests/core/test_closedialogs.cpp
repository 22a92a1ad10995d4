// The boxes of the program's close: a box that only tells is told (log, status) instead of shown once the
// close has begun; a question is still asked while someone closes the window, and takes its safest
// answer when the system ends the program.
#include "core/dialogs.h"

#include "recordingdialogs.h"

#include <gtest/gtest.h>

using namespace kv;

namespace {

struct BoxCase {
    const char *name;
    CloseTimeDialogs::Mode mode;
    MsgButtons buttons;
    bool shown;          // reaches the real boxes
    MsgButton answer;    // what the caller gets (the real boxes answer Yes)
};
void PrintTo(const BoxCase &c, std::ostream *os) { *os << c.name; }

class CloseBoxes : public ::testing::TestWithParam<BoxCase> {};

TEST_P(CloseBoxes, AreShownOrToldAsTheCloseAllows)
{
    const BoxCase &c = GetParam();
    kvtest::RecordingDialogs real;
    real.defaultAnswer = MsgButton::Yes;
    CloseTimeDialogs boxes(real);
    QStringList told;
    boxes.told = [&told](MsgKind, const QString &text) { told << text; };
    boxes.setMode(c.mode);

    EXPECT_EQ(boxes.message(MsgKind::Error, QStringLiteral("box"), c.buttons), c.answer);
    EXPECT_EQ(real.shown.size(), c.shown ? 1 : 0);
    EXPECT_EQ(told, c.shown ? QStringList() : QStringList{QStringLiteral("box")});
}

using M = CloseTimeDialogs::Mode;
INSTANTIATE_TEST_SUITE_P(
    Modes, CloseBoxes,
    ::testing::Values(BoxCase{"ErrorWhileOpen", M::Open, MsgButton::Ok, true, MsgButton::Yes},
                      BoxCase{"QuestionWhileOpen", M::Open, MsgButton::Yes | MsgButton::No, true, MsgButton::Yes},
                      BoxCase{"ErrorWhileClosing", M::Closing, MsgButton::Ok, false, MsgButton::Ok},
                      BoxCase{"QuestionWhileClosing", M::Closing, MsgButton::Yes | MsgButton::No, true, MsgButton::Yes},
                      BoxCase{"ErrorUnattended", M::Unattended, MsgButton::Ok, false, MsgButton::Ok},
                      BoxCase{"QuestionUnattended", M::Unattended, MsgButton::Yes | MsgButton::No, false, MsgButton::No},
                      BoxCase{"CancelUnattended", M::Unattended, MsgButton::Ok | MsgButton::Cancel, false, MsgButton::Cancel}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CloseBoxes, NoticesAreToldOnceTheCloseHasBegun)
{
    kvtest::RecordingDialogs real;
    CloseTimeDialogs boxes(real);
    QStringList told;
    boxes.told = [&told](MsgKind, const QString &text) { told << text; };
    boxes.notice(MsgKind::Warning, QStringLiteral("before"));
    boxes.setMode(CloseTimeDialogs::Mode::Closing);
    boxes.notice(MsgKind::Warning, QStringLiteral("during"));
    EXPECT_EQ(real.texts(), QStringList{QStringLiteral("before")});
    EXPECT_EQ(told, QStringList{QStringLiteral("during")});
}

// Telling may raise a box of its own (the log cannot be written): it does not come back to the teller.
TEST(CloseBoxes, ABoxRaisedWhileTellingIsNotToldAgain)
{
    kvtest::RecordingDialogs real;
    CloseTimeDialogs boxes(real);
    int calls = 0;
    boxes.told = [&](MsgKind, const QString &) {
        ++calls;
        boxes.error(QStringLiteral("the log cannot be written"));
    };
    boxes.setMode(CloseTimeDialogs::Mode::Unattended);
    boxes.error(QStringLiteral("not saved"));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(real.shown.isEmpty());
}

} // namespace
