#include "mainwindow/quicktestpart.h"

#include "mainwindow/mainwindow.h"
#include "mainwindow/testspanel.h"
#include "testdef/qtestlistview.h"
#include "testdef/qtestwizardview.h"
#include "testrun/rundataview.h"
#include "testrun/testexecview.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace kv {

QuickTestPart::QuickTestPart() : engine_([this] { return list_ ? list_->store() : nullptr; }) {}
QuickTestPart::~QuickTestPart() = default;

void QuickTestPart::attach(Ttms_MainForm &window)
{
    if (window_)
        return;
    window_ = &window;
    list_ = std::make_unique<QuickTestList>(window.state(), window.dialogs(), window);
    view_ = new Tfram_testlist(*list_, window.state(), window.dialogs(), window.clock());
    window.setViewWidget(Ttms_MainForm::QuickTestView, view_);
    engine_.rowChanged = [this](int row) {
        view_->setRunningRow(row);
        if (TestStatusPanel *ramp = rampPanel())
            ramp->selectRampRow(view_->spdsgrid_testlist->currentRow());
    };
    // The bath's set point goes out through the window's accessory.
    engine_.controlToTmpt = [&window](double t) { window.accessory().ControlToTmpt(t, 0); };
    // The tests panel: its "Quick Test Templates" section with the name filter above the commands.
    if (QWidget *tests = window.navigationPanel(2)) {
        int at = std::max(0, testsPanelIndex(tests, "testlist_btn"));
        at = addTestsSection(tests, at, "lbl_qtsection", QStringLiteral("Quick Test Templates"));
        edtbtn_testname = addTestsNameField(tests, at, "edtbtn_testname", QStringLiteral("Template Name"));
    }
    if (QAbstractButton *b = window.command(QStringLiteral("testlist_btn")))
        QObject::connect(b, &QAbstractButton::clicked, view_, [this] { showList(); });
    view_->listTemplates = [this] { showList(); };
    if (QAbstractButton *b = window.command(QStringLiteral("testwiz_btn")))
        QObject::connect(b, &QAbstractButton::clicked, view_, [this] { runWizard(); });
    QObject::connect(&window, &Ttms_MainForm::frameShown, view_, [this] { view_->updateRunButton(); });
    // A Quick Test run brings up the data and graph view: its "Ramp Speeds" panel gets the list's speeds.
    QObject::connect(&window, &Ttms_MainForm::frameShown, view_, [this](int tag) {
        const SharedState &st = window_->state();
        if (tag != Ttms_MainForm::DataGraphView || st.test_type != 1 || !(st.start_test || st.test_running))
            return;
        if (TestStatusPanel *ramp = rampPanel())
            ramp->copyRampSpeeds(*view_->spdsgrid_testlist);
    });
    QObject::connect(view_, &Tfram_testlist::closed, &window, [this] { window_->ShowFrame(-1); });
    // The card of a template just run shows it used, with the same card chosen.
    QObject::connect(&window, &Ttms_MainForm::templateMarked, view_, [this](int testtype, int testid) {
        if (testtype != 1 || !window_->windowMenuEntryEnabled(Ttms_MainForm::QuickTestView))
            return; // no cards listed
        const QuickTestTemplate *chosen = list_->selectedTemplate();
        const int keep = chosen ? chosen->testid : testid;
        list_->FillTestCards(list_->nameFilter());
        const auto &cards = list_->cards();
        for (int i = 0; i < int(cards.size()); ++i)
            if (cards[size_t(i)].testid == keep)
                list_->selectCard(i);
        view_->refresh();
    });
    // A shown list that could not be read is read again as soon as the server answers.
    QObject::connect(&window, &Ttms_MainForm::databaseBack, view_, [this] {
        if (window_->currentFrame() != Ttms_MainForm::QuickTestView || list_->readError().isEmpty())
            return;
        list_->FillTestCards(list_->nameFilter());
        view_->refresh();
    });
}

TestStatusPanel *QuickTestPart::rampPanel() const
{
    // Another run part may stand at view 0 (tests); then there is no panel to fill.
    auto *exec = window_ ? qobject_cast<TestExecView *>(window_->viewWidget(Ttms_MainForm::DataGraphView)) : nullptr;
    return exec ? exec->statusPanel() : nullptr;
}

int QuickTestPart::showList()
{
    list_->setDataModule(window_->dataModule());
    const int n = list_->FillTestCards(edtbtn_testname ? edtbtn_testname->text() : QString());
    view_->refresh();
    // A list that could not be read has said why; it does not claim there are no templates.
    if (n == 0 && list_->readError().isEmpty())
        window_->dialogs().error(QStringLiteral("No tests found matching the search criteria."));
    window_->ShowFrame(Ttms_MainForm::QuickTestView);
    return n;
}

int QuickTestPart::runWizard()
{
    list_->setDataModule(window_->dataModule());
    TTestWizForm wiz(window_->state(), window_->dialogs(), window_->clock(), [this] { return list_->store(); }, window_);
    wiz.storeCheck = [this] { return window_->permits({}); };
    wiz.FormShow();
    // Its Help button is the window's help.
    QObject::connect(wiz.btn_help, &QAbstractButton::clicked, window_, [this] { window_->advtlbrpgr_mainHelpClick(); });
    if (runWizardModal)
        runWizardModal(wiz);
    else
        wiz.exec();
    list_->FillTestCards();
    view_->refresh();
    return wiz.savedTemplateId();
}

} // namespace kv
