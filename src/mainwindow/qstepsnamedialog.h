#pragma once
// The name of a Quick Steps template edited during a run: one edit line (at most 20 characters) under the
// instruction, with OK and Cancel. Whichever button closes it, the name is the text of the edit then; an
// empty name becomes the default again.
#include <QDialog>

class QLabel;
class QLineEdit;

namespace kv {

class TQStepsNameDialog final : public QDialog {
    Q_OBJECT
public:
    TQStepsNameDialog(const QString &instruction, const QString &defaultName, QWidget *parent = nullptr);

    QLineEdit *edit() const { return edit_; }
    // The name as the dialog holds it now (validated: empty gives the default).
    QString name() const;

private:
    QLineEdit *edit_;
    QString default_;
};

} // namespace kv
