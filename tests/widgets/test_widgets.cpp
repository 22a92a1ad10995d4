// The shared controls, offscreen: real message boxes, the port list box and the trace panel.
#include "linkrig.h"

#include <fakeclock.h>

#include "widgets/portlistbox.h"
#include "widgets/tracepanel.h"
#include "widgets/widgetdialogs.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kv;
using namespace kvtest;

namespace {

// Presses the button of the next message box that opens.
void pressWhenShown(QMessageBox::StandardButton which, QString *text = nullptr, QString *title = nullptr)
{
    // The zero-delay timer fires only once the blocking message call runs its modal event loop, so
    // it must be armed before that call.
    QTimer::singleShot(0, [=] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        if (text)
            *text = box->text();
        if (title)
            *title = box->windowTitle();
        // Clicking the button closes the box and lets the blocking call return that button.
        box->button(which)->click();
    });
}

TEST(WidgetDialogs, ShowsARealBoxAndReturnsTheButtonPressed)
{
    WidgetDialogs dialogs;
    // The leading space in the caption is kept and must come back unchanged as the window title.
    dialogs.setDefaultCaption(QStringLiteral(" Varnok Engineering Labs"));
    struct Case {
        MsgButtons offered;
        QMessageBox::StandardButton pressed;
        MsgButton expected;
    };
    // Each row offers a set of MsgButton flags, presses one standard button, and expects message()
    // to map it back to the matching MsgButton.
    for (const Case c : {Case{MsgButton::Yes | MsgButton::No, QMessageBox::No, MsgButton::No},
                         Case{MsgButton::Yes | MsgButton::No, QMessageBox::Yes, MsgButton::Yes},
                         Case{MsgButton::Ok | MsgButton::Cancel, QMessageBox::Cancel, MsgButton::Cancel},
                         Case{MsgButton::Ok, QMessageBox::Ok, MsgButton::Ok}}) {
        QString text, title;
        pressWhenShown(c.pressed, &text, &title);
        EXPECT_EQ(dialogs.message(MsgKind::Warning, QStringLiteral("Sure?"), c.offered), c.expected);
        EXPECT_EQ(text, QStringLiteral("Sure?"));
        EXPECT_EQ(title, QStringLiteral(" Varnok Engineering Labs"));
    }
    QString title;
    pressWhenShown(QMessageBox::Ok, nullptr, &title);
    // A caption passed to information() replaces the default one.
    dialogs.information(QStringLiteral("x"), QStringLiteral("Own caption"));
    EXPECT_EQ(title, QStringLiteral("Own caption"));
}

TEST(PortListBox, ShowsTheLinksListAndItsSelectionWithoutOpeningAnything)
{
    LinkRig rig;
    // The extra port path does not exist, so the scan lists nothing but the "None" entry.
    rig.setExtraPorts({rig.env.path(QStringLiteral("nothing-here"))}); // a path that does not exist: not listed
    rig.link.ScanForPorts();
    PortListBox box(rig.link);
    EXPECT_EQ(box.objectName(), QStringLiteral("COMPortcb"));
    ASSERT_EQ(box.count(), 1);
    EXPECT_EQ(box.itemText(0), QStringLiteral("None"));
    EXPECT_EQ(box.currentIndex(), 0);
    int picks = 0;
    // activated is emitted only for user picks, so this counter shows whether a programmatic
    // change was reported as one.
    QObject::connect(&box, &QComboBox::activated, [&] { ++picks; });
    // A selection made by the link is shown, not reported as the user's pick.
    rig.link.COMPortcb().setSelectedIndex(-1);
    EXPECT_EQ(box.currentIndex(), -1);
    rig.link.COMPortcb().setSelectedIndex(0);
    EXPECT_EQ(box.currentIndex(), 0);
    EXPECT_EQ(picks, 0);
    // Showing the link's own selection does not mark the options as changed.
    EXPECT_FALSE(rig.st.optschanged);
}

class TracePanelTest : public ::testing::Test {
protected:
    TracePanelTest()
    {
        // The file chooser is replaced by a lambda that records its arguments and returns answer.
        // An empty answer acts as a cancelled dialog.
        panel.setFileChooser([this](QWidget *, const QString &t, const QString &start, const QString &filter) {
            title = t;
            startFile = start;
            filterText = filter;
            return answer;
        });
    }
    QAction *action(const char *name) { return panel.findChild<QAction *>(QLatin1String(name)); }

    TempEnv env;
    SharedState st;
    RecordingDialogs dialogs;
    TechSupportTrace trace{st};
    // The fixed clock time becomes the default log name, "2012_3_9 14_5.LOG".
    FakeClock clock{QDateTime(QDate(2012, 3, 9), QTime(14, 5))};
    // The members are built in declaration order, so st, dialogs, trace and clock all exist before
    // the panel that takes them.
    TracePanel panel{trace, dialogs, clock};
    QString title, startFile, filterText, answer;
};

TEST_F(TracePanelTest, RecordAndStopFillTheMemoAndTheButtonsCarryTheirHint)
{
    for (const char *name : {"savelog_bitem", "recdata_bitem", "stoprec_bitem"}) {
        ASSERT_NE(action(name), nullptr) << name;
        EXPECT_EQ(action(name)->toolTip(), QStringLiteral("Save Log"));
    }
    EXPECT_EQ(panel.memo()->objectName(), QStringLiteral("DebugMemo"));
    // Nothing is written to the memo before recording starts, as the expected text shows.
    trace.traceLiveRecord("R002E03E8000002EAB01F4"); // not recording yet
    action("recdata_bitem")->trigger();
    EXPECT_TRUE(st.rec_all);
    trace.traceLiveRecord("R002E03E8000002EAB01F4");
    // The nine-character "R002E03E8" is logged with a wrong-length error, then the record itself,
    // then a bare error marker.
    trace.traceLiveRecord("R002E03E8");
    action("stoprec_bitem")->trigger();
    EXPECT_FALSE(st.rec_all);
    EXPECT_EQ(panel.memo()->toPlainText(),
              QStringLiteral("Recording All Data\nR002E03E8000002EAB01F4\nError****/bad Data pckt/Wrong RC length =9\n"
                             "R002E03E8\nerror****/\nStopped Recording Data"));
}

TEST_F(TracePanelTest, SaveAsksForTheFileAndWritesAReadOnlyLog)
{
    action("recdata_bitem")->trigger();
    // The chosen name ends in .txt, but the log is written under the same base name with .LOG.
    answer = env.path(QStringLiteral("trace.txt"));
    action("savelog_bitem")->trigger();
    EXPECT_EQ(title, QStringLiteral("Save Log File"));
    EXPECT_TRUE(filterText.startsWith(QStringLiteral("Log Files (*.LOG)")));
    EXPECT_TRUE(startFile.endsWith(QStringLiteral("/2012_3_9 14_5.LOG"))) << startFile.toStdString();
    const QString saved = env.path(QStringLiteral("trace.LOG"));
    QFile f(saved);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("Recording All Data\n"));
    // The saved log loses owner write permission.
    EXPECT_FALSE(QFileInfo(saved).permissions() & QFile::WriteOwner);
    EXPECT_FALSE(QFile::exists(answer));
    // The second save to that name is refused with a message; the file keeps its text.
    action("stoprec_bitem")->trigger();
    // A second save to the same file is refused with one Error message and leaves the earlier text
    // intact.
    EXPECT_FALSE(panel.savelog_bitemClick());
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.first().kind, MsgKind::Error);
    f.close();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("Recording All Data\n"));
    // Cancelling the dialog writes nothing and says nothing.
    answer.clear();
    EXPECT_FALSE(panel.savelog_bitemClick());
    EXPECT_EQ(dialogs.shown.size(), 1);
}

} // namespace
