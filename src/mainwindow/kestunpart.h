#pragma once
// The KESTUN panel (view 3) and the KESTUN runs in the main window. Program installs it after the
// window's other parts:
//
//   KestunPart kzn(st);  runs.addEngine(kzn.engine());  kzn.attach(window);  kzn.attachRunData(runs.dataTaker());
//
// "Build/Run KESTUN Programs" (kznlist_btn) and the window menu's "KESTUN Program Window" open the panel.
// Run goes through the test header dialog (test type 2) and wm_executetest like a Quick Test; the
// interpreter runs the program grid's steps and the grid's current row follows the running step; at the
// end of a run that measured the grid is emptied.
#include "mainwindow/mainwindowparts.h"
#include "testdef/kestuneditor.h"
#include "testrun/kestunengine.h"

#include <memory>

class QLineEdit;

namespace kv {

class RunDataTaker;
class TKestunPanel;

class KestunPart : public MainWindowPart {
public:
    explicit KestunPart(SharedState &st);
    ~KestunPart() override;
    void attach(Ttms_MainForm &window) override;
    // The data-point wait counts the rows the run's data taking stored.
    void attachRunData(RunDataTaker &data);

    // kznlist_btnClick: the panel in front with the programs whose name contains the tests panel's
    // "Program Name" (edtbtn_testname2, emptied afterwards) listed and the first one loaded.
    void showPanel();
    QLineEdit *edtbtn_testname2 = nullptr;

    KestunEngine &engine() { return engine_; }
    // nullptr until attached.
    KestunEditor *editor() const { return editor_.get(); }
    TKestunPanel *view() const { return view_; }

private:
    SharedState &st_;
    Ttms_MainForm *window_ = nullptr;
    std::unique_ptr<KestunEditor> editor_;
    TKestunPanel *view_ = nullptr; // owned by the window
    KestunEngine engine_;
};

} // namespace kv
