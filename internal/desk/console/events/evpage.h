// The events pop-up's part of the room's start-up wiring.
#pragma once

namespace qm::desk {

// Sets the world page's "w.events" body and the links the empire events'
// lists take from the pop-up (opening the form, stories, tags, timelines).
void installEventsPage();

}  // namespace qm::desk
