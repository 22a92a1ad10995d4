#include "mainwindow/searchpart.h"

#include "core/globalvars.h"
#include "mainwindow/datasearchview.h"
#include "mainwindow/finddatapanel.h"
#include "mainwindow/mainwindow.h"
#include "testrun/testexecview.h"

#include <QAbstractButton>
#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>

namespace kv {

DataSearchPart::DataSearchPart() = default;

// The panel and the view belong to the window, which goes first.
DataSearchPart::~DataSearchPart() = default;

void DataSearchPart::attach(Ttms_MainForm &window)
{
    window_ = &window;
    QWidget *fields = window.navigationPanel(3);
    // The window's own buttons, looked up before the panel brings its namesakes.
    QAbstractButton *find = window.command(QStringLiteral("datasrch_btn"));
    QAbstractButton *clear = window.command(QStringLiteral("datafldclr_btn"));
    panel_ = new FindDataPanel(fields);
    panel_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    fields->layout()->addWidget(panel_);
    if (find && clear) {
        panel_->useButtons(find, clear);
        // Side by side under the panel, so both stay in sight on a small screen.
        auto *row = new QWidget(fields);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(find);
        h->addWidget(clear);
        fields->layout()->addWidget(row);
    }
    QObject::connect(panel_, &FindDataPanel::findData, panel_, [this](const DataSearchRequest &r) { findData(r); });
    window.setHandler(wm_Execframe, [this](qintptr w, qintptr l) { return WMExecframe(w, l); });
}

bool DataSearchPart::ensureSearch()
{
    if (search_)
        return true;
    TQorDataModule1 *dm = window_ ? window_->dataModule() : nullptr;
    if (!dm)
        return false;
    search_ = std::make_unique<StoredRunSearch>(*dm, window_->dialogs(), *window_);
    view_ = new Tfram_datatree(*search_, window_->dialogs());
    window_->setViewWidget(Ttms_MainForm::DataSearchView, view_);
    QObject::connect(view_, &Tfram_datatree::closed, view_, [this] {
        if (window_->currentFrame() == Ttms_MainForm::DataSearchView)
            window_->ShowFrame(-1);
    });
    return true;
}

void DataSearchPart::populateTestNameComboBox()
{
    if (listsFilled_ || !ensureSearch() || !panel_)
        return;
    TQorDataModule1 *dm = window_->dataModule();
    // Without a database the lists stay at "None" (the DATA panel is disabled then).
    if (!dm->isConnected())
        return;
    const TemplateDropDownLists lists = testNameComboLists(*dm, window_->dialogs());
    panel_->setTemplateLists(lists);
    // Lists the database could not give are read again next time.
    listsFilled_ = lists.read;
}

void DataSearchPart::findData(const DataSearchRequest &request)
{
    if (!ensureSearch())
        return;
    // A failed search keeps the grid as it was and still shows it.
    search_->FillDataTree(request);
    view_->show();
    window_->ShowFrame(Ttms_MainForm::DataSearchView);
}

TestExecView *DataSearchPart::testView() const
{
    QWidget *page = window_ ? window_->viewWidget(Ttms_MainForm::DataGraphView) : nullptr;
    if (!page)
        return nullptr;
    if (auto *v = qobject_cast<TestExecView *>(page))
        return v;
    return page->findChild<TestExecView *>();
}

QString DataSearchPart::storedRunTitle(qintptr gridRow, int dataId) const
{
    if (!search_)
        return {};
    // Any result grid may ask for a run; the search grid names it only when it lists that run.
    const SearchGridModel &g = search_->grid();
    const QString id = QString::number(dataId);
    if (gridRow >= 1 && gridRow <= g.rowCount() && g.cellText(int(gridRow) - 1, SearchGridModel::DataId) == id)
        return search_->runTitle(int(gridRow));
    for (int r = 0; r < g.rowCount(); ++r)
        if (g.cellText(r, SearchGridModel::DataId) == id)
            return search_->runTitle(r + 1);
    // Opened from another list (the Quick Test list's results): the run's own header names it.
    if (TQorDataModule1 *dm = window_ ? window_->dataModule() : nullptr) {
        try {
            if (const auto h = dm->runData().header(dataId))
                return runTitle(*h);
        } catch (const DbError &) {
        }
    }
    return {};
}

qintptr DataSearchPart::WMExecframe(qintptr wParam, qintptr lParam)
{
    testexeMsg_ = {wParam, lParam};
    if (!window_)
        return 0;
    SharedState &st = window_->state();
    // The flag and the run controller both count: either may be the first to know of a run.
    const RunPart *run = window_->parts().run;
    if (st.test_running || (run && run->isTestRunning(st)))
        return 0;
    TQorDataModule1 *dm = window_->dataModule();
    if (!dm)
        return 0;
    ensureSearch();
    TestExecView *view = testView();
    QAction *stop = view ? view->findChild<QAction *>(QStringLiteral("stop_btn")) : nullptr;
    if (stop)
        stop->setEnabled(false);

    const int dataId = int(lParam);
    const QString units = loadStoredRun(*dm, window_->dialogs(), dataId);
    const QString title = wParam != 0 ? storedRunTitle(wParam, dataId) : QString();
    PowerLawPage *pl = view ? view->powerLawPage() : nullptr;
    if (view) {
        pl->SetUnitsFromStr(units);
        view->SetupDataPanel(title, st.visual_style);
        // The view keeps its header for an empty title; the last run's name must not stay over this one.
        if (title.isEmpty())
            view->header()->clear();
        // Every stored row plotted, the plot rescaled, the power-law chart reloaded.
        view->showRun(dataId, RunTables::Permanent, false);
        pl->SetupChart();
        view->show();
    }
    window_->ShowFrame(Ttms_MainForm::DataGraphView);
    if (pl) {
        // The power-law rows shown in the run's own units.
        pl->cb_unitsChange(UnitKind::Viscosity);
        pl->cb_unitsChange(UnitKind::KPrime);
    }
    window_->send(wm_closewindow, Ttms_MainForm::DataGraphView, 1);
    return 0;
}

} // namespace kv
