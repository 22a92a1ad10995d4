#pragma once
// The Find Data panel of the navigation bar's "DATA" page: seven search edits joined by "and"/"or"
// labels, three template drop-downs of which one at a time is chosen, "Find Data" and "Clear Fields".
// It only gathers the choice; the search itself is StoredRunSearch's.
#include "datastore/runsearch.h"

#include <QLabel>
#include <QWidget>

class QAbstractButton;
class QComboBox;
class QLineEdit;

namespace kv {

// An operator label: a double-click switches "and" and "or"; it lights up while the pointer is over it.
class OperatorLabel final : public QLabel {
    Q_OBJECT
public:
    explicit OperatorLabel(const QString &text, QWidget *parent = nullptr);

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setColour(const QColor &c);
};

class FindDataPanel final : public QWidget {
    Q_OBJECT
public:
    explicit FindDataPanel(QWidget *parent = nullptr);

    // populateTestNameComboBox: fills the three drop-downs once, each left on "None".
    void setTemplateLists(const TemplateDropDownLists &lists);
    // What "Find Data" would search for now.
    DataSearchRequest request() const;
    // "Clear Fields": empties the edits and sets the drop-downs to "None"; the operators stay.
    void clearFields();
    // The host's own "Find Data" and "Clear Fields" buttons drive the panel in place of its own, which go.
    void useButtons(QAbstractButton *find, QAbstractButton *clear);

signals:
    // "Find Data" was pressed: the main window runs StoredRunSearch::FillDataTree(request) and shows the
    // search view.
    void findData(const kv::DataSearchRequest &request);

private:
    void choseTemplate(QComboBox *chosen, int index);

    QLineEdit *AdvEdit[7] = {};
    OperatorLabel *text_lo[7] = {};
    QComboBox *Drpdwn_KestunName = nullptr;
    QComboBox *Drpdwn_QuickName = nullptr;
    QComboBox *Drpdwn_QuickStepName = nullptr;
    QAbstractButton *datasrch_btn = nullptr;
    QAbstractButton *datafldclr_btn = nullptr;
};

} // namespace kv
