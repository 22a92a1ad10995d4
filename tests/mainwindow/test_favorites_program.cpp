// Favourites and the template commands in the program's window: the lists' "Add Test to Favorites", the
// FAVORITES panel kept across a restart (and never written into another database), hiding and deleting
// templates of each kind with their rows and favourites, and a favourite starting its own template only
// (on vkt-sim).
#include "mainrig.h"

#include "datastore/sqlexec.h"
#include "mainwindow/favoritespart.h"
#include "mainwindow/kestunpart.h"
#include "mainwindow/quickstepspart.h"
#include "mainwindow/quicktestpart.h"
#include "simprocess.h"
#include "testdatabase.h"
#include "testdef/kestuneditorview.h"
#include "testdef/qstepsview.h"
#include "testdef/qtestlistview.h"
#include "testdef/qtestwizardlogic.h"
#include "testdef/testheaderdialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::sim;
using namespace kvtest;

namespace {

// Stands in for the modal runner of the run-header dialog. The dialog must really be a
// TTestHeaderForm, because the cast is unchecked. It types "Lab 3" into DBEdit1, clicks OK and
// returns the dialog's result, so every run started through a view that uses it is accepted
// without a person at the screen.
int headerOk(QDialog &d)
{
    auto &h = static_cast<TTestHeaderForm &>(d);
    h.DBEdit1->setText(QStringLiteral("Lab 3"));
    h.btn_ok->click();
    return d.result();
}

// Templates and runs straight into the program's database.
struct Library {
    // Points the quick-test list, the quick-steps list and the KESTUN editor at the program's own
    // data module. Their stores then write into the same database the window reads, so templates
    // made here show up in the program's lists.
    explicit Library(Program &p) : p(p)
    {
        p.quickTestPart().list()->setDataModule(&p.dataModule());
        p.quickStepsPart().list()->setDataModule(&p.dataModule());
        p.kestunPart().editor()->setDataModule(&p.dataModule());
    }
    // Moves the clock on a minute so each program gets its own, later creation time. It then saves
    // a three-step program (SSN at 100, DSP, SZR) and returns the id the store gives back, which
    // the tests use as its testid.
    int kestun(const QString &name)
    {
        now = now.addSecs(60);
        return p.kestunPart().editor()->store()->saveProgram(
            name, {{"SSN", "100", "0"}, {"DSP", "", ""}, {"SZR", "", ""}}, QStringLiteral("ann"), now);
    }
    // Builds wizard entries with one speed row per step, numbered from 1. With the default of 3
    // the rows are (100, 0, 132), (200, 0, 264) and (300, 0, 396), which is why the hide cases
    // expect 3 detail rows to stay.
    int quickTest(const QString &name, int speeds = 3)
    {
        WizardEntries e;
        e.name = name;
        for (int i = 1; i <= speeds; ++i)
            e.speeds.push_back({QString::number(100 * i), QStringLiteral("0"), QString::number(132 * i)});
        // Without this step two templates made in the same test would share a creation time, and
        // the newest-first order of the list would not be fixed.
        now = now.addSecs(60); // listed newest first
        return p.quickTestPart().list()->store()->insertTemplate(templateFromWizard(e, now, QStringLiteral("ann")));
    }
    // Every step runs at 100 rpm, holds 5 seconds and has a one-minute interval. Unlike the other
    // makers, this one does not move the clock on, so a quick-steps template takes the time of the
    // last template made before it.
    int quickSteps(const QString &name, int steps = 3)
    {
        std::vector<QuickStep> s(static_cast<size_t>(steps));
        for (QuickStep &st : s) {
            st.rpm = QStringLiteral("100");
            st.hold = QStringLiteral("00:00:05");
            st.interval = QStringLiteral("00:01");
        }
        return p.quickStepsPart().list()->store()->insertTemplate(name, s, false, now, QStringLiteral("ann"));
    }
    // Inserts a run header for the given kind and template id. The returned value is used as the
    // run's DataID. A template with such a run is hidden rather than deleted by the Delete
    // commands.
    int run(int testtype, int testid)
    {
        TestHeaderRow h;
        h.ser_num = QStringLiteral("K3330009");
        h.test_num = QStringLiteral("1");
        h.CreateDate = now;
        h.testtype = testtype;
        h.TestId = testid;
        return p.dataModule().runData().insertHeader(h);
    }
    // Runs one scalar query with :id bound and reads the first value as an int. The optional
    // result is dereferenced unchecked, so the query must return a row. It serves both for
    // COUNT(*) and for reading a template's Show flag.
    int count(const QString &sql, int id) const
    {
        return scalar(p.dataModule().connection(), *p.dataModule().dialect(), sql, {{QStringLiteral("id"), id}})->toInt();
    }

    Program &p;
    // A fixed starting time keeps the creation times the same from run to run. Each kestun() or
    // quickTest() call adds 60 seconds to it.
    QDateTime now{QDate(2026, 3, 2), QTime(8, 0)};
};

// Renders each favourite as "type:testid:name", for example "1:5:Kept A". The list follows the
// order of all(), so comparing two lists also checks that the order is the same.
QStringList texts(const FavoriteList &l)
{
    QStringList out;
    for (const Favorite &f : l.all())
        out << QStringLiteral("%1:%2:%3").arg(f.type).arg(f.testid).arg(f.name);
    return out;
}

// Selects every card whose testid matches. Unlike the two helpers below, it does not refresh the
// view afterwards.
void chooseCard(Tfram_testlist &v, int testid)
{
    const auto &cards = v.list().cards();
    for (int i = 0; i < int(cards.size()); ++i)
        if (cards[size_t(i)].testid == testid)
            v.selectCard(i);
}

// Clicks the matching entry in the editor's program list, then refreshes the panel so its buttons
// follow the new choice.
void chooseProgram(TKestunPanel &v, int testid)
{
    const auto &p = v.editor().programs();
    for (int i = 0; i < int(p.size()); ++i)
        if (p[size_t(i)].testid == testid)
            v.editor().clb_kznlistClick(i);
    v.refresh();
}

// Selects the matching template by index, then refreshes the view so the Delete/Unhide button and
// the favourite button reflect it.
void chooseTemplate(Tfram_quicksteplist &v, int testid)
{
    const auto &t = v.list().templates();
    for (int i = 0; i < int(t.size()); ++i)
        if (t[size_t(i)].testid == testid)
            v.list().selectTemplate(i);
    v.refresh();
}

TEST(FavoritesProgram, TheListsAddFavouritesThatSurviveARestart)
{
    TempEnv env;
    QStringList kept;
    int quick = 0;
    {
        MainRig rig(&env);
        Ttms_MainForm &w = rig.window();
        ASSERT_TRUE(rig.start());
        Library lib(*rig.program);
        quick = lib.quickTest(QStringLiteral("Mud 1"));
        const int steps = lib.quickSteps(QStringLiteral("Steps 1"));
        FavoritesPanel &favs = rig.program->favoritesPart();

        w.command(QStringLiteral("testlist_btn"))->click();
        Tfram_testlist &qt = *rig.program->quickTestPart().view();
        ASSERT_TRUE(qt.qt_btn3->isEnabled());
        // Only one quick test exists, so the button adds the card that is already chosen, "Mud 1".
        qt.qt_btn3->click();
        EXPECT_EQ(rig.dialogs.texts().last(), QStringLiteral("Test/Program added to Favorites: Mud 1"));
        w.command(QStringLiteral("QickstepList_btn"))->click();
        Tfram_quicksteplist &qs = *rig.program->quickStepsPart().view();
        ASSERT_TRUE(qs.qst_fav_btn->isEnabled());
        qs.qst_fav_btn->click();
        EXPECT_EQ(rig.dialogs.texts().last(), QStringLiteral("Test/Program added to Favorites: Steps 1"));
        // The program is made after the lists were first shown, so it has to be chosen in the
        // panel before the favourite button is enabled.
        const int program = lib.kestun(QStringLiteral("Ramp program"));
        w.command(QStringLiteral("kznlist_btn"))->click();
        TKestunPanel &kzn = *rig.program->kestunPart().view();
        chooseProgram(kzn, program);
        ASSERT_TRUE(kzn.kzn_btn5->isEnabled());
        kzn.kzn_btn5->click();
        EXPECT_EQ(rig.dialogs.texts().last(), QStringLiteral("Test/Program added to Favorites: Ramp program"));
        // More than the table's 12 slots; the same template may be a favourite more than once.
        for (int i = 0; i < 12; ++i)
            qt.qt_btn3->click();
        // Three favourites plus twelve more copies fill slots 0 to 14, so the first free slot is
        // 15.
        ASSERT_EQ(favs.favorites().GetFirstEmptySlot(), 15);
        kept = texts(favs.favorites());
        EXPECT_EQ(kept.first(), QStringLiteral("1:%1:Mud 1").arg(quick));
        // "Steps 1" was added second, yet it comes last here, so all() does not list favourites in
        // the order they were added.
        EXPECT_EQ(kept.last(), QStringLiteral("3:%1:Steps 1").arg(steps));
        EXPECT_TRUE(w.close());
    }
    // A new rig on the same environment reads back what the first session saved, which stands for
    // a restart.
    MainRig rig(&env);
    ASSERT_TRUE(rig.start());
    FavoritesPanel &favs = rig.program->favoritesPart();
    EXPECT_EQ(texts(favs.favorites()), kept);
    // The panel shows the three groups with their counts.
    ASSERT_EQ(favs.aolist_favs->topLevelItemCount(), 3);
    // One "Mud 1" from the button plus the twelve copies gives 13.
    EXPECT_EQ(favs.aolist_favs->topLevelItem(0)->text(0), QStringLiteral("Quick Test (13)"));
    EXPECT_EQ(favs.aolist_favs->topLevelItem(1)->text(0), QStringLiteral("KESTUN Programs (1)"));
    EXPECT_EQ(favs.item(fav_kestun, 0)->text(2), QStringLiteral("Ramp program"));
    EXPECT_EQ(favs.aolist_favs->topLevelItem(2)->text(0), QStringLiteral("Quick Steps Test (1)"));
    EXPECT_EQ(favs.item(fav_quicktest, 0)->text(2), QStringLiteral("Mud 1"));
    EXPECT_EQ(favs.item(fav_quicktest, 0)->text(3), QString::number(quick));

    // "Delete Favorite" removes the one chosen; then "Run Favorite" has nothing to run.
    favs.itemRightClick(favs.item(fav_kestun, 0), false);
    // The right click is what selects the favourite that the delete action then acts on.
    ASSERT_TRUE(favs.selectedFavorite());
    favs.favdelAction->trigger();
    EXPECT_FALSE(favs.selectedFavorite());
    EXPECT_EQ(favs.favorites().group(fav_kestun).size(), 0u);
    // With the KESTUN favourite gone and nothing selected, starting a favourite fails.
    EXPECT_FALSE(favs.WMStartFavTest());
    EXPECT_TRUE(rig.window().close());
}

TEST(FavoritesProgram, TheThirtyFirstIsRefusedWithTheFullMessage)
{
    MainRig rig;
    ASSERT_TRUE(rig.start());
    FavoritesPanel &favs = rig.program->favoritesPart();
    // i % 3 + 1 cycles the kinds 1, 2 and 3, with ids 10 to 38. Twenty-nine favourites leave room
    // for exactly one more.
    for (int i = 0; i < 29; ++i)
        ASSERT_TRUE(favs.addFavorite(1 + i % 3, 10 + i, QStringLiteral("F%1").arg(i)));
    EXPECT_TRUE(favs.addFavorite(fav_quicktest, 99, QStringLiteral("Thirtieth")));
    rig.dialogs.shown.clear();
    EXPECT_FALSE(favs.addFavorite(fav_quicksteps, 100, QStringLiteral("One more")));
    ASSERT_EQ(rig.dialogs.texts(), QStringList{favorites_full_text});
    EXPECT_EQ(rig.dialogs.shown.first().kind, MsgKind::Error);
    // All 30 slots are taken, so the first free slot reported is 30.
    EXPECT_EQ(favs.favorites().GetFirstEmptySlot(), 30);
    // A double click without an instrument does nothing.
    favs.itemDblClick(favs.item(fav_quicktest, 0));
    // Only the "full" message has been shown; the double click added no dialog and opened no
    // frame.
    EXPECT_EQ(rig.dialogs.texts().size(), 1);
    EXPECT_EQ(rig.window().currentFrame(), -1);
    EXPECT_TRUE(rig.window().close());
}

TEST(FavoritesProgram, NeverWrittenIntoADatabaseTheyWereNotReadFrom)
{
    TempEnv env;
    const QString file = env.path(QStringLiteral("lab.db"));
    // The default SQLite description gets lab.db as its file. Storing it before start() makes the
    // first session read and write its favourites there.
    ConnectionDescription lab = ConnectionDescription::defaultSqlite(QString());
    lab.database = file;
    {
        MainRig rig(&env);
        ASSERT_TRUE(rig.program->settings().SaveConnection1(storedConnection(lab, QString())));
        ASSERT_TRUE(rig.start());
        rig.program->favoritesPart().addFavorite(fav_quicktest, 5, QStringLiteral("Kept A"));
        rig.program->favoritesPart().addFavorite(fav_quicksteps, 6, QStringLiteral("Kept B"));
        EXPECT_TRUE(rig.window().close());
    }
    {
        // The database refuses at start; the "Database" command then reaches lab.db with nothing read.
        MainRig rig(&env);
        // Postgres refuses at start, so the second session reads no favourites at all.
        ASSERT_TRUE(rig.program->settings().SaveConnection1(storedConnection(refusedPostgres(), QStringLiteral("pw"))));
        rig.admin = true;
        QList<bool> choices{false, true};
        // The first call declines to choose a connection. The second stores lab.db and returns
        // whether that save worked. The short-circuit means the save is only tried on the second
        // call.
        rig.chooseConnection = [&](QWidget *) {
            return choices.takeFirst() && rig.program->settings().SaveConnection1(storedConnection(lab, QString()));
        };
        ASSERT_TRUE(rig.start());
        ASSERT_FALSE(rig.window().db_connected());
        // The "Database" command connects to lab.db after start. The favourites the session holds
        // are empty, and they must not be saved over lab.db's.
        rig.window().command(QStringLiteral("advglwbtn_dbopts"))->click();
        ASSERT_TRUE(rig.window().db_connected());
        EXPECT_TRUE(rig.window().close());
    }
    MainRig rig(&env);
    ASSERT_TRUE(rig.start());
    // The third session still finds the first session's two favourites, so the middle session
    // wrote nothing into lab.db.
    EXPECT_EQ(texts(rig.program->favoritesPart().favorites()), (QStringList{"1:5:Kept A", "3:6:Kept B"}));
    EXPECT_TRUE(rig.window().close());
}

// Hiding and deleting a template of each kind: what stays of the template, its rows and its runs, and
// that its favourites go (another template's stay).
TEST(FavoritesProgram, HideAndDeleteOfEachKindTakeTheTemplatesFavourites)
{
    MainRig rig;
    ASSERT_TRUE(rig.start());
    Ttms_MainForm &w = rig.window();
    Library lib(*rig.program);
    FavoritesPanel &favs = rig.program->favoritesPart();
    // One scenario: the template kind, whether it has a run, the answer given, the text the
    // question starts with, and what is expected to remain afterwards.
    struct Case {
        int kind;
        bool runs;
        bool yes;
        const char *question; // its start
        int rowAfter;         // 1: the template row stays
        int shownAfter;       // its Show flag when it stays
        int detailRowsAfter;  // speeds or steps
        int favouritesAfter;
    };
    // Without runs, Yes deletes the row, its details and its favourites. With runs, Yes hides the
    // row: Show becomes 0, the details stay and the favourites go. No keeps everything, including
    // both favourites of the template.
    const Case cases[] = {
        {fav_quicktest, false, true, "Are you sure you want to delete Quick Test template - T", 0, 0, 0, 0},
        {fav_quicktest, true, true, "Given test template is assosiated with existing data\rAre you sure you want to hide", 1, 0, 3, 0},
        {fav_quicktest, false, false, "Are you sure you want to delete Quick Test template - T", 1, 1, 3, 2},
        {fav_quicktest, true, false, "Given test template is assosiated", 1, 1, 3, 2},
        {fav_quicksteps, false, true, "Are you sure you want to delete Quick Steps Template - ID: ", 0, 0, 0, 0},
        {fav_quicksteps, true, true, "Click yes if you want to hide Quick Steps Template - ID:", 1, 0, 3, 0},
        {fav_quicksteps, false, false, "Are you sure you want to delete Quick Steps Template - ID: ", 1, 1, 3, 2},
        {fav_quicksteps, true, false, "Click yes if you want to hide", 1, 1, 3, 2},
        {fav_kestun, false, true, "Are you sure you want to delete KESTUN program - T", 0, 0, 0, 0},
        {fav_kestun, true, true, "Selected KESTUN program is assosiated with existing data\rAre you sure", 1, 0, 3, 0},
        {fav_kestun, false, false, "Are you sure you want to delete KESTUN program - T", 1, 1, 3, 2},
        {fav_kestun, true, false, "Selected KESTUN program is assosiated", 1, 1, 3, 2},
    };
    // Numbers the cases so each template is named T1 to T12, which the delete questions quote.
    int n = 0;
    for (const Case &c : cases) {
        const QString name = QStringLiteral("T%1").arg(++n);
        SCOPED_TRACE(name.toStdString());
        const bool qt = c.kind == fav_quicktest;
        const auto make = [&](const QString &n) {
            return qt ? lib.quickTest(n) : c.kind == fav_kestun ? lib.kestun(n) : lib.quickSteps(n);
        };
        const int id = make(name);
        // A second template of the same kind. Its single favourite has to survive whatever happens
        // to the first.
        const int other = make(name + QStringLiteral(" other"));
        // The run is only made for the cases that expect hiding; 0 marks that there is none.
        const int run = c.runs ? lib.run(c.kind, id) : 0;
        favs.addFavorite(c.kind, id, name);
        favs.addFavorite(c.kind, other, name + QStringLiteral(" other"));
        // The same template is added twice, which is why the "No" cases expect 2 favourites left.
        favs.addFavorite(c.kind, id, name);
        rig.dialogs.shown.clear();
        // One answer is queued, for the single question that Delete asks.
        rig.dialogs.answers = {c.yes ? MsgButton::Yes : MsgButton::No};
        if (qt) {
            w.command(QStringLiteral("testlist_btn"))->click();
            Tfram_testlist &v = *rig.program->quickTestPart().view();
            chooseCard(v, id);
            // Cleared again after the card is chosen, so the first text checked is the delete
            // question itself.
            rig.dialogs.shown.clear();
            v.qt_Delete->click();
        } else if (c.kind == fav_kestun) {
            w.command(QStringLiteral("kznlist_btn"))->click();
            TKestunPanel &v = *rig.program->kestunPart().view();
            chooseProgram(v, id);
            v.qt_Delete->click();
        } else {
            w.command(QStringLiteral("QickstepList_btn"))->click();
            Tfram_quicksteplist &v = *rig.program->quickStepsPart().view();
            chooseTemplate(v, id);
            ASSERT_TRUE(v.DeleteQST_Btn->isEnabled());
            v.DeleteQST_Btn->click();
        }
        ASSERT_FALSE(rig.dialogs.shown.isEmpty());
        EXPECT_TRUE(rig.dialogs.texts().first().startsWith(QLatin1String(c.question))) << rig.dialogs.texts().first().toStdString();
        const bool kzn = c.kind == fav_kestun;
        // Each kind keeps its templates, its detail rows and its Show column under different
        // names. The quick-test flag is Show_Template.
        const QString table = qt ? QStringLiteral("qor_tsttmplparams")
                                 : kzn ? QStringLiteral("QOR_KESTUN_PRog_list") : QStringLiteral("qor_QuickStepTemplate_list");
        const QString details = qt ? QStringLiteral("qor_tsttmplspds") : kzn ? QStringLiteral("qor_kestunprogs") : QStringLiteral("qor_QstSteps");
        const QString show = qt ? QStringLiteral("Show_Template") : QStringLiteral("Show");
        EXPECT_EQ(lib.count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE testid = :id").arg(table), id), c.rowAfter);
        if (c.rowAfter) {
            // count() reads the Show flag itself here, not a count.
            EXPECT_EQ(lib.count(QStringLiteral("SELECT %1 FROM %2 WHERE testid = :id").arg(show, table), id), c.shownAfter);
        }
        EXPECT_EQ(lib.count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE testid = :id").arg(details), id), c.detailRowsAfter);
        if (c.runs) {
            // Neither hiding nor refusing removes the run's header.
            EXPECT_EQ(lib.count(QStringLiteral("SELECT COUNT(*) FROM qor_testhdr WHERE DataID = :id"), run), 1);
        }
        int mine = 0, others = 0;
        for (const Favorite &f : favs.favorites().group(c.kind)) {
            mine += f.testid == id ? 1 : 0;
            others += f.testid == other ? 1 : 0;
        }
        EXPECT_EQ(mine, c.favouritesAfter);
        // Exactly one favourite of the other template remains in every case.
        EXPECT_EQ(others, 1);
        // The list shows the change at once: a deleted or hidden template is gone from it.
        if (qt) {
            bool listed = false;
            for (const auto &t : rig.program->quickTestPart().list()->cards())
                listed = listed || t.testid == id;
            // A template stays listed only if its row is kept and still shown.
            EXPECT_EQ(listed, c.shownAfter == 1 && c.rowAfter == 1);
        }
        // Drops the other template's favourite before the next case.
        favs.templateRemoved(c.kind, other);
    }
    EXPECT_TRUE(w.close());
}

TEST(FavoritesProgram, TheShowHiddenBoxListsWithTheNameFieldAndSaysWhenNothingMatches)
{
    MainRig rig;
    ASSERT_TRUE(rig.start());
    Ttms_MainForm &w = rig.window();
    Library lib(*rig.program);
    lib.quickTest(QStringLiteral("Alpha"));
    lib.quickTest(QStringLiteral("Beta"));
    auto *name = w.findChild<QLineEdit *>(QStringLiteral("edtbtn_testname"));
    ASSERT_NE(name, nullptr);
    // The name field filters the list, so "Alp" lists only "Alpha".
    name->setText(QStringLiteral("Alp"));
    w.command(QStringLiteral("testlist_btn"))->click();
    Tfram_testlist &v = *rig.program->quickTestPart().view();
    auto listed = [&] {
        QStringList names;
        for (const auto &t : v.list().cards())
            names << t.name;
        return names;
    };
    ASSERT_EQ(listed(), QStringList{QStringLiteral("Alpha")});

    // The name now in the field, not the one last listed.
    name->setText(QStringLiteral("Bet"));
    // Toggling the box relists using the text now in the field, "Bet", not the earlier "Alp".
    v.ShowHiddenTestChckBx->click();
    EXPECT_TRUE(rig.st().ShowHiddenQTest);
    EXPECT_EQ(listed(), QStringList{QStringLiteral("Beta")});
    EXPECT_TRUE(rig.dialogs.shown.isEmpty());

    name->setText(QStringLiteral("Gamma"));
    // No template matches "Gamma". The box's setting is turned off again, the "no tests found"
    // message is shown, and the quick-test frame stays current.
    v.ShowHiddenTestChckBx->click();
    EXPECT_FALSE(rig.st().ShowHiddenQTest);
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_EQ(rig.dialogs.texts(), QStringList{QStringLiteral("No tests found matching the search criteria.")});
    EXPECT_EQ(w.currentFrame(), int(Ttms_MainForm::QuickTestView));
}

TEST(FavoritesProgram, UnhidingListsTheTemplateAgainButBringsNoFavouriteBack)
{
    MainRig rig;
    ASSERT_TRUE(rig.start());
    Ttms_MainForm &w = rig.window();
    Library lib(*rig.program);
    FavoritesPanel &favs = rig.program->favoritesPart();
    for (int kind : {int(fav_quicktest), int(fav_quicksteps)}) {
        SCOPED_TRACE(kind);
        const bool qt = kind == fav_quicktest;
        const int id = qt ? lib.quickTest(QStringLiteral("Hidden")) : lib.quickSteps(QStringLiteral("Hidden"));
        // The run makes Delete hide the template instead of deleting it.
        lib.run(kind, id);
        favs.addFavorite(kind, id, QStringLiteral("Hidden"));
        // One Yes for the hide question and one for the unhide question.
        rig.dialogs.answers = {MsgButton::Yes, MsgButton::Yes};
        if (qt) {
            w.command(QStringLiteral("testlist_btn"))->click();
            Tfram_testlist &v = *rig.program->quickTestPart().view();
            chooseCard(v, id);
            v.qt_Delete->click(); // hide
            // Showing hidden templates is what makes the hidden one listed and choosable again.
            v.ShowHiddenTestChckBx->click();
            chooseCard(v, id);
            EXPECT_EQ(v.qt_Delete->text(), QStringLiteral("Unhide Selected Template"));
            v.qt_Delete->click();
            // Unhiding turns the show-hidden box and its setting back off.
            EXPECT_FALSE(v.ShowHiddenTestChckBx->isChecked());
            EXPECT_FALSE(rig.st().ShowHiddenQTest);
            bool listed = false;
            for (const auto &t : v.list().cards())
                listed = listed || t.testid == id;
            EXPECT_TRUE(listed) << "listed among the shown templates";
        } else {
            w.command(QStringLiteral("QickstepList_btn"))->click();
            Tfram_quicksteplist &v = *rig.program->quickStepsPart().view();
            chooseTemplate(v, id);
            v.DeleteQST_Btn->click(); // hide
            v.ShowHiddenTempChckBx->click();
            chooseTemplate(v, id);
            EXPECT_EQ(v.DeleteQST_Btn->text(), QStringLiteral("Unhide Selected Template"));
            v.DeleteQST_Btn->click();
            EXPECT_FALSE(v.ShowHiddenTempChckBx->isChecked());
            // The unhidden template stays chosen in the quick-steps list.
            EXPECT_EQ(v.list().selectedTestID(), id);
        }
        // The Show flag is back at 1 for either kind.
        EXPECT_EQ(lib.count(qt ? QStringLiteral("SELECT Show_Template FROM qor_tsttmplparams WHERE testid = :id")
                               : QStringLiteral("SELECT Show FROM qor_QuickStepTemplate_list WHERE TestId = :id"),
                            id),
                  1);
        // Hiding removed the favourite, and unhiding does not bring it back.
        EXPECT_TRUE(favs.favorites().group(kind).empty());
    }
    EXPECT_TRUE(w.close());
}

TEST(FavoritesProgram, AFavouriteStartsItsOwnTemplateAndNeverAnother)
{
    SimProcess sim;
    // The simulator's serial matches the extra port entry below, so the program finds it as an
    // instrument.
    ASSERT_TRUE(sim.start({"--step-per-poll", "--serial", "K3330009"})) << sim.error().toStdString();
    TempEnv env;
    MainRig::setExtraPorts({sim.portPath() + "|usb|K3330009"});
    RecordingRunPart runs;
    // The recording run part takes the place of the real one, so each start is counted in
    // runs.starts rather than driving a run.
    MainRig rig(&env, [&](Ttms_MainForm &w) {
        MainWindowParts parts = w.parts();
        parts.run = &runs;
        w.installParts(parts);
    });
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(LinkRig::waitFor([&] { return rig.st().vktconnected; }, 10000)) << "no instrument found";
    Library lib(*rig.program);
    FavoritesPanel &favs = rig.program->favoritesPart();
    // Each view's header dialog is accepted automatically, so starting a favourite reaches the run
    // part.
    rig.program->quickTestPart().view()->runModal = headerOk;
    rig.program->quickStepsPart().view()->runModal = headerOk;

    // "Mud" and, newer and so listed first for that name, "Mud 2".
    const int mud = lib.quickTest(QStringLiteral("Mud"));
    // "Mud 2" is newer and is listed first when searching for "Mud". A favourite that started the
    // first match would start the wrong template.
    const int mud2 = lib.quickTest(QStringLiteral("Mud 2"));
    const int steps = lib.quickSteps(QStringLiteral("Steps"));
    const int ramp = lib.kestun(QStringLiteral("Ramp"));
    lib.kestun(QStringLiteral("Ramp 2"));
    rig.program->kestunPart().view()->runModal = headerOk;
    favs.addFavorite(fav_quicktest, mud, QStringLiteral("Mud"));
    favs.addFavorite(fav_kestun, ramp, QStringLiteral("Ramp"));
    favs.addFavorite(fav_quicksteps, steps, QStringLiteral("Steps"));
    struct Start {
        int type, id;
    };
    std::vector<std::pair<Start, int>> started; // and the run's DataID
    for (const Start s : {Start{fav_quicktest, mud}, Start{fav_kestun, ramp}, Start{fav_quicksteps, steps}}) {
        SCOPED_TRACE(s.type);
        const int before = int(runs.starts.size());
        // Reset before each start, so the check below proves this double click set the kind.
        rig.st().test_type = 0;
        favs.itemDblClick(favs.item(s.type, 0));
        ASSERT_EQ(int(runs.starts.size()), before + 1) << rig.dialogs.texts().join('\n').toStdString();
        EXPECT_EQ(rig.st().test_type, s.type);
        EXPECT_EQ(rig.st().test_number, s.id);
        // The new run's header must name the favourite's template, not any other.
        const auto h = rig.program->dataModule().runData().header(rig.st().testnumber);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->TestId, s.id);
        started.push_back({s, rig.st().testnumber});
    }
    // Starting the "Mud" favourite left its name in the quick-test name field.
    EXPECT_EQ(rig.program->quickTestPart().edtbtn_testname->text(), QStringLiteral("Mud"));

    // Another workstation deletes the runs, then both templates, and makes new ones: the favourites start
    // nothing.
    for (const auto &[s, dataId] : started)
        ASSERT_TRUE(rig.program->dataModule().DeleteTestData(dataId, s.id, s.type));
    rig.program->quickTestPart().list()->store()->deleteTemplate(mud);
    rig.program->quickStepsPart().list()->store()->deleteTemplate(steps);
    rig.program->kestunPart().editor()->store()->deleteProgram(ramp);
    // A new "Steps" template has the old name but a new id, so the old favourite must not start
    // it.
    lib.quickSteps(QStringLiteral("Steps"));
    for (int type : {int(fav_quicktest), int(fav_kestun), int(fav_quicksteps)}) {
        SCOPED_TRACE(type);
        const int before = int(runs.starts.size());
        rig.st().test_type = 0;
        rig.dialogs.shown.clear();
        favs.itemDblClick(favs.item(type, 0));
        EXPECT_EQ(int(runs.starts.size()), before);
        EXPECT_EQ(rig.st().test_type, 0);
        // Each favourite whose template is gone starts nothing and shows the "no tests found"
        // message.
        EXPECT_EQ(rig.dialogs.texts().value(0), QStringLiteral("No tests found matching the search criteria."));
    }
    EXPECT_NE(mud2, 0);
}

} // namespace
