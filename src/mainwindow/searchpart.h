#pragma once
// The main window's stored-run search: the Find Data panel on the DATA panel of the navigation bar, the
// data search view (view 2), and showing a stored run again in the data and graph view (view 0) when a
// result grid asks for it (wm_Execframe).
//
// The search itself needs the data module, which the window gets after its parts are installed: the
// search and its view are made the first time they are needed (at the latest when the lists are filled
// at start).
#include "datastore/runsearch.h"
#include "mainwindow/datasearchview.h"
#include "mainwindow/finddatapanel.h"
#include "mainwindow/mainwindowparts.h"

#include <QPointer>

#include <memory>

namespace kv {

class TestExecView;

class DataSearchPart : public SearchPart {
public:
    DataSearchPart();
    ~DataSearchPart() override;

    // Puts the Find Data panel on the DATA panel (the window's own "Find Data" and "Clear Fields"
    // buttons drive it) and takes wm_Execframe.
    void attach(Ttms_MainForm &window) override;
    // The three template drop-downs (once per start).
    void populateTestNameComboBox() override;

    // "Find Data": the search with the panel's choice, then the search view.
    void findData(const DataSearchRequest &request);
    // wm_Execframe: wParam the grid row double-clicked (0: none), lParam the run's DataID. Shows the stored
    // run in the data and graph view; does nothing while a test runs.
    qintptr WMExecframe(qintptr wParam, qintptr lParam);

    // The last wm_Execframe (a change of display options shows the same run again with it).
    struct ExecMessage {
        qintptr wParam = 0;
        qintptr lParam = 0;
    };
    const ExecMessage &testexeMsg() const { return testexeMsg_; }

    FindDataPanel *panel() const { return panel_; }
    // nullptr until the data module is there.
    StoredRunSearch *search() const { return search_.get(); }
    Tfram_datatree *view() const { return view_; }

private:
    bool ensureSearch();
    // The test view hosted as view 0 (nullptr when none is).
    TestExecView *testView() const;
    // The title of a run shown again: from the search grid's row when that row holds the run.
    QString storedRunTitle(qintptr gridRow, int dataId) const;

    Ttms_MainForm *window_ = nullptr;
    QPointer<FindDataPanel> panel_;
    std::unique_ptr<StoredRunSearch> search_;
    QPointer<Tfram_datatree> view_;
    bool listsFilled_ = false;
    ExecMessage testexeMsg_;
};

} // namespace kv
