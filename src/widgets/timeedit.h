#pragma once
// A masked entry box for a time text ("mm:ss", "hh:mm:ss") with a default that comes back when the box
// is left empty.
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QString>
#include <QStyledItemDelegate>

#include <map>

namespace kv {

class TTimeEdit : public QLineEdit {
    Q_OBJECT
public:
    static inline const QString defaultMask = QStringLiteral("99:99;1; ");

    explicit TTimeEdit(QWidget *parent = nullptr);

    virtual void SetMask(const QString &Value);
    virtual void SetDefVal(const QString &Value);
    virtual QString GetMask() const { return mask_; }
    virtual void Show(int ALeft, int ATop, int AWidth, int AHeight);

    QString Mask() const { return GetMask(); }
    QString DefVal() const { return FDefVal; }

    // Leaving the box: an entry of only blanks and separators becomes the default.
    void DoExit();

    // The user's time separator.
    static QChar timeSeparator();

protected:
    void focusOutEvent(QFocusEvent *event) override;

private:
    QString mask_;
    QString FDefVal = QStringLiteral("00:00");
};

// The editor of a grid's cells: the time columns get a box with their mask (as the windows write it, through
// the one mask translation), whose text goes back to the cell with the unfilled places left out ("5:00:" for
// 5 typed in the hours of "99:99:99"), for the grid's owner to read by fields. It also says which cell is
// open, so that a grid drawn again while a cell is being edited can leave that cell alone.
class TimeCellDelegate : public QStyledItemDelegate {
public:
    explicit TimeCellDelegate(QObject *parent = nullptr) : QStyledItemDelegate(parent) {}
    void setColumnMask(int column, const QString &mask) { masks_[column] = mask; }
    // The cell whose editor is open (invalid when none).
    QModelIndex editing() const { return editing_; }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;

private:
    std::map<int, QString> masks_;
    mutable QPersistentModelIndex editing_;
};

} // namespace kv
