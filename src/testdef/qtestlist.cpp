/*
 * Holds the Quick Test list's state: the template cards, the chosen card's stored runs, the
 * caption and delete caption, and its speeds. It acts on Run Test and both deletes. FillTestCards
 * clears everything, reads the cards and selects the first. selectCard then rereads runs and
 * captions, and loadSpeeds rereads speeds only when the template id differs from last_tst_. Each
 * delete changes the database first, then refills or reselects, so the shown lists follow. The
 * store is fetched from store_ on dm_ each time it is needed.
 */
#include "testdef/qtestlist.h"

#include "core/globalvars.h"

namespace kv {

// Targets are copied from runs before any delete. Rows outside runs are dropped, so rows {0, 5}
// with two runs delete only row 0. With no data module nothing is deleted and 0 is returned.
int DeleteRunsAt(TQorDataModule1 *dm, const std::vector<TestHeaderRow> &runs, const std::vector<int> &rows)
{
    // The targets are read first: deleting may change what the caller shows.
    struct Target {
        int dataId, testid, testtype;
    };
    std::vector<Target> targets;
    for (int r : rows)
        if (r >= 0 && r < int(runs.size()))
            targets.push_back({runs[size_t(r)].DataID, runs[size_t(r)].TestId, runs[size_t(r)].testtype});
    int deleted = 0;
    if (dm)
        for (const Target &t : targets)
            deleted += dm->DeleteTestData(t.dataId, t.testid, t.testtype) ? 1 : 0;
    return deleted;
}

QuickTestList::QuickTestList(SharedState &st, Dialogs &dialogs, Dispatcher &dispatcher)
    : st_(st), dialogs_(dialogs), dispatcher_(dispatcher)
{
}

QuickTestStore *QuickTestList::store() { return store_.get(dm_); }

void QuickTestList::releaseStore() { store_.release(); }

int QuickTestList::FillTestCards(const QString &tname)
{
    cards_.clear();
    speeds_.clear();
    // Setting last_tst_ to -1 makes selecting the first card always load its speeds. With no
    // cards, the id -1 matches and speeds_ stays cleared.
    last_tst_ = -1;
    filter_ = tname;
    readError_ = readList(dm_, QStringLiteral("Error Retrieving Quick Tests:  qor_tsttmplparams  "),
                          [&] { cards_ = checked(store())->templates(tname, st_.ShowHiddenQTest); });
    // After a failed read, the cards are cleared so a partly read list is not shown.
    if (!readError_.isEmpty()) {
        cards_.clear();
        dialogs_.error(readError_);
    }
    const int count = int(cards_.size());
    selected_ = -1;
    selectCard(cards_.empty() ? -1 : 0);
    dispatcher_.send(wm_closewindow, 1, 1);
    return count;
}

void QuickTestList::CloseTestData()
{
    cards_.clear();
    runs_.clear();
    speeds_.clear();
    selected_ = -1;
    last_tst_ = 0;
    dispatcher_.send(wm_closewindow, 1, 0);
}

const QuickTestTemplate *QuickTestList::selectedTemplate() const
{
    return selected_ >= 0 && selected_ < int(cards_.size()) ? &cards_[size_t(selected_)] : nullptr;
}

void QuickTestList::selectCard(int index)
{
    // An index outside cards_ selects nothing.
    selected_ = index >= 0 && index < int(cards_.size()) ? index : -1;
    const QuickTestTemplate *t = selectedTemplate();
    const int a = t ? t->testid : -1;
    runs_.clear();
    // Runs are read only while the store is available, that is, connected. A read error is shown
    // and leaves runs_ empty.
    if (t && store()) {
        try {
            runs_ = dm_->runData().headersOf(1, a);
        } catch (const DbError &e) {
            dialogs_.error(QStringLiteral("Error Retrieving Quick Tests:  qor_testhdr  ") + e.text());
        }
    }
    const int n = int(runs_.size());
    const QString name = t ? t->name.trimmed() : QString();
    // With no card chosen, the delete caption keeps its previous text.
    if (n == 0 && !t) {
        label_ = QStringLiteral("There are no tempalete.");
    } else if (n == 0) {
        label_ = QStringLiteral("There are no results associated with ") + name + QStringLiteral(" template ");
        deleteCaption_ = delete_template_text;
    } else {
        label_ = n == 1 ? QStringLiteral("There is one result associated with ") + name + QStringLiteral(" template ")
                        : QStringLiteral("There are %1 results associated with ").arg(n) + name + QStringLiteral(" template ");
        // With stored runs, the template can only be hidden or unhidden, so the caption follows
        // whether it is shown.
        deleteCaption_ = t->Show_Template ? hide_template_text : unhide_template_text;
    }
    if (a != last_tst_) {
        loadSpeeds(a);
        last_tst_ = a;
    }
}

void QuickTestList::loadSpeeds(int testid)
{
    speeds_.clear();
    if (testid < 0)
        return;
    // The counter counts reads tried for a valid id, even when no store is available.
    ++speedLoads_;
    if (QuickTestStore *s = store()) {
        try {
            speeds_ = s->speeds(testid);
        } catch (const DbError &e) {
            dialogs_.error(QStringLiteral("Error Retrieving Quick Test Speeds:  qor_tsttmplspds  ") + e.text());
        }
    }
}

QuickTestList::TemplateChange QuickTestList::qt_DeleteClick()
{
    if (!dispatcher_.permits({}))
        return TemplateChange::None;
    const QuickTestTemplate *t = selectedTemplate();
    QuickTestStore *s = store();
    if (!t || !s)
        return TemplateChange::None;
    const int id = t->testid;
    const QString name = t->name.trimmed();
    TemplateChange done = TemplateChange::None;
    try {
        // Unhiding reports nothing to templateRemoved, and it refills with the same name filter.
        if (deleteCaption_ == unhide_template_text) {
            s->setShown(id, true);
            deleteCaption_ = hide_template_text;
            st_.ShowHiddenQTest = false;
            FillTestCards(filter_);
            return TemplateChange::Unhidden;
        }
        // Asked anew: a run may have been stored since the card was chosen.
        if (!dm_->runData().headersOf(1, id).empty()) {
            if (!dialogs_.askYesNo(QStringLiteral("Given test template is assosiated with existing data\r"
                                                  "Are you sure you want to hide this test template?")))
                return TemplateChange::None;
            s->setShown(id, false);
            done = TemplateChange::Hidden;
        } else {
            if (!dialogs_.askYesNo(QStringLiteral("Are you sure you want to delete Quick Test template - ") + name +
                                   QStringLiteral("?")))
                return TemplateChange::None;
            s->deleteTemplate(id);
            done = TemplateChange::Deleted;
        }
    } catch (const DbError &e) {
        dialogs_.error(e.text());
        return TemplateChange::None;
    }
    // Hide and delete refill with no name filter.
    if (templateRemoved)
        templateRemoved(id);
    FillTestCards();
    return done;
}

bool QuickTestList::canRunTest() const { return st_.vktconnected && !st_.test_running && !st_.start_test; }

bool QuickTestList::qt_btn1Click(const HeaderDialog &header, int testType)
{
    if (!canRunTest())
        return false;
    if (testType == 1) {
        const QuickTestTemplate *t = selectedTemplate();
        if (!t)
            return false;
        // A template without speeds has nothing to run.
        if (speeds_.empty() || last_tst_ != t->testid) {
            dialogs_.warning(QStringLiteral("The template ") + t->name + QStringLiteral(" has no speeds to run."));
            return false;
        }
        st_.test_number = t->testid;
    }
    return StartRun(st_, dialogs_, dispatcher_, dm_, header, testType, st_.test_number).has_value();
}

int QuickTestList::DeleteData_BtnClick(const std::vector<int> &rows)
{
    if (!dispatcher_.permits({}))
        return 0;
    if (deleteCaption_ == unhide_template_text) {
        dialogs_.warning(hidden_template_warning);
        return 0;
    }
    const int deleted = DeleteRunsAt(dm_, runs_, rows);
    // The used flag may have changed with the last run gone: read the card again.
    const int keep = selected_;
    const int keepId = selectedTemplate() ? selectedTemplate()->testid : -1;
    if (QuickTestStore *s = store(); s && keepId >= 0) {
        try {
            if (auto fresh = s->load(keepId)) {
                fresh->speeds.clear();
                cards_[size_t(keep)] = *fresh;
            }
        } catch (const DbError &) {
        }
    }
    // The same template id is reselected, so the runs and captions refresh but the speeds are not
    // read again.
    selectCard(keep);
    return deleted;
}

void QuickTestList::showRun(int row)
{
    if (row < 0 || row >= int(runs_.size()) || runs_[size_t(row)].DataID <= 0)
        return;
    // The row is sent 1-based. Runs without a positive DataID are not opened.
    dispatcher_.send(wm_Execframe, row + 1, runs_[size_t(row)].DataID);
}

} // namespace kv
