#pragma once
// A user stand-in for the report dialog: answers the report dialog, its save dialog and its message
// boxes from a script as each one is shown, and records what it saw. Files the report asks the
// desktop to open are recorded instead of opened.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QWidget;

namespace kv {

struct ReportUserScript {
    bool runReport = true;       // press "&Run Report", else "&Cancel"
    QString saveAs;              // file name given to the save dialog; empty cancels it
    bool replaceExisting = true; // answer when the save dialog asks to replace a file
    bool openReport = false;     // answer to "Do you want to open the generated report file?"
    // Runs when the report dialog shows, before the button is pressed.
    std::function<void()> onReportDialog;
};

class ScriptedReportUser : public QObject {
    Q_OBJECT
public:
    explicit ScriptedReportUser(ReportUserScript script = {}, QObject *parent = nullptr);
    ~ScriptedReportUser() override;

    void setScript(ReportUserScript script) { script_ = std::move(script); }

    struct Box {
        bool error = false;
        QString text;
    };
    QStringList reportDialogs; // captions of the report dialogs shown
    QStringList saveDialogs;   // default suffixes of the save dialogs shown
    QList<Box> boxes;          // message boxes shown, in order
    QList<QUrl> opened;        // what the library asked the desktop to open

    int errorCount() const;
    QStringList boxTexts() const;

    Q_INVOKABLE void openUrl(const QUrl &url) { opened.append(url); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void handle(QWidget *w);
    ReportUserScript script_;
};

} // namespace kv
