#pragma once
// "Kelvora 2012 Database Utilities": the database's figures, backups into a backup folder, deleting
// backup files and restoring the database. The work is DbUtilities'; backups and restores run in the
// background with their progress in the status bar, and the dialog cannot be closed meanwhile.
#include "core/dialogs.h"
#include "datastore/dbutilities.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace kv {

class TDBUtilsForm : public QDialog {
    Q_OBJECT
public:
    TDBUtilsForm(TQorDataModule1 &dm, Dialogs &dialogs, QWidget *parent = nullptr);
    ~TDBUtilsForm() override;

    // "Set Backup Directory" asks through this: given the folder to start in, the folder chosen, or an
    // empty text when cancelled (a folder dialog unless replaced).
    using FolderChooser = std::function<QString(QWidget *parent, const QString &start)>;
    void setFolderChooser(FolderChooser chooser) { chooseFolder_ = std::move(chooser); }

    DbUtilities &utilities() { return utils_; }

    void reject() override; // refused while a backup or restore runs

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void showInfo();
    void showFiles();
    void setBusy(bool busy);
    void showProgress(int percent, const QString &text);
    QStringList selectedFiles() const;

    DbUtilities utils_;
    FolderChooser chooseFolder_;
    bool shown_ = false;

    QTableWidget *ValueListEditor1 = nullptr;
    QLineEdit *BackupName = nullptr;
    QLineEdit *EditBckUpPath = nullptr;
    QPushButton *AdvSmthBttnBckUp = nullptr;
    QPushButton *AdvSthBtnBackup = nullptr;
    QListWidget *FlLstBoxBackupList = nullptr;
    QPushButton *BttnRestore = nullptr;
    QPushButton *BttnDelete = nullptr;
    QPushButton *ok_btn = nullptr;
    QProgressBar *RestoreProgressBar = nullptr;
    QLabel *lblStep = nullptr;
};

} // namespace kv
