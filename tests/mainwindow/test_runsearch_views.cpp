// The Find Data panel and the data search view driven as a user would (offscreen), on a SQLite file.
#include "core/globalvars.h"
#include "datastore/sqlexec.h"
#include "mainwindow/datasearchview.h"
#include "mainwindow/finddatapanel.h"

#include "searchrig.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kv;

namespace {

// Looks up a descendant of the given type and object name. A missing widget is recorded as a
// non-fatal failure that names it, and the null pointer is still returned to the caller.
template <class W>
W *child(QObject *parent, const QString &name)
{
    W *w = parent->findChild<W *>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
}

// With no position given, QTest double-clicks at the centre of the widget, which is where the
// label reacts.
void doubleClick(QWidget *w)
{
    QTest::mouseDClick(w, Qt::LeftButton);
}

// The panel is driven without a database. The test checks what the findData request carries after
// typing, switching an operator and picking one template.
TEST(FindDataPanel, GathersTheChoiceAsTheUserMadeIt)
{
    FindDataPanel p;
    // The three lists fill the KESTUN, Quick and Quick Step drop-downs in that order, each headed
    // by "None". This is why the Quick drop-down counts 3 items.
    p.setTemplateLists({{QStringLiteral("None"), QStringLiteral("All KESTUN Tests"), QStringLiteral("Ramp, ID=7")},
                        {QStringLiteral("None"), QStringLiteral("All Quick Tests"), QStringLiteral("Gear oil, ID=12")},
                        {QStringLiteral("None"), QStringLiteral("All Quick Step Tests")}});
    p.show();
    auto *kestun = child<QComboBox>(&p, QStringLiteral("Drpdwn_KestunName"));
    auto *quick = child<QComboBox>(&p, QStringLiteral("Drpdwn_QuickName"));
    auto *steps = child<QComboBox>(&p, QStringLiteral("Drpdwn_QuickStepName"));
    for (QComboBox *c : {kestun, quick, steps})
        EXPECT_EQ(c->currentText(), QStringLiteral("None"));
    EXPECT_EQ(quick->count(), 3);

    // These two edits come back as positions 0 and 3 of the request's values.
    QTest::keyClicks(child<QLineEdit>(&p, QStringLiteral("AdvEdit1")), QStringLiteral("VKT-1"));
    QTest::keyClicks(child<QLineEdit>(&p, QStringLiteral("AdvEdit4")), QStringLiteral("50%_off"));
    auto *lo1 = child<QLabel>(&p, QStringLiteral("text_lo1"));
    EXPECT_EQ(lo1->text(), QStringLiteral("and"));
    EXPECT_EQ(lo1->toolTip(), QStringLiteral("Double-click to switch this logical operator."));
    // Each double-click flips the label between "and" and "or". One flip gives "or", and two more
    // come back to "or".
    doubleClick(lo1);
    EXPECT_EQ(lo1->text(), QStringLiteral("or"));
    doubleClick(lo1);
    doubleClick(lo1);
    EXPECT_EQ(lo1->text(), QStringLiteral("or"));

    // One drop-down at a time.
    kestun->setCurrentIndex(2);
    // Picking a Quick template puts the KESTUN drop-down back to index 0, so only one template
    // choice survives.
    quick->setCurrentIndex(2);
    EXPECT_EQ(kestun->currentIndex(), 0);
    EXPECT_EQ(quick->currentText(), QStringLiteral("Gear oil, ID=12"));

    // The spy records each findData emission. Its first argument is read back as a
    // DataSearchRequest.
    QSignalSpy found(&p, &FindDataPanel::findData);
    QTest::mouseClick(child<QPushButton>(&p, QStringLiteral("datasrch_btn")), Qt::LeftButton);
    ASSERT_EQ(found.size(), 1);
    const auto r = found[0][0].value<DataSearchRequest>();
    // The nine values are the typed texts at 0 and 3, empty fields between them, then "12" at 7.
    // The "12" is the number after "ID=" in the chosen entry, followed by "1" at 8.
    EXPECT_EQ(r.values, (QStringList{QStringLiteral("VKT-1"), {}, {}, QStringLiteral("50%_off"), {}, {}, {}, QStringLiteral("12"), QStringLiteral("1")}));
    // Operator 0 is the switched text_lo1. The operators from index 7 on stay "and".
    EXPECT_EQ(r.operators.mid(0, 2), (QStringList{QStringLiteral("or"), QStringLiteral("and")}));
    EXPECT_EQ(r.operators.mid(7), (QStringList{QStringLiteral("and"), QStringLiteral("and")}));

    // Clear Fields empties the edits and sets the drop-downs back to "None".
    QTest::mouseClick(child<QPushButton>(&p, QStringLiteral("datafldclr_btn")), Qt::LeftButton);
    EXPECT_TRUE(child<QLineEdit>(&p, QStringLiteral("AdvEdit1"))->text().isEmpty());
    EXPECT_TRUE(child<QLineEdit>(&p, QStringLiteral("AdvEdit4"))->text().isEmpty());
    EXPECT_EQ(quick->currentIndex(), 0);
    EXPECT_EQ(lo1->text(), QStringLiteral("or")); // operators keep their texts
}

// Each test gets its own SQLite search rig. SetUp fails the test at once if that rig did not
// connect.
class SearchViewTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rig.connected); }
    // Stores a header with the given customer and template id, plus one permanent raw row keyed by
    // the new header's id. The id is returned.
    int addRun(const QString &customer, int testid)
    {
        TestHeaderRow h;
        h.ser_num = QStringLiteral("S");
        h.test_num = customer;
        h.customer = customer;
        h.CreateDate = QDateTime::currentDateTime();
        h.testtype = 1;
        h.TestId = testid;
        const int run = dm->runData().insertHeader(h);
        RawDataRow r;
        r.DataID = run;
        r.CreateDate = h.CreateDate;
        dm->runData().addRawRow(RunTables::Permanent, r);
        return run;
    }
    // Gives the centre of a cell in viewport coordinates, which is what the mouse calls on the
    // viewport expect.
    QPoint cellCentre(QTableView *g, int row, int column) { return g->visualRect(g->model()->index(row, column)).center(); }

    kvtest::SearchRig rig{Backend::SQLite};
    // These references bind to members of rig, so they must stay declared after it; members are
    // initialised in declaration order.
    std::unique_ptr<TQorDataModule1> &dm = rig.dm;
    std::unique_ptr<StoredRunSearch> &search = rig.search;
    kvtest::RecordingDialogs &dialogs = rig.dialogs;
    kvtest::RecordingDispatcher &dispatcher = rig.dispatcher;
};

TEST_F(SearchViewTest, GridEditsTicksDeletesAndCloses)
{
    const int a = addRun(QStringLiteral("a"), 1);
    const int b = addRun(QStringLiteral("b"), 1);
    addRun(QStringLiteral("c"), 2);
    Tfram_datatree view(*search, dialogs);
    view.resize(1200, 400);
    view.show();
    // A request with all five parts empty lists every stored run, here a, b and c.
    ASSERT_TRUE(search->FillDataTree(findDataRequest({}, {}, {}, {}, {})));
    QTableView *g = view.grid();
    ASSERT_EQ(g->model()->rowCount(), 3);
    EXPECT_EQ(g->model()->headerData(6, Qt::Horizontal).toString(), QStringLiteral("Fuild"));
    EXPECT_EQ(g->model()->headerData(12, Qt::Horizontal).toString(), QStringLiteral("Delete Data"));

    // Double-click on a run: the main window is asked to show it.
    dispatcher.sent.clear();
    // The view answers a double-click whose press it saw.
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cellCentre(g, 1, 2));
    // The view only answers a double-click whose press it also saw, hence the single click first.
    // Row 1 is run b, so the message carries wParam 1 + 1 = 2 and lParam b.
    QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, cellCentre(g, 1, 2));
    ASSERT_FALSE(dispatcher.sent.isEmpty());
    EXPECT_EQ(dispatcher.sent.last(), (kvtest::RecordingDispatcher::Sent{wm_Execframe, 2, b}));

    // Typing into the customer cell stores it.
    g->setCurrentIndex(g->model()->index(0, SearchGridModel::Customer));
    // F2 opens the cell editor as a QLineEdit inside the viewport.
    QTest::keyClick(g, Qt::Key_F2);
    auto *editor = g->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    // Ctrl+A selects the old text "a" so that the typed text replaces it.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral("Acme 50%"));
    std::cerr << "EDITOR " << editor->text().toStdString() << " " << g->currentIndex().row() << g->currentIndex().column() << std::endl;
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the editor's text is committed by a queued call
    EXPECT_EQ(dm->runData().header(a)->customer, QStringLiteral("Acme 50%"));

    // Tick the first two rows with the space bar and delete them.
    for (int r : {0, 1}) {
        // Space toggles the tick in the current DeleteData cell. The search grid reports a ticked
        // cell as "True".
        g->setCurrentIndex(g->model()->index(r, SearchGridModel::DeleteData));
        QTest::keyClick(g, Qt::Key_Space);
    }
    EXPECT_EQ(search->grid().cellText(1, SearchGridModel::DeleteData), QStringLiteral("True"));
    // Deleting removes runs a and b with their rows, which leaves c as the only row.
    QTest::mouseClick(child<QToolButton>(&view, QStringLiteral("deldata_btn")), Qt::LeftButton);
    ASSERT_EQ(g->model()->rowCount(), 1);
    EXPECT_EQ(search->grid().cellText(0, SearchGridModel::Customer), QStringLiteral("c"));
    EXPECT_FALSE(dm->runData().header(a));
    EXPECT_TRUE(dm->runData().rawRows(RunTables::Permanent, b).empty());
    // No dialog may have appeared. On failure, the texts of any dialogs shown are printed.
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join(QLatin1Char('\n')).toStdString();

    auto *close = child<QToolButton>(&view, QStringLiteral("close_btn"));
    EXPECT_EQ(close->toolTip(), QStringLiteral("Close Window"));
    QSignalSpy closed(&view, &Tfram_datatree::closed);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(closed.size(), 1);
    EXPECT_FALSE(view.isVisible());
    // Closing empties the grid and sends wm_closewindow with wParam 2 and lParam 0.
    EXPECT_EQ(g->model()->rowCount(), 0);
    EXPECT_EQ(dispatcher.sent.last(), (kvtest::RecordingDispatcher::Sent{wm_closewindow, 2, 0}));
}

TEST_F(SearchViewTest, ARefusedEditIsShownAndLosesNothing)
{
    const int a = addRun(QStringLiteral("a"), 1);
    Tfram_datatree view(*search, dialogs);
    view.show();
    ASSERT_TRUE(search->FillDataTree(findDataRequest({}, {}, {}, {}, {})));
    QTableView *g = view.grid();
    // A 300-character product is refused. setData returns false and a single dialog explains why.
    EXPECT_FALSE(g->model()->setData(g->model()->index(0, SearchGridModel::Product), QString(300, QLatin1Char('p'))));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].text.startsWith(QLatin1String("The change was not stored: "))) << dialogs.shown[0].text.toStdString();
    // The refusal leaves the stored header untouched and the grid cell still empty.
    EXPECT_EQ(dm->runData().header(a)->customer, QStringLiteral("a"));
    EXPECT_TRUE(search->grid().cellText(0, SearchGridModel::Product).isEmpty());
}

} // namespace
