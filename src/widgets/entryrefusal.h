#pragma once
// An entry refused as it is left: its note goes over where it was typed. When the technician left it by
// clicking an action (a push or tool button), that click is refused as well: the action does not go on as if
// the entry had been taken, and the reason shows beside the button that was clicked instead of over the grid.
// An action marked as leaving without using the entry (Cancel, Back, Close, another view) acts at once: the
// entry is dropped, and its note with it.
class QAbstractButton;
class QString;

namespace kv {

class SmartMessage;

// The refusal's note over `notes`' host (once while the same note is up), and the click that left the entry,
// if it is on an action, stopped.
void refuseEntry(SmartMessage &notes, const QString &why);

// Marks `action` as one that leaves without using what is being typed: a click on it is never stopped by a
// refused entry.
void leavesEntryUnused(QAbstractButton &action);

} // namespace kv
