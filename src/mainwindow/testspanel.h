#pragma once
// The navigation bar's tests panel: its section captions and the name fields the list commands read.
class QLineEdit;
class QString;
class QWidget;

namespace kv {

// Inserts a section caption into the panel's layout at index; returns the next index.
int addTestsSection(QWidget *panel, int index, const char *objectName, const QString &caption);
// Inserts a labelled name field with a clear button ("Clear Field") at index; the field carries
// objectName, the button objectName + "_clr". Returns the field.
QLineEdit *addTestsNameField(QWidget *panel, int index, const char *objectName, const QString &label);
// The position of a control of the panel's layout (-1 when it is not there).
int testsPanelIndex(QWidget *panel, const char *objectName);

} // namespace kv
