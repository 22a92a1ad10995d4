/*
 * Stands in for a user of the report library's windows. An application-wide event filter sees each
 * modal window as it is shown, and one event-loop turn later handle answers it by type. Message
 * boxes are recorded and a button is clicked from the script. File dialogs get the scripted name
 * or are rejected. The window named Frm_VKTFlexCell is recorded, its hook is run and its run or
 * cancel button is pressed. Desktop requests to open file URLs land in opened instead, so the
 * object must exist before the library shows anything; its destructor removes both hooks.
 */
#include "scripteduser.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace kv {

ScriptedReportUser::ScriptedReportUser(ReportUserScript script, QObject *parent)
    : QObject(parent), script_(std::move(script))
{
    qApp->installEventFilter(this);
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");
}

ScriptedReportUser::~ScriptedReportUser()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    qApp->removeEventFilter(this);
}

int ScriptedReportUser::errorCount() const
{
    int n = 0;
    for (const Box &b : boxes)
        n += b.error ? 1 : 0;
    return n;
}

QStringList ScriptedReportUser::boxTexts() const
{
    QStringList out;
    for (const Box &b : boxes)
        out << b.text;
    return out;
}

bool ScriptedReportUser::eventFilter(QObject *watched, QEvent *event)
{
    // Every modal window is answered once per showing, after its event loop has started.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        if (w->isWindow() && w->isModal()) {
            QPointer<QWidget> guard(w);
            // The zero timer lets the modal window's own event loop start first; the guard skips a
            // window deleted or hidden before the timer fires.
            QTimer::singleShot(0, this, [this, guard] {
                if (guard && guard->isVisible())
                    handle(guard);
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

void ScriptedReportUser::handle(QWidget *w)
{
    if (auto *box = qobject_cast<QMessageBox *>(w)) {
        boxes.append({box->icon() == QMessageBox::Critical, box->text()});
        QAbstractButton *b = nullptr;
        // The open question is matched on its exact text. Any other box with both Yes and No gets
        // the replace answer, and a box with neither falls back to its default button, then its
        // first.
        if (box->text() == QLatin1String("Do you want to open the generated report file?"))
            b = box->button(script_.openReport ? QMessageBox::Yes : QMessageBox::No);
        else if (box->button(QMessageBox::Yes) && box->button(QMessageBox::No))
            b = box->button(script_.replaceExisting ? QMessageBox::Yes : QMessageBox::No);
        if (!b)
            b = box->defaultButton() ? static_cast<QAbstractButton *>(box->defaultButton()) : box->buttons().value(0);
        if (b)
            b->click();
        return;
    }
    if (auto *fd = qobject_cast<QFileDialog *>(w)) {
        saveDialogs.append(fd->defaultSuffix());
        if (script_.saveAs.isEmpty()) {
            fd->reject();
        } else {
            fd->selectFile(script_.saveAs);
            static_cast<QDialog *>(fd)->accept(); // runs the save dialog's own checks
        }
        return;
    }
    // Any other modal window is left unanswered.
    if (w->objectName() == QLatin1String("Frm_VKTFlexCell")) {
        reportDialogs.append(w->windowTitle());
        if (script_.onReportDialog)
            script_.onReportDialog();
        auto *button =
            w->findChild<QPushButton *>(script_.runReport ? QStringLiteral("btn_run") : QStringLiteral("btn_cancel"));
        if (button)
            button->click();
        return;
    }
}

} // namespace kv
