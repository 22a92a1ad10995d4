#pragma once
// The memory log viewer `TMemoLog` ("VKT Read/Write Memory Log  "): the memory-log day files, newest
// first, and the chosen file's text as it is, with Copy (logic in memlogfiles.h).
#include "core/dialogs.h"
#include "service/memlogfiles.h"

#include <QDialog>

class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace kv {

class TMemoLog : public QDialog {
    Q_OBJECT
public:
    TMemoLog(const QString &logPathAndFileName, Dialogs &dialogs, QWidget *parent = nullptr);

    MemoLog &logic() { return logic_; }
    void copy_btnClick();
    void cancel_btnClick();

    void reject() override { cancel_btnClick(); }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void showText();

    Dialogs &dialogs_;
    MemoLog logic_;
    QListWidget *files_ = nullptr;
    QPlainTextEdit *text_ = nullptr;
    bool main_canclose = false;
    bool shown_ = false;
};

} // namespace kv
