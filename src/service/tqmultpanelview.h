#pragma once
// The ribbon's torque-multiplier drop-down "tqmult_dd": its box shows the instrument's multiplier and
// its drop-down is the calculator panel fram_tqmult1, headed "Calculate / Click Go" with "&Go" and
// footed "Save Value?" with "&Accept" (which also closes it).
#include "core/formpolicy.h"

#include <QComboBox>
#include <QFrame>
#include <QTimer>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kv {

class Tfram_tqmult : public QFrame {
    Q_OBJECT
public:
    explicit Tfram_tqmult(QWidget *parent = nullptr);

    QLineEdit *AdvEdit1 = nullptr; // "Fluid Viscosity:"
    QLineEdit *AdvEdit2 = nullptr; // "RPM:"
    QLineEdit *AdvEdit3 = nullptr; // "Calculated Multiplier:"
    QPushButton *goButton = nullptr;
    QPushButton *acceptButton = nullptr;
    QLabel *hint = nullptr;

private:
    QTimer blink_;
};

class TqMultDropDown : public QComboBox {
    Q_OBJECT
public:
    explicit TqMultDropDown(QWidget *parent = nullptr);

    Tfram_tqmult *panel() const { return panel_; }
    // Asked before the panel drops down; a refusal leaves it closed. Empty: not asked.
    PolicyCheck openCheck;
    void showPopup() override;
    void hidePopup() override;
    bool panelShown() const;

signals:
    void droppedDown();
    void goClicked();
    // "&Accept": the drop-down has closed.
    void acceptClicked();

private:
    Tfram_tqmult *panel_;
};

} // namespace kv
