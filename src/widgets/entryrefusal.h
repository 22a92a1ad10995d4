#pragma once
// An entry refused as it is left: its note goes over where it was typed. When the technician left it by
// clicking an action (a push or tool button), that click is refused as well: the action does not go on as if
// the entry had been taken, and the reason shows beside the button that was clicked instead of over the grid.
class QString;

namespace kv {

class SmartMessage;

// The refusal's note over `notes`' host (once while the same note is up), and the click that left the entry,
// if it is on an action, stopped.
void refuseEntry(SmartMessage &notes, const QString &why);

} // namespace kv
