/*
 * A masked line edit for time text. SetMask accepts a mask only if it fits the time characters and
 * the locale's separator, otherwise it falls back to defaultMask, then puts the default text back.
 * On focus out, DoExit restores the default when only blanks and separators remain; otherwise it
 * turns blanks into zeros. TimeCellDelegate gives grid columns that have a mask a masked editor,
 * and records which cell is open between createEditor and destroyEditor.
 */
#include "widgets/timeedit.h"

#include "widgets/editmask.h"

#include <QFocusEvent>
#include <QLocale>

namespace kv {

TTimeEdit::TTimeEdit(QWidget *parent) : QLineEdit(parent)
{
    SetMask(defaultMask);
    SetDefVal(QStringLiteral("00:00"));
}

QChar TTimeEdit::timeSeparator()
{
    // Takes the first character of the short time format that is neither a letter nor a space,
    // e.g. ':' from "HH:mm". If there is none, ':' is used.
    for (const QChar c : QLocale().timeFormat(QLocale::ShortFormat))
        if (!c.isLetter() && !c.isSpace())
            return c;
    return QLatin1Char(':');
}

void TTimeEdit::SetMask(const QString &Value)
{
    static const QString TimeEdChars = QStringLiteral(" 019:;");
    // "99:99;1; " passes when the separator is ':'. "99.99" always fails, because '.' is not among
    // the allowed characters.
    bool ok = Value.contains(timeSeparator());
    for (const QChar c : Value)
        ok = ok && TimeEdChars.contains(c);
    mask_ = ok ? Value : defaultMask;
    setInputMask(toQtInputMask(mask_));
    // Applying the input mask can reformat the text, so the default is set again afterwards.
    setText(FDefVal);
}

void TTimeEdit::SetDefVal(const QString &Value)
{
    FDefVal = Value;
    setText(Value);
}

void TTimeEdit::Show(int ALeft, int ATop, int AWidth, int AHeight)
{
    setGeometry(ALeft, ATop, AWidth, AHeight);
    setEnabled(true);
    setVisible(true);
    setFocus();
}

void TTimeEdit::DoExit()
{
    QString t = displayText();
    // Removes the mask's blank character, spaces and separators; if nothing is left, nothing was
    // typed.
    t.remove(parseEditMask(mask_).blank);
    t.remove(QLatin1Char(' '));
    t.remove(timeSeparator());
    if (t.isEmpty()) {
        setText(FDefVal);
        return;
    }
    // A place left blank reads as 0: "2 :  " is "20:00", never a time with holes in it.
    const QChar blank = parseEditMask(mask_).blank;
    QString shown = displayText();
    bool filled = false;
    for (QChar &c : shown)
        if (c == blank || c == QLatin1Char(' ')) {
            c = QLatin1Char('0');
            filled = true;
        }
    // setText runs only when a blank was replaced, so a fully typed entry is left as it is.
    if (filled)
        setText(shown);
}

void TTimeEdit::focusOutEvent(QFocusEvent *event)
{
    // Normalizing first means the base handler, and anything it signals, sees the final text.
    DoExit();
    QLineEdit::focusOutEvent(event);
}

QWidget *TimeCellDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QWidget *editor = nullptr;
    // Columns without a registered mask get the standard editor.
    if (const auto mask = masks_.find(index.column()); mask != masks_.end()) {
        auto *box = new QLineEdit(parent);
        box->setInputMask(toQtInputMask(mask->second));
        box->setFrame(false);
        editor = box;
    } else {
        editor = QStyledItemDelegate::createEditor(parent, option, index);
    }
    // Recorded for every editor. destroyEditor clears it only when the index matches, so closing
    // another cell's editor keeps the open cell.
    editing_ = index;
    return editor;
}

void TimeCellDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    if (editing_ == index)
        editing_ = QPersistentModelIndex();
    QStyledItemDelegate::destroyEditor(editor, index);
}

} // namespace kv
