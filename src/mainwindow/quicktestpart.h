#pragma once
// The Quick Test list (view 1) and the Quick Test wizard in the main window. Program installs it after
// the window's other parts:
//
//   QuickTestPart qt;  qt.attach(window);
//
// "Run Quick Test Templates" (testlist_btn) fills the cards and shows the list; "Quick Test Template
// Wizard" (testwiz_btn) runs the wizard and fills the cards again. Run Test sends wm_executetest through
// the window after the header dialog created the run's header row. The Quick Test engine lives here too:
// the run controller is handed it (runs.addEngine(part.engine())); it reads the templates through the
// list's store and moves the list's speed grid to the running step. While a Quick Test runs, the data and
// graph view's "Ramp Speeds" panel shows a copy of that grid, following its running step.
#include "mainwindow/mainwindowparts.h"
#include "testdef/qtestlist.h"
#include "testrun/quicktestengine.h"

#include <memory>

class QLineEdit;

namespace kv {

class Tfram_testlist;
class TestStatusPanel;
class TTestWizForm;

class QuickTestPart : public MainWindowPart {
public:
    QuickTestPart();
    ~QuickTestPart() override;
    void attach(Ttms_MainForm &window) override;

    // testlist_btn: the cards whose name contains the tests panel's "Template Name" (edtbtn_testname), "No
    // tests found matching the search criteria." when there is none, and the view in front. Returns the
    // number of cards.
    int showList();
    // The tests panel's Quick Test name filter.
    QLineEdit *edtbtn_testname = nullptr;
    // testwiz_btn: a new wizard, modal; the cards are filled again afterwards. Returns the id stored, 0 when
    // none.
    int runWizard();
    // Runs the wizard modally (tests replace it to drive the pages).
    std::function<int(TTestWizForm &)> runWizardModal;

    // The Quick Test engine for the run controller (its temperature path: engine().controlToTmpt).
    QuickTestEngine &engine() { return engine_; }

    // nullptr until attached.
    QuickTestList *list() const { return list_.get(); }
    Tfram_testlist *view() const { return view_; }

private:
    // The status panel of the data and graph view; nullptr when view 0 holds something else.
    TestStatusPanel *rampPanel() const;

    Ttms_MainForm *window_ = nullptr;
    std::unique_ptr<QuickTestList> list_;
    Tfram_testlist *view_ = nullptr; // owned by the window
    QuickTestEngine engine_;
};

} // namespace kv
