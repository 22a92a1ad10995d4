/*
 * Lays out a database-utilities dialog over a DbUtilities object that does the work. The object's
 * signals drive the display: infoChanged fills the info table, filesChanged the folder and file
 * list, busyChanged the enabled state of the buttons, and progress the status bar. The buttons
 * pass the typed name or the selected file names back to it. Database figures are loaded once, on
 * first show. While a job runs, reject and closeEvent refuse to close the dialog.
 */
#include "mainwindow/dbutilsdialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kv {

// chooseFolder_ starts as a folder dialog; setFolderChooser can replace it.
TDBUtilsForm::TDBUtilsForm(TQorDataModule1 &dm, Dialogs &dialogs, QWidget *parent)
    : QDialog(parent), utils_(dm, dialogs),
      chooseFolder_([](QWidget *p, const QString &start) {
          return QFileDialog::getExistingDirectory(p, QStringLiteral("Backup folder"), start);
      })
{
    setWindowTitle(QStringLiteral("Kelvora 2012 Database Utilities"));
    auto *tabs = new QTabWidget;
    auto *page = new QWidget;
    tabs->addTab(page, QStringLiteral("Backup/Restore"));
    auto *pageLayout = new QHBoxLayout(page);

    // One row for each dbinfohdrs entry. Each value cell gets an empty item here, because showInfo
    // only sets text on item(i, 1) and never creates it.
    ValueListEditor1 = new QTableWidget(int(dbinfohdrs.size()), 2);
    ValueListEditor1->setObjectName(QStringLiteral("ValueListEditor1"));
    ValueListEditor1->setHorizontalHeaderLabels({QStringLiteral("Parameter"), QStringLiteral("Value")});
    ValueListEditor1->verticalHeader()->hide();
    ValueListEditor1->horizontalHeader()->setStretchLastSection(true);
    ValueListEditor1->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    ValueListEditor1->setWordWrap(false);
    ValueListEditor1->setMinimumWidth(360);
    // Display only; the figures come from DbUtilities.
    ValueListEditor1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int i = 0; i < int(dbinfohdrs.size()); ++i) {
        ValueListEditor1->setItem(i, 0, new QTableWidgetItem(dbinfohdrs[size_t(i)]));
        ValueListEditor1->setItem(i, 1, new QTableWidgetItem);
    }
    pageLayout->addWidget(ValueListEditor1, 1);

    auto *right = new QVBoxLayout;
    auto *create = new QGroupBox(QStringLiteral("Create Data Base Backup"));
    auto *createLayout = new QGridLayout(create);
    BackupName = new QLineEdit;
    BackupName->setObjectName(QStringLiteral("BackupName"));
    EditBckUpPath = new QLineEdit;
    EditBckUpPath->setObjectName(QStringLiteral("EditBckUpPath"));
    // The path changes only through "Set Backup Directory".
    EditBckUpPath->setReadOnly(true);
    AdvSmthBttnBckUp = new QPushButton(QStringLiteral("Set Backup Directory"));
    AdvSmthBttnBckUp->setObjectName(QStringLiteral("AdvSmthBttnBckUp"));
    AdvSthBtnBackup = new QPushButton(QStringLiteral("Create Backup"));
    AdvSthBtnBackup->setObjectName(QStringLiteral("AdvSthBtnBackup"));
    createLayout->addWidget(new QLabel(QStringLiteral("Please Enter Back Up Name:")), 0, 0);
    createLayout->addWidget(new QLabel(QStringLiteral("(no file extension)")), 0, 1);
    createLayout->addWidget(BackupName, 1, 0, 1, 2);
    createLayout->addWidget(EditBckUpPath, 2, 0, 1, 2);
    createLayout->addWidget(AdvSmthBttnBckUp, 3, 0);
    createLayout->addWidget(AdvSthBtnBackup, 3, 1);
    right->addWidget(create);

    auto *restore = new QGroupBox(QStringLiteral("Restore Backup"));
    auto *restoreLayout = new QGridLayout(restore);
    FlLstBoxBackupList = new QListWidget;
    FlLstBoxBackupList->setObjectName(QStringLiteral("FlLstBoxBackupList"));
    // Several files can be picked; selectedFiles passes all of them on.
    FlLstBoxBackupList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    BttnRestore = new QPushButton(QStringLiteral("Restore Database"));
    BttnRestore->setObjectName(QStringLiteral("BttnRestore"));
    BttnDelete = new QPushButton(QStringLiteral("Delete Backup File"));
    BttnDelete->setObjectName(QStringLiteral("BttnDelete"));
    restoreLayout->addWidget(new QLabel(QStringLiteral("Local Backup Files:")), 0, 0, 1, 2);
    restoreLayout->addWidget(FlLstBoxBackupList, 1, 0, 1, 2);
    restoreLayout->addWidget(BttnRestore, 2, 0);
    restoreLayout->addWidget(BttnDelete, 2, 1);
    right->addWidget(restore);
    pageLayout->addLayout(right, 1);

    ok_btn = new QPushButton(QStringLiteral("&OK"));
    ok_btn->setObjectName(QStringLiteral("ok_btn"));
    auto *status = new QStatusBar;
    status->setSizeGripEnabled(false);
    RestoreProgressBar = new QProgressBar;
    RestoreProgressBar->setObjectName(QStringLiteral("RestoreProgressBar"));
    // The bar shows percent here; showProgress switches it to an indeterminate range for negative
    // values.
    RestoreProgressBar->setRange(0, 100);
    RestoreProgressBar->setValue(0);
    lblStep = new QLabel;
    lblStep->setObjectName(QStringLiteral("lblStep"));
    status->addWidget(new QLabel(QStringLiteral("Progress:")));
    status->addWidget(RestoreProgressBar, 1);
    status->addWidget(lblStep, 2);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(ok_btn);
    layout->addLayout(bottom);
    layout->addWidget(status);

    // Restore and delete wait for a file to be picked.
    BttnRestore->setEnabled(false);
    BttnDelete->setEnabled(false);

    connect(&utils_, &DbUtilities::infoChanged, this, &TDBUtilsForm::showInfo);
    connect(&utils_, &DbUtilities::filesChanged, this, &TDBUtilsForm::showFiles);
    connect(&utils_, &DbUtilities::busyChanged, this, &TDBUtilsForm::setBusy);
    connect(&utils_, &DbUtilities::progress, this, &TDBUtilsForm::showProgress);
    // Only a successful job clears the name field, so a failed backup keeps the name for another
    // try.
    connect(&utils_, &DbUtilities::finished, this, [this](bool ok) {
        if (ok)
            BackupName->clear();
    });
    // Picking a file enables restore and delete unless a job is running.
    connect(FlLstBoxBackupList, &QListWidget::itemClicked, this, [this] {
        BttnRestore->setEnabled(!utils_.isBusy());
        BttnDelete->setEnabled(!utils_.isBusy());
    });
    // The name is passed exactly as typed; what counts as a valid name is up to DbUtilities.
    connect(AdvSthBtnBackup, &QPushButton::clicked, this, [this] { utils_.createBackup(BackupName->text()); });
    connect(BttnRestore, &QPushButton::clicked, this, [this] { utils_.restoreBackup(selectedFiles()); });
    connect(BttnDelete, &QPushButton::clicked, this, [this] { utils_.deleteBackupFiles(selectedFiles()); });
    connect(AdvSmthBttnBckUp, &QPushButton::clicked, this, [this] {
        QString start = utils_.backupFolder();
        // If the stored folder is missing, the dialog starts in the application directory,
        // creating it first if needed.
        if (!QDir(start).exists()) {
            start = QCoreApplication::applicationDirPath();
            QDir().mkpath(start);
        }
        const QString chosen = chooseFolder_(this, start);
        // An empty result means cancelled, and the folder stays as it was.
        if (!chosen.isEmpty())
            utils_.setBackupFolder(chosen);
    });
    connect(ok_btn, &QPushButton::clicked, this, &QDialog::accept);
    // The folder and file list appear at once; the figures wait for the first show.
    showFiles();
}

TDBUtilsForm::~TDBUtilsForm() = default;

void TDBUtilsForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // shown_ means hiding and showing the dialog again does not reload the figures.
    if (!shown_) {
        shown_ = true;
        utils_.Loadinfo1();
    }
}

void TDBUtilsForm::reject()
{
    // Escape does nothing while a job runs.
    if (!utils_.isBusy())
        QDialog::reject();
}

void TDBUtilsForm::closeEvent(QCloseEvent *event)
{
    // The window's close button is ignored while a job runs.
    if (utils_.isBusy())
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void TDBUtilsForm::showInfo()
{
    const DatabaseInfo &info = utils_.info();
    // Loops over the values DbUtilities holds, which must not outnumber the rows built from
    // dbinfohdrs.
    for (int i = 0; i < int(info.size()); ++i)
    {
        // Long values (the file path) are cut in the cell; the tip shows them whole.
        ValueListEditor1->item(i, 1)->setText(info[size_t(i)]);
        ValueListEditor1->item(i, 1)->setToolTip(info[size_t(i)]);
    }
}

void TDBUtilsForm::showFiles()
{
    EditBckUpPath->setText(utils_.backupFolder());
    EditBckUpPath->setToolTip(utils_.backupFolder());
    // Rebuilding the list drops any selection.
    FlLstBoxBackupList->clear();
    FlLstBoxBackupList->addItems(utils_.backupFiles());
}

void TDBUtilsForm::setBusy(bool busy)
{
    // After a job the three buttons are usable again; restore and delete ask for a file when none is picked.
    for (QPushButton *b : {AdvSthBtnBackup, BttnRestore, BttnDelete, AdvSmthBttnBckUp, ok_btn})
        b->setEnabled(!busy);
    // The name field is made read-only rather than disabled, so its text stays readable during the
    // job.
    BackupName->setReadOnly(busy);
}

void TDBUtilsForm::showProgress(int percent, const QString &text)
{
    // Example: -1 sets range 0..0, an indeterminate bar; 40 restores 0..100 and shows 40%.
    if (percent < 0) {
        RestoreProgressBar->setRange(0, 0); // running, amount unknown
    } else {
        RestoreProgressBar->setRange(0, 100);
        RestoreProgressBar->setValue(percent);
    }
    lblStep->setText(text);
}

QStringList TDBUtilsForm::selectedFiles() const
{
    // In list order, which is the folder's order by name.
    QStringList out;
    // Walking every row, rather than asking for the selected items, keeps list order. With nothing
    // selected the result is empty.
    for (int i = 0; i < FlLstBoxBackupList->count(); ++i)
        if (FlLstBoxBackupList->item(i)->isSelected())
            out << FlLstBoxBackupList->item(i)->text();
    return out;
}

} // namespace kv
