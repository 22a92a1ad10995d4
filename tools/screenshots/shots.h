#pragma once
// The pictures scripts/screenshots takes: one entry per view or state. A view of a later issue adds a
// line to the table in shots.cpp: its file name and how to bring it up on the started window.
#include "mainwindow/mainwindow.h"

#include <QList>
#include <QSize>
#include <QString>

#include <functional>

namespace kvshots {

struct Shot {
    QString name; // file name without ".png"
    // Brings the view up. The window is started, the simulator found, and the previous shot undone
    // (no view chosen, the "&Options" ribbon page, the DASHBOARD panel, the tool panel hidden).
    std::function<void(kv::Ttms_MainForm &)> prepare;
    // What to photograph: the window (nullptr) or a widget the preparation returns through `grab`.
    std::function<QWidget *(kv::Ttms_MainForm &)> grab;
    // The window's size for this picture (the smallest the program supports is 800 x 720).
    QSize size{1280, 800};
};

QList<Shot> shots();

} // namespace kvshots
