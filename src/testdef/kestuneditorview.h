#pragma once
// The KESTUN panel (pnl_kestun, hosted view 3): the "KESTUN Program Actions" tool bar, the list of stored
// programs, the grouped command list, the program grid and the stored runs of the chosen program. What
// it shows comes from KestunEditor; the program grid is also the run grid, whose current row follows the
// running step.
#include "core/dialogs.h"
#include "core/sharedstate.h"
#include "testdef/kestuneditor.h"

#include <QTableWidget>
#include <QTreeWidget>
#include <QWidget>

#include <functional>

class QCheckBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kv {

class Clock;

// The command list: categories with their commands; a command is dragged by its name.
class KestunCommandList final : public QTreeWidget {
    Q_OBJECT
public:
    explicit KestunCommandList(QWidget *parent = nullptr);
    // FillKestunCmds: the 17 commands under their category headers ("WAIT (5)").
    void fill(const KestunTable &t);
    // The command of the current row (empty on a header).
    QString currentCommand() const;
    static constexpr const char *mime = "application/x-kestun-command";

protected:
    QMimeData *mimeData(const QList<QTreeWidgetItem *> &items) const override;
    QStringList mimeTypes() const override;
};

// The program grid: "Line #", "Cmd", "Param 1", "Param 2"; the last row is the empty entry row. It takes
// commands dropped from the command list and moves its own rows by drag and drop.
class KestunProgramGrid final : public QTableWidget {
    Q_OBJECT
public:
    explicit KestunProgramGrid(QWidget *parent = nullptr);
    // A command dropped at row (1-based grid row of the step it goes before).
    std::function<void(int row, const QString &cmd)> commandDropped;
    // A step dragged from row to before row (1-based).
    std::function<void(int from, int to)> rowMoved;
    // What a drop at pos (viewport coordinates) does with the data; false when it carries none of ours.
    bool dropMime(const QMimeData *mime, const QPoint &pos);
    // Closes an open cell editor without keeping what it holds (another program takes the grid).
    void discardEdit();

protected:
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;
    QMimeData *mimeData(const QList<QTableWidgetItem *> &items) const override;
    QStringList mimeTypes() const override;

private:
    int dropRow(const QPoint &pos) const;
};

class TKestunPanel final : public QWidget {
    Q_OBJECT
public:
    TKestunPanel(KestunEditor &editor, SharedState &st, Dialogs &dialogs, const Clock &clock, QWidget *parent = nullptr);

    // The hints over the places a drag starts from (a command, a step's line number and command).
    static inline const QString kzngrd_hint = QStringLiteral("Add command to the program by drag and drop");
    static inline const QString proggrd_hint = QStringLiteral("Change command order by drag and drop");

    KestunEditor &editor() { return editor_; }
    // Shows what the editor holds.
    void refresh();
    // Run enabled exactly for a saved program with an instrument connected and no run going.
    void KZNRunBtnSetup();
    // The running step: that row of the program grid becomes current (1-based).
    void setRunningRow(int row);
    // kznlist_btnClick: the command list filled once, the list of programs and the first one loaded.
    void open(const QString &filter = {});
    // "Add Program to Favorites" is usable (with a stored program chosen) once the window takes it.
    void setFavoritesTaken(bool on);

    // The header dialog Run shows (default: TTestHeaderForm, run modally with runModal).
    KestunEditor::HeaderDialog headerDialog;
    std::function<int(QDialog &)> runModal;
    // The import's file dialog (default: a real one); returns the chosen file or empty.
    std::function<QString(QWidget *parent, const QString &folder)> chooseFile;

    void kzn_btn1Click();
    void kzn_btn3Click();
    void kzn_btn1aClick();
    void kzn_btn2aClick();
    void DeleteKZNData_BtnClick();

    // The "KESTUN Program Actions" bar.
    QWidget *tlbr_kzn1 = nullptr;
    QToolButton *kzn_btn1 = nullptr;
    QToolButton *kzn_btn2 = nullptr;
    QToolButton *kzn_btn3 = nullptr;
    QToolButton *AdvGlowButton2 = nullptr;
    QToolButton *kzn_btn5 = nullptr;
    QToolButton *qt_Delete = nullptr;
    QCheckBox *ShowHiddenTempChckBx = nullptr;
    QLineEdit *bedt_kznname = nullptr;
    QToolButton *bedt_kznname_save = nullptr;
    QLabel *st_kznname = nullptr;
    QTreeWidget *clb_kznlist = nullptr;
    QWidget *tlbr_kzn2 = nullptr;
    QToolButton *kzn_btn4a = nullptr;
    QToolButton *kzn_btn1a = nullptr;
    QToolButton *kzn_btn2a = nullptr;
    QToolButton *kzn_btn3a = nullptr;
    KestunCommandList *kzngrd = nullptr;
    KestunProgramGrid *proggrd = nullptr;
    QLabel *Label24 = nullptr;
    QTableWidget *TestData_Grid = nullptr;
    QPushButton *DeleteKZNData_Btn = nullptr;

signals:
    // Close Window: the main window hides the view.
    void closed();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    // The hand pointer and the grid's hint where a drag can start (kzngrdMouseMove, proggrdMouseMove).
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fillList();
    void fillProgram();
    void fillRuns();
    std::optional<int> showHeaderDialog(int testType);

    KestunEditor &editor_;
    SharedState &st_;
    Dialogs &dialogs_;
    const Clock &clock_;
    bool filling_ = false;
    bool kzn_cmds = false;
    bool favoritesTaken_ = false;
};

} // namespace kv
