// The main window's frame, offscreen: views by tag, the window menu and WM_USER+6, the window's own
// message box, the transient note, the minimum size, the ribbon's names and the window messages.
#include "mainrig.h"

#include "core/globalvars.h"
#include "testdef/qstepsview.h"
#include "widgets/smartmessage.h"
#include "widgets/smoothmsgdlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QToolBox>
#include <QDialog>
#include <QLineEdit>
#include <QTableWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kv;
using namespace kvtest;

namespace {

// Each test gets a fresh rig. Members are initialised in declaration order, so rig must stay above
// w for the reference to bind to a window that already exists.
class MainWindowTest : public ::testing::Test {
protected:
    MainRig rig;
    Ttms_MainForm &w = rig.window();

    // The page shown by the stacked widget named "views". Every view that is not this page is
    // hidden, which is how the tests tell what is visible.
    QWidget *visibleView() const { return w.findChild<QStackedWidget *>(QStringLiteral("views"))->currentWidget(); }
};

TEST_F(MainWindowTest, EachTagShowsExactlyItsViewAndAnUnknownTagHidesThemAll)
{
    // The expected object name for each tag, indexed by tag from 0 to 5. The loop below reads one
    // entry per tag up to ViewCount, so this list must stay in step with it.
    const char *names[] = {"fram_testexec1", "fram_testlist1", "fram_datatree1",
                           "pnl_kestun",     "fram_TqMGraph1", "fram_quicksteplist1"};
    // frameShown is emitted once per ShowFrame call, including the call with -1. That makes seven
    // emissions for the six tags plus the hide.
    QSignalSpy shown(&w, &Ttms_MainForm::frameShown);
    for (int tag = 0; tag < Ttms_MainForm::ViewCount; ++tag) {
        w.ShowFrame(tag);
        ASSERT_NE(w.viewWidget(tag), nullptr);
        EXPECT_EQ(w.viewWidget(tag)->objectName(), QLatin1String(names[tag]));
        // Each view carries its own tag in a dynamic "tag" property, so a widget can be matched
        // back to its slot.
        EXPECT_EQ(w.viewWidget(tag)->property("tag").toInt(), tag);
        EXPECT_EQ(visibleView(), w.viewWidget(tag)) << tag;
        EXPECT_EQ(w.currentFrame(), tag);
    }
    // The tag -1 belongs to no view. Afterwards none of the six pages is current, and currentFrame
    // reports -1 rather than the last tag shown.
    w.ShowFrame(-1);
    EXPECT_EQ(w.currentFrame(), -1);
    for (int tag = 0; tag < Ttms_MainForm::ViewCount; ++tag)
        EXPECT_NE(visibleView(), w.viewWidget(tag));
    // The views learn whether their instrument buttons may be enabled.
    ASSERT_EQ(shown.size(), 7);
    // Each emission is (tag, instrument-button flag). In this unstarted rig the flag is false for
    // the first tag and for -1 alike.
    EXPECT_EQ(shown.at(0), (QList<QVariant>{0, false}));
    EXPECT_EQ(shown.last(), (QList<QVariant>{-1, false}));
}

TEST_F(MainWindowTest, AViewWidgetTakesThePlaceOfItsEmptyPage)
{
    // A plain label is installed as the quick test view, replacing the empty page in slot 1.
    auto *view = new QLabel(QStringLiteral("quick tests"));
    view->setObjectName(QStringLiteral("fram_testlist1"));
    // The slot is made current before the widget is set, so setViewWidget must swap the visible
    // page in place, not only store the widget.
    w.ShowFrame(Ttms_MainForm::QuickTestView);
    w.setViewWidget(Ttms_MainForm::QuickTestView, view);
    EXPECT_EQ(w.viewWidget(Ttms_MainForm::QuickTestView), view);
    EXPECT_EQ(visibleView(), view);
    // The installed widget gets the slot's tag, 1, as the built-in views do, and kv_placeholder is
    // not set on it.
    EXPECT_FALSE(view->property("kv_placeholder").toBool());
    EXPECT_EQ(view->property("tag").toInt(), 1);
}

TEST_F(MainWindowTest, WindowMenuEntriesStartDisabledAndFollowWmUser6)
{
    // The menu's actions are in tag order, and each action's data is the tag of the view it shows.
    QMenu *menu = w.windowMenu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction *> entries = menu->actions();
    ASSERT_EQ(entries.size(), 6);
    // Captions are compared exactly as the menu shows them.
    const QStringList captions{"Data/Graph Window",     "Quick Test Window",  "Select Data Window",
                               "KESTUN Program Window", "Torque Mult.Window", "Qick Step Window"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(entries[i]->text(), captions[i]);
        EXPECT_EQ(entries[i]->data().toInt(), i);
        EXPECT_FALSE(entries[i]->isEnabled()) << i;
    }
    // Each case sends wm_closewindow with the entry as wParam and the flag as lParam. For example,
    // {3, 2} disables entry 3 again right after {3, 1} enabled it, because 2 is not 1.
    struct Case {
        qintptr entry, lParam;
        bool enabled;
    };
    // Only lParam 1 enables; anything else disables.
    for (const Case c : {Case{2, 1, true}, Case{2, 0, false}, Case{3, 1, true}, Case{3, 2, false}, Case{5, 1, true},
                         Case{5, -1, false}, Case{0, 1, true}}) {
        // send is synchronous, so the entry's state can be read on the next line.
        w.send(wm_closewindow, c.entry, c.lParam);
        EXPECT_EQ(entries[int(c.entry)]->isEnabled(), c.enabled) << c.entry << " " << c.lParam;
    }
    // An entry that does not exist changes nothing.
    w.send(wm_closewindow, 6, 1);
    w.send(wm_closewindow, -1, 1);
    // After the cases, entries 2, 3 and 5 were left disabled and only entry 0 is enabled. A count
    // of one shows that wParam 6 and -1 touched no entry.
    EXPECT_EQ(std::count_if(entries.cbegin(), entries.cend(), [](QAction *a) { return a->isEnabled(); }), 1);
}

TEST_F(MainWindowTest, ChoosingAWindowMenuEntryShowsItsView)
{
    // An entry is enabled before it is triggered; triggering it then shows the view whose tag is
    // in its data.
    w.send(wm_closewindow, 2, 1);
    w.windowMenu()->actions().at(2)->trigger();
    EXPECT_EQ(w.currentFrame(), 2);
    // "Torque Mult.Window" has no command: nothing changes.
    w.send(wm_closewindow, 4, 1);
    w.windowMenu()->actions().at(4)->trigger();
    EXPECT_EQ(w.currentFrame(), 2);
    // The Quick Steps entry also runs the Quick Steps list command, which fills that view.
    int listed = 0;
    // Counting clicks on the Quick Steps list button shows that the menu entry runs that command,
    // not only a page switch.
    QObject::connect(w.command(QStringLiteral("QickstepList_btn")), &QAbstractButton::clicked, [&] { ++listed; });
    w.send(wm_closewindow, 5, 1);
    w.windowMenu()->actions().at(5)->trigger();
    EXPECT_EQ(w.currentFrame(), 5);
    EXPECT_EQ(listed, 1);
}

// With 5000 typed into a Quick Steps step and its cell still open, the navigation bar's commands go to their
// view on the first click: none uses an entry of the view it leaves, which is dropped.
TEST(MainWindowLeaving, NavigationCommandsLeaveARefusedEntryOnTheFirstClick)
{
    // This test builds its own started rig instead of the fixture's, because editing a grid cell
    // needs a started program in a shown, active window.
    MainRig rig;
    ASSERT_TRUE(rig.start());
    Ttms_MainForm &w = rig.window();
    // The size is at or above the 800 by 720 minimum, so the layout is the one a user sees.
    w.resize(1000, 720);
    w.show();
    QApplication::setActiveWindow(&w);
    // Each navigation command, with the view tag that one click on it must reach.
    const struct {
        const char *command;
        int view;
    } commands[] = {{"testlist_btn", 1}, {"kznlist_btn", 3}, {"datasrch_btn", 2}};
    for (const auto &c : commands) {
        SCOPED_TRACE(c.command);
        // Every round begins again in the Quick Steps view, with a new open edit.
        w.command(QStringLiteral("QickstepList_btn"))->click();
        auto *view = w.findChild<Tfram_quicksteplist *>();
        ASSERT_NE(view, nullptr);
        // The step grid is on the pager's second page. processEvents lets the page switch settle
        // before the grid takes focus.
        view->AdvOfficePager1->setCurrentIndex(1);
        QApplication::processEvents();
        QTableWidget *g = view->StepList_Grid;
        g->setFocus();
        // The cell in row 0, column 2 is opened, and the editor the grid placed at that index is
        // fetched. "5000" is typed but never committed.
        g->setCurrentCell(0, 2);
        g->editItem(g->item(0, 2));
        auto *editor = qobject_cast<QLineEdit *>(g->indexWidget(g->model()->index(0, 2)));
        ASSERT_NE(editor, nullptr);
        editor->clear();
        QTest::keyClicks(editor, QStringLiteral("5000"));
        QAbstractButton *command = w.command(QLatin1String(c.command));
        auto *toolBox = w.findChild<QToolBox *>();
        ASSERT_NE(toolBox, nullptr);
        // The command may sit in a collapsed navigation page. The page holding it is opened so the
        // button is visible and can take a real mouse click.
        for (int i = 0; i < toolBox->count(); ++i)
            if (toolBox->widget(i)->isAncestorOf(command))
                toolBox->setCurrentIndex(i);
        QApplication::processEvents();
        ASSERT_TRUE(command->isVisible());
        QTest::mouseClick(command, Qt::LeftButton);
        QApplication::processEvents();
        // The open, refused edit must not hold the focus and swallow the first click.
        EXPECT_EQ(w.currentFrame(), c.view) << "one click goes to its view";
        // The step still reads "0.0", so the typed 5000 never reached the list.
        EXPECT_EQ(view->list().editor().row(1).rpm, QStringLiteral("0.0")) << "the entry is dropped";
    }
}

TEST_F(MainWindowTest, SmoothMessageBoxButtonsAndResults)
{
    // The button code string, then the captions the box shows in order and the result each button
    // returns.
    struct Case {
        QString buttons;
        QStringList captions;
        QList<int> results;
    };
    // Each character makes one button, in the given order. For "4321", Cancel, No, Yes and OK each
    // keep their own result (2, 7, 6, 1) whatever their position. An unknown character such as "x"
    // still makes a button, with an empty caption and result 0. An empty string makes no buttons,
    // so the inner loop never runs.
    const QList<Case> cases{
        {"1", {"&OK"}, {1}},
        {"23", {"&Yes", "&No"}, {6, 7}},
        {"4321", {"&Cancel", "&No", "&Yes", "&OK"}, {2, 7, 6, 1}},
        {"2x", {"&Yes", ""}, {6, 0}},
        {"", {}, {}},
    };
    for (const Case &c : cases) {
        const QList<SmoothButton> table = smoothButtons(c.buttons);
        ASSERT_EQ(table.size(), c.captions.size()) << c.buttons.toStdString();
        for (int i = 0; i < table.size(); ++i) {
            EXPECT_EQ(table[i].caption, c.captions[i]);
            EXPECT_EQ(table[i].result, c.results[i]);
            // Pressing the i-th button of the box returns its result.
            QString caption, text;
            QStringList shown;
            // runModal is the window's hook for running a modal dialog; replacing it lets the test
            // read the box and then press button i. The click is queued, so it fires only once
            // exec's loop runs, and exec then returns that button's result.
            w.runModal = [&](QDialog &d) {
                auto &box = static_cast<TSmoothMsgDlg &>(d);
                caption = box.windowTitle();
                text = box.text();
                for (QPushButton *b : box.buttons())
                    shown << b->text();
                QMetaObject::invokeMethod(box.buttons().at(i), "click", Qt::QueuedConnection);
                return box.exec();
            };
            // ShowSmoothMsgDlg returns whatever the runModal hook returns.
            EXPECT_EQ(w.ShowSmoothMsgDlg(QStringLiteral("Do you wish to save Settings/Options?"), c.buttons), c.results[i]);
            EXPECT_EQ(shown, c.captions);
            EXPECT_EQ(caption, applicationTitle());
            EXPECT_EQ(text, QStringLiteral("Do you wish to save Settings/Options?"));
        }
    }
}

TEST_F(MainWindowTest, SmartMessageIsATransientNoteThatNeverTakesFocus)
{
    // The window is shown and activated so that there is a real focus widget to compare against
    // afterwards.
    w.show();
    QApplication::setActiveWindow(&w);
    QWidget *focused = QApplication::focusWidget();
    w.ShowSmartMessage(QStringLiteral("Julabo F26 detected"), 2000); // 40 ms at 50 times link speed
    // It returns at once, with the note up and the focus where it was.
    ASSERT_EQ(w.smartMessage().notes().size(), 1);
    QLabel *note = w.smartMessage().notes().first();
    EXPECT_EQ(note->text(), QStringLiteral("Julabo F26 detected"));
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->focusPolicy(), Qt::NoFocus);
    // The note also lets mouse events through to whatever lies under it.
    EXPECT_TRUE(note->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(QApplication::focusWidget(), focused);
    // The note removes itself after its time. The 3000 ms wait comfortably covers the shortened
    // duration.
    EXPECT_TRUE(LinkRig::waitFor([&] { return w.smartMessage().notes().isEmpty(); }, 3000));
}

TEST_F(MainWindowTest, MinimumSizeIs800By720)
{
    struct Case {
        QSize requested, allowed;
    };
    // FormCanResize raises each side on its own to at least 800 wide and 720 high and leaves
    // larger sides alone. For example, 799 by 1000 becomes 800 by 1000, and 1024 by 719 becomes
    // 1024 by 720.
    for (const Case c : {Case{{640, 480}, {800, 720}}, Case{{799, 1000}, {800, 1000}}, Case{{1024, 719}, {1024, 720}},
                         Case{{800, 720}, {800, 720}}, Case{{1920, 1080}, {1920, 1080}}})
        EXPECT_EQ(Ttms_MainForm::FormCanResize(c.requested), c.allowed);
    // The same limit is the widget's minimum size, so resizing to 500 by 400 after show is held at
    // 800 by 720 or more.
    EXPECT_EQ(w.minimumSize(), QSize(800, 720));
    w.show();
    w.resize(500, 400);
    EXPECT_GE(w.width(), 800);
    EXPECT_GE(w.height(), 720);
}

TEST_F(MainWindowTest, RibbonCommandsCarryTheirNamesCaptionsAndHints)
{
    struct Case {
        const char *name, *caption, *hint;
    };
    // A null caption or hint means that property is not checked for the command.
    for (const Case c : {Case{"advglbtn_scanports", "Scan for Ports", nullptr},
                         Case{"act_saveoptions", "Save Options", nullptr},
                         Case{"advglwbtn_users", "Add/Edit Users", nullptr},
                         Case{"advglwbtn_dbopts", "Database", nullptr},
                         Case{"advglbtn_policy", "Policies", nullptr},
                         Case{"advglbtn_dbutils", "Database Utilities", nullptr},
                         Case{"advglwbtn_chngpw", "Change Password", nullptr},
                         Case{"advglwbtn_ownsettings", "Log in as New User", nullptr},
                         Case{"advglwbtn_primdata", "Test Header Data", nullptr},
                         Case{"AdvTRQ_GlowBttn", nullptr, "Torque Multiplier &  Confidence of Fit Utilities"},
                         Case{"advglwbtn_sealhist", "Seal History", "Show Seal History for this S/N"},
                         Case{"advglwbtn_sealreset", "Reset Seal Info", "New Seal Installed: Reset Lip Seal Info"},
                         Case{"btn_windowmenu", "Choose Window", nullptr},
                         Case{"btn_qkaccess", "VKT", "VKT Memory"},
                         Case{"testlist_btn", "Run Quick Test Templates", "View saved Quick Test templates"},
                         Case{"testwiz_btn", "Quick Test Template Wizard", "Creat new Quick Test templates"},
                         Case{"QickstepList_btn", "Build/Run Step Test Templates", "List saved Quick Test Templates "},
                         Case{"kznlist_btn", "Build/Run KESTUN Programs", "List saved and create new KESTUN Programs"},
                         Case{"favrun", "Run Favorite", nullptr},
                         Case{"favdel", "Delete Favorite", nullptr},
                         Case{"datasrch_btn", "Find Data", nullptr},
                         Case{"datafldclr_btn", "Clear Fields", nullptr}}) {
        // command finds a ribbon or navigation button by object name and gives nullptr when there
        // is none.
        QAbstractButton *b = w.command(QLatin1String(c.name));
        ASSERT_NE(b, nullptr) << c.name;
        if (c.caption) {
            EXPECT_EQ(b->text(), QLatin1String(c.caption)) << c.name;
        }
        if (c.hint) {
            EXPECT_EQ(b->toolTip(), QLatin1String(c.hint)) << c.name;
        }
    }
    // Every ribbon tool bar is found by its object name; only two of the titles are checked.
    for (const char *bar : {"advtlbr_comms", "advtlbr_cal", "advtlbr_calchk", "advtlbr_admin", "advtlbr_users",
                            "advtlbr_lipseal"})
        EXPECT_NE(w.ribbonToolBar(QLatin1String(bar)), nullptr) << bar;
    EXPECT_EQ(w.ribbonToolBar(QStringLiteral("advtlbr_calchk"))->windowTitle(), QStringLiteral("Calibration Checks"));
    EXPECT_EQ(w.ribbonToolBar(QStringLiteral("advtlbr_lipseal"))->windowTitle(), QStringLiteral("Current Lip Seal"));
    // The calibration tool bar is disabled and hidden for the whole run.
    EXPECT_FALSE(w.ribbonToolBar(QStringLiteral("advtlbr_cal"))->isEnabled());
    // The hiding may be on the bar itself or on the page that holds it, so either one passes.
    EXPECT_TRUE(w.ribbonToolBar(QStringLiteral("advtlbr_cal"))->isHidden() ||
                w.ribbonToolBar(QStringLiteral("advtlbr_cal"))->parentWidget()->isHidden());
    auto *nav = w.findChild<QToolBox *>(QStringLiteral("advnvbr_Main"));
    ASSERT_NE(nav, nullptr);
    // The title of page 2 is not checked. The navigation opens on page 0.
    EXPECT_EQ(nav->count(), 4);
    EXPECT_EQ(nav->itemText(0), QStringLiteral("DASHBOARD"));
    EXPECT_EQ(nav->itemText(1), QStringLiteral("FAVORITES"));
    EXPECT_EQ(nav->itemText(3), QStringLiteral("DATA"));
    EXPECT_EQ(nav->currentIndex(), 0);
}

TEST_F(MainWindowTest, StatusBarHasFourPanelsAndARunningClock)
{
    // Panel 0 is the clock, 1 the date, 2 the user and 3 the run state. In an unstarted rig no
    // name follows "User: ".
    EXPECT_EQ(w.statusPanel(2)->text(), QStringLiteral("User: "));
    EXPECT_EQ(w.statusPanel(3)->text(), QStringLiteral("Test Not Running"));
    const QString before = w.statusPanel(0)->text();
    EXPECT_FALSE(before.isEmpty());
    // The date comes from the rig's clock, not the system clock, in the locale's short format.
    EXPECT_EQ(w.statusPanel(1)->text(), QLocale().toString(rig.time.now().date(), QLocale::ShortFormat));
    EXPECT_TRUE(w.DashTimer().isActive());
    EXPECT_EQ(w.DashTimer().interval(), 1000);
    // Link time runs 50 times fast: a couple of minutes pass in a few real seconds.
    w.DashTimer().setInterval(20);
    EXPECT_TRUE(LinkRig::waitFor([&] { return w.statusPanel(0)->text() != before; }, 8000));
}

TEST_F(MainWindowTest, WindowMessagesGoToTheirRegisteredHandlersSynchronously)
{
    QList<QPair<qintptr, qintptr>> got;
    // The handler's return value becomes the return value of send, and got records each (wParam,
    // lParam) pair it sees.
    w.setHandler(wm_Execframe, [&](qintptr wp, qintptr lp) -> qintptr {
        got.append({wp, lp});
        return 42;
    });
    // The handler runs inside send, so got already holds the pair when send returns.
    EXPECT_EQ(w.send(wm_Execframe, 3, 1234), 42);
    EXPECT_EQ(got, (QList<QPair<qintptr, qintptr>>{{3, 1234}}));
    // WM_USER+1 runs the Quick Test list command.
    int listed = 0;
    QObject::connect(w.command(QStringLiteral("testlist_btn")), &QAbstractButton::clicked, [&] { ++listed; });
    w.send(wm_showtests);
    EXPECT_EQ(listed, 1);
    // Nobody handles it: 0.
    EXPECT_EQ(w.send(wm_startlinchk, 10, 0), 0);
    // Setting an empty handler unregisters it, so the message falls back to the unhandled result,
    // 0.
    w.setHandler(wm_Execframe, {});
    EXPECT_EQ(w.send(wm_Execframe, 3, 1234), 0);
    // WM_USER+4 reaches the run part only while a test runs.
    struct Run : RunPart {
        int completed = 0;
        qintptr WMTestComplete(qintptr) override { return ++completed; }
    } run;
    MainWindowParts parts;
    parts.run = &run;
    // installParts hands over the parts; only run is set here.
    w.installParts(parts);
    // With test_running false, the message is dropped before it reaches the run part.
    w.send(wm_testcomplete);
    EXPECT_EQ(run.completed, 0);
    rig.st().test_running = true;
    w.send(wm_testcomplete);
    EXPECT_EQ(run.completed, 1);
}

TEST_F(MainWindowTest, HelpMapsTheMainWindowToTheNavigationPanel)
{
    auto *nav = w.findChild<QToolBox *>(QStringLiteral("advnvbr_Main"));
    // Each navigation page has its own help context; these are the values for pages 0 to 3 in
    // order.
    const int expected[] = {9, 10, 13, 14};
    for (int i = 0; i < 4; ++i) {
        nav->setCurrentIndex(i);
        EXPECT_EQ(w.helpContext(), expected[i]);
    }
    // A modal dialog with a help context of its own keeps it.
    QDialog dlg(&w);
    dlg.setProperty("helpContext", 57);
    int inDialog = 0;
    QTimer::singleShot(0, &dlg, [&] {
        inDialog = w.helpContext();
        dlg.accept();
    });
    dlg.exec();
    EXPECT_EQ(inDialog, 57);
    // No help file ships: the button says so in a note and blocks nothing.
    w.command(QStringLiteral("advtlbrpgr_mainHelp"))->click();
    ASSERT_EQ(w.smartMessage().notes().size(), 1);
    EXPECT_TRUE(w.smartMessage().notes().first()->text().contains(QStringLiteral("Kelvora 2012.chm")));
    // No dialog was recorded, so the missing help file is reported only in the non-blocking note.
    EXPECT_TRUE(rig.dialogs.shown.isEmpty());
}

} // namespace
