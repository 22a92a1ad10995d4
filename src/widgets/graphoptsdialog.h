#pragma once
// The graph options dialog (Tfrm_GraphOpts) and the three operations that copy a plot's look to and from
// the dialog and the graph-options files.
#include "core/dialogs.h"
#include "widgets/graphoptions.h"

#include <QDialog>
#include <QList>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QSpinBox;
class QFrame;
class QPushButton;

namespace kv {

class DataGraph;

class GraphOptsDialog : public QDialog {
    Q_OBJECT
public:
    GraphOptsDialog(Dialogs &dialogs, QWidget *parent = nullptr);

    // Fills the controls from the state (the first axis and line selected).
    void setState(const GraphOptions &o);
    const GraphOptions &state() const { return o_; }

    // What leaving an edit or choosing a colour does (the controls call these; tests may too).
    void selectAxis(int i);
    void selectLine(int i);
    void minimumEdited(const QString &text);
    void maximumEdited(const QString &text);
    void scaleChosen(bool log);
    // False (and the error box) when the colour is refused.
    bool backgroundChosen(qint32 colour);
    bool lineColourChosen(qint32 colour);
    void markerVisibleClicked(bool on);
    void lineVisibleClicked(bool on);

private:
    void showAxis();
    void showLine();
    void pickFont(OptFont &f);
    void showSwatches();

    Dialogs &dialogs_;
    GraphOptions o_;
    int axis_ = 0;
    int line_ = 0;
    bool filling_ = false;

    QFrame *bgSwatch_, *gridSwatch_, *lineSwatch_;
    QRadioButton *portrait_, *landscape_, *linear_, *log10_;
    QCheckBox *gridVis_, *autoscale_, *titleVis_, *subtitleVis_, *legendVis_, *labelsVis_;
    QCheckBox *markerVis_, *hollow_, *lineVis_;
    QPushButton *labelsFont_;
    QListWidget *axes_, *lines_;
    QLineEdit *min_, *max_, *title_, *subtitle_;
    QSpinBox *markerSize_, *lineWidth_;
    QComboBox *shape_;
};

// The dialog for a plot: filled from the plot, shown modally; Accept applies it to the plot and gives
// the autoscale choice back (true), Cancel changes nothing (false). keyLines empty: every line.
bool ChangeGraphOpts(DataGraph *inGraph, const QList<int> &KeyLines, bool &Autoscale, Dialogs &dialogs,
                     QWidget *parent = nullptr);
// Writes the plot's look and the autoscale choice to the file. A file that cannot be written is
// reported (the old file stays) and gives false.
bool SaveGraphToINI(DataGraph *inGraph, const QList<int> &KeyLines, bool Autoscale, const QString &INIFileName,
                    Dialogs &dialogs);
// Applies the file to the plot and gives its autoscale choice. A file that cannot be read or parsed is
// reported and leaves the plot and Autoscale as they were (false).
bool ReadGraphFromINI(DataGraph *inGraph, const QList<int> &KeyLines, const QString &INIFileName, bool &Autoscale,
                      Dialogs &dialogs);

} // namespace kv
