#pragma once
// The Quick Steps list (view 5) and the Quick Steps runs in the main window. Program installs it after the
// window's other parts and hands it the test view once that exists:
//
//   QuickStepsPart qs(st);  runs.addEngine(qs.engine());  qs.attach(window);  qs.attachRunView(runs.view());
//
// "Build/Run Step Test Templates" (QickstepList_btn) and the window menu's "Qick Step Window" open the list
// in build mode. Run Test sends wm_executetest through the window after the header dialog created the
// run's header row. During a run the test view's step panel shows the run's step list; at completion an
// edited list is named in the name dialog and saved as a new template.
#include "mainwindow/mainwindowparts.h"
#include "testdef/qstepslist.h"
#include "testrun/quickstepsengine.h"

#include <functional>
#include <memory>

class QDialog;

namespace kv {

class QuickStepsPanel;
class Tfram_quicksteplist;
class TestExecView;
class TQStepsNameDialog;

class QuickStepsPart : public MainWindowPart {
public:
    explicit QuickStepsPart(SharedState &st);
    ~QuickStepsPart() override;
    void attach(Ttms_MainForm &window) override;
    // The test view's step panel gets the run's step list.
    void attachRunView(TestExecView *view);

    // QickstepList_btn: the list in build mode, the view in front.
    void showList();

    QuickStepsEngine &engine() { return engine_; }
    // nullptr until attached.
    QuickStepsList *list() const { return list_.get(); }
    Tfram_quicksteplist *view() const { return view_; }
    QuickStepsPanel *panel() const { return panel_; }
    // Runs the name dialog modally (tests replace it).
    std::function<int(TQStepsNameDialog &)> runNameDialog;

private:
    QString askName(const QString &defaultName);

    Ttms_MainForm *window_ = nullptr;
    std::unique_ptr<QuickStepsList> list_;
    Tfram_quicksteplist *view_ = nullptr; // owned by the window
    QuickStepsPanel *panel_ = nullptr;    // owned by the test view
    QuickStepsEngine engine_;
};

} // namespace kv
